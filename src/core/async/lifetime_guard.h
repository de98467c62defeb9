#pragma once

#include "core/errors.h"

#include <memory>

namespace quorrel::core {

// Lets a member coroutine notice that its object went while it waited. The object holds one
// guard; the coroutine takes a token before its first co_await and, after every co_await that
// can outlast the object (a network reply, a process, a timer, a stream, a dialog), returns at
// once when the token says the object is gone, touching no member. A coroutine that owes its
// caller a value and has none to give throws instead (throwIfGone).
//
//     QCoro::Task<bool> Service::reload()
//     {
//         const auto alive = m_lifetime.token();
//         const Reply reply = co_await m_http.get(url);
//         if (!alive)
//             co_return false;
//         m_value = reply.body;
//         ...
//     }
class LifetimeGuard final
{
public:
    class Token
    {
    public:
        // True while the guard's object lives.
        explicit operator bool() const noexcept { return !m_owner.expired(); }

        // Throws StateError "The object ended while its task waited." when it is gone.
        void throwIfGone() const
        {
            if (m_owner.expired())
                throw StateError(QStringLiteral("The object ended while its task waited."));
        }

    private:
        friend class LifetimeGuard;
        explicit Token(std::weak_ptr<const void> owner)
            : m_owner(std::move(owner))
        {}
        std::weak_ptr<const void> m_owner;
    };

    LifetimeGuard() = default;
    // A copied or moved object is another object: it gets a lifetime of its own.
    LifetimeGuard(const LifetimeGuard &) {}
    LifetimeGuard &operator=(const LifetimeGuard &) { return *this; }

    Token token() const { return Token(m_owner); }

private:
    std::shared_ptr<const void> m_owner = std::make_shared<char>();
};

} // namespace quorrel::core
