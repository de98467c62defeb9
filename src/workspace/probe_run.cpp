/*
 * Races a process run against a clock timer, so a probe answers within its limit even when the
 * process hangs. runProbe schedules the timer and starts the process through a detached deliver()
 * task; both report through ProbeRace::finish, which keeps the first answer and drops any later
 * one. The caller suspends on RaceAwaiter until a result is there.
 */
#include "probe_run.h"

#include "core/async/detached_task.h"
#include "core/async/resume.h"
#include "core/platform/clock.h"

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace quorrel::workspace {

namespace {

// Whichever of the process and the timer ends first answers; the other finds the race decided.
struct ProbeRace
{
    std::optional<core::ProcessResult> result;
    std::coroutine_handle<> waiter;
    std::unique_ptr<core::ClockTimer> timer;

    void finish(core::ProcessResult answer)
    {
        // The later of the two answers, either the process ending after the timer fired or the
        // reverse, is dropped here, so the first one wins.
        if (result)
            return;
        result = std::move(answer);
        // std::exchange clears the waiter as it is handed on, so the caller is resumed at most
        // once.
        if (waiter)
            core::resumeLater(std::exchange(waiter, {}));
    }
};

struct RaceAwaiter
{
    ProbeRace *race;
    // If an answer came before the await, for example a run that failed at once, the coroutine
    // goes on without suspending.
    bool await_ready() const noexcept { return race->result.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) noexcept { race->waiter = handle; }
    void await_resume() const noexcept {}
};

QCoro::Task<> deliver(std::shared_ptr<ProbeRace> race, QCoro::Task<core::ProcessResult> run)
{
    core::ProcessResult result;
    try {
        result = co_await run;
    } catch (const std::exception &error) {
        result.outcome = core::ProcessOutcome::FailedToStart;
        result.errorText = QString::fromUtf8(error.what());
    }
    race->finish(std::move(result));
}

} // namespace

QCoro::Task<core::ProcessResult> runProbe(core::ProcessRunner &runner, core::Clock &clock,
                                          core::ProcessCommand processCommand, std::chrono::milliseconds limit)
{
    // The runner gets the same limit but is told to leave the process running; the timer below
    // decides the answer.
    processCommand.timeout = limit;
    processCommand.onTimeout = core::TimeoutPolicy::LeaveRunning;
    auto race = std::make_shared<ProbeRace>();
    // The timer's callback holds only a weak pointer, so a timer that fires after the race is gone
    // does nothing. The race owns the timer, and deliver() holds the race until the process ends.
    const std::weak_ptr<ProbeRace> weakRace = race;
    race->timer = clock.schedule(limit, [weakRace, limit] {
        if (const auto race = weakRace.lock()) {
            core::ProcessResult timedOut;
            timedOut.outcome = core::ProcessOutcome::TimedOut;
            timedOut.errorText =
                QStringLiteral("The time limit of %1 ms passed.").arg(limit.count());
            race->finish(std::move(timedOut));
        }
    });
    core::detach(deliver(race, runner.run(std::move(processCommand))));
    // race.get() stays valid because this frame holds the shared pointer until it returns.
    co_await RaceAwaiter{race.get()};
    co_return std::move(*race->result);
}

} // namespace quorrel::workspace
