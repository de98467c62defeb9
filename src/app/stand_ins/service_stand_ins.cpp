#include "service_stand_ins.h"

#include "core/workspace_context_service.h"
#include "workspace/developer_workspace_service.h"

#include <utility>

namespace quorrel::app {

DeveloperWorkspaceStandIn::DeveloperWorkspaceStandIn(workspace::DeveloperWorkspaceService &workspace)
    : m_workspace(workspace)
{}

QCoro::Task<bool> DeveloperWorkspaceStandIn::hasPersistedToolStatuses()
{
    return m_workspace.hasPersistedToolStatuses();
}

workspace::ToolCheckSession
DeveloperWorkspaceStandIn::inspectToolsWithProgress(
    std::optional<workspace::GitIdentity> expectedGitIdentity)
{
    workspace::ToolCheckReporter reporter;
    reporter.report(workspace::ToolCheckProgress{{}, false});
    reporter.report(workspace::ToolCheckProgress{{}, true});
    reporter.finish(core::OperationResult::succeeded());
    return reporter.session();
}

QCoro::Task<StartupWorkspace::ToolList>
DeveloperWorkspaceStandIn::autoInstallZvCliIfNeeded(ToolList tools)
{
    return m_workspace.autoInstallZvCliIfNeeded(std::move(tools));
}

QCoro::Task<StartupWorkspace::ToolList>
DeveloperWorkspaceStandIn::autoConfigureGitIfNeeded(QString email, QString gitlabAccountLabel,
                                                    QString name, ToolList tools)
{
    return m_workspace.autoConfigureGitIfNeeded(std::move(email), std::move(gitlabAccountLabel),
                                                std::move(name), std::move(tools));
}

QCoro::Task<> DeveloperWorkspaceStandIn::ensureWorkspaceDefaults()
{
    return m_workspace.ensureWorkspaceDefaults();
}

QCoro::Task<workspace::DeveloperWorkspaceSnapshot>
DeveloperWorkspaceStandIn::loadSnapshot(std::optional<account::UserOrganization> organization,
                                        QList<account::UserProject> projects)
{
    return m_workspace.loadSnapshot(std::move(organization), std::move(projects));
}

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
