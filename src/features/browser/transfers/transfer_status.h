#pragma once

#include "features/browser/transfers/transfer_state.h"

namespace tarnwick {

// The transfer bar's first line: what runs now, or how the batch ended.
QString transferStatusLine(const TransferState &state);
// The second line: bytes, speed and time left while running; what was not
// reached once a batch failed part-way.
QString transferDetailLine(const TransferState &state);
// Beside a conflict question: how the whole batch stands against the target,
// "12 of 6,203 need an answer · 6,000 already there"; empty for one item.
QString transferConflictSummary(const TransferState &state);

} // namespace tarnwick
