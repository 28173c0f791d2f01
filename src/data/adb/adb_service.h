#pragma once

#include "core/models/content_digest.h"
#include "core/models/file_entry.h"
#include "core/models/search_batch.h"
#include "core/models/transfer_options.h"
#include "core/models/transfer_progress.h"
#include "data/adb/adb_parser.h"
#include "data/adb/process_runner.h"
#include "data/adb/wireless_parser.h"

#include <QCoroAsyncGenerator>
#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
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

    // `bound` limits every call but a transfer; tests give short ones.
    explicit AdbService(QString adbPath, std::chrono::milliseconds bound = kDefaultAdbBound);

    const QString &adbPath() const { return m_adbPath; }
    std::chrono::milliseconds bound() const { return m_bound; }

    // The first existing file of adbCandidates(), else adb found on PATH (its
    // full path), else the bare name "adb" for the launcher to look up.
    static QString findAdb();
    // Under the home folder, then ANDROID_HOME and ANDROID_SDK_ROOT, then the
    // Homebrew and /usr/local folders.
    static QStringList adbCandidates();

    // The first line of `adb version`; fails when it cannot run or says nothing.
    QCoro::Task<QString> versionLine() const;
    // What `adb version` at `adbPath` answers, told for a report: its first
    // line, or why there is none. Never throws; the run is bounded by `timeout`.
    static QCoro::Task<QString> versionReport(QString adbPath, std::chrono::milliseconds timeout);

    // ---- devices and queries
    // One `adb devices -l` runs at a time per service: a call made while one
    // runs shares its answer. The run ends early when every caller that shares
    // it has been cancelled.
    QCoro::Task<QList<AdbDevice>> devices(std::shared_ptr<CancelToken> cancel = {}) const;
    QCoro::Task<std::optional<QString>> hardwareId(QString serial, std::shared_ptr<CancelToken> cancel = {}) const;
    // The name people know the phone by: its marketing name, else its model
    // property; none when the phone tells neither.
    QCoro::Task<std::optional<QString>> productName(QString serial) const;
    QCoro::Task<bool> isAppInstalled(QString serial, std::shared_ptr<CancelToken> cancel = {}) const;
    QCoro::Task<ProcessResult> disconnect(QString target) const;

    // ---- file operations on the device
    QCoro::Task<QList<FileEntry>> list(QString serial, QString path) const;
    QCoro::Task<qint64> statSize(QString serial, QString path) const;
    // Free bytes on the volume that holds `path`, from df; none when df fails
    // or says something else.
    QCoro::Task<std::optional<qint64>> freeBytes(QString serial, QString path) const;
    QCoro::Task<void> mkdir(QString serial, QString path) const;
    QCoro::Task<void> move(QString serial, QString from, QString to) const;
    QCoro::Task<void> remove(QString serial, QString path) const;
    // The first `maxBytes` bytes of a file, read without a copy on the
    // computer: `adb exec-out 'head -c N <path>'`, the path quoted for the
    // phone's shell. Fails with the runner's errors (bound, cancel) or an
    // AdbException carrying the phone's message when the read fails.
    QCoro::Task<QByteArray> fileHead(
        QString serial, QString path, qint64 maxBytes, std::shared_ptr<CancelToken> cancel = {}) const;

    // ---- checking copies and telling the phone of new media
    // The strongest checksum tool the phone's shell has (sha256sum, else
    // md5sum), asked once per phone and service; none when it has neither.
    QCoro::Task<DigestKind> digestKind(QString serial, std::shared_ptr<CancelToken> cancel = {}) const;
    // The checksums of these files of one phone folder, in the order given,
    // by one command on the phone (more only past kScriptBudget); `bytes`
    // (their sum) stretches the bound. An empty text where a file could not be
    // read; fails when the command does, with the phone's words.
    QCoro::Task<FolderDigests> folderDigests(QString serial, QString folder, QStringList names, qint64 bytes,
        std::shared_ptr<CancelToken> cancel = {}) const;
    // ro.build.version.sdk, read once per phone and service; none when unreadable.
    QCoro::Task<std::optional<int>> sdkLevel(QString serial) const;
    // The phone-side command lines that have the media index take in these
    // files on a phone of that Android version; none where nothing is needed.
    static QList<QStringList> mediaScanCommands(std::optional<int> sdk, const QStringList &paths);
    // Runs them; a failure is logged, never thrown: the files are there either way.
    QCoro::Task<void> scanMedia(QString serial, QStringList paths) const;

    // ---- search; the process starts when the consumer starts iterating
    // One `find` on the phone, its output read as it comes (see RemoteSource::search).
    QCoro::AsyncGenerator<SearchBatch> search(QString serial, QString folder, QString text, SearchLimits limits = {},
        std::shared_ptr<CancelToken> cancel = {}) const;
    // The phone-side command words of that search, for the same `find` run elsewhere.
    static QStringList searchCommand(const QString &folder, const QString &text, int maxDepth);

    // ---- transfers; the process starts when the consumer starts iterating
    // A devicePath ending in "/" is the folder to push into; a localPath that
    // is a folder the folder to pull into. The copy lands under a temporary
    // name and is moved into place only when whole and of the source's size
    // (see TransferOptions); adb's own message is the error of a failed run.
    QCoro::AsyncGenerator<TransferProgress> push(
        QString serial, QString localPath, QString devicePath, TransferOptions options = {}) const;
    QCoro::AsyncGenerator<TransferProgress> pull(
        QString serial, QString devicePath, QString localPath, TransferOptions options = {}) const;

    // ---- wireless debugging
    QCoro::Task<void> enableTcpip(QString serial) const;
    QCoro::Task<std::optional<QString>> deviceIp(QString serial) const;
    // Told each step of goWireless as it starts ("Connecting to … (attempt 2 of 5)…").
    using StepListener = std::function<void(const QString &step)>;
    // After tcpip, connects with a few attempts spread over about ten seconds
    // (the phone's adb daemon restarts in between); fails with the cause.
    QCoro::Task<QString> goWireless(QString serial, StepListener onStep = {}) const;
    QCoro::Task<QString> connect(QString hostPort) const;
    QCoro::Task<QString> pair(QString hostPort, QString code) const;
    QCoro::Task<std::optional<QString>> reconnectByHardwareId(QString hwId, QString hostPort) const;

    // ---- phones announced on the network (platform-tools 30 and later)
    struct MdnsCheck {
        adb::MdnsSupport support = adb::MdnsSupport::missing;
        QString answer; // what adb said, trimmed
    };
    QCoro::Task<MdnsCheck> mdnsCheck() const;
    QCoro::Task<QList<adb::MdnsService>> mdnsServices() const;

    // How many subnet addresses are probed at once: far below the smallest
    // default descriptor limit, still about 400 ms for a block of live hosts.
    static constexpr int kProbesInFlight = 32;

    // Scripts stay well below what adb and the phone's shell take in one command.
    static constexpr qsizetype kScriptBudget = 32 * qsizetype(1024);

    // Quotes a text for the phone's POSIX shell: safe for any content, and
    // byte-exact for names that are not UTF-8 (see adb::shellWord).
    static QString q(const QString &text);

