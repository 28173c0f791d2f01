#include "ui/theme.h"

#include "core/theme/app_theme.h"

#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QVariantMap>
#include <QWindow>
#include <algorithm>

namespace tarnwick {

namespace {

// Registers a bundled font once per process; returns its family.
QString loadFont(const QString &resource, const QString &fallback)
{
    const int id = QFontDatabase::addApplicationFont(resource);
    const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    return families.isEmpty() ? fallback : families.first();
}

QColor blend(const QColor &from, const QColor &to, qreal t)
{
    // Mixed in double, stored as the float QColor keeps.
    const auto mix = [t](float a, float b) { return static_cast<float>(a + (b - a) * t); };
    return QColor::fromRgbF(
        mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()), mix(from.blueF(), to.blueF()));
}

} // namespace

Theme::Theme(QObject *parent)
    : QObject(parent)
{
    static const QString roboto = [] {
        loadFont(QStringLiteral(":/Tarnwick/Ui/fonts/Roboto-Medium.ttf"), {});
        loadFont(QStringLiteral(":/Tarnwick/Ui/fonts/Roboto-Bold.ttf"), {});
        return loadFont(QStringLiteral(":/Tarnwick/Ui/fonts/Roboto-Regular.ttf"), QStringLiteral("Roboto"));
    }();
    static const QString icons
        = loadFont(QStringLiteral(":/Tarnwick/Ui/fonts/MaterialIcons-Regular.ttf"), QStringLiteral("Material Icons"));
    m_fontFamily = roboto;
    m_iconFontFamily = icons;

    m_systemDark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    m_dark = m_mode == QLatin1String("dark") || (m_mode != QLatin1String("light") && m_systemDark);
    const theme::AppTheme initial
        = theme::buildAppTheme(m_seedName, m_dark ? theme::Brightness::dark : theme::Brightness::light);
    for (std::size_t i = 0; i < theme::kColorRoleCount; ++i)
        m_shown[i] = initial.scheme.color(static_cast<theme::ColorRole>(i));
    m_from = m_to = m_shown;

    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(kAnimationDurationMs);
    connect(
        &m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) { step(value.toReal()); });
    connect(&m_animation, &QAbstractAnimation::stateChanged, this, &Theme::animatingChanged);
    if (qApp)
        qApp->installEventFilter(this);
}

void Theme::setSeedName(const QString &name)
{
    if (name == m_seedName)
        return;
    m_seedName = name;
    emit seedNameChanged();
    retarget();
}

void Theme::setMode(const QString &mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    emit modeChanged();
    retarget();
}

QVariantList Theme::palette() const
{
    QVariantList out;
    for (const theme::PaletteEntry &entry : theme::seedPalette())
        out.append(QVariantMap { { QStringLiteral("name"), entry.name }, { QStringLiteral("color"), entry.color } });
    return out;
}

QColor Theme::warning() const
{
    return theme::warningColor(m_dark ? theme::Brightness::dark : theme::Brightness::light);
}

QColor Theme::folder() const
{
    return theme::folderColor(m_dark ? theme::Brightness::dark : theme::Brightness::light);
}

QColor Theme::markOn(const QColor &fill) const
{
    return theme::markColorOn(fill);
}

QColor Theme::alpha(const QColor &color, qreal opacity) const
{
    QColor out = color;
    out.setAlphaF(static_cast<float>(opacity));
    return out;
}

QFont Theme::font(int pixelSize, QFont::Weight weight, qreal letterSpacing) const
{
    QFont out(m_fontFamily);
    out.setPixelSize(pixelSize);
    out.setWeight(weight);
    if (letterSpacing != 0)
        out.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return out;
}

bool Theme::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        readSystemDark();
    return QObject::eventFilter(watched, event);
}

void Theme::readSystemDark()
{
    const bool dark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    if (dark == m_systemDark)
        return;
    m_systemDark = dark;
    emit systemDarkChanged();
    retarget();
}

void Theme::retarget()
{
    const bool dark = m_mode == QLatin1String("dark") || (m_mode != QLatin1String("light") && m_systemDark);
    if (dark != m_dark) {
        m_dark = dark;
        emit darkChanged();
    }
    const theme::AppTheme next
        = theme::buildAppTheme(m_seedName, m_dark ? theme::Brightness::dark : theme::Brightness::light);
    Colors target;
    for (std::size_t i = 0; i < theme::kColorRoleCount; ++i)
        target[i] = next.scheme.color(static_cast<theme::ColorRole>(i));
    if (target == m_to)
        return;
    if (windowNotYetShown()) {
        // The stored look arriving at start-up: the first frame is drawn in
        // it, with nothing to animate from.
        m_animation.stop();
        m_from = m_to = m_shown = target;
        emit colorsChanged();
        return;
    }
    // A change that comes while another runs starts from what is shown.
    m_from = m_shown;
    m_to = target;
    m_animation.stop();
    m_animation.start();
}

bool Theme::windowNotYetShown()
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    return !windows.isEmpty()
        && std::none_of(windows.cbegin(), windows.cend(), [](const QWindow *window) { return window->isExposed(); });
}

void Theme::step(qreal progress)
{
    for (std::size_t i = 0; i < theme::kColorRoleCount; ++i)
        m_shown[i] = progress >= 1.0 ? m_to[i] : blend(m_from[i], m_to[i], progress);
    emit colorsChanged();
}

} // namespace tarnwick
