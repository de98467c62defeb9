#pragma once

#include "app/startup/startup_ports.h"

#include <QStringList>

namespace quorrel::core {
class WorkspaceContextService;
}
namespace quorrel::workspace {
class DeveloperWorkspaceService;
}

// Stand-ins for services whose real implementation comes later. Each does the least that keeps
// the start-up honest and writes nothing anywhere; the real service replaces it in the service
// registry and behind the start-up ports.
namespace quorrel::app {

// Stands in for the developer workspace service's start-up tool check, which it lacks yet: the
// check has no tools to check. Everything else is the real service's.
class DeveloperWorkspaceStandIn final : public StartupWorkspace
{
public:
    explicit DeveloperWorkspaceStandIn(workspace::DeveloperWorkspaceService &workspace);

    QCoro::Task<bool> hasPersistedToolStatuses() override;
    // One event without items, then the done event.
    workspace::ToolCheckSession
    inspectToolsWithProgress(std::optional<workspace::GitIdentity> expectedGitIdentity) override;
    QCoro::Task<ToolList> autoInstallZvCliIfNeeded(ToolList tools) override;
    QCoro::Task<ToolList> autoConfigureGitIfNeeded(QString email, QString gitlabAccountLabel,
                                                   QString name, ToolList tools) override;
    QCoro::Task<> ensureWorkspaceDefaults() override;
    QCoro::Task<workspace::DeveloperWorkspaceSnapshot>
    loadSnapshot(std::optional<account::UserOrganization> organization,
                 QList<account::UserProject> projects) override;

private:
    workspace::DeveloperWorkspaceService &m_workspace;
};

// How remote development may be reached: from this computer only, from the local network, or
// through the platform's cloud gateway. Moves to the remote-development configuration.
enum class RemoteDevelopmentNetworkAccess { localhost, allInterfaces, cloud };

// Stands in for the remote-development configuration: holds the network access in memory, starting
// with cloud; reads and stores nothing.
class RemoteDevelopmentConfigStandIn final
{
public:
    RemoteDevelopmentConfigStandIn() = default;

    // Awaited once at registration, as the real service's initialisation is.
    QCoro::Task<> initialize();
    QCoro::Task<> setNetworkAccess(RemoteDevelopmentNetworkAccess access);

    RemoteDevelopmentNetworkAccess networkAccess() const { return m_networkAccess; }
    // What was asked of it, in order: "initialize", "setNetworkAccess(cloud)", ...
    const QStringList &requests() const { return m_requests; }

private:
    RemoteDevelopmentNetworkAccess m_networkAccess = RemoteDevelopmentNetworkAccess::cloud;
    QStringList m_requests;
};

// Stands in for the workspace agent: starts nothing, in either mode.
class WorkspaceAgentStandIn final : public StartupRemoteDevelopment
{
public:
    WorkspaceAgentStandIn(core::WorkspaceContextService &context,
                          RemoteDevelopmentConfigStandIn &config);

    QCoro::Task<>
    startIfNeeded(std::optional<workspace::DeveloperWorkspaceSnapshot> snapshot) override;
    // How often a start was asked for.
    int startRequests() const { return m_startRequests; }

private:
    core::WorkspaceContextService &m_context;
    RemoteDevelopmentConfigStandIn &m_config;
    int m_startRequests = 0;
};

} // namespace quorrel::app
