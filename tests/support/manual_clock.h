#pragma once

#include "core/platform/clock.h"

#include <map>
#include <memory>

namespace quorrel::test {

// A clock that stands still until the test advances it; due timers fire in time order,
// each at its own due time, so a 300 s wait takes no time at all.
class ManualClock final : public core::Clock
{
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));
    ~ManualClock() override;

    QDateTime now() const override { return m_now; }
    std::unique_ptr<core::ClockTimer> schedule(std::chrono::milliseconds delay,
                                               std::function<void()> action,
                                               Repeat repeat = Repeat::Once) override;

    // Moves time forward, firing every timer that falls due on the way.
    void advance(std::chrono::milliseconds duration);
    void setNow(const QDateTime &now) { m_now = now; }
    int activeTimerCount() const { return int(m_timers->size()); }

private:
    struct Entry
    {
        QDateTime due;
        std::chrono::milliseconds interval;
        bool periodic;
        std::function<void()> action;
    };
    class Timer;

    QDateTime m_now;
    quint64 m_nextId = 1;
    std::shared_ptr<std::map<quint64, Entry>> m_timers = std::make_shared<std::map<quint64, Entry>>();
};

} // namespace quorrel::test
