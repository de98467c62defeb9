/*
 * Derives every themed value from the app colour palette of one brightness. platformTheme() fills
 * the colour scheme and the per-widget roles (app bar, snack bar, switches, buttons, dialog,
 * navigation bar) and the page transition curve, then builds a QPalette and a style sheet from
 * them. The style sheet is built last because makeStyleSheet() reads the button, dialog, divider,
 * app bar and navigation bar fields from the finished theme. sharedPlatformTheme() builds the
 * light and dark themes once and hands out references to them.
 */
#include "platform_theme.h"

namespace quorrel::core {

namespace {

// Takes the colour by value, so the caller's colour is untouched; alpha is a fraction from 0 to 1.
QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// The colour a translucent overlay of `over` gives on top of `base`.
QColor blend(const QColor &base, const QColor &over, qreal amount)
{
    // Linear mix per channel with an opaque result: amount 0 gives base, 1 gives over; e.g. red
    // 0.2 towards red 1.0 at 0.10 gives 0.2 + 0.8 * 0.10 = 0.28.
    return QColor::fromRgbF(base.redF() + (over.redF() - base.redF()) * amount,
                            base.greenF() + (over.greenF() - base.greenF()) * amount,
                            base.blueF() + (over.blueF() - base.blueF()) * amount);
}

QString css(const QColor &color)
{
    // Opaque colours become #rrggbb; others use rgba() with an integer alpha from 0 to 255, e.g.
    // black at alpha 0.4 gives rgba(0, 0, 0, 102).
    if (color.alpha() == 255)
        return color.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

// Maps the app palette onto QPalette roles for widgets that draw from the palette rather than the
// style sheet.
QPalette makePalette(const AppColorPalette &c)
{
    QPalette palette;
    // Active and Inactive get identical roles, so a window that loses focus keeps its colours.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, c.background);
        palette.setColor(group, QPalette::WindowText, c.textPrimary);
        palette.setColor(group, QPalette::Base, c.surface);
        palette.setColor(group, QPalette::AlternateBase, c.surfaceMuted);
        palette.setColor(group, QPalette::ToolTipBase, c.card);
        palette.setColor(group, QPalette::ToolTipText, c.textPrimary);
        palette.setColor(group, QPalette::PlaceholderText, c.textMuted);
        palette.setColor(group, QPalette::Text, c.textPrimary);
        palette.setColor(group, QPalette::Button, c.surface);
        palette.setColor(group, QPalette::ButtonText, c.textPrimary);
        palette.setColor(group, QPalette::BrightText, c.onPrimary);
        palette.setColor(group, QPalette::Light, c.card);
        palette.setColor(group, QPalette::Midlight, c.surfaceMuted);
        palette.setColor(group, QPalette::Mid, c.border);
        palette.setColor(group, QPalette::Dark, c.borderStrong);
        // Shadow is the one role in this loop not taken from the app palette: black at 0.4 alpha.
        palette.setColor(group, QPalette::Shadow, withAlpha(Qt::black, 0.4));
        palette.setColor(group, QPalette::Highlight, c.primary);
        palette.setColor(group, QPalette::HighlightedText, c.onPrimary);
        palette.setColor(group, QPalette::Link, c.primary);
        palette.setColor(group, QPalette::LinkVisited, c.primary);
    }
    // The Disabled group sets only these roles; the other Disabled roles are not set here.
    palette.setColor(QPalette::Disabled, QPalette::Window, c.background);
    palette.setColor(QPalette::Disabled, QPalette::Base, c.surfaceMuted);
    palette.setColor(QPalette::Disabled, QPalette::Button, c.surfaceMuted);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, c.textMuted);
    palette.setColor(QPalette::Disabled, QPalette::Text, c.textMuted);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, c.textMuted);
    palette.setColor(QPalette::Disabled, QPalette::PlaceholderText, c.textMuted);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, c.border);
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, c.textMuted);
    return palette;
}

