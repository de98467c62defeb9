/*
 * Checks that platformTheme maps the light and dark AppColorPalette onto colour scheme roles, the
 * widget palette, component styles, a page transition curve and a style sheet. Most tests compare
 * against the palette paletteOf gives for the same brightness, so they follow changes to the
 * palette; the snack bar test checks literal colours instead. The last test applies the palette
 * and style sheet to the application, renders real buttons and samples their pixels, and cleanup
 * resets both so no later test inherits them.
 */
#include "core/ui/platform_theme.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace quorrel::core;

namespace {

const AppColorPalette &paletteOf(bool dark)
{
    // Same selection as platformTheme's brightness argument, so tests compare against the matching
    // palette.
    return dark ? AppColorPalette::dark() : AppColorPalette::light();
}

// The colour on screen at a point of a widget: grabbed from its window, so what lies under the
// widget's rounded corners shows as it does for the user.
QColor pixelAt(QWidget *widget, QPoint point)
{
    // Maps the point into window coordinates and scales it by the device pixel ratio, since the
    // grab is in device pixels: at ratio 2, a point at window position (20, 10) reads pixel (40,
    // 20).
    QWidget *window = widget->window();
    return window->grab().toImage().pixelColor(widget->mapTo(window, point) *
                                               window->devicePixelRatioF());
}

} // namespace

