#pragma once

#include "main_window/main_scaffold_controller.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace quorrel::core {
class HttpClient;
class NativePlatformShell;
class SnackBarHost;
class UrlOpener;
} // namespace quorrel::core
namespace quorrel::account {
class AppUpdateService;
class AppVersionCheckService;
class SupportDebugService;
} // namespace quorrel::account
namespace quorrel::workspace {
class DeveloperWorkspaceService;
class GitlabAccess;
class ProjectLaunch;
class ToolInstallQueueService;
} // namespace quorrel::workspace
namespace quorrel::core {
class WorkspaceContextService;
}
namespace quorrel::remote {
class CodeServerControllerService;
class RdpGatewaySettings;
class RemoteDevCliService;
class RemoteDevelopmentTunnelService;
class WorkspaceAgentService;
} // namespace quorrel::remote

namespace quorrel::main_window {

// How the main window reaches what lies outside it: the routes of the root view, the browser
// and the HTTP client that loads organisation logos. app/ fills it in.
struct MainScaffoldHost
{
    // Replaces the current route (the sign-in screen is "/").
    std::function<void(QString)> replaceRoute;
    core::UrlOpener &urlOpener;
    core::HttpClient &http;
    // The set-up view's tool settings, last-checked time and file manager; without them the
    // gear opens nothing and no check time is shown.
    workspace::DeveloperWorkspaceService *developerWorkspace = nullptr;
    core::NativePlatformShell *platformShell = nullptr;
    // The settings section's remote desktop switches and update check; without them (and the
    // two above) the section shows its placeholder.
    remote::RdpGatewaySettings *rdpGateway = nullptr;
    account::AppVersionCheckService *versionCheck = nullptr;
    account::AppUpdateService *updates = nullptr;
    // The debug report's file manager of the task details; without it the reveal fails.
    account::SupportDebugService *supportDebug = nullptr;
    // The backend's GitLab token preparation for the Git set-up and the GitLab token dialogs,
    // and the GitLab addresses of the project details; without it (or the workspace service)
    // they open nothing.
    workspace::GitlabAccess *gitlab = nullptr;
    // Opening and cloning projects: starting tools and the session's project list before a
    // clone. Without them a project opens nothing and a clone ends before it starts.
    workspace::ProjectLaunch *projectLaunch = nullptr;
    account::AuthSessionService *session = nullptr;
    // The remote-development section's services; without all of them it shows its placeholder.
    remote::WorkspaceAgentService *remoteAgent = nullptr;
    remote::RemoteDevCliService *remoteCli = nullptr;
    remote::RemoteDevelopmentTunnelService *remoteTunnel = nullptr;
    remote::CodeServerControllerService *codeServers = nullptr;
    remote::RemoteDevelopmentConfigService *remoteConfig = nullptr;
    account::DeveloperComputerService *developerComputers = nullptr;
    core::WorkspaceContextService *workspaceContext = nullptr;
};

// The main window of the route "/home": the launch body, the first-run tool check or the shell
// (sidebar, header, section pane), chosen from the session and the snapshot holder.
class DeveloperToolSettingsWorkspace;
struct DevSetupPaneServices;
struct MainWindowContext;
struct MainWindowParts;

class MainScaffold final : public QWidget
{
    Q_OBJECT
public:
    // Below this width the sidebar shows icons only.
    static constexpr int compactBelowWidth = 880;

    MainScaffold(MainScaffoldServices services, MainScaffoldHost host, QWidget *parent = nullptr);
    ~MainScaffold() override;

    MainScaffoldController &controller();
    // What fills the window now.
    MainScaffoldScreen shownScreen() const { return m_shownScreen; }
    core::SnackBarHost &snackBars() const { return *m_snackBars; }
    // The window's parts beyond the controller (install flow, projects, Git set-up).
    MainWindowParts &parts() { return *m_parts; }

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    class Port;
    class Shell;

    void rebuildScreen();
    void recordTheme();
    DevSetupPaneServices devSetupServices();

    account::AuthSessionService &m_session;
    workspace::ToolInstallQueueService &m_installQueue;
    MainScaffoldHost m_host;
    std::unique_ptr<DeveloperToolSettingsWorkspace> m_toolSettings;
    std::unique_ptr<Port> m_port;
    std::unique_ptr<MainScaffoldController> m_controller;
    std::unique_ptr<MainWindowParts> m_parts;
    std::unique_ptr<MainWindowContext> m_context;
    core::SnackBarHost *m_snackBars = nullptr;
    QPointer<QWidget> m_screen;
    MainScaffoldScreen m_shownScreen = MainScaffoldScreen::launch;
    bool m_built = false;
};

} // namespace quorrel::main_window
