#pragma once

#include "core/models/file_entry.h"
#include "core/models/transfer_progress.h"
#include "data/adb/adb_parser.h"
#include "data/adb/process_runner.h"

#include <QCoroAsyncGenerator>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarnwick {

using adb::AdbDevice;

// The only way the application talks to Android devices over the debug bridge:
// every operation runs the adb executable as a child process.
//
// Lifetime contract: an operation copies what it needs from the instance before
// its first suspension and never touches `this` afterwards, so an instance may
// be replaced (the configured path changed) while its operations still run.
class AdbService {
public:
    // The Android application id of the companion app.
    static constexpr const char *kCompanionAppId = "app.tarnwick.companion";
    static constexpr int kDefaultTcpPort = 5555;

    explicit AdbService(QString adbPath);

    const QString &adbPath() const { return m_adbPath; }

    // Candidates under the home folder, then the bare name "adb" (found on PATH).
    static QString findAdb();

    // ---- devices and queries
    QCoro::Task<QList<AdbDevice>> devices() const;
    QCoro::Task<std::optional<QString>> hardwareId(QString serial) const;
    // The name people know the phone by: its marketing name, else its model
    // property; none when the phone tells neither.
    QCoro::Task<std::optional<QString>> productName(QString serial) const;
    QCoro::Task<bool> isAppInstalled(QString serial) const;
    QCoro::Task<ProcessResult> disconnect(QString target) const;

    // ---- file operations on the device
    QCoro::Task<QList<FileEntry>> list(QString serial, QString path) const;
    QCoro::Task<qint64> statSize(QString serial, QString path) const;
    QCoro::Task<void> mkdir(QString serial, QString path) const;
    QCoro::Task<void> move(QString serial, QString from, QString to) const;
    QCoro::Task<void> remove(QString serial, QString path) const;

    // ---- transfers; the process starts when the consumer starts iterating
    QCoro::AsyncGenerator<TransferProgress> push(QString serial, QString localPath, QString devicePath) const;
    QCoro::AsyncGenerator<TransferProgress> pull(QString serial, QString devicePath, QString localPath) const;

    // ---- wireless debugging
    QCoro::Task<void> enableTcpip(QString serial) const;
    QCoro::Task<std::optional<QString>> deviceIp(QString serial) const;
    QCoro::Task<QString> goWireless(QString serial) const;
    QCoro::Task<QString> connect(QString hostPort) const;
    QCoro::Task<QString> pair(QString hostPort, QString code) const;
    QCoro::Task<std::optional<QString>> reconnectByHardwareId(QString hwId, QString hostPort) const;

    // Quotes a text for the phone's POSIX shell: safe for any content.
    static QString q(const QString &text);

private:
    QCoro::Task<void> shell(QString serial, QStringList words, QString label) const;
    QCoro::Task<bool> connectMatches(QString hostPort, QString hwId) const;

    // Static so that nothing touches the instance once they have suspended.
    static QCoro::Task<QList<FileEntry>> listNamesOnly(QString adbPath, QString serial, QString path);
    static QCoro::AsyncGenerator<TransferProgress> transfer(QString adbPath, QStringList arguments);
    static QCoro::AsyncGenerator<TransferProgress> pullIntoPlace(QString adbPath, QString serial, QString devicePath,
                                                                 QString localPath);

    QString m_adbPath;
};

} // namespace tarnwick
