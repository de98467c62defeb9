#pragma once

class QEvent;

namespace quorrel::core {

// The root view changes the theme through the palettes and the application's style sheet.
bool isThemeChange(const QEvent *event);

} // namespace quorrel::core
