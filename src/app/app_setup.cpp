#include "app/app_setup.h"

#include "core/state/container.h"
#include "features/browser/drag_out/drag_out_controller.h"
#include "features/browser/thumbnails/phone_thumbnail_provider.h"
#include "features/browser/thumbnails/phone_thumbnails.h"
#include "features/browser/thumbnails/thumbnail_provider.h"
#include "features/browser/trash_device_link.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QLocale>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QTimer>

namespace tarnwick::app {

QUrl mainQmlUrl()
{
    return { QStringLiteral("qrc:/Tarnwick/App/qml/Main.qml") };
}

QUrl startupErrorQmlUrl()
{
    return { QStringLiteral("qrc:/Tarnwick/App/qml/StartupError.qml") };
}

void configureApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tarnwick"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("tarnwick.app"));
    QCoreApplication::setApplicationName(QStringLiteral("Android Tarnwick"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARNWICK_VERSION));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QQuickStyle::setStyle(QStringLiteral("Material"));
}

void prepareEngine(QQmlEngine &engine, state::Container &container)
{
    engine.addImportPath(QStringLiteral("qrc:/"));
    container.attachTo(&engine);
    if (!engine.imageProvider(QStringLiteral("thumbnail")))
        engine.addImageProvider(QStringLiteral("thumbnail"), new ThumbnailProvider);
    if (!engine.imageProvider(QStringLiteral("phonethumb")))
        engine.addImageProvider(
            QStringLiteral("phonethumb"), new PhoneThumbnailProvider(&container.get<PhoneThumbnails>()));
    // Made now so drag folders of earlier runs go at start, and this run's at quit.
    container.get<DragOutController>();
    // The trash learns the selected phone and the devices' names from here on.
    container.get<TrashDeviceLink>();
}

void windDown(state::Container &container, std::function<void()> done)
{
    if (!container.isBuilt<PhoneThumbnails>()) {
        done();
        return;
    }
    auto &thumbnails = container.get<PhoneThumbnails>();
    thumbnails.stop();
    // A stopped read ends when its killed adb has been reaped, on this
    // thread's own loop: the caller goes on once it has, or after 2 s.
    const QDeadlineTimer deadline(2000);
    auto *poll = new QTimer(&thumbnails);
    const auto check = [poll, &thumbnails, deadline, done = std::move(done)] {
        if (!thumbnails.idle() && !deadline.hasExpired())
            return;
        poll->stop();
        poll->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        done();
    };
    QObject::connect(poll, &QTimer::timeout, poll, check);
    poll->start(10);
}

QStringList applicationQmlFiles()
{
    QStringList files;
    QDirIterator it(
        QStringLiteral(":/Tarnwick"), { QStringLiteral("*.qml") }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QStringLiteral("qrc") + it.next());
    files.sort();
    return files;
}

QStringList compileAllQml(QQmlEngine &engine)
{
    QStringList problems;
    QObject::connect(&engine, &QQmlEngine::warnings, &engine, [&problems](const QList<QQmlError> &warnings) {
        for (const QQmlError &warning : warnings)
            problems.append(warning.toString());
    });
    for (const QString &file : applicationQmlFiles()) {
        QQmlComponent component(&engine, QUrl(file), QQmlComponent::PreferSynchronous);
        if (component.isError()) {
            for (const QQmlError &error : component.errors())
                problems.append(error.toString());
        }
    }
    return problems;
}

} // namespace tarnwick::app
