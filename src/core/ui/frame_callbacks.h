#pragma once

#include <functional>

class QObject;

namespace quorrel::core {

// Runs the callback once, after the next paint of the window that shows the context (a widget,
// or any object whose nearest widget ancestor is shown); when that window is not on screen, on
// the next turn of the event loop. Never inside this call. Skipped when the context has died by
// then.
void afterNextFrame(QObject *context, std::function<void()> callback);

} // namespace quorrel::core
