/*
 * Collects the handles of coroutines that await wait() and resumes all of them through the event
 * loop when releaseAll() is called. await_ready is always false, so every await suspends, even one
 * that comes after an earlier release.
 */
#pragma once

#include "core/async/resume.h"

#include <coroutine>
#include <cstddef>
#include <utility>
#include <vector>

namespace quorrel::test {

// Suspends until the test releases every waiter.
class ReleaseGate
{
public:
    struct Awaiter
    {
        ReleaseGate &gate;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { gate.m_waiting.push_back(handle); }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{*this}; }
    void releaseAll()
    {
        // The list is swapped out first, so a resumed coroutine that waits again joins a fresh
        // list.
        const std::vector<std::coroutine_handle<>> waiting = std::exchange(m_waiting, {});
        for (const std::coroutine_handle<> handle : waiting)
            core::resumeLater(handle);
    }
    std::size_t waiting() const { return m_waiting.size(); }

private:
    std::vector<std::coroutine_handle<>> m_waiting;
};

} // namespace quorrel::test
