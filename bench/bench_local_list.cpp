// Times LocalFsService::list on one folder, called as the interface does:
// started on this thread's event loop, the work on a worker, the result back
// here. Prints the median of the repetitions in milliseconds.
//     bench_local_list FOLDER [REPETITIONS]

#include "data/fs/local_fs_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tarnwick;

namespace {

qsizetype listOnce(const LocalFsService &fs, const QString &folder)
{
    QEventLoop loop;
    bool done = false;
    qsizetype count = -1;
    auto run = [&]() -> QCoro::Task<void> {
        auto task = fs.list(folder);
        const QList<FileEntry> entries = co_await std::move(task);
        count = entries.size();
        done = true;
        loop.quit();
    };
    auto running = run();
    if (!done)
        loop.exec();
    return count;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_local_list FOLDER [REPETITIONS]\n");
        return 2;
    }
    const QString folder = args.at(1);
    const int repetitions = args.size() > 2 ? args.at(2).toInt() : 7;
    LocalFsService fs;
    std::vector<double> times;
    qsizetype count = listOnce(fs, folder); // warm-up
    for (int i = 0; i < repetitions; ++i) {
        QElapsedTimer timer;
        timer.start();
        count = listOnce(fs, folder);
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    std::printf("entries %lld\nmedian_ms %.3f\n", static_cast<long long>(count), times[times.size() / 2]);
    return 0;
}
