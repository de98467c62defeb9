#pragma once

#include "core/async/detached_task.h"
#include "core/async/resume.h"
#include "core/errors.h"
#include "core/logging/kx_logger.h"
#include "core/platform/clock.h"

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace quorrel::main_window {

namespace detail {

// Whichever of the task and the timer ends first decides; the other finds the race settled.
template <typename T> struct LimitRace
{
    std::optional<T> value;
    std::exception_ptr error;
    bool settled = false;
    std::coroutine_handle<> waiter;
    std::unique_ptr<core::ClockTimer> timer;

    void succeed(T answer)
    {
        if (settled)
            return;
        value.emplace(std::move(answer));
        settle();
    }
    void fail(std::exception_ptr failure)
    {
        if (settled)
            return;
        error = std::move(failure);
        settle();
    }
    void settle()
    {
        settled = true;
        if (waiter)
            core::resumeLater(std::exchange(waiter, {}));
    }
};

template <typename T> struct LimitAwaiter
{
    explicit LimitAwaiter(LimitRace<T> *race)
        : race(race)
    {}
    LimitRace<T> *race;
    bool await_ready() const noexcept { return race->settled; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { race->waiter = handle; }
    // Not from inside the timer's own action: the waiter resumes from the event loop.
    void await_resume() noexcept { race->timer.reset(); }
};

inline QString lateFailureContext()
{
    return QStringLiteral("[Async] a task failed after its time limit");
}

template <typename T>
QCoro::Task<> deliverWithinLimit(std::shared_ptr<LimitRace<T>> race, QCoro::Task<T> task)
{
    try {
        T answer = co_await task;
        race->succeed(std::move(answer));
    } catch (...) {
        if (race->settled)
            core::KxLogger::dropped(lateFailureContext());
        else
            race->fail(std::current_exception());
    }
}

} // namespace detail

// The task's result, or core::TimeoutError with the message when the limit passes on the clock
// first. The task is not stopped: it runs on, and what it gives later is dropped.
template <typename T>
QCoro::Task<T> withinClockLimit(core::Clock &clock, std::chrono::milliseconds limit,
                                QCoro::Task<T> task, QString timeoutMessage)
{
    auto race = std::make_shared<detail::LimitRace<T>>();
    const std::weak_ptr<detail::LimitRace<T>> weakRace = race;
    race->timer = clock.schedule(limit, [weakRace, timeoutMessage] {
        if (const auto pending = weakRace.lock())
            pending->fail(std::make_exception_ptr(core::TimeoutError(timeoutMessage)));
    });
    QCoro::Task<> delivery = detail::deliverWithinLimit<T>(race, std::move(task));
    core::detach(std::move(delivery));
    detail::LimitAwaiter<T> awaiter(race.get());
    co_await awaiter;
    if (race->error)
        std::rethrow_exception(race->error);
    co_return std::move(*race->value);
}

} // namespace quorrel::main_window
