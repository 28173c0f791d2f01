#pragma once

#include <QRgb>

namespace tarnwick::theme {

// All tones of one hue at one chroma: tone 0 is black, 100 white, and every
// tone between holds as much of the chroma as the gamut allows.
class TonalPalette {
public:
    TonalPalette(double hue, double chroma)
        : m_hue(hue)
        , m_chroma(chroma)
    {
    }

    QRgb tone(double tone) const;

    double hue() const { return m_hue; }
    double chroma() const { return m_chroma; }

private:
    double m_hue;
    double m_chroma;
};

} // namespace tarnwick::theme