// t.colors must already point at a palette; every colour not taken from a theme field is read
// through it.
QString makeStyleSheet(const PlatformTheme &t)
{
    const AppColorPalette &c = *t.colors;
    // Disabled text and fill are the primary text colour at 38% and 12% alpha, so disabled
    // controls follow either brightness.
    const QColor disabledText = withAlpha(c.textPrimary, 0.38);
    const QColor disabledFill = withAlpha(c.textPrimary, 0.12);
    QString sheet;
    // Each call appends one selector { body } line, in the order the rules are written below.
    const auto rule = [&sheet](const QString &selector, const QString &body) {
        sheet += selector + QStringLiteral(" { ") + body + QStringLiteral(" }\n");
    };

    // Outlined is the plain button's look; filled and text buttons are asked for by property.
    rule(QStringLiteral("QPushButton"),
         QStringLiteral("background-color: %1; color: %2; border: 1px solid %3; "
                        "border-radius: %4px; padding: 9px 18px; font-weight: 600;")
             .arg(css(t.outlinedButton.background), css(t.outlinedButton.foreground),
                  css(t.outlinedButton.border))
             .arg(t.outlinedButton.cornerRadius));
    // Hover and pressed mix 5% and 10% of the text colour into the outlined fill, e.g. a white
    // fill under black text at 0.05 becomes 0.95 in each channel.
    rule(QStringLiteral("QPushButton:hover"),
         QStringLiteral("background-color: %1;")
             .arg(css(blend(t.outlinedButton.background, c.textPrimary, 0.05))));
    rule(QStringLiteral("QPushButton:pressed"),
         QStringLiteral("background-color: %1;")
             .arg(css(blend(t.outlinedButton.background, c.textPrimary, 0.10))));
    // Focus changes only the border colour.
    rule(QStringLiteral("QPushButton:focus"),
         QStringLiteral("border-color: %1;").arg(css(c.focus)));
    rule(QStringLiteral("QPushButton:disabled"),
         QStringLiteral("color: %1; border-color: %2;").arg(css(disabledText), css(disabledFill)));

    // The border repeats %1, the fill colour, so a filled button keeps the 1 px border of the
    // outlined look without a visible edge; padding and weight come from the plain QPushButton
    // rule.
    rule(QStringLiteral("QPushButton[variant=\"filled\"]"),
         QStringLiteral("background-color: %1; color: %2; border: 1px solid %1; "
                        "border-radius: %3px;")
             .arg(css(t.filledButton.background), css(t.filledButton.foreground))
             .arg(t.filledButton.cornerRadius));
    // The focus overlay of a filled button, as the pressed one but lighter; a ring in the
    // button's own colour would not show.
    rule(QStringLiteral("QPushButton[variant=\"filled\"]:focus"),
         QStringLiteral("background-color: %1; border-color: %1;")
             .arg(css(blend(t.filledButton.background, t.filledButton.foreground, 0.10))));
    // Hover, focus and pressed mix 8%, 10% and 14% of the foreground into the fill; the disabled
    // rule below drops the fill to the 12% tint and hides the border.
    rule(QStringLiteral("QPushButton[variant=\"filled\"]:hover"),
         QStringLiteral("background-color: %1; border-color: %1;")
             .arg(css(blend(t.filledButton.background, t.filledButton.foreground, 0.08))));
    rule(QStringLiteral("QPushButton[variant=\"filled\"]:pressed"),
         QStringLiteral("background-color: %1; border-color: %1;")
             .arg(css(blend(t.filledButton.background, t.filledButton.foreground, 0.14))));
    rule(QStringLiteral("QPushButton[variant=\"filled\"]:disabled"),
         QStringLiteral("background-color: %1; color: %2; border-color: transparent;")
             .arg(css(disabledFill), css(disabledText)));
    // Buttons that lay out their own label and icon.
    rule(QStringLiteral("QPushButton[variant=\"filled\"] QLabel"),
         QStringLiteral("color: %1; background: transparent;").arg(css(t.filledButton.foreground)));
    // Labels inside a disabled filled button take the same disabled text colour as the button
    // itself.
    rule(QStringLiteral("QPushButton[variant=\"filled\"] QLabel:disabled"),
         QStringLiteral("color: %1;").arg(css(disabledText)));

    // Text buttons keep a transparent 1 px border so they measure like the other variants, with 12
    // px instead of 18 px side padding.
    rule(QStringLiteral("QPushButton[variant=\"text\"]"),
         QStringLiteral("background-color: transparent; color: %1; border: 1px solid transparent; "
                        "border-radius: %2px; padding: 9px 12px;")
             .arg(css(t.textButton.foreground))
             .arg(t.textButton.cornerRadius));
    // Hover and pressed fills are the primary colour at 8% and 14% alpha, so css() emits rgba()
    // and the fill stays translucent over what lies behind.
    rule(QStringLiteral("QPushButton[variant=\"text\"]:hover"),
         QStringLiteral("background-color: %1;").arg(css(withAlpha(c.primary, 0.08))));
    rule(QStringLiteral("QPushButton[variant=\"text\"]:pressed"),
         QStringLiteral("background-color: %1;").arg(css(withAlpha(c.primary, 0.14))));
    rule(QStringLiteral("QPushButton[variant=\"text\"]:disabled"),
         QStringLiteral("color: %1;").arg(css(disabledText)));

    // Inputs share one look: surface fill, border colour, 6 px corners and a selection in primary
    // with onPrimary text.
    rule(QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QComboBox"),
         QStringLiteral("background-color: %1; color: %2; border: 1px solid %3; "
                        "border-radius: 6px; padding: 7px 10px; selection-background-color: %4; "
                        "selection-color: %5;")
             .arg(css(c.surface), css(c.textPrimary), css(c.border), css(c.primary),
                  css(c.onPrimary)));
    // Focused inputs change only their border, to the focus colour.
    rule(QStringLiteral("QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, "
                        "QComboBox:focus"),
         QStringLiteral("border-color: %1;").arg(css(c.focus)));

    rule(QStringLiteral("QDialog"),
         QStringLiteral("background-color: %1;").arg(css(t.dialog.background)));
    rule(QStringLiteral("QToolTip"),
         QStringLiteral("background-color: %1; color: %2; border: 1px solid %3; "
                        "border-radius: 6px; padding: 6px 8px;")
             .arg(css(c.card), css(c.textPrimary), css(c.border)));
    rule(QStringLiteral("QMenu"),
         QStringLiteral("background-color: %1; color: %2; border: 1px solid %3; padding: 4px;")
             .arg(css(c.surface), css(c.textPrimary), css(c.border)));
    rule(QStringLiteral("QMenu::item"), QStringLiteral("padding: 6px 18px; border-radius: 4px;"));
    rule(QStringLiteral("QMenu::item:selected"), QStringLiteral("background-color: %1; color: %2;")
                                                     .arg(css(c.primarySoft), css(c.textPrimary)));

    rule(QStringLiteral("QToolBar"),
         QStringLiteral("background: transparent; border: none; color: %1; spacing: 8px;")
             .arg(css(t.appBar.foreground)));
    // Matched through a role property that a widget sets on itself; size and weight come from the
    // theme's appBar fields.
    rule(QStringLiteral("QLabel[role=\"appBarTitle\"]"),
         QStringLiteral("color: %1; font-size: %2px; font-weight: %3;")
             .arg(css(t.appBar.foreground))
             .arg(t.appBar.titlePixelSize)
             .arg(t.appBar.titleWeight));
    // Equal min and max height make a divider frame exactly 1 px tall.
    rule(QStringLiteral("QFrame[divider=\"true\"]"),
         QStringLiteral("background-color: %1; border: none; min-height: 1px; max-height: 1px;")
             .arg(css(t.divider)));
    rule(QStringLiteral("QWidget[role=\"navigationBar\"]"),
         QStringLiteral("background-color: %1;").arg(css(t.navigationBar.background)));

    rule(QStringLiteral("QScrollArea"), QStringLiteral("background: transparent; border: none;"));
    // Matched by the viewport's object name, so a scroll area's contents show the page behind
    // them.
    rule(QStringLiteral("QScrollArea > QWidget#qt_scrollarea_viewport"),
         QStringLiteral("background: transparent;"));
    rule(QStringLiteral("QScrollBar:vertical"),
         QStringLiteral("background: transparent; width: 10px; margin: 2px;"));
    rule(QStringLiteral("QScrollBar:horizontal"),
         QStringLiteral("background: transparent; height: 10px; margin: 2px;"));
    rule(QStringLiteral("QScrollBar::handle:vertical, QScrollBar::handle:horizontal"),
         QStringLiteral("background: %1; border-radius: 3px; min-height: 32px; min-width: 32px;")
             .arg(css(c.borderStrong)));
    // Arrow buttons and page areas shrink to nothing, leaving only the handle visible.
    rule(QStringLiteral("QScrollBar::add-line, QScrollBar::sub-line, QScrollBar::add-page, "
                        "QScrollBar::sub-page"),
         QStringLiteral("background: transparent; width: 0px; height: 0px;"));
    return sheet;
}

} // namespace

