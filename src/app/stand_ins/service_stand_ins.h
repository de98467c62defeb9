#pragma once

#include "app/startup/startup_ports.h"

#include <QStringList>

namespace quorrel::core {
class WorkspaceContextService;
}

// Stand-ins for services whose real implementation comes later. Each does the least that keeps
// the start-up honest and writes nothing anywhere; the real service replaces it in the service
// registry and behind the start-up ports.
namespace quorrel::app {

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
