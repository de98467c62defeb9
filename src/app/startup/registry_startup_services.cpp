/*
 * Adapts registry services and platform seams to the start-up ports. Most ports are built on first
 * request and cached, so a service is looked up only when start-up first asks for it, and later
 * calls return the same adapter. The editor-trust port is built anew for each caller, who owns it.
 * The context, file system, environment and platform info are handed through without caching. Each
 * adapter forwards its calls to a service in the registry, which outlives it, so the returned
 * tasks may outlive the adapter.
 */
#include "registry_startup_services.h"

#include "app/app_platform.h"

#include "account/auth_session_service.h"
#include "remote/workspace_agent_service.h"
#include "workspace/developer_workspace_service.h"
#include "workspace/editor_trust_settings.h"
#include "core/platform/file_system.h"
#include "core/platform/platform_paths.h"
#include "core/service_registry.h"
#include "core/workspace_context_service.h"

namespace quorrel::app {

namespace {

class AuthStartupSession final : public StartupSession
{
public:
    explicit AuthStartupSession(account::AuthSessionService &session)
        : m_session(session)
    {}

    bool isSignedIn() const override
    {
        // Both are required: a token whose user is not loaded counts as signed out.
        return m_session.accessToken().has_value() && m_session.user().has_value();
    }
    workspace::GitIdentity userIdentity() const override
    {
        const auto &user = m_session.user();
        // Without a user the identity is empty.
        if (!user)
            return {};
        // Trimmed, so a stored name " Ann " becomes "Ann".
        return {user->name.trimmed(), user->email.trimmed()};
    }
    std::optional<account::UserOrganization> selectedOrganization() const override
    {
        return m_session.selectedOrganization();
    }
    QList<account::UserProject> projects() const override { return m_session.projects(); }

    QCoro::Task<> configureWorkspaceBackendUrl(core::WorkspaceContextService &context) override
    {
        // Returns the session's task instead of awaiting it, so this method is no coroutine and
        // keeps no frame of its own.
        return m_session.configureWorkspaceBackendUrl(context);
    }
    QCoro::Task<bool> restoreWorkspaceBootstrapSession(QString bootstrapToken,
                                                       QString deviceId) override
    {
        return m_session.restoreWorkspaceBootstrapSession(std::move(bootstrapToken),
                                                          std::move(deviceId));
    }
    QCoro::Task<> restoreSession() override { return m_session.restoreSession(); }
    QCoro::Task<bool> selectOrganizationForWorkspacePlatformId(QString workspaceId) override
    {
        return m_session.selectOrganizationForWorkspacePlatformId(std::move(workspaceId));
    }

private:
    account::AuthSessionService &m_session;
};

class ServiceVersionCheck final : public StartupVersionCheck
{
public:
    explicit ServiceVersionCheck(account::AppVersionCheckService &service)
        : m_service(service)
    {}

    // The service's own task: it lives in the registry, so the task may outlive this object.
    QCoro::Task<std::optional<account::AppVersionCheckResult>> checkForUpdate() override
    {
        return m_service.checkForUpdate();
    }

private:
    account::AppVersionCheckService &m_service;
};

class ServiceSelfUpdate final : public StartupSelfUpdate
{
public:
    ServiceSelfUpdate(account::AppUpdateService &service, core::FileSystem &files,
                      const core::PlatformPaths &paths)
        : m_service(service)
        , m_files(files)
        , m_paths(paths)
    {}

    account::AppUpdateSession install(account::RemoteAppUpdateAsset asset,
                                      QString latestLabel) override
    {
        return m_service.install(std::move(asset), std::move(latestLabel));
    }
    std::optional<account::AppUpdateFailureInfo> consumePendingUpdateFailure() override
    {
        // A static call on the service type, which is why the adapter keeps the file system and
        // paths besides the service.
        return account::AppUpdateService::consumePendingUpdateFailure(m_files, m_paths);
    }
    QString updateResultLogPath() const override
    {
        // Depends only on the platform paths.
        return account::AppUpdateService::windowsUpdateResultLogPath(m_paths);
    }

private:
    account::AppUpdateService &m_service;
    core::FileSystem &m_files;
    const core::PlatformPaths &m_paths;
};

// The start-up's view of the workspace service: every call goes to the service, which lives in
// the registry, so the tasks and the tool check may outlive this object.
class ServiceStartupWorkspace final : public StartupWorkspace
{
public:
    explicit ServiceStartupWorkspace(workspace::DeveloperWorkspaceService &service)
        : m_service(service)
    {}

