#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>

namespace tarnwick {

class SettingsService;

// Downloads Google's platform-tools archive for the running operating system
// and installs it as "platform-tools" in a destination folder (by default the
// application support folder). Holds no state between installs.
//
// Only HTTPS is used (plain HTTP is accepted for 127.0.0.1 alone, which the
// tests serve), certificates are always verified, and a redirect anywhere else
// is refused. The archive is unpacked beside the destination and swapped in
// only when it is complete, so a failed install leaves the previous one as it was.
class PlatformToolsInstaller {
public:
    PlatformToolsInstaller(QUrl downloadUrl, QString destination);

    // The configured address (the setting, else the official one) and the
    // application support folder.
    static PlatformToolsInstaller fromSettings(const SettingsService &settings);

    // "darwin", "linux" or "windows": the system this program runs on, since
    // the archive holds native executables.
    static QString platformWord();
    static QString archiveFileName();
    static QUrl officialDownloadUrl();
    static QString defaultDestination();
    // "adb", or "adb.exe" on Windows.
    static QString executableName();

    // Whether a download (or a redirect) may go to this address.
    static bool isAllowedAddress(const QUrl &url);

    const QUrl &downloadUrl() const { return m_downloadUrl; }
    const QString &destination() const { return m_destination; }

    // Calls onProgress once per received piece with received/length, or -1
    // when the server announced no length; nothing while unpacking. Completes
    // with the path of the installed, executable adb.
    QCoro::Task<QString> install(std::function<void(double)> onProgress) const;

    // Unpacks `archive` into a staging folder inside `destination` and moves its
    // "platform-tools" folder into place. Entries outside "platform-tools/"
    // (absolute names, ".." escapes, other top-level items) are not written.
    // Blocking: meant for a background worker. Returns the path of adb.
    static QString extract(const QByteArray &archive, const QString &destination);

private:
    QUrl m_downloadUrl;
    QString m_destination;
};

} // namespace tarnwick
