// Typing a filter into a pane of 50,000 entries: each keystroke sets the
// filter text on the real computer pane, which filters the listing and hands
// the rows to the list model; the time runs until the model holds them. Each
// round starts from a fresh listing, shown for a second before the first
// keystroke. The comparator is `grep -F -i TEXT` on a file of the same names,
// one a line, its output read through a pipe (grep stops early when it writes
// to /dev/null), run beside each keystroke, taking turns at going first.
// Prints the median of each keystroke over the rounds against grep's median
// for the same text, and the ratio of the two sums.
//   bench_pane_filter ENTRIES REPEATS
#include "lib/bench_support.h"
#include "support/browser_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Time this thread ran: the machines are shared, and a keystroke that waits
// for a core is not slower code.
double threadMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// The names, one a line, in `namesFile`.
void makeFolder(const QString &folder, int count, const QString &namesFile)
{
    QFile names(namesFile);
    if (!names.open(QIODevice::WriteOnly))
        std::exit(1);
    QDir().mkpath(folder);
    QRandomGenerator random(42);
    static const char *kinds[] = { "IMG_%1%2%3_%4.jpg", "VID_%1%2%3_%4.mp4", "Scan %4 %1-%2-%3.pdf",
        "Ärger %3.%2.%1 %4.txt", "notes-%1-%2-%3 (%4).md" };
    for (int i = 0; i < count; ++i) {
        const QString name = QString::fromUtf8(kinds[random.bounded(5)])
                                 .arg(2015 + random.bounded(11))
                                 .arg(1 + random.bounded(12), 2, 10, QLatin1Char('0'))
                                 .arg(1 + random.bounded(28), 2, 10, QLatin1Char('0'))
                                 .arg(i, 6, 10, QLatin1Char('0'));
        QFile file(folder + QLatin1Char('/') + name);
        if (!file.open(QIODevice::WriteOnly))
            std::exit(1);
        names.write(name.toUtf8() + '\n');
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? atoi(argv[1]) : 50000;
    const int repeats = argc > 2 ? atoi(argv[2]) : 9;

    FakeAdb fake;
    BrowserFixture graph;
    const QString folder = graph.home.path() + QStringLiteral("/Big");
    const QString namesFile = graph.home.path() + QStringLiteral("/names.txt");
    makeFolder(folder, count, namesFile);
    PaneController &pane = graph.computer();
    runTask(pane.navigate(folder), 60000);
    if (pane.value().entries.size() != count) {
        std::fprintf(stderr, "the folder did not list: %s\n", qPrintable(pane.error()));
        return 1;
    }

    const QStringList typed = { "2", "20", "202", "2024", "2024_", "2024", "202", "20", "2", "" };
    QList<QList<double>> times(typed.size());
    QList<QList<double>> cpu(typed.size());
    QList<QList<double>> grep(typed.size());
    // grep's time for the text, and how many names it found.
    const auto grepMs = [&](const QString &text, qsizetype *found) {
        QElapsedTimer timer;
        timer.start();
        QProcess grep;
        grep.setStandardInputFile(QProcess::nullDevice());
        grep.start(QStringLiteral("grep"), { QStringLiteral("-F"), QStringLiteral("-i"), text, namesFile });
        // Exit status 1 means no line matched.
        if (!grep.waitForFinished(-1) || grep.exitStatus() != QProcess::NormalExit || grep.exitCode() > 1) {
            std::fprintf(stderr, "grep -F -i failed for \"%s\"\n", qPrintable(text));
            std::exit(1);
        }
        const QByteArray lines = grep.readAllStandardOutput();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        *found = lines.count('\n');
        return ms;
    };
    for (int round = 0; round < repeats; ++round) {
        runTask(pane.refresh(), 60000);
        // A person looks at the listing before typing; meanwhile the names
        // are folded on a worker.
        spinFor(1000);
        for (qsizetype k = 0; k < typed.size(); ++k) {
            const bool grepFirst = (round + k) % 2 == 1;
            qsizetype grepFound = 0;
            if (grepFirst)
                grep[k].append(grepMs(typed.at(k), &grepFound));
            QElapsedTimer t;
            const double ran = threadMs();
            t.start();
            pane.setFilter(typed.at(k));
            times[k].append(t.nsecsElapsed() / 1e6);
            cpu[k].append(threadMs() - ran);
            if (!grepFirst)
                grep[k].append(grepMs(typed.at(k), &grepFound));
            if (grepFound != pane.shownCount()) {
                std::fprintf(stderr, "the pane shows %d names for \"%s\", grep found %lld\n", int(pane.shownCount()),
                    qPrintable(typed.at(k)), static_cast<long long>(grepFound));
                return 1;
            }
            if (pane.entries()->count() != pane.shownCount() || (typed.at(k).isEmpty() && pane.shownCount() != count))
                return 1;
        }
    }
    double ours = 0;
    double theirs = 0;
    for (qsizetype k = 0; k < typed.size(); ++k) {
        const double m = median(times.at(k));
        const double g = median(grep.at(k));
        std::printf("keystroke to \"%s\": %.2f ms (%.2f ms on the CPU); grep -F -i %.2f ms\n", qPrintable(typed.at(k)),
            m, median(cpu.at(k)), g);
        ours += m;
        theirs += g;
    }
    std::printf("ratio %.3f\n", ours / theirs);
    return 0;
}
