#pragma once

#include "app_color_palette.h"

#include <QColor>
#include <QEasingCurve>
#include <QMargins>
#include <QPalette>
#include <QString>

namespace quorrel::core {

// Insets of a floating snack bar from the edges of its host: 16 left and right, 8 above, 40
// below.
QMargins snackBarInsetPadding();

// One look of the program, made from one palette: the widget palette, the style sheet that
// gives buttons, dialogs and bars their shape, and the values of the views that paint
// themselves (the snack bar, switches, the route fade).
struct PlatformTheme
{
    struct ColorScheme
    {
        QColor primary, secondary, tertiary, error, surface, onSurface, onPrimary, outline;
    };
    struct AppBar
    {
        QColor background; // transparent
        QColor foreground;
        int elevation = 0;
        bool centerTitle = false;
        int titlePixelSize = 20;
        int titleWeight = 800;
    };
    struct SnackBar
    {
        QColor background;
        QColor foreground; // text, action and close icon
        QColor border;     // the foreground at 16 % opacity
        int textPixelSize = 14;
        int textWeight = 600;
        int elevation = 8;
        int cornerRadius = 12;
        QMargins insets;
    };
    struct Switch
    {
        QColor thumbOn, thumbOff, trackOn, trackOff;
    };
    struct Button
    {
        QColor background; // transparent for text buttons
        QColor foreground;
        QColor border; // invalid: none
        int cornerRadius = 6;
    };
    struct Dialog
    {
        QColor background, border;
        int cornerRadius = 8;
    };
    struct NavigationBar
    {
        QColor background, indicator;
    };

    Brightness brightness = Brightness::Light;
    const AppColorPalette *colors = nullptr;
    ColorScheme colorScheme;
    QColor scaffoldBackground, canvas, divider;
    AppBar appBar;
    SnackBar snackBar;
    Switch switches;
    Button filledButton, outlinedButton, textButton;
    Dialog dialog;
    NavigationBar navigationBar;
    // Every route change fades the new route in through this curve.
    QEasingCurve pageTransitionCurve;
    int pageTransitionMilliseconds = 300;

    QPalette palette;
    QString styleSheet;
};

// The theme of one brightness.
PlatformTheme platformTheme(Brightness brightness);
// The same, made once per brightness, for views that read theme values while they paint.
const PlatformTheme &sharedPlatformTheme(Brightness brightness);

} // namespace quorrel::core
