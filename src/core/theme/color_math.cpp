#include "core/theme/color_math.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnwick::theme {

namespace {

// CIE L* constants: the break point between the cube root and the line.
constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;

double labF(double t)
{
    return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0;
}

double labInverseF(double ft)
{
    const double cubed = ft * ft * ft;
    return cubed > kEpsilon ? cubed : (116.0 * ft - 16.0) / kKappa;
}

// sRGB primaries under D65, XYZ scaled so that white has Y = 100.
constexpr std::array<Vec3, 3> kXyzFromLinearRgb { {
    { 0.41233895, 0.35762064, 0.18051042 },
    { 0.2126, 0.7152, 0.0722 },
    { 0.01932141, 0.11916382, 0.95034478 },
} };

} // namespace

double linearized(int channel)
{
    const double normalized = channel / 255.0;
    if (normalized <= 0.040449936)
        return normalized / 12.92 * 100.0;
    return std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
}

double delinearizedExact(double component)
{
    const double normalized = component / 100.0;
    const double encoded
        = normalized <= 0.0031308 ? normalized * 12.92 : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
    return encoded * 255.0;
}

int delinearized(double component)
{
    return std::clamp(static_cast<int>(std::round(delinearizedExact(component))), 0, 255);
}

Vec3 linearRgbOf(QRgb argb)
{
    return { linearized(qRed(argb)), linearized(qGreen(argb)), linearized(qBlue(argb)) };
}

QRgb argbFromLinearRgb(const Vec3 &linear)
{
    return qRgb(delinearized(linear[0]), delinearized(linear[1]), delinearized(linear[2]));
}

Vec3 xyzFromLinearRgb(const Vec3 &linear)
{
    Vec3 xyz {};
    for (int row = 0; row < 3; ++row)
        xyz[row] = kXyzFromLinearRgb[row][0] * linear[0] + kXyzFromLinearRgb[row][1] * linear[1]
            + kXyzFromLinearRgb[row][2] * linear[2];
    return xyz;
}

double yFromLstar(double lstar)
{
    return 100.0 * labInverseF((lstar + 16.0) / 116.0);
}

double lstarFromY(double y)
{
    return labF(y / 100.0) * 116.0 - 16.0;
}

double lstarFromArgb(QRgb argb)
{
    return lstarFromY(xyzFromLinearRgb(linearRgbOf(argb))[1]);
}

QRgb argbFromLstar(double lstar)
{
    const int channel = delinearized(yFromLstar(lstar));
    return qRgb(channel, channel, channel);
}

double sanitizeDegrees(double degrees)
{
    degrees = std::fmod(degrees, 360.0);
    return degrees < 0 ? degrees + 360.0 : degrees;
}

double sanitizeRadians(double radians)
{
    return std::fmod(radians + std::numbers::pi * 8.0, std::numbers::pi * 2.0);
}

} // namespace tarnwick::theme
