/*
 * Declares the adapter that satisfies MainWindowWorkspace by delegating to the workspace service,
 * so the main window's controller can work against the interface. A forward declaration of the
 * service suffices here because the adapter holds only a reference.
 */
#pragma once

#include "main_window/main_scaffold_controller.h"

namespace quorrel::workspace {
class DeveloperWorkspaceService;
}

namespace quorrel::main_window {

// The main window's workspace operations on the program's workspace service.
class WorkspaceServiceAdapter final : public MainWindowWorkspace
{
public:
    // Explicit, so a service cannot turn into an adapter by implicit conversion.
    explicit WorkspaceServiceAdapter(workspace::DeveloperWorkspaceService &service);

    QCoro::Task<workspace::DeveloperWorkspaceSnapshot>
    loadSnapshot(std::optional<account::UserOrganization> organization,
                 QList<account::UserProject> projects,
                 workspace::SnapshotLoadOptions options) override;
    QCoro::Task<workspace::DeveloperWorkspaceSnapshot>
    refreshToolStatuses(workspace::DeveloperWorkspaceSnapshot snapshot,
                        std::optional<workspace::GitIdentity> expectedGitIdentity) override;
    QCoro::Task<bool> hasPersistedToolStatuses() override;
    QCoro::Task<QList<workspace::DeveloperToolStatus>>
    autoInstallZvCliIfNeeded(QList<workspace::DeveloperToolStatus> tools) override;
    QCoro::Task<QList<workspace::DeveloperToolStatus>>
    autoConfigureGitIfNeeded(QString email, QString accountLabel, QString displayName,
                             QList<workspace::DeveloperToolStatus> tools) override;
    workspace::ToolCheckSession
    inspectToolsWithProgress(std::optional<workspace::GitIdentity> expectedGitIdentity) override;

private:
    // Not owned; the service must stay alive for as long as the adapter does.
    workspace::DeveloperWorkspaceService &m_service;
};

} // namespace quorrel::main_window
