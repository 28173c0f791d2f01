/*
 * Compares the theme code with fixed reference numbers at three levels: the measuring of a colour
 * as hue, chroma and tone, the solver that turns such a triple back into a colour, and the full
 * scheme built from a named seed. The tables at the top feed the _data slots, which Qt Test runs
 * before the slot of the same name to make one run per row. Colours are compared as six-digit
 * hexadecimal text, so that a failure can be read against the tables. The last slots fix the seed
 * palette and the fallback to Teal for names it does not hold.
 */
#include "core/theme/app_theme.h"
#include "core/theme/color_scheme.h"
#include "core/theme/hct.h"

#include <QTest>
#include <algorithm>
#include <cstring>

using namespace tarnwick::theme;

namespace {

// Reference values computed with the published reference implementation of
// Material dynamic colour (tonal-spot scheme, standard contrast), one row per
// seed name and brightness, one hexadecimal colour per column.
const char *const kColumns[] = {
    "primary",
    "onPrimary",
    "primaryContainer",
    "onPrimaryContainer",
    "inversePrimary",
    "secondary",
    "onSecondary",
    "secondaryContainer",
    "onSecondaryContainer",
    "tertiary",
    "onTertiary",
    "tertiaryContainer",
    "onTertiaryContainer",
    "error",
    "onError",
    "errorContainer",
    "onErrorContainer",
    "surface",
    "surfaceDim",
    "surfaceBright",
    "surfaceContainerLowest",
    "surfaceContainerLow",
    "surfaceContainer",
    "surfaceContainerHigh",
    "surfaceContainerHighest",
    "onSurface",
    "surfaceVariant",
    "onSurfaceVariant",
    "inverseSurface",
    "inverseOnSurface",
    "outline",
    "outlineVariant",
    "shadow",
    "scrim",
    "surfaceTint",
    "background",
    "onBackground",
    "primaryFixed",
    "primaryFixedDim",
    "onPrimaryFixed",
    "onPrimaryFixedVariant",
    "secondaryFixed",
    "secondaryFixedDim",
    "onSecondaryFixed",
    "onSecondaryFixedVariant",
    "tertiaryFixed",
    "tertiaryFixedDim",
    "onTertiaryFixed",
    "onTertiaryFixedVariant",
};

// One expected scheme. The colors string holds one six-digit value for each entry of kColumns, in
// the same order and separated by spaces; seed is the name given to buildAppTheme.
struct ReferenceRow {
    const char *seed;
    // Either "light" or "dark"; the data slot treats anything other than exactly "dark" as light.
    const char *brightness;
    const char *colors;
};

// Values pair with kColumns by position: in the first row, 006A60 is primary, FFFFFF is onPrimary
// and 9EF2E4 is primaryContainer. Adding, removing or moving a column means changing every row in
// the same way. The literal pieces of a row are joined by the compiler, so each piece but the last
// needs its trailing space; without it two colours would fuse into one twelve-digit word and the
// row would come up one short.
const ReferenceRow kReference[] = {
    { "Teal", "light",
        "006A60 FFFFFF 9EF2E4 005048 82D5C8 4A635F FFFFFF CCE8E2 334B47 456179 FFFFFF CCE5FF 2D4961 BA1A1A "
        "FFFFFF FFDAD6 93000A F4FBF8 D5DBD9 F4FBF8 FFFFFF EFF5F2 E9EFED E3EAE7 DDE4E1 161D1C DAE5E1 3F4947 "
        "2B3230 ECF2EF 6F7977 BEC9C6 000000 000000 006A60 F4FBF8 161D1C 9EF2E4 82D5C8 00201C 005048 CCE8E2 "
        "B1CCC6 05201C 334B47 CCE5FF ADCAE6 001E31 2D4961" },
    { "Teal", "dark",
        "82D5C8 003731 005048 9EF2E4 006A60 B1CCC6 1C3531 334B47 CCE8E2 ADCAE6 153349 2D4961 CCE5FF FFB4AB "
        "690005 93000A FFDAD6 0E1513 0E1513 343B39 090F0E 161D1C 1A2120 252B2A 303635 DDE4E1 3F4947 BEC9C6 "
        "DDE4E1 2B3230 899390 3F4947 000000 000000 82D5C8 0E1513 DDE4E1 9EF2E4 82D5C8 00201C 005048 CCE8E2 "
        "B1CCC6 05201C 334B47 CCE5FF ADCAE6 001E31 2D4961" },
    { "Blue", "light",
        "36618E FFFFFF D1E4FF 194975 A0CAFD 535F70 FFFFFF D7E3F7 3B4858 6B5778 FFFFFF F2DAFF 523F5F BA1A1A "
        "FFFFFF FFDAD6 93000A F8F9FF D8DAE0 F8F9FF FFFFFF F2F3FA ECEEF4 E6E8EE E1E2E8 191C20 DFE2EB 43474E "
        "2E3135 EFF0F7 73777F C3C7CF 000000 000000 36618E F8F9FF 191C20 D1E4FF A0CAFD 001D36 194975 D7E3F7 "
        "BBC7DB 101C2B 3B4858 F2DAFF D6BEE4 251431 523F5F" },
    { "Blue", "dark",
        "A0CAFD 003258 194975 D1E4FF 36618E BBC7DB 253140 3B4858 D7E3F7 D6BEE4 3B2948 523F5F F2DAFF FFB4AB "
        "690005 93000A FFDAD6 111418 111418 36393E 0B0E13 191C20 1D2024 272A2F 32353A E1E2E8 43474E C3C7CF "
        "E1E2E8 2E3135 8D9199 43474E 000000 000000 A0CAFD 111418 E1E2E8 D1E4FF A0CAFD 001D36 194975 D7E3F7 "
        "BBC7DB 101C2B 3B4858 F2DAFF D6BEE4 251431 523F5F" },
    { "Indigo", "light",
        "515B92 FFFFFF DEE0FF 394379 BAC3FF 5B5D72 FFFFFF E0E1F9 434659 77536D FFFFFF FFD7F1 5D3C55 BA1A1A "
        "FFFFFF FFDAD6 93000A FBF8FF DBD9E0 FBF8FF FFFFFF F5F2FA EFEDF4 E9E7EF E4E1E9 1B1B21 E3E1EC 46464F "
        "303036 F2EFF7 767680 C7C5D0 000000 000000 515B92 FBF8FF 1B1B21 DEE0FF BAC3FF 0B154B 394379 E0E1F9 "
        "C3C5DD 181A2C 434659 FFD7F1 E6BAD7 2D1228 5D3C55" },
    { "Indigo", "dark",
        "BAC3FF 222C61 394379 DEE0FF 515B92 C3C5DD 2D2F42 434659 E0E1F9 E6BAD7 44263D 5D3C55 FFD7F1 FFB4AB "
        "690005 93000A FFDAD6 121318 121318 39393F 0D0E13 1B1B21 1F1F25 29292F 34343A E4E1E9 46464F C7C5D0 "
        "E4E1E9 303036 90909A 46464F 000000 000000 BAC3FF 121318 E4E1E9 DEE0FF BAC3FF 0B154B 394379 E0E1F9 "
        "C3C5DD 181A2C 434659 FFD7F1 E6BAD7 2D1228 5D3C55" },
    { "Purple", "light",
        "68548E FFFFFF EBDDFF 4F3D74 D3BCFD 635B70 FFFFFF E9DEF8 4B4358 7E525D FFFFFF FFD9E1 643B46 BA1A1A "
        "FFFFFF FFDAD6 93000A FEF7FF DED8E0 FEF7FF FFFFFF F8F1FA F2ECF4 EDE6EE E7E0E8 1D1B20 E7E0EB 49454E "
        "322F35 F5EFF7 7A757F CBC4CF 000000 000000 68548E FEF7FF 1D1B20 EBDDFF D3BCFD 230F46 4F3D74 E9DEF8 "
        "CDC2DB 1F182B 4B4358 FFD9E1 F0B7C5 31101B 643B46" },
    { "Purple", "dark",
        "D3BCFD 38265C 4F3D74 EBDDFF 68548E CDC2DB 342D40 4B4358 E9DEF8 F0B7C5 4A2530 643B46 FFD9E1 FFB4AB "
        "690005 93000A FFDAD6 151218 151218 3B383E 0F0D13 1D1B20 211F24 2C292F 36343A E7E0E8 49454E CBC4CF "
        "E7E0E8 322F35 948F99 49454E 000000 000000 D3BCFD 151218 E7E0E8 EBDDFF D3BCFD 230F46 4F3D74 E9DEF8 "
        "CDC2DB 1F182B 4B4358 FFD9E1 F0B7C5 31101B 643B46" },
    { "Pink", "light",
        "8E4957 FFFFFF FFD9DE 71333F FFB2BE 75565B FFFFFF FFD9DE 5C3F43 795831 FFFFFF FFDDBA 5F411C BA1A1A "
        "FFFFFF FFDAD6 93000A FFF8F7 E7D6D7 FFF8F7 FFFFFF FFF0F1 FBEAEB F5E4E5 F0DEE0 22191A F3DDDF 524345 "
        "382E2F FEEDEE 847375 D6C2C3 000000 000000 8E4957 FFF8F7 22191A FFD9DE FFB2BE 3B0716 71333F FFD9DE "
        "E5BDC2 2C1519 5C3F43 FFDDBA EBBF90 2B1700 5F411C" },
    { "Pink", "dark",
        "FFB2BE 561D2A 71333F FFD9DE 8E4957 E5BDC2 43292D 5C3F43 FFD9DE EBBF90 452B08 5F411C FFDDBA FFB4AB "
        "690005 93000A FFDAD6 191112 191112 413738 140C0D 22191A 261D1E 312829 3C3233 F0DEE0 524345 D6C2C3 "
        "F0DEE0 382E2F 9F8C8E 524345 000000 000000 FFB2BE 191112 F0DEE0 FFD9DE FFB2BE 3B0716 71333F FFD9DE "
        "E5BDC2 2C1519 5C3F43 FFDDBA EBBF90 2B1700 5F411C" },
    { "Red", "light",
        "904A42 FFFFFF FFDAD5 73342C FFB4A9 775652 FFFFFF FFDAD5 5D3F3B 705C2E FFFFFF FCDFA6 574419 BA1A1A "
        "FFFFFF FFDAD6 93000A FFF8F7 E8D6D3 FFF8F7 FFFFFF FFF0EE FCEAE7 F7E4E1 F1DEDC 231918 F5DDDA 534341 "
        "392E2C FFEDEA 857370 D8C2BE 000000 000000 904A42 FFF8F7 231918 FFDAD5 FFB4A9 3B0906 73342C FFDAD5 "
        "E7BDB7 2C1512 5D3F3B FCDFA6 DFC38C 261A00 574419" },
    { "Red", "dark",
        "FFB4A9 561E18 73342C FFDAD5 904A42 E7BDB7 442926 5D3F3B FFDAD5 DFC38C 3E2E04 574419 FCDFA6 FFB4AB "
        "690005 93000A FFDAD6 1A1110 1A1110 423735 140C0B 231918 271D1C 322826 3D3231 F1DEDC 534341 D8C2BE "
        "F1DEDC 392E2C A08C89 534341 000000 000000 FFB4A9 1A1110 F1DEDC FFDAD5 FFB4A9 3B0906 73342C FFDAD5 "
        "E7BDB7 2C1512 5D3F3B FCDFA6 DFC38C 261A00 574419" },
    { "Orange", "light",
        "8F4C38 FFFFFF FFDBD1 723523 FFB5A0 77574E FFFFFF FFDBD1 5D4037 6C5D2F FFFFFF F5E1A7 534619 BA1A1A "
        "FFFFFF FFDAD6 93000A FFF8F6 E8D6D2 FFF8F6 FFFFFF FFF1ED FCEAE5 F7E4E0 F1DFDA 231917 F5DED8 53433F "
        "392E2B FFEDE8 85736E D8C2BC 000000 000000 8F4C38 FFF8F6 231917 FFDBD1 FFB5A0 3A0B01 723523 FFDBD1 "
        "E7BDB2 2C150F 5D4037 F5E1A7 D8C58D 231B00 534619" },
    { "Orange", "dark",
        "FFB5A0 561F0F 723523 FFDBD1 8F4C38 E7BDB2 442A22 5D4037 FFDBD1 D8C58D 3B2F05 534619 F5E1A7 FFB4AB "
        "690005 93000A FFDAD6 1A110F 1A110F 423734 140C0A 231917 271D1B 322825 3D322F F1DFDA 53433F D8C2BC "
        "F1DFDA 392E2B A08C87 53433F 000000 000000 FFB5A0 1A110F F1DFDA FFDBD1 FFB5A0 3A0B01 723523 FFDBD1 "
        "E7BDB2 2C150F 5D4037 F5E1A7 D8C58D 231B00 534619" },
    { "Green", "light",
        "3B6939 FFFFFF BCF0B4 235024 A1D39A 52634F FFFFFF D5E8CF 3B4B38 38656A FFFFFF BCEBF0 1F4D52 BA1A1A "
        "FFFFFF FFDAD6 93000A F7FBF1 D8DBD2 F7FBF1 FFFFFF F1F5EC ECEFE6 E6E9E0 E0E4DB 191D17 DEE5D8 424940 "
        "2D322C EFF2E9 72796F C2C9BD 000000 000000 3B6939 F7FBF1 191D17 BCF0B4 A1D39A 002204 235024 D5E8CF "
        "BACCB3 111F0F 3B4B38 BCEBF0 A0CFD4 002023 1F4D52" },
    { "Green", "dark",
        "A1D39A 0A390F 235024 BCF0B4 3B6939 BACCB3 253423 3B4B38 D5E8CF A0CFD4 00363B 1F4D52 BCEBF0 FFB4AB "
        "690005 93000A FFDAD6 10140F 10140F 363A34 0B0F0A 191D17 1D211B 272B25 323630 E0E4DB 424940 C2C9BD "
        "E0E4DB 2D322C 8C9388 424940 000000 000000 A1D39A 10140F E0E4DB BCF0B4 A1D39A 002204 235024 D5E8CF "
        "BACCB3 111F0F 3B4B38 BCEBF0 A0CFD4 002023 1F4D52" },
};

// Hue, chroma and tone asked of the solver and the colour the reference gives;
// most ask for more chroma than the gamut holds, so the edge search decides.
struct SolverCase {
    double hue;
    double chroma;
    double tone;
    // Written without an alpha byte, as hex() drops alpha from both sides of the comparison.
    QRgb expected;
};

// The rows go round the hue circle and also touch the ends of the tone range, with tone 3 and tone
// 99.5. The last row asks for a chroma of only 5 and expects a near grey, 0x737876, whose channels
// differ by at most 5.
const SolverCase kSolverCases[] = {
    { 0, 150, 20, 0x650033 },
    { 27, 150, 50, 0xEF0005 },
    { 71, 150, 85, 0xFFCB8D },
    { 109, 120, 95, 0xFEF700 },
    { 142, 200, 50, 0x078B00 },
    { 200, 60, 70, 0x00BEC3 },
    { 250, 150, 30, 0x004A78 },
    { 282, 150, 60, 0x7A85FF },
    { 330, 200, 45, 0xB800CB },
    { 15.5, 48, 3, 0x210004 },
    { 99, 36, 99.5, 0xFFFDFF },
    { 180, 5, 50, 0x737876 },
};

QString hex(QRgb rgb)
{
    // The mask removes alpha, which would otherwise add digits in front. Padding to six keeps
    // leading zeros: 0x004A78 would print as 4A78 without it. Upper case matches the spelling in
    // kReference.
    return QStringLiteral("%1").arg(rgb & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

// Gives the position of a name in colorRoleNames(), or -1 when it is not there.
// schemeMatchesReference casts the result to ColorRole, so the order of that list has to agree
// with the values of the enum.
int roleIndex(const char *name)
{
    const auto &names = colorRoleNames();
    // strcmp compares the text; comparing the pointers would depend on whether equal literals
    // share storage.
    const auto it
        = std::find_if(names.begin(), names.end(), [name](const char *n) { return std::strcmp(n, name) == 0; });
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

} // namespace

// Qt Test runs the private slots in the order of declaration, so the check of the column table
// comes before the scheme comparisons that rely on it.
class ColorSchemeTest : public QObject {
    Q_OBJECT
private slots:
    void referenceCoversEveryRole()
    {
        // The three checks together make kColumns a one-to-one match with the roles: equal counts,
        // no unknown column, and each role present exactly once. A new role therefore fails here
        // until the reference has a column for it. The offending name is passed as the failure
        // message.
        QCOMPARE(std::size(kColumns), kColorRoleCount);
        for (const char *column : kColumns)
            QVERIFY2(roleIndex(column) >= 0, column);
        for (const char *name : colorRoleNames())
            QVERIFY2(std::count_if(std::begin(kColumns), std::end(kColumns),
                         [name](const char *c) { return std::strcmp(c, name) == 0; })
                    == 1,
                name);
    }

    void schemeMatchesReference_data()
    {
        QTest::addColumn<QString>("seed");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QStringList>("expected");
        for (const ReferenceRow &row : kReference) {
            // Splits the row into its separate colours; SkipEmptyParts means a doubled space does
            // not create an empty entry that would shift the later columns.
            const QStringList colors = QString::fromLatin1(row.colors).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // The row name joins both fields, as in "Teal light", so one scheme can be picked on
            // the command line.
            QTest::addRow("%s %s", row.seed, row.brightness)
                << QString::fromLatin1(row.seed) << (std::strcmp(row.brightness, "dark") == 0) << colors;
        }
    }

    void schemeMatchesReference()
    {
        QFETCH(QString, seed);
        QFETCH(bool, dark);
        QFETCH(QStringList, expected);
        // Guards the loop below, which uses the index of expected to read kColumns: a row that is
        // too long would run past the end of the table, and one that is too short would leave
        // roles unchecked.
        QCOMPARE(expected.size(), static_cast<qsizetype>(std::size(kColumns)));

        // The whole path is exercised here, from the palette name through the seed colour to the
        // finished scheme.
        const AppTheme theme = buildAppTheme(seed, dark ? Brightness::dark : Brightness::light);
        QCOMPARE(theme.brightness, dark ? Brightness::dark : Brightness::light);
        // Differences are gathered instead of stopping at the first, so one run shows every wrong
        // role of a scheme. An entry reads like "primary: 006A61, expected 006A60".
        QStringList mismatches;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            // Goes from column position to name to role, so the columns need not follow the order
            // of the enum. roleIndex must find the name, which referenceCoversEveryRole checks.
            const QString actual = hex(theme.scheme[static_cast<ColorRole>(roleIndex(kColumns[i]))]);
            if (actual != expected[i])
                mismatches
                    << QStringLiteral("%1: %2, expected %3").arg(QLatin1String(kColumns[i]), actual, expected[i]);
        }
        QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join(QStringLiteral("; "))));
    }

