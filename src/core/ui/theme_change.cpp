/*
 * Counts a palette change of the widget or the application, or a style change, as a theme change.
 */
#include "theme_change.h"

#include <QEvent>

namespace quorrel::core {

bool isThemeChange(const QEvent *event)
{
    return event->type() == QEvent::PaletteChange ||
           event->type() == QEvent::ApplicationPaletteChange ||
           event->type() == QEvent::StyleChange;
}

} // namespace quorrel::core
