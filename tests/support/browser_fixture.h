#pragma once

// A whole state graph over real services: a temporary home, the fake adb as
// the configured adb, a fresh listing cache and trash store.

#include "data/index/index_cache.h"
#include "data/settings/settings_service.h"
#include "data/trash/trash_service.h"
#include "features/browser/browser_providers.h"
#include "features/browser/panes/pane_controller.h"
#include "features/browser/trash_device_link.h"
#include "features/shell/shell_providers.h"
#include "features/trash/trash_controller.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QSettings>

namespace tarnwick::test {

struct BrowserFixture {
    // A settings file given outlives the fixture, as the user's store outlives a run.
    explicit BrowserFixture(const QString &adbPath = FakeAdb::executable(), const QString &prefsFile = {})
    {
        QDir().mkpath(support());
        const QString prefs = prefsFile.isEmpty() ? home.path() + QStringLiteral("/prefs.ini") : prefsFile;
        auto store = std::make_unique<QSettings>(prefs, QSettings::IniFormat);
        store->setValue(QStringLiteral("adb_path"), adbPath);
        settings = std::make_shared<SettingsService>(std::move(store));
        cache = IndexCache::openFile(support() + QStringLiteral("/tarnwick_index.db"));
        trash = TrashService::openIn(support());
        provideStartupServices(container, settings, cache, trash);
    }

    QString support() const { return home.path() + QStringLiteral("/support"); }

    DevicesController &devices() { return container.get<DevicesController>(); }
    PaneController &computer() { return paneFor(container, PaneSide::computer); }
    PaneController &device() { return paneFor(container, PaneSide::device); }
    // The trash as the application has it: told the selected phone, refreshing panes.
    TrashController &trashController()
    {
        container.get<TrashDeviceLink>();
        return container.get<TrashController>();
    }

    // Waits for the first device list and the device pane's first load.
    bool settle(int timeoutMs = 8000)
    {
        return spinUntil(
            [this] { return !devices().value().loading && !device().loading() && !computer().loading(); }, timeoutMs);
    }

    TempHome home;
    std::shared_ptr<SettingsService> settings;
    std::shared_ptr<IndexCache> cache;
    std::shared_ptr<TrashService> trash;
    state::Container container;
};

inline void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    file.write(content);
}

// With its modification time set: a file of the same size and time as the
// one copied onto it is taken for that very file and left alone.
inline void writeFileAt(const QString &path, const QByteArray &content, const QDateTime &time)
{
    writeFile(path, content);
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.setFileTime(time, QFileDevice::FileModificationTime))
        throw std::runtime_error("cannot set the time of " + path.toStdString());
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Names of a pane's entries, in order.
inline QStringList entryNames(const PaneController &pane)
{
    QStringList names;
    for (const FileEntry &entry : pane.value().entries)
        names << entry.name;
    return names;
}

inline FileEntry entryNamed(const PaneController &pane, const QString &name)
{
    for (const FileEntry &entry : pane.value().entries) {
        if (entry.name == name)
            return entry;
    }
    throw std::runtime_error("no entry named " + name.toStdString());
}

} // namespace tarnwick::test
