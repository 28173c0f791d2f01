#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace tarnwick {

// The preview a camera embeds in a JPEG's EXIF block, found in the first
// bytes of the file (the block lies in its first 64 KiB), so a phone photo's
// thumbnail costs a small partial read instead of the whole file.
struct ExifThumbnail {
    QByteArray jpeg; // empty when the head holds none
    int orientation = 1; // the main image's EXIF orientation, 1 to 8
};

// Reads only inside `head`; any malformed or truncated structure gives an
// empty result, never a read past the end.
ExifThumbnail exifThumbnail(QByteArrayView head);

} // namespace tarnwick
