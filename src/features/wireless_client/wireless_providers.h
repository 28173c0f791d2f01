#pragma once

// wirelessConnectionProvider: the link to the companion app, its current
// client, the listing of one phone folder, and the LAN search.

#include "core/models/file_entry.h"
#include "core/state/container.h"
#include "core/state/holder.h"
#include "data/wireless/discovery.h"
#include "data/wireless/wireless_client.h"

#include <QCoroQmlTask>
#include <QCoroTask>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace tarnwick {

// Immutable: every change is a new record.
struct WirelessState {
    static inline const QString kStartPath = QStringLiteral("/storage/emulated/0");

    bool connected = false;
    QString host;
    QString pin;
    QString path = kStartPath;
    QList<FileEntry> entries;
    bool busy = false;
    std::optional<QString> status;

    // Fields left out keep their value; status cannot be set back to none.
    struct Changes {
        std::optional<bool> busy;
        std::optional<bool> connected;
        std::optional<QList<FileEntry>> entries;
        std::optional<QString> host;
        std::optional<QString> path;
        std::optional<QString> pin;
        std::optional<QString> status;
    };
    WirelessState copyWith(Changes changes) const;
};

namespace state {
// A new record always counts as a change, even when its fields are equal.
template <>
struct HolderEquality<WirelessState> {
    bool operator()(const WirelessState &, const WirelessState &) const { return false; }
};
} // namespace state

class WirelessConnectionController : public state::ValueHolder<WirelessState> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the state graph")
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    Q_PROPERTY(QString host READ host NOTIFY changed)
    Q_PROPERTY(QString pin READ pin NOTIFY changed)
    Q_PROPERTY(QString path READ path NOTIFY changed)
    Q_PROPERTY(QVariantList entries READ entryList NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString status READ statusText NOTIFY changed)
    Q_PROPERTY(bool hasStatus READ hasStatus NOTIFY changed)
public:
    static constexpr int kHeartbeatMs = 4000;
    static inline const QString kCouldNotConnect =
        QStringLiteral("Could not connect — check the address, PIN, and Wi-Fi.");
    static inline const QString kConnectionLost =
        QStringLiteral("Connection lost — the phone server stopped. Tap Reconnect.");

    WirelessConnectionController();
    ~WirelessConnectionController() override;
    static std::unique_ptr<WirelessConnectionController> create(state::Container &container);

    // The current client, or none. The companion-side source wraps it.
    const std::shared_ptr<WirelessClient> &client() const { return m_client; }

    Q_INVOKABLE void setHost(QString host);
    QCoro::Task<void> connect(QString host, QString pin);
    QCoro::Task<void> load();
    void open(FileEntry entry);
    Q_INVOKABLE void up();
    QCoro::Task<void> download(FileEntry entry);
    QCoro::Task<void> upload(QString localPath, QString name);
    QCoro::Task<QList<DiscoveredDevice>> discover();
    Q_INVOKABLE void disconnect();

    // For QML: the operations above as tasks a screen can follow with then().
    Q_INVOKABLE QCoro::QmlTask connectTo(QString host, QString pin);
    Q_INVOKABLE QCoro::QmlTask reload();
    Q_INVOKABLE void openAt(int index);
    Q_INVOKABLE QCoro::QmlTask downloadAt(int index);
    Q_INVOKABLE QCoro::QmlTask uploadFile(QString localPath, QString name);
    // Completes with a list of {name, host, port, hostPort}.
    Q_INVOKABLE QCoro::QmlTask search();

    bool connected() const { return value().connected; }
    QString host() const { return value().host; }
    QString pin() const { return value().pin; }
    QString path() const { return value().path; }
    QVariantList entryList() const;
    bool busy() const { return value().busy; }
    QString statusText() const { return value().status.value_or(QString()); }
    bool hasStatus() const { return value().status.has_value(); }

private:
    void update(WirelessState::Changes changes) { publish(value().copyWith(std::move(changes))); }
    void startHeartbeat();
    void stopHeartbeat();
    QCoro::Task<void> heartbeatTick();
    static bool isConnectionLost(std::exception_ptr error);
    void onConnectionLost();
    // Drops heartbeat and client and resets the record, keeping host and PIN.
    void reset(std::optional<QString> status);
    static QString downloadsDir();

    std::shared_ptr<WirelessClient> m_client;
    std::unique_ptr<QTimer> m_heartbeat;
};

} // namespace tarnwick
