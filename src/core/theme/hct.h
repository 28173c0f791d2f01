#pragma once

// HCT: CAM16 hue and chroma with CIE L* as tone. A colour asked for by hue,
// chroma and tone is the sRGB colour of that hue and tone whose chroma comes
// nearest to the one asked for (the gamut limits how much chroma a tone can hold).

#include <QRgb>

namespace tarnwick::theme {

class Hct {
public:
    static Hct fromArgb(QRgb argb);
    static Hct from(double hue, double chroma, double tone);

    double hue() const { return m_hue; }
    double chroma() const { return m_chroma; }
    double tone() const { return m_tone; }
    QRgb argb() const { return m_argb; }

private:
    explicit Hct(QRgb argb);

    double m_hue = 0;
    double m_chroma = 0;
    double m_tone = 0;
    QRgb m_argb = 0;
};

// The sRGB colour for a hue (degrees), chroma and tone, as above.
QRgb solveHct(double hue, double chroma, double tone);

} // namespace tarnwick::theme
