/*
 * Keeps the one process-wide uncaught-error handler and routes each reported error to it, with a
 * console message as the fallback.
 */
#include "uncaught_errors.h"

#include "core/errors.h"

#include <QDebug>

namespace quorrel::core {

namespace {
UncaughtErrorHandler &currentHandler()
{
    static UncaughtErrorHandler handler;
    return handler;
}
} // namespace

UncaughtErrorHandler setUncaughtErrorHandler(UncaughtErrorHandler handler)
{
    return std::exchange(currentHandler(), std::move(handler));
}

void reportUncaughtError(std::exception_ptr error)
{
    // A handler that returns false or throws leaves the error to the qCritical fallback below, so
    // the error is still written out.
    if (const auto &handler = currentHandler()) {
        try {
            if (handler(error))
                return;
        } catch (...) {
            // A failing handler must not turn one uncaught error into a crash.
        }
    }
    const auto description = describeException(error);
    qCritical().noquote() << "Uncaught asynchronous error:" << description.type << description.message;
}

} // namespace quorrel::core
