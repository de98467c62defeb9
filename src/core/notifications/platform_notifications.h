#pragma once

#include "native_toast_backend.h"
#include "platform_toast.h"

#include <QHash>
#include <QLatin1StringView>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace quorrel::core {

class Clock;
class ClockTimer;
class Environment;
class NotificationForeground;

// What a screen asks to tell the user. Named fields, so the two lines cannot swap places.
struct PlatformNotificationRequest
{
    QString message;                // the upper, smaller line: what happened ("Added to queue:")
    QString title;                  // the lower, bold line: what it happened to (a tool's name)
    std::function<void()> onTap;    // the user activated the notification
    std::function<void()> onClosed; // runs exactly once, however the notification ends
};

// The values native toasts are initialised with.
inline constexpr QLatin1StringView nativeToastDisplayName{"Trelvix Quorrel"};
inline constexpr QLatin1StringView nativeToastActivatorClassId{
    "da1246b5-f406-4833-8112-91f8d7005ab1"};
// The UI engine's test-mode switch: while it is "true", native toasts stay off, so test runs
// never reach the desktop's notifications.
inline constexpr QLatin1StringView engineTestModeVariable{"QE_TEST_MODE"};
// The toasts of a user-cancelled native dismissal end this much later, so that an activation
// reported for the same click runs onTap first.
inline constexpr std::chrono::milliseconds userCancelGrace{400};

// The program's notifications: in-app toasts while the program is in the foreground or native
// toasts are unavailable, otherwise native toasts with the in-app toast as fallback. One
// instance lives in the service registry; the free functions below reach it.
//
//     co_await notifications.setupNative(std::move(backend)); // once, before the first toast
//     notifications.show({.message = text, .title = name, .onTap = openDetails});
class PlatformNotifications final : public QObject
{
    Q_OBJECT
public:
    PlatformNotifications(Clock &clock, const Environment &environment, QObject *parent = nullptr);
    ~PlatformNotifications() override;

    PlatformToastController &controller() { return m_controller; }
    Clock &clock() { return m_clock; }

    // Without a foreground test the program counts as being in the foreground.
    void setForeground(std::unique_ptr<NotificationForeground> foreground);

    // Returns at once; the native road goes on by itself.
    void show(const PlatformNotificationRequest &request);
    // Ends every in-app and every native toast; the native ones are also taken off the screen.
    void dismissAll();

    // Initialises the native toasts (once, before the first notification); afterwards they are
    // available when the backend said so. Never throws.
    QCoro::Task<> setupNative(std::unique_ptr<NativeToastBackend> backend);

    bool nativeToastsAvailable() const { return m_nativeToastsAvailable; }
    // The toasts handed to the system that have not ended yet.
    qsizetype pendingNativeToastCount() const { return m_nativeToasts.size(); }

private:
    bool inForeground() const;
    QCoro::Task<> showNativeOrInApp(PlatformToastPtr toast);
    QCoro::Task<bool> showNative(PlatformToastPtr toast);
    QCoro::Task<> dismissNative();
    void onActivated(const QString &launchArgument);
    void onDismissed(const NativeToastDismissal &dismissal);
    PlatformToastPtr takeNative(const QString &tag);
    void warn(const QString &message, std::exception_ptr error);

    Clock &m_clock;
    const Environment &m_environment;
    PlatformToastController m_controller;
    std::unique_ptr<NotificationForeground> m_foreground;
    std::unique_ptr<NativeToastBackend> m_backend;
    bool m_nativeToastsAvailable = false;
    QHash<QString, PlatformToastPtr> m_nativeToasts;
    std::vector<std::unique_ptr<ClockTimer>> m_graceTimers;
    bool m_warned = false;
};

// The process-wide entry points, over the PlatformNotifications of the service registry. Called
// before it is registered, they log the mistake and do nothing.
void showPlatformNotification(const PlatformNotificationRequest &request);
void dismissPlatformNotifications();
// Awaited once by main before the root view starts.
QCoro::Task<> setupNativePlatformNotifications(std::unique_ptr<NativeToastBackend> backend);

} // namespace quorrel::core
