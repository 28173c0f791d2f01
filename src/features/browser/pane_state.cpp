#include "features/browser/pane_state.h"

#include <algorithm>
#include <limits>

namespace tarnwick {

QList<FileEntry> PaneState::selectedEntries() const
{
    QList<FileEntry> out;
    if (selected.isEmpty())
        return out;
    for (const FileEntry &entry : entries) {
        if (selected.contains(entry.path))
            out.append(entry);
    }
    return out;
}

PaneState PaneState::noDevice()
{
    PaneState state;
    state.path = QStringLiteral("/sdcard/");
    state.error = QStringLiteral("No authorized device connected");
    return state;
}

QString extensionOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {};
    return name.mid(dot + 1).toLower();
}

namespace {

struct SortRow {
    QString lowerName;
    QString ext;
    qint64 size;
    qint64 modified;
    qsizetype index;
    bool isDir;
};

int compareTexts(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseSensitive);
}

int compareBy(SortKey key, const SortRow &a, const SortRow &b)
{
    switch (key) {
    case SortKey::name:
        return 0;
    case SortKey::size:
        return a.size < b.size ? -1 : (a.size > b.size ? 1 : 0);
    case SortKey::modified:
        return a.modified < b.modified ? -1 : (a.modified > b.modified ? 1 : 0);
    case SortKey::type:
        return compareTexts(a.ext, b.ext);
    }
    return 0;
}

} // namespace

QList<FileEntry> sortEntries(const QList<FileEntry> &entries, SortKey key, bool ascending)
{
    // An entry without a time counts as earlier than every real time.
    constexpr qint64 noTime = std::numeric_limits<qint64>::min();
    QList<SortRow> rows;
    rows.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const FileEntry &e = entries.at(i);
        // Only what the key needs: turning a local time into milliseconds is not cheap.
        const qint64 modified = key != SortKey::modified ? 0 : (e.modified ? e.modified->toMSecsSinceEpoch() : noTime);
        rows.append({e.name.toLower(), key == SortKey::type ? extensionOf(e.name) : QString(), e.size, modified, i,
                     e.isDir});
    }
    std::sort(rows.begin(), rows.end(), [key, ascending](const SortRow &a, const SortRow &b) {
        if (a.isDir != b.isDir)
            return a.isDir;
        int c = compareBy(key, a, b);
        if (c == 0)
            c = compareTexts(a.lowerName, b.lowerName);
        return ascending ? c < 0 : c > 0;
    });
    QList<FileEntry> sorted;
    sorted.reserve(entries.size());
    for (const SortRow &row : std::as_const(rows))
        sorted.append(entries.at(row.index));
    return sorted;
}

QString buildBatchName(const QString &pattern, const QString &name, bool isDir, int number, int width)
{
    QString base = name;
    QString suffix;
    if (!isDir) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot > 0) {
            base = name.left(dot);
            suffix = name.mid(dot);
        }
    }
    QString result = pattern;
    result.replace(QStringLiteral("{name}"), base);
    result.replace(QStringLiteral("{n}"), QStringLiteral("%1").arg(number, width, 10, QLatin1Char('0')));
    return result + suffix;
}

QString humanSize(qint64 size)
{
    if (size < 0)
        return {};
    static const char *units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(size);
    int unit = 0;
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    const QString number = unit == 0 ? QString::number(size) : QString::number(value, 'f', 1);
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString humanSize(const FileEntry &entry)
{
    return entry.isDir ? QString() : humanSize(entry.size);
}

} // namespace tarnwick
