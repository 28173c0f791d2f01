#include "features/browser/transfers/transfer_controller.h"
#include "features/shell/message_bar.h"
#include "features/trash/trash_controller.h"
#include "support/window_fixture.h"

#include <QDirIterator>
#include <QQuickItem>
#include <QStandardPaths>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

const QString kPhone = QStringLiteral("P1");

// What a phone's df prints for its shared storage.
QString dfAnswer(qint64 availableKib)
{
    return QStringLiteral("Filesystem     1K-blocks    Used Available Use% Mounted on\n"
                          "/dev/fuse        1000000  400000 %1  40% /storage/emulated\n")
        .arg(availableKib);
}

} // namespace

// Undo of a delete and a rename from the message that tells of it, and the
// figures of the panes' status lines.
class UndoAndStatusTest : public QObject {
    Q_OBJECT

    struct Window : OwnFakeAdb, WindowFixture {
        Window()
        {
            // With the companion app on it, so no make-wireless offer waits in front of the messages.
            fake.addPhone({ kPhone, QStringLiteral("device"), QStringLiteral("Pixel"), QStringLiteral("H1"),
                { QStringLiteral("app.tarnwick.companion") } });
        }
        bool open()
        {
            if (!load() || !graph.settle())
                return false;
            window->requestActivate();
            return QTest::qWaitForWindowActive(window);
        }
        PaneController &pane(bool device) { return device ? graph.device() : graph.computer(); }
        QString folder(bool device) const
        {
            return device ? fake.storage(kPhone) + QStringLiteral("/Docs")
                          : graph.home.path() + QStringLiteral("/Docs");
        }
        QString panePath(bool device) const
        {
            return device ? QStringLiteral("/sdcard/Docs/") : graph.home.path() + QStringLiteral("/Docs");
        }
        bool openDocs(bool device)
        {
            PaneController &p = pane(device);
            // The phone pane may still be rebuilt at its root for the phone just selected.
            for (int attempt = 0; attempt < 3; ++attempt) {
                p.open(panePath(device));
                if (spinUntil([&] { return p.path() == panePath(device) && !p.loading(); }, 8000))
                    return true;
            }
            return false;
        }
        MessageBar &messages() { return graph.container.get<MessageBar>(); }
        bool messageShown(const QString &text)
        {
            const bool ok = spinUntil([&] { return messages().text() == text; }, 10000);
            if (!ok)
                qWarning() << "the message bar shows" << messages().text() << "not" << text;
            return ok;
        }
        void undoKey() { key(Qt::Key_Z, Qt::ControlModifier); }
        QString currentName(bool device)
        {
            const int row = item(device ? "devicePaneList" : "computerPaneList")->property("currentIndex").toInt();
            const QList<FileEntry> &entries = pane(device).shownEntries();
            return row >= 0 && row < entries.size() ? entries.at(row).name : QString();
        }
        // Gives the pane's list the keyboard on the row of that name.
        bool focusOn(bool device, const QString &name)
        {
            QQuickItem *list = item(device ? "devicePaneList" : "computerPaneList");
            if (!list)
                return false;
            list->forceActiveFocus();
            key(Qt::Key_Home);
            for (int i = 0; i < 50 && currentName(device) != name; ++i)
                key(Qt::Key_Down);
            return currentName(device) == name;
        }
        QString statusText(bool device) { return text(device ? "devicePaneStatusText" : "computerPaneStatusText"); }
    };

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void undoDelete_data()
    {
        QTest::addColumn<bool>("device");
        QTest::addColumn<bool>("taken");
        QTest::newRow("computer") << false << false;
        QTest::newRow("computer, name taken meanwhile") << false << true;
        QTest::newRow("phone") << true << false;
        QTest::newRow("phone, name taken meanwhile") << true << true;
    }
    // Delete one item, then two; Cmd/Ctrl+Z and the message's "Undo" bring
    // them back to their folder, beside what took a name meanwhile, never over it.
    void undoDelete()
    {
        QFETCH(bool, device);
        QFETCH(bool, taken);
        Window w;
        writeFile(w.folder(device) + "/report.pdf", "the report");
        writeFile(w.folder(device) + "/a.txt", "aaa");
        writeFile(w.folder(device) + "/b.txt", "bbbb");
        QVERIFY(w.open());
        QVERIFY(w.openDocs(device));
        PaneController &pane = w.pane(device);

        const QString home = w.folder(device);
        QVERIFY(w.focusOn(device, "report.pdf"));
        w.key(Qt::Key_Delete);
        QVERIFY(w.messageShown("Moved \"report.pdf\" to the trash"));
        QVERIFY(spinUntil([&] { return !entryNames(pane).contains("report.pdf"); }, 8000));
        QVERIFY(!QFile::exists(home + "/report.pdf"));
        if (taken)
            writeFile(home + "/report.pdf", "a newcomer");
        w.undoKey();
        const QString restoredAt = home + (taken ? "/report (restored).pdf" : "/report.pdf");
        QVERIFY(spinUntil([&] { return QFile::exists(restoredAt); }, 8000));
        QCOMPARE(readFile(restoredAt), QByteArray("the report"));
        if (taken) {
            QCOMPARE(readFile(home + "/report.pdf"), QByteArray("a newcomer"));
            QVERIFY(w.messageShown("Restored \"report.pdf\" as \"report (restored).pdf\": something else is at "
                                   "its old path now"));
        }
        QVERIFY(spinUntil([&] { return w.graph.trashController().count() == 0; }));
        QVERIFY(spinUntil([&] { return entryNames(pane).contains(QFileInfo(restoredAt).fileName()); }, 8000));

        // Two at once, taken back by the message's own button.
        pane.setSelected(
            { pane.value().path + (device ? "" : "/") + "a.txt", pane.value().path + (device ? "" : "/") + "b.txt" },
            true);
        QCOMPARE(pane.selectedCount(), 2);
        w.key(Qt::Key_Delete);
        QVERIFY(w.messageShown("Moved 2 items to the trash"));
        QVERIFY(spinUntil([&] { return !QFile::exists(home + "/a.txt") && !QFile::exists(home + "/b.txt"); }));
        QVERIFY(w.press("snackbarAction"));
        QVERIFY(spinUntil([&] { return QFile::exists(home + "/a.txt") && QFile::exists(home + "/b.txt"); }, 8000));
        QCOMPARE(readFile(home + "/a.txt"), QByteArray("aaa"));
        QCOMPARE(readFile(home + "/b.txt"), QByteArray("bbbb"));
        QVERIFY(spinUntil([&] { return w.graph.trashController().count() == 0; }));
    }

