#pragma once

// The CAM16 colour appearance model under the standard viewing conditions of
// Material colour: D65 white, an adapting luminance of 200/π nits times the Y
// of L* 50, a mid-grey (L* 50) background, average surround, no discounting.

#include "core/theme/color_math.h"

#include <QRgb>

namespace tarnwick::theme {

struct ViewingConditions {
    double n = 0; // background Y / white Y
    double aw = 0; // achromatic response of white
    double nbb = 0; // background induction factor (equals ncb)
    double ncb = 0;
    double c = 0; // impact of surround
    double nc = 0; // chromatic induction factor
    Vec3 rgbD {}; // degree of adaptation per cone
    double fl = 0; // luminance adaptation factor
    double flRoot = 0;
    double z = 0;
    // Linear sRGB (0..100) -> cone responses scaled by rgbD·FL/100, the value
    // whose 0.42 power the post-adaptation compression takes; and its inverse.
    std::array<Vec3, 3> scaledDiscountFromLinearRgb {};
    std::array<Vec3, 3> linearRgbFromScaledDiscount {};

    static const ViewingConditions &standard();
};

struct Cam16 {
    double hue = 0; // degrees, 0 <= hue < 360
    double chroma = 0;
    double j = 0; // lightness

    static Cam16 fromArgb(QRgb argb);
};

// The post-adaptation non-linear compression of a scaled cone response, and its inverse.
double chromaticAdaptation(double scaled);
double inverseChromaticAdaptation(double adapted);

} // namespace tarnwick::theme
