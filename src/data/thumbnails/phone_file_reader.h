#pragma once

#include "data/adb/process_runner.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <chrono>
#include <memory>

namespace tarnwick {

// The first `maxBytes` bytes of a file on a phone, read over adb without a
// copy on the computer: `adb exec-out 'head -c N <path>'`, the path quoted
// for the phone's shell. Fails with the runner's errors (bound, cancel) or an
// AdbException carrying the phone's message when the read fails.
QCoro::Task<QByteArray> readPhoneFileHead(QString adbPath, QString serial, QString path, qint64 maxBytes,
    std::shared_ptr<CancelToken> cancel = {}, std::chrono::milliseconds bound = kDefaultAdbBound);

} // namespace tarnwick
