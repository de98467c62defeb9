/*
 * Helpers for waiting on a started process. Connections holds Qt connections and drops them
 * together, and collectOutput appends both output streams into a shared buffer. waitOnClock races
 * the process's finished signal against a clock timer. watch builds a shared ProcessWait that the
 * signal and the timer reach only through weak pointers, so neither callback touches it once the
 * waiting coroutine has returned and released it.
 */
#include "clocked_process_wait.h"

#include "core/async/resume.h"
#include "core/platform/clock.h"

#include <QObject>

#include <coroutine>
#include <utility>

namespace quorrel::workspace {

void Connections::disconnectAll()
{
    for (const QMetaObject::Connection &connection : m_connections)
        QObject::disconnect(connection);
    m_connections.clear();
}

void collectOutput(core::RunningProcess &process, const std::shared_ptr<CollectedOutput> &output,
                   Connections &connections)
{
    connections.add(QObject::connect(
        &process, &core::RunningProcess::standardOutputReceived, &process,
        [output](const QByteArray &chunk) { output->standardOutput.append(chunk); }));
    connections.add(QObject::connect(
        &process, &core::RunningProcess::standardErrorReceived, &process,
        [output](const QByteArray &chunk) { output->standardError.append(chunk); }));
}


namespace {

// Whichever of the process's end and the clock's limit comes first decides; none for the limit.
struct ProcessWait
{
    // The outer optional is set once a decision is made. The inner one is empty when the clock's
    // limit won and holds the result when the process ended first.
    std::optional<std::optional<core::ProcessResult>> decided;
    std::coroutine_handle<> waiter;
    std::unique_ptr<core::ClockTimer> timer;
    Connections connections;

    void decide(std::optional<core::ProcessResult> result)
    {
        // The first decision wins: a finished signal after the timer fired, or the reverse, is
        // ignored.
        if (decided)
            return;
        decided = std::move(result);
        // There is no waiter yet when the decision comes before the coroutine suspends;
        // await_ready then finds the decision already set.
        if (waiter)
            core::resumeLater(std::exchange(waiter, {}));
    }
};

struct ProcessWaitAwaiter
{
    ProcessWait *wait;
    bool await_ready() const noexcept { return wait->decided.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) noexcept { wait->waiter = handle; }
    void await_resume() const noexcept {}
};

std::shared_ptr<ProcessWait> watch(core::RunningProcess &process, core::Clock &clock,
                                   std::chrono::milliseconds limit)
{
    auto wait = std::make_shared<ProcessWait>();
    // An already finished process is decided at once from its stored result, with no timer and no
    // connection; the dereference expects result() to be set once isRunning is false.
    if (!process.isRunning()) {
        wait->decide(*process.result());
        return wait;
    }
    const std::weak_ptr<ProcessWait> weak = wait;
    wait->connections.add(QObject::connect(&process, &core::RunningProcess::finished, &process,
                                           [weak](const core::ProcessResult &result) {
                                               if (const auto wait = weak.lock())
                                                   wait->decide(result);
                                           }));
    wait->timer = clock.schedule(limit, [weak] {
        if (const auto wait = weak.lock())
            wait->decide(std::nullopt);
    });
    return wait;
}

} // namespace

QCoro::Task<std::optional<core::ProcessResult>>
waitOnClock(core::RunningProcess &process, core::Clock &clock, std::chrono::milliseconds limit)
{
    const std::shared_ptr<ProcessWait> wait = watch(process, clock, limit);
    co_await ProcessWaitAwaiter{wait.get()};
    // The timer is cancelled and the connection dropped after resuming, so a late timer or signal
    // cannot fire into this wait.
    wait->timer.reset();
    wait->connections.disconnectAll();
    co_return std::move(*wait->decided);
}


} // namespace quorrel::workspace
