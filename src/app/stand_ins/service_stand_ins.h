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

// Stands in for the workspace agent: starts nothing, in either mode, and only keeps the last
// snapshot the main window committed.
class WorkspaceAgentStandIn final : public StartupRemoteDevelopment
{
public:
    WorkspaceAgentStandIn(core::WorkspaceContextService &context,
                          remote::RemoteDevelopmentConfigService &config);

    QCoro::Task<>
    startIfNeeded(std::optional<workspace::DeveloperWorkspaceSnapshot> snapshot) override;
    // How often a start was asked for.
    int startRequests() const { return m_startRequests; }

    void updateLocalSnapshot(const workspace::DeveloperWorkspaceSnapshot &snapshot);
    int snapshotUpdates() const { return m_snapshotUpdates; }
    const std::optional<workspace::DeveloperWorkspaceSnapshot> &lastSnapshot() const
    {
        return m_lastSnapshot;
    }

private:
    core::WorkspaceContextService &m_context;
    remote::RemoteDevelopmentConfigService &m_config;
    int m_startRequests = 0;
    int m_snapshotUpdates = 0;
    std::optional<workspace::DeveloperWorkspaceSnapshot> m_lastSnapshot;
};

} // namespace quorrel::app
