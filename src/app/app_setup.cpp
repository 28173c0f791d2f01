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
#include <QEventLoop>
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

void windDown(state::Container &container)
{
    if (!container.isBuilt<PhoneThumbnails>())
        return;
    auto &thumbnails = container.get<PhoneThumbnails>();
    thumbnails.stop();
    // A stopped read ends when its killed adb has been reaped.
    if (!thumbnails.idle()) {
        const QDeadlineTimer deadline(2000);
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (thumbnails.idle() || deadline.hasExpired())
                loop.quit();
        });
        poll.start(10);
        loop.exec();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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
