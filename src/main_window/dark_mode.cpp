/*
 * Keeps one process-wide weak pointer to the main window and answers isDarkMode from that window's
 * brightness. The application's current palette answers instead when no window is remembered or
 * the remembered one has been destroyed.
 */
#include "main_window/dark_mode.h"

#include "core/ui/app_colors.h"

#include <QPointer>
#include <QWidget>

namespace quorrel::main_window {

namespace {

// A function-local static, so it is created on first use.
QPointer<QWidget> &context()
{
    static QPointer<QWidget> window;
    return window;
}

} // namespace

bool isDarkMode()
{
    if (const QWidget *window = context())
        return core::AppColors::brightnessOf(window) == core::Brightness::Dark;
    return core::AppColors::current().brightness() == core::Brightness::Dark;
}

void rememberDarkModeContext(QWidget *window)
{
    context() = window;
}

void forgetDarkModeContext(const QWidget *window)
{
    if (context() == window)
        context() = nullptr;
}

} // namespace quorrel::main_window
