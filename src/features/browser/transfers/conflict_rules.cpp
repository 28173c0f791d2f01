#include "features/browser/transfers/conflict_rules.h"

#include "core/async/on_worker.h"
#include "core/models/same_file.h"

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

TargetNames::TargetNames(const QList<FileEntry> &present, bool caseInsensitive)
    : m_caseInsensitive(caseInsensitive)
{
    m_entries.reserve(present.size());
    m_index.reserve(present.size());
    for (const FileEntry &entry : present)
        add(entry);
}

const FileEntry *TargetNames::find(const QString &name) const
{
    const auto it = m_index.constFind(key(name));
    return it == m_index.cend() ? nullptr : &m_entries.at(*it);
}

void TargetNames::add(FileEntry entry)
{
    const QString k = key(entry.name);
    if (!m_index.contains(k))
        m_index.insert(k, m_entries.size());
    m_entries.append(std::move(entry));
}

QStringList TargetNames::names() const
{
    QStringList names;
    names.reserve(m_entries.size());
    for (const FileEntry &entry : m_entries)
        names << entry.name;
    return names;
}

TreePlan planTree(const ItemTree &source, const ItemTree &target, bool caseInsensitive)
{
    QHash<QString, const TreeItem *> folded;
    if (caseInsensitive) {
        folded.reserve(target.size());
        for (auto it = target.cbegin(); it != target.cend(); ++it)
            folded.insert(it.key().toCaseFolded(), &it.value());
    }
    const auto find = [&](const QString &path) -> const TreeItem * {
        if (!caseInsensitive) {
            const auto it = target.constFind(path);
            return it == target.cend() ? nullptr : &it.value();
        }
        return folded.value(path.toCaseFolded(), nullptr);
    };
    TreePlan plan;
    plan.below.insert(QString(), {});
    for (auto it = source.cbegin(); it != source.cend(); ++it) {
        if (it->kind == TreeItem::Kind::folder) {
            const TreeItem *there = find(it.key());
            if (there && there->kind == TreeItem::Kind::folder)
                plan.below.insert(it.key(), {});
        }
    }
    for (auto it = source.cbegin(); it != source.cend(); ++it) {
        const TreeItem *there = find(it.key());
        const bool folder = it->kind == TreeItem::Kind::folder;
        enum { fresh, same, conflict } kind = fresh;
        if (!there)
            kind = fresh;
        else if (folder && there->kind == TreeItem::Kind::folder)
            continue;
        else if (!folder && it->kind == TreeItem::Kind::file && there->kind == TreeItem::Kind::file
            && sameFile(it->size, it->modified, there->size, there->modified))
            kind = same;
        else
            kind = conflict;
        if (!folder)
            ++plan.files;
        if (kind == same)
            ++plan.there;
        else if (kind == conflict)
            ++plan.conflicts;
        // Counted into every folder above it that the target has too.
        const QString &path = it.key();
        for (qsizetype cut = 0; cut >= 0; cut = path.indexOf(QLatin1Char('/'), cut + 1)) {
            const auto above = plan.below.find(path.left(cut));
            if (above == plan.below.end())
                continue;
            above->files += folder ? 0 : 1;
            above->conflicts += kind == conflict ? 1 : 0;
            above->fresh += kind == fresh ? 1 : 0;
        }
    }
    return plan;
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
