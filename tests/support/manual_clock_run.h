#pragma once

#include "support/coro_test.h"
#include "support/manual_clock.h"

#include <QCoreApplication>
#include <QTest>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <optional>

namespace quorrel::test {

// Runs a task to its end on a manual clock: lets the event loop run dry, then moves the clock on
// by one step, until the task ends. Throws TaskTimedOut after maxSteps steps and rethrows what
// the task threw. Waits of minutes take no time, and each wait ends at its own due step. With a
// real wait per step, each step also gives real time (a child process, a socket) that long.
template<typename T>
T runMovingClock(ManualClock &clock, QCoro::Task<T> task,
                 std::chrono::milliseconds step = std::chrono::seconds(1), int maxSteps = 5000,
                 std::chrono::milliseconds realWaitPerStep = std::chrono::milliseconds(0))
{
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    // Named, so its captures outlive the coroutine's suspensions.
    const auto body = [&]() -> QCoro::Task<> {
        try {
            result.emplace(co_await task);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto driver = body();
    const auto settle = [&done, realWaitPerStep] {
        if (realWaitPerStep.count() > 0)
            QTest::qWait(int(realWaitPerStep.count()));
        for (int round = 0; round < 40 && !done; ++round)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    };
    for (int steps = 0; !done && steps < maxSteps; ++steps) {
        settle();
        if (!done)
            clock.advance(step);
    }
    settle();
    if (error)
        std::rethrow_exception(error);
    if (!done)
        throw TaskTimedOut();
    return std::move(*result);
}

} // namespace quorrel::test
