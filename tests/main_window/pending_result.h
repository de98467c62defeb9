/*
 * Holds one shared Slot that a test settles once, with a value or with an exception, and every
 * task() reads that same Slot whether it starts before or after the result is set. Coroutines that
 * await before then queue their handles in the Slot. finish() passes each handle to
 * core::resumeLater, so a waiter only continues once the event loop runs.
 */
#pragma once

#include "core/async/resume.h"

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quorrel::test {

// A result the test hands over when it chooses: task() waits until resolve() or fail(). Waiters
// resume from the event loop, so a test lets events run after resolving.
template <typename T> class PendingResult
{
public:
    // Each call starts a new coroutine that holds its own copy of the shared pointer, so several
    // tasks can await one result and the Slot stays alive while any of them runs.
    QCoro::Task<T> task() const { return wait(m_slot); }

    void resolve(T value)
    {
        // Only the first resolve or fail takes effect and later calls return early, so resolving
        // every held result during cleanup changes nothing that was already settled.
        if (m_slot->done)
            return;
        m_slot->value.emplace(std::move(value));
        finish();
    }
    template <typename Error> void fail(Error error)
    {
        if (m_slot->done)
            return;
        m_slot->error = std::make_exception_ptr(std::move(error));
        finish();
    }
    bool isDone() const { return m_slot->done; }

private:
    struct Slot
    {
        std::optional<T> value;
        std::exception_ptr error;
        bool done = false;
        std::vector<std::coroutine_handle<>> waiters;
    };
    struct Awaiter
    {
        explicit Awaiter(Slot *slot)
            : slot(slot)
        {}
        Slot *slot;
        // A task that starts after finish() does not suspend and reads the stored outcome straight
        // away.
        bool await_ready() const noexcept { return slot->done; }
        void await_suspend(std::coroutine_handle<> handle) { slot->waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };

    static QCoro::Task<T> wait(std::shared_ptr<Slot> slot)
    {
        Awaiter awaiter(slot.get());
        co_await awaiter;
        if (slot->error)
            std::rethrow_exception(slot->error);
        // The value is copied rather than moved because every waiter reads the same stored value.
        const T copy = *slot->value;
        co_return copy;
    }

    void finish()
    {
        m_slot->done = true;
        for (std::coroutine_handle<> handle : std::exchange(m_slot->waiters, {}))
            core::resumeLater(handle);
    }

    std::shared_ptr<Slot> m_slot = std::make_shared<Slot>();
};

} // namespace quorrel::test
