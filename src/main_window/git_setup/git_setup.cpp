/*
 * Connects the Git set-up flow to the main window. GitSetup builds a WindowPort over the window,
 * controller and snack bar host, and creates a GitSetupFlow only when a workspace is available.
 * Without a flow, configureGit and showGitlabTokenInfo log a warning and patchGitToolInSnapshot
 * does nothing. The port holds guarded pointers and treats the window as gone once the window or
 * controller is destroyed or the controller is disposed. From then on snapshot and user reads
 * return nothing, and writes and restarts are skipped.
 */
#include "main_window/git_setup/git_setup.h"

#include "main_window/git_setup/git_setup_dialogs.h"
#include "main_window/git_setup/git_setup_flow.h"
#include "main_window/git_setup/git_setup_workspace.h"
#include "main_window/install/install_tool_dialog.h"
#include "main_window/main_scaffold.h"
#include "main_window/main_window_parts.h"

#include "account/auth_session_service.h"
#include "core/async/detached_task.h"
#include "core/logging/kx_logger.h"
#include "core/ui/snack_bar_host.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace quorrel::main_window {

namespace {

std::shared_ptr<GitSetupWorkspace> hostWorkspace(const MainWindowContext &context)
{
    // Both host services are required; if either is missing the result is null and GitSetup gets
    // no flow.
    if (!context.host.developerWorkspace || !context.host.gitlab)
        return nullptr;
    return std::make_shared<DeveloperGitSetupWorkspace>(*context.host.developerWorkspace,
                                                        *context.host.gitlab);
}

void logUnavailable()
{
    core::KxLogger::warning(u"[Git] set-up not available without the workspace service"_s);
}

} // namespace

// Dialogs and snack bars over the window; the snapshot of its controller's holder.
class GitSetup::WindowPort final : public GitSetupPort
{
public:
    WindowPort(const MainWindowContext &context, std::shared_ptr<GitSetupWorkspace> workspace)
        : m_window(&context.window)
        , m_controller(&context.controller)
        , m_snackBars(&context.snackBars)
        , m_workspace(std::move(workspace))
    {}

    // Every snapshot and user access below goes through this check.
    bool isShown() const override
    {
        return m_window && m_controller && !m_controller->isDisposed();
    }

    void showSnackBar(QString message) override
    {
        if (m_snackBars)
            m_snackBars->showSnackBar(message);
    }

    QCoro::Task<> runInstallDialog(QString title, workspace::ToolInstallSession session) override
    {
        QWidget *context = m_window;
        co_await showInstallToolDialog(context, title, session);
    }

    QCoro::Task<> showGitSetupDialog() override
    {
        // The dialog function wraps the window in a QPointer and returns at once when it is null.
        QWidget *context = m_window;
        const GitDialogServices services = dialogServices();
        co_await main_window::showGitSetupDialog(context, services);
    }

    QCoro::Task<bool> showGitlabTokenDialog() override
    {
        QWidget *context = m_window;
        const GitDialogServices services = dialogServices();
        // Yields false when the window is already gone, since the dialog then opens nothing.
        co_return co_await main_window::showGitlabTokenDialog(context, services);
    }

    std::optional<workspace::DeveloperWorkspaceSnapshot> snapshot() const override
    {
        if (!isShown())
            return std::nullopt;
        return m_controller->holder().snapshot();
    }

    void applySnapshot(workspace::DeveloperWorkspaceSnapshot snapshot) override
    {
        if (isShown())
            m_controller->holder().applySnapshot(std::move(snapshot));
    }

    void restartSnapshot() override
    {
        if (isShown())
            core::detach(m_controller->restartWorkspaceSnapshot());
    }

    // Not part of the port interface; the flow reaches it through the lambda given at
    // construction.
    std::optional<account::AuthenticatedUser> user() const
    {
        if (!isShown())
            return std::nullopt;
        return m_controller->session().user();
    }

private:
    GitDialogServices dialogServices() const
    {
        GitDialogServices services;
        services.workspace = m_workspace;
        // The lambda reads the email when it is called, so a later sign-in or sign-out is seen; it
        // returns empty without a controller or user.
        QPointer<MainScaffoldController> controller = m_controller;
        services.accountEmail = [controller] {
            if (!controller || !controller->session().user())
                return QString();
            return controller->session().user()->email.trimmed();
        };
        return services;
    }

    QPointer<QWidget> m_window;
    QPointer<MainScaffoldController> m_controller;
    QPointer<core::SnackBarHost> m_snackBars;
    std::shared_ptr<GitSetupWorkspace> m_workspace;
};

GitSetup::GitSetup(const MainWindowContext &context, QObject *parent)
    : GitSetup(context, hostWorkspace(context), parent)
{}

GitSetup::GitSetup(const MainWindowContext &context, std::shared_ptr<GitSetupWorkspace> workspace,
                   QObject *parent)
    : QObject(parent)
    , m_port(std::make_unique<WindowPort>(context, workspace))
{
    // Without a workspace m_flow stays null and the actions fall back to logging.
    if (!workspace)
        return;
    WindowPort *port = m_port.get();
    // The flow keeps a reference to the port. Members are destroyed in reverse order, so m_flow
    // goes before m_port.
    m_flow = std::make_unique<GitSetupFlow>(std::move(workspace), *port,
                                            [port] { return port->user(); });
}

GitSetup::~GitSetup() = default;

QCoro::Task<> GitSetup::configureGit()
{
    if (!m_flow) {
        logUnavailable();
        co_return;
    }
    co_await m_flow->configureGit();
}

QCoro::Task<> GitSetup::showGitlabTokenInfo()
{
    if (!m_flow) {
        logUnavailable();
        co_return;
    }
    co_await m_flow->showGitlabTokenInfo();
}

QCoro::Task<> GitSetup::patchGitToolInSnapshot()
{
    // Unlike the two actions above, this does nothing and logs nothing without a flow.
    if (m_flow)
        co_await m_flow->patchGitToolInSnapshot();
}

} // namespace quorrel::main_window
