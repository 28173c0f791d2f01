#include "core/theme/hct.h"

#include "core/theme/cam16.h"
#include "core/theme/color_math.h"

#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

namespace tarnwick::theme {

namespace {

// Solving works in linear sRGB (0..100 per channel). For a given tone every
// candidate lies on one plane of constant Y; the answer is found either by
// Newton steps on CAM16 lightness J (when the requested chroma fits inside
// the gamut) or by bisecting the edge of the gamut on that plane towards the
// requested hue (when it does not, the most chromatic colour of that hue).

Vec3 multiplyRows(const std::array<Vec3, 3> &m, const Vec3 &v)
{
    Vec3 out {};
    for (int row = 0; row < 3; ++row)
        out[row] = m[row][0] * v[0] + m[row][1] * v[1] + m[row][2] * v[2];
    return out;
}

double hueOf(const Vec3 &linear)
{
    const Vec3 scaled = multiplyRows(ViewingConditions::standard().scaledDiscountFromLinearRgb, linear);
    const double r = chromaticAdaptation(scaled[0]);
    const double g = chromaticAdaptation(scaled[1]);
    const double b = chromaticAdaptation(scaled[2]);
    const double a = (11.0 * r - 12.0 * g + b) / 11.0;
    const double bb = (r + g - 2.0 * b) / 9.0;
    return std::atan2(bb, a);
}

// True when, walking counter-clockwise from a, b comes before c.
bool inCyclicOrder(double a, double b, double c)
{
    return sanitizeRadians(b - a) < sanitizeRadians(c - a);
}

// The point where the segment from source to target crosses coordinate on one axis.
Vec3 pointOnSegment(const Vec3 &source, double coordinate, const Vec3 &target, int axis)
{
    const double t = (coordinate - source[axis]) / (target[axis] - source[axis]);
    return { source[0] + (target[0] - source[0]) * t, source[1] + (target[1] - source[1]) * t,
        source[2] + (target[2] - source[2]) * t };
}

bool inRange(double x)
{
    return 0.0 <= x && x <= 100.0;
}

// The twelve edges of the RGB cube, each crossed by the plane of constant Y at
// most once; returns the crossing point of edge n, if there is one.
std::optional<Vec3> cubeEdgeCrossing(double y, int n)
{
    const double kR = kYFromLinearRgb[0], kG = kYFromLinearRgb[1], kB = kYFromLinearRgb[2];
    const double first = n % 4 <= 1 ? 0.0 : 100.0;
    const double second = n % 2 == 0 ? 0.0 : 100.0;
    Vec3 point {};
    if (n < 4) {
        point = { (y - first * kG - second * kB) / kR, first, second };
        if (!inRange(point[0]))
            return std::nullopt;
    } else if (n < 8) {
        point = { second, (y - second * kR - first * kB) / kG, first };
        if (!inRange(point[1]))
            return std::nullopt;
    } else {
        point = { first, second, (y - first * kR - second * kG) / kB };
        if (!inRange(point[2]))
            return std::nullopt;
    }
    return point;
}

// The two neighbouring crossings of the gamut's outline on the Y plane
// between which the target hue lies.
std::pair<Vec3, Vec3> bracketHue(double y, double targetHue)
{
    Vec3 left { -1, -1, -1 };
    Vec3 right = left;
    double leftHue = 0, rightHue = 0;
    bool initialized = false;
    bool uncut = true;
    for (int n = 0; n < 12; ++n) {
        const std::optional<Vec3> mid = cubeEdgeCrossing(y, n);
        if (!mid)
            continue;
        const double midHue = hueOf(*mid);
        if (!initialized) {
            left = right = *mid;
            leftHue = rightHue = midHue;
            initialized = true;
            continue;
        }
        if (uncut || inCyclicOrder(leftHue, midHue, rightHue)) {
            uncut = false;
            if (inCyclicOrder(leftHue, targetHue, midHue)) {
                right = *mid;
                rightHue = midHue;
            } else {
                left = *mid;
                leftHue = midHue;
            }
        }
    }
    return { left, right };
}

// Linear values where the 8-bit sRGB encoding steps from one code to the next.
const std::array<double, 255> &codeBoundaries()
{
    static const std::array<double, 255> boundaries = [] {
        std::array<double, 255> out {};
        for (int i = 0; i < 255; ++i) {
            const double normalized = (i + 0.5) / 255.0;
            out[i] = normalized <= 0.040449936 ? normalized / 12.92 * 100.0
                                               : std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
        }
        return out;
    }();
    return boundaries;
}

// Narrows the bracket down to adjacent 8-bit codes on each axis, so that the
// result is the same colour the exact edge point would round to.
Vec3 bisectToLimit(double y, double targetHue)
{
    auto [left, right] = bracketHue(y, targetHue);
    double leftHue = hueOf(left);
    for (int axis = 0; axis < 3; ++axis) {
        if (left[axis] == right[axis])
            continue;
        int leftPlane, rightPlane;
        if (left[axis] < right[axis]) {
            leftPlane = static_cast<int>(std::floor(delinearizedExact(left[axis]) - 0.5));
            rightPlane = static_cast<int>(std::ceil(delinearizedExact(right[axis]) - 0.5));
        } else {
            leftPlane = static_cast<int>(std::ceil(delinearizedExact(left[axis]) - 0.5));
            rightPlane = static_cast<int>(std::floor(delinearizedExact(right[axis]) - 0.5));
        }
        for (int step = 0; step < 8 && std::abs(rightPlane - leftPlane) > 1; ++step) {
            const int midPlane = static_cast<int>(std::floor((leftPlane + rightPlane) / 2.0));
            const Vec3 mid = pointOnSegment(left, codeBoundaries()[midPlane], right, axis);
            const double midHue = hueOf(mid);
            if (inCyclicOrder(leftHue, targetHue, midHue)) {
                right = mid;
                rightPlane = midPlane;
            } else {
                left = mid;
                leftHue = midHue;
                leftPlane = midPlane;
            }
        }
    }
    return { (left[0] + right[0]) / 2.0, (left[1] + right[1]) / 2.0, (left[2] + right[2]) / 2.0 };
}

// Newton iteration on J: from the hue, chroma and a guess of J, the CAM16
// inverse gives a linear colour; J is corrected until its Y matches.
std::optional<QRgb> solveByLightness(double hueRadians, double chroma, double y)
{
    const ViewingConditions &vc = ViewingConditions::standard();
    double j = std::sqrt(y) * 11.0;
    const double tInner = 1.0 / std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    const double eHue = 0.25 * (std::cos(hueRadians + 2.0) + 3.8);
    const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
    const double hSin = std::sin(hueRadians);
    const double hCos = std::cos(hueRadians);
    for (int round = 0; round < 5; ++round) {
        const double jNormalized = j / 100.0;
        const double alpha = chroma == 0.0 || j == 0.0 ? 0.0 : chroma / std::sqrt(jNormalized);
        const double t = std::pow(alpha * tInner, 1.0 / 0.9);
        const double ac = vc.aw * std::pow(jNormalized, 1.0 / vc.c / vc.z);
        const double p2 = ac / vc.nbb;
        const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * hCos + 108.0 * t * hSin);
        const double a = gamma * hCos;
        const double b = gamma * hSin;
        const double rA = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
        const double gA = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
        const double bA = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
        const Vec3 scaled { inverseChromaticAdaptation(rA), inverseChromaticAdaptation(gA),
            inverseChromaticAdaptation(bA) };
        const Vec3 linear = multiplyRows(vc.linearRgbFromScaledDiscount, scaled);
        if (linear[0] < 0 || linear[1] < 0 || linear[2] < 0)
            return std::nullopt;
        const double fnj
            = kYFromLinearRgb[0] * linear[0] + kYFromLinearRgb[1] * linear[1] + kYFromLinearRgb[2] * linear[2];
        if (fnj <= 0)
            return std::nullopt;
        if (round == 4 || std::abs(fnj - y) < 0.002) {
            if (linear[0] > 100.01 || linear[1] > 100.01 || linear[2] > 100.01)
                return std::nullopt;
            return argbFromLinearRgb(linear);
        }
        // Y grows roughly with the square of J.
        j = j - (fnj - y) * j / (2.0 * fnj);
    }
    return std::nullopt;
}

} // namespace

QRgb solveHct(double hue, double chroma, double tone)
{
    if (chroma < 0.0001 || tone < 0.0001 || tone > 99.9999)
        return argbFromLstar(tone);
    const double hueRadians = sanitizeDegrees(hue) / 180.0 * std::numbers::pi;
    const double y = yFromLstar(tone);
    if (const std::optional<QRgb> exact = solveByLightness(hueRadians, chroma, y))
        return *exact;
    return argbFromLinearRgb(bisectToLimit(y, hueRadians));
}

Hct::Hct(QRgb argb)
    : m_argb(qRgb(qRed(argb), qGreen(argb), qBlue(argb)))
{
    const Cam16 cam = Cam16::fromArgb(m_argb);
    m_hue = cam.hue;
    m_chroma = cam.chroma;
    m_tone = lstarFromArgb(m_argb);
}

Hct Hct::fromArgb(QRgb argb)
{
    return Hct(argb);
}

Hct Hct::from(double hue, double chroma, double tone)
{
    return Hct(solveHct(hue, chroma, tone));
}

} // namespace tarnwick::theme
