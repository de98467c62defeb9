/*
 * Binds the widget-free InstallFlowController to the main window. The constructor builds a Port
 * over the context's window and a Workspace over the program's DeveloperWorkspaceService. It hands
 * both, with the queue and the snapshot holder, to the controller and relays the controller's
 * verifyingChanged signal. When the host has no workspace service, none of the three is created
 * and the public methods fall back: installTool gives a null task, ensureGitBashForWindows gives
 * true and verifyingExecutables gives an empty set. waitForInstall lets a coroutine wait until a
 * queued task reports that it has finished.
 */
#include "main_window/install/install_flow.h"
#include "main_window/install/install_queue_wiring.h"

#include "main_window/dev_setup/unsupported_tool.h"
#include "main_window/install/docker_desktop_dialog.h"
#include "main_window/install/git_bash_required_dialog.h"
#include "main_window/main_scaffold.h"
#include "main_window/main_window_parts.h"

#include "account/auth_session_service.h"
#include "core/async/detached_task.h"
#include "core/async/resume.h"
#include "core/logging/kx_logger.h"
#include "core/notifications/platform_notifications.h"
#include "core/ui/frame_callbacks.h"
#include "core/ui/snack_bar_host.h"
#include "workspace/developer_workspace_service.h"
#include "workspace/olmuth_extension_operations.h"

#include <QPointer>

#include <coroutine>

using namespace Qt::StringLiterals;

namespace quorrel::main_window {

namespace {

// Resumes its coroutine once the task has finished; the listener goes with the awaiter (and
// its copies), so an abandoned wait leaves nothing connected.
class TaskFinishedAwaiter
{
public:
    // The state sits behind a shared_ptr, so copies of the awaiter share one task, listener and
    // resumed flag.
    explicit TaskFinishedAwaiter(workspace::ToolInstallTaskPtr task)
        : m_state(std::make_shared<State>())
    {
        m_state->task = std::move(task);
    }

    // A null task or one that has already finished never suspends, so waitForInstall returns at
    // once for either.
    bool await_ready() const { return !m_state->task || m_state->task->isFinished(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // The lambda captures a raw State pointer. It cannot outlive the State, because the
        // listener is the connection's context object, and Qt disconnects when the listener (owned
        // by State) is destroyed.
        State *state = m_state.get();
        state->listener = std::make_unique<QObject>();
        QObject::connect(state->task.get(), &workspace::ToolInstallTask::changed,
                         state->listener.get(), [state, handle] {
                             // changed fires on every change of the task, not only on finishing.
                             // The resumed flag keeps a further change after the finish from
                             // resuming the same handle a second time.
                             if (state->resumed || !state->task->isFinished())
                                 return;
                             state->resumed = true;
                             // The handle is passed to core::resumeLater instead of being resumed
                             // directly inside the signal handler.
                             core::resumeLater(handle);
                         });
    }
    // Dropping the listener disconnects the lambda, so later changes of the task no longer reach
    // it.
    void await_resume() { m_state->listener.reset(); }

private:
    struct State
    {
        workspace::ToolInstallTaskPtr task;
        std::unique_ptr<QObject> listener;
        bool resumed = false;
    };
    std::shared_ptr<State> m_state;
};

} // namespace

QCoro::Task<> waitForInstall(workspace::ToolInstallTaskPtr task)
{
    // The queue ends every task it runs: its sessions end with a final record or a failure.
    TaskFinishedAwaiter finished(std::move(task));
    co_await finished;
}

// The controller's port over the window: its dialogs, snack bars and the notifications.
class InstallFlow::Port final : public InstallFlowPort
{
public:
    // The window is held in a QPointer, so each method can check whether the window still exists.
    explicit Port(InstallFlow &flow)
        : m_flow(flow)
        , m_window(&flow.m_context.window)
    {}

    // Both must hold: the widget still exists and the context's controller has not been disposed.
    bool windowShown() const override
    {
        return m_window && !m_flow.m_context.controller.isDisposed();
    }

    QCoro::Task<> explainUnsupportedTool(workspace::DeveloperToolStatus tool) override
    {
        // Once the widget has been destroyed, the QPointer gives null, and that null is what gets
        // passed on.
        QWidget *window = m_window.data();
        return main_window::explainUnsupportedTool(window, std::move(tool));
    }

    void showSnackBar(QString message) override
    {
        // Without the window the message is dropped.
        if (m_window)
            m_flow.m_context.snackBars.showSnackBar(message);
    }

    QCoro::Task<std::optional<bool>> askToInstallGitForGitBash() override
    {
        return main_window::askToInstallGitForGitBash(m_window.data());
    }

    // Notifications go to the platform whether or not the window still exists.
    void showNotification(core::PlatformNotificationRequest request) override
    {
        core::showPlatformNotification(request);
    }

    void dismissNotifications() override { core::dismissPlatformNotifications(); }

    void openTaskDetails(workspace::ToolInstallTaskPtr task) override
    {
        // InstallFlow::openTaskDetails ignores a null task or a disposed context controller.
        m_flow.openTaskDetails(task);
    }

    void afterNextFrame(std::function<void()> callback) override
    {
        // Without the window the callback is dropped and never runs.
        if (m_window)
            core::afterNextFrame(m_window.data(), std::move(callback));
    }

    QCoro::Task<> showDockerDesktopDialog() override
    {
        // The Open Docker Desktop action comes from the same view services the queue dialog uses.
        return showDockerDesktopConfirmDialog(
            m_window.data(), installQueueViewServices(m_flow.m_context).openDockerDesktop);
    }