    void solverMatchesReference_data()
    {
        QTest::addColumn<double>("hue");
        QTest::addColumn<double>("chroma");
        QTest::addColumn<double>("tone");
        QTest::addColumn<QString>("expected");
        // %g drops needless zeros, giving names such as "h15.5 c48 t3". The expected colour is
        // stored as text so that a mismatch is reported in hexadecimal, not as a decimal integer.
        for (const SolverCase &c : kSolverCases)
            QTest::addRow("h%g c%g t%g", c.hue, c.chroma, c.tone) << c.hue << c.chroma << c.tone << hex(c.expected);
    }

    void solverMatchesReference()
    {
        QFETCH(double, hue);
        QFETCH(double, chroma);
        QFETCH(double, tone);
        QFETCH(QString, expected);
        // Requires an exact match in all three channels, with no tolerance for rounding.
        QCOMPARE(hex(Hct::from(hue, chroma, tone).argb()), expected);
    }

    void seedsMeasuredAsReference_data()
    {
        QTest::addColumn<QRgb>("argb");
        QTest::addColumn<double>("hue");
        QTest::addColumn<double>("chroma");
        QTest::addColumn<double>("tone");
        // The QRgb casts are needed because a test row must hold exactly the type of its column,
        // and a bare literal of this size is an int. These three colours are also the palette
        // shades of Teal, Orange and Indigo.
        QTest::newRow("teal") << QRgb(0x009688) << 185.47567612785502 << 43.69349885341651 << 55.67520387407937;
        QTest::newRow("deep orange") << QRgb(0xFF5722) << 34.43194370178156 << 83.87790927483093 << 60.06169839781482;
        QTest::newRow("indigo") << QRgb(0x3F51B5) << 278.7121182595295 << 55.44959934285859 << 38.33649398480265;
    }

