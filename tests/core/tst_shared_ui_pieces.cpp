/*
 * Qt Test suite for the shared widgets: modal overlays and cards, the icon set, the flow layout,
 * the empty states, the panel surface and the switch. Each test builds the widget, shows it on a
 * real window where painting or focus matters, and checks geometry, focus, accessible names or
 * grabbed pixels against the platform theme. The theme is process-wide state: applyTheme sets the
 * application palette, the style sheet and the recorded brightness, and cleanup puts everything
 * back to light after each test so a dark row cannot leak into the next one. Each data-driven test
 * pairs a *_data slot with the slot of the same name, which reads the row through QFETCH.
 */
#include "core/l10n/app_localizations.h"
#include "core/ui/app_colors.h"
#include "core/ui/app_icons.h"
#include "core/ui/empty_state.h"
#include "core/ui/flow_layout.h"
#include "core/ui/icon_text_button.h"
#include "core/ui/modal_card.h"
#include "core/ui/modal_overlay.h"
#include "core/ui/platform_theme.h"
#include "core/ui/progress_spinner.h"
#include "core/ui/switch_button.h"

#include "support/coro_test.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace quorrel;
using namespace quorrel::core;
using namespace std::chrono_literals;

// Registering both enums with the meta-type system is what lets QTest::addColumn and QFETCH carry
// them as column values.
Q_DECLARE_METATYPE(quorrel::core::ModalOverlay::Dismissal)
Q_DECLARE_METATYPE(quorrel::core::AppIcon)

namespace {

// Compares red, green and blue each within the tolerance and ignores alpha, because antialiased
// and blended pixels rarely match exactly. With the default 3, (10,20,30) and (12,17,33) match,
// but (10,20,34) does not.
bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Card with no content of its own, so grabbed pixels show only the card's background, border and
// corners.
class PlainCard final : public ModalCard
{
public:
    explicit PlainCard(ModalOverlay *overlay)
        : ModalCard(QStringLiteral("plain-card"), QStringLiteral("Title"), overlay)
    {
        // The fixed 200 x 120 size puts probe points such as (100,100) well inside the card and
        // (100,0) on its top edge.
        setFixedSize(200, 120);
        // Colours are applied once here, so the first grab already shows the themed surface.
        applyColors();
    }

protected:
    // Nothing inside the card needs colouring.
    void applyContentColors(const AppColorPalette &) override {}
};

// A fixed-size box for the flow layout.
QWidget *box(QWidget *parent, int width, int height = 20)
{
    // Parented to the host so it is deleted with it; the fixed size makes the layout's positions
    // exact and predictable.
    auto *widget = new QWidget(parent);
    widget->setFixedSize(width, height);
    return widget;
}

// Applies a theme to the whole application: palette, style sheet and the brightness AppColors
// records. Widgets created after this call inherit the application palette.
void applyTheme(Brightness brightness)
{
    const PlatformTheme theme = platformTheme(brightness);
    QApplication::setPalette(theme.palette);
    qApp->setStyleSheet(theme.styleSheet);
    AppColors::recordBrightness(brightness);
}

} // namespace

class TestSharedUiPieces : public QObject
{
    Q_OBJECT

private slots:
    // English is set once for the whole run, so labels and accessible names can be compared as
    // English strings.
    void initTestCase() { AppLocalizations::setCurrent(*AppLocalizations::forLanguage(u"en")); }

    // Runs after each test function and resets the theme to light, so a dark row cannot affect the
    // next test.
    void cleanup()
    {
        applyTheme(Brightness::Light);
        // Leaves the general UI effects switched on for whatever runs next.
        QApplication::setEffectEnabled(Qt::UI_General, true);
    }

    // The plain overlay goes away on a click beside its content and on Escape; the one that
    // must be answered stays for both and ends only through its content.
    void overlayDismissal_data()
    {
        // Columns: the dismissal mode, whether Escape is sent instead of a click at the overlay's
        // corner, and whether the overlay must then report itself dismissed.
        QTest::addColumn<ModalOverlay::Dismissal>("dismissal");
        QTest::addColumn<bool>("escape");
        QTest::addColumn<bool>("dismissed");
        using D = ModalOverlay::Dismissal;
        QTest::newRow("plain, click outside") << D::byOutsideClickOrEscape << false << true;
        QTest::newRow("plain, Escape") << D::byOutsideClickOrEscape << true << true;
        QTest::newRow("answer first, click outside") << D::byContentOnly << false << false;
        QTest::newRow("answer first, Escape") << D::byContentOnly << true << false;
    }

