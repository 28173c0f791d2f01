#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace tarnwick {

// Phone names are bytes. A name is held as the text of its valid UTF-8
// sequences, with every byte outside one kept as U+DC00 + byte (a lone low
// surrogate, which valid UTF-8 never produces), so the bytes come back exactly.
QString decodeDeviceName(QByteArrayView bytes);
QByteArray encodeDeviceName(QStringView text);

// Whether a UTF-16 unit is one such kept byte (U+DC80..U+DCFF).
bool isEscapedDeviceByte(char16_t c);

} // namespace tarnwick