    void seedsMeasuredAsReference()
    {
        QFETCH(QRgb, argb);
        QFETCH(double, hue);
        QFETCH(double, chroma);
        QFETCH(double, tone);
        const Hct hct = Hct::fromArgb(argb);
        // The tolerance is absolute. QCOMPARE on doubles would use a relative one of about one
        // part in 10^12, stricter than this for values of this size.
        QVERIFY(qAbs(hct.hue() - hue) < 1e-9);
        QVERIFY(qAbs(hct.chroma() - chroma) < 1e-9);
        QVERIFY(qAbs(hct.tone() - tone) < 1e-9);
    }

    void paletteInOrderWithMaterialShades()
    {
        // Names and shades pair up by index, so both lists must change together when the palette
        // does. The shades are in lower case because QColor::name() writes them so.
        const QStringList names { QStringLiteral("Teal"), QStringLiteral("Blue"), QStringLiteral("Indigo"),
            QStringLiteral("Purple"), QStringLiteral("Pink"), QStringLiteral("Red"), QStringLiteral("Orange"),
            QStringLiteral("Green") };
        const QStringList shades { QStringLiteral("#009688"), QStringLiteral("#2196f3"), QStringLiteral("#3f51b5"),
            QStringLiteral("#673ab7"), QStringLiteral("#e91e63"), QStringLiteral("#f44336"), QStringLiteral("#ff5722"),
            QStringLiteral("#4caf50") };
        QStringList actualNames, actualShades;
        for (const PaletteEntry &entry : seedPalette()) {
            actualNames << entry.name;
            actualShades << entry.color.name();
        }
        // Comparing whole lists also fixes the order and the number of entries, so an added or
        // moved colour fails here.
        QCOMPARE(actualNames, names);
        QCOMPARE(actualShades, shades);
        // The lookup by name must agree with the listing.
        for (qsizetype i = 0; i < names.size(); ++i)
            QCOMPARE(paletteColor(names[i]).name(), shades[i]);
    }

    void unknownNameDrawsTeal_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("absent") << QStringLiteral("Magenta");
        // "Orange" is in the palette, so falling back to Teal for this spelling shows that the
        // lookup respects case.
        QTest::newRow("other case") << QStringLiteral("orange");
        QTest::newRow("empty") << QString();
    }

    void unknownNameDrawsTeal()
    {
        QFETCH(QString, name);
        // #009688 is the Teal shade from the palette. Comparing the complete themes as well shows
        // that the fallback holds inside buildAppTheme, for both brightnesses, and not just in the
        // colour lookup.
        QCOMPARE(paletteColor(name).name(), QStringLiteral("#009688"));
        for (Brightness brightness : { Brightness::light, Brightness::dark })
            QCOMPARE(buildAppTheme(name, brightness), buildAppTheme(QStringLiteral("Teal"), brightness));
    }
};

// Supplies a main() with a QCoreApplication, so no display is needed. The .moc include that
// follows brings in the meta-object code for the Q_OBJECT class defined in this source file,
// through which Qt Test finds the slots.
QTEST_GUILESS_MAIN(ColorSchemeTest)
#include "tst_color_scheme.moc"