    void overlayDismissal()
    {
        QFETCH(ModalOverlay::Dismissal, dismissal);
        QFETCH(bool, escape);
        QFETCH(bool, dismissed);
        QWidget window;
        window.resize(600, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // QPointer clears itself when the overlay is deleted, which lets the test wait for the
        // overlay to delete itself after dismissal.
        QPointer<ModalOverlay> overlay = new ModalOverlay(&window, 300, dismissal);
        auto *content = new QPushButton(QStringLiteral("Done"));
        overlay->setContent(content);
        // The content's own button is the only way out in the byContentOnly mode; clicking it
        // calls dismiss.
        connect(content, &QPushButton::clicked, overlay, &ModalOverlay::dismiss);
        overlay->open();
        // The overlay must keep the mode it was built with.
        QCOMPARE(overlay->dismissal(), dismissal);
        if (escape)
            QTest::keyClick(content, Qt::Key_Escape);
        else
            QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
        // For byOutsideClickOrEscape both gestures end the overlay; for byContentOnly neither
        // does.
        QCOMPARE(overlay->isDismissed(), dismissed);
        // A click inside the content never counts as outside.
        if (!dismissed) {
            // A click on the content button goes through the connection above and dismisses the
            // overlay in either mode.
            QTest::mouseClick(content, Qt::LeftButton);
            QVERIFY(overlay->isDismissed());
        }
        // The overlay is deleted later rather than during dismiss, so the test polls for up to 2 s
        // instead of checking at once.
        QTRY_VERIFY_WITH_TIMEOUT(overlay.isNull(), 2000);
    }

    // A layer opened over another keeps the focus while it is open, and the focus returns to
    // the lower layer's content once it goes; a widget below both never gets it.
    void overlaysStack()
    {
        QWidget window;
        window.resize(600, 400);
        // Sits below both overlays; if it ever gained focus, the overlays would have failed to
        // hold it.
        auto *below = new QLineEdit(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Focus checks only work in the active window, so the test waits until the window is
        // activated.
        window.activateWindow();
        QTRY_VERIFY(window.isActiveWindow());

        QPointer<ModalOverlay> lower = new ModalOverlay(&window, 300);
        auto *lowerField = new QLineEdit;
        lower->setContent(lowerField);
        lower->open();
        // Opening moves focus into the content through queued events, hence the polling QTRY.
        QTRY_VERIFY(lowerField->hasFocus());

        // The upper overlay is created and opened while the lower one is still open, so it stacks
        // over it.
        QPointer<ModalOverlay> upper = new ModalOverlay(&window, 200);
        auto *upperField = new QLineEdit;
        upper->setContent(upperField);
        upper->open();
        QTRY_VERIFY(upperField->hasFocus());
        // Typed keys reach only the top layer: the upper field gets "ab" and the lower field stays
        // empty.
        QTest::keyClicks(upperField, QStringLiteral("ab"));
        QCOMPARE(upperField->text(), QStringLiteral("ab"));
        QCOMPARE(lowerField->text(), QString());
        // An explicit request to focus the widget beneath is refused, and focus stays somewhere
        // inside the upper overlay.
        below->setFocus(Qt::OtherFocusReason);
        QVERIFY(!below->hasFocus());
        QVERIFY(upper->isAncestorOf(QApplication::focusWidget()));

        // Once the upper layer is gone, focus goes back to the lower field and the widget below
        // still cannot take it.
        upper->dismiss();
        QTRY_VERIFY_WITH_TIMEOUT(upper.isNull(), 2000);
        below->setFocus(Qt::OtherFocusReason);
        QVERIFY(!below->hasFocus());
        QVERIFY(lowerField->hasFocus());
        QTest::keyClicks(lowerField, QStringLiteral("c"));
        QCOMPARE(lowerField->text(), QStringLiteral("c"));
        // The lower overlay is then dismissed the same way, and the test again waits for it to be
        // deleted.
        lower->dismiss();
        QTRY_VERIFY_WITH_TIMEOUT(lower.isNull(), 2000);
    }

    // The card is the theme's dialog surface: its background and border, 8 px corners.
    void cardPaintsTheDialogSurface_data()
    {
        // Each row runs the same paint checks under one theme brightness.
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void cardPaintsTheDialogSurface()
    {
        QFETCH(bool, dark);
        const Brightness brightness = dark ? Brightness::Dark : Brightness::Light;
        applyTheme(brightness);
        // The theme is read again so the expected colours come from the same brightness that was
        // just applied.
        const PlatformTheme theme = platformTheme(brightness);
        QWidget window;
        window.resize(600, 400);
        QPalette palette = window.palette();
        // A magenta window background makes any pixel that shows the window, rather than the card,
        // stand out against the dialog colours.
        palette.setColor(QPalette::Window, QColor(255, 0, 255));
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        // The window is marked with the same brightness as the applied theme, so both sources
        // agree for this row.
        AppColors::markThemeBrightness(&window, brightness);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *overlay = new ModalOverlay(&window, 200);
        auto *card = new PlainCard(overlay);
        overlay->setContent(card);
        overlay->open();
        // Lets pending layout and paint events run before the grab.
        QCoreApplication::processEvents();
        const QImage image = window.grab().toImage();
        // The grabbed image is in device pixels, so each card point is mapped into the window and
        // scaled by the ratio. At ratio 2, the logical point (x,y) reads image pixel (2x,2y).
        const qreal ratio = window.devicePixelRatioF();
        const auto at = [&](QPoint inCard) {
            return image.pixelColor(card->mapTo(&window, inCard) * ratio);
        };
        QCOMPARE(theme.dialog.cornerRadius, 8);
        QVERIFY(near(at(QPoint(100, 100)), theme.dialog.background));
        // The border is thin and antialiased against the dimmed window, hence the wide tolerance
        // of 40.
        QVERIFY(near(at(QPoint(100, 0)), theme.dialog.border, 40));
        // Inside an 8 px corner, outside a larger one; the very corner shows the dimmed window.
        QVERIFY(near(at(QPoint(4, 4)), theme.dialog.background));
        // The exact corner must match neither the background nor the border within 10.
        QVERIFY(!near(at(QPoint(0, 0)), theme.dialog.background, 10));
        QVERIFY(!near(at(QPoint(0, 0)), theme.dialog.border, 10));
        overlay->dismiss();
    }

    // Every icon of the set draws something, in the colour asked for.
    void iconsDrawInTheirColour_data()
    {
        // One row per icon, named so that a failure shows which icon broke.
        QTest::addColumn<AppIcon>("icon");
        const QList<std::pair<const char *, AppIcon>> icons = {
            {"close", AppIcon::close},
            {"download", AppIcon::download},
            {"install", AppIcon::install},
            {"search", AppIcon::search},
            {"business", AppIcon::business},
            {"check", AppIcon::check},
            {"folders", AppIcon::folders},
            {"terminal", AppIcon::terminal},
            {"build", AppIcon::build},
            {"gear", AppIcon::gear},
            {"open external", AppIcon::openExternal},
            {"help", AppIcon::help},
            {"refresh", AppIcon::refresh},
            {"log out", AppIcon::logOut},
            {"add", AppIcon::add},
            {"add organisation", AppIcon::addOrganization},
            {"chevron", AppIcon::chevron},
        };
        for (const auto &[name, icon] : icons)
            QTest::newRow(name) << icon;
    }

    void iconsDrawInTheirColour()
    {
        QFETCH(AppIcon, icon);
        const QColor colour(0x12, 0x80, 0xd0);
        // A 24 px icon at device pixel ratio 2.0 gives a 48 x 48 image.
        const QImage image = appIconPixmap(icon, colour, 24, 2.0).toImage();
        QCOMPARE(image.size(), QSize(48, 48));
        // Only fully opaque pixels are checked, because antialiased edges mix the colour with
        // transparency. More than 20 opaque pixels shows that the icon actually drew a shape, not
        // a stray speck.
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor seen = image.pixelColor(x, y);
                if (seen.alpha() == 255) {
                    ++opaque;
                    QVERIFY2(near(seen, colour), qPrintable(seen.name()));
                }
            }
        }
        QVERIFY(opaque > 20);
    }

    // Rows wrap when the width runs out; centred rows share the free width on both sides.
    void flowLayoutWraps_data()
    {
        // Columns: the available width, centring, the expected top-left of each of three 100 x 20
        // boxes, and the height reported for that width.
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("centred");
        QTest::addColumn<QList<QPoint>>("positions");
        QTest::addColumn<int>("height");
        // The boxes sit 110 apart, so the layout leaves a 10 px gap and no margin; all three fit
        // in 400 (310 used), giving height 20.
        QTest::newRow("one row") << 400 << false << QList<QPoint>{{0, 0}, {110, 0}, {220, 0}} << 20;
        // In 250, a third box would end at 320, so it wraps to y = 30, one row of 20 plus a gap of
        // 10; the height is 20 + 10 + 20 = 50.
        QTest::newRow("wraps") << 250 << false << QList<QPoint>{{0, 0}, {110, 0}, {0, 30}} << 50;
        // The first row uses 210 of 250, so 20 is free on each side (x 20 and 130); the second row
        // uses 100, so 75 is free on each side.
        QTest::newRow("wraps, centred")
            << 250 << true << QList<QPoint>{{20, 0}, {130, 0}, {75, 30}} << 50;
        // In 120, two boxes would need 210, so each row holds one box: 3 x 20 + 2 x 10 = 80.
        QTest::newRow("one per row")
            << 120 << false << QList<QPoint>{{0, 0}, {0, 30}, {0, 60}} << 80;
    }

    void flowLayoutWraps()
    {
        QFETCH(int, width);
        QFETCH(bool, centred);
        QFETCH(QList<QPoint>, positions);
        QFETCH(int, height);
        QWidget host;
        auto *flow = new FlowLayout(&host, 10, 10, centred);
        QList<QWidget *> boxes;
        for (int i = 0; i < 3; ++i) {
            boxes << box(&host, 100);
            flow->addWidget(boxes.last());
        }
        // heightForWidth is checked before any geometry is set, so the height must follow from the
        // width alone.
        QCOMPARE(flow->heightForWidth(width), height);
        // Setting the geometry makes the layout place the boxes, which are then compared one by
        // one.
        flow->setGeometry(QRect(0, 0, width, height));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(boxes[i]->pos(), positions[i]);
    }

    // The centred empty state offers its buttons only when both label and action are given;
    // the reload shows a spinner and takes no click while it runs.
    void centredEmptyStateButtons_data()
    {
        // A button appears only if both its label and its callback are set; the mixed rows check
        // that either half alone is not enough.
        QTest::addColumn<bool>("reloadLabel");
        QTest::addColumn<bool>("reloadAction");
        QTest::addColumn<bool>("actionLabel");
        QTest::addColumn<bool>("action");
        QTest::newRow("none") << false << false << false << false;
        QTest::newRow("labels only") << true << false << true << false;
        QTest::newRow("actions only") << false << true << false << true;
        QTest::newRow("reload") << true << true << false << false;
        QTest::newRow("action") << false << false << true << true;
        QTest::newRow("both") << true << true << true << true;
    }

    void centredEmptyStateButtons()
    {
        QFETCH(bool, reloadLabel);
        QFETCH(bool, reloadAction);
        QFETCH(bool, actionLabel);
        QFETCH(bool, action);
        // Both counters are captured by reference, so the test can see each callback run.
        int reloads = 0;
        int actions = 0;
        CenteredEmptyStateContent content;
        content.title = QStringLiteral("Nothing here");
        content.body = QStringLiteral("Add something.");
        if (reloadLabel)
            content.reloadLabel = QStringLiteral("Reload");
        if (reloadAction)
            content.reload = [&reloads] { ++reloads; };
        if (actionLabel)
            content.actionLabel = QStringLiteral("Create");
        if (action)
            content.action = [&actions] { ++actions; };
        CenteredEmptyState state(content);
        state.resize(600, 500);
        state.show();
        QVERIFY(QTest::qWaitForWindowExposed(&state));
        // The buttons are looked up by object name; a null result means the state did not create
        // that button.
        auto *reload =
            state.findChild<IconTextButton *>(QStringLiteral("centered-empty-state-reload"));
        auto *create =
            state.findChild<IconTextButton *>(QStringLiteral("centered-empty-state-action"));
        QCOMPARE(reload != nullptr, reloadLabel && reloadAction);
        QCOMPARE(create != nullptr, actionLabel && action);
        auto *title = state.findChild<QLabel *>(QStringLiteral("centered-empty-state-title"));
        QCOMPARE(title->text(), content.title);
        // The title uses a 22 px font and never grows wider than the state's maximumWidth.
        QCOMPARE(title->font().pixelSize(), 22);
        QVERIFY(title->width() <= CenteredEmptyState::maximumWidth);
        if (create) {
            QCOMPARE(create->accessibleName(), QStringLiteral("Create"));
            QTest::mouseClick(create, Qt::LeftButton);
            QCOMPARE(actions, 1);
        }
        if (reload) {
            QCOMPARE(reload->accessibleName(), QStringLiteral("Reload"));
            QTest::mouseClick(reload, Qt::LeftButton);
            QCOMPARE(reloads, 1);
            // While reloading, the button reports busy and shows a visible spinner, and a click
            // leaves the count at 1.
            state.setReloading(true);
            QVERIFY(reload->isBusy());
            QVERIFY(reload->findChild<ProgressSpinner *>()->isVisible());
            QTest::mouseClick(reload, Qt::LeftButton);
            QCOMPARE(reloads, 1);
            // Once reloading ends, clicks reach the callback again and the count goes to 2.
            state.setReloading(false);
            QTest::mouseClick(reload, Qt::LeftButton);
            QCOMPARE(reloads, 2);
        }
    }

    void emptyStateText()
    {
        // The body contains <, > and &, to check how markup characters are handled.
        EmptyState state(QStringLiteral("Could not load"), QStringLiteral("Try <again> & later"));
        auto *title = state.findChild<QLabel *>(QStringLiteral("empty-state-title"));
        auto *body = state.findChild<QLabel *>(QStringLiteral("empty-state-body"));
        QCOMPARE(title->font().pixelSize(), 20);
        // The title weight may be ExtraBold or anything heavier.
        QVERIFY(title->font().weight() >= QFont::ExtraBold);
        // Markup in the text is shown as text.
        QVERIFY(body->text().contains(QStringLiteral("Try &lt;again&gt; &amp; later")));
        // The label shows escaped text, but the accessible name keeps the raw string.
        QCOMPARE(body->accessibleName(), QStringLiteral("Try <again> & later"));
    }

    void panelSurfaceStretchesItsChild()
    {
        auto *child = new QLabel(QStringLiteral("content"));
        // The surface takes its child in the constructor; the test then checks that it is returned
        // unchanged and fills the full 700 px width.
        PanelSurface surface(child);
        surface.resize(700, 200);
        surface.show();
        QVERIFY(QTest::qWaitForWindowExposed(&surface));
        QCOMPARE(surface.child(), child);
        QCOMPARE(child->width(), 700);
    }

    // The switch paints its track and thumb in the theme's switch colours.
    void switchFollowsTheTheme_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("checked");
        // Four rows: light or dark, each with the switch off or on.
        for (const bool dark : {false, true})
            for (const bool checked : {false, true})
                QTest::addRow("%s %s", dark ? "dark" : "light", checked ? "on" : "off")
                    << dark << checked;
    }

