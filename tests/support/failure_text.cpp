/*
 * Turns the outcome of a plain call or of a task into text: the message of a caught core::Error,
 * or the fixed noFailure() text. Other exceptions pass through unchanged.
 */
#include "support/failure_text.h"

#include "core/errors.h"

namespace quorrel::test {

QString noFailure()
{
    return QStringLiteral("<no failure>");
}

QString failureOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const core::Error &error) {
        return error.message();
    }
    return noFailure();
}

QCoro::Task<QString> outcomeOf(QCoro::Task<> task)
{
    QString outcome = noFailure();
    try {
        co_await task;
    } catch (const core::Error &error) {
        outcome = error.message();
    }
    co_return outcome;
}

} // namespace quorrel::test