    // Once the message has gone, Cmd/Ctrl+Z takes nothing back, nor another message's action.
    void undoOnlyWhileTheMessageShows()
    {
        Window w;
        writeFile(w.folder(false) + "/keep.txt", "gone for now");
        QVERIFY(w.open());
        QVERIFY(w.openDocs(false));
        QVERIFY(w.focusOn(false, "keep.txt"));
        w.key(Qt::Key_Delete);
        QVERIFY(w.messageShown("Moved \"keep.txt\" to the trash"));
        w.messages().dismiss();
        // Another message with an action of its own is not taken by the keys either.
        bool otherRan = false;
        w.messages().post(MessageBar::Message { "Pixel connected over USB", "Make wireless",
            [&otherRan] { otherRan = true; }, MessageBar::kStandardMs, true, 0 });
        QVERIFY(w.messageShown("Pixel connected over USB"));
        w.undoKey();
        spinFor(300);
        QVERIFY(!otherRan);
        QVERIFY(w.messages().showing());
        QVERIFY(!QFile::exists(w.folder(false) + "/keep.txt"));
        QCOMPARE(w.graph.trashController().count(), 1);
    }

    // An offer that waits for an answer (a USB phone's "Make wireless") does
    // not hold the undo back; it comes back after, its action still working.
    void undoComesAheadOfAWaitingOffer()
    {
        Window w;
        writeFile(w.folder(false) + "/draft.txt", "draft");
        QVERIFY(w.open());
        QVERIFY(w.openDocs(false));
        bool offerTaken = false;
        w.messages().post(MessageBar::Message { "Pixel connected over USB", "Make wireless",
            [&offerTaken] { offerTaken = true; }, MessageBar::kStandardMs, true, 0 });
        QVERIFY(w.messageShown("Pixel connected over USB"));

        QVERIFY(w.focusOn(false, "draft.txt"));
        w.key(Qt::Key_Delete);
        QVERIFY(w.messageShown("Moved \"draft.txt\" to the trash"));
        w.undoKey();
        QVERIFY(spinUntil([&] { return QFile::exists(w.folder(false) + "/draft.txt"); }, 8000));
        QVERIFY(w.messageShown("Pixel connected over USB"));
        // Messages posted meanwhile leave the offer's action in place.
        w.messages().post(QStringLiteral("Copied 1 item to Docs"));
        QVERIFY(w.press("snackbarAction"));
        QVERIFY(offerTaken);
    }

