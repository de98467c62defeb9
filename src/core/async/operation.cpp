/*
 * Out-of-line helpers for operation.h: the log names of outcomes, the failure reason used when a
 * reporter ends unfinished, and the reporter's two warnings.
 */
#include "operation.h"

#include "core/logging/kx_logger.h"

namespace quorrel::core {

QString outcomeName(OperationOutcome outcome)
{
    switch (outcome) {
    case OperationOutcome::Succeeded:
        return QStringLiteral("Succeeded");
    case OperationOutcome::Failed:
        return QStringLiteral("Failed");
    case OperationOutcome::Cancelled:
        return QStringLiteral("Cancelled");
    }
    // Every enumerator returns above; the trailing return only gives compilers a value on every
    // path.
    Q_UNREACHABLE();
    return QStringLiteral("Failed");
}

QString producerGoneReason()
{
    return QStringLiteral("Der Vorgang wurde beendet, ohne ein Ergebnis zu melden.");
}

namespace detail {

void logProducerGone()
{
    KxLogger::warning(QStringLiteral("[Operation] The producer went away before the end; the "
                                     "operation ends as failed"));
}

void logFinishedTwice()
{
    KxLogger::warning(QStringLiteral("[Operation] A second end was reported and dropped"));
}

} // namespace detail

} // namespace quorrel::core
