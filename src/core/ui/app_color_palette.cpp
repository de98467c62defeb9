/*
 * Builds the light and dark palettes, each once, from tables of QRgb values. light() and dark()
 * each keep their values in a constexpr static and construct a function-local static palette from
 * it on the first call, so the references they return stay valid for the rest of the program.
 * forBrightness only picks between the two.
 */
#include "app_color_palette.h"

namespace quorrel::core {

// One QRgb per public colour. The designated initializers in light() and dark() must name the
// fields in this order, so a field added or moved here must be placed the same way there.
struct AppColorPalette::Values
{
    QRgb background, backgroundAlt, surface, card, surfaceMuted, panel, backgroundDeep, primary,
        accent, tertiary, primarySoft, accentSoft, onPrimary, textPrimary, textSecondary, textMuted,
        border, borderStrong, success, warning, danger, focus;
};

// Private, so only light() and dark() make palettes; each field turns its QRgb into a QColor, and
// brightness() reports the brightness passed here.
AppColorPalette::AppColorPalette(Brightness brightness, const Values &v)
    : background(QColor::fromRgb(v.background))
    , backgroundAlt(QColor::fromRgb(v.backgroundAlt))
    , surface(QColor::fromRgb(v.surface))
    , card(QColor::fromRgb(v.card))
    , surfaceMuted(QColor::fromRgb(v.surfaceMuted))
    , panel(QColor::fromRgb(v.panel))
    , backgroundDeep(QColor::fromRgb(v.backgroundDeep))
    , primary(QColor::fromRgb(v.primary))
    , accent(QColor::fromRgb(v.accent))
    , tertiary(QColor::fromRgb(v.tertiary))
    , primarySoft(QColor::fromRgb(v.primarySoft))
    , accentSoft(QColor::fromRgb(v.accentSoft))
    , onPrimary(QColor::fromRgb(v.onPrimary))
    , textPrimary(QColor::fromRgb(v.textPrimary))
    , textSecondary(QColor::fromRgb(v.textSecondary))
    , textMuted(QColor::fromRgb(v.textMuted))
    , border(QColor::fromRgb(v.border))
    , borderStrong(QColor::fromRgb(v.borderStrong))
    , success(QColor::fromRgb(v.success))
    , warning(QColor::fromRgb(v.warning))
    , danger(QColor::fromRgb(v.danger))
    , focus(QColor::fromRgb(v.focus))
    , m_brightness(brightness)
{}

const AppColorPalette &AppColorPalette::light()
{
    static constexpr Values values{
        .background = 0xFFF2F1ED,
        .backgroundAlt = 0xFFE8E6E1,
        .surface = 0xFFFFFDF9,
        .card = 0xFFFFFFFF,
        .surfaceMuted = 0xFFE7E5E0,
        .panel = 0xFFFBFAF7,
        .backgroundDeep = 0xFFF2F1ED,
        .primary = 0xFF3B82F6,
        .accent = 0xFF059669,
        .tertiary = 0xFF6B7280,
        .primarySoft = 0xFFDBEAFE,
        .accentSoft = 0xFFDDF6EC,
        .onPrimary = 0xFFFFFFFF,
        .textPrimary = 0xFF15181D,
        .textSecondary = 0xFF3F4650,
        .textMuted = 0xFF6B7280,
        .border = 0xFFE4E1DA,
        .borderStrong = 0xFFD0CCC3,
        .success = 0xFF059669,
        .warning = 0xFFD97706,
        .danger = 0xFFDC2626,
        .focus = 0xFF3B82F6,
    };
    // C++ runs this initialisation once, even when two threads reach it together, and later calls
    // return the same object.
    static const AppColorPalette palette(Brightness::Light, values);
    return palette;
}

const AppColorPalette &AppColorPalette::dark()
{
    static constexpr Values values{
        .background = 0xFF15181D,
        .backgroundAlt = 0xFF1C2026,
        .surface = 0xFF1C2026,
        .card = 0xFF232830,
        .surfaceMuted = 0xFF2A3038,
        .panel = 0xFF1C2026,
        .backgroundDeep = 0xFF12151A,
        .primary = 0xFF60A5FA,
        .accent = 0xFF34D399,
        .tertiary = 0xFF8E8A82,
        .primarySoft = 0xFF1E3A5F,
        .accentSoft = 0xFF12352C,
        .onPrimary = 0xFF15181D,
        .textPrimary = 0xFFF2F1ED,
        .textSecondary = 0xFFC4C1B8,
        .textMuted = 0xFF8E8A82,
        .border = 0xFF2E343C,
        .borderStrong = 0xFF3D4450,
        .success = 0xFF34D399,
        .warning = 0xFFF59E0B,
        .danger = 0xFFF87171,
        .focus = 0xFF60A5FA,
    };
    // As in light(): one palette, made on the first call.
    static const AppColorPalette palette(Brightness::Dark, values);
    return palette;
}

const AppColorPalette &AppColorPalette::forBrightness(Brightness brightness)
{
    // Any value other than Dark gives the light palette.
    return brightness == Brightness::Dark ? dark() : light();
}

} // namespace quorrel::core
