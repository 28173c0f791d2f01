#include "features/browser/panes/pane_state.h"

#include "core/models/entry_order.h"
#include "data/fs/local_clock.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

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
    SortTexts::Key name;
    SortTexts::Key ext;
    qint64 number; // size or time
    qsizetype index;
    bool isDir;
};

template <SortKey Key> int compareRows(const SortTexts &texts, const SortRow &a, const SortRow &b)
{
    if constexpr (Key == SortKey::size || Key == SortKey::modified) {
        if (a.number != b.number)
            return a.number < b.number ? -1 : 1;
    } else if constexpr (Key == SortKey::type) {
        if (const int c = texts.compare(a.ext, b.ext))
            return c;
    }
    return texts.compare(a.name, b.name);
}

template <SortKey Key> void sortRows(std::vector<SortRow> &rows, const SortTexts &texts, bool ascending)
{
    const auto before = [&texts, ascending](const SortRow &a, const SortRow &b) {
        if (a.isDir != b.isDir)
            return a.isDir;
        const int c = compareRows<Key>(texts, a, b);
        return ascending ? c < 0 : c > 0;
    };
    // Stable, as the listing order is: rows equal under the key keep the
    // order they came in. Entries often come in this order already, and
    // checking costs one pass.
    if (!std::is_sorted(rows.begin(), rows.end(), before))
        std::stable_sort(rows.begin(), rows.end(), before);
}

// The positions of the entries in the pane's order.
std::vector<qsizetype> paneOrder(const QList<FileEntry> &entries, SortKey key, bool ascending)
{
    // An entry without a time counts as earlier than every real time.
    constexpr qint64 noTime = std::numeric_limits<qint64>::min();
    SortTexts texts;
    qsizetype units = 0;
    for (const FileEntry &e : entries)
        units += e.name.size();
    texts.reserve(units);
    std::optional<LocalClock> clock;
    if (key == SortKey::modified)
        clock.emplace();

    std::vector<SortRow> rows;
    rows.reserve(std::size_t(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // Names lie all over the heap once a list has been reordered: ask for
        // the ones a few rows ahead while this one is read.
        if (i + 8 < entries.size())
            prefetchText(entries.at(i + 8).name);
        const FileEntry &e = entries.at(i);
        SortRow row { {}, {}, 0, i, e.isDir };
        bool plain = false;
        row.name = texts.addLowered(e.name, &plain);
        switch (key) {
        case SortKey::name:
            break;
        case SortKey::size:
            row.number = e.size;
            break;
        case SortKey::modified:
            row.number = e.modified ? clock->msecsOf(*e.modified) : noTime;
            break;
        case SortKey::type:
            if (plain) {
                const qsizetype dot = e.name.lastIndexOf(QLatin1Char('.'));
                row.ext = texts.tail(row.name, dot <= 0 ? row.name.size : dot + 1);
            } else {
                row.ext = texts.add(extensionOf(e.name));
            }
            break;
        }
        rows.push_back(row);
    }
    if (key == SortKey::name && ascending) {
        // By name upwards the pane shows the listing order itself.
        std::vector<SortTexts::Key> names;
        names.reserve(rows.size());
        for (const SortRow &row : rows)
            names.push_back(row.name);
        return foldersFirstOrder(entries, texts, names);
    }
    switch (key) {
    case SortKey::name:
        sortRows<SortKey::name>(rows, texts, ascending);
        break;
    case SortKey::size:
        sortRows<SortKey::size>(rows, texts, ascending);
        break;
    case SortKey::modified:
        sortRows<SortKey::modified>(rows, texts, ascending);
        break;
    case SortKey::type:
        sortRows<SortKey::type>(rows, texts, ascending);
        break;
    }
    std::vector<qsizetype> order;
    order.reserve(rows.size());
    for (const SortRow &row : rows)
        order.push_back(row.index);
    return order;
}

} // namespace

QList<FileEntry> sortEntries(const QList<FileEntry> &entries, SortKey key, bool ascending)
{
    QList<FileEntry> sorted;
    sorted.reserve(entries.size());
    for (const qsizetype index : paneOrder(entries, key, ascending))
        sorted.append(entries.at(index));
    return sorted;
}

QList<FileEntry> sortEntries(QList<FileEntry> &&entries, SortKey key, bool ascending)
{
    std::vector<qsizetype> order = paneOrder(entries, key, ascending);
    QList<FileEntry> sorted = std::move(entries);
    arrangeEntries(sorted, std::move(order));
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

QString humanSize(const FileEntry &entry)
{
    return entry.isDir ? QString() : humanSize(entry.size);
}

} // namespace tarnwick
