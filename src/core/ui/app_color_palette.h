#pragma once

#include <QColor>

namespace quorrel::core {

// The two looks of the program.
enum class Brightness { Light, Dark };

// The named colours every screen paints with. There are exactly two palettes, light() and
// dark(); nothing else can make one. Several names share a value (light background and
// backgroundDeep, accent and success, ...); read each under its own name all the same, so a later
// change of one does not leak into the other.
class AppColorPalette final
{
public:
    static const AppColorPalette &light();
    static const AppColorPalette &dark();
    static const AppColorPalette &forBrightness(Brightness brightness);

    AppColorPalette(const AppColorPalette &) = delete;
    AppColorPalette &operator=(const AppColorPalette &) = delete;

    Brightness brightness() const { return m_brightness; }

    QColor background;
    QColor backgroundAlt;
    QColor surface;
    QColor card;
    QColor surfaceMuted;
    QColor panel;
    QColor backgroundDeep;
    QColor primary;
    QColor accent;
    QColor tertiary;
    QColor primarySoft;
    QColor accentSoft;
    QColor onPrimary;
    QColor textPrimary;
    QColor textSecondary;
    QColor textMuted;
    QColor border;
    QColor borderStrong;
    QColor success;
    QColor warning;
    QColor danger;
    QColor focus;

private:
    struct Values;
    AppColorPalette(Brightness brightness, const Values &values);

    Brightness m_brightness;
};

} // namespace quorrel::core
