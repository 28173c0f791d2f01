#include "data/thumbnails/exif_thumbnail.h"

#include <cstdint>
#include <optional>

namespace tarnwick {

namespace {

// A TIFF structure inside the EXIF segment; every read is checked against its end.
class Tiff {
public:
    Tiff(QByteArrayView bytes, bool bigEndian)
        : m_bytes(bytes)
        , m_bigEndian(bigEndian)
    {
    }

    std::optional<quint32> u16(qint64 at) const
    {
        if (at < 0 || at + 2 > m_bytes.size())
            return std::nullopt;
        const auto b0 = quint8(m_bytes[at]), b1 = quint8(m_bytes[at + 1]);
        return m_bigEndian ? quint32(b0 << 8 | b1) : quint32(b1 << 8 | b0);
    }
    std::optional<quint32> u32(qint64 at) const
    {
        const auto high = u16(m_bigEndian ? at : at + 2), low = u16(m_bigEndian ? at + 2 : at);
        if (!high || !low)
            return std::nullopt;
        return *high << 16 | *low;
    }
    // The value of a SHORT or LONG entry of the directory at `ifd`.
    std::optional<quint32> tag(qint64 ifd, quint32 wanted) const
    {
        const auto count = u16(ifd);
        if (!count)
            return std::nullopt;
        for (quint32 i = 0; i < *count; ++i) {
            const qint64 entry = ifd + 2 + qint64(i) * 12;
            const auto id = u16(entry);
            const auto type = u16(entry + 2);
            if (!id || !type)
                return std::nullopt;
            if (*id != wanted)
                continue;
            if (*type == 3)
                return u16(entry + 8);
            if (*type == 4)
                return u32(entry + 8);
            return std::nullopt;
        }
        return std::nullopt;
    }
    std::optional<quint32> nextIfd(qint64 ifd) const
    {
        const auto count = u16(ifd);
        if (!count)
            return std::nullopt;
        return u32(ifd + 2 + qint64(*count) * 12);
    }
    QByteArrayView slice(qint64 at, qint64 length) const
    {
        if (at < 0 || length <= 0 || at > m_bytes.size() || length > m_bytes.size() - at)
            return {};
        return m_bytes.sliced(at, length);
    }

private:
    QByteArrayView m_bytes;
    bool m_bigEndian;
};

ExifThumbnail fromExifSegment(QByteArrayView segment)
{
    static constexpr char kHeader[] = { 'E', 'x', 'i', 'f', 0, 0 };
    if (segment.size() < 14 || segment.first(6) != QByteArrayView(kHeader, 6))
        return {};
    const QByteArrayView tiffBytes = segment.sliced(6);
    bool bigEndian = false;
    if (tiffBytes.startsWith("MM"))
        bigEndian = true;
    else if (!tiffBytes.startsWith("II"))
        return {};
    const Tiff tiff(tiffBytes, bigEndian);
    if (tiff.u16(2) != 42u)
        return {};
    const auto ifd0 = tiff.u32(4);
    if (!ifd0)
        return {};
    ExifThumbnail result;
    if (const auto orientation = tiff.tag(*ifd0, 0x0112); orientation && *orientation >= 1 && *orientation <= 8)
        result.orientation = int(*orientation);
    const auto ifd1 = tiff.nextIfd(*ifd0);
    if (!ifd1 || *ifd1 == 0 || *ifd1 == *ifd0)
        return result;
    const auto offset = tiff.tag(*ifd1, 0x0201);
    const auto length = tiff.tag(*ifd1, 0x0202);
    if (!offset || !length)
        return result;
    const QByteArrayView jpeg = tiff.slice(*offset, *length);
    if (jpeg.size() >= 4 && quint8(jpeg[0]) == 0xFF && quint8(jpeg[1]) == 0xD8)
        result.jpeg = jpeg.toByteArray();
    return result;
}

} // namespace

ExifThumbnail exifThumbnail(QByteArrayView head)
{
    if (head.size() < 4 || quint8(head[0]) != 0xFF || quint8(head[1]) != 0xD8)
        return {};
    qint64 at = 2;
    while (at + 4 <= head.size()) {
        if (quint8(head[at]) != 0xFF)
            return {};
        const auto marker = quint8(head[at + 1]);
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        // Start of scan or end of image: the metadata segments are over.
        if (marker == 0xDA || marker == 0xD9)
            return {};
        const qint64 length = qint64(quint8(head[at + 2])) << 8 | quint8(head[at + 3]);
        if (length < 2)
            return {};
        if (marker == 0xE1) {
            if (at + 2 + length > head.size())
                return {};
            ExifThumbnail found = fromExifSegment(head.sliced(at + 4, length - 2));
            if (!found.jpeg.isEmpty() || found.orientation != 1)
                return found;
        }
        at += 2 + length;
    }
    return {};
}

} // namespace tarnwick
