// The places a pane offers to jump to: the side's usual folders that exist,
// the phone's extra volumes, and the folders the user pinned.

#include "core/async/on_worker.h"
#include "core/errors/errors.h"
#include "data/settings/settings_service.h"
#include "data/sides/folder_side.h"
#include "features/browser/panes/pane_controller.h"
#include "features/shell/message_bar.h"
#include "features/shell/shell_providers.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace tarnwick {

namespace {

QVariantMap place(const QString &name, const QString &path, const char *kind)
{
    return { { QStringLiteral("name"), name }, { QStringLiteral("path"), path },
        { QStringLiteral("kind"), QString::fromLatin1(kind) } };
}

QJsonObject readPins(const std::optional<QString> &text)
{
    return text ? QJsonDocument::fromJson(text->toUtf8()).object() : QJsonObject();
}

QStringList folderNames(const QList<FileEntry> &entries)
{
    QStringList names;
    for (const FileEntry &entry : entries) {
        if (entry.isDir)
            names.append(entry.name);
    }
    return names;
}

// A phone folder's subfolders by name; none when it cannot be listed.
QCoro::Task<QStringList> phoneFolders(std::shared_ptr<const FolderSide> side, QString folder)
{
    try {
        // Named before the co_await (GCC 12, see core/async/co_await_temporaries.h).
        QCoro::Task<QList<FileEntry>> listing = side->list(side->folderPath(folder));
        const QList<FileEntry> entries = co_await std::move(listing);
        co_return folderNames(entries);
    } catch (...) {
        co_return QStringList();
    }
}

QCoro::Task<QVariantList> phonePlaces(std::shared_ptr<const FolderSide> side)
{
    QVariantList found;
    const QString home = side->folderPath(side->home());
    // Each task is named before its co_await (GCC 12, see core/async/co_await_temporaries.h).
    QCoro::Task<QStringList> listingTop = phoneFolders(side, home);
    const QStringList top = co_await std::move(listingTop);
    QStringList camera;
    if (top.contains(QLatin1String("DCIM"))) {
        QCoro::Task<QStringList> listing = phoneFolders(side, home + QStringLiteral("DCIM/"));
        camera = co_await std::move(listing);
    }
    QStringList pictures;
    if (top.contains(QLatin1String("Pictures"))) {
        QCoro::Task<QStringList> listing = phoneFolders(side, home + QStringLiteral("Pictures/"));
        pictures = co_await std::move(listing);
    }
    if (camera.contains(QLatin1String("Camera")))
        found.append(place(QStringLiteral("Camera"), home + QStringLiteral("DCIM/Camera/"), "standard"));
    if (pictures.contains(QLatin1String("Screenshots")))
        found.append(place(QStringLiteral("Screenshots"), home + QStringLiteral("Pictures/Screenshots/"), "standard"));
    else if (camera.contains(QLatin1String("Screenshots")))
        found.append(place(QStringLiteral("Screenshots"), home + QStringLiteral("DCIM/Screenshots/"), "standard"));
    for (const char *name : { "Download", "Documents", "Music", "Movies", "Pictures" }) {
        if (top.contains(QLatin1String(name)))
            found.append(place(QLatin1String(name), home + QLatin1String(name) + QLatin1Char('/'), "standard"));
    }
    // Memory cards and USB drives appear under /storage by their volume id;
    // "emulated" and "self" are the shared storage itself.
    QCoro::Task<QStringList> listingVolumes = phoneFolders(side, QStringLiteral("/storage/"));
    QStringList volumes = co_await std::move(listingVolumes);
    volumes.removeAll(QStringLiteral("emulated"));
    volumes.removeAll(QStringLiteral("self"));
    volumes.sort();
    for (const QString &volume : std::as_const(volumes))
        found.append(
            place(QStringLiteral("SD card (%1)").arg(volume), QStringLiteral("/storage/%1/").arg(volume), "volume"));
    co_return found;
}

QVariantList computerPlaces()
{
    QVariantList found;
    const QString home = QDir::homePath();
    found.append(place(QStringLiteral("Home"), QDir::cleanPath(home), "standard"));
    const std::pair<const char *, QStandardPaths::StandardLocation> usual[] = {
        { "Desktop", QStandardPaths::DesktopLocation },
        { "Documents", QStandardPaths::DocumentsLocation },
        { "Downloads", QStandardPaths::DownloadLocation },
        { "Pictures", QStandardPaths::PicturesLocation },
    };
    for (const auto &[name, location] : usual) {
        const QString path = QDir::cleanPath(QStandardPaths::writableLocation(location));
        // Without a folder of its own the location is the home itself.
        if (!path.isEmpty() && path != QDir::cleanPath(home) && QFileInfo(path).isDir())
            found.append(place(QLatin1String(name), path, "standard"));
    }
    return found;
}

} // namespace

