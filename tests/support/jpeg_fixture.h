#pragma once

// JPEG files as cameras write them: an EXIF block (APP1) right after the
// start marker, holding the orientation and a small embedded preview.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QtEndian>

namespace tarnwick::test {

inline QByteArray encodeImage(const QImage &image, const char *format, int quality = 85)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

inline QImage solidImage(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The TIFF structure of an EXIF block: IFD0 with the orientation, IFD1
// pointing at `preview`. Big-endian ("MM") or little-endian ("II").
inline QByteArray exifTiff(const QByteArray &preview, int orientation, bool bigEndian)
{
    QByteArray tiff;
    const auto u16 = [&](quint16 v) {
        char b[2];
        if (bigEndian)
            qToBigEndian(v, b);
        else
            qToLittleEndian(v, b);
        tiff.append(b, 2);
    };
    const auto u32 = [&](quint32 v) {
        char b[4];
        if (bigEndian)
            qToBigEndian(v, b);
        else
            qToLittleEndian(v, b);
        tiff.append(b, 4);
    };
    tiff.append(bigEndian ? "MM" : "II");
    u16(42);
    u32(8); // IFD0 right after the header
    // IFD0: one entry, then the offset of IFD1
    u16(1);
    u16(0x0112), u16(3), u32(1), u16(quint16(orientation)), u16(0);
    const quint32 ifd1 = 8 + 2 + 12 + 4;
    u32(ifd1);
    // IFD1: offset and length of the preview, then no further IFD
    u16(2);
    const quint32 previewAt = ifd1 + 2 + 2 * 12 + 4;
    u16(0x0201), u16(4), u32(1), u32(previewAt);
    u16(0x0202), u16(4), u32(1), u32(quint32(preview.size()));
    u32(0);
    tiff.append(preview);
    return tiff;
}

// `main` (a JPEG) with an EXIF block carrying `preview` put after its start marker.
inline QByteArray jpegWithExif(
    const QByteArray &main, const QByteArray &preview, int orientation = 1, bool bigEndian = false)
{
    const QByteArray body = QByteArray("Exif\0\0", 6) + exifTiff(preview, orientation, bigEndian);
    QByteArray segment("\xFF\xE1", 2);
    char length[2];
    qToBigEndian(quint16(body.size() + 2), length);
    segment.append(length, 2);
    segment.append(body);
    return main.left(2) + segment + main.mid(2);
}

// A camera photo: `size` in `colour`, with a `previewColour` preview of 160x120.
inline QByteArray cameraJpeg(QSize size, QColor colour, QColor previewColour, int orientation = 1)
{
    return jpegWithExif(encodeImage(solidImage(size, colour), "JPEG"),
        encodeImage(solidImage(QSize(160, 120), previewColour), "JPEG"), orientation);
}

} // namespace tarnwick::test
