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

} // namespace tarnwick::theme
