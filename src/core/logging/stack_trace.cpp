/*
 * Walks the calling thread's stack through execinfo where that header exists. It drops this
 * function's own frame plus the requested number of callers, then joins the symbol texts one per
 * line; without execinfo it returns none.
 */
#include "stack_trace.h"

#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <memory>

#if __has_include(<execinfo.h>)
#include <execinfo.h>
#define QUORREL_HAS_EXECINFO 1
#endif

namespace quorrel::core {

std::optional<QString> currentStackTrace(int skipFrames)
{
#ifdef QUORREL_HAS_EXECINFO
    constexpr int maxFrames = 64;
    void *frames[maxFrames];
    const int count = backtrace(frames, maxFrames);
    // Frame 0 is this function. With skipFrames 3, first is 4; a negative count is treated as 0.
    const int first = 1 + std::max(skipFrames, 0);
    // No frames remain after skipping, so there is nothing to report.
    if (count <= first)
        return std::nullopt;
    // backtrace_symbols returns one allocated block that must be released with free.
    std::unique_ptr<char *, void (*)(void *)> symbols(backtrace_symbols(frames, count), std::free);
    if (!symbols)
        return std::nullopt;
    QStringList lines;
    for (int i = first; i < count; ++i)
        lines << QString::fromLocal8Bit(symbols.get()[i]);
    return lines.join(QLatin1Char('\n'));
#else
    Q_UNUSED(skipFrames);
    return std::nullopt;
#endif
}

} // namespace quorrel::core
