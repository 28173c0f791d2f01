#include "core/theme/app_theme.h"

namespace tarnwick::theme {

const QList<PaletteEntry> &seedPalette()
{
    // "Purple" and "Orange" are the palette's deep purple and deep orange.
    static const QList<PaletteEntry> palette{
        {QStringLiteral("Teal"), QColor(0x00, 0x96, 0x88)},
        {QStringLiteral("Blue"), QColor(0x21, 0x96, 0xF3)},
        {QStringLiteral("Indigo"), QColor(0x3F, 0x51, 0xB5)},
        {QStringLiteral("Purple"), QColor(0x67, 0x3A, 0xB7)},
        {QStringLiteral("Pink"), QColor(0xE9, 0x1E, 0x63)},
        {QStringLiteral("Red"), QColor(0xF4, 0x43, 0x36)},
        {QStringLiteral("Orange"), QColor(0xFF, 0x57, 0x22)},
        {QStringLiteral("Green"), QColor(0x4C, 0xAF, 0x50)},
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
    return {brightness, seed, ColorScheme::tonalSpot(seed.rgb(), brightness)};
}

} // namespace tarnwick::theme
