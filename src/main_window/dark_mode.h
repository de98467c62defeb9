#pragma once

class QWidget;

namespace quorrel::main_window {

// Whether the main window is drawn dark: by the theme of the window that last remembered itself,
// and while no main window is shown, by the program's current brightness.
bool isDarkMode();

// Each build of the main window remembers its widget here.
void rememberDarkModeContext(QWidget *window);
// Forgets the context only when it is this window's.
void forgetDarkModeContext(const QWidget *window);

} // namespace quorrel::main_window
