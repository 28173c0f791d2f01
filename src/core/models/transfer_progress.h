#pragma once

#include <QString>

namespace tarnwick {

// One progress record of a pull or push. fraction is 0..1, or -1 when the record
// carries no progress. Every successful transfer ends with done() below.
struct TransferProgress {
    double fraction = -1.0;
    QString message;
    bool done = false;

    static TransferProgress finished() { return {1.0, QStringLiteral("Done"), true}; }

    bool operator==(const TransferProgress &other) const = default;
};

} // namespace tarnwick