    void undoRename_data()
    {
        QTest::addColumn<bool>("device");
        QTest::newRow("computer") << false;
        QTest::newRow("phone") << true;
    }
    // A rename and a batch rename go back; an old name taken meanwhile is
    // left to what took it, and the message says the undo failed.
    void undoRename()
    {
        QFETCH(bool, device);
        Window w;
        const QString home = w.folder(device);
        writeFile(home + "/a.txt", "first");
        writeFile(home + "/b.txt", "second");
        QVERIFY(w.open());
        QVERIFY(w.openDocs(device));
        PaneController &pane = w.pane(device);
        const QString sep = device ? QString() : QStringLiteral("/");
        const QString folder = pane.value().path;

        pane.renameEntry(folder + sep + "a.txt", "notes.txt");
        QVERIFY(w.messageShown("Renamed \"a.txt\" to \"notes.txt\""));
        QVERIFY(QFile::exists(home + "/notes.txt"));
        w.undoKey();
        QVERIFY(spinUntil([&] { return QFile::exists(home + "/a.txt") && !QFile::exists(home + "/notes.txt"); }));
        QCOMPARE(readFile(home + "/a.txt"), QByteArray("first"));
        QVERIFY(spinUntil([&] { return entryNames(pane).contains("a.txt") && !pane.loading(); }));

        // A batch: "x1.txt", "x2.txt"; both names come back.
        pane.selectAll();
        pane.renameSelected("x{n}");
        QVERIFY(w.messageShown("Renamed 2 items"));
        QVERIFY(QFile::exists(home + "/x1.txt") && QFile::exists(home + "/x2.txt"));
        w.undoKey();
        QVERIFY(spinUntil([&] { return QFile::exists(home + "/a.txt") && QFile::exists(home + "/b.txt"); }));
        QCOMPARE(readFile(home + "/b.txt"), QByteArray("second"));
        QVERIFY(!QFile::exists(home + "/x1.txt") && !QFile::exists(home + "/x2.txt"));
        QVERIFY(spinUntil([&] { return entryNames(pane).contains("b.txt") && !pane.loading(); }));

        // Something took the old name: the undo stops and replaces nothing.
        pane.renameEntry(folder + sep + "b.txt", "kept.txt");
        QVERIFY(w.messageShown("Renamed \"b.txt\" to \"kept.txt\""));
        writeFile(home + "/b.txt", "a newcomer");
        w.undoKey();
        QVERIFY(spinUntil([&] { return w.messages().text().startsWith("Could not undo: "); }, 8000));
        QCOMPARE(readFile(home + "/b.txt"), QByteArray("a newcomer"));
        QCOMPARE(readFile(home + "/kept.txt"), QByteArray("second"));
    }

    // A restore from the trash page says where the item went; "Show" opens
    // that folder on the item's row.
    void restoreFromTheTrashSaysWhere()
    {
        Window w;
        writeFile(w.folder(true) + "/DCIM/photo.jpg", "jpeg bytes");
        QVERIFY(w.open());
        PaneController &pane = w.pane(true);
        pane.open("/sdcard/Docs/DCIM/");
        QVERIFY(spinUntil([&] { return pane.path() == "/sdcard/Docs/DCIM/" && !pane.loading(); }, 8000));
        QVERIFY(runTask(w.graph.trashController().trash(entryNamed(pane, "photo.jpg"))));
        pane.open("/sdcard/");
        QVERIFY(spinUntil([&] { return pane.path() == "/sdcard/" && !pane.loading(); }, 8000));

        QVERIFY(w.press("trashButton"));
        QVERIFY(spinUntil([&] { return w.item("restoreButton_photo.jpg") != nullptr; }, 8000));
        QVERIFY(w.press("restoreButton_photo.jpg"));
        QVERIFY(w.messageShown("Restored to /sdcard/Docs/DCIM/photo.jpg"));
        QCOMPARE(readFile(w.folder(true) + "/DCIM/photo.jpg"), QByteArray("jpeg bytes"));
        QCOMPARE(w.messages().actionLabel(), QStringLiteral("Show"));
        QVERIFY(w.press("snackbarAction"));
        QVERIFY(spinUntil([&] { return pane.path() == "/sdcard/Docs/DCIM/" && !pane.loading(); }, 8000));
        QVERIFY(spinUntil([&] { return w.shown("devicePaneList"); }));
        QVERIFY(spinUntil([&] { return w.currentName(true) == "photo.jpg"; }));
    }

