#pragma once

#include <QCoroTask>
#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>

namespace quorrel::core {

// A running timer of a Clock. Destroying the handle stops the timer.
class ClockTimer
{
public:
    virtual ~ClockTimer() = default;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// The time and the timers of the program, so that tests can let minutes pass at once.
class Clock
{
public:
    enum class Repeat { Once, Periodic };

    virtual ~Clock() = default;
    // The current time in UTC.
    virtual QDateTime now() const = 0;
    // Calls the action after the delay (and then every delay when periodic) from the event loop,
    // until the returned handle is stopped or destroyed.
    [[nodiscard]] virtual std::unique_ptr<ClockTimer>
    schedule(std::chrono::milliseconds delay, std::function<void()> action,
             Repeat repeat = Repeat::Once) = 0;

    // Completes after the delay.
    QCoro::Task<> sleep(std::chrono::milliseconds delay);
};

// The system time, with QTimer timers.
class SystemClock final : public Clock
{
public:
    QDateTime now() const override;
    std::unique_ptr<ClockTimer> schedule(std::chrono::milliseconds delay,
                                         std::function<void()> action,
                                         Repeat repeat = Repeat::Once) override;
};

} // namespace quorrel::core
