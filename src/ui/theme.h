/*
 * Gives QML one object to read its styling from; seedName and mode are the properties that can be
 * written. Those two and the platform's brightness decide the target scheme. The role getters do
 * not read that target but m_shown, the colours as they stand at this moment of a change, so
 * bindings follow a transition without knowing about it. All role properties share the signal
 * colorsChanged, and one emission refreshes every binding to a role. Fonts, shapes and opacities
 * are declared CONSTANT, so QML does not watch them and would miss a later change.
 */
#pragma once

#include "core/theme/color_scheme.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QVariantAnimation>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace tarnwick {

// The QML singleton Theme: every colour role of the current Material 3 scheme,
// the type scale, shapes and state-layer opacities. The application binds
// seedName and mode to the user's theme settings; on every change of the
// scheme each colour moves from the colour shown towards the new one over
// animationDuration milliseconds.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QString seedName READ seedName WRITE setSeedName NOTIFY seedNameChanged)
    // "system", "light" or "dark"; system follows the platform's setting.
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
    Q_PROPERTY(bool systemDark READ systemDark NOTIFY systemDarkChanged)
    Q_PROPERTY(int animationDuration READ animationDuration CONSTANT)
    Q_PROPERTY(bool animating READ animating NOTIFY animatingChanged)
    // [{name, color}] of the seed palette, in swatch order.
    Q_PROPERTY(QVariantList palette READ palette CONSTANT)

    // The colour roles; names as in colorRoleNames().
    Q_PROPERTY(QColor primary READ primary NOTIFY colorsChanged)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY colorsChanged)
    Q_PROPERTY(QColor primaryContainer READ primaryContainer NOTIFY colorsChanged)
    Q_PROPERTY(QColor onPrimaryContainer READ onPrimaryContainer NOTIFY colorsChanged)
    Q_PROPERTY(QColor inversePrimary READ inversePrimary NOTIFY colorsChanged)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY colorsChanged)
    Q_PROPERTY(QColor onSecondary READ onSecondary NOTIFY colorsChanged)
    Q_PROPERTY(QColor secondaryContainer READ secondaryContainer NOTIFY colorsChanged)
    Q_PROPERTY(QColor onSecondaryContainer READ onSecondaryContainer NOTIFY colorsChanged)
    Q_PROPERTY(QColor tertiary READ tertiary NOTIFY colorsChanged)
    Q_PROPERTY(QColor onTertiary READ onTertiary NOTIFY colorsChanged)
    Q_PROPERTY(QColor tertiaryContainer READ tertiaryContainer NOTIFY colorsChanged)
    Q_PROPERTY(QColor onTertiaryContainer READ onTertiaryContainer NOTIFY colorsChanged)
    Q_PROPERTY(QColor error READ error NOTIFY colorsChanged)
    Q_PROPERTY(QColor onError READ onError NOTIFY colorsChanged)
    Q_PROPERTY(QColor errorContainer READ errorContainer NOTIFY colorsChanged)
    Q_PROPERTY(QColor onErrorContainer READ onErrorContainer NOTIFY colorsChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY colorsChanged)
    Q_PROPERTY(QColor surfaceDim READ surfaceDim NOTIFY colorsChanged)
    Q_PROPERTY(QColor surfaceBright READ surfaceBright NOTIFY colorsChanged)
    Q_PROPERTY(QColor surfaceContainerLowest READ surfaceContainerLowest NOTIFY colorsChanged)
    Q_PROPERTY(QColor surfaceContainerLow READ surfaceContainerLow NOTIFY colorsChanged)
    Q_PROPERTY(QColor surfaceContainer READ surfaceContainer NOTIFY colorsChanged)
    Q_PROPERTY(QColor surfaceContainerHigh READ surfaceContainerHigh NOTIFY colorsChanged)
    Q_PROPERTY(QColor surfaceContainerHighest READ surfaceContainerHighest NOTIFY colorsChanged)
    Q_PROPERTY(QColor onSurface READ onSurface NOTIFY colorsChanged)
    Q_PROPERTY(QColor surfaceVariant READ surfaceVariant NOTIFY colorsChanged)
    Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant NOTIFY colorsChanged)
    Q_PROPERTY(QColor inverseSurface READ inverseSurface NOTIFY colorsChanged)
    Q_PROPERTY(QColor inverseOnSurface READ inverseOnSurface NOTIFY colorsChanged)
    Q_PROPERTY(QColor outline READ outline NOTIFY colorsChanged)
    Q_PROPERTY(QColor outlineVariant READ outlineVariant NOTIFY colorsChanged)
    Q_PROPERTY(QColor shadow READ shadow NOTIFY colorsChanged)
    Q_PROPERTY(QColor scrim READ scrim NOTIFY colorsChanged)
    Q_PROPERTY(QColor surfaceTint READ surfaceTint NOTIFY colorsChanged)
    Q_PROPERTY(QColor background READ background NOTIFY colorsChanged)
    Q_PROPERTY(QColor onBackground READ onBackground NOTIFY colorsChanged)
    Q_PROPERTY(QColor primaryFixed READ primaryFixed NOTIFY colorsChanged)
    Q_PROPERTY(QColor primaryFixedDim READ primaryFixedDim NOTIFY colorsChanged)
    Q_PROPERTY(QColor onPrimaryFixed READ onPrimaryFixed NOTIFY colorsChanged)
    Q_PROPERTY(QColor onPrimaryFixedVariant READ onPrimaryFixedVariant NOTIFY colorsChanged)
    Q_PROPERTY(QColor secondaryFixed READ secondaryFixed NOTIFY colorsChanged)
    Q_PROPERTY(QColor secondaryFixedDim READ secondaryFixedDim NOTIFY colorsChanged)
    Q_PROPERTY(QColor onSecondaryFixed READ onSecondaryFixed NOTIFY colorsChanged)
    Q_PROPERTY(QColor onSecondaryFixedVariant READ onSecondaryFixedVariant NOTIFY colorsChanged)
    Q_PROPERTY(QColor tertiaryFixed READ tertiaryFixed NOTIFY colorsChanged)
    Q_PROPERTY(QColor tertiaryFixedDim READ tertiaryFixedDim NOTIFY colorsChanged)
    Q_PROPERTY(QColor onTertiaryFixed READ onTertiaryFixed NOTIFY colorsChanged)
    Q_PROPERTY(QColor onTertiaryFixedVariant READ onTertiaryFixedVariant NOTIFY colorsChanged)

    // Colours beside the scheme (see theme::warningColor), for the brightness shown.
    Q_PROPERTY(QColor warning READ warning NOTIFY darkChanged)
    Q_PROPERTY(QColor folder READ folder NOTIFY darkChanged)

    // Type: Roboto, and the Material icon font (icons by ligature name).
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(QString iconFontFamily READ iconFontFamily CONSTANT)
    Q_PROPERTY(QFont displaySmall READ displaySmall CONSTANT)
    Q_PROPERTY(QFont headlineSmall READ headlineSmall CONSTANT)
    Q_PROPERTY(QFont titleLarge READ titleLarge CONSTANT)
    Q_PROPERTY(QFont titleMedium READ titleMedium CONSTANT)
    Q_PROPERTY(QFont titleSmall READ titleSmall CONSTANT)
    Q_PROPERTY(QFont bodyLarge READ bodyLarge CONSTANT)
    Q_PROPERTY(QFont bodyMedium READ bodyMedium CONSTANT)
    Q_PROPERTY(QFont bodySmall READ bodySmall CONSTANT)
    Q_PROPERTY(QFont labelLarge READ labelLarge CONSTANT)
    Q_PROPERTY(QFont labelMedium READ labelMedium CONSTANT)
    Q_PROPERTY(QFont labelSmall READ labelSmall CONSTANT)

    // Corner radii and state-layer opacities.
    Q_PROPERTY(int shapeExtraSmall READ shapeExtraSmall CONSTANT)
    Q_PROPERTY(int shapeSmall READ shapeSmall CONSTANT)
    Q_PROPERTY(int shapeMedium READ shapeMedium CONSTANT)
    Q_PROPERTY(int shapeLarge READ shapeLarge CONSTANT)
    Q_PROPERTY(int shapeExtraLarge READ shapeExtraLarge CONSTANT)
    Q_PROPERTY(qreal hoverOpacity READ hoverOpacity CONSTANT)
    Q_PROPERTY(qreal focusOpacity READ focusOpacity CONSTANT)
    Q_PROPERTY(qreal pressedOpacity READ pressedOpacity CONSTANT)
    Q_PROPERTY(qreal disabledContentOpacity READ disabledContentOpacity CONSTANT)
    Q_PROPERTY(qreal disabledContainerOpacity READ disabledContainerOpacity CONSTANT)