    void closeDockerDesktopDialog() override
    {
        // Only dialogs carrying the Docker route name are closed.
        if (m_window)
            closeDockerDesktopWaitingDialog(m_window.data());
    }

private:
    InstallFlow &m_flow;
    QPointer<QWidget> m_window;
};

// The controller's workspace: the program's DeveloperWorkspaceService, which outlives the queue.
class InstallFlow::Workspace final : public InstallFlowWorkspace
{
public:
    explicit Workspace(workspace::DeveloperWorkspaceService &service)
        : m_service(service)
    {}

    // Each call forwards to the service; nothing is cached here.
    QCoro::Task<bool> isGitBashAvailable() override { return m_service.git().isGitBashAvailable(); }

    workspace::ToolInstallTask::StartOperation installOperation(QString executable) override
    {
        // The lambda captures the service pointer and the executable by value, not this Workspace.
        // The queue can therefore run it after InstallFlow is gone, as long as the service lives.
        return [service = &m_service, executable] { return service->installTool(executable); };
    }

    workspace::ToolInstallTask::StartOperation
    olmuthExtensionInstallOperation(bool reinstall) override
    {
        return [service = &m_service, reinstall] {
            // reinstall is passed through as captured; the controller sets it when an update is
            // available.
            return service->extension().installOlmuthExtension(reinstall);
        };
    }

    QCoro::Task<Snapshot> refreshSingleToolStatus(Snapshot snapshot, QString executable,
                                                  workspace::GitIdentity identity) override
    {
        return m_service.refreshSingleToolStatus(std::move(snapshot), std::move(executable),
                                                 std::move(identity));
    }

    QCoro::Task<Snapshot> refreshRelatedToolStatuses(Snapshot snapshot, QString executable,
                                                     workspace::GitIdentity identity) override
    {
        return m_service.refreshRelatedToolStatuses(std::move(snapshot), std::move(executable),
                                                    std::move(identity));
    }

    QCoro::Task<QList<workspace::DeveloperToolStatus>>
    autoConfigureGitIfNeeded(QString email, QString accountLabel, QString displayName,
                             QList<workspace::DeveloperToolStatus> tools) override
    {
        return m_service.autoConfigureGitIfNeeded(std::move(email), std::move(accountLabel),
                                                  std::move(displayName), std::move(tools));
    }

private:
    workspace::DeveloperWorkspaceService &m_service;
};

// Each InstallFlow receives the queue from the context's controller.
InstallFlow::InstallFlow(const MainWindowContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
    workspace::ToolInstallQueueService *queue = &context.controller.installQueue();
    workspace::DeveloperWorkspaceService *developer = context.host.developerWorkspace;
    // Without a developer workspace service, m_port, m_workspace and m_controller all stay null,
    // and every public method takes its no-controller path.
    if (!developer)
        return;
    m_port = std::make_unique<Port>(*this);
    m_workspace = std::make_unique<Workspace>(*developer);
    const account::AuthSessionService &session = context.controller.session();
    // currentUser captures the session by reference and reads the user at each call, so the
    // session must outlive the controller.
    InstallFlowServices services{
        .port = *m_port,
        .workspace = *m_workspace,
        .queue = *queue,
        .holder = context.controller.holder(),
        .currentUser = [&session] { return session.user(); },
    };
    m_controller = std::make_unique<InstallFlowController>(std::move(services));
    // Relayed so views can connect to InstallFlow without knowing the controller.
    connect(m_controller.get(), &InstallFlowController::verifyingChanged, this,
            &InstallFlow::verifyingChanged);
}

InstallFlow::~InstallFlow()
{
    // The controller first: it uses the port and the workspace.
    m_controller.reset();
}

void InstallFlow::setGitSetup(GitSetupActions *git)
{
    // m_git is stored even without a controller.
    m_git = git;
    if (m_controller)
        m_controller->setGitSetup(git);
}

QCoro::Task<workspace::ToolInstallTaskPtr>
InstallFlow::installTool(workspace::DeveloperToolStatus tool, bool skipGitBashCheck)
{
    if (!m_controller) {
        core::KxLogger::info(
            u"[Install] no install queue here, %1 not queued"_s.arg(tool.executable));
        // A null task means nothing was queued; no snack bar or notification is shown.
        co_return workspace::ToolInstallTaskPtr();
    }
    QCoro::Task<workspace::ToolInstallTaskPtr> installing =
        m_controller->installTool(std::move(tool), skipGitBashCheck);
    co_return co_await installing;
}

QCoro::Task<bool> InstallFlow::ensureGitBashForWindows()
{
    // Without the workspace nothing can be checked or installed; the action goes on as before.
    if (!m_controller)
        co_return true;
    QCoro::Task<bool> guarding = m_controller->ensureGitBashForWindows();
    co_return co_await guarding;
}

QSet<QString> InstallFlow::verifyingExecutables() const
{
    // An empty set when there is no controller, so nothing is marked as being verified.
    return m_controller ? m_controller->verifyingExecutables() : QSet<QString>();
}

InstallQueueViewServices InstallFlow::queueViewServices() const
{
    return installQueueViewServices(m_context);
}

void InstallFlow::openTaskDetails(const workspace::ToolInstallTaskPtr &task)
{
    // The context's controller is checked here, not InstallFlowController.
    if (!task || m_context.controller.isDisposed())
        return;
    // Detached: the details dialog runs on its own, and this returns at once.
    core::detach(main_window::openInstallTaskDetails(
        &m_context.window, m_context.controller.installQueue(), task, queueViewServices()));
}

} // namespace quorrel::main_window
