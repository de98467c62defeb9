#pragma once

#include "core/change_notifier.h"

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace quorrel::core {

// One notification, shown as an in-app card or a native toast. It ends exactly once, however it
// ends (its time runs out, a click, the close button, eviction, a native event, dismiss all):
// the first complete() runs onClosed, later calls do nothing.
class PlatformToast final
{
public:
    static constexpr std::chrono::milliseconds duration{4000};

    // message: the upper, smaller line; title: the lower, bold line.
    PlatformToast(QString id, QString message, QString title, std::function<void()> onTap,
                  std::function<void()> onClosed = {});
    PlatformToast(const PlatformToast &) = delete;
    PlatformToast &operator=(const PlatformToast &) = delete;

    const QString &id() const { return m_id; }
    const QString &message() const { return m_message; }
    const QString &title() const { return m_title; }
    bool isCompleted() const { return m_completed; }

    void complete();
    // Runs onTap, then complete(). A completed toast is never tapped again.
    void open();

private:
    QString m_id;
    QString m_message;
    QString m_title;
    std::function<void()> m_onTap;
    std::function<void()> m_onClosed;
    bool m_completed = false;
};

using PlatformToastPtr = std::shared_ptr<PlatformToast>;

// "toast-<n>" with a process-wide counter that grows by one per call.
QString nextPlatformToastId();

// The in-app toasts on screen, newest first, never more than maxShown: a new one pushes the
// oldest out (and completes it). Every change of the list is announced with changed(). A toast
// is off the list before its callbacks run, so they may show or dismiss toasts themselves.
class PlatformToastController final : public ChangeNotifier
{
    Q_OBJECT
public:
    static constexpr int maxShown = 4;

    using ChangeNotifier::ChangeNotifier;

    const QList<PlatformToastPtr> &toasts() const { return m_toasts; }

    void show(PlatformToastPtr toast);
    // Ends the toast with that id: opened (onTap, then onClosed) or just completed. An unknown id
    // does nothing.
    void dismiss(const QString &id, bool open = false);
    void dismissAll();

private:
    QList<PlatformToastPtr> m_toasts;
};

} // namespace quorrel::core
