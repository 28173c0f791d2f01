#pragma once

#include <QString>

namespace tarnwick {

// One progress record of a pull or push. fraction is 0..1, or -1 when the record
// carries no progress. bytesDone/bytesTotal count the item's bytes where the
// link knows them (-1 where it does not). Every successful transfer ends with
// finished() below.
struct TransferProgress {
    double fraction = -1.0;
    QString message;
    bool done = false;
    qint64 bytesDone = -1;
    qint64 bytesTotal = -1;

    static TransferProgress finished() { return { 1.0, QStringLiteral("Done"), true }; }

    bool operator==(const TransferProgress &other) const = default;
};

} // namespace tarnwick
