/*
 * Gives Clock a sleep() built on schedule(), and SystemClock the real UTC time and QTimer timers.
 * sleep() suspends the coroutine and keeps the timer in the awaiter until the timer's action
 * resumes it.
 */
#include "clock.h"

#include <QTimer>

#include <coroutine>

namespace quorrel::core {

namespace {

class QtClockTimer final : public ClockTimer
{
public:
    QtClockTimer(std::chrono::milliseconds delay, std::function<void()> action, bool periodic)
    {
        m_timer.setSingleShot(!periodic);
        m_timer.setTimerType(Qt::PreciseTimer);
        // With the timer as context object, the connection ends when the timer is destroyed, so a
        // destroyed handle never calls the action again.
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(action));
        m_timer.start(delay);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

struct SleepAwaiter
{
    Clock &clock;
    std::chrono::milliseconds delay;
    std::unique_ptr<ClockTimer> timer;

    // Never ready, even for a zero delay, so resumption always comes from the event loop.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        timer = clock.schedule(delay, [handle] { handle.resume(); });
    }
    // Frees the single-shot timer, which has already fired by the time the coroutine resumes.
    void await_resume() noexcept { timer.reset(); }
};

} // namespace

QCoro::Task<> Clock::sleep(std::chrono::milliseconds delay)
{
    co_await SleepAwaiter{*this, delay, nullptr};
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

std::unique_ptr<ClockTimer> SystemClock::schedule(std::chrono::milliseconds delay,
                                                  std::function<void()> action, Repeat repeat)
{
    return std::make_unique<QtClockTimer>(delay, std::move(action), repeat == Repeat::Periodic);
}

} // namespace quorrel::core
