#include "data/adb/transfer_streams.h"

#include <algorithm>

namespace tarnwick::adb {

void orderForStreams(std::deque<StreamUnit> &units)
{
    std::stable_sort(units.begin(), units.end(), [](const StreamUnit &a, const StreamUnit &b) {
        if (a.isDir != b.isDir)
            return a.isDir;
        return a.size > b.size;
    });
}

StreamShare shareFor(const std::deque<StreamUnit> &units, int streams, qsizetype fixedLength, qsizetype budget)
{
    qint64 bytes = 0;
    for (const StreamUnit &unit : units)
        bytes += std::max<qint64>(0, unit.size);
    // Two runs a stream: the first to finish takes the rest of another's share.
    const qint64 runs = std::max(1, streams) * 2;
    StreamShare share;
    share.fixedLength = fixedLength;
    share.budget = budget;
    share.bytesPerRun = bytes > 0 ? (bytes + runs - 1) / runs : 0;
    share.unitsPerRun = qsizetype((qint64(units.size()) + runs - 1) / runs);
    return share;
}

QList<StreamUnit> takeRun(std::deque<StreamUnit> &units, const StreamShare &share)
{
    QList<StreamUnit> run;
    qsizetype length = share.fixedLength;
    qint64 bytes = 0;
    while (!units.empty()) {
        const StreamUnit &next = units.front();
        const qsizetype grown = length + next.source.size() + 1;
        if (!run.isEmpty()) {
            if (grown > share.budget)
                break;
            if (share.bytesPerRun > 0 && bytes >= share.bytesPerRun)
                break;
            if (share.unitsPerRun > 0 && run.size() >= share.unitsPerRun)
                break;
            // A folder goes alone: its size is not known.
            if (next.isDir || run.first().isDir)
                break;
        }
        length = grown;
        bytes += std::max<qint64>(0, next.size);
        run.append(next);
        units.pop_front();
    }
    return run;
}

qsizetype commandLength(const QStringList &words)
{
    qsizetype length = 0;
    for (const QString &word : words)
        length += word.size() + 1;
    return length;
}

} // namespace tarnwick::adb