public:
    // Feeds the QML property animationDuration as well, so an animation in QML that binds to it
    // lasts as long as the colour change: begun at 0 ms, done at 200 ms.
    static constexpr int kAnimationDurationMs = 200;

    // The default argument makes the class default-constructible, which the QML engine needs to
    // create a singleton that has no static create function.
    explicit Theme(QObject *parent = nullptr);

    QString seedName() const { return m_seedName; }
    void setSeedName(const QString &name);
    // The setting as stored, not its outcome: it can read "system" while dark() tells which
    // brightness that came to.
    QString mode() const { return m_mode; }
    void setMode(const QString &mode);
    // The brightness in effect. It can differ from systemDark(), for example when mode is "light"
    // on a platform set to dark.
    bool dark() const { return m_dark; }
    bool systemDark() const { return m_systemDark; }
    int animationDuration() const { return kAnimationDurationMs; }
    // Read from the animation itself rather than from a flag, so the two cannot disagree. A paused
    // animation counts as not animating. Bindings still depend on animatingChanged being emitted
    // whenever this state changes.
    bool animating() const { return m_animation.state() == QAbstractAnimation::Running; }
    QVariantList palette() const;

    // The colour shown now for a role (mid-way while a change animates).
    QColor color(theme::ColorRole role) const { return m_shown[static_cast<std::size_t>(role)]; }
