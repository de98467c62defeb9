#pragma once

#include "resume.h"

#include <QCoroTask>

#include <QtGlobal>

#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace quorrel::core {

// A single-listener stream of progress records. The producer pushes records and closes the
// stream once; records are buffered until the listener reads them, in order, and the listener is
// resumed from the event loop, never from inside push(). The stream carries no errors: a long
// operation ends it with a final success, failure or cancelled record of its own type.
//
//     auto stream = std::make_shared<ProgressStream<Step>>();
//     ... producer: stream->push(step); ...; stream->close();
//     while (auto step = co_await stream->next()) show(*step);
template<typename Record>
class ProgressStream final
{
public:
    ProgressStream() = default;
    Q_DISABLE_COPY_MOVE(ProgressStream)

    // Producer side. Pushing after close() is a programmer mistake and drops the record.
    void push(Record record)
    {
        Q_ASSERT(!m_closed);
        if (m_closed)
            return;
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

// A running long operation: its progress stream and the way to cancel it. cancel() may be
// called at any time, also after the end, and more than once; the stream then ends with the
// operation's cancelled record (or its final record if it had already ended).
template<typename Record>
struct OperationSession
{
    std::shared_ptr<ProgressStream<Record>> progress;
    std::function<void()> cancel;
};

} // namespace quorrel::core
