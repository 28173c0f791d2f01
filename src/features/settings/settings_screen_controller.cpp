#include "features/settings/settings_screen_controller.h"

#include "core/errors/errors.h"
#include "core/state/container.h"
#include "core/version/version.h"
#include "data/adb/adb_service.h"
#include "data/settings/settings_service.h"
#include "features/shell/platform_tools_controller.h"
#include "features/shell/shell_providers.h"

#include <QFileInfo>
#include <QQmlEngine>

namespace tarnwick {

SettingsScreenController::SettingsScreenController(QObject *parent)
    : QObject(parent)
{
}

SettingsScreenController::SettingsScreenController(AdbPathController &adbPath, AdbServiceProvider &adb,
    PlatformToolsController &tools, SettingsServiceProvider *settings, QObject *parent)
    : QObject(parent)
{
    attach(adbPath, adb, tools, settings);
}

bool SettingsScreenController::checkCopies() const
{
    return m_settings && m_settings->value().checkCopiesByContent();
}

void SettingsScreenController::setCheckCopies(bool check)
{
    if (!m_settings || check == checkCopies())
        return;
    // The store answers from memory at once; the disk write finishes on its own.
    m_settings->value().setCheckCopiesByContent(check);
    emit checkCopiesChanged();
}

QString SettingsScreenController::versionLineFor(const QString &version)
{
    QString line = QStringLiteral("Android Tarnwick ");
    if (!version.isEmpty())
        line += QStringLiteral("· ") + version;
    return line.trimmed();
}

void SettingsScreenController::attach(AdbPathController &adbPath, AdbServiceProvider &adb,
    PlatformToolsController &tools, SettingsServiceProvider *settings)
{
    m_settings = settings;
    m_adbPath = &adbPath;
    m_adb = &adb;
    m_tools = &tools;
    m_pathField = m_adbPath->pathText();
    connect(m_adb, &state::HolderBase::changed, this, [this] {
        emit adbChanged();
        readAdbVersion();
    });
    connect(m_tools, &PlatformToolsController::changed, this, &SettingsScreenController::installChanged);
    // A download started from the device area is reported here as well.
    connect(m_tools, &PlatformToolsController::started, this,
        [this] { setMessage(PlatformToolsController::startedText()); });
    connect(m_tools, &PlatformToolsController::finished, this, [this](bool installed, const QString &message) {
        if (installed)
            setPathField(m_adbPath->pathText());
        setMessage(message);
    });
    emit pathFieldChanged();
    emit adbChanged();
    emit installChanged();
    emit checkCopiesChanged();
    loadVersion();
    readAdbVersion();
}

void SettingsScreenController::componentComplete()
{
    // Made by QML, which gives no constructor arguments: the graph of the engine provides them.
    if (m_adb)
        return;
    if (state::Container *container = state::Container::attachedTo(qmlEngine(this)))
        attach(container->get<AdbPathController>(), container->get<AdbServiceProvider>(),
            container->get<PlatformToolsController>(), &container->get<SettingsServiceProvider>());
}

void SettingsScreenController::setPathField(const QString &text)
{
    if (text == m_pathField)
        return;
    m_pathField = text;
    emit pathFieldChanged();
}

QString SettingsScreenController::currentPath() const
{
    return m_adb ? m_adb->service().adbPath() : QString();
}

bool SettingsScreenController::installing() const
{
    return m_tools && m_tools->installing();
}

double SettingsScreenController::progress() const
{
    return m_tools ? m_tools->progress() : -1;
}

void SettingsScreenController::setMessage(const QString &message)
{
    if (message == m_message)
        return;
    m_message = message;
    emit messageChanged();
}

void SettingsScreenController::loadVersion()
{
    // Baked in when the build is configured; the bundle's Info.plist carries the same.
    const QString version = QStringLiteral(TARNWICK_VERSION_STRING);
    const QString build = QStringLiteral(TARNWICK_BUILD_STRING);
    if (version.isEmpty())
        return;
    m_version = build.isEmpty() ? QStringLiteral("v%1").arg(version) : QStringLiteral("v%1 (%2)").arg(version, build);
    emit versionChanged();
}

QCoro::Task<void> SettingsScreenController::readAdbVersion()
{
    if (!m_adb)
        co_return;
    QPointer<SettingsScreenController> self(this);
    const quint64 read = ++m_versionRead;
    const std::shared_ptr<AdbService> adb = m_adb->value();
    QString line;
    try {
        line = co_await adb->versionLine();
    } catch (...) {
        line = QStringLiteral("Cannot run it: ") + errorText(std::current_exception());
    }
    if (!self || read != self->m_versionRead)
        co_return;
    self->m_currentVersion = line;
    emit self->adbChanged();
}

QCoro::Task<std::optional<QString>> SettingsScreenController::problemWith(QString path)
{
    const QFileInfo file(path);
    if (!file.exists())
        co_return QStringLiteral("there is no file at %1.").arg(path);
    if (file.isDir())
        co_return QStringLiteral("%1 is a folder, not the adb program.").arg(path);
    try {
        co_await AdbService(path).versionLine();
    } catch (...) {
        co_return QStringLiteral("\"adb version\" did not run: %1").arg(errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<void> SettingsScreenController::save()
{
    if (!m_adbPath)
        co_return;
    QPointer<SettingsScreenController> self(this);
    const QString trimmed = m_pathField.trimmed();
    const std::optional<QString> path = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    try {
        co_await m_adbPath->setPath(path);
    } catch (...) {
        if (self)
            self->setMessage(QStringLiteral("Could not save the adb path: ") + errorText(std::current_exception()));
        co_return;
    }
    std::optional<QString> problem;
    if (path)
        problem = co_await problemWith(*path);
    if (!self)
        co_return;
    self->setMessage(problem ? savedText() + QStringLiteral("\nIt will not work: ") + *problem : savedText());
}

QCoro::Task<void> SettingsScreenController::useAutoDetect()
{
    if (!m_adbPath)
        co_return;
    QPointer<SettingsScreenController> self(this);
    try {
        co_await m_adbPath->setPath(std::nullopt);
    } catch (...) {
        if (self)
            self->setMessage(QStringLiteral("Could not save the adb path: ") + errorText(std::current_exception()));
        co_return;
    }
    if (!self)
        co_return;
    self->setPathField(QString());
    self->setMessage(autoDetectText());
}

QCoro::Task<void> SettingsScreenController::install()
{
    if (!m_tools || m_tools->installing())
        co_return;
    // The outcome arrives through finished(), as for a download started elsewhere.
    co_await m_tools->install();
}

} // namespace tarnwick