private:
    QCoro::Task<void> shell(QString serial, QStringList words, QString label) const;
    QCoro::Task<bool> connectMatches(QString hostPort, QString hwId) const;

    // Static so that nothing touches the instance once they have suspended.
    static QCoro::Task<QList<FileEntry>> listNamesOnly(
        QString adbPath, std::chrono::milliseconds bound, QString serial, QString path);
    static QCoro::Task<QList<FileEntry>> withoutStaleTemporaries(
        QString adbPath, std::chrono::milliseconds bound, QString serial, QList<FileEntry> entries);
    // "{serial}\n{phone path}" of the temporaries of pushes under way in this
    // process; a listing never sweeps them, however old their times look.
    // Interface thread only.
    static QSet<QString> &livePushTemporaries();
    static QCoro::AsyncGenerator<TransferProgress> transfer(
        QString adbPath, QStringList arguments, TransferOptions options, QString leftover);
    static QCoro::AsyncGenerator<TransferProgress> pullIntoPlace(
        QString adbPath, QString serial, QString devicePath, QString localPath, TransferOptions options);
    static QCoro::AsyncGenerator<TransferProgress> pushIntoPlace(
        QString adbPath, QString serial, QString localPath, QString devicePath, TransferOptions options);

    static quint64 nextInstance();

    QString m_adbPath;
    std::chrono::milliseconds m_bound;
    quint64 m_instance;
};

} // namespace tarnwick
