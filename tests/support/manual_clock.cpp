/*
 * Provides a test clock whose time moves only when advance is called, firing due timers then in
 * order. Timers live in a map keyed by increasing id and shared with their handles; a handle holds
 * only a weak reference, so stopping or dropping it after the clock is gone does nothing.
 */
#include "manual_clock.h"


namespace quorrel::test {

class ManualClock::Timer final : public core::ClockTimer
{
public:
    Timer(std::weak_ptr<std::map<quint64, Entry>> timers, quint64 id)
        : m_timers(std::move(timers))
        , m_id(id)
    {
    }
    // Dropping the handle cancels its timer.
    ~Timer() override { stop(); }
    void stop() override
    {
        if (auto timers = m_timers.lock())
            timers->erase(m_id);
    }
    bool isActive() const override
    {
        const auto timers = m_timers.lock();
        return timers && timers->count(m_id) > 0;
    }

private:
    std::weak_ptr<std::map<quint64, Entry>> m_timers;
    quint64 m_id;
};

ManualClock::ManualClock(QDateTime start)
    : m_now(std::move(start))
{
}

ManualClock::~ManualClock() = default;

std::unique_ptr<core::ClockTimer> ManualClock::schedule(std::chrono::milliseconds delay,
                                                        std::function<void()> action,
                                                        Repeat repeat)
{
    const quint64 id = m_nextId++;
    m_timers->emplace(id, Entry{m_now.addMSecs(delay.count()), delay, repeat == Repeat::Periodic,
                                std::move(action)});
    return std::make_unique<Timer>(m_timers, id);
}

void ManualClock::advance(std::chrono::milliseconds duration)
{
    const QDateTime target = m_now.addMSecs(duration.count());
    for (;;) {
        // The earliest due timer; ties fire in the order they were scheduled.
        auto next = m_timers->end();
        for (auto it = m_timers->begin(); it != m_timers->end(); ++it) {
            if (it->second.due <= target && (next == m_timers->end() || it->second.due < next->second.due))
                next = it;
        }
        if (next == m_timers->end())
            break;
        m_now = std::max(m_now, next->second.due);
        // Copied because erasing the entry destroys it, and the action may stop, reschedule or add
        // timers; new ones due by target fire in this same call.
        auto action = next->second.action;
        if (next->second.periodic)
            next->second.due = m_now.addMSecs(std::max<qint64>(1, next->second.interval.count()));
        else
            m_timers->erase(next);
        action();
    }
    m_now = target;
}

} // namespace quorrel::test
