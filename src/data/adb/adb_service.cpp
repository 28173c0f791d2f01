#include "data/adb/adb_service.h"

#include "data/adb/phone_command.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QFuture>
#include <QHash>
#include <QPromise>
#include <QStandardPaths>
#include <vector>

namespace tarnwick {

namespace {

struct DevicesOutcome {
    ProcessResult result;
    std::exception_ptr error;
};

// An `adb devices -l` for one executable and the callers waiting for it.
// Touched on the interface thread only.
struct DevicesRun {
    QFuture<DevicesOutcome> answer;
    std::shared_ptr<QPromise<DevicesOutcome>> promise = std::make_shared<QPromise<DevicesOutcome>>();
    std::shared_ptr<CancelToken> cancel = std::make_shared<CancelToken>();
    int waiting = 0;
    // The callers' cancellations, heard for as long as the run lasts.
    std::vector<std::unique_ptr<CancelSubscription>> callers;

    DevicesRun()
    {
        promise->start();
        answer = promise->future();
    }
};

// One run at a time per executable. A caller who comes while one runs gets
// the next, started when it ends: the running one may have read the list
// before what the caller just did (a disconnect, a connect).
struct DevicesRuns {
    std::shared_ptr<DevicesRun> running;
    std::shared_ptr<DevicesRun> next;
};

QHash<QString, DevicesRuns> &devicesRuns()
{
    static QHash<QString, DevicesRuns> runs;
    return runs;
}

QCoro::Task<void> driveDevicesRun(
    QString adb, QString key, std::chrono::milliseconds bound, std::shared_ptr<DevicesRun> run)
{
    const std::shared_ptr<QPromise<DevicesOutcome>> promise = run->promise;
    DevicesOutcome outcome;
    try {
        const QStringList arguments { QStringLiteral("devices"), QStringLiteral("-l") };
        // Named before the co_await (GCC 12, see core/async/co_await_temporaries.h).
        const ProcessOptions options { bound, run->cancel, false };
        outcome.result = co_await runProcess(adb, arguments, options);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    std::shared_ptr<DevicesRun> following;
    if (devicesRuns().value(key).running == run) {
        following = devicesRuns().value(key).next;
        if (following)
            devicesRuns()[key] = DevicesRuns { following, nullptr };
        else
            devicesRuns().remove(key);
    }
    promise->addResult(std::move(outcome));
    promise->finish();
    if (following)
        driveDevicesRun(adb, key, bound, following);
}

} // namespace

AdbService::AdbService(QString adbPath, std::chrono::milliseconds bound)
    : m_adbPath(std::move(adbPath))
    , m_bound(bound)
    , m_instance(nextInstance())
{
}

// Never reused: a run of a service that is gone is never shared with a newer one.
quint64 AdbService::nextInstance()
{
    static quint64 counter = 0;
    return ++counter;
}

QStringList AdbService::adbCandidates()
{
    QString home = qEnvironmentVariable("HOME");
    if (!qEnvironmentVariableIsSet("HOME"))
        home = qEnvironmentVariable("USERPROFILE");
    QStringList candidates {
        home + QStringLiteral("/Library/Android/sdk/platform-tools/") + QStringLiteral("adb"),
        home + QStringLiteral("/Android/Sdk/platform-tools/") + QStringLiteral("adb"),
        home + QStringLiteral("\\AppData\\Local\\Android\\Sdk\\platform-tools") + QStringLiteral("\\")
            + QStringLiteral("adb"),
    };
    // An application started from the Finder gets a minimal PATH, so the
    // places SDK installs and package managers use are tried by name.
    for (const char *variable : { "ANDROID_HOME", "ANDROID_SDK_ROOT" }) {
        const QString sdk = qEnvironmentVariable(variable);
        if (!sdk.isEmpty())
            candidates << sdk + QStringLiteral("/platform-tools/adb");
    }
    candidates << QStringLiteral("/opt/homebrew/bin/adb") << QStringLiteral("/usr/local/bin/adb");
    return candidates;
}

QString AdbService::findAdb()
{
    for (const QString &candidate : adbCandidates()) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("adb"));
    return onPath.isEmpty() ? QStringLiteral("adb") : onPath;
}

QCoro::Task<QString> AdbService::versionLine() const
{
    const QString adb = m_adbPath;
    const QStringList arguments { QStringLiteral("version") };
    const ProcessResult result = co_await runProcess(adb, arguments);
    const QString output = result.standardOutput.trimmed();
    if (result.exitCode != 0 || output.isEmpty()) {
        const QString why = result.standardError.trimmed();
        throw AdbException(why.isEmpty() ? QStringLiteral("adb version failed with exit code %1").arg(result.exitCode)
                                         : QStringLiteral("adb version failed: ") + why);
    }
    co_return output.section(QLatin1Char('\n'), 0, 0).trimmed();
}

QString AdbService::q(const QString &text)
{
    return adb::shellWord(text);
}

QCoro::Task<QList<AdbDevice>> AdbService::devices(std::shared_ptr<CancelToken> cancel) const
{
    const QString adb = m_adbPath;
    // Shared by the callers of this service (the application keeps one per adb path).
    const QString key = adb + QLatin1Char('#') + QString::number(m_instance);
    std::shared_ptr<DevicesRun> run;
    const DevicesRuns current = devicesRuns().value(key);
    if (!current.running) {
        run = std::make_shared<DevicesRun>();
        devicesRuns().insert(key, DevicesRuns { run, nullptr });
        driveDevicesRun(adb, key, m_bound, run);
    } else if (current.next) {
        run = current.next;
    } else {
        run = std::make_shared<DevicesRun>();
        devicesRuns()[key].next = run;
    }
    ++run->waiting;
    // Counted out once: by the caller's cancellation or by the answer. Weak:
    // the run holds the subscription that holds this.
    auto counted = std::make_shared<bool>(true);
    const auto leave = [weak = std::weak_ptr<DevicesRun>(run), counted] {
        const std::shared_ptr<DevicesRun> run = weak.lock();
        if (!run || !*counted)
            return;
        *counted = false;
        if (--run->waiting == 0 && !run->answer.isFinished())
            run->cancel->cancel();
    };
    if (cancel)
        run->callers.push_back(std::make_unique<CancelSubscription>(cancel, [leave](bool) { leave(); }));
    const DevicesOutcome outcome = co_await run->answer;
    leave();
    if (cancel && cancel->cancelled())
        throw ProcessCancelledException();
    ProcessResult result;
    try {
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        result = outcome.result;
    } catch (const ProcessStartException &) {
        throw AdbNotFoundException();
    }
    if (result.exitCode != 0)
        throw AdbException(QStringLiteral("adb devices failed: ") + result.standardError,
            adb::errorCodeForAdbText(result.standardError));
    co_return adb::parseDevices(result.standardOutput);
}

QCoro::Task<std::optional<QString>> AdbService::hardwareId(QString serial, std::shared_ptr<CancelToken> cancel) const
{
    const QString adb = m_adbPath;
    const ProcessOptions options { m_bound, cancel, false };
    try {
        const QStringList words { QStringLiteral("getprop"), QStringLiteral("ro.serialno") };
        const ProcessResult result = co_await runOnPhone(adb, serial, words, options);
        if (result.exitCode != 0)
            co_return std::nullopt;
        const QString id = result.standardOutput.trimmed();
        if (id.isEmpty())
            co_return std::nullopt;
        co_return id;
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> AdbService::productName(QString serial) const
{
    const QString adb = m_adbPath;
    const std::chrono::milliseconds bound = m_bound;
    for (const char *property : { "ro.product.marketname", "ro.product.model" }) {
        try {
            const QStringList words { QStringLiteral("getprop"), QLatin1String(property) };
            const ProcessOptions options { bound, {}, false };
            const ProcessResult result = co_await runOnPhone(adb, serial, words, options);
            const QString name = result.standardOutput.trimmed();
            if (result.exitCode == 0 && !name.isEmpty())
                co_return name;
        } catch (...) {
        }
    }
    co_return std::nullopt;
}

QCoro::Task<bool> AdbService::isAppInstalled(QString serial, std::shared_ptr<CancelToken> cancel) const
{
    const QString adb = m_adbPath;
    const ProcessOptions options { m_bound, cancel, false };
    const QString appId = QString::fromLatin1(kCompanionAppId);
    try {
        const QStringList words { QStringLiteral("pm"), QStringLiteral("list"), QStringLiteral("packages"),
            QStringLiteral("--user"), QStringLiteral("0"), appId };
        const ProcessResult result = co_await runOnPhone(adb, serial, words, options);
        co_return result.exitCode == 0 && result.standardOutput.contains(QStringLiteral("package:") + appId);
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<ProcessResult> AdbService::disconnect(QString target) const
{
    const QString adb = m_adbPath;
    const QStringList arguments { QStringLiteral("disconnect"), target };
    const ProcessOptions options { m_bound, {}, false };
    co_return co_await runProcess(adb, arguments, options);
}

QCoro::Task<void> AdbService::shell(QString serial, QStringList words, QString label) const
{
    const QString adb = m_adbPath;
    const ProcessOptions options { m_bound, {}, false };
    const ProcessResult result = co_await runOnPhone(adb, serial, words, options);
    if (result.exitCode != 0) {
        const QString said = phoneWords(result);
        throw AdbException(label + QStringLiteral(" failed: ") + said, adb::errorCodeForAdbText(said));
    }
}

} // namespace tarnwick
