/*
 * Implements the once-only ending of a toast and the in-app list that holds toasts. A toast's
 * complete() sets a flag, drops both callbacks and runs onClosed; open() runs onTap first and then
 * completes. The controller erases a toast and announces the change before ending it. Every
 * callback goes through a guard that reports an exception instead of letting it escape.
 */
#include "platform_toast.h"

#include "core/async/uncaught_errors.h"

#include <utility>

namespace quorrel::core {

namespace {

// A caller's callback must not take the notification machinery down with it.
void runGuarded(const std::function<void()> &callback)
{
    if (!callback)
        return;
    try {
        callback();
    } catch (...) {
        reportUncaughtError(std::current_exception());
    }
}

} // namespace

PlatformToast::PlatformToast(QString id, QString message, QString title,
                             std::function<void()> onTap, std::function<void()> onClosed)
    : m_id(std::move(id))
    , m_message(std::move(message))
    , m_title(std::move(title))
    , m_onTap(std::move(onTap))
    , m_onClosed(std::move(onClosed))
{}

void PlatformToast::complete()
{
    // std::exchange sets the flag and returns the old value, so a second call returns early, even
    // one made from inside onClosed.
    if (std::exchange(m_completed, true))
        return;
    // Released on completion: the callbacks may hold on to whatever the caller captured.
    const auto onClosed = std::exchange(m_onClosed, {});
    m_onTap = {};
    runGuarded(onClosed);
}

void PlatformToast::open()
{
    if (m_completed)
        return;
    // If onTap ends the toast itself, the complete() below returns at once, so onClosed still runs
    // only once.
    runGuarded(m_onTap);
    complete();
}

QString nextPlatformToastId()
{
    // Pre-increment, so the first id is "toast-1".
    static quint64 counter = 0;
    return QStringLiteral("toast-") + QString::number(++counter);
}

void PlatformToastController::show(PlatformToastPtr toast)
{
    if (!toast)
        return;
    m_toasts.prepend(std::move(toast));
    // Example: with maxShown 4, a fifth toast makes the size 5, so the oldest, at the back, is
    // taken off and completed.
    while (m_toasts.size() > maxShown)
        m_toasts.takeLast()->complete();
    notifyChanged();
}

void PlatformToastController::dismiss(const QString &id, bool open)
{
    const auto found = std::find_if(m_toasts.cbegin(), m_toasts.cend(),
                                    [&id](const PlatformToastPtr &t) { return t->id() == id; });
    if (found == m_toasts.cend())
        return;
    // The copy keeps the toast alive after the erase, which may drop the list's last reference.
    const PlatformToastPtr toast = *found;
    m_toasts.erase(found);
    notifyChanged();
    if (open)
        toast->open();
    else
        toast->complete();
}

void PlatformToastController::dismissAll()
{
    // The list is emptied before any toast completes, so callbacks that show toasts add to a fresh
    // list, not the one being walked.
    const QList<PlatformToastPtr> taken = std::exchange(m_toasts, {});
    if (!taken.isEmpty())
        notifyChanged();
    for (const PlatformToastPtr &toast : taken)
        toast->complete();
}

} // namespace quorrel::core
