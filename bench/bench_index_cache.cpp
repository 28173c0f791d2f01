// The listing cache's two hot paths on one folder of generated entries.
//     bench_index_cache write DIR [ENTRIES] [REPETITIONS]   median ms of cacheDir into a fresh file
//     bench_index_cache read DIR [ENTRIES] [REPETITIONS]    median ms of readDir
//     bench_index_cache sql FILE [ENTRIES]                  the same rows as SQL text for the sqlite3 shell
// Each run of a mode generates the same entries, so all three see the same rows.

#include "data/fs/local_clock.h"
#include "data/index/index_cache.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace tarnwick;

namespace {

const QString kDevice = QStringLiteral("adb:R58M123ABC");
const QString kFolder = QStringLiteral("/sdcard/DCIM/Camera/");
constexpr qint64 kIndexedAt = 1718000000000;

QList<FileEntry> makeEntries(int count)
{
    // Local date-times with their offset, as the device listings carry them.
    LocalClock clock;
    QList<FileEntry> entries;
    entries.reserve(count);
    for (int i = 0; i < count; ++i) {
        FileEntry e;
        e.isDir = i % 25 == 0;
        e.name = e.isDir ? QStringLiteral("Album %1").arg(i)
                         : QStringLiteral("IMG_2024%1.jpg").arg(i, 6, 10, QLatin1Char('0'));
        e.path = kFolder + e.name;
        e.location = FileLocation::device;
        e.size = e.isDir ? -1 : 1000000 + i * 37;
        if (i % 10 != 0)
            e.modified = clock.at(1700000000000 + qint64(i) * 60000);
        entries.append(e);
    }
    return entries;
}

// CPU time of this process, which a busy machine does not inflate.
double cpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QString sqlText(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

int writeSql(const QString &file, const QList<FileEntry> &entries)
{
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    QByteArray text = "BEGIN;\nDELETE FROM file_index WHERE device_serial = " + sqlText(kDevice).toUtf8()
        + " AND parent_path = " + sqlText(kFolder).toUtf8() + ";\n";
    for (const FileEntry &e : entries) {
        text += QStringLiteral("INSERT OR REPLACE INTO file_index (device_serial, parent_path, name, path, is_dir, "
                               "size, mtime, indexed_at) VALUES (%1, %2, %3, %4, %5, %6, %7, %8);\n")
                    .arg(sqlText(kDevice), sqlText(kFolder), sqlText(e.name), sqlText(e.path))
                    .arg(e.isDir ? 1 : 0)
                    .arg(e.size)
                    .arg(e.modified ? e.modified->toMSecsSinceEpoch() : 0)
                    .arg(kIndexedAt)
                    .toUtf8();
    }
    text += "COMMIT;\n";
    out.write(text);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bench_index_cache write|read|sql PATH [ENTRIES] [REPETITIONS]\n");
        return 2;
    }
    const QString mode = args.at(1);
    const QString path = args.at(2);
    const int count = args.size() > 3 ? args.at(3).toInt() : 10000;
    const int repetitions = args.size() > 4 ? args.at(4).toInt() : 9;
    const QList<FileEntry> entries = makeEntries(count);
    if (mode == QLatin1String("sql"))
        return writeSql(path, entries);

    const QString dbFile = QDir(path).filePath(QStringLiteral("bench_index.db"));
    std::vector<double> times;
    std::vector<double> cpu;
    if (mode == QLatin1String("write")) {
        for (int i = 0; i < repetitions; ++i) {
            QFile::remove(dbFile);
            auto cache = IndexCache::openFile(dbFile);
            QElapsedTimer timer;
            timer.start();
            const double cpuStart = cpuMs();
            cache->cacheDir(kDevice, kFolder, entries);
            cpu.push_back(cpuMs() - cpuStart);
            times.push_back(timer.nsecsElapsed() / 1e6);
        }
    } else if (mode == QLatin1String("read")) {
        QFile::remove(dbFile);
        auto cache = IndexCache::openFile(dbFile);
        cache->cacheDir(kDevice, kFolder, entries);
        qsizetype read = cache->readDir(kDevice, kFolder).size(); // warm-up
        for (int i = 0; i < repetitions; ++i) {
            QElapsedTimer timer;
            timer.start();
            const double cpuStart = cpuMs();
            read = cache->readDir(kDevice, kFolder).size();
            cpu.push_back(cpuMs() - cpuStart);
            times.push_back(timer.nsecsElapsed() / 1e6);
        }
        if (read != count) {
            std::fprintf(stderr, "read %lld rows, expected %d\n", static_cast<long long>(read), count);
            return 1;
        }
    } else {
        std::fprintf(stderr, "unknown mode\n");
        return 2;
    }
    std::printf("median_ms %.3f\nmedian_cpu_ms %.3f\n", median(times), median(cpu));
    return 0;
}
