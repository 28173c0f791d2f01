#include "core/models/device_name.h"

namespace tarnwick {

namespace {

void appendUtf8(QByteArray &out, char32_t c)
{
    if (c < 0x80) {
        out.append(char(c));
    } else if (c < 0x800) {
        out.append(char(0xc0 | (c >> 6)));
        out.append(char(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
        out.append(char(0xe0 | (c >> 12)));
        out.append(char(0x80 | ((c >> 6) & 0x3f)));
        out.append(char(0x80 | (c & 0x3f)));
    } else {
        out.append(char(0xf0 | (c >> 18)));
        out.append(char(0x80 | ((c >> 12) & 0x3f)));
        out.append(char(0x80 | ((c >> 6) & 0x3f)));
        out.append(char(0x80 | (c & 0x3f)));
    }
}

// The length of the valid UTF-8 sequence at `at`, or 0.
int utf8SequenceAt(QByteArrayView bytes, qsizetype at, char32_t &code)
{
    const auto byte = [&](qsizetype i) { return uchar(bytes.at(i)); };
    const uchar lead = byte(at);
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    int length = 0;
    char32_t min = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        code = lead & 0x1f;
        min = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        code = lead & 0x0f;
        min = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        code = lead & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (at + length > bytes.size())
        return 0;
    for (int k = 1; k < length; ++k) {
        const uchar next = byte(at + k);
        if ((next & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3f);
    }
    if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return 0;
    return length;
}

} // namespace

bool isEscapedDeviceByte(char16_t c)
{
    return c >= 0xdc80 && c <= 0xdcff;
}

QString decodeDeviceName(QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t code = 0;
        const int length = utf8SequenceAt(bytes, i, code);
        if (length == 0) {
            text.append(QChar(char16_t(0xdc00 | uchar(bytes.at(i)))));
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            const char32_t low = code - 0x10000;
            text.append(QChar(char16_t(0xd800 + (low >> 10))));
            text.append(QChar(char16_t(0xdc00 + (low & 0x3ff))));
        } else {
            text.append(QChar(char16_t(code)));
        }
        i += length;
    }
    return text;
}

QByteArray encodeDeviceName(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            appendUtf8(bytes, QChar::surrogateToUcs4(c, text.at(i + 1).unicode()));
            ++i;
        } else if (isEscapedDeviceByte(c)) {
            bytes.append(char(c & 0xff));
        } else {
            // A lone surrogate outside the escaped-byte range has no bytes of its
            // own; it is written as U+FFFD, as Qt does.
            appendUtf8(bytes, QChar::isSurrogate(c) ? char32_t(0xfffd) : char32_t(c));
        }
    }
    return bytes;
}

} // namespace tarnwick
