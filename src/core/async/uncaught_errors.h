#pragma once

#include <exception>
#include <functional>

namespace quorrel::core {

// The process-wide hook for asynchronous failures that no caller caught (a detached task that
// threw). A handler answers whether it dealt with the error; the crash-report wrapper installs
// one that reports the error and then calls the handler it replaced.
using UncaughtErrorHandler = std::function<bool(std::exception_ptr)>;

// Installs a handler and returns the one it replaces (empty when there was none).
UncaughtErrorHandler setUncaughtErrorHandler(UncaughtErrorHandler handler);

// Hands an error to the installed handler; without one it is written to the console.
void reportUncaughtError(std::exception_ptr error);

} // namespace quorrel::core
