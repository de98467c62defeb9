/*
 * Implements the main window's workspace interface by forwarding each call to the workspace
 * service, moving every argument on. Only a reference to the service is stored, so the service has
 * to outlive the adapter.
 */
#include "main_window/workspace_service_adapter.h"

#include "workspace/developer_workspace_service.h"

namespace quorrel::main_window {

WorkspaceServiceAdapter::WorkspaceServiceAdapter(workspace::DeveloperWorkspaceService &service)
    : m_service(service)
{}

// Each call hands back the service's own task, so the adapter adds no coroutine frame.

QCoro::Task<workspace::DeveloperWorkspaceSnapshot>
WorkspaceServiceAdapter::loadSnapshot(std::optional<account::UserOrganization> organization,
                                      QList<account::UserProject> projects,
                                      workspace::SnapshotLoadOptions options)
{
    return m_service.loadSnapshot(std::move(organization), std::move(projects), std::move(options));
}

QCoro::Task<workspace::DeveloperWorkspaceSnapshot> WorkspaceServiceAdapter::refreshToolStatuses(
    workspace::DeveloperWorkspaceSnapshot snapshot,
    std::optional<workspace::GitIdentity> expectedGitIdentity)
{
    // The snapshot arrives by value and is moved into the service, so the caller's copy is handed
    // over rather than copied again.
    return m_service.refreshToolStatuses(std::move(snapshot), std::move(expectedGitIdentity));
}

QCoro::Task<bool> WorkspaceServiceAdapter::hasPersistedToolStatuses()
{
    return m_service.hasPersistedToolStatuses();
}

QCoro::Task<QList<workspace::DeveloperToolStatus>>
WorkspaceServiceAdapter::autoInstallZvCliIfNeeded(QList<workspace::DeveloperToolStatus> tools)
{
    return m_service.autoInstallZvCliIfNeeded(std::move(tools));
}

QCoro::Task<QList<workspace::DeveloperToolStatus>>
WorkspaceServiceAdapter::autoConfigureGitIfNeeded(QString email, QString accountLabel,
                                                  QString displayName,
                                                  QList<workspace::DeveloperToolStatus> tools)
{
    // The three strings and the tool list reach the service in the same order they were received.
    return m_service.autoConfigureGitIfNeeded(std::move(email), std::move(accountLabel),
                                              std::move(displayName), std::move(tools));
}

// Unlike the other calls, this one returns a session directly rather than a task; the caller
// follows the check's progress through that session.
workspace::ToolCheckSession WorkspaceServiceAdapter::inspectToolsWithProgress(
    std::optional<workspace::GitIdentity> expectedGitIdentity)
{
    return m_service.inspectToolsWithProgress(std::move(expectedGitIdentity));
}

} // namespace quorrel::main_window
