#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <optional>

namespace tarnwick {

// What a phone thumbnail is made from; a file changed on the phone (another
// size or modification time) has another key, so its old thumbnail misses.
struct ThumbnailKey {
    QString device; // RemoteDevice id
    QString path;
    qint64 size = -1;
    qint64 modifiedMs = 0;
    int edge = 0;

    // A hash of the fields: any name on the phone gives a plain file name here.
    QString fileName() const;
};

// Finished phone thumbnails on disk, in the application's cache folder,
// within a byte cap: storing past the cap drops the least recently used.
// Thread-safe; every call touches the disk, so call it from a worker.
class ThumbnailCache {
public:
    static constexpr qint64 kDefaultCap = 64LL * 1024 * 1024;

    explicit ThumbnailCache(QString folder, qint64 capBytes = kDefaultCap);

    // "<cache location>/phone-thumbnails"
    static QString defaultFolder();

    const QString &folder() const { return m_folder; }
    std::optional<QByteArray> find(const ThumbnailKey &key);
    // Written whole under a temporary name first; an item larger than the
    // cap on its own is not kept.
    void store(const ThumbnailKey &key, const QByteArray &bytes);
    qint64 usedBytes();
    int count();

private:
    struct Item {
        qint64 bytes = 0;
        quint64 lastUse = 0;
    };
    void loadLocked();
    void evictLocked(const QString &keep);

    QMutex m_mutex;
    QString m_folder;
    qint64 m_cap;
    bool m_loaded = false;
    QHash<QString, Item> m_items;
    quint64 m_clock = 0;
    qint64 m_used = 0;
};

} // namespace tarnwick
