#include "features/settings/diagnostics_controller.h"

#include "core/async/on_worker.h"
#include "core/logging/log_categories.h"
#include "core/logging/log_file.h"
#include "core/state/container.h"
#include "core/version/version.h"
#include "features/shell/message_bar.h"
#include "features/shell/shell_providers.h"

#include <QClipboard>
#include <QCoroFuture>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QSysInfo>

namespace tarnwick {

DiagnosticsController::DiagnosticsController(QObject *parent)
    : QObject(parent)
    , m_logFolder(LogFile::defaultFolder())
{
}

DiagnosticsController::DiagnosticsController(
    AdbServiceProvider &adb, MessageBar &messages, QString logFolder, QObject *parent)
    : QObject(parent)
    , m_adb(&adb)
    , m_messages(&messages)
    , m_logFolder(std::move(logFolder))
{
}

QString DiagnosticsController::compose(const Report &report)
{
    QStringList lines {
        QStringLiteral("Android Tarnwick %1 (build %2)").arg(report.version, report.build),
        QStringLiteral("Qt: %1").arg(report.qtVersion),
        QStringLiteral("OS: %1").arg(report.os),
        QStringLiteral("adb: %1 — %2").arg(report.adbPath, report.adbVersion),
        QString(),
    };
    if (report.logLines.isEmpty()) {
        lines.append(QStringLiteral("Log: empty"));
    } else {
        lines.append(QStringLiteral("Log (last %1 lines):").arg(report.logLines.size()));
        lines += report.logLines;
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QCoro::Task<QString> DiagnosticsController::adbVersion(QString adbPath, std::chrono::milliseconds timeout)
{
    return AdbService::versionReport(std::move(adbPath), timeout);
}

QCoro::Task<QString> DiagnosticsController::collect()
{
    Report report;
    report.version = QStringLiteral(TARNWICK_VERSION_STRING);
    report.build = QStringLiteral(TARNWICK_BUILD_STRING);
    report.qtVersion
        = QStringLiteral("%1 (built with %2)").arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR));
    report.os = QStringLiteral("%1 · %2 %3 · %4")
                    .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion(),
                        QSysInfo::currentCpuArchitecture());
    attachToEngineGraph();
    report.adbPath = m_adb ? m_adb->service().adbPath() : AdbService::findAdb();
    const QString folder = m_logFolder;

    report.adbVersion = co_await adbVersion(report.adbPath);
    QCoro::Task<QStringList> reading = onWorker([folder] { return LogFile::lastLines(folder, kLogLines); });
    report.logLines = co_await std::move(reading);
    co_return compose(report);
}

void DiagnosticsController::copy()
{
    if (m_busy)
        return;
    copyToClipboard();
}

QCoro::Task<void> DiagnosticsController::copyToClipboard()
{
    QPointer<DiagnosticsController> self(this);
    setBusy(true);
    const QString text = co_await collect();
    if (!self)
        co_return;
    QGuiApplication::clipboard()->setText(text);
    attachToEngineGraph();
    if (m_messages)
        m_messages->post(QStringLiteral("Diagnostics copied to the clipboard"));
    setBusy(false);
    emit copied(text);
}

// Made by QML, which gives no constructor arguments: the graph of the engine provides them.
void DiagnosticsController::attachToEngineGraph()
{
    if (m_adb)
        return;
    if (state::Container *graph = state::Container::attachedTo(qmlEngine(this))) {
        m_adb = &graph->get<AdbServiceProvider>();
        m_messages = &graph->get<MessageBar>();
    }
}

void DiagnosticsController::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

} // namespace tarnwick