    // "{n} items", "{shown} of {n}" while filtered, what is selected and its
    // size, and the phone's free space from its df, read again after a copy.
    void statusLineFigures()
    {
        Window w;
        w.fake.fail("shell-df", 0, {}, dfAnswer(600000));
        const QString home = w.folder(true);
        writeFile(home + "/alpha.txt", QByteArray(1000, 'a'));
        writeFile(home + "/apple.txt", QByteArray(2000, 'b'));
        writeFile(home + "/beta.txt", "b");
        writeFile(home + "/Sub/inner.txt", "i");
        QVERIFY(w.open());
        QVERIFY(w.openDocs(true));
        PaneController &pane = w.pane(true);

        QVERIFY(w.waitText("devicePaneStatusText", "4 items · 585.9 MB free"));
        pane.setSelected({ "/sdcard/Docs/alpha.txt", "/sdcard/Docs/apple.txt" }, true);
        QVERIFY(w.waitText("devicePaneStatusText", "4 items · 2 selected, 2.9 KB · 585.9 MB free"));
        pane.clearSelection();
        pane.setFilter("ap");
        QVERIFY(w.waitText("devicePaneStatusText", "1 of 4 · 585.9 MB free"));
        pane.setFilter("");

        // The computer pane has no free figure; a copy to the phone reads the phone's again.
        writeFile(w.graph.home.path() + "/Docs/one.bin", "1");
        QVERIFY(w.openDocs(false));
        QVERIFY(w.waitText("computerPaneStatusText", "1 item"));
        w.fake.fail("shell-df", 0, {}, dfAnswer(1024));
        auto &transfers = w.graph.container.get<TransferController>();
        transfers.pushToDevice({ entryNamed(w.graph.computer(), "one.bin") }, false);
        QVERIFY(spinUntil([&] { return transfers.done(); }, 20000));
        QVERIFY(w.waitText("devicePaneStatusText", "5 items · 1.0 MB free"));
    }

    void infoSheet_data()
    {
        QTest::addColumn<bool>("device");
        QTest::newRow("computer") << false;
        QTest::newRow("phone") << true;
    }
    // Cmd/Ctrl+I on a folder measures it, items below it counted; Esc closes.
    void infoSheet()
    {
        QFETCH(bool, device);
        Window w;
        const QString home = w.folder(device);
        writeFile(home + "/Sub/a.txt", "aaa");
        writeFile(home + "/Sub/deep/b.txt", "bbbb");
        writeFile(home + "/photo.jpg", QByteArray(3000, 'p'));
        QVERIFY(w.open());
        QVERIFY(w.openDocs(device));
        const QString name = device ? "devicePaneInfoSheet" : "computerPaneInfoSheet";

        QVERIFY(w.focusOn(device, "Sub"));
        w.key(Qt::Key_I, Qt::ControlModifier);
        QVERIFY(spinUntil([&] { return w.popupOpen(name); }));
        QQuickItem *size = w.inPopup(name, "infoSize");
        QVERIFY(size);
        QVERIFY(spinUntil([&] { return size->property("text").toString() == "7 B in 3 items"; }, 8000));
        QCOMPARE(w.inPopup(name, "infoPath")->property("text").toString(), entryNamed(w.pane(device), "Sub").path);
        QCOMPARE(w.inPopup(name, "infoKind")->property("text").toString(), QStringLiteral("Folder"));
        w.key(Qt::Key_Escape);
        // Gone, its closing slide included.
        QVERIFY(spinUntil([&] { return !w.popup(name)->property("visible").toBool(); }));

        QVERIFY(w.focusOn(device, "photo.jpg"));
        w.key(Qt::Key_I, Qt::ControlModifier);
        QVERIFY(spinUntil([&] { return w.popupOpen(name); }));
        QCOMPARE(w.inPopup(name, "infoSize")->property("text").toString(), QStringLiteral("2.9 KB"));
        QCOMPARE(w.inPopup(name, "infoKind")->property("text").toString(), QStringLiteral("JPG file"));
        QVERIFY(w.inPopup(name, "infoModified")->property("text").toString() != "Not known");
        w.key(Qt::Key_Escape);
        QVERIFY(spinUntil([&] { return !w.popupOpen(name); }));
    }
};

QTEST_MAIN(UndoAndStatusTest)
#include "tst_undo_and_status.moc"
