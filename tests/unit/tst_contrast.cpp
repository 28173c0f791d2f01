#include "core/theme/app_theme.h"
#include "core/theme/color_scheme.h"

#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstring>

using namespace tarnwick::theme;

namespace {

// WCAG 2.1 relative luminance and contrast ratio, written out from the
// definition so that the application's own copy is checked against it.
double luminance(QRgb rgb)
{
    auto linear = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(rgb)) + 0.7152 * linear(qGreen(rgb)) + 0.0722 * linear(qBlue(rgb));
}

double ratio(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

ColorRole role(const char *name)
{
    const auto &names = colorRoleNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (std::strcmp(names[i], name) == 0)
            return static_cast<ColorRole>(i);
    }
    qFatal("no colour role %s", name);
}

// Foreground on background, as the components draw them, and the ratio the
// use needs: 4.5 for text, 3 for icons, outlines and the focus ring.
struct Pair {
    const char *foreground;
    const char *background;
    double minimum;
};

const char *const kSurfaces[]
    = { "surface", "surfaceContainerLow", "surfaceContainer", "surfaceContainerHigh", "surfaceContainerHighest" };

QList<Pair> pairs()
{
    QList<Pair> list {
        // Buttons, chips of colour and their labels.
        { "onPrimary", "primary", 4.5 },
        { "onPrimaryContainer", "primaryContainer", 4.5 },
        { "onSecondary", "secondary", 4.5 },
        { "onSecondaryContainer", "secondaryContainer", 4.5 },
        { "onTertiary", "tertiary", 4.5 },
        { "onTertiaryContainer", "tertiaryContainer", 4.5 },
        { "onError", "error", 4.5 },
        { "onErrorContainer", "errorContainer", 4.5 },
        // The message bar: its text and its action.
        { "inverseOnSurface", "inverseSurface", 4.5 },
        { "inversePrimary", "inverseSurface", 4.5 },
    };
    for (const char *surface : kSurfaces) {
        // Body text, secondary lines, text buttons and headings, error lines.
        list.append({ "onSurface", surface, 4.5 });
        list.append({ "onSurfaceVariant", surface, 4.5 });
        list.append({ "primary", surface, 4.5 });
        list.append({ "error", surface, 4.5 });
        // Field and button outlines, the focus ring.
        list.append({ "outline", surface, 3.0 });
        list.append({ "secondary", surface, 3.0 });
    }
    return list;
}

} // namespace

class ContrastTest : public QObject {
    Q_OBJECT

    static void addThemeRows()
    {
        QTest::addColumn<QString>("seed");
        QTest::addColumn<bool>("dark");
        for (const PaletteEntry &entry : seedPalette()) {
            QTest::addRow("%s light", qPrintable(entry.name)) << entry.name << false;
            QTest::addRow("%s dark", qPrintable(entry.name)) << entry.name << true;
        }
    }

private slots:
    void schemePairsMeetWcagAA_data() { addThemeRows(); }
    void schemePairsMeetWcagAA()
    {
        QFETCH(QString, seed);
        QFETCH(bool, dark);
        const Brightness brightness = dark ? Brightness::dark : Brightness::light;
        const ColorScheme scheme = buildAppTheme(seed, brightness).scheme;
        QStringList failures;
        for (const Pair &pair : pairs()) {
            const double r = ratio(scheme[role(pair.foreground)], scheme[role(pair.background)]);
            if (r < pair.minimum)
                failures << QStringLiteral("%1 on %2: %3 < %4")
                                .arg(QLatin1String(pair.foreground), QLatin1String(pair.background))
                                .arg(r, 0, 'f', 2)
                                .arg(pair.minimum);
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
    }

    // The colours outside the scheme, on every surface they sit on.
    void extraColoursStandOut_data() { addThemeRows(); }
    void extraColoursStandOut()
    {
        QFETCH(QString, seed);
        QFETCH(bool, dark);
        const Brightness brightness = dark ? Brightness::dark : Brightness::light;
        const ColorScheme scheme = buildAppTheme(seed, brightness).scheme;
        for (const char *surface : { "surface", "surfaceContainerLow", "surfaceContainer" }) {
            const QRgb background = scheme[role(surface)];
            QVERIFY2(ratio(warningColor(brightness).rgb(), background) >= 4.5, surface);
            QVERIFY2(ratio(folderColor(brightness).rgb(), background) >= 3.0, surface);
        }
    }

    void theCheckMarkStandsOutOnEverySwatch()
    {
        for (const PaletteEntry &entry : seedPalette()) {
            const QColor mark = markColorOn(entry.color);
            QVERIFY2(ratio(mark.rgb(), entry.color.rgb()) >= 3.0, qPrintable(entry.name));
            // White wherever white is enough.
            if (ratio(QColor(Qt::white).rgb(), entry.color.rgb()) >= 3.0)
                QCOMPARE(mark, QColor(Qt::white));
        }
    }

    // The application's own ratio agrees with the definition.
    void contrastRatioFollowsTheDefinition()
    {
        const QList<QPair<QColor, QColor>> samples { { Qt::black, Qt::white }, { QColor(0x77, 0x77, 0x77), Qt::white },
            { QColor(0x00, 0x6A, 0x60), QColor(0xF4, 0xFB, 0xF8) }, { Qt::white, Qt::white } };
        // QColor keeps its channels as floats, hence the tolerance.
        for (const auto &[a, b] : samples)
            QVERIFY2(std::abs(contrastRatio(a, b) - ratio(a.rgb(), b.rgb())) < 1e-6, qPrintable(a.name() + b.name()));
        QVERIFY(std::abs(contrastRatio(Qt::black, Qt::white) - 21.0) < 1e-6);
    }
};

QTEST_GUILESS_MAIN(ContrastTest)
#include "tst_contrast.moc"
