/*
 * Decides which of the two palettes applies, using three file-level sources: a recorded
 * brightness, a guarded pointer to the system brightness source, and a widget property naming a
 * theme root. current() uses the first two. of() and brightnessOf() walk the widget tree instead
 * and fall back to current() only for a null context. The colour getters all read current().
 */
#include "app_colors.h"

#include "core/platform/system_brightness.h"

#include <QPalette>
#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace quorrel::core {

namespace {

constexpr char kThemeBrightnessProperty[] = "quorrelThemeBrightness";

std::optional<Brightness> &recorded()
{
    static std::optional<Brightness> brightness;
    return brightness;
}

QPointer<const SystemBrightness> &systemSource()
{
    static QPointer<const SystemBrightness> source;
    return source;
}

} // namespace

const AppColorPalette &AppColors::current()
{
    // A recorded brightness wins even once a system source is set; only
    // clearRecordedBrightnessForTesting brings the fallback back.
    if (const auto brightness = recorded())
        return AppColorPalette::forBrightness(*brightness);
    const SystemBrightness *source = systemSource().data();
    // The QPointer reads null after the source object is destroyed, which gives light, as a source
    // never set does.
    return source && source->isDark() ? AppColorPalette::dark() : AppColorPalette::light();
}

const AppColorPalette &AppColors::of(const QWidget *context)
{
    if (!context)
        return current();
    return AppColorPalette::forBrightness(brightnessOf(context));
}

Brightness AppColors::brightnessOf(const QWidget *context)
{
    if (!context)
        return current().brightness();
    // Palettes of widgets under a style sheet do not follow their parents, so the theme's root
    // says which theme it is.
    for (const QWidget *widget = context; widget; widget = widget->parentWidget()) {
        // The widget itself is checked first, then each parent up to the top; the nearest mark
        // wins.
        const QVariant marked = widget->property(kThemeBrightnessProperty);
        if (marked.isValid())
            return marked.toInt() == int(Brightness::Dark) ? Brightness::Dark : Brightness::Light;
    }
    // The theme is the window's palette; a widget may tint its own (a snack bar is dark on a
    // light theme), which must not flip the views inside it.
    const QColor window = context->window()->palette().color(QPalette::Window);
    // Lightness 0.2 gives dark and exactly 0.5 gives light. The palette read is the window's, not
    // the context's own.
    return window.lightnessF() < 0.5 ? Brightness::Dark : Brightness::Light;
}

void AppColors::markThemeBrightness(QWidget *root, Brightness brightness)
{
    root->setProperty(kThemeBrightnessProperty, int(brightness));
}

void AppColors::recordBrightness(Brightness brightness)
{
    recorded() = brightness;
}

std::optional<Brightness> AppColors::recordedBrightness()
{
    return recorded();
}

void AppColors::clearRecordedBrightnessForTesting()
{
    recorded().reset();
}

void AppColors::setSystemBrightnessSource(const SystemBrightness *source)
{
    systemSource() = source;
}

QColor AppColors::background()
{
    return current().background;
}
QColor AppColors::surface()
{
    return current().surface;
}
QColor AppColors::surfaceMuted()
{
    return current().surfaceMuted;
}
QColor AppColors::panel()
{
    return current().panel;
}
QColor AppColors::primary()
{
    return current().primary;
}
QColor AppColors::accent()
{
    return current().accent;
}
QColor AppColors::primarySoft()
{
    return current().primarySoft;
}
QColor AppColors::onPrimary()
{
    return current().onPrimary;
}
QColor AppColors::textPrimary()
{
    return current().textPrimary;
}
QColor AppColors::textSecondary()
{
    return current().textSecondary;
}
QColor AppColors::border()
{
    return current().border;
}
QColor AppColors::success()
{
    return current().success;
}
QColor AppColors::warning()
{
    return current().warning;
}
QColor AppColors::danger()
{
    return current().danger;
}

QColor localClientShellHeadingColor(const QWidget *context)
{
    // These three go through of(), so a widget under a dark theme root gets dark colours even when
    // the recorded brightness is light.
    return AppColors::of(context).textPrimary;
}

QColor localClientShellMutedColor(const QWidget *context)
{
    return AppColors::of(context).textSecondary;
}

QColor shimmerBaseColor(const QWidget *context)
{
    return AppColors::of(context).surfaceMuted;
}

} // namespace quorrel::core