// Writes one getter per role. The same word becomes the method name and the enumerator, so a role
// called surfaceDim yields surfaceDim() returning color(theme::ColorRole::surfaceDim).
#define TARNWICK_ROLE_GETTER(name)                                                                                     \
    QColor name() const                                                                                                \
    {                                                                                                                  \
        return color(theme::ColorRole::name);                                                                          \
    }
    // The role list drives the getters but not the Q_PROPERTY lines above, since moc needs those
    // written out. A role added to the list gets its C++ getter here and stays invisible to QML
    // until a property is added by hand; a property without a role fails to compile.
    TARNWICK_COLOR_ROLES(TARNWICK_ROLE_GETTER)
#undef TARNWICK_ROLE_GETTER

    QString fontFamily() const
    {
        // Exposed as a CONSTANT property, so the member has to hold its final value before QML
        // first reads it.
        return m_fontFamily;
    }
    QString iconFontFamily() const
    {
        return m_iconFontFamily;
    }
    QFont displaySmall() const
    {
        // The type scale passes pixel size, weight and letter spacing to font(), which builds a
        // new QFont on each call; the scale has no stored fonts to keep up to date.
        return font(36, QFont::Normal, 0);
    }
    QFont headlineSmall() const
    {
        return font(24, QFont::Normal, 0);
    }
    QFont titleLarge() const
    {
        return font(22, QFont::Normal, 0);
    }
    QFont titleMedium() const
    {
        return font(16, QFont::Medium, 0.15);
    }
    QFont titleSmall() const
    {
        // The same three values as labelLarge(), so a change to one of the two makes them differ
        // on screen.
        return font(14, QFont::Medium, 0.1);
    }
    QFont bodyLarge() const
    {
        return font(16, QFont::Normal, 0.5);
    }
    QFont bodyMedium() const
    {
        return font(14, QFont::Normal, 0.25);
    }
    QFont bodySmall() const
    {
        return font(12, QFont::Normal, 0.4);
    }
    QFont labelLarge() const
    {
        return font(14, QFont::Medium, 0.1);
    }
    QFont labelMedium() const
    {
        return font(12, QFont::Medium, 0.5);
    }
    QFont labelSmall() const
    {
        // The smallest step of the scale, 11 pixels, with medium weight and wide spacing.
        return font(11, QFont::Medium, 0.5);
    }

    int shapeExtraSmall() const
    {
        // Radii grow from 4 to 28 over the five shapes; callers may rely on that order.
        return 4;
    }
    int shapeSmall() const
    {
        return 8;
    }
    int shapeMedium() const
    {
        return 12;
    }
    int shapeLarge() const
    {
        return 16;
    }
    int shapeExtraLarge() const
    {
        // A radius of 28 turns the ends of an item 56 pixels high into half circles; a lower item
        // needs a smaller radius for the same look.
        return 28;
    }
    qreal hoverOpacity() const
    {
        // The share of the overlay colour in the mix. Black at 0.08 over white leaves 255 * 0.92,
        // about 235, in each channel.
        return 0.08;
    }
    qreal focusOpacity() const
    {
        return 0.10;
    }
    qreal pressedOpacity() const
    {
        // Equal to focusOpacity(), so the overlay alone does not tell a pressed item from a
        // focused one.
        return 0.10;
    }
    qreal disabledContentOpacity() const
    {
        // Content stays stronger than its container when disabled, 0.38 against 0.12, so a label
        // can still be made out on its faded background.
        return 0.38;
    }
    qreal disabledContainerOpacity() const
    {
        return 0.12;
    }

    // Not part of the role arrays: this and folder() notify through darkChanged, so bindings to
    // them are read again when the brightness flips and not at each colorsChanged.
    QColor warning() const;
    QColor folder() const;

    // The colour with another opacity.
    Q_INVOKABLE QColor alpha(const QColor &color, qreal opacity) const;
    // White or black, whichever stands out on fill.
    Q_INVOKABLE QColor markOn(const QColor &fill) const;

