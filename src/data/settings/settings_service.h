#pragma once

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <memory>
#include <optional>

class QSettings;
class QThreadPool;

namespace tarnwick {

using SettingsMap = QMap<QString, QString>;

// Typed access to the platform preferences store. Reads come from the store's
// in-memory copy; writes complete once the store has written them to disk.
// Writes run one at a time, in the order made, on a worker of their own, each
// through a fresh handle on the same store: a handle keeps the first error it
// met for good, so a write that failed once (disk full, folder locked) must not
// fail every later one.
class SettingsService {
public:
    static constexpr const char *kAdbPath = "adb_path";
    static constexpr const char *kThemeMode = "theme_mode";
    static constexpr const char *kThemeSeed = "theme_seed";
    static constexpr const char *kKnownWifiDevices = "known_wifi_devices";
    static constexpr const char *kPlatformToolsUrl = "platform_tools_url";
    // What the main window remembers between runs (see WindowMemory).
    static constexpr const char *kWindowGeometry = "window_geometry";
    static constexpr const char *kPaneSplit = "pane_split";
    static constexpr const char *kComputerFolder = "computer_folder";
    static constexpr const char *kDeviceFolders = "device_folders";
    static constexpr const char *kPaneSort = "pane_sort";
    // Folders pinned to each pane's places, by phone id and "computer".
    static constexpr const char *kPinnedFolders = "pinned_folders";
    // Whether each pane lists names starting with ".": "true" or "false".
    static constexpr const char *kShowHiddenComputer = "show_hidden_computer";
    static constexpr const char *kShowHiddenDevice = "show_hidden_device";
    // Whether copies, not only moves, are compared with their originals by checksum: "true" or "false".
    static constexpr const char *kCheckCopiesByContent = "check_copies_by_content";

    explicit SettingsService(std::unique_ptr<QSettings> store);
    ~SettingsService();

    // The user's store: the platform's native preferences for this application.
    static std::unique_ptr<QSettings> openPlatformStore();

    std::optional<QString> adbPath() const;
    QCoro::Task<void> setAdbPath(std::optional<QString> path);

    std::optional<QString> themeMode() const;
    QCoro::Task<void> setThemeMode(QString mode);

    std::optional<QString> themeSeed() const;
    QCoro::Task<void> setThemeSeed(QString name);

    // Each map has "hostPort" and "label", and "hwId" where it was stored.
    QList<SettingsMap> knownWifiDevices() const;
    // A stored list that cannot be read (it reads as empty).
    bool knownWifiDevicesDamaged() const;
    QCoro::Task<void> setKnownWifiDevices(QList<SettingsMap> devices);

    // Where the platform tools are downloaded from; none means the official address.
    std::optional<QString> platformToolsUrl() const;
    QCoro::Task<void> setPlatformToolsUrl(std::optional<QString> url);

    // Off unless stored as "true".
    bool showHiddenFiles(bool devicePane) const;
    QCoro::Task<void> setShowHiddenFiles(bool devicePane, bool show);

    // Off unless stored as "true".
    bool checkCopiesByContent() const;
    QCoro::Task<void> setCheckCopiesByContent(bool check);

    // The main window's own keys above, as stored text; none when never written.
    std::optional<QString> windowSetting(const char *key) const { return text(key); }
    QCoro::Task<void> setWindowSetting(QString key, QString value) { return write(std::move(key), std::move(value)); }

    // Compact JSON in member order hostPort, label, hwId.
    static QString encodeKnownWifiDevices(const QList<SettingsMap> &devices);
    static QList<SettingsMap> decodeKnownWifiDevices(const QString &text);
    // None when the text is not a JSON array of objects.
    static std::optional<QList<SettingsMap>> tryDecodeKnownWifiDevices(const QString &text);

private:
    std::optional<QString> text(const char *key) const;
    QCoro::Task<void> write(QString key, std::optional<QString> value);

    std::unique_ptr<QSettings> m_store;
    std::unique_ptr<QThreadPool> m_writer;
};

} // namespace tarnwick
