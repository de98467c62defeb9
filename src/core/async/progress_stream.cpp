/*
 * The one out-of-line helper of progress_stream.h: the warning for a record pushed after close().
 */
#include "progress_stream.h"

#include "core/logging/kx_logger.h"

namespace quorrel::core::detail {

void logLateRecord()
{
    KxLogger::warning(
        QStringLiteral("[Operation] A progress record arrived after the end and was dropped"));
}

} // namespace quorrel::core::detail