signals:
    void seedNameChanged();
    void modeChanged();
    // Also the notifier of warning and folder, so it must be emitted for their sake too whenever
    // m_dark changes.
    void darkChanged();
    void systemDarkChanged();
    void animatingChanged();
    // Has to follow every write to m_shown; without it QML keeps painting the colours it read
    // before.
    void colorsChanged();

protected:
    // Called for events of objects on which this one is installed as a filter. Returning true
    // would keep an event from the watched object, so events that are merely observed must pass
    // on.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using Colors = std::array<QColor, theme::kColorRoleCount>;

    // Common builder of the type scale; pixelSize is in pixels, not points, so text does not scale
    // with the screen's point size.
    QFont font(int pixelSize, QFont::Weight weight, qreal letterSpacing) const;
    void readSystemDark();
    // Starts moving from what is shown to the scheme of the current seed and brightness.
    void retarget();
    // A window is being made and has drawn nothing yet (start-up).
    static bool windowNotYetShown();
    // Takes progress as a fraction of the change from m_from to m_to, with m_shown as what the
    // getters see.
    void step(qreal progress);

    // This seed and the mode below hold until the application's bindings write their own values.
    QString m_seedName = QStringLiteral("Teal");
    QString m_mode = QStringLiteral("system");
    // Kept apart from m_dark so that the platform's setting is known even while mode overrides it.
    bool m_systemDark = false;
    bool m_dark = false;
    // The three arrays are indexed by ColorRole and have one place per role. Their QColors start
    // out invalid, so m_shown must be filled before QML reads a colour.
    Colors m_from {};
    Colors m_to {};
    Colors m_shown {};
    // Held by value, so it ends with the Theme and needs no parent.
    QVariantAnimation m_animation;
    QString m_fontFamily;
    QString m_iconFontFamily;
};

} // namespace tarnwick
