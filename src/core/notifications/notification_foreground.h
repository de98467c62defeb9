#pragma once

namespace quorrel::core {

// Whether the program is in front of the user, which decides between an in-app toast and a
// native one.
class NotificationForeground
{
public:
    virtual ~NotificationForeground() = default;
    virtual bool platformNotificationInForeground() const = 0;
};

} // namespace quorrel::core
