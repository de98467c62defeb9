#include "register_singletons.h"

#include "app_platform.h"
#include "lazy_gitlab_access.h"
#include "registry_code_server_controller.h"

#include "account/app_update_service.h"
#include "account/app_version_check.h"
#include "account/auth_session_service.h"
#include "account/developer_computer_service.h"
#include "account/support_debug_service.h"
#include "core/app_version_info.h"
#include "core/deep_links/platform_deep_link_service.h"
#include "core/notifications/platform_notifications.h"
#include "core/platform/system_brightness.h"
#include "core/service_registry.h"
#include "core/shell/tray_icon_service.h"
#include "core/ui/app_colors.h"
#include "core/workspace_context_service.h"
#include "remote/code_server_controller.h"
#include "remote/desktop_bridge.h"
#include "remote/rdp_gateway_settings.h"
#include "remote/remote_dev_cli.h"
#include "remote/remote_development_config.h"
#include "remote/workspace_agent_service.h"
#include "workspace/developer_workspace_service.h"
#include "workspace/editor_trust_settings.h"
#include "workspace/install_progress.h"
#include "workspace/tool_install_queue.h"

#include <memory>

namespace quorrel::app {

namespace {

// "ToolInstallTaskStatus.failure" → "failure".
QString valueName(const QString &text)
{
    return text.mid(text.lastIndexOf(QLatin1Char('.')) + 1);
}

account::InstallFailureTask installFailureOf(const workspace::ToolInstallTask &task)
{
    account::InstallFailureTask failure;
    failure.name = task.name();
    failure.executable = task.tool().executable;
    failure.status = valueName(workspace::statusText(task.status()));
    failure.startedAt = task.startedAt();
    failure.finishedAt = task.finishedAt();
    for (const workspace::ToolInstallLogEntry &entry : task.log()) {
        failure.log.append(
            {entry.timestamp, valueName(workspace::stateText(entry.state)), entry.message});
    }
    return failure;
}

QCoro::Task<> reportInstallFailure(core::ServiceRegistry &registry,
                                   workspace::ToolInstallTaskPtr task)
{
    account::SupportDebugService &support = registry.get<account::SupportDebugService>();
    const account::InstallFailureTask failure = installFailureOf(*task);
    // Named first: GCC 12 destroys a lambda made inside a co_await expression twice.
    account::SupportDebugService::AttachReport attach = [task](const QString &path) {
        task->attachDebugReport(path);
    };
    co_await support.reportInstallFailure(failure, std::move(attach));
}

// Made outside the coroutine: GCC 12 and the lambdas of a start that spans suspensions.
std::unique_ptr<remote::WorkspaceAgentService> makeWorkspaceAgent(AppPlatform &platform,
                                                                  core::ServiceRegistry &registry)
{
    remote::RemoteDevelopmentConfigService &config =
        registry.get<remote::RemoteDevelopmentConfigService>();
    // The agent's own bridge, which goes with it.
    auto bridge = std::make_shared<remote::NativeRemoteDesktopSidecar>(
        registry.get<remote::RdpGatewaySettings>(), config, platform.clock());
    remote::WorkspaceAgentDesktopBridge hooks;
    hooks.start = [bridge] { return bridge->start(); };
    hooks.dispose = [bridge] { bridge->dispose(); };
    // The session and the computer registration are looked up at the first start, so that a
    // local start of the program builds neither.
    return std::make_unique<remote::WorkspaceAgentService>(
        registry.get<core::WorkspaceContextService>(), config,
        registry.get<remote::RemoteDevCliService>(), std::move(hooks),
        [&registry]() -> account::AuthSessionService & {
            return registry.get<account::AuthSessionService>();
        },
        [&registry]() -> account::DeveloperComputerService & {
            return registry.get<account::DeveloperComputerService>();
        },
        platform.files(), platform.environment(), platform.clock());
}

} // namespace

QCoro::Task<> registerSingletons(QStringList arguments, AppPlatform &platform,
                                 core::ServiceRegistry &registry)
{
    core::AppVersionInfo::initialize();

    {
        auto contextService =
            std::make_unique<core::WorkspaceContextService>(platform.files(), platform.paths());
        contextService->parseLaunchArguments(arguments);
        registry.registerInstance(std::move(contextService));
    }

    registry.registerFactory<account::AuthSessionService>([&platform] {
        return std::make_unique<account::AuthSessionService>(
            platform.http(), platform.credentials(), platform.preferences(), platform.clock(),
            platform.urlOpener());
    });

    core::WorkspaceContextService &contextService = registry.get<core::WorkspaceContextService>();
    const core::WorkspaceContext context = co_await contextService.load();
    if (context.isWorkspace()) {
        // Built now rather than at the start-up screen, so that every backend call, the pre-UI
        // bootstrap's first, goes to the workspace's backend.
        account::AuthSessionService &session = registry.get<account::AuthSessionService>();
        co_await session.configureWorkspaceBackendUrl(contextService);
    }

    if (!registry.isRegistered<LazyGitlabAccess>()) {
        // The GitLab addresses are loaded once per process, through the session's backend.
        registry.registerInstance(std::make_unique<LazyGitlabAccess>(registry));
    }
    if (!registry.isRegistered<RegistryCodeServerController>()) {
        // The extension's way to the code-server controller, which comes later.
        registry.registerInstance(std::make_unique<RegistryCodeServerController>(registry));
    }
    if (!registry.isRegistered<workspace::DeveloperWorkspaceService>()) {
        // The one executable resolver of the process lives in it, with one path cache.
        auto service = std::make_unique<workspace::DeveloperWorkspaceService>(
            platform.processes(), platform.files(), platform.environment(), platform.paths(),
            platform.clock(), platform.preferences(), platform.newHttpClient(),
            registry.get<LazyGitlabAccess>(), workspace::hostExecutableSearchRules(),
            &registry.get<RegistryCodeServerController>(),
            [inWorkspace = context.isWorkspace()] { return inWorkspace; },
            &registry.get<LazyGitlabAccess>().cloneBackend());
        // Handed out only once it has read its root and re-applied the Git hooks.
        co_await service->initialize();
        registry.registerInstance(std::move(service));
    }

    registry.registerFactory<workspace::ToolInstallQueueService>([&platform] {
        return std::make_unique<workspace::ToolInstallQueueService>(platform.clock());
    });
    registry.registerFactory<account::SupportDebugService>([&platform] {
        return std::make_unique<account::SupportDebugService>(
            platform.files(), platform.environment(), platform.processes(), platform.clock());
    });

    workspace::setToolInstallFailureHook([&registry](workspace::ToolInstallTaskPtr task) {
        return reportInstallFailure(registry, std::move(task));
    });

    registry.registerFactory<core::TrayIconService>([&platform] {
        return std::make_unique<core::TrayIconService>(platform.windowActivator());
    });
    registry.registerFactory<account::AppVersionCheckService>([&platform] {
        return std::make_unique<account::AppVersionCheckService>(platform.newHttpClient());
    });
    registry.registerFactory<account::AppUpdateService>([&platform] {
        return std::make_unique<account::AppUpdateService>(
            platform.newHttpClient(), platform.files(), platform.processes(),
            platform.environment(), platform.paths(), platform.clock(), platform.exitProcess());
    });

    if (!registry.isRegistered<core::PlatformDeepLinkService>()) {
        // The start link is taken here, before any window exists, and waits as pending.
        auto deepLinks = std::make_unique<core::PlatformDeepLinkService>(platform.deepLinks());
        co_await deepLinks->initialize();
        registry.registerInstance(std::move(deepLinks));
    }

    auto remoteConfig = std::make_unique<remote::RemoteDevelopmentConfigService>(
        platform.preferences(), platform.info());
    auto gatewaySettings =
        std::make_unique<remote::RdpGatewaySettings>(platform.preferences(), platform.clock());
    co_await remoteConfig->initialize();
    // Read again: the configuration's start may have come after a context file was written. On a
    // first run the gateway switch is on in a workspace.
    const core::WorkspaceContext currentContext = co_await contextService.load();
    co_await gatewaySettings->initialize(currentContext.isWorkspace());

    if (context.isWorkspace()) {
        // A workspace is reached through the platform's gateway only.
        co_await remoteConfig->setNetworkAccess(remote::RemoteDevelopmentNetworkAccess::cloud);
        // Made for this one use, as the start-up screen makes its own.
        workspace::EditorTrustSettingsService editorTrust(platform.files(), platform.environment());
        editorTrust.ensureConfigured();
    }

    if (!registry.isRegistered<remote::RdpGatewaySettings>())
        registry.registerInstance(std::move(gatewaySettings));
    if (!registry.isRegistered<remote::RemoteDevelopmentConfigService>())
        registry.registerInstance(std::move(remoteConfig));

    registry.registerFactory<account::DeveloperComputerService>([&platform, &registry] {
        return std::make_unique<account::DeveloperComputerService>(
            registry.get<account::AuthSessionService>(), platform.preferences(),
            platform.credentials(), platform.clock(), platform.info(), platform.paths());
    });

    if (!registry.isRegistered<remote::RemoteDevCliService>()) {
        // It talks only to its own child on this computer, with a client of its own.
        registry.registerInstance(std::make_unique<remote::RemoteDevCliService>(
            platform.processes(), platform.files(), platform.environment(), platform.clock(),
            registry.get<workspace::DeveloperWorkspaceService>().executableResolver()));
    }
    remote::RemoteDevCliService &remoteDevCli = registry.get<remote::RemoteDevCliService>();
    if (!registry.isRegistered<remote::RemoteDevelopmentTunnelService>())
        registry.registerInstance(
            std::make_unique<remote::RemoteDevelopmentTunnelService>(remoteDevCli));
    {
        remote::RemoteDevelopmentConfigService &config =
            registry.get<remote::RemoteDevelopmentConfigService>();
        remote::CodeServerControllerConfig controllerConfig;
        controllerConfig.codeServerUrl = [&config](qint64 upstreamPort,
                                                   const QString &projectSlug) {
            return config.codeServerUrl(int(upstreamPort), projectSlug);
        };
        auto controller = std::make_unique<remote::CodeServerControllerService>(
            remoteDevCli, platform.environment(), std::move(controllerConfig));
        co_await controller->restorePersistedState();
        if (!registry.isRegistered<remote::CodeServerControllerService>())
            registry.registerInstance(std::move(controller));
    }

    {
        std::unique_ptr<remote::WorkspaceAgentService> agent =
            makeWorkspaceAgent(platform, registry);
        if (!registry.isRegistered<remote::WorkspaceAgentService>())
            registry.registerInstance(std::move(agent));
    }

    // Not one of the program's services, but what every dialog reads before the root view
    // exists, which then takes over the same one.
    if (!registry.isRegistered<core::SystemBrightness>())
        registry.registerInstance(platform.newSystemBrightness());
    core::AppColors::setSystemBrightnessSource(&registry.get<core::SystemBrightness>());

    // Also outside the table: the one place notifications go through, made when first shown.
    registry.registerFactory<core::PlatformNotifications>([&platform] {
        return std::make_unique<core::PlatformNotifications>(platform.clock(),
                                                             platform.environment());
    });
}

} // namespace quorrel::app
