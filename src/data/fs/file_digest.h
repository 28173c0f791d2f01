#pragma once

#include "core/models/content_digest.h"

#include <QString>

namespace tarnwick {

class CancelToken;

// The checksum of a computer file as lower case hexadecimal, read in blocks;
// empty when it cannot be read or `kind` is none. Blocking: call it on a
// worker. Throws CancelledException once `cancel` fires.
QString fileDigest(const QString &path, DigestKind kind, const CancelToken *cancel = nullptr);

} // namespace tarnwick
