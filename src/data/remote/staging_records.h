#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <memory>

class QThreadPool;

namespace tarnwick {

// The hidden staging folders that uploads make on a phone, kept on the
// computer from just before each is made until it is removed: one the phone
// could not remove (it went away mid-way) is removed at the next connect.
// A phone is known by the base address it was reached at.
//
// Kept as JSON in one small file, read and rewritten whole on a worker thread
// of its own, one change at a time in the order made. A file that cannot be
// read counts as empty.
class StagingRecords {
public:
    static constexpr const char *kFileName = "companion_staging.json";

    explicit StagingRecords(QString file);
    ~StagingRecords();
    StagingRecords(const StagingRecords &) = delete;
    StagingRecords &operator=(const StagingRecords &) = delete;

    // The file kFileName in the application support folder.
    static std::shared_ptr<StagingRecords> inSupportFolder();

    // Fail with a FileSystemException when the file cannot be written.
    QCoro::Task<void> add(QString phone, QString path);
    QCoro::Task<void> forget(QString phone, QString path);
    // The phone's recorded paths, oldest first.
    QCoro::Task<QStringList> of(QString phone) const;

private:
    QString m_file;
    std::unique_ptr<QThreadPool> m_writer;
};

} // namespace tarnwick