    QCoro::Task<bool> hasPersistedToolStatuses() override
    {
        return m_service.hasPersistedToolStatuses();
    }
    workspace::ToolCheckSession
    inspectToolsWithProgress(std::optional<workspace::GitIdentity> expectedGitIdentity) override
    {
        return m_service.inspectToolsWithProgress(std::move(expectedGitIdentity));
    }
    QCoro::Task<ToolList> autoInstallZvCliIfNeeded(ToolList tools) override
    {
        return m_service.autoInstallZvCliIfNeeded(std::move(tools));
    }
    QCoro::Task<ToolList> autoConfigureGitIfNeeded(QString email, QString gitlabAccountLabel,
                                                   QString name, ToolList tools) override
    {
        return m_service.autoConfigureGitIfNeeded(std::move(email), std::move(gitlabAccountLabel),
                                                  std::move(name), std::move(tools));
    }
    QCoro::Task<> ensureWorkspaceDefaults() override { return m_service.ensureWorkspaceDefaults(); }
    QCoro::Task<workspace::DeveloperWorkspaceSnapshot>
    loadSnapshot(std::optional<account::UserOrganization> organization,
                 QList<account::UserProject> projects) override
    {
        return m_service.loadSnapshot(std::move(organization), std::move(projects));
    }

private:
    workspace::DeveloperWorkspaceService &m_service;
};

// The editors' trust settings, for the one use it is made for.
class ServiceEditorTrust final : public StartupEditorTrust
{
public:
    // Owns its settings service, built from the platform's file system and environment.
    ServiceEditorTrust(core::FileSystem &files, const core::Environment &environment)
        : m_trust(files, environment)
    {}

    // ensureConfigured runs synchronously; the returned task is already done when first awaited.
    QCoro::Task<> ensureConfigured() override
    {
        m_trust.ensureConfigured();
        co_return;
    }

private:
    workspace::EditorTrustSettingsService m_trust;
};

// Local remote development of a cloud workspace, through the agent, which lives in the registry:
// its start may outlive this object.
class AgentStartupRemoteDevelopment final : public StartupRemoteDevelopment
{
public:
    explicit AgentStartupRemoteDevelopment(remote::WorkspaceAgentService &agent)
        : m_agent(agent)
    {}

    QCoro::Task<>
    startIfNeeded(std::optional<workspace::DeveloperWorkspaceSnapshot> snapshot) override
    {
        return m_agent.startIfNeeded(std::move(snapshot));
    }

private:
    remote::WorkspaceAgentService &m_agent;
};

} // namespace

// Only references are kept; the registry and the platform must outlive this object.
RegistryStartupServices::RegistryStartupServices(core::ServiceRegistry &registry,
                                                 AppPlatform &platform)
    : m_registry(registry)
    , m_platform(platform)
{}

// Destroys only the cached adapters; the services stay in the registry.
RegistryStartupServices::~RegistryStartupServices() = default;

StartupSession &RegistryStartupServices::session()
{
    // If the lookup throws for a missing service, m_session stays empty and the next call tries
    // again.
    if (!m_session)
        m_session =
            std::make_unique<AuthStartupSession>(m_registry.get<account::AuthSessionService>());
    return *m_session;
}

StartupVersionCheck &RegistryStartupServices::versionCheck()
{
    if (!m_versionCheck)
        m_versionCheck = std::make_unique<ServiceVersionCheck>(
            m_registry.get<account::AppVersionCheckService>());
    return *m_versionCheck;
}

core::WorkspaceContextService &RegistryStartupServices::workspaceContext()
{
    // Looked up on every call, with no adapter in between.
    return m_registry.get<core::WorkspaceContextService>();
}

StartupWorkspace &RegistryStartupServices::workspace()
{
    if (!m_workspace)
        m_workspace = std::make_unique<ServiceStartupWorkspace>(
            m_registry.get<workspace::DeveloperWorkspaceService>());
    return *m_workspace;
}

std::unique_ptr<StartupEditorTrust> RegistryStartupServices::makeEditorTrust()
{
    // Built anew on each call and owned by the caller.
    return std::make_unique<ServiceEditorTrust>(m_platform.files(), m_platform.environment());
}

StartupRemoteDevelopment &RegistryStartupServices::remoteDevelopment()
{
    // Built on first use, like the others; the agent it wraps is shared with the main window.
    if (!m_remoteDevelopment)
        m_remoteDevelopment = std::make_unique<AgentStartupRemoteDevelopment>(
            m_registry.get<remote::WorkspaceAgentService>());
    return *m_remoteDevelopment;
}

StartupSelfUpdate &RegistryStartupServices::selfUpdate()
{
    // The update service comes from the registry; the file system and paths come from the
    // platform.
    if (!m_selfUpdate)
        m_selfUpdate = std::make_unique<ServiceSelfUpdate>(
            m_registry.get<account::AppUpdateService>(), m_platform.files(), m_platform.paths());
    return *m_selfUpdate;
}

core::FileSystem &RegistryStartupServices::files()
{
    // The platform seams are handed out as they are.
    return m_platform.files();
}

const core::Environment &RegistryStartupServices::environment()
{
    return m_platform.environment();
}

const core::PlatformInfo &RegistryStartupServices::platformInfo()
{
    return m_platform.info();
}

} // namespace quorrel::app
