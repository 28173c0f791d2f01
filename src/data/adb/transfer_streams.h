#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <deque>

namespace tarnwick::adb {

// How many adb processes move one folder's files at once. A run of small
// files waits mostly on each file's round trip, not on the link: measured
// with Debian's client and the emulated phone, 300 small files took 1.0 /
// 0.54 / 0.40 / 0.33 of one run's time with 1 / 2 / 3 / 4 streams. A single
// file always goes by one run.
inline constexpr int kTransferStreams = 4;

// What one adb command line may hold: Linux takes far more, Windows 32 Ki
// characters for the whole line.
#if defined(Q_OS_WIN)
inline constexpr qsizetype kCommandLineBudget = 30000;
#else
inline constexpr qsizetype kCommandLineBudget = 120 * 1024;
#endif

// One thing an adb run is given whole: a file, or a folder it copies itself.
struct StreamUnit {
    QString source; // the path adb reads
    QString name; // its name in the folder the runs copy into
    qint64 size = -1; // -1: unknown (a folder)
    bool isDir = false;
    int attempts = 0;
};

// The share of a folder's units each run takes.
struct StreamShare {
    qsizetype fixedLength = 0; // the characters of the command besides the units, a blank after each word
    qsizetype budget = kCommandLineBudget;
    qint64 bytesPerRun = 0; // a run stops growing from this many bytes on (0: no limit)
    qsizetype unitsPerRun = 0; // nor past this many units (0: no limit)
};

// Orders the units for the runs: folders (of unknown size) and then the
// biggest files first, so that no stream is left with a big file at the end.
void orderForStreams(std::deque<StreamUnit> &units);

// What each run takes so that `streams` runs share `units` evenly, each one
// several times over.
StreamShare shareFor(
    const std::deque<StreamUnit> &units, int streams, qsizetype fixedLength, qsizetype budget = kCommandLineBudget);

// Takes the next run's units from the front: at least one, and while the
// command line stays within the budget and the share. A unit whose source
// alone is longer than the budget is taken alone.
QList<StreamUnit> takeRun(std::deque<StreamUnit> &units, const StreamShare &share);

// The length of a command line of these words, a blank after each.
qsizetype commandLength(const QStringList &words);

} // namespace tarnwick::adb
