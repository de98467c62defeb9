/*
 * Qt Test suite for the shared views and helpers: asset path resolution, the brand lockup, the
 * launch body, the shell background, shimmer placeholders and phase loops, the snack bar host, the
 * root keys and navigator lookup, and afterNextFrame callbacks. initTestCase writes two small SVG
 * drawings into a temporary directory, and init points the asset root there before each test. init
 * also clears the recorded brightness and the system brightness source, so each test sees only the
 * brightness that comes from the windows it sets up. Many checks grab a widget and compare single
 * pixels, mapping logical points through the device pixel ratio.
 */
#include "core/ui/app_assets.h"
#include "core/ui/app_colors.h"
#include "core/ui/frame_callbacks.h"
#include "core/ui/local_client_launch_body.h"
#include "core/ui/local_client_shell_background.h"
#include "core/ui/macos_e2e_semantics_anchor.h"
#include "core/ui/navigator.h"
#include "core/ui/phase_loop.h"
#include "core/ui/platform_brand_lockup.h"
#include "core/ui/platform_theme.h"
#include "core/ui/progress_spinner.h"
#include "core/ui/root_keys.h"
#include "core/ui/shimmer.h"
#include "core/ui/snack_bar_host.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace quorrel::core;
using namespace std::chrono_literals;

namespace {

// Two drawings told apart by their proportions and their colour.
constexpr auto kLightAsset = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 200 50'>"
                             "<rect x='0' y='0' width='200' height='50' fill='#FF0000'/></svg>";
// The light drawing is 4:1 and red, the dark one 2:1 and green. At a height of 36 they scale to
// 144 and 72 px wide, and at 48 the dark one is 96 wide; the lockup tests expect exactly these
// widths.
constexpr auto kDarkAsset = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 50'>"
                            "<rect x='0' y='0' width='100' height='50' fill='#00FF00'/></svg>";

// Sets only the Window role; the tests use this background to make the views choose their light or
// dark variant.
void setWindowBackground(QWidget *window, const QColor &background)
{
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, background);
    window->setPalette(palette);
}

// Compares red, green and blue each within the tolerance and ignores alpha; with the default 3,
// (0,255,0) matches (2,253,1).
bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Grabs the widget again on every call and scales the logical point to device pixels, so each call
// reads the widget's current paint.
QColor pixel(QWidget *widget, QPoint point)
{
    return widget->grab().toImage().pixelColor(point * widget->devicePixelRatioF());
}

// Counts its own paints, so a test can tell whether a frame came before a callback.
class PaintCounter final : public QWidget
{
public:
    // Public so the tests can read the count directly.
    int paints = 0;

protected:
    // Counts each paint event and draws nothing.
    void paintEvent(QPaintEvent *) override { ++paints; }
};

// Navigator stub with one fixed route name, a route widget set by the test, and a replaceRoute
// that does nothing.
class TestNavigator final : public Navigator
{
public:
    QWidget *route = nullptr;
    QString currentRouteName() const override { return QStringLiteral("/only"); }
    QWidget *currentRouteWidget() const override { return route; }
    void replaceRoute(const QString &) override {}
};

} // namespace

class TestSharedViews final : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object and holds the asset root for all tests; QTemporaryDir
    // removes it on destruction.
    QTemporaryDir m_assets;

