#pragma once

#include "core/notifications/notification_foreground.h"

#include <QPointer>

class QWidget;

namespace quorrel::core {

// The program is in the foreground while its top-level window is the active window, and also as
// long as nothing is known of it yet: no window, or one without a native window so far.
class TopLevelWindowForeground final : public NotificationForeground
{
public:
    // Any widget of the window; its top-level window is asked at each call.
    explicit TopLevelWindowForeground(QWidget *widget);
    bool platformNotificationInForeground() const override;

private:
    QPointer<QWidget> m_widget;
};

} // namespace quorrel::core
