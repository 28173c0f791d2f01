#include "data/wireless/part_file.h"

#include "core/errors/errors.h"
#include "data/fs/local_fs_service.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>

namespace tarnwick {

PartFile::PartFile(QString target)
    : m_target(std::move(target))
{
    const QString folder = QFileInfo(m_target).absolutePath();
    // A fixed short prefix rather than the target's name: the name may already be
    // as long as the file system allows.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString candidate = folder + QStringLiteral("/.tarnwick-part-")
            + QString::number(QRandomGenerator::global()->generate64(), 36);
        m_file.setFileName(candidate);
        // NewOnly: exclusive creation with the usual permissions (unlike a
        // QTemporaryFile, which would leave the result readable by its owner only).
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return;
        if (!QFileInfo::exists(candidate))
            break; // a real failure, not a name collision
    }
    throw FileSystemException(QStringLiteral("Cannot create file"), m_target, m_file.errorString());
}

PartFile::~PartFile()
{
    if (m_committed)
        return;
    m_file.close();
    QFile::remove(m_file.fileName());
}

void PartFile::write(const char *data, qint64 size)
{
    while (size > 0) {
        const qint64 written = m_file.write(data, size);
        if (written <= 0)
            throw FileSystemException(QStringLiteral("Cannot write file"), m_target, m_file.errorString());
        data += written;
        size -= written;
    }
}

void PartFile::commit()
{
    if (!m_file.flush())
        throw FileSystemException(QStringLiteral("Cannot write file"), m_target, m_file.errorString());
    m_file.close();
    // rename(2) replaces the target atomically; QFile::rename refuses an existing target.
    if (std::rename(QFile::encodeName(m_file.fileName()).constData(), QFile::encodeName(m_target).constData()) != 0)
        throw FileSystemException(QStringLiteral("Cannot replace file"), m_target, errno);
    m_committed = true;
}

QString PartFile::commitNoReplace(bool keepBoth)
{
    if (!m_file.flush())
        throw FileSystemException(QStringLiteral("Cannot write file"), m_target, m_file.errorString());
    m_file.close();
    const QFileInfo target(m_target);
    QString written = renameIntoFreeName(m_file.fileName(), target.path(), target.fileName(), keepBoth);
    m_committed = true;
    return written;
}

void PartFile::closeScratch()
{
    if (!m_file.flush())
        throw FileSystemException(QStringLiteral("Cannot write file"), m_target, m_file.errorString());
    m_file.close();
}

QString numberedName(const QString &name, int number)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString suffix = QStringLiteral(" (%1)").arg(number);
    if (dot <= 0)
        return name + suffix;
    return name.left(dot) + suffix + name.mid(dot);
}

QString renameIntoFreeName(const QString &from, const QString &folder, const QString &name, bool keepBoth)
{
    // Bounded: a folder holding thousands of copies is not worth a longer search.
    for (int number = 0; number < 10000; ++number) {
        QString candidate = folder + QLatin1Char('/') + (number == 0 ? name : numberedName(name, number));
        requireDirectlyIn(folder, candidate);
        const int error = renameNoReplace(from, candidate);
        if (error == 0)
            return candidate;
        if (error != EEXIST)
            throw FileSystemException(QStringLiteral("Cannot save"), candidate, error);
        if (!keepBoth)
            throw FileSystemException(
                QStringLiteral("Target already exists"), candidate, QString(), ErrorCode::alreadyExists);
    }
    throw FileSystemException(
        QStringLiteral("Target already exists"), folder + QLatin1Char('/') + name, QString(), ErrorCode::alreadyExists);
}

} // namespace tarnwick
