#include "data/wireless/file_entry_json.h"
#include "support/test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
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
            << FileEntry{"/storage/emulated/0/a \"b\".jpg", "a \"b\".jpg", false, FileLocation::device, 4096,
                         QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC)}
            << QByteArray("{\"name\":\"a \\\"b\\\".jpg\",\"path\":\"/storage/emulated/0/a \\\"b\\\".jpg\","
                          "\"isDir\":false,\"size\":4096,\"modified\":1700000000123}");
        QTest::newRow("folder without a time, location not written")
            << FileEntry{"/x/DCIM", "DCIM", true, FileLocation::computer, -1, std::nullopt}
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
};

QTEST_GUILESS_MAIN(FileEntryJsonTest)
#include "tst_file_entry_json.moc"
