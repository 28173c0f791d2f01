#include "core/theme/cam16.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnwick::theme {

namespace {

// CAM16 cone response matrix (XYZ -> RGB).
constexpr std::array<Vec3, 3> kM16 { {
    { 0.401288, 0.650173, -0.051461 },
    { -0.250268, 1.204414, 0.045854 },
    { -0.002079, 0.048952, 0.953127 },
} };

constexpr Vec3 kWhiteD65 { 95.047, 100.0, 108.883 };

Vec3 multiply(const std::array<Vec3, 3> &m, const Vec3 &v)
{
    Vec3 out {};
    for (int row = 0; row < 3; ++row)
        out[row] = m[row][0] * v[0] + m[row][1] * v[1] + m[row][2] * v[2];
    return out;
}

std::array<Vec3, 3> inverse(const std::array<Vec3, 3> &m)
{
    const double a = m[0][0], b = m[0][1], c = m[0][2];
    const double d = m[1][0], e = m[1][1], f = m[1][2];
    const double g = m[2][0], h = m[2][1], i = m[2][2];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    return { {
        { (e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det },
        { (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det },
        { (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det },
    } };
}

double lerp(double from, double to, double amount)
{
    return (1.0 - amount) * from + amount * to;
}

ViewingConditions makeStandard()
{
    const double adaptingLuminance = 200.0 / std::numbers::pi * yFromLstar(50.0) / 100.0;
    const double backgroundLstar = 50.0;
    const double surround = 2.0;

    ViewingConditions vc;
    const Vec3 white = multiply(kM16, kWhiteD65);
    const double f = 0.8 + surround / 10.0;
    vc.c = f >= 0.9 ? lerp(0.59, 0.69, (f - 0.9) * 10.0) : lerp(0.525, 0.59, (f - 0.8) * 10.0);
    double d = f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0));
    d = std::clamp(d, 0.0, 1.0);
    vc.nc = f;
    for (int i = 0; i < 3; ++i)
        vc.rgbD[i] = d * (100.0 / white[i]) + 1.0 - d;
    const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
    const double k4 = k * k * k * k;
    const double k4F = 1.0 - k4;
    vc.fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
    vc.flRoot = std::pow(vc.fl, 0.25);
    vc.n = yFromLstar(backgroundLstar) / kWhiteD65[1];
    vc.z = 1.48 + std::sqrt(vc.n);
    vc.nbb = 0.725 / std::pow(vc.n, 0.2);
    vc.ncb = vc.nbb;
    Vec3 whiteAdapted {};
    for (int i = 0; i < 3; ++i) {
        const double factor = std::pow(vc.fl * vc.rgbD[i] * white[i] / 100.0, 0.42);
        whiteAdapted[i] = 400.0 * factor / (factor + 27.13);
    }
    vc.aw = (2.0 * whiteAdapted[0] + whiteAdapted[1] + 0.05 * whiteAdapted[2]) * vc.nbb;

    // Cone responses straight from linear sRGB, with the adaptation folded in.
    const std::array<Vec3, 3> primaries { xyzFromLinearRgb({ 1, 0, 0 }), xyzFromLinearRgb({ 0, 1, 0 }),
        xyzFromLinearRgb({ 0, 0, 1 }) };
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const double cone = multiply(kM16, primaries[col])[row];
            vc.scaledDiscountFromLinearRgb[row][col] = cone * vc.rgbD[row] * vc.fl / 100.0;
        }
    }
    vc.linearRgbFromScaledDiscount = inverse(vc.scaledDiscountFromLinearRgb);
    return vc;
}

double signum(double value)
{
    return value < 0 ? -1.0 : (value == 0 ? 0.0 : 1.0);
}

} // namespace

const ViewingConditions &ViewingConditions::standard()
{
    static const ViewingConditions conditions = makeStandard();
    return conditions;
}

double chromaticAdaptation(double scaled)
{
    const double factor = std::pow(std::abs(scaled), 0.42);
    return signum(scaled) * 400.0 * factor / (factor + 27.13);
}

double inverseChromaticAdaptation(double adapted)
{
    const double magnitude = std::abs(adapted);
    const double base = std::max(0.0, 27.13 * magnitude / (400.0 - magnitude));
    return signum(adapted) * std::pow(base, 1.0 / 0.42);
}

Cam16 Cam16::fromArgb(QRgb argb)
{
    const ViewingConditions &vc = ViewingConditions::standard();
    const Vec3 cones = multiply(kM16, xyzFromLinearRgb(linearRgbOf(argb)));
    Vec3 adapted {};
    for (int i = 0; i < 3; ++i)
        adapted[i] = chromaticAdaptation(vc.fl * vc.rgbD[i] * cones[i] / 100.0);
    const double a = (11.0 * adapted[0] - 12.0 * adapted[1] + adapted[2]) / 11.0;
    const double b = (adapted[0] + adapted[1] - 2.0 * adapted[2]) / 9.0;
    const double u = (20.0 * adapted[0] + 20.0 * adapted[1] + 21.0 * adapted[2]) / 20.0;
    const double p2 = (40.0 * adapted[0] + 20.0 * adapted[1] + adapted[2]) / 20.0;

    Cam16 cam;
    cam.hue = sanitizeDegrees(std::atan2(b, a) * 180.0 / std::numbers::pi);
    const double ac = p2 * vc.nbb;
    cam.j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
    const double huePrime = cam.hue < 20.14 ? cam.hue + 360.0 : cam.hue;
    const double eHue = 0.25 * (std::cos(huePrime * std::numbers::pi / 180.0 + 2.0) + 3.8);
    const double p1 = 50000.0 / 13.0 * eHue * vc.nc * vc.ncb;
    const double t = p1 * std::sqrt(a * a + b * b) / (u + 0.305);
    const double alpha = std::pow(t, 0.9) * std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    cam.chroma = alpha * std::sqrt(cam.j / 100.0);
    return cam;
}

} // namespace tarnwick::theme
