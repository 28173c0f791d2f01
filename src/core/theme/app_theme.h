#pragma once

#include "core/theme/color_scheme.h"

#include <QColor>
#include <QList>
#include <QString>

namespace tarnwick::theme {

struct PaletteEntry {
    QString name;
    QColor color;
};

// The seed colours the user chooses from, in the order of the swatches:
// the primary (500) shades of the Material colour palette.
const QList<PaletteEntry> &seedPalette();

// The palette's colour for a name; teal for a name the palette lacks.
QColor paletteColor(const QString &name);

// The application's look for one brightness: the scheme generated from the
// seed; fonts, shapes and sizes are the design system's defaults and live in
// the QML components.
struct AppTheme {
    Brightness brightness = Brightness::light;
    QColor seed;
    ColorScheme scheme;

    bool operator==(const AppTheme &) const = default;
};

AppTheme buildAppTheme(const QString &name, Brightness brightness);

// The contrast ratio of two opaque colours as WCAG 2 defines it, 1 to 21.
double contrastRatio(const QColor &a, const QColor &b);

// Colours the scheme has no role for, each dark enough on a light surface and
// light enough on a dark one: the orange of a line that asks for something on
// the phone ("approve on device"), and the amber of folder icons.
QColor warningColor(Brightness brightness);
QColor folderColor(Brightness brightness);

// A mark drawn on a filled colour (the check on the chosen swatch): white,
// or black where white would not stand out.
QColor markColorOn(const QColor &fill);

} // namespace tarnwick::theme
