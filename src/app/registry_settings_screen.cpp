/*
 * Builds the widget for the settings route from registry services and platform seams. It also
 * creates three helpers that belong to this screen alone: the workspace settings, the native shell
 * and the image loader. The screen's destroyed signal deletes them, so they live exactly as long
 * as the screen.
 */
#include "registry_settings_screen.h"

#include "app_platform.h"

#include "account/app_update_service.h"
#include "account/app_version_check.h"
#include "account/auth_session_service.h"
#include "core/service_registry.h"
#include "core/shell/native_platform_shell.h"
#include "core/ui/image_loader.h"
#include "core/ui/navigator.h"
#include "core/ui/root_keys.h"
#include "main_window/settings/settings_controller.h"
#include "main_window/settings/settings_screen.h"
#include "remote/rdp_gateway_settings.h"
#include "workspace/developer_workspace_service.h"

#include <memory>

namespace quorrel::app {

QWidget *makeRegistrySettingsScreen(core::ServiceRegistry &registry, AppPlatform &platform)
{
    // The same session fills both the plain and the switchable session slots.
    account::AuthSessionService &session = registry.get<account::AuthSessionService>();
    // Parts of this screen alone; they go with it.
    auto workspace = std::make_unique<main_window::DeveloperWorkspaceSettings>(
        registry.get<workspace::DeveloperWorkspaceService>());
    std::unique_ptr<core::NativePlatformShell> shell = platform.newNativePlatformShell();
    // Loads images over the platform's HTTP client; the screen reaches it only through the
    // reference in services.
    auto images = std::make_unique<core::ImageLoader>(platform.http());
    main_window::SettingsContentServices services{
        .session = session,
        .switchableSession = &session,
        .http = platform.http(),
        .urlOpener = platform.urlOpener(),
        .images = *images,
        .workspace = *workspace,
        .shell = *shell,
        .rdpGateway = registry.get<remote::RdpGatewaySettings>(),
        .versionCheck = registry.get<account::AppVersionCheckService>(),
        .updates = registry.get<account::AppUpdateService>(),
        .snackBars = nullptr,
    };
    // The screen is parented to no widget here; the navigator that shows it takes it over.
    auto *screen = new main_window::SettingsScreen(services, [](const QString &route) {
        // The screen may be on its way out when it leaves; the root navigator stays.
        if (core::Navigator *navigator = core::rootNavigatorKey().current())
            navigator->replaceRoute(route);
    });
    // Ownership moves to the lambda only after the screen is built. If a registry lookup or the
    // constructor throws first, the unique_ptrs still free the helpers.
    QObject::connect(
        screen, &QObject::destroyed,
        [workspace = workspace.release(), shell = shell.release(), images = images.release()] {
            // Deleted in reverse order of creation.
            delete images;
            delete shell;
            delete workspace;
        });
    return screen;
}

} // namespace quorrel::app
