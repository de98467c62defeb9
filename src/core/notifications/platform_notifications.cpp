/*
 * Sends each notification either to the in-app toast controller or to a native toast backend.
 * show() keeps it in-app when the program is in front or native toasts are unavailable; otherwise
 * it tries a native toast and falls back to in-app when that fails. setupNative() makes native
 * toasts available and routes the backend's activation and dismissal events to the toasts tracked
 * by tag in m_nativeToasts. The coroutines hold a QPointer to the object and check it after each
 * await, since the object may be destroyed while they wait. The free functions reach the instance
 * through the service registry.
 */
#include "platform_notifications.h"

#include "notification_foreground.h"
#include "toast_xml.h"

#include "core/async/detached_task.h"
#include "core/async/uncaught_errors.h"
#include "core/build_settings.h"
#include "core/errors.h"
#include "core/logging/kx_logger.h"
#include "core/platform/clock.h"
#include "core/platform/environment.h"
#include "core/service_registry.h"

#include <QPointer>

namespace quorrel::core {

namespace {

const QString unavailableWarning =
    QStringLiteral("[notifications] Native Benachrichtigungen sind nicht verfügbar");
const QString showFailedWarning =
    QStringLiteral("[notifications] Native Benachrichtigung fehlgeschlagen");
const QString clearFailedWarning =
    QStringLiteral("[notifications] Native Benachrichtigungen konnten nicht geschlossen werden");

} // namespace

PlatformNotifications::PlatformNotifications(Clock &clock, const Environment &environment,
                                             QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_environment(environment)
{}

PlatformNotifications::~PlatformNotifications() = default;

void PlatformNotifications::setForeground(std::unique_ptr<NotificationForeground> foreground)
{
    m_foreground = std::move(foreground);
}

bool PlatformNotifications::inForeground() const
{
    // With no foreground provider the program counts as in front, so every toast stays in-app
    // until setForeground() is called.
    return !m_foreground || m_foreground->platformNotificationInForeground();
}

void PlatformNotifications::show(const PlatformNotificationRequest &request)
{
    auto toast = std::make_shared<PlatformToast>(nextPlatformToastId(), request.message,
                                                 request.title, request.onTap, request.onClosed);
    // Until setupNative() has succeeded the flag is false, so toasts shown early stay in-app.
    if (inForeground() || !m_nativeToastsAvailable) {
        m_controller.show(std::move(toast));
        return;
    }
    detach(showNativeOrInApp(std::move(toast)));
}

QCoro::Task<> PlatformNotifications::showNativeOrInApp(PlatformToastPtr toast)
{
    const QPointer<PlatformNotifications> self(this);
    const bool shown = co_await showNative(toast);
    // Falls back to in-app only if the object still exists, the native toast failed, and nothing
    // (such as dismissAll) completed the toast during the await.
    if (!self || shown || toast->isCompleted())
        co_return;
    m_controller.show(std::move(toast));
}

QCoro::Task<bool> PlatformNotifications::showNative(PlatformToastPtr toast)
{
    if (!m_nativeToastsAvailable || !m_backend || toast->isCompleted())
        co_return false;
    const QPointer<PlatformNotifications> self(this);
    const QString id = toast->id();
    // Tracked before the await, so an event the system reports during show() already finds its
    // toast.
    m_nativeToasts.insert(id, toast);
    // Named first: GCC 12 mishandles temporaries made inside a co_await expression.
    const QString xml = nativeToastXml(*toast);
    const QString group = nativeToastGroup;
    std::exception_ptr failure;
    try {
        co_await m_backend->show(xml, id, group);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (!failure)
        co_return true;
    // Removed only while the entry is still this toast; dismissNative() may have emptied the map
    // during the await.
    if (m_nativeToasts.value(id) == toast)
        m_nativeToasts.remove(id);
    warn(showFailedWarning, failure);
    co_return false;
}

void PlatformNotifications::dismissAll()
{
    m_controller.dismissAll();
    if (m_nativeToastsAvailable)
        detach(dismissNative());
}

QCoro::Task<> PlatformNotifications::dismissNative()
{
    const QPointer<PlatformNotifications> self(this);
    // The map is emptied and every tracked toast completed before any await, so closing callbacks
    // run even when clear() fails.
    const QHash<QString, PlatformToastPtr> taken = std::exchange(m_nativeToasts, {});
    for (const PlatformToastPtr &toast : taken) {
        if (!toast->isCompleted())
            toast->complete();
    }
    // A completion callback above may have destroyed this object.
    if (!self || !m_backend)
        co_return;
    std::exception_ptr failure;
    try {
        co_await m_backend->clear();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && failure)
        warn(clearFailedWarning, failure);
}

QCoro::Task<> PlatformNotifications::setupNative(std::unique_ptr<NativeToastBackend> backend)
{
    // In engine test mode native toasts stay unavailable and the backend is not kept.
    if (m_environment.value(engineTestModeVariable).value_or(QString()) == QLatin1String("true"))
        co_return;
    if (!backend)
        co_return;
    const QPointer<PlatformNotifications> self(this);
    m_backend = std::move(backend);
    NativeToastIdentity identity{BuildSettings::current().configured(kAppUserModelIdKey),
                                 nativeToastDisplayName, QString(), nativeToastActivatorClassId};
    bool available = false;
    std::exception_ptr failure;
    try {
        // A false answer leaves native toasts unavailable; a throw does the same and also logs a
        // warning.
        available = co_await m_backend->initialize(std::move(identity));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        warn(unavailableWarning, failure);
        available = false;
    }
    m_nativeToastsAvailable = available;
    if (!available)
        co_return;
    // The handlers capture the QPointer, so events arriving after destruction are ignored.
    m_backend->setEventHandlers(
        [self](const QString &launchArgument) {
            if (self)
                self->onActivated(launchArgument);
        },
        [self](const NativeToastDismissal &dismissal) {
            if (self)
                self->onDismissed(dismissal);
        });
}

PlatformToastPtr PlatformNotifications::takeNative(const QString &tag)
{
    return m_nativeToasts.take(tag);
}

void PlatformNotifications::onActivated(const QString &launchArgument)
{
    if (const PlatformToastPtr toast = takeNative(launchArgument))
        toast->open();
}

void PlatformNotifications::onDismissed(const NativeToastDismissal &dismissal)
{
    // Tags already taken, or never shown natively, are ignored.
    if (!m_nativeToasts.contains(dismissal.tag))
        return;
    // Timeouts and hides by the program complete the toast at once.
    if (dismissal.reason != NativeToastDismissalReason::UserCanceled) {
        takeNative(dismissal.tag)->complete();
        return;
    }
    // Finished timers are pruned so the list does not grow with every dismissal.
    std::erase_if(m_graceTimers, [](const auto &timer) { return !timer->isActive(); });
    const QPointer<PlatformNotifications> self(this);
    // A user cancel completes the toast only after userCancelGrace. An activation for the same tag
    // in the meantime takes the toast first, and the timer then finds nothing.
    m_graceTimers.push_back(m_clock.schedule(userCancelGrace, [self, tag = dismissal.tag] {
        if (!self)
            return;
        if (const PlatformToastPtr toast = self->takeNative(tag))
            toast->complete();
    }));
}

void PlatformNotifications::warn(const QString &message, std::exception_ptr error)
{
    // Only the first warning of each object is logged; later failures stay silent.
    if (std::exchange(m_warned, true))
        return;
    KxLogger::warning(message + QLatin1String(": ") + describeException(error).message);
}

namespace {

PlatformNotifications *registeredNotifications()
{
    ServiceRegistry &registry = ServiceRegistry::instance();
    // Logged at error level, which also starts a crash report.
    if (!registry.isRegistered<PlatformNotifications>()) {
        KxLogger::error(QStringLiteral("[notifications] PlatformNotifications is not registered"));
        return nullptr;
    }
    return &registry.get<PlatformNotifications>();
}

} // namespace

void showPlatformNotification(const PlatformNotificationRequest &request)
{
    if (PlatformNotifications *notifications = registeredNotifications()) {
        notifications->show(request);
        return;
    }
    // Nothing can be shown; the caller still learns that the notification is over.
    if (request.onClosed) {
        try {
            request.onClosed();
        } catch (...) {
            // A throwing onClosed is handed to the uncaught-error reporting instead of reaching
            // the caller.
            reportUncaughtError(std::current_exception());
        }
    }
}

void dismissPlatformNotifications()
{
    if (PlatformNotifications *notifications = registeredNotifications())
        notifications->dismissAll();
}

QCoro::Task<> setupNativePlatformNotifications(std::unique_ptr<NativeToastBackend> backend)
{
    // Without a registered instance the backend is simply destroyed with its unique_ptr.
    if (PlatformNotifications *notifications = registeredNotifications())
        co_await notifications->setupNative(std::move(backend));
}

} // namespace quorrel::core
