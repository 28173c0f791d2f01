#pragma once

#include "core/async/cancel_token.h"
#include "core/errors/errors.h"

#include <QString>
#include <chrono>
#include <memory>

namespace tarnwick {

// How one pull or push lands. The copy is written under a temporary name
// beside its target and takes the target's name only once it is whole and,
// for a file, of the size the source had when the copy started.
struct TransferOptions {
    // The name in the target folder; empty: the entry's own name.
    QString name;
    // An existing file of that name is replaced (in one step, once the copy
    // is whole); otherwise an existing item makes the transfer fail.
    bool replace = false;
    // The byte count a copied file must have; -1: the source's size, measured
    // when the copy starts.
    qint64 expectedSize = -1;
    // The source is a folder: its files are checked by the caller.
    bool folder = false;
    // No output for this long ends the attempt.
    std::chrono::milliseconds stallLimit { 30000 };
    std::shared_ptr<CancelToken> cancel;
};

} // namespace tarnwick
