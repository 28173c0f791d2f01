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
#include <QDir>
#include <QQmlEngine>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <memory>
#include <optional>

namespace tarnwick {

class StagingRecords;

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
    // The running download's or upload's share done, 0..1; -1 when none runs
    // or its size is unknown.
    double progress = -1;

    // Fields left out keep their value; status cannot be set back to none.
    struct Changes {
        std::optional<bool> busy;
        std::optional<bool> connected;
        std::optional<QList<FileEntry>> entries;
        std::optional<QString> host;
        std::optional<QString> path;
        std::optional<QString> pin;
        std::optional<QString> status;
        std::optional<double> progress;
    };
    WirelessState copyWith(Changes changes) const;
};

namespace state {
// A new record always counts as a change, even when its fields are equal.
template <> struct HolderEquality<WirelessState> {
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
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    // Where the upload panel opens: the user's home, not wherever the app was started.
    Q_PROPERTY(QUrl uploadStartFolder READ uploadStartFolder CONSTANT)
public:
    static constexpr int kHeartbeatMs = 4000;
    // Heartbeats in a row whose ping failed or was still unanswered.
    static constexpr int kMissesForLost = 2;
    static inline const QString kCouldNotConnect
        = QStringLiteral("Could not connect — check the address, PIN, and Wi-Fi.");
    static inline const QString kConnectionLost
        = QStringLiteral("Connection lost — the phone server stopped. Tap Reconnect.");

    // `staging`: the phone-side staging folders of uploads, recorded until
    // removed; the file in the application support folder unless told.
    explicit WirelessConnectionController(std::shared_ptr<StagingRecords> staging = {});
    ~WirelessConnectionController() override;
    static std::unique_ptr<WirelessConnectionController> create(state::Container &container);

    // The current client, or none. The companion-side source wraps it.
    const std::shared_ptr<WirelessClient> &client() const { return m_client; }
    // Shared with the companion-side source, which records what it stages.
    const std::shared_ptr<StagingRecords> &stagingRecords() const { return m_staging; }

    // The failure says the phone went away (not a slow or refusing answer).
    static bool isConnectionLost(const std::exception_ptr &error);

    // No byte for this long ends a download or an upload of this screen.
    void setStallLimit(std::chrono::milliseconds limit) { m_stallLimit = limit; }

    // The base URL an address gives: as typed when it starts with "http://" or
    // "https://" (any case), else "http://" followed by it. Trimmed.
    static QString baseUrlFor(const QString &address);

    // Does nothing while connected: the live connection keeps its address
    // until Connect is pressed.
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

    static QUrl uploadStartFolder() { return QUrl::fromLocalFile(QDir::homePath()); }
    bool connected() const { return value().connected; }
    QString host() const { return value().host; }
    QString pin() const { return value().pin; }
    QString path() const { return value().path; }
    QVariantList entryList() const;
    bool busy() const { return value().busy; }
    QString statusText() const { return value().status.value_or(QString()); }
    bool hasStatus() const { return value().status.has_value(); }
    double progress() const { return value().progress; }

private:
    void update(WirelessState::Changes changes) { publish(value().copyWith(std::move(changes))); }
    void startHeartbeat();
    void stopHeartbeat();
    QCoro::Task<void> heartbeatTick();
    void onConnectionLost();
    // Drops heartbeat and client and resets the record, keeping host and PIN.
    void reset(std::optional<QString> status);
    static QString downloadsDir();
    // Publishes a transfer's share done when it moved by a whole percent.
    ByteProgress progressReporter();

    std::shared_ptr<WirelessClient> m_client;
    std::shared_ptr<StagingRecords> m_staging;
    std::chrono::milliseconds m_stallLimit = TransferControl {}.stallLimit;
    std::unique_ptr<QTimer> m_heartbeat;
    // Counts connects and disconnects: an answer for an older one is stale.
    quint64 m_generation = 0;
    int m_misses = 0;
    // The heartbeat's ping under way (0: none), and whether a tick already
    // counted it as a miss. Pings never pile up: a tick that finds one under
    // way starts no other.
    quint64 m_pingSerial = 0;
    quint64 m_outstanding = 0;
    bool m_outstandingCounted = false;
};

// The application's WirelessConnectionController as the QML singleton
// WirelessConnection, taken from the state graph attached to the engine that asks.
struct WirelessConnectionSingleton {
    Q_GADGET
    QML_FOREIGN(tarnwick::WirelessConnectionController)
    QML_SINGLETON
    QML_NAMED_ELEMENT(WirelessConnection)
public:
    static WirelessConnectionController *create(QQmlEngine *engine, QJSEngine *);
};

} // namespace tarnwick
