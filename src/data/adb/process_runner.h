#pragma once

#include "core/errors/errors.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace tarnwick {

// The process could not be started at all (missing file, not executable).
class ProcessStartException : public AppException {
public:
    ProcessStartException(QString program, QString reason);
    const QString &program() const noexcept { return m_program; }

private:
    QString m_program;
};

struct ProcessResult {
    int exitCode = -1;
    bool crashed = false;
    QString standardOutput;
    QString standardError;
};

// Runs `program` with an argument list (never through a shell), with an empty,
// closed standard input, and completes when it exits. No time-out: callers that
// need one apply it. Fails with ProcessStartException when it cannot start.
QCoro::Task<ProcessResult> runProcess(QString program, QStringList arguments);

} // namespace tarnwick
