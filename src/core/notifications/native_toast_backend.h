#pragma once

#include <QString>

#include <QCoroTask>

#include <functional>

namespace quorrel::core {

// Who the native toasts belong to.
struct NativeToastIdentity
{
    QString appUserModelId; // shared with the host, which gives its process the same identity
    QString displayName;
    QString iconPath;         // empty: the system's default
    QString activatorClassId; // the COM activator that Windows starts for a clicked toast
};

enum class NativeToastDismissalReason {
    UserCanceled,      // the user closed it
    ApplicationHidden, // the program (or the system for it) took it away
    TimedOut,          // its time on screen ran out
};

struct NativeToastDismissal
{
    QString tag;
    QString group;
    NativeToastDismissalReason reason = NativeToastDismissalReason::UserCanceled;
};

// The operating system's notifications, reached through the host's toast plug-in. Windows gives
// a toast the XML built by nativeToastXml(); other systems show what that XML holds.
class NativeToastBackend
{
public:
    using ActivationHandler = std::function<void(const QString &launchArgument)>;
    using DismissalHandler = std::function<void(const NativeToastDismissal &dismissal)>;

    virtual ~NativeToastBackend() = default;

    // True when toasts can be shown. A failure the plug-in reports itself is a false answer; a
    // failure on the way to it throws.
    virtual QCoro::Task<bool> initialize(NativeToastIdentity identity) = 0;
    // A toast with the same tag and group replaces the one shown before. Throws on failure.
    virtual QCoro::Task<> show(QString xml, QString tag, QString group) = 0;
    // Takes every toast of the program away. Throws on failure.
    virtual QCoro::Task<> clear() = 0;
    // The handlers run on the event loop whenever the system reports an event; set after a
    // successful initialize().
    virtual void setEventHandlers(ActivationHandler onActivated, DismissalHandler onDismissed) = 0;
};

} // namespace quorrel::core
