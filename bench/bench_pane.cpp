// Pane hot paths on 50,000 entries: the slowest sort key, and a cached folder
// from the listing cache to a sorted pane state. Prints median milliseconds.
//   bench_pane sort WORKDIR REPEATS
//   bench_pane load WORKDIR REPEATS
#include "data/index/index_cache.h"
#include "features/browser/panes/pane_state.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>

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
        double slowest = 0;
        for (int key = 0; key < 4; ++key) {
            QList<double> times;
            for (int r = 0; r < repeats; ++r) {
                QElapsedTimer t;
                t.start();
                const QList<FileEntry> sorted = sortEntries(entries, static_cast<SortKey>(key), r % 2 == 0);
                times.append(t.nsecsElapsed() / 1e6);
                if (sorted.size() != entries.size())
                    return 1;
            }
            const double m = median(times);
            std::printf("key %s: %.2f ms\n", names[key], m);
            slowest = std::max(slowest, m);
        }
        std::printf("median_ms %.2f\n", slowest);
        return 0;
    }

    auto cache = IndexCache::openFile(work + QStringLiteral("/pane_bench.db"));
    cache->cacheDir(QStringLiteral("adb:BENCH"), QStringLiteral("/sdcard/DCIM/"), entries);
    QList<double> times;
    for (int r = 0; r < repeats; ++r) {
        QElapsedTimer t;
        t.start();
        PaneState state;
        state.path = QStringLiteral("/sdcard/DCIM/");
        state.entries
            = sortEntries(cache->readDir(QStringLiteral("adb:BENCH"), state.path), state.sortKey, state.sortAsc);
        state.loading = true;
        times.append(t.nsecsElapsed() / 1e6);
        if (state.entries.size() != entries.size())
            return 1;
    }
    std::printf("median_ms %.2f\n", median(times));
    return 0;
}
