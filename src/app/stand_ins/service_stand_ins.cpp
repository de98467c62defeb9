#include "service_stand_ins.h"

#include "core/workspace_context_service.h"

#include <utility>

namespace quorrel::app {

namespace {

QString accessName(RemoteDevelopmentNetworkAccess access)
{
    switch (access) {
    case RemoteDevelopmentNetworkAccess::localhost:
        return QStringLiteral("localhost");
    case RemoteDevelopmentNetworkAccess::allInterfaces:
        return QStringLiteral("allInterfaces");
    case RemoteDevelopmentNetworkAccess::cloud:
        break;
    }
    return QStringLiteral("cloud");
}

} // namespace

QCoro::Task<> RemoteDevelopmentConfigStandIn::initialize()
{
    m_requests.append(QStringLiteral("initialize"));
    co_return;
}

QCoro::Task<>
RemoteDevelopmentConfigStandIn::setNetworkAccess(RemoteDevelopmentNetworkAccess access)
{
    m_requests.append(QStringLiteral("setNetworkAccess(%1)").arg(accessName(access)));
    m_networkAccess = access;
    co_return;
}

WorkspaceAgentStandIn::WorkspaceAgentStandIn(core::WorkspaceContextService &context,
                                             RemoteDevelopmentConfigStandIn &config)
    : m_context(context)
    , m_config(config)
{}

QCoro::Task<>
WorkspaceAgentStandIn::startIfNeeded(std::optional<workspace::DeveloperWorkspaceSnapshot> snapshot)
{
    ++m_startRequests;
    co_return;
}

} // namespace quorrel::app
