#include "registry_main_window.h"

#include "app_platform.h"
#include "lazy_gitlab_access.h"

#include "account/app_update_service.h"
#include "account/app_version_check.h"
#include "account/auth_session_service.h"
#include "account/developer_computer_service.h"
#include "account/support_debug_service.h"
#include "core/deep_links/platform_deep_link_service.h"
#include "core/service_registry.h"
#include "core/shell/native_platform_shell.h"
#include "core/shell/tray_icon_service.h"
#include "core/ui/navigator.h"
#include "core/ui/root_keys.h"
#include "core/workspace_context_service.h"
#include "main_window/main_scaffold.h"
#include "main_window/workspace_service_adapter.h"
#include "remote/rdp_gateway_settings.h"
#include "remote/code_server_controller.h"
#include "remote/remote_dev_cli.h"
#include "remote/remote_development_config.h"
#include "remote/workspace_agent_service.h"
#include "workspace/developer_workspace_service.h"
#include "workspace/project_launch.h"
#include "workspace/tool_install_queue.h"

#include <memory>

namespace quorrel::app {

QWidget *makeRegistryMainWindow(core::ServiceRegistry &registry, AppPlatform &platform)
{
    remote::WorkspaceAgentService &agent = registry.get<remote::WorkspaceAgentService>();
    // One per window: it only passes calls on, so it may go with the window.
    auto adapter = std::make_unique<main_window::WorkspaceServiceAdapter>(
        registry.get<workspace::DeveloperWorkspaceService>());
    main_window::MainScaffoldServices services{
        .session = registry.get<account::AuthSessionService>(),
        .computer = registry.get<account::DeveloperComputerService>(),
        .workspace = *adapter,
        .installQueue = registry.get<workspace::ToolInstallQueueService>(),
        .tray = registry.get<core::TrayIconService>(),
        .deepLinks = registry.get<core::PlatformDeepLinkService>(),
        .remoteConfig = registry.get<remote::RemoteDevelopmentConfigService>(),
        .clock = platform.clock(),
        .workspaceAgent =
            [&agent](const workspace::DeveloperWorkspaceSnapshot &snapshot) {
                agent.updateLocalSnapshot(snapshot);
            },
    };
    // The file manager for the tool settings; it goes with the window, as its dialogs do.
    std::unique_ptr<core::NativePlatformShell> shell = platform.newNativePlatformShell();
    main_window::MainScaffoldHost host{
        // The window may be on its way out when it leaves; the root navigator stays.
        .replaceRoute =
            [](const QString &route) {
                if (core::Navigator *navigator = core::rootNavigatorKey().current())
                    navigator->replaceRoute(route);
            },
        .urlOpener = platform.urlOpener(),
        // Organisation logos come from the backend, as the session's own calls do.
        .http = platform.http(),
        .developerWorkspace = &registry.get<workspace::DeveloperWorkspaceService>(),
        .platformShell = shell.get(),
        .rdpGateway = &registry.get<remote::RdpGatewaySettings>(),
        .versionCheck = &registry.get<account::AppVersionCheckService>(),
        .updates = &registry.get<account::AppUpdateService>(),
        .supportDebug = &registry.get<account::SupportDebugService>(),
        .gitlab = &registry.get<LazyGitlabAccess>(),
        .projectLaunch = nullptr,
        .session = &registry.get<account::AuthSessionService>(),
    };
    // Starting a project's tools; it goes with the window.
    auto launch = std::make_unique<workspace::ProjectLaunch>(
        registry.get<workspace::DeveloperWorkspaceService>().executableResolver(),
        platform.processes(), platform.files(), platform.environment(), platform.clock(),
        platform.urlOpener());
    host.projectLaunch = launch.get();
    // The remote-development section; it shows its placeholder without them.
    if (registry.isRegistered<remote::CodeServerControllerService>() &&
        registry.isRegistered<remote::RemoteDevelopmentTunnelService>()) {
        host.remoteAgent = &agent;
        host.remoteCli = &registry.get<remote::RemoteDevCliService>();
        host.remoteTunnel = &registry.get<remote::RemoteDevelopmentTunnelService>();
        host.codeServers = &registry.get<remote::CodeServerControllerService>();
        host.remoteConfig = &registry.get<remote::RemoteDevelopmentConfigService>();
        host.developerComputers = &registry.get<account::DeveloperComputerService>();
        host.workspaceContext = &registry.get<core::WorkspaceContextService>();
    }
    auto *window = new main_window::MainScaffold(std::move(services), std::move(host));
    // Destroyed after the window's controller, which is the adapter's only user.
    QObject::connect(window, &QObject::destroyed,
                     [adapter = adapter.release(), shell = shell.release(),
                      launch = launch.release()] {
                         delete adapter;
                         delete shell;
                         delete launch;
                     });
    return window;
}

} // namespace quorrel::app
