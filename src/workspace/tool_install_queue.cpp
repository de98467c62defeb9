/*
 * Runs tool install and uninstall tasks one at a time, in the order they were enqueued. enqueue()
 * either returns the queued or running task that has the same executable key, or appends a new
 * queued task and starts the single detached drain coroutine if none is active. The drain
 * repeatedly picks the first queued task and awaits run(). run() calls the task's start operation,
 * logs each progress record from the session, and turns the last non-running state into the final
 * status. finish() stamps the end time, passes failures to the process-wide hook and announces the
 * task on the finished channel. Lifetime tokens make suspended coroutines return without touching
 * members once the service is destroyed.
 */
#include "tool_install_queue.h"

#include "core/async/detached_task.h"
#include "core/async/uncaught_errors.h"
#include "core/errors.h"
#include "core/platform/clock.h"

#include <algorithm>

namespace quorrel::workspace {

namespace {

// A function-local static, so there is one hook per process, created on first use; both the setter
// and the getter below go through this slot.
ToolInstallFailureHook &failureHookSlot()
{
    static ToolInstallFailureHook hook;
    return hook;
}

bool isActive(ToolInstallTaskStatus status)
{
    return status == ToolInstallTaskStatus::queued || status == ToolInstallTaskStatus::running;
}

// Example: records running, running, success give success. A session that never sends a
// non-running record leaves run()'s default of failure, which also ends here as failure.
ToolInstallTaskStatus taskStatusForOutcome(DeveloperToolInstallState outcome)
{
    switch (outcome) {
    case DeveloperToolInstallState::success:
        return ToolInstallTaskStatus::success;
    case DeveloperToolInstallState::cancelled:
        return ToolInstallTaskStatus::cancelled;
    case DeveloperToolInstallState::running:
    case DeveloperToolInstallState::failure:
        break;
    }
    return ToolInstallTaskStatus::failure;
}

// The hook's task is detached, not awaited, so finish() carries on at once. An exception thrown
// while calling the hook is reported instead of escaping into finish(). An empty hook does
// nothing.
void callFailureHook(const ToolInstallTaskPtr &task)
{
    const ToolInstallFailureHook &hook = failureHookSlot();
    if (!hook)
        return;
    try {
        core::detach(hook(task));
    } catch (...) {
        core::reportUncaughtError(std::current_exception());
    }
}

} // namespace

QString statusText(ToolInstallTaskStatus status)
{
    // The Q_UNREACHABLE fallback gives every path a return, so the lambda's return type stays
    // const char*.
    const auto name = [status] {
        switch (status) {
        case ToolInstallTaskStatus::queued:
            return "queued";
        case ToolInstallTaskStatus::running:
            return "running";
        case ToolInstallTaskStatus::success:
            return "success";
        case ToolInstallTaskStatus::failure:
            return "failure";
        case ToolInstallTaskStatus::cancelled:
            return "cancelled";
        }
        Q_UNREACHABLE();
        return "queued";
    }();
    // Example: running gives "ToolInstallTaskStatus.running".
    return QStringLiteral("ToolInstallTaskStatus.") + QLatin1String(name);
}

ToolInstallTask::ToolInstallTask(DeveloperToolStatus tool, QString name, bool uninstall,
                                 StartOperation start)
    : m_tool(std::move(tool))
    , m_name(std::move(name))
    , m_uninstall(uninstall)
    , m_start(std::move(start))
{}

bool ToolInstallTask::isFinished() const
{
    return !isActive(m_status);
}

std::optional<QString> ToolInstallTask::lastMessage() const
{
    // A queued task has no log entries yet, so it yields nullopt here.
    if (m_log.isEmpty())
        return std::nullopt;
    return m_log.last().message;
}

void ToolInstallTask::attachDebugReport(const QString &path)
{
    if (m_debugReportPath == path)
        return;
    m_debugReportPath = path;
    notifyChanged();
}

void ToolInstallTask::setStatus(ToolInstallTaskStatus status)
{
    // Setting the same status again sends no change notification.
    if (m_status == status)
        return;
    m_status = status;
    notifyChanged();
}

void ToolInstallTask::appendRecord(const ToolInstallProgress &record, const QDateTime &timestamp)
{
    // Every record overwrites the user-action id, so a record without an id clears the one from an
    // earlier record.
    m_log.append(ToolInstallLogEntry{record.message, record.state, timestamp});
    m_userActionId = record.userActionId;
    notifyChanged();
}

void ToolInstallTaskChannel::subscribe(QObject *context, Listener listener)
{
    Q_ASSERT(context);
    // In release builds a null context or an empty listener is dropped silently; debug builds
    // assert on a null context.
    if (!context || !listener)
        return;
    m_subscriptions.push_back(Subscription{context, std::move(listener)});
}

void ToolInstallTaskChannel::unsubscribe(QObject *context)
{
    std::erase_if(m_subscriptions, [context](const Subscription &subscription) {
        // Also removes subscriptions whose context was destroyed, because the QPointer then reads
        // null.
        return !subscription.context || subscription.context == context;
    });
}

void ToolInstallTaskChannel::announce(const ToolInstallTaskPtr &task)
{
    std::erase_if(m_subscriptions,
                  [](const Subscription &subscription) { return !subscription.context; });
    // Posted per listener now, so a listener that subscribes before delivery does not get it,
    // and one whose context dies before delivery is skipped by Qt.
    for (const Subscription &subscription : m_subscriptions) {
        // The listener is captured by value, so unsubscribing after this point does not stop a
        // delivery that is already posted.
        QMetaObject::invokeMethod(
            subscription.context.data(),
            [listener = subscription.listener, task] { listener(task); }, Qt::QueuedConnection);
    }
}

void setToolInstallFailureHook(ToolInstallFailureHook hook)
{
    failureHookSlot() = std::move(hook);
}

const ToolInstallFailureHook &toolInstallFailureHook()
{
    return failureHookSlot();
}

ToolInstallQueueService::ToolInstallQueueService(core::Clock &clock, QObject *parent)
    : core::ChangeNotifier(parent)
    , m_clock(clock)
{}

ToolInstallQueueService::~ToolInstallQueueService() = default;

ToolInstallTaskPtr ToolInstallQueueService::enqueue(QString name,
                                                    ToolInstallTask::StartOperation start,
                                                    DeveloperToolStatus tool, bool uninstall)
{
    // Matching uses the executable key only: a new request with a different name, start operation
    // or uninstall flag still gets the existing task back.
    if (ToolInstallTaskPtr active = activeTaskFor(tool.executable))
        return active;
    auto task = std::make_shared<ToolInstallTask>(std::move(tool), std::move(name), uninstall,
                                                  std::move(start));
    m_tasks.append(task);
    notifyChanged();
    // If a drain is already running, this only marks the flag check; the running drain rescans the
    // list and finds the new task.
    startDrain();
    return task;
}

ToolInstallTaskPtr ToolInstallQueueService::activeTaskFor(const QString &executable) const
{
    for (const ToolInstallTaskPtr &task : m_tasks) {
        if (isActive(task->status()) && task->tool().executable == executable)
            return task;
    }
    return nullptr;
}

int ToolInstallQueueService::activeCount() const
{
    return int(std::count_if(m_tasks.cbegin(), m_tasks.cend(), [](const ToolInstallTaskPtr &task) {
        return isActive(task->status());
    }));
}

bool ToolInstallQueueService::hasFailedTasks() const
{
    return std::any_of(m_tasks.cbegin(), m_tasks.cend(), [](const ToolInstallTaskPtr &task) {
        return task->status() == ToolInstallTaskStatus::failure;
    });
}

void ToolInstallQueueService::remove(const ToolInstallTaskPtr &task)
{
    // A null task, an active task or a task that is not in the list is a no-op and sends no
    // notification.
    if (!task || !task->isFinished() || !m_tasks.removeOne(task))
        return;
    notifyChanged();
}

void ToolInstallQueueService::cancel(const ToolInstallTaskPtr &task)
{
    if (!task)
        return;
    switch (task->status()) {
    case ToolInstallTaskStatus::queued:
        // The drain only starts queued tasks, so this one never runs.
        finish(task, ToolInstallTaskStatus::cancelled);
        break;
    case ToolInstallTaskStatus::running:
        // The session ends with its cancelled record; run() finishes the task then. A copy:
        // the cancel may end the session, and run() then drops the task's handle.
        if (const ToolInstallSession session = task->m_session; session.canCancel())
            session.cancel();
        break;
    case ToolInstallTaskStatus::success:
    case ToolInstallTaskStatus::failure:
    case ToolInstallTaskStatus::cancelled:
        break;
    }
}

void ToolInstallQueueService::clearFinished()
{
    m_tasks.removeIf([](const ToolInstallTaskPtr &task) { return task->isFinished(); });
    notifyChanged();
}

void ToolInstallQueueService::startDrain()
{
    // The flag allows only one drain coroutine at a time; drain() clears it when it runs out of
    // queued tasks.
    if (m_draining)
        return;
    m_draining = true;
    core::detach(drain());
}

QCoro::Task<> ToolInstallQueueService::drain()
{
    const auto alive = m_lifetime.token();
    try {
        while (true) {
            // The scan starts from the front on every pass, so tasks appended during a run are
            // found, and tasks cancelled while queued are skipped.
            const auto next =
                std::find_if(m_tasks.cbegin(), m_tasks.cend(), [](const ToolInstallTaskPtr &task) {
                    return task->status() == ToolInstallTaskStatus::queued;
                });
            if (next == m_tasks.cend())
                break;
            co_await run(*next);
            if (!alive)
                co_return;
        }
    } catch (...) {
        // The flag is reset only if the service still exists, so a later enqueue can start a new
        // drain; the exception is then rethrown to the detach handler.
        if (alive)
            m_draining = false;
        throw;
    }
    m_draining = false;
}

QCoro::Task<> ToolInstallQueueService::run(ToolInstallTaskPtr task)
{
    const auto alive = m_lifetime.token();
    // The start time is set before the status change, so listeners notified by setStatus already
    // see it.
    task->m_startedAt = now();
    task->setStatus(ToolInstallTaskStatus::running);
    notifyChanged();

    DeveloperToolInstallState outcome = DeveloperToolInstallState::failure;
    try {
        // The start operation runs only now, not at enqueue. Its session is stored so that
        // cancel() can reach it.
        const ToolInstallSession session = task->m_start();
        task->m_session = session;
        if (!session.isValid())
            throw core::StateError(QStringLiteral("Der Vorgang hat keinen Fortschritt geliefert."));
        // A session whose producer goes away ends with a failure record, so the queue moves on.
        while (const std::optional<ToolInstallProgress> record = co_await session.next()) {
            if (!alive)
                co_return;
            task->appendRecord(*record, now());
            if (record->userActionId)
                m_userActionRequired.announce(task);
            // The last non-running state wins; a later running record does not reset it.
            if (record->state != DeveloperToolInstallState::running)
                outcome = record->state;
        }
    } catch (...) {
        // A throwing start operation, an invalid session or a failing next() all become a failure
        // log line and a failure outcome.
        const QString text = core::describeException(std::current_exception()).message;
        task->appendRecord(*ToolInstallProgress::failedRecord(text), now());
        outcome = DeveloperToolInstallState::failure;
    }
    if (!alive)
        co_return;
    // The session handle is cleared before finish(), so canCancel() reads false once the task is
    // finished.
    task->m_session = {};
    finish(task, taskStatusForOutcome(outcome));
}

void ToolInstallQueueService::finish(const ToolInstallTaskPtr &task, ToolInstallTaskStatus status)
{
    // The order matters: end time, then status (the task notifies), then the hook, which sees the
    // final status, then the announcement, and last the queue's own notification.
    task->m_finishedAt = now();
    task->setStatus(status);
    if (status == ToolInstallTaskStatus::failure)
        callFailureHook(task);
    m_finishedTasks.announce(task);
    notifyChanged();
}

QDateTime ToolInstallQueueService::now() const
{
    // Converted to local time, as the log entries' timestamps require.
    return m_clock.now().toLocalTime();
}

} // namespace quorrel::workspace
