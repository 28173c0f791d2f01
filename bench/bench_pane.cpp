// Pane hot paths on 50,000 entries, each against a plain reference in the
// same run, the two taking turns REPEATS times; prints the medians and the
// ratio (ours / reference).
//   bench_pane sort WORKDIR REPEATS   sortEntries by each of the four keys,
//       against copying the entries and std::sort with a comparator that
//       lower-cases both names (QString::toLower) and compares them with
//       QString::compare; the ratio is the slowest key's
//   bench_pane load WORKDIR REPEATS   a cached folder from IndexCache.readDir
//       to a sorted PaneState, against the same rows read with SQLite's C
//       interface into plain structs (std::string names) and std::sort on the
//       ASCII-lower-cased name, folders first
// Both references must give the same order as ours, or the run fails.
#include "data/index/index_cache.h"
#include "features/browser/panes/pane_state.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <limits>
#include <sqlite3.h>
#include <string>
#include <vector>

using namespace tarnwick;

namespace {

QList<FileEntry> makeEntries(int count)
{
    QRandomGenerator random(42);
    static const char *exts[] = { "jpg", "JPG", "mp4", "txt", "pdf", "tar.gz", "", "png" };
    QList<FileEntry> entries;
    const QDateTime base = QDateTime::currentDateTime();
    for (int i = 0; i < count; ++i) {
        FileEntry e;
        const bool dir = random.bounded(20) == 0;
        const QString ext = QString::fromLatin1(exts[random.bounded(8)]);
        e.name = QStringLiteral("File_%1_%2").arg(random.bounded(1000000)).arg(i)
            + (dir || ext.isEmpty() ? QString() : QLatin1Char('.') + ext);
        e.path = QStringLiteral("/sdcard/DCIM/") + e.name;
        e.isDir = dir;
        e.location = FileLocation::device;
        e.size = dir ? -1 : random.bounded(100000000);
        if (random.bounded(10) != 0)
            e.modified = base.addSecs(-random.bounded(100000000));
        entries.append(e);
    }
    return entries;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

double timedMs(const std::function<void()> &work)
{
    QElapsedTimer t;
    t.start();
    work();
    return double(t.nsecsElapsed()) / 1e6;
}

// The two medians of `ours` and `reference`, run by turns, each going first
// in every other round.
std::pair<double, double> byTurns(
    int repeats, const std::function<void()> &ours, const std::function<void()> &reference)
{
    QList<double> a;
    QList<double> b;
    for (int r = 0; r < repeats; ++r) {
        if (r % 2 == 0) {
            a.append(timedMs(ours));
            b.append(timedMs(reference));
        } else {
            b.append(timedMs(reference));
            a.append(timedMs(ours));
        }
    }
    return { median(a), median(b) };
}

// The plain way to sort: a key per entry, then std::sort.
QList<FileEntry> referenceSort(const QList<FileEntry> &entries, SortKey key, bool ascending)
{
    struct Row {
        QString name;
        QString ext;
        qint64 number;
        qsizetype index;
        bool isDir;
    };
    std::vector<Row> rows;
    rows.reserve(std::size_t(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const FileEntry &e = entries.at(i);
        Row row { e.name.toLower(), {}, 0, i, e.isDir };
        if (key == SortKey::size)
            row.number = e.size;
        else if (key == SortKey::modified)
            row.number = e.modified ? e.modified->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        else if (key == SortKey::type)
            row.ext = extensionOf(e.name);
        rows.push_back(std::move(row));
    }
    std::sort(rows.begin(), rows.end(), [key, ascending](const Row &a, const Row &b) {
        if (a.isDir != b.isDir)
            return a.isDir;
        int c = 0;
        if (key == SortKey::size || key == SortKey::modified)
            c = a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
        else if (key == SortKey::type)
            c = a.ext.compare(b.ext);
        if (c == 0)
            c = a.name.compare(b.name);
        return ascending ? c < 0 : c > 0;
    });
    QList<FileEntry> sorted;
    sorted.reserve(entries.size());
    for (const Row &row : rows)
        sorted.append(entries.at(row.index));
    return sorted;
}

struct PlainRow {
    std::string name;
    std::string lowered;
    std::string path;
    long long size;
    long long mtime;
    bool isDir;
};

// The rows of one folder read with SQLite's C interface, sorted folders first
// by the ASCII-lower-cased name.
std::vector<PlainRow> referenceLoad(sqlite3 *db, const char *device, const char *folder)
{
    sqlite3_stmt *query = nullptr;
    sqlite3_prepare_v2(db,
        "SELECT name, path, is_dir, size, mtime FROM file_index WHERE device_serial = ? AND parent_path = ?", -1,
        &query, nullptr);
    sqlite3_bind_text(query, 1, device, -1, SQLITE_STATIC);
    sqlite3_bind_text(query, 2, folder, -1, SQLITE_STATIC);
    std::vector<PlainRow> rows;
    while (sqlite3_step(query) == SQLITE_ROW) {
        PlainRow row;
        row.name = reinterpret_cast<const char *>(sqlite3_column_text(query, 0));
        row.path = reinterpret_cast<const char *>(sqlite3_column_text(query, 1));
        row.isDir = sqlite3_column_int(query, 2) == 1;
        row.size = sqlite3_column_int64(query, 3);
        row.mtime = sqlite3_column_int64(query, 4);
        row.lowered = row.name;
        for (char &c : row.lowered)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(query);
    std::sort(rows.begin(), rows.end(), [](const PlainRow &a, const PlainRow &b) {
        if (a.isDir != b.isDir)
            return a.isDir;
        return a.lowered < b.lowered;
    });
    return rows;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("sort");
    const QString work = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("/tmp");
    const int repeats = argc > 3 ? atoi(argv[3]) : 9;
    const QList<FileEntry> entries = makeEntries(50000);

    if (mode == QLatin1String("sort")) {
        const char *names[] = { "name", "size", "modified", "type" };
        double worst = 0;
        for (int key = 0; key < 4; ++key) {
            const auto sortKey = static_cast<SortKey>(key);
            const bool ascending = true;
            if (sortEntries(entries, sortKey, ascending) != referenceSort(entries, sortKey, ascending)) {
                std::fprintf(stderr, "sortEntries and the reference disagree on the %s order\n", names[key]);
                return 1;
            }
            QList<FileEntry> a;
            QList<FileEntry> b;
            const auto [ours, reference] = byTurns(
                repeats, [&] { a = sortEntries(entries, sortKey, ascending); },
                [&] { b = referenceSort(entries, sortKey, ascending); });
            std::printf("key %s: sortEntries %.2f ms, reference %.2f ms\n", names[key], ours, reference);
            worst = std::max(worst, ours / reference);
        }
        std::printf("ratio %.3f\n", worst);
        return 0;
    }

    const QString dbFile = work + QStringLiteral("/pane_bench.db");
    const QString device = QStringLiteral("adb:BENCH");
    const QString folder = QStringLiteral("/sdcard/DCIM/");
    auto cache = IndexCache::openFile(dbFile);
    cache->cacheDir(device, folder, entries);
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(dbFile).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return 1;
    const QByteArray deviceText = device.toUtf8();
    const QByteArray folderText = folder.toUtf8();

    PaneState state;
    std::vector<PlainRow> plain;
    const auto load = [&] {
        state = PaneState();
        state.path = folder;
        state.entries = sortEntries(cache->readDir(device, state.path), state.sortKey, state.sortAsc);
        state.loading = true;
    };
    const auto reference = [&] { plain = referenceLoad(db, deviceText.constData(), folderText.constData()); };
    load();
    reference();
    // The names are ASCII here, so both orders must agree.
    bool same = state.entries.size() == qsizetype(plain.size());
    for (qsizetype i = 0; same && i < state.entries.size(); ++i)
        same = state.entries.at(i).name.toStdString() == plain[std::size_t(i)].name;
    if (!same) {
        std::fprintf(stderr, "the pane and the reference disagree on the order\n");
        return 1;
    }
    const auto [ours, theirs] = byTurns(repeats, load, reference);
    sqlite3_close(db);
    std::printf("readDir + sortEntries %.2f ms, reference %.2f ms (%lld entries)\n", ours, theirs,
        static_cast<long long>(state.entries.size()));
    std::printf("ratio %.3f\n", ours / theirs);
    return 0;
}
