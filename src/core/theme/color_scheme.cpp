#include "core/theme/color_scheme.h"

#include "core/theme/color_math.h"
#include "core/theme/hct.h"
#include "core/theme/tonal_palette.h"

namespace tarnwick::theme {

namespace {

enum class Source { primary, secondary, tertiary, neutral, neutralVariant, error };

struct RoleTone {
    ColorRole role;
    Source source;
    double light;
    double dark;
};

// The tone of each role in the light and the dark scheme. At standard
// contrast every role's tone already meets the contrast its background asks
// for (and the container/role pairs keep their distance of at least 10), so
// the dynamic-colour rules leave all of them where they start.
constexpr RoleTone kRoleTones[] = {
    { ColorRole::primary, Source::primary, 40, 80 },
    { ColorRole::onPrimary, Source::primary, 100, 20 },
    { ColorRole::primaryContainer, Source::primary, 90, 30 },
    { ColorRole::onPrimaryContainer, Source::primary, 30, 90 },
    { ColorRole::inversePrimary, Source::primary, 80, 40 },
    { ColorRole::secondary, Source::secondary, 40, 80 },
    { ColorRole::onSecondary, Source::secondary, 100, 20 },
    { ColorRole::secondaryContainer, Source::secondary, 90, 30 },
    { ColorRole::onSecondaryContainer, Source::secondary, 30, 90 },
    { ColorRole::tertiary, Source::tertiary, 40, 80 },
    { ColorRole::onTertiary, Source::tertiary, 100, 20 },
    { ColorRole::tertiaryContainer, Source::tertiary, 90, 30 },
    { ColorRole::onTertiaryContainer, Source::tertiary, 30, 90 },
    { ColorRole::error, Source::error, 40, 80 },
    { ColorRole::onError, Source::error, 100, 20 },
    { ColorRole::errorContainer, Source::error, 90, 30 },
    { ColorRole::onErrorContainer, Source::error, 30, 90 },
    { ColorRole::surface, Source::neutral, 98, 6 },
    { ColorRole::surfaceDim, Source::neutral, 87, 6 },
    { ColorRole::surfaceBright, Source::neutral, 98, 24 },
    { ColorRole::surfaceContainerLowest, Source::neutral, 100, 4 },
    { ColorRole::surfaceContainerLow, Source::neutral, 96, 10 },
    { ColorRole::surfaceContainer, Source::neutral, 94, 12 },
    { ColorRole::surfaceContainerHigh, Source::neutral, 92, 17 },
    { ColorRole::surfaceContainerHighest, Source::neutral, 90, 22 },
    { ColorRole::onSurface, Source::neutral, 10, 90 },
    { ColorRole::surfaceVariant, Source::neutralVariant, 90, 30 },
    { ColorRole::onSurfaceVariant, Source::neutralVariant, 30, 80 },
    { ColorRole::inverseSurface, Source::neutral, 20, 90 },
    { ColorRole::inverseOnSurface, Source::neutral, 95, 20 },
    { ColorRole::outline, Source::neutralVariant, 50, 60 },
    { ColorRole::outlineVariant, Source::neutralVariant, 80, 30 },
    { ColorRole::shadow, Source::neutral, 0, 0 },
    { ColorRole::scrim, Source::neutral, 0, 0 },
    { ColorRole::surfaceTint, Source::primary, 40, 80 },
    { ColorRole::background, Source::neutral, 98, 6 },
    { ColorRole::onBackground, Source::neutral, 10, 90 },
    { ColorRole::primaryFixed, Source::primary, 90, 90 },
    { ColorRole::primaryFixedDim, Source::primary, 80, 80 },
    { ColorRole::onPrimaryFixed, Source::primary, 10, 10 },
    { ColorRole::onPrimaryFixedVariant, Source::primary, 30, 30 },
    { ColorRole::secondaryFixed, Source::secondary, 90, 90 },
    { ColorRole::secondaryFixedDim, Source::secondary, 80, 80 },
    { ColorRole::onSecondaryFixed, Source::secondary, 10, 10 },
    { ColorRole::onSecondaryFixedVariant, Source::secondary, 30, 30 },
    { ColorRole::tertiaryFixed, Source::tertiary, 90, 90 },
    { ColorRole::tertiaryFixedDim, Source::tertiary, 80, 80 },
    { ColorRole::onTertiaryFixed, Source::tertiary, 10, 10 },
    { ColorRole::onTertiaryFixedVariant, Source::tertiary, 30, 30 },
};
static_assert(std::size(kRoleTones) == kColorRoleCount);

} // namespace

const std::array<const char *, kColorRoleCount> &colorRoleNames()
{
    static const std::array<const char *, kColorRoleCount> names {
#define TARNWICK_ROLE_NAME(name) #name,
        TARNWICK_COLOR_ROLES(TARNWICK_ROLE_NAME)
#undef TARNWICK_ROLE_NAME
    };
    return names;
}

ColorScheme ColorScheme::tonalSpot(QRgb seed, Brightness brightness)
{
    // Tonal spot: a calm primary from the seed's hue, a quieter secondary, a
    // tertiary a sixth of the way round the hue circle, near-grey neutrals.
    const double hue = Hct::fromArgb(seed).hue();
    const TonalPalette palettes[] = {
        TonalPalette(hue, 36.0), // primary
        TonalPalette(hue, 16.0), // secondary
        TonalPalette(sanitizeDegrees(hue + 60.0), 24.0), // tertiary
        TonalPalette(hue, 6.0), // neutral
        TonalPalette(hue, 8.0), // neutral variant
        TonalPalette(25.0, 84.0), // error
    };

    ColorScheme scheme;
    scheme.m_brightness = brightness;
    for (const RoleTone &entry : kRoleTones) {
        const double tone = brightness == Brightness::dark ? entry.dark : entry.light;
        scheme.m_colors[static_cast<std::size_t>(entry.role)] = palettes[static_cast<int>(entry.source)].tone(tone);
    }
    return scheme;
}

} // namespace tarnwick::theme
