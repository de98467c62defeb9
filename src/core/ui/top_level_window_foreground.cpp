/*
 * Judges whether the program is in the foreground from the watched widget's top-level window,
 * looked up fresh at each call.
 */
#include "top_level_window_foreground.h"

#include <QWidget>
#include <QWindow>

namespace quorrel::core {

TopLevelWindowForeground::TopLevelWindowForeground(QWidget *widget)
    : m_widget(widget)
{}

bool TopLevelWindowForeground::platformNotificationInForeground() const
{
    // The QPointer turns null once the widget is destroyed, and that case also counts as
    // foreground.
    const QWidget *window = m_widget ? m_widget->window() : nullptr;
    if (!window || !window->windowHandle())
        return true;
    return window->isActiveWindow();
}

} // namespace quorrel::core
