#include "app/app_setup.h"
#include "features/duplicates/duplicate_finder_controller.h"
#include "features/trash/trash_controller.h"
#include "support/window_fixture.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QFontMetricsF>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

constexpr qint64 kMB = 1024 * 1024;

// Pages come and go on a StackView, as in the main window.
const QByteArray kWindow = R"(
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    width: 900
    height: 700
    visible: true
    StackView {
        id: stack
        objectName: "stack"
        anchors.fill: parent
        initialItem: Item { objectName: "home" }
    }
    function openDuplicates(folder) {
        stack.push("qrc:/Tarnwick/Duplicates/DuplicateFinderScreen.qml", { folder: folder })
    }
}
)";

QByteArray filled(qint64 size, char seed)
{
    QByteArray bytes(size, seed);
    for (qint64 i = 0; i < size; i += 4093)
        bytes[i] = char(seed + i % 251);
    return bytes;
}

// Folders nested until the innermost path is longer than the system allows:
// listing it fails even for root.
void nestBeyondLongestPath(const QString &folder)
{
    QDir().mkpath(folder);
    const QByteArray segment(200, 'n');
    int current = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    for (qsizetype length = folder.size(); current >= 0 && length < 4200; length += segment.size() + 1) {
        ::mkdirat(current, segment.constData(), 0755);
        const int next = ::openat(current, segment.constData(), O_RDONLY | O_DIRECTORY);
        ::close(current);
        current = next;
    }
    if (current >= 0)
        ::close(current);
}

} // namespace

class DuplicatesScreenTest : public QObject {
    Q_OBJECT

    struct Screen : WindowFixture {
        Screen() { findHiddenItems(); }

        bool open(const QString &folder)
        {
            return load(kWindow) && QMetaObject::invokeMethod(window, "openDuplicates", Q_ARG(QVariant, folder))
                && item("duplicateFinderScreen");
        }
        DuplicateFinderController *finder() const
        {
            return item(QStringLiteral("duplicateFinderScreen"))->findChild<DuplicateFinderController *>();
        }
        bool settled()
        {
            return spinUntil([this] { return !finder()->scanning(); }, 20000);
        }
    };

