#include "data/fs/place_copy.h"

#include "data/fs/local_fs_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tarnwick {

namespace {

bool renameReplacing(const QString &from, const QString &to, QString &error)
{
#if defined(Q_OS_UNIX)
    // rename(2) replaces an existing file in one step: the old copy stays
    // whole until the new one takes its place.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
#else
    QFile::remove(to);
    QFile file(from);
    if (file.rename(to))
        return true;
    error = file.errorString();
    return false;
#endif
}

} // namespace

QString temporaryBeside(const QString &folder, const QString &name)
{
    const QString suffix = QString::number(QRandomGenerator::global()->generate64(), 36);
    QString base = folder;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    // Bytes of a name that are not text (held as lone surrogates) stay out
    // of the hint: a temporary is always a name every tool can pass on. So
    // do a slash and a NUL: the hint must not make the temporary another
    // folder's child.
    QString hint = name.left(64);
    for (QChar &c : hint) {
        if (c.isSurrogate() || c == QLatin1Char('/') || c == QChar(u'\0'))
            c = QLatin1Char('_');
    }
    return base + QStringLiteral(".%1.tarnwick-%2.part").arg(hint, suffix);
}

bool isTemporaryName(const QString &name)
{
    // A random 64-bit number in base 36 is 11 to 13 digits long but for one
    // time in several thousand; such a rare one is merely not recognised.
    static const QRegularExpression pattern(QStringLiteral("\\A\\.[^/]{0,64}\\.tarnwick-[0-9a-z]{11,13}\\.part\\z"),
        QRegularExpression::DotMatchesEverythingOption);
    return pattern.match(name).hasMatch();
}

bool removeTree(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return !info.exists() && !info.isSymLink() ? true : QFile::remove(path);
}

std::optional<FileSystemException> placeCopy(const QString &temporary, const QString &target, bool replace)
{
    std::optional<FileSystemException> failure;
    const QFileInfo existing(target);
    const bool taken = existing.exists() || existing.isSymLink();
    if (replace && taken) {
        const QFileInfo pulled(temporary);
        if ((existing.isDir() && !existing.isSymLink()) || (pulled.isDir() && !pulled.isSymLink())) {
            failure.emplace(QStringLiteral("Only a file can replace a file"), target);
        } else {
            QString error;
            if (!renameReplacing(temporary, target, error))
                failure.emplace(QStringLiteral("Cannot move the pulled copy into place"), target, error);
        }
    } else if (const int error = renameNoReplace(temporary, target); error == EEXIST || error == ENOTEMPTY) {
        failure.emplace(QStringLiteral("Target already exists"), target, QString(), ErrorCode::alreadyExists);
    } else if (error != 0) {
        failure.emplace(QStringLiteral("Cannot move the pulled copy into place"), target,
            QString::fromLocal8Bit(std::strerror(error)), errorCodeForErrno(error));
    }
    removeTree(temporary);
    return failure;
}

} // namespace tarnwick
