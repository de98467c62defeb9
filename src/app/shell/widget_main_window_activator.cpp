/*
 * Shows, raises and focuses the top-level window around the root widget.
 */
#include "widget_main_window_activator.h"

namespace quorrel::app {

WidgetMainWindowActivator::WidgetMainWindowActivator(QWidget *rootWidget)
    : m_rootWidget(rootWidget)
{}

bool WidgetMainWindowActivator::activateMainWindow()
{
    // The root widget is already gone, so there is no window to bring forward.
    if (!m_rootWidget)
        return false;
    QWidget *window = m_rootWidget->window();
    // Restores a minimized window.
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
    return true;
}

} // namespace quorrel::app
