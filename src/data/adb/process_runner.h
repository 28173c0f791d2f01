#pragma once

#include "core/errors/errors.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

namespace tarnwick {

// The process could not be started at all (missing file, not executable).
class ProcessStartException : public AppException {
public:
    ProcessStartException(QString program, QString reason);
    const QString &program() const noexcept { return m_program; }

private:
    QString m_program;
};

// adb ran past its bound and was ended: "adb did not answer in {n} s".
class ProcessTimeoutException : public AdbException {
public:
    explicit ProcessTimeoutException(std::chrono::milliseconds bound);
    std::chrono::milliseconds bound() const noexcept { return m_bound; }

private:
    std::chrono::milliseconds m_bound;
};

// The caller no longer wanted the result; the process was ended.
class ProcessCancelledException : public AdbException {
public:
    ProcessCancelledException();
};

// Ends the processes of the runs it was given to. Once cancelled it stays so:
// a run started with it afterwards ends at once.
class ProcessCanceller : public QObject {
    Q_OBJECT
public:
    void cancel();
    bool isCancelled() const { return m_cancelled; }

signals:
    void cancelled();

private:
    bool m_cancelled = false;
};

struct ProcessResult {
    int exitCode = -1;
    bool crashed = false;
    QString standardOutput;
    QString standardError;
    QByteArray rawOutput;
};

// Every adb call but a transfer answers within this (device list, shell
// commands, getprop, connect, pair); transfers watch their own stall limit.
inline constexpr std::chrono::milliseconds kDefaultAdbBound{20000};

struct ProcessOptions {
    // How long the process may run; zero: no bound.
    std::chrono::milliseconds bound = kDefaultAdbBound;
    std::shared_ptr<ProcessCanceller> canceller;
    // Standard output read with adb::decodeDeviceName, so bytes that are not
    // UTF-8 survive, instead of as UTF-8 text.
    bool exactBytes = false;
    // Standard output kept as raw bytes (file content), in rawOutput.
    bool rawOutput = false;
};

// Runs `program` with an argument list (never through a shell), with an empty,
// closed standard input, and completes when it exits. Fails with
// ProcessStartException when it cannot start, ProcessTimeoutException when it
// outlives its bound and ProcessCancelledException when cancelled; the process
// is killed in both cases. Destroying the task mid-run kills the process too,
// without waiting for it on the calling thread.
QCoro::Task<ProcessResult> runProcess(QString program, QStringList arguments, ProcessOptions options = {});

} // namespace tarnwick
