#pragma once

// sRGB, linear RGB, CIE XYZ and L* conversions on the scale the colour
// science of this folder works in: linear components and Y from 0 to 100.

#include <QRgb>
#include <array>

namespace tarnwick::theme {

using Vec3 = std::array<double, 3>;

// 8-bit sRGB channel -> linear 0..100.
double linearized(int channel);
// Linear 0..100 -> 8-bit sRGB channel, rounded and clamped.
int delinearized(double component);
// Linear 0..100 -> sRGB channel on a continuous 0..255 scale, not rounded.
double delinearizedExact(double component);

Vec3 linearRgbOf(QRgb argb);
QRgb argbFromLinearRgb(const Vec3 &linear);

double yFromLstar(double lstar);
double lstarFromY(double y);
double lstarFromArgb(QRgb argb);
// The grey of that lightness.
QRgb argbFromLstar(double lstar);

// Relative luminance Y of a linear colour (the middle row of the sRGB -> XYZ matrix).
inline constexpr Vec3 kYFromLinearRgb { 0.2126, 0.7152, 0.0722 };

Vec3 xyzFromLinearRgb(const Vec3 &linear);

double sanitizeDegrees(double degrees);
double sanitizeRadians(double radians);

} // namespace tarnwick::theme
