#pragma once

#include <QString>
#include <QStringList>

namespace tarnwick {

// The strongest checksum both ends of a copy can compute; none where the
// phone offers no tool for it (the copy is then checked by size alone).
enum class DigestKind { none, md5, sha256 };

// "SHA-256", "MD5"; empty for none.
inline QString digestName(DigestKind kind)
{
    switch (kind) {
    case DigestKind::sha256:
        return QStringLiteral("SHA-256");
    case DigestKind::md5:
        return QStringLiteral("MD5");
    case DigestKind::none:
        break;
    }
    return {};
}

// The checksums of some files of one phone folder, in the order asked: lower
// case hexadecimal, an empty text where a file could not be read.
struct FolderDigests {
    DigestKind kind = DigestKind::none;
    QStringList digests;
};

} // namespace tarnwick
