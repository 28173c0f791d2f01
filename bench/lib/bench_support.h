#pragma once

// Timing helpers shared by the benchmark programs.

#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace tarnwick::bench {

inline double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// The longest stall of the thread it lives on: a precise 1 ms timer notes the
// longest gap between its firings.
class StallMeter {
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    double stopMs()
    {
        m_timer.stop();
        return double(m_longest) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Runs a program to its end with an empty standard input: its time in ms, or
// -1 unless it exits with 0. Its output is thrown away unless `output` is
// given, where it is kept.
inline double directMs(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    if (!output) {
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
    }
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        return -1;
    if (output)
        *output = process.readAllStandardOutput();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Runs `work()` to its end in an event loop: its time in ms, or -1 when it
// threw, said on standard error as "<what> failed: <why>".
template <typename Work> double timedInLoop(const char *what, Work work)
{
    QEventLoop loop;
    bool failed = false;
    QElapsedTimer timer;
    timer.start();
    auto run = [&]() -> QCoro::Task<void> {
        try {
            co_await work();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s failed: %s\n", what, e.what());
            failed = true;
        }
        loop.quit();
    };
    auto task = run();
    loop.exec();
    return failed ? -1 : double(timer.nsecsElapsed()) / 1e6;
}

// Times `ours` and `theirs` `repeats` times each, alternating which goes first
// so that neither always meets a warmer cache; `between` runs after each. The
// medians, or none when a run failed.
inline std::optional<std::pair<double, double>> alternatingMedians(int repeats, const std::function<double()> &ours,
    const std::function<double()> &theirs, const std::function<void()> &between = {})
{
    QList<double> oursMs;
    QList<double> theirsMs;
    for (int i = 0; i < repeats; ++i) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool oursNow = (turn == 0) == (i % 2 == 0);
            const double ms = oursNow ? ours() : theirs();
            if (ms < 0)
                return std::nullopt;
            (oursNow ? oursMs : theirsMs).append(ms);
            if (between)
                between();
        }
    }
    return std::pair { median(oursMs), median(theirsMs) };
}

} // namespace tarnwick::bench