QMargins snackBarInsetPadding()
{
    // In QMargins order left, top, right, bottom: 16 px at the sides, 8 px above and 40 px below.
    return QMargins(16, 8, 16, 40);
}

PlatformTheme platformTheme(Brightness brightness)
{
    // t.colors keeps a pointer to the palette returned here, so the theme relies on it staying
    // alive.
    const AppColorPalette &c = AppColorPalette::forBrightness(brightness);
    const bool dark = brightness == Brightness::Dark;
    PlatformTheme t;
    t.brightness = brightness;
    t.colors = &c;
    t.colorScheme = {c.primary, c.accent,      c.tertiary,  c.danger,
                     c.surface, c.textPrimary, c.onPrimary, c.border};
    t.scaffoldBackground = c.background;
    t.canvas = c.surface;
    t.divider = c.border;

    t.appBar.background = Qt::transparent;
    t.appBar.foreground = c.textPrimary;

    // The snack bar stands out against the page: dark on the light theme, light on the dark.
    t.snackBar.background = QColor::fromRgb(dark ? 0xFFF2F1ED : 0xFF12151A);
    t.snackBar.foreground = QColor::fromRgb(dark ? 0xFF15181D : 0xFFF2F1ED);
    // The border is the foreground at 16% alpha, so it follows the snack bar's inverted colours in
    // both themes.
    t.snackBar.border = withAlpha(t.snackBar.foreground, 0.16);
    t.snackBar.insets = snackBarInsetPadding();

    t.switches = {c.onPrimary, c.textSecondary, c.primary, c.surfaceMuted};
    // Filled and text buttons pass an invalid QColor as border; makeStyleSheet() never reads the
    // border of either.
    t.filledButton = {c.primary, c.onPrimary, QColor(), 6};
    t.outlinedButton = {c.surface, c.textPrimary, c.border, 6};
    t.textButton = {Qt::transparent, c.primary, QColor(), 6};
    t.dialog = {c.surface, c.border, 8};
    t.navigationBar = {c.surface, c.primarySoft};

    // The ease-out of CSS: cubic-bezier(0, 0, 0.58, 1).
    t.pageTransitionCurve = QEasingCurve(QEasingCurve::BezierSpline);
    // A single segment ending at (1, 1) covers the whole progress range from 0 to 1.
    t.pageTransitionCurve.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0),
                                                QPointF(1.0, 1.0));

    t.palette = makePalette(c);
    // Must stay after every field above, because makeStyleSheet() reads them from t.
    t.styleSheet = makeStyleSheet(t);
    return t;
}

const PlatformTheme &sharedPlatformTheme(Brightness brightness)
{
    // Function-local statics: both themes are built on the first call whichever brightness is
    // asked for, once, with concurrent first calls waiting under C++11 rules.
    static const PlatformTheme light = platformTheme(Brightness::Light);
    static const PlatformTheme dark = platformTheme(Brightness::Dark);
    // Any brightness other than Dark gets the light theme.
    return brightness == Brightness::Dark ? dark : light;
}

} // namespace quorrel::core
