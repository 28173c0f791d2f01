#include "features/browser/transfers/conflict_rules.h"

#include "core/async/on_worker.h"

#include <QDir>
#include <QFile>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarnwick {

const FileEntry *findTaken(const QList<FileEntry> &present, const QString &name, bool caseInsensitive)
{
    for (const FileEntry &item : present) {
        if (item.name.compare(name, caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0)
            return &item;
    }
    return nullptr;
}

bool folderIgnoresCase(const QString &folder)
{
#if defined(_PC_CASE_SENSITIVE)
    return ::pathconf(QFile::encodeName(folder).constData(), _PC_CASE_SENSITIVE) == 0;
#elif defined(Q_OS_UNIX)
    // Ask the file system: the folder's own name spelled in the other case
    // finds the same folder only where case does not count.
    const QString clean = QDir::cleanPath(folder);
    const qsizetype cut = clean.lastIndexOf(QLatin1Char('/'));
    const QString last = clean.mid(cut + 1);
    QString flipped = last;
    for (QChar &c : flipped)
        c = c.isUpper() ? c.toLower() : c.toUpper();
    if (flipped == last)
        return false;
    struct stat a {
    }, b {};
    return ::stat(QFile::encodeName(clean).constData(), &a) == 0
        && ::stat(QFile::encodeName(clean.left(cut + 1) + flipped).constData(), &b) == 0 && a.st_dev == b.st_dev
        && a.st_ino == b.st_ino;
#else
    return true;
#endif
}

QCoro::Task<bool> transferTargetIgnoresCase(TransferKind kind, QString folder)
{
    if (kind == TransferKind::push)
        co_return true; // the phone's shared storage ignores case
    QCoro::Task<bool> probe = onWorker([folder] { return folderIgnoresCase(folder); });
    co_return co_await std::move(probe);
}

QString keepBothName(const QString &name, bool isDir, const QStringList &taken, bool caseInsensitive)
{
    const qsizetype dot = isDir ? -1 : name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    const Qt::CaseSensitivity cs = caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (int n = 1;; ++n) {
        QString candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(extension);
        if (!taken.contains(candidate, cs))
            return candidate;
    }
}

} // namespace tarnwick
