/*
 * Starts the program inside the crash-report wrapper, in a fixed order. It registers the services
 * and stops the process on failure, then loads the workspace context. Depending on that context,
 * it either starts the workspace agent or sets up the tray. Next it sets up notifications and
 * finally builds the routes. The route callbacks hold references to the registry and platform and
 * run later, from the navigator or a frame callback.
 */
#include "application_start.h"

#include "app_platform.h"
#include "app_routes.h"
#include "engine/plugin_native_toast_backend.h"
#include "platform_app.h"
#include "register_singletons.h"
#include "registry_main_window.h"
#include "registry_settings_screen.h"
#include "startup/registry_startup_services.h"
#include "startup/startup_screen.h"
#include "startup/workspace_start.h"

#include "account/app_update_service.h"
#include "account/ui/version_check_result_dialog.h"
#include "core/async/detached_task.h"
#include "core/logging/kx_logger.h"
#include "core/logging/sentry_bootstrap.h"
#include "core/logging/stack_trace.h"
#include "core/notifications/platform_notifications.h"
#include "core/service_registry.h"
#include "core/shell/tray_icon_service.h"
#include "core/startup_trace.h"
#include "core/ui/app_assets.h"
#include "core/ui/top_level_window_foreground.h"
#include "core/workspace_context_service.h"

#include <QLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <exception>

namespace quorrel::app {

namespace {

// The root view as the only child of the engine's view, filling it.
void showRootView(QWidget *view, RouteTable routes)
{
    // The root view is given the engine's view as parent, so the engine's view owns it. An
    // existing layout is reused.
    auto *root = new PlatformApp(std::move(routes), view);
    QLayout *layout = view->layout();
    if (!layout) {
        // With no layout yet, a new one with no margins or spacing makes the root view fill the
        // view edge to edge.
        layout = new QVBoxLayout(view);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    layout->addWidget(root);
    root->show();
}

// The tray set-up; the program does without a tray when it fails. Never throws.
QCoro::Task<> initializeTrayIconSafely(core::ServiceRegistry &registry)
{
    try {
        co_await registry.get<core::TrayIconService>().initialize();
    } catch (...) {
        core::KxLogger::error(
            QStringLiteral("[main] Tray icon init failed; continuing without system tray"),
            std::current_exception(), core::currentStackTrace());
    }
}

// Runs from a frame callback: whatever fails goes to the detached task's error report.
QCoro::Task<> offerUpdate(core::ServiceRegistry &registry, AppPlatform &platform,
                          QPointer<QWidget> context, account::AppVersionCheckResult result)
{
    // The window may have closed between the request and this run; if so, nothing is shown.
    if (!context)
        co_return;
    // The result parameter is taken by value, so the detached coroutine keeps its own copy after
    // the callback's argument is gone.
    co_await account::showVersionCheckResultDialog(
        context, result, registry.get<account::AppUpdateService>(), platform.urlOpener());
}

} // namespace

QCoro::Task<> startApplication(AppLaunch launch, AppPlatform &platform,
                               core::ServiceRegistry &registry)
{
    // Set before anything else runs, so later asset lookups resolve against the launch folder.
    core::setAppAssetsRoot(launch.assetsPath);
    // The engine may take its view down before the start is through.
    const QPointer<QWidget> view = launch.rootWidget;

    // The engine has made the application object and its event loop before calling the entry,
    // so the toolkit is ready here.
    const auto body = [&]() -> QCoro::Task<> {
        // The body captures launch, view, platform and registry by reference. They stay alive
        // because startApplication awaits the wrapper's run until the body ends.
        core::StartupTrace::started();
        bool failed = false;
        try {
            co_await registerSingletons(launch.arguments, platform, registry);
        } catch (...) {
            core::KxLogger::error(QStringLiteral("[main] Service registration failed"),
                                  std::current_exception(), core::currentStackTrace());
            // The exit happens after the handler; createSystem's exit operation asks the event
            // loop to quit, and co_return skips the rest of the start.
            failed = true;
        }
        if (failed) {
            platform.exitProcess()(1);
            co_return;
        }

        const core::WorkspaceContext context =
            co_await registry.get<core::WorkspaceContextService>().load();
        // Only one of the two branches runs, chosen by the loaded context.
        if (context.isWorkspace()) {
            RegistryStartupServices services(registry, platform);
            co_await bootstrapWorkspaceAgentBeforeUi(services);
        } else {
            co_await initializeTrayIconSafely(registry);
        }
        // Without a plug-in channel (an application started in-process) notifications stay
        // in the window.
        registry.get<core::PlatformNotifications>().setForeground(
            std::make_unique<core::TopLevelWindowForeground>(launch.rootWidget));
        // The messenger may be null; native toasts are set up only when there is one.
        if (launch.messenger) {
            co_await core::setupNativePlatformNotifications(
                std::make_unique<PluginNativeToastBackend>(launch.messenger));
        }

        // These builders run later, when the navigator visits a route, so the registry and
        // platform must still exist then.
        StartupScreen::ServicesFactory startupServices = [&registry, &platform] {
            return std::make_unique<RegistryStartupServices>(registry, platform);
        };
        StartupScreen::UpdateDialog updateDialog =
            [&registry, &platform](QWidget *context, const account::AppVersionCheckResult &result) {
                // Detached, so the callback returns at once and the dialog runs on its own.
                core::detach(offerUpdate(registry, platform, context, result));
            };
        RouteBuilder mainWindow = [&registry, &platform] {
            return makeRegistryMainWindow(registry, platform);
        };
        RouteBuilder settingsScreen = [&registry, &platform] {
            return makeRegistrySettingsScreen(registry, platform);
        };
        // If the engine removed its view during the awaits above, the route table is dropped and
        // nothing is shown, but the start is still traced as completed.
        if (view)
            showRootView(view,
                         AppRoutes::builders(std::move(startupServices), std::move(updateDialog),
                                             std::move(mainWindow), std::move(settingsScreen)));
        core::StartupTrace::completed();
    };
    co_await core::SentryBootstrap::run(body);
}

} // namespace quorrel::app
