/*
 * Tests the two fixed colour palettes and the AppColors lookup that chooses between them. A
 * member-pointer table pairs each palette field with its name, and a parallel table of hex strings
 * holds the expected light and dark values, so one data-driven test checks every field of both
 * palettes. The other tests drive AppColors::current() through a fake system brightness source and
 * a recorded brightness, and check that AppColors::of() takes its palette from the page colour of
 * the widget's window. The recorded brightness and the source are global, so init() clears both
 * before every test function.
 */
#include "core/ui/app_colors.h"

#include "support/fake_system_brightness.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <type_traits>

using namespace quorrel;
using namespace quorrel::core;
using quorrel::test::FakeSystemBrightness;

namespace {

// Pairs a row label with a pointer to one QColor field, so a single palette reference plus the
// pointer (palette.*member) reads any field.
struct NamedColor
{
    const char *name;
    // Pointer to a data member of AppColorPalette; it is applied to whichever palette a row
    // selects.
    QColor AppColorPalette::*member;
};

// In the palette's order.
const NamedColor kColors[] = {
    {"background", &AppColorPalette::background},
    {"backgroundAlt", &AppColorPalette::backgroundAlt},
    {"surface", &AppColorPalette::surface},
    {"card", &AppColorPalette::card},
    {"surfaceMuted", &AppColorPalette::surfaceMuted},
    {"panel", &AppColorPalette::panel},
    {"backgroundDeep", &AppColorPalette::backgroundDeep},
    {"primary", &AppColorPalette::primary},
    {"accent", &AppColorPalette::accent},
    {"tertiary", &AppColorPalette::tertiary},
    {"primarySoft", &AppColorPalette::primarySoft},
    {"accentSoft", &AppColorPalette::accentSoft},
    {"onPrimary", &AppColorPalette::onPrimary},
    {"textPrimary", &AppColorPalette::textPrimary},
    {"textSecondary", &AppColorPalette::textSecondary},
    {"textMuted", &AppColorPalette::textMuted},
    {"border", &AppColorPalette::border},
    {"borderStrong", &AppColorPalette::borderStrong},
    {"success", &AppColorPalette::success},
    {"warning", &AppColorPalette::warning},
    {"danger", &AppColorPalette::danger},
    {"focus", &AppColorPalette::focus},
};

// light, dark
const char *const kExpected[][2] = {
    {"F2F1ED", "15181D"}, {"E8E6E1", "1C2026"}, {"FFFDF9", "1C2026"}, {"FFFFFF", "232830"},
    {"E7E5E0", "2A3038"}, {"FBFAF7", "1C2026"}, {"F2F1ED", "12151A"}, {"3B82F6", "60A5FA"},
    {"059669", "34D399"}, {"6B7280", "8E8A82"}, {"DBEAFE", "1E3A5F"}, {"DDF6EC", "12352C"},
    {"FFFFFF", "15181D"}, {"15181D", "F2F1ED"}, {"3F4650", "C4C1B8"}, {"6B7280", "8E8A82"},
    {"E4E1DA", "2E343C"}, {"D0CCC3", "3D4450"}, {"059669", "34D399"}, {"D97706", "F59E0B"},
    {"DC2626", "F87171"}, {"3B82F6", "60A5FA"},
};

// kColors and kExpected are matched by index, so both lengths are pinned here; growing one table
// without the other stops the build instead of misreading a row.
static_assert(std::size(kColors) == 22 && std::size(kExpected) == 22);
// Neither copying nor default construction can produce a palette, so light() and dark() are the
// only source, and the address comparisons below depend on that.
static_assert(!std::is_copy_constructible_v<AppColorPalette>);
static_assert(!std::is_default_constructible_v<AppColorPalette>);

// HexArgb always includes the alpha byte, so an opaque colour reads as "#FF" followed by six
// digits; upper-casing matches the case of the table strings, and this is why the data rows prefix
// "#FF".
QString hex(const QColor &color)
{
    return color.name(QColor::HexArgb).toUpper();
}

// A window drawn with the given page colour, as the root view's theme makes it.
std::unique_ptr<QWidget> windowWithBackground(const QColor &background)
{
    // Only the Window role is changed; AppColors::of() is expected to decide the brightness from
    // this colour alone.
    auto window = std::make_unique<QWidget>();
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, background);
    window->setPalette(palette);
    return window;
}

} // namespace

