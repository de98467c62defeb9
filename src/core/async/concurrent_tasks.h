#pragma once

#include <QCoroTask>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorrel::core {

// What one task of runConcurrently() gave: its value or the error it threw.
template<typename T>
struct ConcurrentResult
{
    std::optional<T> value;
    std::exception_ptr error;

    bool succeeded() const { return !error; }
    // The value; rethrows the task's error.
    const T &get() const
    {
        if (error)
            std::rethrow_exception(error);
        return *value;
    }
};

// Runs the tasks that `starts` begin, at most `maxInFlight` at once (0 counts as 1), on the event
// loop, and completes when all have ended. The results are in the order of `starts`, whatever the
// order of completion. A task that throws (or whose start throws) has its error in its own
// result and stops nothing else.
//
//     std::vector<std::function<QCoro::Task<Status>()>> checks = ...;
//     for (const auto &result : co_await runConcurrently(std::move(checks), 3)) ...
template<typename T>
QCoro::Task<std::vector<ConcurrentResult<T>>>
runConcurrently(std::vector<std::function<QCoro::Task<T>()>> starts, std::size_t maxInFlight)
{
    struct Run
    {
        std::vector<std::function<QCoro::Task<T>()>> starts;
        std::vector<ConcurrentResult<T>> results;
        std::size_t next = 0;
    };
    // Each worker takes the next task as soon as its last one has ended.
    struct Worker
    {
        static QCoro::Task<> work(std::shared_ptr<Run> run)
        {
            while (run->next < run->starts.size()) {
                const std::size_t index = run->next++;
                ConcurrentResult<T> &result = run->results[index];
                try {
                    // Named first: GCC 12 mishandles temporaries inside a co_await expression.
                    QCoro::Task<T> task = run->starts[index]();
                    result.value.emplace(co_await std::move(task));
                } catch (...) {
                    result.error = std::current_exception();
                }
                // The start is not needed any more; let its captures go.
                run->starts[index] = {};
            }
        }
    };

    auto run = std::make_shared<Run>();
    run->starts = std::move(starts);
    run->results.resize(run->starts.size());
    const std::size_t workerCount = std::min(std::max<std::size_t>(maxInFlight, 1),
                                             run->starts.size());
    std::vector<QCoro::Task<>> workers;
    workers.reserve(workerCount);
    for (std::size_t i = 0; i < workerCount; ++i)
        workers.push_back(Worker::work(run));
    for (QCoro::Task<> &worker : workers)
        co_await worker;
    co_return std::move(run->results);
}

} // namespace quorrel::core
