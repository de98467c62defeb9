#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>

namespace quorrel::test {

// Thrown by runTask when the task does not end within its limit.
struct TaskTimedOut : std::runtime_error
{
    TaskTimedOut() : std::runtime_error("task did not finish in time") {}
};

// Runs a task to its end on a nested event loop with a hard time limit (tests only) and returns
// its result; rethrows what the task threw, and throws TaskTimedOut when the limit passes.
template<typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    QEventLoop loop;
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
        loop.quit();
    };
    auto driver = body();
    if (!done) {
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (error)
        std::rethrow_exception(error);
    if (!done)
        throw TaskTimedOut();
    return std::move(*result);
}

// For a task without a result: true once it has ended.
inline bool runTask(QCoro::Task<> task, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    auto wrapped = [](QCoro::Task<> inner) -> QCoro::Task<bool> {
        co_await inner;
        co_return true;
    }(std::move(task));
    return runTask(std::move(wrapped), limit);
}

// Lets queued events run for a moment without blocking the test forever.
inline void processEventsFor(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace quorrel::test
