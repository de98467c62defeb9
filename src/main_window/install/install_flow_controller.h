#pragma once

#include "main_window/main_window_actions.h"

#include "account/account_models.h"
#include "core/async/lifetime_guard.h"
#include "core/notifications/platform_notifications.h"
#include "workspace/tool_install_queue.h"
#include "workspace/workspace_model.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace quorrel::main_window {

class WorkspaceSnapshotHolder;

// Everything the install flow shows or asks outside itself. InstallFlow binds it to the
// window's dialogs, snack bars and notifications; tests script it.
class InstallFlowPort
{
public:
    virtual ~InstallFlowPort() = default;

    // The window is still on screen; nothing is shown or changed once it is not.
    virtual bool windowShown() const = 0;
    // Why the tool cannot be used here; completes once the explanation is closed.
    virtual QCoro::Task<> explainUnsupportedTool(workspace::DeveloperToolStatus tool) = 0;
    virtual void showSnackBar(QString message) = 0;
    // "Git bash required": true for Install Git, false for Cancel, none for a click outside.
    virtual QCoro::Task<std::optional<bool>> askToInstallGitForGitBash() = 0;
    virtual void showNotification(core::PlatformNotificationRequest request) = 0;
    virtual void dismissNotifications() = 0;
    // The task's details; not waited for.
    virtual void openTaskDetails(workspace::ToolInstallTaskPtr task) = 0;
    // Runs the callback once after the window's next frame.
    virtual void afterNextFrame(std::function<void()> callback) = 0;
    // "Waiting for Docker Desktop": completes when it is closed, by the user or by
    // closeDockerDesktopDialog().
    virtual QCoro::Task<> showDockerDesktopDialog() = 0;
    virtual void closeDockerDesktopDialog() = 0;
};

// The workspace operations of the install flow; DeveloperWorkspaceService in the program.
class InstallFlowWorkspace
{
public:
    using Snapshot = workspace::DeveloperWorkspaceSnapshot;

    virtual ~InstallFlowWorkspace() = default;

    virtual QCoro::Task<bool> isGitBashAvailable() = 0;
    // Start operations for the queue; they may run after the window has gone, so they hold
    // only what lives as long as the queue.
    virtual workspace::ToolInstallTask::StartOperation installOperation(QString executable) = 0;
    virtual workspace::ToolInstallTask::StartOperation
    olmuthExtensionInstallOperation(bool reinstall) = 0;
    virtual QCoro::Task<Snapshot> refreshSingleToolStatus(Snapshot snapshot, QString executable,
                                                          workspace::GitIdentity identity) = 0;
    virtual QCoro::Task<Snapshot> refreshRelatedToolStatuses(Snapshot snapshot, QString executable,
                                                             workspace::GitIdentity identity) = 0;
    virtual QCoro::Task<QList<workspace::DeveloperToolStatus>>
    autoConfigureGitIfNeeded(QString email, QString accountLabel, QString displayName,
                             QList<workspace::DeveloperToolStatus> tools) = 0;
};

// What the install flow works with. All must outlive it, the queue also its notifications.
struct InstallFlowServices
{
    InstallFlowPort &port;
    InstallFlowWorkspace &workspace;
    workspace::ToolInstallQueueService &queue;
    WorkspaceSnapshotHolder &holder;
    // The signed-in user, read at each use; none when signed out.
    std::function<std::optional<account::AuthenticatedUser>()> currentUser;
};

// The name and status Git gets when the snapshot has none of its own.
workspace::DeveloperToolStatus builtInGitStatus();

// The install flow's decisions, free of widgets: the request and its guards, the Git Bash
// guard, the handling of finished tasks with their re-checks, verification marks and outcome
// notifications, and the Docker Desktop confirmation of queued tasks. It listens to the queue
// from construction until dispose().
class InstallFlowController final : public QObject, public ToolInstallRequests
{
    Q_OBJECT
public:
    explicit InstallFlowController(InstallFlowServices services, QObject *parent = nullptr);
    ~InstallFlowController() override;

    // Stops listening to the queue; later announcements change nothing.
    void dispose();

    // The Git set-up that installed Git needing attention opens; may stay null.
    void setGitSetup(GitSetupActions *git) { m_git = git; }

    QCoro::Task<workspace::ToolInstallTaskPtr> installTool(workspace::DeveloperToolStatus tool,
                                                           bool skipGitBashCheck = false) override;
    QCoro::Task<bool> ensureGitBashForWindows() override;

    // The executable keys being re-checked after a finished task; a key stays until the last
    // re-check covering it has ended.
    QSet<QString> verifyingExecutables() const { return m_verifying; }

    // The queue's announcements; public for the queue's listeners.
    void handleInstallTaskFinished(const workspace::ToolInstallTaskPtr &task);
    void handleInstallUserAction(const workspace::ToolInstallTaskPtr &task);

signals:
    void verifyingChanged();

private:
    struct DockerWatch;

    bool shown() const;
    QCoro::Task<> refreshInstalledToolStatus(QString executable);
    QCoro::Task<> refreshToolsAfterInstall(QString executable, bool related);
    QSet<QString> executablesPendingVerification(const QString &executable) const;
    void beginToolVerification(const QSet<QString> &keys);
    void endToolVerification(const QSet<QString> &keys);
    QCoro::Task<> runDockerDesktopDialog(std::shared_ptr<DockerWatch> watch);
    void watchDockerTask(const std::shared_ptr<DockerWatch> &watch);
    // Opens the task's details while this flow lives.
    std::function<void()> detailsOpener(const workspace::ToolInstallTaskPtr &task);

    InstallFlowServices m_services;
    GitSetupActions *m_git = nullptr;
    QSet<QString> m_verifying;
    QHash<QString, int> m_verificationCounts;
    bool m_dockerConfirming = false;
    bool m_disposed = false;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::main_window