QString PaneController::pinsKey() const
{
    if (!m_folderSide)
        return {};
    return isDeviceSide() ? m_folderSide->cacheKey() : QStringLiteral("computer");
}

QStringList PaneController::pins() const
{
    const QString key = pinsKey();
    if (key.isEmpty())
        return {};
    QStringList folders;
    const QJsonArray listed
        = readPins(m_settings.value().windowSetting(SettingsService::kPinnedFolders)).value(key).toArray();
    for (const QJsonValue &folder : listed) {
        if (folder.isString())
            folders.append(folder.toString());
    }
    return folders;
}

void PaneController::showPlaces(QVariantList found)
{
    m_foundPlaces = std::move(found);
    QVariantList all = m_foundPlaces;
    for (const QString &folder : pins()) {
        QString name = folder;
        while (name.size() > 1 && name.endsWith(QLatin1Char('/')))
            name.chop(1);
        name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
        all.append(place(name.isEmpty() ? folder : name, folder, "pinned"));
    }
    m_places = std::move(all);
    emit placesChanged();
}

void PaneController::findPlaces()
{
    const quint64 round = ++m_placesRound;
    showPlaces(m_foundPlaces);
    lookForPlaces(round);
}

QCoro::Task<void> PaneController::lookForPlaces(quint64 round)
{
    QPointer<PaneController> self(this);
    const std::shared_ptr<const FolderSide> side = m_folderSide;
    if (!side)
        co_return;
    QVariantList found;
    if (isDeviceSide()) {
        QCoro::Task<QVariantList> looking = phonePlaces(side);
        found = co_await std::move(looking);
    } else {
        // Named before the co_await (GCC 12, see core/async/co_await_temporaries.h).
        QCoro::Task<QVariantList> looking = onWorker([] { return computerPlaces(); });
        found = co_await std::move(looking);
    }
    // A newer look, or another phone, has its own answer.
    if (self && round == self->m_placesRound && side == self->m_folderSide)
        self->showPlaces(std::move(found));
}

bool PaneController::isPinned(const QString &folder) const
{
    return m_folderSide && pins().contains(m_folderSide->folderPath(folder));
}

void PaneController::pinFolder(const QString &folder)
{
    if (!m_folderSide || isPinned(folder))
        return;
    QStringList next = pins();
    next.append(m_folderSide->folderPath(folder));
    writePins(next);
}

void PaneController::unpinFolder(const QString &folder)
{
    if (!m_folderSide)
        return;
    QStringList next = pins();
    next.removeAll(m_folderSide->folderPath(folder));
    writePins(next);
}

QCoro::Task<void> PaneController::writePins(QStringList folders)
{
    QPointer<PaneController> self(this);
    const QString key = pinsKey();
    const std::shared_ptr<SettingsService> settings = m_settings.shared();
    QJsonObject all = readPins(settings->windowSetting(SettingsService::kPinnedFolders));
    if (folders.isEmpty())
        all.remove(key);
    else
        all.insert(key, QJsonArray::fromStringList(folders));
    QString failure;
    try {
        QCoro::Task<void> writing = settings->setWindowSetting(QString::fromLatin1(SettingsService::kPinnedFolders),
            QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact)));
        co_await std::move(writing);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self)
        co_return;
    if (!failure.isEmpty())
        self->m_messages.post(QStringLiteral("The pinned folder could not be remembered: ") + failure);
    self->showPlaces(self->m_foundPlaces);
}

} // namespace tarnwick
