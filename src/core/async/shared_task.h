#pragma once

#include "resume.h"

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace quorrel::core {

// One asynchronous operation that many callers may wait for at once (a token refresh): run()
// starts the work only when no run is under way, and every caller that arrives meanwhile gets the
// same result or the same error. The next run() after the end starts afresh.
template<typename T>
class SharedTask final
{
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

public:
    SharedTask() = default;
    SharedTask(const SharedTask &) = delete;
    SharedTask &operator=(const SharedTask &) = delete;

    bool isRunning() const { return m_slot->current != nullptr; }
    // Lets the run under way go on for those already waiting, while the next run() starts
    // afresh instead of joining it.
    void forget() { m_slot->current.reset(); }

    QCoro::Task<T> run(std::function<QCoro::Task<T>()> start)
    {
        auto run = m_slot->current;
        if (!run) {
            run = std::make_shared<Run>();
            m_slot->current = run;
            drive(m_slot, run, std::move(start));
        }
        if (!run->done)
            co_await Awaiter{run.get()};
        if (run->error)
            std::rethrow_exception(run->error);
        // Every waiter copies: QCoro moves from a non-const lvalue given to co_return.
        if constexpr (!std::is_void_v<T>)
            co_return std::as_const(*run->value);
    }

private:
    struct Run
    {
        bool done = false;
        std::optional<Value> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };
    struct Slot
    {
        std::shared_ptr<Run> current;
    };
    struct Awaiter
    {
        Run *run;
        bool await_ready() const noexcept { return run->done; }
        void await_suspend(std::coroutine_handle<> handle) { run->waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };

    static QCoro::Task<> drive(std::shared_ptr<Slot> slot, std::shared_ptr<Run> run,
                               std::function<QCoro::Task<T>()> start)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await start();
                run->value.emplace();
            } else {
                run->value.emplace(co_await start());
            }
        } catch (...) {
            run->error = std::current_exception();
        }
        run->done = true;
        if (slot->current == run)
            slot->current.reset();
        for (auto waiter : std::exchange(run->waiters, {}))
            resumeLater(waiter);
    }

    std::shared_ptr<Slot> m_slot = std::make_shared<Slot>();
};

} // namespace quorrel::core
