#include "data/thumbnails/thumbnail_cache.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>

namespace tarnwick {

namespace {
const QString kSuffix = QStringLiteral(".png");
}

QString ThumbnailKey::fileName() const
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    const QByteArray sep(1, '\0');
    hash.addData(device.toUtf8());
    hash.addData(sep);
    hash.addData(path.toUtf8());
    hash.addData(sep);
    hash.addData(QByteArray::number(size) + ' ' + QByteArray::number(modifiedMs) + ' ' + QByteArray::number(edge));
    return QString::fromLatin1(hash.result().toHex()) + kSuffix;
}

ThumbnailCache::ThumbnailCache(QString folder, qint64 capBytes)
    : m_folder(std::move(folder))
    , m_cap(capBytes)
{
}

QString ThumbnailCache::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/phone-thumbnails");
}

// The order of use survives a restart through the files' modification times.
void ThumbnailCache::loadLocked()
{
    if (m_loaded)
        return;
    m_loaded = true;
    QDir().mkpath(m_folder);
    const QFileInfoList files
        = QDir(m_folder).entryInfoList({ QStringLiteral("*") + kSuffix }, QDir::Files, QDir::Time | QDir::Reversed);
    for (const QFileInfo &file : files) {
        m_items.insert(file.fileName(), Item { file.size(), ++m_clock });
        m_used += file.size();
    }
    evictLocked({});
}

void ThumbnailCache::evictLocked(const QString &keep)
{
    while (m_used > m_cap) {
        auto oldest = m_items.end();
        for (auto it = m_items.begin(); it != m_items.end(); ++it) {
            if (it.key() != keep && (oldest == m_items.end() || it->lastUse < oldest->lastUse))
                oldest = it;
        }
        if (oldest == m_items.end())
            return;
        QFile::remove(m_folder + QLatin1Char('/') + oldest.key());
        m_used -= oldest->bytes;
        m_items.erase(oldest);
    }
}

std::optional<QByteArray> ThumbnailCache::find(const ThumbnailKey &key)
{
    QMutexLocker lock(&m_mutex);
    loadLocked();
    const QString name = key.fileName();
    auto it = m_items.find(name);
    if (it == m_items.end())
        return std::nullopt;
    QFile file(m_folder + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadWrite)) {
        m_used -= it->bytes;
        m_items.erase(it);
        return std::nullopt;
    }
    it->lastUse = ++m_clock;
    file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    return file.readAll();
}

void ThumbnailCache::store(const ThumbnailKey &key, const QByteArray &bytes)
{
    if (bytes.size() > m_cap)
        return;
    QMutexLocker lock(&m_mutex);
    loadLocked();
    const QString name = key.fileName();
    QSaveFile file(m_folder + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return;
    if (auto it = m_items.find(name); it != m_items.end())
        m_used -= it->bytes;
    m_items.insert(name, Item { bytes.size(), ++m_clock });
    m_used += bytes.size();
    evictLocked(name);
}

qint64 ThumbnailCache::usedBytes()
{
    QMutexLocker lock(&m_mutex);
    loadLocked();
    return m_used;
}

int ThumbnailCache::count()
{
    QMutexLocker lock(&m_mutex);
    loadLocked();
    return int(m_items.size());
}

} // namespace tarnwick
