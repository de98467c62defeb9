#pragma once

#include "app/startup/startup_ports.h"

namespace quorrel::core {
class WorkspaceContextService;
}
namespace quorrel::remote {
class RemoteDevelopmentConfigService;
}

// Stand-ins for services whose real implementation comes later. Each does the least that keeps
// the start-up honest and writes nothing anywhere; the real service replaces it in the service
// registry and behind the start-up ports.
namespace quorrel::app {

// Stands in for the workspace agent: starts nothing, in either mode.
class WorkspaceAgentStandIn final : public StartupRemoteDevelopment
{
public:
    WorkspaceAgentStandIn(core::WorkspaceContextService &context,
                          remote::RemoteDevelopmentConfigService &config);

    QCoro::Task<>
    startIfNeeded(std::optional<workspace::DeveloperWorkspaceSnapshot> snapshot) override;
    // How often a start was asked for.
    int startRequests() const { return m_startRequests; }

private:
    core::WorkspaceContextService &m_context;
    remote::RemoteDevelopmentConfigService &m_config;
    int m_startRequests = 0;
};

} // namespace quorrel::app
