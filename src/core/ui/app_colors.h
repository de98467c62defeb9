#pragma once

#include "app_color_palette.h"

#include <optional>

class QWidget;

namespace quorrel::core {

class SystemBrightness;

// The palette in effect, for code that paints. Views with a widget at hand ask of(widget), which
// always agrees with the theme the widget is drawn with; code without one (painting helpers,
// callbacks) asks current(), which follows the brightness the root view recorded at its last
// build and, before that, the operating system's setting.
//
//     painter.fillRect(rect(), AppColors::of(this).background);
//     const QColor line = AppColors::border();
class AppColors final
{
public:
    AppColors() = delete;

    // Dark or light by the recorded brightness; unrecorded, by the system brightness source.
    static const AppColorPalette &current();
    // Dark when the theme of the context's window is dark, else light. A null context gives
    // current().
    static const AppColorPalette &of(const QWidget *context);
    // The brightness of the theme a widget is drawn with: the one marked on the nearest
    // ancestor that carries a theme (the root view), else its window's palette.
    static Brightness brightnessOf(const QWidget *context);
    // Marks the widget as the root of a theme of that brightness, for brightnessOf.
    static void markThemeBrightness(QWidget *root, Brightness brightness);

    // Written by every build of the root view and the main window.
    static void recordBrightness(Brightness brightness);
    static std::optional<Brightness> recordedBrightness();
    static void clearRecordedBrightnessForTesting();

    // What current() falls back to before anything was recorded; null (the default) reads as
    // light. The source must outlive its use or be a QObject that clears itself on destruction,
    // which it is: the pointer is guarded.
    static void setSystemBrightnessSource(const SystemBrightness *source);

    // The colours of current() that views read most.
    static QColor background();
    static QColor surface();
    static QColor surfaceMuted();
    static QColor panel();
    static QColor primary();
    static QColor accent();
    static QColor primarySoft();
    static QColor onPrimary();
    static QColor textPrimary();
    static QColor textSecondary();
    static QColor border();
    static QColor success();
    static QColor warning();
    static QColor danger();
};

// Colours of the sign-in shell and the loading placeholders, from the context's palette.
QColor localClientShellHeadingColor(const QWidget *context);
QColor localClientShellMutedColor(const QWidget *context);
QColor shimmerBaseColor(const QWidget *context);

} // namespace quorrel::core
