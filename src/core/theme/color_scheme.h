#pragma once

#include <QColor>
#include <QRgb>
#include <array>
#include <cstddef>

namespace tarnwick::theme {

// Every colour role of a Material 3 scheme, in one list so that the enum, the
// names and the QML properties cannot drift apart.
// clang-format off: one role a line, which the formatter would fold into a staircase
#define TARNWICK_COLOR_ROLES(X)                                                                                        \
    X(primary)                                                                                                         \
    X(onPrimary)                                                                                                       \
    X(primaryContainer)                                                                                                \
    X(onPrimaryContainer)                                                                                              \
    X(inversePrimary)                                                                                                  \
    X(secondary)                                                                                                       \
    X(onSecondary)                                                                                                     \
    X(secondaryContainer)                                                                                              \
    X(onSecondaryContainer)                                                                                            \
    X(tertiary)                                                                                                        \
    X(onTertiary)                                                                                                      \
    X(tertiaryContainer)                                                                                               \
    X(onTertiaryContainer)                                                                                             \
    X(error)                                                                                                           \
    X(onError)                                                                                                         \
    X(errorContainer)                                                                                                  \
    X(onErrorContainer)                                                                                                \
    X(surface)                                                                                                         \
    X(surfaceDim)                                                                                                      \
    X(surfaceBright)                                                                                                   \
    X(surfaceContainerLowest)                                                                                          \
    X(surfaceContainerLow)                                                                                             \
    X(surfaceContainer)                                                                                                \
    X(surfaceContainerHigh)                                                                                            \
    X(surfaceContainerHighest)                                                                                         \
    X(onSurface)                                                                                                       \
    X(surfaceVariant)                                                                                                  \
    X(onSurfaceVariant)                                                                                                \
    X(inverseSurface)                                                                                                  \
    X(inverseOnSurface)                                                                                                \
    X(outline)                                                                                                         \
    X(outlineVariant)                                                                                                  \
    X(shadow)                                                                                                          \
    X(scrim)                                                                                                           \
    X(surfaceTint)                                                                                                     \
    X(background)                                                                                                      \
    X(onBackground)                                                                                                    \
    X(primaryFixed)                                                                                                    \
    X(primaryFixedDim)                                                                                                 \
    X(onPrimaryFixed)                                                                                                  \
    X(onPrimaryFixedVariant)                                                                                           \
    X(secondaryFixed)                                                                                                  \
    X(secondaryFixedDim)                                                                                               \
    X(onSecondaryFixed)                                                                                                \
    X(onSecondaryFixedVariant)                                                                                         \
    X(tertiaryFixed)                                                                                                   \
    X(tertiaryFixedDim)                                                                                                \
    X(onTertiaryFixed)                                                                                                 \
    X(onTertiaryFixedVariant)
// clang-format on

enum class ColorRole {
#define TARNWICK_ROLE_ENUM(name) name,
    TARNWICK_COLOR_ROLES(TARNWICK_ROLE_ENUM)
#undef TARNWICK_ROLE_ENUM
};

inline constexpr std::size_t kColorRoleCount = 0
// NOLINTNEXTLINE(bugprone-macro-parentheses): each use is one term of the sum
#define TARNWICK_ROLE_COUNT(name) +1
    TARNWICK_COLOR_ROLES(TARNWICK_ROLE_COUNT)
#undef TARNWICK_ROLE_COUNT
    ;

// The role names as QML and the tests know them ("primary", "onPrimary", ...).
const std::array<const char *, kColorRoleCount> &colorRoleNames();

enum class Brightness { light, dark };

// A generated Material 3 colour scheme: one opaque colour per role.
class ColorScheme {
public:
    // The tonal-spot variant at standard contrast, generated from a seed colour.
    static ColorScheme tonalSpot(QRgb seed, Brightness brightness);

    QRgb operator[](ColorRole role) const { return m_colors[static_cast<std::size_t>(role)]; }
    QColor color(ColorRole role) const { return QColor::fromRgb((*this)[role]); }
    Brightness brightness() const { return m_brightness; }

    bool operator==(const ColorScheme &) const = default;

private:
    Brightness m_brightness = Brightness::light;
    std::array<QRgb, kColorRoleCount> m_colors {};
};

} // namespace tarnwick::theme
