#pragma once

#include "resume.h"

#include <QCoroTask>

#include <QtGlobal>

#include <coroutine>
#include <deque>
#include <optional>
#include <utility>

namespace quorrel::core {

namespace detail {
// Logs a record that arrived after its stream had ended.
void logLateRecord();
} // namespace detail

// A single-listener stream of progress records. The producer pushes records and closes the
// stream once; records are buffered until the listener reads them, in order, and the listener is
// resumed from the event loop, never from inside push(). The stream carries no errors: a long
// operation (operation.h) ends it with a final record of its own type and an outcome.
//
//     ProgressStream<Step> stream;
//     ... producer: stream.push(step); ...; stream.close();
//     while (auto step = co_await stream.next()) show(*step);
template<typename Record>
class ProgressStream final
{
public:
    ProgressStream() = default;
    Q_DISABLE_COPY_MOVE(ProgressStream)

    // Producer side. A record pushed after close() is dropped and logged: a producer that
    // reports on after its end is a fault, but not one worth ending the program for.
    void push(Record record)
    {
        if (m_closed) {
            detail::logLateRecord();
            return;
        }
        m_buffer.push_back(std::move(record));
        wake();
    }
    void close()
    {
        m_closed = true;
        wake();
    }
    bool isClosed() const { return m_closed; }

    // Listener side: the next record, or nullopt once the stream is closed and drained.
    // Only one next() may be waiting at a time.
    QCoro::Task<std::optional<Record>> next() { co_return co_await Awaiter{this}; }

private:
    struct Awaiter
    {
        ProgressStream *stream;
        bool await_ready() const noexcept { return !stream->m_buffer.empty() || stream->m_closed; }
        void await_suspend(std::coroutine_handle<> handle) noexcept
        {
            Q_ASSERT(!stream->m_waiter);
            stream->m_waiter = handle;
        }
// GCC 12 takes the disengaged optional<QString> inside a record for an uninitialised one once
// this is inlined into a coroutine; nothing here reads it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
        std::optional<Record> await_resume()
        {
            if (stream->m_buffer.empty())
                return std::nullopt;
            Record record = std::move(stream->m_buffer.front());
            stream->m_buffer.pop_front();
            return record;
        }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    };

    void wake()
    {
        if (auto waiter = std::exchange(m_waiter, {}))
            resumeLater(waiter);
    }

    std::deque<Record> m_buffer;
    std::coroutine_handle<> m_waiter;
    bool m_closed = false;
};

} // namespace quorrel::core
