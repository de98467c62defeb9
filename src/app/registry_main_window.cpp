#include "registry_main_window.h"

#include "app_platform.h"

#include "account/auth_session_service.h"
#include "account/developer_computer_service.h"
#include "account/support_debug_service.h"
#include "core/deep_links/platform_deep_link_service.h"
#include "core/service_registry.h"
#include "core/shell/native_platform_shell.h"
#include "core/shell/tray_icon_service.h"
#include "core/ui/navigator.h"
#include "core/ui/root_keys.h"
#include "main_window/main_scaffold.h"
#include "main_window/workspace_service_adapter.h"
#include "remote/remote_development_config.h"
#include "remote/workspace_agent_service.h"
#include "workspace/developer_workspace_service.h"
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
        .installQueue = &registry.get<workspace::ToolInstallQueueService>(),
        .revealDebugReport =
            [&registry](QString path) {
                return registry.get<account::SupportDebugService>().revealInFileManager(
                    std::move(path));
            },
    };
    auto *window = new main_window::MainScaffold(std::move(services), std::move(host));
    // Destroyed after the window's controller, which is the adapter's only user.
    QObject::connect(window, &QObject::destroyed,
                     [adapter = adapter.release(), shell = shell.release()] {
                         delete adapter;
                         delete shell;
                     });
    return window;
}

} // namespace quorrel::app