class TestAppColors final : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function, so a brightness recorded or a source installed by one test
    // cannot leak into the next.
    void init()
    {
        AppColors::clearRecordedBrightnessForTesting();
        // With no source and nothing recorded, current() yields the light palette (the "nothing
        // known" row below).
        AppColors::setSystemBrightnessSource(nullptr);
    }

    // One row per field per brightness, 22 × 2 = 44 rows, named like "dark primary".
    void paletteTable_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("expected");
        for (int i = 0; i < int(std::size(kColors)); ++i) {
            for (const bool dark : {false, true}) {
                // The bool indexes the column: false picks the light value, true the dark one; for
                // i = 7 and dark the expected string becomes "#FF60A5FA".
                QTest::addRow("%s %s", dark ? "dark" : "light", kColors[i].name)
                    << i << dark << QStringLiteral("#FF") + QLatin1String(kExpected[i][dark]);
            }
        }
    }

    void paletteTable()
    {
        QFETCH(int, index);
        QFETCH(bool, dark);
        QFETCH(QString, expected);
        const AppColorPalette &palette = dark ? AppColorPalette::dark() : AppColorPalette::light();
        QCOMPARE(hex(palette.*kColors[index].member), expected);
        // Also checks that each palette reports its own brightness.
        QCOMPARE(palette.brightness(), dark ? Brightness::Dark : Brightness::Light);
    }

    void exactlyTwoPalettes()
    {
        // Repeated calls return the same object, and forBrightness maps each Brightness onto one
        // of the two palettes.
        QCOMPARE(&AppColorPalette::light(), &AppColorPalette::light());
        QCOMPARE(&AppColorPalette::dark(), &AppColorPalette::dark());
        QVERIFY(&AppColorPalette::light() != &AppColorPalette::dark());
        QCOMPARE(&AppColorPalette::forBrightness(Brightness::Light), &AppColorPalette::light());
        QCOMPARE(&AppColorPalette::forBrightness(Brightness::Dark), &AppColorPalette::dark());
    }

    void currentFollowsTheSystemUntilRecorded_data()
    {
        // Encodes the optional state as an int: -1 leaves it unset, 0 means light, 1 means dark.
        QTest::addColumn<int>("recorded"); // -1 none, 0 light, 1 dark
        QTest::addColumn<int>("system");   // -1 no source, 0 light, 1 dark
        QTest::addColumn<bool>("expectDark");
        QTest::newRow("nothing known") << -1 << -1 << false;
        QTest::newRow("unrecorded, system light") << -1 << 0 << false;
        QTest::newRow("unrecorded, system dark") << -1 << 1 << true;
        QTest::newRow("recorded light beats system dark") << 0 << 1 << false;
        QTest::newRow("recorded dark beats system light") << 1 << 0 << true;
        QTest::newRow("recorded dark, no source") << 1 << -1 << true;
    }

    void currentFollowsTheSystemUntilRecorded()
    {
        QFETCH(int, recorded);
        QFETCH(int, system);
        QFETCH(bool, expectDark);
        // The fake is always built but only installed when system >= 0, so the -1 rows exercise
        // current() with no source at all.
        FakeSystemBrightness source(system == 1);
        if (system >= 0)
            AppColors::setSystemBrightnessSource(&source);
        if (recorded >= 0)
            AppColors::recordBrightness(recorded == 1 ? Brightness::Dark : Brightness::Light);
        // Compared by address, so current() must return one of the two palettes themselves.
        QCOMPARE(&AppColors::current(),
                 expectDark ? &AppColorPalette::dark() : &AppColorPalette::light());
        // recordedBrightness() is empty unless recordBrightness() ran; the reset in init() keeps
        // this true for each row.
        QCOMPARE(AppColors::recordedBrightness().has_value(), recorded >= 0);
    }

    // Until something is recorded, current() asks the source on every call, so a switch is seen at
    // once; after a record the source is ignored even though it still reports dark.
    void currentFollowsASystemSwitchBeforeTheFirstRecord()
    {
        FakeSystemBrightness source(false);
        AppColors::setSystemBrightnessSource(&source);
        QCOMPARE(AppColors::background(), AppColorPalette::light().background);
        source.setDark(true);
        QCOMPARE(AppColors::background(), AppColorPalette::dark().background);
        AppColors::recordBrightness(Brightness::Light);
        QCOMPARE(AppColors::background(), AppColorPalette::light().background);
    }

    // The fake is destroyed at the end of the inner scope while still installed; afterwards
    // current() is expected to read as light.
    void aSourceThatWentAwayReadsAsLight()
    {
        {
            FakeSystemBrightness source(true);
            AppColors::setSystemBrightnessSource(&source);
            QCOMPARE(&AppColors::current(), &AppColorPalette::dark());
        }
        QCOMPARE(&AppColors::current(), &AppColorPalette::light());
    }

    void gettersReadTheCurrentPalette_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void gettersReadTheCurrentPalette()
    {
        QFETCH(bool, dark);
        // Recording alone decides current() here, since init() left no source installed.
        AppColors::recordBrightness(dark ? Brightness::Dark : Brightness::Light);
        const AppColorPalette &p = dark ? AppColorPalette::dark() : AppColorPalette::light();
        const std::pair<QColor, QColor> pairs[] = {
            {AppColors::background(), p.background},
            {AppColors::surface(), p.surface},
            {AppColors::surfaceMuted(), p.surfaceMuted},
            {AppColors::panel(), p.panel},
            {AppColors::primary(), p.primary},
            {AppColors::accent(), p.accent},
            {AppColors::primarySoft(), p.primarySoft},
            {AppColors::onPrimary(), p.onPrimary},
            {AppColors::textPrimary(), p.textPrimary},
            {AppColors::textSecondary(), p.textSecondary},
            {AppColors::border(), p.border},
            {AppColors::success(), p.success},
            {AppColors::warning(), p.warning},
            {AppColors::danger(), p.danger},
        };
        // Compared as hex strings so that a mismatch prints readable values, alpha included.
        for (const auto &[got, expected] : pairs)
            QCOMPARE(hex(got), hex(expected));
    }

    // The rows cover a window brightness that differs from the recorded one in both directions,
    // and one where they agree, so the window must win over the record.
    void ofFollowsTheWindowsTheme_data()
    {
        QTest::addColumn<bool>("darkWindow");
        QTest::addColumn<bool>("recordedDark");
        QTest::newRow("dark window, light recorded") << true << false;
        QTest::newRow("light window, dark recorded") << false << true;
        QTest::newRow("dark window, dark recorded") << true << true;
    }

    void ofFollowsTheWindowsTheme()
    {
        QFETCH(bool, darkWindow);
        QFETCH(bool, recordedDark);
        AppColors::recordBrightness(recordedDark ? Brightness::Dark : Brightness::Light);
        const AppColorPalette &expected =
            darkWindow ? AppColorPalette::dark() : AppColorPalette::light();
        auto window = windowWithBackground(expected.background);
        // Builds window → inner → tinted → content; inner inherits the window's palette unchanged.
        auto *inner = new QWidget(window.get());
        // A widget that tints itself (a snack bar on the light theme) does not flip its content.
        auto *tinted = new QWidget(inner);
        QPalette tint = tinted->palette();
        // tinted gets the opposite page colour (white under a dark window, black under a light
        // one), yet content below it must still resolve to the window's palette.
        tint.setColor(QPalette::Window, darkWindow ? Qt::white : Qt::black);
        tinted->setPalette(tint);
        auto *content = new QWidget(tinted);

        for (const QWidget *widget :
             {static_cast<const QWidget *>(window.get()), static_cast<const QWidget *>(inner),
              static_cast<const QWidget *>(content)}) {
            // tinted is left out of the loop; only the window and the widgets that keep its
            // palette are checked.
            QCOMPARE(&AppColors::of(widget), &expected);
        }
        // These helpers read from the same palette that AppColors::of(content) returns.
        QCOMPARE(localClientShellHeadingColor(content), expected.textPrimary);
        QCOMPARE(localClientShellMutedColor(content), expected.textSecondary);
        QCOMPARE(shimmerBaseColor(content), expected.surfaceMuted);
        // A null widget falls back to the globally current palette.
        QCOMPARE(&AppColors::of(nullptr), &AppColors::current());
    }
};

// QTEST_MAIN creates a QApplication, which the QWidget objects in the last test need.
QTEST_MAIN(TestAppColors)
#include "tst_app_colors.moc"
