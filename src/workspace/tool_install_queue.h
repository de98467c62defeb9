#pragma once

#include "core/async/lifetime_guard.h"
#include "core/change_notifier.h"
#include "developer_tool_status.h"
#include "install_progress.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorrel::core {
class Clock;
}

namespace quorrel::workspace {

class ToolInstallQueueService;

enum class ToolInstallTaskStatus {
    queued,
    running,
    success,
    failure,
    cancelled,
};

// "ToolInstallTaskStatus." followed by the value name.
QString statusText(ToolInstallTaskStatus status);

// One line of a task's log: one progress record as it arrived.
struct ToolInstallLogEntry
{
    QString message;
    DeveloperToolInstallState state = DeveloperToolInstallState::running;
    QDateTime timestamp; // local time

    bool operator==(const ToolInstallLogEntry &other) const = default;
};

// One queued install or uninstall. Only the queue moves it along (queued → running → success,
// failure or cancelled, or queued → cancelled); it notifies changed() after every new log line,
// status change and attached debug report. A task has no id: it is found by reference or by
// its tool's executable key.
class ToolInstallTask final : public core::ChangeNotifier
{
    Q_OBJECT
public:
    using StartOperation = std::function<ToolInstallSession()>;

    ToolInstallTask(DeveloperToolStatus tool, QString name, bool uninstall, StartOperation start);

    const DeveloperToolStatus &tool() const { return m_tool; }
    const QString &name() const { return m_name; }
    bool isUninstall() const { return m_uninstall; }
    const QList<ToolInstallLogEntry> &log() const { return m_log; }
    // The user-action id of the latest progress record; a record without one clears it.
    const std::optional<QString> &userActionId() const { return m_userActionId; }
    const std::optional<QString> &debugReportPath() const { return m_debugReportPath; }
    ToolInstallTaskStatus status() const { return m_status; }
    const std::optional<QDateTime> &startedAt() const { return m_startedAt; }
    const std::optional<QDateTime> &finishedAt() const { return m_finishedAt; }
    // True while the task runs a session that can be cancelled.
    bool canCancel() const { return m_session.canCancel(); }

    // Set by the main window once it has reacted to the task's end, so that it reacts once.
    bool finishHandled() const { return m_finishHandled; }
    void setFinishHandled(bool handled) { m_finishHandled = handled; }

    bool isFinished() const;
    // The message of the last log entry.
    std::optional<QString> lastMessage() const;
    // Stores the path of the debug report written for this failed task; notifies only when
    // the path changes.
    void attachDebugReport(const QString &path);

private:
    friend class ToolInstallQueueService;

    void setStatus(ToolInstallTaskStatus status);
    void appendRecord(const ToolInstallProgress &record, const QDateTime &timestamp);

    DeveloperToolStatus m_tool;
    QString m_name;
    bool m_uninstall = false;
    StartOperation m_start;
    QList<ToolInstallLogEntry> m_log;
    bool m_finishHandled = false;
    std::optional<QString> m_userActionId;
    std::optional<QString> m_debugReportPath;
    ToolInstallTaskStatus m_status = ToolInstallTaskStatus::queued;
    std::optional<QDateTime> m_startedAt;
    std::optional<QDateTime> m_finishedAt;
    ToolInstallSession m_session; // while the task runs
};

using ToolInstallTaskPtr = std::shared_ptr<ToolInstallTask>;

// A broadcast of tasks that is never closed. Each announcement reaches, after the current step
// of the event loop, every listener subscribed at the moment of the announcement whose context
// object still lives; an announcement without listeners is lost.
class ToolInstallTaskChannel final
{
public:
    using Listener = std::function<void(const ToolInstallTaskPtr &task)>;

    ToolInstallTaskChannel() = default;
    Q_DISABLE_COPY_MOVE(ToolInstallTaskChannel)

    // Listens until the context object is destroyed or unsubscribe() is called for it.
    void subscribe(QObject *context, Listener listener);
    void unsubscribe(QObject *context);

private:
    friend class ToolInstallQueueService;

    void announce(const ToolInstallTaskPtr &task);

    struct Subscription
    {
        QPointer<QObject> context;
        Listener listener;
    };
    std::vector<Subscription> m_subscriptions;
};

// Called for every task that ends in failure, without being waited for; its own failures are
// its business. One process-wide hook, set at service registration (the support debug report).
using ToolInstallFailureHook = std::function<QCoro::Task<>(ToolInstallTaskPtr task)>;
// Replaces the hook; an empty one removes it.
void setToolInstallFailureHook(ToolInstallFailureHook hook);
const ToolInstallFailureHook &toolInstallFailureHook();

// The program-wide serial queue of tool installs and uninstalls. It runs one task at a time in
// the order of arrival, logs every progress record, announces tasks that need the user outside
// the program and tasks that finished, and hands failed tasks to the failure hook. What an
// install does is the start operation's business. Notifies changed() synchronously after every
// change of its list.
//
//     auto task = queue.enqueue(tool.name, [&] { return workspace.installTool(key); }, tool);
//     queue.finishedTasks().subscribe(this, [this](const ToolInstallTaskPtr &t) { ... });
class ToolInstallQueueService final : public core::ChangeNotifier
{
    Q_OBJECT
public:
    explicit ToolInstallQueueService(core::Clock &clock, QObject *parent = nullptr);
    ~ToolInstallQueueService() override;

    // Returns the queued or running task of the same executable key unchanged (the new request
    // is dropped, whatever it asks for); otherwise appends a new queued task, notifies, starts
    // the drain and returns the task. The drain may start the task before this returns.
    ToolInstallTaskPtr enqueue(QString name, ToolInstallTask::StartOperation start,
                               DeveloperToolStatus tool, bool uninstall = false);
    // The first queued or running task whose tool has the executable key.
    ToolInstallTaskPtr activeTaskFor(const QString &executable) const;

    // A copy of the list in order of arrival; finished tasks stay until removed.
    QList<ToolInstallTaskPtr> tasks() const { return m_tasks; }
    int activeCount() const;
    bool hasFailedTasks() const;
    bool isDraining() const { return m_draining; }

    // Takes a finished task out of the list; queued and running tasks stay, unnotified.
    void remove(const ToolInstallTaskPtr &task);
    // A queued task becomes cancelled at once and is announced as finished; a running one has
    // its session's cancel called (it finishes when its records end); otherwise nothing.
    void cancel(const ToolInstallTaskPtr &task);
    // Removes every finished task and notifies, also when nothing was removed.
    void clearFinished();

    // Every task that reached success, failure or cancelled, once.
    ToolInstallTaskChannel &finishedTasks() { return m_finishedTasks; }
    // The running task each time one of its progress records carries a user-action id.
    ToolInstallTaskChannel &userActionRequired() { return m_userActionRequired; }

private:
    void startDrain();
    QCoro::Task<> drain();
    QCoro::Task<> run(ToolInstallTaskPtr task);
    void finish(const ToolInstallTaskPtr &task, ToolInstallTaskStatus status);
    QDateTime now() const;

    core::Clock &m_clock;
    QList<ToolInstallTaskPtr> m_tasks;
    bool m_draining = false;
    ToolInstallTaskChannel m_finishedTasks;
    ToolInstallTaskChannel m_userActionRequired;
    // Lets a suspended drain notice that the queue went away.
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::workspace
