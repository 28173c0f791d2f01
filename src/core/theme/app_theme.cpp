#include "core/theme/app_theme.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::theme {

const QList<PaletteEntry> &seedPalette()
{
    // "Purple" and "Orange" are the palette's deep purple and deep orange.
    static const QList<PaletteEntry> palette {
        { QStringLiteral("Teal"), QColor(0x00, 0x96, 0x88) },
        { QStringLiteral("Blue"), QColor(0x21, 0x96, 0xF3) },
        { QStringLiteral("Indigo"), QColor(0x3F, 0x51, 0xB5) },
        { QStringLiteral("Purple"), QColor(0x67, 0x3A, 0xB7) },
        { QStringLiteral("Pink"), QColor(0xE9, 0x1E, 0x63) },
        { QStringLiteral("Red"), QColor(0xF4, 0x43, 0x36) },
        { QStringLiteral("Orange"), QColor(0xFF, 0x57, 0x22) },
        { QStringLiteral("Green"), QColor(0x4C, 0xAF, 0x50) },
    };
    return palette;
}

QColor paletteColor(const QString &name)
{
    for (const PaletteEntry &entry : seedPalette()) {
        if (entry.name == name)
            return entry.color;
    }
    return seedPalette().front().color;
}

AppTheme buildAppTheme(const QString &name, Brightness brightness)
{
    const QColor seed = paletteColor(name);
    return { brightness, seed, ColorScheme::tonalSpot(seed.rgb(), brightness) };
}

namespace {

double relativeLuminance(const QColor &color)
{
    auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor warningColor(Brightness brightness)
{
    return brightness == Brightness::light ? QColor(0xB3, 0x3D, 0x00) : QColor(0xFF, 0x8A, 0x50);
}

QColor folderColor(Brightness brightness)
{
    return brightness == Brightness::light ? QColor(0xB0, 0x7A, 0x00) : QColor(0xFF, 0xB3, 0x00);
}

QColor markColorOn(const QColor &fill)
{
    const QColor white(Qt::white);
    return contrastRatio(white, fill) >= 3.0 ? white : QColor(Qt::black);
}

} // namespace tarnwick::theme
