/*
 * Turns install requests and queue announcements into window actions through the port. installTool
 * runs its guards in order before it enqueues: unsupported platform, install disabled, Git Bash,
 * then installed Git needing attention. ensureGitBashForWindows can itself queue Git through
 * installTool. Finished tasks start a detached re-check of tool statuses that writes a new
 * snapshot to the holder while per-key verification counts mark the affected tools, and they show
 * an outcome notification whose closing removes the task from the queue. Docker Desktop
 * confirmations open one dialog at a time, closed once the task stops waiting. Each coroutine
 * takes a lifetime token first and checks it after each await.
 */
#include "main_window/install/install_flow_controller.h"

#include "main_window/workspace_snapshot_holder.h"

#include "core/async/detached_task.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/local_client_messages.h"
#include "core/l10n/tool_status_facts.h"
#include "core/l10n/tool_status_texts.h"
#include "core/logging/kx_logger.h"
#include "workspace/developer_workspace_service.h"

#include <QPointer>

#include <memory>

using namespace Qt::StringLiterals;

namespace quorrel::main_window {

namespace {

// The fixed German texts of the Git status used before the snapshot knows Git.
constexpr QStringView kGitInstallLabel = u"Git installieren";
constexpr QStringView kGitInstallHint =
    u"Git und Git Bash für Versionsverwaltung und Installationen";

// Decides between the "start" and "install" wordings from the current localizations and the tool's
// facts.
bool isStartAction(const workspace::DeveloperToolStatus &tool)
{
    return core::LocalClientMessages::toolIsStartAction(core::AppLocalizations::current(),
                                                        tool.toToolStatusFacts());
}

QString enqueuedMessage(const workspace::ToolInstallTask &task,
                        const workspace::DeveloperToolStatus &requested)
{
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    // The queue hands back whatever it holds for the tool; a removal is no install queued.
    if (task.isUninstall())
        return l10n.local_install_queue_already_active();
    return isStartAction(requested) ? l10n.local_install_queue_enqueued_start()
                                    : l10n.local_install_queue_enqueued();
}

// Picks one of six texts: uninstall, start action or install, each for success or failure. Any
// status other than success gets the failure text.
QString finishedMessage(const workspace::ToolInstallTask &task)
{
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    const bool success = task.status() == workspace::ToolInstallTaskStatus::success;
    if (task.isUninstall()) {
        return success ? l10n.local_install_queue_finished_success_uninstall()
                       : l10n.local_install_queue_finished_failure_uninstall();
    }
    if (isStartAction(task.tool())) {
        return success ? l10n.local_install_queue_finished_success_start()
                       : l10n.local_install_queue_finished_failure_start();
    }
    return success ? l10n.local_install_queue_finished_success()
                   : l10n.local_install_queue_finished_failure();
}

// A task is waiting for Docker Desktop only while its pending user action is the Docker confirm
// action.
bool waitsForDockerDesktop(const workspace::ToolInstallTask &task)
{
    return task.userActionId() == QString(workspace::dockerDesktopConfirmActionId);
}

} // namespace

// Not installed, required, install enabled and not needing attention. With these values
// installTool passes the enabled guard, skips the configure-Git branch because Git is not
// installed, and enqueues.
workspace::DeveloperToolStatus builtInGitStatus()
{
    workspace::DeveloperToolStatus status;
    status.name = u"Git"_s;
    status.executable = u"git"_s;
    status.category = workspace::DeveloperToolCategory::system;
    status.installLabel = kGitInstallLabel.toString();
    status.installed = false;
    status.versionLabel = core::tool_status_text::notInstalled.toString();
    status.installHint = kGitInstallHint.toString();
    status.required = true;
    status.installEnabled = true;
    status.needsAttention = false;
    return status;
}

// One Docker Desktop dialog: the listener on its task and whether it is closing already.
struct InstallFlowController::DockerWatch
{
    workspace::ToolInstallTaskPtr task;
    std::unique_ptr<QObject> listener;
    // Set once a close has been scheduled, so further changes of the task schedule no second
    // close.
    bool closing = false;
};

InstallFlowController::InstallFlowController(InstallFlowServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // Both subscriptions use this as their key, and dispose() removes them by the same key.
    m_services.queue.finishedTasks().subscribe(
        this,
        [this](const workspace::ToolInstallTaskPtr &task) { handleInstallTaskFinished(task); });
    m_services.queue.userActionRequired().subscribe(
        this, [this](const workspace::ToolInstallTaskPtr &task) { handleInstallUserAction(task); });
}

InstallFlowController::~InstallFlowController()
{
    dispose();
}

void InstallFlowController::dispose()
{
    // Repeated calls do nothing. After the first call, shown() stays false, so no handler reaches
    // the port again.
    if (m_disposed)
        return;
    m_disposed = true;
    m_services.queue.finishedTasks().unsubscribe(this);
    m_services.queue.userActionRequired().unsubscribe(this);
}

bool InstallFlowController::shown() const
{
    return !m_disposed && m_services.port.windowShown();
}

QCoro::Task<workspace::ToolInstallTaskPtr>
InstallFlowController::installTool(workspace::DeveloperToolStatus tool, bool skipGitBashCheck)
{
    // The token is taken before the first await; every later check of alive tells whether this
    // controller still exists.
    const core::LifetimeGuard::Token alive = m_lifetime.token();
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    if (tool.platformUnavailable()) {
        QCoro::Task<> explaining = m_services.port.explainUnsupportedTool(tool);
        // The explanation is awaited, but nothing is queued.
        co_await explaining;
        co_return workspace::ToolInstallTaskPtr();
    }
    if (!tool.installEnabled) {
        if (shown()) {
            // infoText is optional; a missing or blank text falls back to the generic
            // missing-prerequisites message naming the tool.
            const bool hasInfo = tool.infoText && !tool.infoText->trimmed().isEmpty();
            m_services.port.showSnackBar(hasInfo ? core::LocalClientMessages::localizedToolInfoText(
                                                       l10n, tool.toToolStatusFacts())
                                                 : l10n.local_prerequisites_missing(tool.name));
        }
        co_return workspace::ToolInstallTaskPtr();
    }
    const QString git = u"git"_s;
    // git and docker themselves skip the Git Bash guard. For "node", the guard runs, and if the
    // user chooses to queue Git, it returns false, so node is not queued.
    if (!skipGitBashCheck && tool.executable != git && tool.executable != u"docker"_s) {
        QCoro::Task<bool> guard = ensureGitBashForWindows();
        const bool gitBashPresent = co_await guard;
        if (!alive || !gitBashPresent)
            co_return workspace::ToolInstallTaskPtr();
    }
    // Installed Git that needs attention opens the Git set-up instead of queueing. Either way no
    // task is returned.
    if (tool.executable == git && tool.installed && tool.needsAttention) {
        if (m_git) {
            QCoro::Task<> configuring = m_git->configureGit();
            co_await configuring;
        } else {
            core::KxLogger::info(u"[Install] Git needs attention, but no Git set-up is there"_s);
        }
        co_return workspace::ToolInstallTaskPtr();
    }
    // Checked again because the awaits above may have outlived the window or the controller.
    if (!alive || !shown())
        co_return workspace::ToolInstallTaskPtr();

    QString name = tool.name;
    workspace::ToolInstallTask::StartOperation start;
    if (tool.executable == u"olmuth-extension"_s) {
        // With an update available, the extension is reinstalled under the update name; otherwise
        // it is installed under the install name.
        const bool reinstall = tool.hasUpdateAvailable();
        name = reinstall ? l10n.local_tool_update_olmuth_extension()
                         : l10n.local_tool_install_olmuth_extension();
        start = m_services.workspace.olmuthExtensionInstallOperation(reinstall);
    } else {
        start = m_services.workspace.installOperation(tool.executable);
    }
    const workspace::ToolInstallTaskPtr task =
        m_services.queue.enqueue(name, std::move(start), tool, false);
    // A null task from the queue means no notification.
    if (!task)
        co_return workspace::ToolInstallTaskPtr();

    core::PlatformNotificationRequest request;
    request.message = enqueuedMessage(*task, tool);
    // The task's own name: a task already active may have been queued under another one.
    request.title = task->name();
    request.onTap = detailsOpener(task);
    m_services.port.showNotification(std::move(request));
    co_return task;
}

QCoro::Task<bool> InstallFlowController::ensureGitBashForWindows()
{
    const core::LifetimeGuard::Token alive = m_lifetime.token();
    QCoro::Task<bool> checking = m_services.workspace.isGitBashAvailable();
    // Only an available Git Bash returns true. Every other path returns false, so the caller's
    // action stops.
    const bool available = co_await checking;
    if (available)
        co_return true;
    if (!alive || !shown())
        co_return false;
    QCoro::Task<std::optional<bool>> asking = m_services.port.askToInstallGitForGitBash();
    const std::optional<bool> answer = co_await asking;
    // The answer must be exactly true; Cancel (false) and a dismissal (none) both give false.
    if (!alive || answer != std::optional<bool>(true) || !shown())
        co_return false;

    const std::optional<workspace::DeveloperWorkspaceSnapshot> &snapshot =
        m_services.holder.snapshot();
    std::optional<workspace::DeveloperToolStatus> git;
    if (snapshot)
        git = snapshot->toolByExecutable(u"git"_s);
    // The snapshot's own Git entry is preferred; builtInGitStatus fills in when there is no
    // snapshot or it lists no git.
    const workspace::DeveloperToolStatus gitStatus = git ? *git : builtInGitStatus();
    // git is already exempt from the guard by its executable, and the true flag skips it as well.
    QCoro::Task<workspace::ToolInstallTaskPtr> installing = installTool(gitStatus, true);
    // The returned task is not used; the user learns of the queued Git from the snack bar.
    co_await installing;
    if (!alive)
        co_return false;
    if (shown())
        m_services.port.showSnackBar(
            core::AppLocalizations::current().local_git_bash_install_queued());
    // False even after Git is queued: Git Bash is still missing until that install finishes.
    co_return false;
}

std::function<void()>
InstallFlowController::detailsOpener(const workspace::ToolInstallTaskPtr &task)
{
    // A notification may outlive the window; it then opens nothing.
    const core::LifetimeGuard::Token alive = m_lifetime.token();
    // this is captured raw; the alive token keeps a late tap from reaching a destroyed controller.
    return [this, alive, task] {
        if (alive && shown())
            m_services.port.openTaskDetails(task);
    };
}

void InstallFlowController::handleInstallTaskFinished(const workspace::ToolInstallTaskPtr &task)
{
    // Cancelled tasks get no outcome. The finishHandled flag lives on the task, so a repeated
    // announcement of the same task does nothing.
    if (!task || !shown() || task->status() == workspace::ToolInstallTaskStatus::cancelled ||
        task->finishHandled())
        return;
    task->setFinishHandled(true);
    const QString executable = task->tool().executable;
    // Success re-checks the related tools with verification marks; a failure re-checks only the
    // tool itself, without marks.
    if (task->status() == workspace::ToolInstallTaskStatus::success)
        core::detach(refreshInstalledToolStatus(executable));
    else
        core::detach(refreshToolsAfterInstall(executable, false));

    // Earlier notifications, such as the enqueued one, are cleared before the outcome is shown.
    m_services.port.dismissNotifications();
    core::PlatformNotificationRequest request;
    request.message = finishedMessage(*task);
    request.title = task->name();
    request.onTap = detailsOpener(task);
    // However the notification ends, the task has been told and leaves the queue.
    QPointer<workspace::ToolInstallQueueService> queue = &m_services.queue;
    request.onClosed = [queue, task] {
        if (queue)
            queue->remove(task);
    };
    m_services.port.showNotification(std::move(request));
}

QSet<QString> InstallFlowController::executablesPendingVerification(const QString &executable) const
{
    const std::optional<workspace::DeveloperWorkspaceSnapshot> &snapshot =
        m_services.holder.snapshot();
    // Without a snapshot, only the executable itself is marked.
    if (!snapshot)
        return {executable};
    QStringList known;
    known.reserve(snapshot->tools.size());
    for (const workspace::DeveloperToolStatus &tool : snapshot->tools)
        known.append(tool.executable);
    const QStringList related =
        workspace::DeveloperWorkspaceService::relatedExecutablesForInstall(executable, known);
    return QSet<QString>(related.cbegin(), related.cend());
}

// Keys are counted, so overlapping re-checks work. If git finishes twice, its count reaches 2; the
// first end lowers it to 1 and the mark stays, and the second end removes it.
void InstallFlowController::beginToolVerification(const QSet<QString> &keys)
{
    if (keys.isEmpty())
        return;
    for (const QString &key : keys) {
        ++m_verificationCounts[key];
        m_verifying.insert(key);
    }
    emit verifyingChanged();
}

void InstallFlowController::endToolVerification(const QSet<QString> &keys)
{
    // While the window is not shown, the marks are left as they are.
    if (!shown() || keys.isEmpty())
        return;
    for (const QString &key : keys) {
        // A key with no count defaults to 1 and is removed.
        const int count = m_verificationCounts.value(key, 1);
        if (count <= 1) {
            m_verificationCounts.remove(key);
            m_verifying.remove(key);
        } else {
            m_verificationCounts.insert(key, count - 1);
        }
    }
    emit verifyingChanged();
}

QCoro::Task<> InstallFlowController::refreshInstalledToolStatus(QString executable)
{
    const core::LifetimeGuard::Token alive = m_lifetime.token();
    const QSet<QString> keys = executablesPendingVerification(executable);
    beginToolVerification(keys);
    QCoro::Task<> refreshing = refreshToolsAfterInstall(executable, true);
    co_await refreshing;
    // If the controller is gone, the members are too, so the marks are not touched.
    if (!alive)
        co_return;
    endToolVerification(keys);
}

QCoro::Task<> InstallFlowController::refreshToolsAfterInstall(QString executable, bool related)
{
    const core::LifetimeGuard::Token alive = m_lifetime.token();
    const std::optional<workspace::DeveloperWorkspaceSnapshot> current =
        m_services.holder.snapshot();
    // With no snapshot there is nothing to refresh.
    if (!current)
        co_return;
    try {
        const std::optional<account::AuthenticatedUser> user =
            m_services.currentUser ? m_services.currentUser() : std::nullopt;
        // The identity comes from the signed-in user, trimmed; it is empty when signed out or when
        // no currentUser function is set.
        workspace::GitIdentity identity;
        identity.name = user ? user->name.trimmed() : QString();
        identity.email = user ? user->email.trimmed() : QString();

        QCoro::Task<workspace::DeveloperWorkspaceSnapshot> checking =
            related
                ? m_services.workspace.refreshRelatedToolStatuses(*current, executable, identity)
                : m_services.workspace.refreshSingleToolStatus(*current, executable, identity);
        workspace::DeveloperWorkspaceSnapshot refreshed = co_await checking;
        if (!alive)
            co_return;
        // Auto-configuration runs only for git with both a name and an email. It replaces only the
        // tool list and keeps the root and projects of the refreshed snapshot.
        if (executable == u"git"_s && !identity.name.isEmpty() && !identity.email.isEmpty()) {
            QCoro::Task<QList<workspace::DeveloperToolStatus>> configuring =
                m_services.workspace.autoConfigureGitIfNeeded(identity.email, identity.email,
                                                              identity.name, refreshed.tools);
            QList<workspace::DeveloperToolStatus> tools = co_await configuring;
            if (!alive)
                co_return;
            refreshed = workspace::DeveloperWorkspaceSnapshot{refreshed.workspaceRoot,
                                                              std::move(tools), refreshed.projects};
        }
        // The refreshed snapshot is applied only while the window is shown.
        if (!shown())
            co_return;
        m_services.holder.applySnapshot(std::move(refreshed));
    } catch (...) {
        // The previous snapshot stays; the card shows what was known before the task.
        core::KxLogger::dropped(u"[Install] the tools were not re-checked after the task of "_s +
                                executable);
    }
}

void InstallFlowController::handleInstallUserAction(const workspace::ToolInstallTaskPtr &task)
{
    // Only one Docker dialog at a time. Announcements for other actions, or while a dialog is
    // pending, are ignored.
    if (!task || !shown() || m_dockerConfirming || !waitsForDockerDesktop(*task))
        return;
    m_dockerConfirming = true;
    auto watch = std::make_shared<DockerWatch>();
    watch->task = task;
    // Watching starts before the dialog opens, so a task that stops waiting before the next frame
    // still schedules the close.
    watchDockerTask(watch);
    const core::LifetimeGuard::Token alive = m_lifetime.token();
    // The dialog opens only after the window's next frame.
    m_services.port.afterNextFrame([this, alive, watch] {
        if (alive)
            core::detach(runDockerDesktopDialog(watch));
    });
}

QCoro::Task<> InstallFlowController::runDockerDesktopDialog(std::shared_ptr<DockerWatch> watch)
{
    const core::LifetimeGuard::Token alive = m_lifetime.token();
    if (shown()) {
        try {
            QCoro::Task<> showing = m_services.port.showDockerDesktopDialog();
            // Completes when the dialog is closed, by the user or by the watch.
            co_await showing;
        } catch (...) {
            core::KxLogger::dropped(u"[Install] the Docker Desktop dialog was not shown"_s);
        }
    }
    // Ends the watch and disconnects its listener.
    watch->listener.reset();
    if (alive)
        m_dockerConfirming = false;
}

void InstallFlowController::watchDockerTask(const std::shared_ptr<DockerWatch> &watch)
{
    // The listener bounds the connection: resetting it disconnects the lambda.
    watch->listener = std::make_unique<QObject>();
    const core::LifetimeGuard::Token alive = m_lifetime.token();
    // The watch holds the listener, so the listener holds the watch only weakly.
    const std::weak_ptr<DockerWatch> weak = watch;
    connect(watch->task.get(), &workspace::ToolInstallTask::changed, watch->listener.get(),
            [this, alive, weak] {
                const std::shared_ptr<DockerWatch> current = weak.lock();
                if (!alive || !current || current->closing)
                    return;
                const workspace::ToolInstallTask &task = *current->task;
                // A task still waiting for Docker Desktop keeps the dialog open. A finished task,
                // or one whose action changed, closes it.
                if (!task.isFinished() && waitsForDockerDesktop(task))
                    return;
                if (!shown())
                    return;
                current->closing = true;
                // The lambda holds a strong reference, which keeps the watch alive until the
                // deferred close has run.
                m_services.port.afterNextFrame([this, alive, current] {
                    current->listener.reset();
                    if (alive && shown())
                        m_services.port.closeDockerDesktopDialog();
                });
            });
}

} // namespace quorrel::main_window
