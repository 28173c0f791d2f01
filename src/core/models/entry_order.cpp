#include "core/models/entry_order.h"

#include <algorithm>

namespace tarnwick {

bool nameOrderLess(const FileEntry &a, const FileEntry &b)
{
    if (a.isDir != b.isDir)
        return a.isDir;
    // QString::compare without a locale compares UTF-16 code units.
    return QString::compare(a.name.toLower(), b.name.toLower(), Qt::CaseSensitive) < 0;
}

QList<FileEntry> sortByNameFoldersFirst(QList<FileEntry> entries)
{
    // Lower-case each name once, not once per comparison.
    QList<std::pair<QString, qsizetype>> keys;
    keys.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i)
        keys.append({entries.at(i).name.toLower(), i});
    std::stable_sort(keys.begin(), keys.end(), [&entries](const auto &x, const auto &y) {
        const bool xDir = entries.at(x.second).isDir;
        const bool yDir = entries.at(y.second).isDir;
        if (xDir != yDir)
            return xDir;
        return QString::compare(x.first, y.first, Qt::CaseSensitive) < 0;
    });
    QList<FileEntry> sorted;
    sorted.reserve(entries.size());
    for (const auto &key : keys)
        sorted.append(std::move(entries[key.second]));
    return sorted;
}

} // namespace tarnwick
