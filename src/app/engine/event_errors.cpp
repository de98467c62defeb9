#include "app/engine/event_errors.h"

#include "core/async/uncaught_errors.h"

#include "qe.h"

#include <exception>

namespace quorrel::app {

namespace {

// Called by the engine inside its catch: the error is the current exception.
void reportCurrentEventError(void *)
{
    try {
        core::reportUncaughtError(std::current_exception());
    } catch (...) {
        // The engine's C interface must not see an exception; the hook already had its chance.
    }
}

} // namespace

void reportEventErrorsAsUncaught()
{
    qe_set_event_error_callback(&reportCurrentEventError, nullptr);
}

} // namespace quorrel::app