private slots:
    void initTestCase()
    {
        QVERIFY(m_assets.isValid());
        // The drawings go under branding/ with the file names that the lockup asset names resolve
        // to.
        QVERIFY(QDir(m_assets.path()).mkpath(QStringLiteral("branding")));
        for (const auto &[name, text] : {std::pair{"trelvix_lockup_on_light.svg", kLightAsset},
                                         std::pair{"trelvix_lockup_on_dark.svg", kDarkAsset}}) {
            QFile file(m_assets.filePath(QStringLiteral("branding/") + QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
    }

    void init()
    {
        // Runs before each test and resets the root, because some tests point it elsewhere.
        setAppAssetsRoot(m_assets.path());
        AppColors::clearRecordedBrightnessForTesting();
        AppColors::setSystemBrightnessSource(nullptr);
    }

    // --- assets -------------------------------------------------------------------------------

    void assetNamesResolveBelowTheRoot_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // The leading "assets/" of a program asset name is dropped and the rest is joined below
        // the root.
        QTest::newRow("program's name")
            << u"/opt/q/data/app_assets"_qs << u"assets/branding/a.svg"_qs
            << u"/opt/q/data/app_assets/branding/a.svg"_qs;
        // A trailing slash on the root does not produce a double slash, and a name without the
        // prefix resolves the same way.
        QTest::newRow("plain relative name")
            << u"/opt/q/data/app_assets/"_qs << u"branding/a.svg"_qs
            << u"/opt/q/data/app_assets/branding/a.svg"_qs;
        // With no root set, every name resolves to an empty string.
        QTest::newRow("no root") << QString() << u"assets/branding/a.svg"_qs << QString();
    }

    void assetNamesResolveBelowTheRoot()
    {
        QFETCH(QString, root);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        // Each row sets its own root; init restores the temporary one before the next test.
        setAppAssetsRoot(root);
        QCOMPARE(resolveAppAsset(name), expected);
    }

    // --- brand lockup -------------------------------------------------------------------------

    void lockupAssetFollowsTheTheme_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("asset");
        QTest::addColumn<int>("markWidth"); // at the default height of 36
        QTest::addColumn<QColor>("ink");
        QTest::newRow("light") << false << u"assets/branding/trelvix_lockup_on_light.svg"_qs << 144
                               << QColor(0xFF, 0, 0);
        QTest::newRow("dark") << true << u"assets/branding/trelvix_lockup_on_dark.svg"_qs << 72
                              << QColor(0, 0xFF, 0);
    }

    void lockupAssetFollowsTheTheme()
    {
        QFETCH(bool, dark);
        QFETCH(QString, asset);
        QFETCH(int, markWidth);
        QFETCH(QColor, ink);
        QWidget window;
        // The window's background colour is what selects the light or dark drawing for this row.
        setWindowBackground(
            &window,
            AppColorPalette::forBrightness(dark ? Brightness::Dark : Brightness::Light).background);
        auto *lockup = new PlatformBrandLockup(&window);
        new QVBoxLayout(&window);
        window.layout()->addWidget(lockup);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The free function and the lockup's own accessor must name the same asset.
        QCOMPARE(platformBrandLockupAsset(lockup), asset);
        QCOMPARE(lockup->assetName(), asset);
        // Confirms that the drawing really loaded from the temporary asset root.
        QVERIFY(lockup->isPictureLoaded());
        auto *mark = lockup->findChild<QWidget *>(u"brand-lockup-mark"_qs);
        QVERIFY(mark);
        QCOMPARE(mark->height(), 36);
        // The mark keeps the default height of 36 and takes its width from the drawing's
        // proportions.
        QCOMPARE(mark->width(), markWidth);
        QCOMPARE(mark->accessibleName(), u"Trelvix"_qs);
        // The centre pixel shows the drawing's fill colour, red for light and green for dark.
        QVERIFY(near(pixel(mark, mark->rect().center()), ink));
    }

    void lockupSwitchesWhenTheWindowTurnsDark()
    {
        QWidget window;
        setWindowBackground(&window, AppColorPalette::light().background);
        // Built with a mark height of 48 and no caption.
        auto *lockup = new PlatformBrandLockup(48, false, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(lockup->assetName(), u"assets/branding/trelvix_lockup_on_light.svg"_qs);

        // Changing only the palette switches the asset at once, with no event processing and no
        // reshow in between.
        setWindowBackground(&window, AppColorPalette::dark().background);
        QCOMPARE(lockup->assetName(), u"assets/branding/trelvix_lockup_on_dark.svg"_qs);
        auto *mark = lockup->findChild<QWidget *>(u"brand-lockup-mark"_qs);
        QCOMPARE(mark->height(), 48);
        // 48 x 100 / 50 = 96, the dark drawing's width at this height.
        QCOMPARE(mark->width(), 96);
        QVERIFY(near(pixel(mark, mark->rect().center()), QColor(0, 0xFF, 0)));
    }

    void lockupKeepsItsPlaceWithoutAPicture()
    {
        // Points the root at a directory that does not exist, so no drawing can load.
        setAppAssetsRoot(m_assets.filePath(u"missing"_qs));
        PlatformBrandLockup lockup;
        QVERIFY(!lockup.isPictureLoaded());
        auto *mark = lockup.findChild<QWidget *>(u"brand-lockup-mark"_qs);
        // Without a picture the mark falls back to a square of defaultHeight, so the lockup keeps
        // its size in the layout.
        QCOMPARE(mark->height(), PlatformBrandLockup::defaultHeight);
        QCOMPARE(mark->width(), PlatformBrandLockup::defaultHeight);
    }

    void lockupCaption()
    {
        // A default lockup has no caption and creates no caption label at all.
        PlatformBrandLockup plain;
        QVERIFY(!plain.showsCaption());
        QVERIFY(!plain.findChild<QLabel *>(u"brand-lockup-caption"_qs));

        QWidget window;
        setWindowBackground(&window, AppColorPalette::dark().background);
        // Parented to a dark window, so the caption takes its muted text colour from the dark
        // palette.
        auto *captioned =
            new PlatformBrandLockup(PlatformBrandLockup::defaultHeight, true, &window);
        auto *caption = captioned->findChild<QLabel *>(u"brand-lockup-caption"_qs);
        QVERIFY(caption);
        QCOMPARE(caption->text(), u"Trelvix"_qs);
        QVERIFY(caption->font().bold());
        QVERIFY(caption->font().letterSpacing() > 0);
        QCOMPARE(caption->palette().color(QPalette::WindowText), AppColorPalette::dark().textMuted);
    }

    // --- launch body --------------------------------------------------------------------------

    void launchBodyStatusLine_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("shown"); // empty: no line
        // The status is trimmed: text that is only spaces counts as empty, and an empty status
        // hides the line.
        QTest::newRow("blank") << u"   "_qs << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("padded") << u"  Git wird konfiguriert…  "_qs << u"Git wird konfiguriert…"_qs;
    }

    void launchBodyStatusLine()
    {
        QFETCH(QString, status);
        QFETCH(QString, shown);
        LocalClientLaunchBody body(status);
        body.resize(640, 480);
        body.show();
        QVERIFY(QTest::qWaitForWindowExposed(&body));

        auto *line = body.findChild<QLabel *>(u"launch-status"_qs);
        QVERIFY(line);
        // The status label exists even when hidden; only its visibility follows the text.
        QCOMPARE(line->isVisible(), !shown.isEmpty());
        QCOMPARE(body.statusText(), shown);
        if (!shown.isEmpty())
            QCOMPARE(line->text(), shown);
        // The lockup and the spinner show either way.
        auto *lockup = body.findChild<PlatformBrandLockup *>();
        QVERIFY(lockup && lockup->isVisible());
        // The launch body sets its lockup to lockupHeight, which draws a 72 px tall mark without a
        // caption.
        QCOMPARE(lockup->markHeight(), LocalClientLaunchBody::lockupHeight);
        QCOMPARE(lockup->findChild<QWidget *>(u"brand-lockup-mark"_qs)->height(), 72);
        QVERIFY(!lockup->showsCaption());
        auto *spinner = body.findChild<ProgressSpinner *>();
        // The spinner must be both visible and running, whatever the status text.
        QVERIFY(spinner && spinner->isVisible() && spinner->isSpinning());
    }

    void launchBodyDoesNotJumpWhenTheTextChanges()
    {
        LocalClientLaunchBody body(u"Entwicklertools werden geprüft…"_qs);
        body.resize(640, 480);
        body.show();
        QVERIFY(QTest::qWaitForWindowExposed(&body));
        auto *lockup = body.findChild<PlatformBrandLockup *>();
        // The lockup's position is recorded before a longer, wrapping status is set, then compared
        // after a processEvents so the layout has re-run.
        const QPoint before = lockup->mapTo(&body, QPoint());
        body.setStatusText(
            u"Prüfe Node.js und eine recht lange Beschreibung dazu, die umbricht…"_qs);
        QApplication::processEvents();
        QCOMPARE(lockup->mapTo(&body, QPoint()), before);
        // A single space counts as blank and hides the status line.
        body.setStatusText(u" "_qs);
        QVERIFY(!body.findChild<QLabel *>(u"launch-status"_qs)->isVisible());
    }

    void launchBodyPaintsThePageBackground_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void launchBodyPaintsThePageBackground()
    {
        QFETCH(bool, dark);
        const AppColorPalette &colors =
            AppColorPalette::forBrightness(dark ? Brightness::Dark : Brightness::Light);
        QWidget window;
        setWindowBackground(&window, colors.background);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *body = new LocalClientLaunchBody(u"Bitte warten"_qs);
        layout->addWidget(body);
        window.resize(500, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The body's corner pixel must equal the page background exactly, not merely come close to
        // it.
        QCOMPARE(pixel(body, QPoint(3, 3)), colors.background);
        // The status text uses the palette's secondary text colour.
        QCOMPARE(
            body->findChild<QLabel *>(u"launch-status"_qs)->palette().color(QPalette::WindowText),
            colors.textSecondary);
    }

    // --- shell background, anchor -------------------------------------------------------------

    void shellBackgroundPaintsBehindItsChild()
    {
        QWidget window;
        setWindowBackground(&window, AppColorPalette::dark().background);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *child = new QLabel(u"Willkommen!"_qs);
        // The shell takes its child in the constructor, makes itself the child's parent and lets
        // the child fill its whole rect.
        auto *shell = new LocalClientShellBackground(child);
        layout->addWidget(shell);
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(shell->child(), child);
        QCOMPARE(child->parentWidget(), shell);
        QCOMPARE(child->geometry(), shell->rect());
        // The shell paints the dark page background behind its child.
        QCOMPARE(pixel(shell, QPoint(1, 1)), AppColorPalette::dark().background);
    }

    void anchorPassesItsChildThrough()
    {
        QWidget parent;
        auto *child = new QWidget(&parent);
        // wrap returns the child itself and leaves its parent unchanged; a null argument comes
        // back as null.
        QCOMPARE(MacosE2eSemanticsAnchor::wrap(child), child);
        QCOMPARE(child->parentWidget(), &parent);
        QCOMPARE(MacosE2eSemanticsAnchor::wrap(nullptr), nullptr);
    }

    // --- shimmer ------------------------------------------------------------------------------

    void shimmerBoxIsARoundedBlock()
    {
        QWidget window;
        setWindowBackground(&window, Qt::white);
        // Arguments: the fill colour, a 120 x 30 size and the parent window.
        auto *box = new ShimmerBox(QColor(0x12, 0x34, 0x56), 120, 30, &window);
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(box->size(), QSize(120, 30));
        const QImage image = window.grab().toImage();
        const qreal ratio = window.devicePixelRatioF();
        // The centre pixel is the exact fill colour, with no tolerance.
        QCOMPARE(image.pixelColor(QPoint(60, 15) * ratio), QColor(0x12, 0x34, 0x56));
        // Rounded by 6: the very corner stays the window's colour.
        QCOMPARE(image.pixelColor(QPoint(0, 0)), QColor(Qt::white));
    }

    void shimmerAnimatesOnlyWhileShown()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        // Not shown yet, so no animation object exists.
        auto *scope = new ShimmerScope(new ShimmerBox(Qt::gray, 100, 20));
        layout->addWidget(scope);
        QVERIFY(!scope->animation());

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // When shown, the scope runs an animation from 0 to 1 over 1500 ms that loops forever
        // (loop count -1).
        QVariantAnimation *animation = scope->animation();
        QVERIFY(animation);
        QCOMPARE(animation->state(), QAbstractAnimation::Running);
        QCOMPARE(animation->duration(), 1500);
        QCOMPARE(animation->loopCount(), -1);
        QCOMPARE(animation->startValue().toReal(), 0.0);
        QCOMPARE(animation->endValue().toReal(), 1.0);

        // Hiding the scope deletes the animation object rather than just stopping it, which the
        // cleared QPointer proves.
        QPointer<QVariantAnimation> first = animation;
        scope->hide();
        QVERIFY(!scope->animation());
        QVERIFY(first.isNull());

        // Showing the scope again creates a new animation that is already running.
        scope->show();
        QVERIFY(scope->animation());
        QCOMPARE(scope->animation()->state(), QAbstractAnimation::Running);

        // Hiding an ancestor window drops the animation as well.
        window.hide();
        QVERIFY(!scope->animation());
    }

    // An indeterminate bar wants its loop, a filled one not; either way only while shown.
    void aPhaseLoopRunsOnlyWhileShownAndWanted()
    {
        QWidget window;
        auto *widget = new QWidget(&window);
        QList<qreal> phases;
        // The loop runs 800 ms per cycle and reports each phase to the callback, which collects
        // them.
        auto *loop =
            new ShownPhaseLoop(widget, 800, [&phases](qreal phase) { phases.append(phase); });
        // Not wanted before the first show, so even a visible widget gets no animation.
        loop->setWanted(false);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!loop->animation());

        loop->setWanted(true);
        QVERIFY(loop->animation());
        QCOMPARE(loop->animation()->duration(), 800);
        // Phases arrive from animation ticks, hence the polling QTRY.
        QTRY_VERIFY(!phases.isEmpty());

        // While hidden, setWanted(true) still creates no animation; it starts only once the widget
        // is shown again.
        widget->hide();
        QVERIFY(!loop->animation());
        loop->setWanted(true);
        QVERIFY(!loop->animation());
        widget->show();
        QVERIFY(loop->animation());
        // Being shown is not enough on its own either: turning the wish off drops the animation at
        // once.
        loop->setWanted(false);
        QVERIFY(!loop->animation());
    }

    void shimmerBandShowsOnlyWhereTheChildPaints()
    {
        // The light brightness is recorded so the band's colours match the light palette used in
        // the expectations.
        AppColors::recordBrightness(Brightness::Light);
        const AppColorPalette &colors = AppColorPalette::light();
        // Two boxes with a gap between them: the band must not fill the gap.
        auto *row = new QWidget;
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(0);
        rowLayout->addWidget(new ShimmerBox(colors.surfaceMuted, 90, 20));
        rowLayout->addSpacing(20);
        rowLayout->addWidget(new ShimmerBox(colors.surfaceMuted, 90, 20));
        QWidget window;
        setWindowBackground(&window, Qt::white);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *scope = new ShimmerScope(row);
        layout->addWidget(scope);
        window.resize(200, 20);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(scope->width(), 200);

        // At 0.5 the bright stop (border) sits in the middle, the muted stops a quarter in.
        QVariantAnimation *animation = scope->animation();
        // The animation is paused so the grab sees a fixed phase; 750 of 1500 ms is phase 0.5.
        animation->pause();
        animation->setCurrentTime(750);
        const QImage image = window.grab().toImage();
        const qreal r = window.devicePixelRatioF();
        // x 89, the first box's last column, is the painted pixel closest to the middle at 100, so
        // it shows the band's bright border colour.
        QVERIFY2(near(image.pixelColor(QPoint(89, 10) * r), colors.border, 8),
                 qPrintable(image.pixelColor(QPoint(89, 10) * r).name()));
        // At x 20 the box shows its own muted colour.
        QVERIFY(near(image.pixelColor(QPoint(20, 10) * r), colors.surfaceMuted));
        // The gap at x 100 stays exactly the window's white, so the band is drawn only where a
        // child painted.
        QCOMPARE(image.pixelColor(QPoint(100, 10) * r), QColor(Qt::white));

        // Early in the cycle the band is still left of the content.
        animation->setCurrentTime(0);
        // At time 0, the pixel that was bright at phase 0.5 shows only the muted box colour.
        const QImage early = window.grab().toImage();
        QVERIFY(near(early.pixelColor(QPoint(89, 10) * r), colors.surfaceMuted));
    }

    void settingsRowSkeleton()
    {
        QWidget window;
        setWindowBackground(&window, AppColorPalette::dark().background);
        auto *layout = new QVBoxLayout(&window);
        // The skeleton's four boxes all use the dark palette's muted surface colour and all sit
        // inside the skeleton's scope, so one animation sweeps over all of them.
        auto *skeleton = new SettingsActionRowLoadingSkeleton;
        layout->addWidget(skeleton);
        const QList<ShimmerBox *> boxes = skeleton->findChildren<ShimmerBox *>();
        QCOMPARE(boxes.size(), 4);
        for (ShimmerBox *box : boxes) {
            QCOMPARE(box->color(), AppColorPalette::dark().surfaceMuted);
            QVERIFY(skeleton->scope()->isAncestorOf(box));
        }
        // Icon, title, subtitle, trailing icon.
        QCOMPARE(boxes[0]->size(), boxes[3]->size());
        // The subtitle bar is shorter than the title bar.
        QVERIFY(boxes[2]->width() < boxes[1]->width());

        // Changing the window background recolours every box to the light palette without a
        // reshow.
        setWindowBackground(&window, AppColorPalette::light().background);
        for (ShimmerBox *box : skeleton->findChildren<ShimmerBox *>())
            QCOMPARE(box->color(), AppColorPalette::light().surfaceMuted);

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The scope's animation exists only once the window is on screen.
        QVERIFY(skeleton->scope()->animation());
    }

    // --- snack bars ---------------------------------------------------------------------------

    void snackBarFloatsInsideItsInsets_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("background");
        // The bar contrasts with the page: a dark bar in the light theme and a light bar in the
        // dark theme.
        QTest::newRow("light theme") << false << QColor(0x12, 0x15, 0x1A);
        QTest::newRow("dark theme") << true << QColor(0xF2, 0xF1, 0xED);
    }

    void snackBarFloatsInsideItsInsets()
    {
        QFETCH(bool, dark);
        QFETCH(QColor, background);
        QWidget window;
        setWindowBackground(
            &window,
            AppColorPalette::forBrightness(dark ? Brightness::Dark : Brightness::Light).background);
        window.resize(900, 600);
        auto *host = new SnackBarHost(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The host stays hidden until the first snack bar arrives.
        QVERIFY(!host->isVisible());

        host->showSnackBar(u"Kopiert"_qs, 10s);
        QVERIFY(host->isVisible());
        // While showing, the host covers the whole window, and the bar is placed inside it.
        QCOMPARE(host->geometry(), window.rect());
        QCOMPARE(host->currentText(), u"Kopiert"_qs);
        const QRect bar = host->barGeometry();
        // QRect::bottom() is the last row, so bottom() + 1 is the bar's lower edge, which sits the
        // bottom inset above the window's edge.
        QCOMPARE(bar.bottom() + 1, 600 - snackBarInsetPadding().bottom());
        QCOMPARE(bar.width(), SnackBarHost::maximumBarWidth);
        // QRect::center rounds (left + right) / 2 down, so a bar of even width centred in 900
        // reports 449; for example, width 600 gives left 150, right 749 and centre 449.
        QCOMPARE(bar.center().x(), 450 - 1 + (bar.width() % 2));
        // A pixel 8 px inside the bar's left edge must be the exact bar colour for this theme.
        QVERIFY(pixel(&window, QPoint(bar.left() + 8, bar.center().y())) == background);
        // Elsewhere the window underneath takes the clicks.
        QCOMPARE(window.childAt(QPoint(10, 10)), nullptr);
        // Outside the bar the window finds no child at the point, so clicks there reach the window
        // underneath.
        QVERIFY(window.childAt(bar.center()) != nullptr);
        auto *text = host->findChild<QLabel *>(u"snack-bar-text"_qs);
        QCOMPARE(text->font().pixelSize(), 14);
        QCOMPARE(text->font().weight(), QFont::DemiBold);

        // A narrow window gives the bar the width between the side insets.
        window.resize(300, 400);
        // Lets the resize reach the host so the bar geometry is recomputed.
        QApplication::processEvents();
        // In a 300 px window the bar is narrower than its maximum and spans exactly from the left
        // inset to the right inset.
        QCOMPARE(host->barGeometry().left(), snackBarInsetPadding().left());
        QCOMPARE(host->barGeometry().right() + 1, 300 - snackBarInsetPadding().right());
    }

    void snackBarsShowOneAtATime()
    {
        QWidget window;
        window.resize(600, 400);
        auto *host = new SnackBarHost(&window);
        // Records the shown and hidden signals in the order they arrive.
        QStringList shown, hidden;
        connect(host, &SnackBarHost::snackBarShown, this, [&](const QString &t) { shown << t; });
        connect(host, &SnackBarHost::snackBarHidden, this, [&](const QString &t) { hidden << t; });

        // The first bar lasts 50 ms and the second waits in the queue; once the first times out,
        // the second takes over and the queue is empty.
        host->showSnackBar(u"eins"_qs, 50ms);
        host->showSnackBar(u"zwei"_qs, 10s);
        QCOMPARE(host->currentText(), u"eins"_qs);
        QCOMPARE(host->queuedCount(), 1);
        QTRY_COMPARE(host->currentText(), u"zwei"_qs);
        QCOMPARE(host->queuedCount(), 0);

        // Shown with the default duration; right after hiding is requested, the host still reports
        // this text as current.
        host->showSnackBar(u"drei"_qs);
        host->hideCurrentSnackBar();
        QCOMPARE(host->currentText(), u"drei"_qs);
        // Clearing leaves no current text and hides the host.
        host->clearSnackBars();
        QCOMPARE(host->currentText(), QString());
        QVERIFY(host->isHidden());
        // Each bar was shown once and hidden once, in the order it was added.
        QCOMPARE(shown, (QStringList{u"eins"_qs, u"zwei"_qs, u"drei"_qs}));
        QCOMPARE(hidden, (QStringList{u"eins"_qs, u"zwei"_qs, u"drei"_qs}));
    }

    // --- root keys ----------------------------------------------------------------------------

    void rootKeysHoldTheLivingViewOnly()
    {
        // Each key is the same object on every call, and both start with nothing attached.
        QCOMPARE(&rootNavigatorKey(), &rootNavigatorKey());
        QCOMPARE(&rootScaffoldMessengerKey(), &rootScaffoldMessengerKey());
        QCOMPARE(rootNavigatorKey().current(), nullptr);
        QCOMPARE(rootScaffoldMessengerKey().current(), nullptr);
        {
            TestNavigator navigator;
            QWidget window;
            SnackBarHost *host = new SnackBarHost(&window);
            // Attaching makes each key report the attached object as current.
            rootNavigatorKey().attach(&navigator);
            rootScaffoldMessengerKey().attach(host);
            QCOMPARE(rootNavigatorKey().current(), &navigator);
            QCOMPARE(rootScaffoldMessengerKey().current(), host);

            // Another view detaching leaves the attached one in place.
            TestNavigator other;
            // Detaching an object that was never attached is ignored.
            rootNavigatorKey().detach(&other);
            QCOMPARE(rootNavigatorKey().current(), &navigator);
        }
        // Once the navigator and the host are destroyed at the end of the block, both keys report
        // null again without an explicit detach.
        QCOMPARE(rootNavigatorKey().current(), nullptr);
        QCOMPARE(rootScaffoldMessengerKey().current(), nullptr);
    }

    void navigatorOfAndCurrentRoute()
    {
        TestNavigator navigator;
        // The route and elsewhere are both children of the navigator, and inner sits inside the
        // route.
        auto *route = new QWidget(&navigator);
        auto *inner = new QWidget(route);
        auto *elsewhere = new QWidget(&navigator);
        navigator.route = route;
        // of finds the navigator among a widget's ancestors but does not count the navigator
        // itself.
        QCOMPARE(Navigator::of(inner), &navigator);
        QCOMPARE(Navigator::of(route), &navigator);
        QCOMPARE(Navigator::of(&navigator), nullptr);
        // isCurrentRoute accepts the current route and anything inside it, and rejects a sibling
        // and null.
        QVERIFY(navigator.isCurrentRoute(route));
        QVERIFY(navigator.isCurrentRoute(inner));
        QVERIFY(!navigator.isCurrentRoute(elsewhere));
        QVERIFY(!navigator.isCurrentRoute(nullptr));
    }

    // --- frames -------------------------------------------------------------------------------

    void afterNextFrameRunsAfterAPaint()
    {
        PaintCounter window;
        window.resize(200, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Waits for the first paint, then records the count, so any later increase must come from
        // a new frame.
        QTRY_VERIFY(window.paints > 0);
        const int paintsBefore = window.paints;
        int paintsSeen = -1;
        // The callback does not run inside the call; it runs only after at least one more paint.
        afterNextFrame(&window, [&] { paintsSeen = window.paints; });
        QCOMPARE(paintsSeen, -1); // never inside the call
        QTRY_VERIFY(paintsSeen >= 0);
        QVERIFY(paintsSeen > paintsBefore);
    }

    void afterNextFrameWithoutAWindowOnScreen()
    {
        QWidget hidden;
        QObject plain;
        bool widgetCalled = false;
        bool objectCalled = false;
        // A hidden widget and a plain QObject never get a frame, so their callbacks run on the
        // next pass of the event loop instead.
        afterNextFrame(&hidden, [&] { widgetCalled = true; });
        afterNextFrame(&plain, [&] { objectCalled = true; });
        QVERIFY(!widgetCalled && !objectCalled);
        QCoreApplication::processEvents();
        QVERIFY(widgetCalled);
        QVERIFY(objectCalled);
    }

    void afterNextFrameSkipsADeadContext_data()
    {
        // Covers the case where frames come from a window on screen and the case with no visible
        // window.
        QTest::addColumn<bool>("shown");
        QTest::newRow("window on screen") << true;
        QTest::newRow("no window") << false;
    }

    void afterNextFrameSkipsADeadContext()
    {
        QFETCH(bool, shown);
        QWidget window;
        window.resize(100, 100);
        if (shown) {
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }
        // The context is a child of the window and is deleted before the next frame.
        auto *context = new QWidget(&window);
        bool called = false;
        bool witness = false;
        afterNextFrame(context, [&] { called = true; });
        afterNextFrame(&window, [&] { witness = true; });
        delete context;
        // The witness, queued on the window, shows that the queued callbacks have had their
        // chance; a further processEvents then confirms that the deleted context's callback never
        // runs.
        QTRY_VERIFY(witness);
        QCoreApplication::processEvents();
        QVERIFY(!called);
    }
};

// QTEST_MAIN creates the QApplication and runs the private slots; the .moc include is needed
// because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestSharedViews)
#include "tst_shared_views.moc"
