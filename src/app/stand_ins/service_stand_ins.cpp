/*
 * Counts start requests and snapshot updates and keeps the last snapshot; the context and config
 * are only stored.
 */
#include "service_stand_ins.h"

#include "core/workspace_context_service.h"

#include <utility>

namespace quorrel::app {

WorkspaceAgentStandIn::WorkspaceAgentStandIn(core::WorkspaceContextService &context,
                                             remote::RemoteDevelopmentConfigService &config)
    : m_context(context)
    , m_config(config)
{}

QCoro::Task<>
WorkspaceAgentStandIn::startIfNeeded(std::optional<workspace::DeveloperWorkspaceSnapshot> snapshot)
{
    // The snapshot is ignored; only the count changes.
    ++m_startRequests;
    co_return;
}

void WorkspaceAgentStandIn::updateLocalSnapshot(
    const workspace::DeveloperWorkspaceSnapshot &snapshot)
{
    ++m_snapshotUpdates;
    // Each update replaces the previous snapshot.
    m_lastSnapshot = snapshot;
}

} // namespace quorrel::app