    void switchFollowsTheTheme()
    {
        QFETCH(bool, dark);
        QFETCH(bool, checked);
        const Brightness brightness = dark ? Brightness::Dark : Brightness::Light;
        applyTheme(brightness);
        const PlatformTheme theme = platformTheme(brightness);
        SwitchButton button(QStringLiteral("Start with the system"));
        AppColors::markThemeBrightness(&button, brightness);
        // The text given to the constructor becomes the accessible name, and the switch is
        // checkable.
        QCOMPARE(button.accessibleName(), QStringLiteral("Start with the system"));
        QVERIFY(button.isCheckable());
        // Sized to its hint, so the track starts at the widget's left edge and the x offsets below
        // hold.
        button.resize(button.sizeHint());
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        // One click turns the switch on; the off rows rely on its unchecked default, which the
        // next check confirms.
        if (checked)
            QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(button.isChecked(), checked);
        const QImage image = button.grab().toImage();
        const qreal ratio = button.devicePixelRatioF();
        // Both probes use the vertical middle, where the track and the thumb overlap the same row.
        const int middle = button.height() / 2;
        // The thumb sits at the track's end that the state points to; the other end is track.
        const QPoint thumb(checked ? SwitchButton::trackWidth - 9 : 10, middle);
        const QPoint track(checked ? 6 : SwitchButton::trackWidth - 5, middle);
        // Tolerance 12 allows for antialiasing and blending in the switch's paint.
        QVERIFY(near(image.pixelColor(thumb * ratio),
                     checked ? theme.switches.thumbOn : theme.switches.thumbOff, 12));
        QVERIFY(near(image.pixelColor(track * ratio),
                     checked ? theme.switches.trackOn : theme.switches.trackOff, 12));
    }
};

// QTEST_MAIN creates the QApplication and runs the private slots; the .moc include is needed
// because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestSharedUiPieces)
#include "tst_shared_ui_pieces.moc"