class TestPlatformTheme final : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        // Resets the application-wide style sheet and palette that styleSheetDrawsTheButtons sets.
        qApp->setStyleSheet(QString());
        QApplication::setPalette(QPalette());
    }

    void brightness_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    // The shared light and dark rows of brightness_data are reused by each theme test.
    void colorSchemeAndSurfaces_data() { brightness_data(); }
    void colorSchemeAndSurfaces()
    {
        QFETCH(bool, dark);
        const AppColorPalette &c = paletteOf(dark);
        const PlatformTheme t = platformTheme(dark ? Brightness::Dark : Brightness::Light);
        QCOMPARE(t.brightness, dark ? Brightness::Dark : Brightness::Light);
        // The theme points at the very palette object, not at a copy.
        QCOMPARE(t.colors, &c);
        QCOMPARE(t.colorScheme.primary, c.primary);
        // Some roles take differently named palette colours: secondary comes from accent, error
        // from danger, outline from border.
        QCOMPARE(t.colorScheme.secondary, c.accent);
        QCOMPARE(t.colorScheme.tertiary, c.tertiary);
        QCOMPARE(t.colorScheme.error, c.danger);
        QCOMPARE(t.colorScheme.surface, c.surface);
        QCOMPARE(t.colorScheme.onSurface, c.textPrimary);
        QCOMPARE(t.colorScheme.onPrimary, c.onPrimary);
        QCOMPARE(t.colorScheme.outline, c.border);
        QCOMPARE(t.scaffoldBackground, c.background);
        QCOMPARE(t.canvas, c.surface);
        QCOMPARE(t.divider, c.border);

        // The widget palette carries the same roles.
        QCOMPARE(t.palette.color(QPalette::Window), c.background);
        QCOMPARE(t.palette.color(QPalette::WindowText), c.textPrimary);
        QCOMPARE(t.palette.color(QPalette::Base), c.surface);
        QCOMPARE(t.palette.color(QPalette::Text), c.textPrimary);
        QCOMPARE(t.palette.color(QPalette::Highlight), c.primary);
        QCOMPARE(t.palette.color(QPalette::HighlightedText), c.onPrimary);
        QCOMPARE(t.palette.color(QPalette::Mid), c.border);
        QCOMPARE(t.palette.color(QPalette::PlaceholderText), c.textMuted);
    }

    void barsDialogsAndSwitches_data() { brightness_data(); }
    void barsDialogsAndSwitches()
    {
        QFETCH(bool, dark);
        const AppColorPalette &c = paletteOf(dark);
        const PlatformTheme t = platformTheme(dark ? Brightness::Dark : Brightness::Light);
        // The app bar background is fully transparent.
        QCOMPARE(t.appBar.background.alpha(), 0);
        QCOMPARE(t.appBar.foreground, c.textPrimary);
        QCOMPARE(t.appBar.elevation, 0);
        QVERIFY(!t.appBar.centerTitle);
        QCOMPARE(t.appBar.titlePixelSize, 20);
        QCOMPARE(t.appBar.titleWeight, 800);

        QCOMPARE(t.switches.thumbOn, c.onPrimary);
        QCOMPARE(t.switches.thumbOff, c.textSecondary);
        QCOMPARE(t.switches.trackOn, c.primary);
        QCOMPARE(t.switches.trackOff, c.surfaceMuted);

        QCOMPARE(t.filledButton.background, c.primary);
        QCOMPARE(t.filledButton.foreground, c.onPrimary);
        QCOMPARE(t.outlinedButton.background, c.surface);
        QCOMPARE(t.outlinedButton.foreground, c.textPrimary);
        QCOMPARE(t.outlinedButton.border, c.border);
        QCOMPARE(t.textButton.foreground, c.primary);
        // All three button styles share one corner radius.
        for (const auto *button : {&t.filledButton, &t.outlinedButton, &t.textButton})
            QCOMPARE(button->cornerRadius, 6);

        QCOMPARE(t.dialog.background, c.surface);
        QCOMPARE(t.dialog.border, c.border);
        QCOMPARE(t.dialog.cornerRadius, 8);
        QCOMPARE(t.navigationBar.background, c.surface);
        QCOMPARE(t.navigationBar.indicator, c.primarySoft);
    }

    void snackBar_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("foreground");
        // Snack bar colours are fixed for each brightness instead of being taken from the palette.
        QTest::newRow("light") << false << QColor(0x12, 0x15, 0x1A) << QColor(0xF2, 0xF1, 0xED);
        QTest::newRow("dark") << true << QColor(0xF2, 0xF1, 0xED) << QColor(0x15, 0x18, 0x1D);
    }

    void snackBar()
    {
        QFETCH(bool, dark);
        QFETCH(QColor, background);
        QFETCH(QColor, foreground);
        const PlatformTheme t = platformTheme(dark ? Brightness::Dark : Brightness::Light);
        QCOMPARE(t.snackBar.background, background);
        QCOMPARE(t.snackBar.foreground, foreground);
        // The border uses the foreground's RGB with alpha 0.16, i.e. qRound(40.8) = 41.
        QCOMPARE(t.snackBar.border.rgb(), foreground.rgb());
        QCOMPARE(t.snackBar.border.alpha(), qRound(0.16 * 255));
        QCOMPARE(t.snackBar.textPixelSize, 14);
        QCOMPARE(t.snackBar.textWeight, 600);
        QCOMPARE(t.snackBar.elevation, 8);
        QCOMPARE(t.snackBar.cornerRadius, 12);
        QCOMPARE(t.snackBar.insets, QMargins(16, 8, 16, 40));
        // The free function yields the same insets as the theme.
        QCOMPARE(snackBarInsetPadding(), QMargins(16, 8, 16, 40));
    }

    void pageTransitionIsAnEaseOutFade()
    {
        const PlatformTheme t = platformTheme(Brightness::Light);
        const QEasingCurve &curve = t.pageTransitionCurve;
        // The curve starts at 0 and ends at 1.
        QCOMPARE(curve.valueForProgress(0.0), 0.0);
        QCOMPARE(curve.valueForProgress(1.0), 1.0);
        // Ease-out: quick at first, slow at the end.
        QVERIFY(curve.valueForProgress(0.25) > 0.35);
        QVERIFY(curve.valueForProgress(0.5) > 0.6);
        QVERIFY(curve.valueForProgress(0.75) > 0.85);
        // Each sample must be at least as high as the one 0.1 before it.
        for (qreal p = 0.1; p < 1.0; p += 0.1)
            QVERIFY(curve.valueForProgress(p) >= curve.valueForProgress(p - 0.1));
    }

    // The style sheet really draws the buttons as the table says.
    void styleSheetDrawsTheButtons_data() { brightness_data(); }
    void styleSheetDrawsTheButtons()
    {
        QFETCH(bool, dark);
        const AppColorPalette &c = paletteOf(dark);
        const PlatformTheme t = platformTheme(dark ? Brightness::Dark : Brightness::Light);
        // The palette is applied first, then the style sheet.
        QApplication::setPalette(t.palette);
        qApp->setStyleSheet(t.styleSheet);

        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        // The "variant" property picks the button style; the outlined button has none and must
        // draw with the outlined colours.
        auto *filled = new QPushButton(QStringLiteral("Anmelden"));
        filled->setProperty("variant", QStringLiteral("filled"));
        auto *outlined = new QPushButton(QStringLiteral("Abbrechen"));
        auto *text = new QPushButton(QStringLiteral("Mehr"));
        text->setProperty("variant", QStringLiteral("text"));
        auto *disabled = new QPushButton(QStringLiteral("Aus"));
        disabled->setProperty("variant", QStringLiteral("filled"));
        disabled->setEnabled(false);
        for (QPushButton *button : {filled, outlined, text, disabled}) {
            // Same size for every button and no focus, so the sampled points fall in the same
            // place and no focus state changes the drawing.
            button->setFixedSize(160, 44);
            button->setFocusPolicy(Qt::NoFocus);
            layout->addWidget(button);
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The window corner shows the background colour.
        QCOMPARE(pixelAt(&window, QPoint(0, 0)), c.background);
        QCOMPARE(pixelAt(filled, QPoint(12, 4)), c.primary);
        QCOMPARE(pixelAt(outlined, QPoint(12, 4)), c.surface);
        // The middle of the outlined button's top edge is its border.
        QCOMPARE(pixelAt(outlined, QPoint(80, 0)), c.border);
        // Rounded corners: the corner pixel is not the fill.
        QCOMPARE(pixelAt(filled, QPoint(0, 0)), c.background);
        // A text button has no fill of its own, so the background shows through.
        QCOMPARE(pixelAt(text, QPoint(12, 4)), c.background);
        // A disabled filled button must not draw the primary fill.
        QVERIFY(pixelAt(disabled, QPoint(12, 4)) != c.primary);
    }
};

// A full QApplication is needed here, because the test creates and renders widgets.
QTEST_MAIN(TestPlatformTheme)
#include "tst_platform_theme.moc"
