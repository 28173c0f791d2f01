#include "data/wireless/file_entry_json.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

using namespace tarnwick;

class FileEntryJsonTest : public QObject {
    Q_OBJECT
private slots:
    void writesTheFiveKeysInOrder_data()
    {
        QTest::addColumn<FileEntry>("entry");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("file with a time")
            << FileEntry { "/storage/emulated/0/a \"b\".jpg", "a \"b\".jpg", false, FileLocation::device, 4096,
                   QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC) }
            << QByteArray("{\"name\":\"a \\\"b\\\".jpg\",\"path\":\"/storage/emulated/0/a \\\"b\\\".jpg\","
                          "\"isDir\":false,\"size\":4096,\"modified\":1700000000123}");
        QTest::newRow("folder without a time, location not written")
            << FileEntry { "/x/DCIM", "DCIM", true, FileLocation::computer, -1, std::nullopt }
            << QByteArray(R"({"name":"DCIM","path":"/x/DCIM","isDir":true,"size":-1,"modified":null})");
    }

    void writesTheFiveKeysInOrder()
    {
        QFETCH(FileEntry, entry);
        QFETCH(QByteArray, json);
        QCOMPARE(fileEntryToJson(entry), json);

        // And it reads back as the same entry on the device side.
        FileEntry back = fileEntryFromJson(QJsonDocument::fromJson(json).object());
        entry.location = FileLocation::device;
        QCOMPARE(back, entry);
    }

    // A listing entry stands for one item of the listed folder or for none:
    // its name is a plain name and its path the folder and that name. The
    // rest of the listing is kept, in order, and each one left out is logged.
    void keepsOnlyChildrenOfTheFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("kept");
        const QString home = QStringLiteral("/storage/emulated/0");
        QTest::newRow("plain child") << home << "a.jpg" << home + "/a.jpg" << true;
        QTest::newRow("plain child, folder with a slash") << home + "/"
                                                          << "a.jpg" << home + "/a.jpg" << true;
        QTest::newRow("dots inside a name") << home << "..a..b.." << home + "/..a..b.." << true;
        QTest::newRow("climbs out") << home << "../../x" << home + "/../../x" << false;
        QTest::newRow("climbs out, real path") << home << "../../x" << home + "/x" << false;
        QTest::newRow("absolute name") << home << "/abs/x"
                                       << "/abs/x" << false;
        QTest::newRow("absolute name, path in the folder") << home << "/abs/x" << home + "//abs/x" << false;
        QTest::newRow("slash in the name") << home << "a/b" << home + "/a/b" << false;
        QTest::newRow("dot") << home << "." << home + "/." << false;
        QTest::newRow("dot dot") << home << ".." << home + "/.." << false;
        QTest::newRow("empty name") << home << "" << home + "/" << false;
        QTest::newRow("NUL in the name") << home << QStringLiteral("a") + QChar(0) + "b" << home + "/a" + QChar(0) + "b"
                                         << false;
        QTest::newRow("path in another folder") << home << "a.jpg"
                                                << "/storage/emulated/0/DCIM/a.jpg" << false;
        QTest::newRow("path of another name") << home << "a.jpg" << home + "/b.jpg" << false;
        QTest::newRow("path of the folder itself") << home << "0" << home << false;
        QTest::newRow("path with a doubled slash") << home << "a.jpg" << home + "//a.jpg" << false;
    }

    void keepsOnlyChildrenOfTheFolder()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, path);
        QFETCH(bool, kept);
        const QString home = QStringLiteral("/storage/emulated/0");
        const QJsonArray listing {
            QJsonObject { { "name", "before.txt" }, { "path", home + "/before.txt" }, { "isDir", false } },
            QJsonObject { { "name", name }, { "path", path }, { "isDir", false }, { "size", 12 } },
            QJsonObject { { "name", "after" }, { "path", home + "/after" }, { "isDir", true } },
        };
        if (kept)
            QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        else
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Left out of the listing of ")));
        const QList<FileEntry> entries = fileEntriesFromJson(QJsonDocument(listing).toJson(), folder);
        QStringList names;
        for (const FileEntry &entry : entries)
            names << entry.name;
        QCOMPARE(names, kept ? QStringList({ "before.txt", name, "after" }) : QStringList({ "before.txt", "after" }));
    }
};

QTEST_GUILESS_MAIN(FileEntryJsonTest)
#include "tst_file_entry_json.moc"