    static void press(QQuickItem *item)
    {
        QVERIFY(item);
        QVERIFY(item->isEnabled());
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(item);
        QVERIFY(iface && iface->actionInterface());
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }

private slots:
    void human_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("bytes") << qint64(512) << "512 B";
        QTest::newRow("just below a KB") << qint64(1023) << "1023 B";
        QTest::newRow("one decimal") << qint64(1536) << "1.5 KB";
        QTest::newRow("rounded") << qint64(1075) << "1.0 KB";
        QTest::newRow("megabytes") << 10 * kMB << "10.0 MB";
        QTest::newRow("stops at GB") << 3 * kMB * kMB << "3072.0 GB";
    }

    void human()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(DuplicateFinderController::human(bytes), text);
    }

    void showsSetsAndTrashesSingleCopies()
    {
        Screen screen;
        const QString folder = screen.graph.home.path() + QStringLiteral("/Pictures");
        const QByteArray one = filled(kMB, 'a');
        const QByteArray five = filled(5 * kMB, 'b');
        writeFile(folder + "/one-a.bin", one);
        writeFile(folder + "/sub/one-b.bin", one);
        writeFile(folder + "/sub/deeper/one-c.bin", one);
        writeFile(folder + "/five-a.bin", five);
        writeFile(folder + "/other/five-b.bin", five);
        writeFile(folder + "/lonely.txt", "nothing like it");
        QVERIFY(screen.open(folder));

        // The scan's result arrives through the event loop: until then the page waits.
        QVERIFY(screen.shown("scanSpinner"));
        QCOMPARE(screen.text("scanningText"), QStringLiteral("Scanning for duplicates…"));
        QVERIFY(!screen.item("rescanButton")->isEnabled());
        QVERIFY(!screen.shown("resultsState"));

        QVERIFY(screen.settled());
        QVERIFY(!screen.shown("scanningState"));
        QVERIFY(screen.shown("resultsState"));
        QVERIFY(screen.item("rescanButton")->isEnabled());
        QCOMPARE(screen.text("summaryText"), QStringLiteral("2 duplicate set(s) · 7.0 MB reclaimable"));
        QVERIFY(spinUntil([&] { return screen.item("setTitle1"); }));
        QCOMPARE(screen.text("setTitle0"), QStringLiteral("2 copies · 5.0 MB each"));
        QCOMPARE(screen.text("setTitle1"), QStringLiteral("3 copies · 1.0 MB each"));

        // One copy of the pair: the whole card goes, the file goes to the trash.
        TrashController &trash = screen.graph.container.get<TrashController>();
        QQuickItem *deletePair = screen.item("deleteCopy:" + folder + "/other/five-b.bin");
        QVERIFY(deletePair);
        QCOMPARE(QAccessible::queryAccessibleInterface(deletePair)->text(QAccessible::Name),
            "Delete this copy to trash: " + folder + "/other/five-b.bin");
        press(deletePair);
        QVERIFY(spinUntil([&] { return screen.finder()->setCount() == 1; }));
        QVERIFY(!QFile::exists(folder + "/other/five-b.bin"));
        QCOMPARE(trash.value().size(), 1);
        QCOMPARE(trash.value().first().originalPath, folder + "/other/five-b.bin");
        QCOMPARE(screen.text("summaryText"), QStringLiteral("1 duplicate set(s) · 2.0 MB reclaimable"));
        QVERIFY(spinUntil([&] { return screen.text("setTitle0") == QStringLiteral("3 copies · 1.0 MB each"); }));

        // One copy of the triple: the card stays with two.
        press(screen.item("deleteCopy:" + folder + "/sub/one-b.bin"));
        QVERIFY(spinUntil([&] { return screen.text("setTitle0") == QStringLiteral("2 copies · 1.0 MB each"); }));
        QCOMPARE(screen.text("summaryText"), QStringLiteral("1 duplicate set(s) · 1.0 MB reclaimable"));
        QVERIFY(!screen.item("deleteCopy:" + folder + "/sub/one-b.bin"));

        // A copy that cannot be trashed (gone meanwhile) changes nothing.
        QVERIFY(QFile::remove(folder + "/one-a.bin"));
        const FileEntry gone = screen.finder()->groups().first().files.first();
        QCOMPARE(gone.path, folder + "/one-a.bin");
        QVERIFY(!runTask(screen.finder()->trash(gone)));
        QCOMPARE(screen.finder()->groups().first().files.size(), 2);
        QCOMPARE(trash.value().size(), 2);

        // Rescan sees the folder as it is now.
        bool spun = false;
        connect(screen.finder(), &DuplicateFinderController::changed, this,
            [&] { spun = spun || screen.shown("scanSpinner"); });
        press(screen.item("rescanButton"));
        QVERIFY(spun);
        QVERIFY(screen.settled());
        QVERIFY(screen.shown("noDuplicatesText"));
        QCOMPARE(screen.text("noDuplicatesText"), QStringLiteral("No duplicate files found"));
        // Every character has a glyph in the label's own font: nothing shows as a box.
        const QString shown = screen.text("noDuplicatesText");
        const QFontMetricsF metrics(screen.item("noDuplicatesText")->property("font").value<QFont>());
        for (const char32_t c : shown.toUcs4())
            QVERIFY2(metrics.inFontUcs4(c), qPrintable(QString::number(uint(c), 16)));

        press(screen.item("backButton"));
        QVERIFY(spinUntil([&] { return !screen.item("duplicateFinderScreen"); }));
        QCOMPARE(screen.item("stack")->property("depth").toInt(), 1);
    }

    void aFailedScanCanBeRunAgain()
    {
        Screen screen;
        const QString folder = screen.graph.home.path() + QStringLiteral("/Deep");
        writeFile(folder + "/a.txt", "twin");
        writeFile(folder + "/b.txt", "twin");
        nestBeyondLongestPath(folder + "/nest");
        QVERIFY(screen.open(folder));
        QVERIFY(screen.settled());
        QVERIFY(screen.shown("failedState"));
        QVERIFY2(screen.text("scanError").startsWith(QStringLiteral("Directory listing failed")),
            qPrintable(screen.text("scanError")));
        QVERIFY(!screen.shown("noDuplicatesText"));
        QVERIFY(screen.item("rescanButton")->isEnabled());

        QCOMPARE(QProcess::execute(QStringLiteral("rm"), { QStringLiteral("-rf"), folder + "/nest" }), 0);
        press(screen.item("retryButton"));
        QVERIFY(screen.settled());
        QVERIFY(!screen.shown("failedState"));
        QCOMPARE(screen.text("summaryText"), QStringLiteral("1 duplicate set(s) · 4 B reclaimable"));
    }
};

QTEST_MAIN(DuplicatesScreenTest)
#include "tst_duplicates_screen.moc"
