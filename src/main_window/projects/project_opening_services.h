#pragma once

#include "account/account_models.h"
#include "workspace/gitlab_public_config.h"
#include "workspace/install_progress.h"
#include "workspace/project_launch_tools.h"
#include "workspace/workspace_model.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace quorrel::account {
class AuthSessionService;
}
namespace quorrel::core {
class NativePlatformShell;
}
namespace quorrel::workspace {
class DeveloperWorkspaceService;
class GitlabAccess;
class ProjectLaunch;
} // namespace quorrel::workspace

namespace quorrel::main_window {

// What opening, cloning and the details dialog ask of the services outside the window.
class ProjectOpeningServices
{
public:
    virtual ~ProjectOpeningServices() = default;

    virtual workspace::ProjectLaunchToolOption defaultProjectToolOption() const = 0;
    virtual QList<workspace::DeveloperToolStatus>
    missingToolsForProject(const workspace::DeveloperWorkspaceSnapshot &snapshot,
                           const workspace::WorkspaceProject &project) const = 0;
    // Whether the tool started.
    virtual QCoro::Task<bool> launchToolForProject(QString toolId, QString folder) = 0;
    virtual QCoro::Task<> markProjectOpened(QString projectId) = 0;
    // The project with its repositories' branch, changes and GitLab address read again.
    virtual QCoro::Task<workspace::WorkspaceProject>
    inspectProjectForDetails(workspace::WorkspaceProject project) = 0;
    // The local GitLab token, else one the backend prepares (then stored); none when neither.
    // Throws when it cannot be had (signed out, a backend refusal, no Git to store it with).
    virtual QCoro::Task<std::optional<QString>> resolveGitAccessTokenForOperations() = 0;
    virtual workspace::ToolInstallSession cloneProjectGroup(workspace::WorkspaceProject project,
                                                            QString token) = 0;
    virtual QCoro::Task<bool> openPathInFileManager(QString path) = 0;
    virtual QCoro::Task<bool> openPathInTerminal(QString path) = 0;
    // Never throws; the build setting's addresses when the backend has none.
    virtual QCoro::Task<workspace::GitlabPublicConfig> ensureGitlabPublicConfigLoaded() = 0;
    // The session's project list of the selected organisation, reloaded; never throws.
    virtual QCoro::Task<> refreshProjectsForSelectedOrganization() = 0;
    virtual QList<account::UserProject> sessionProjects() const = 0;
};

// The program's services behind ProjectOpeningServices. Each may be missing (a window built
// without them); its operations then answer false or nothing and log why.
struct ProjectOpeningServiceParts
{
    workspace::DeveloperWorkspaceService *workspace = nullptr;
    workspace::ProjectLaunch *launch = nullptr;
    core::NativePlatformShell *shell = nullptr;
    workspace::GitlabAccess *gitlab = nullptr;
    account::AuthSessionService *session = nullptr;
};

class ProjectOpeningServiceAdapter final : public ProjectOpeningServices
{
public:
    explicit ProjectOpeningServiceAdapter(ProjectOpeningServiceParts parts);

    workspace::ProjectLaunchToolOption defaultProjectToolOption() const override;
    QList<workspace::DeveloperToolStatus>
    missingToolsForProject(const workspace::DeveloperWorkspaceSnapshot &snapshot,
                           const workspace::WorkspaceProject &project) const override;
    QCoro::Task<bool> launchToolForProject(QString toolId, QString folder) override;
    QCoro::Task<> markProjectOpened(QString projectId) override;
    QCoro::Task<workspace::WorkspaceProject>
    inspectProjectForDetails(workspace::WorkspaceProject project) override;
    QCoro::Task<std::optional<QString>> resolveGitAccessTokenForOperations() override;
    workspace::ToolInstallSession cloneProjectGroup(workspace::WorkspaceProject project,
                                                    QString token) override;
    QCoro::Task<bool> openPathInFileManager(QString path) override;
    QCoro::Task<bool> openPathInTerminal(QString path) override;
    QCoro::Task<workspace::GitlabPublicConfig> ensureGitlabPublicConfigLoaded() override;
    QCoro::Task<> refreshProjectsForSelectedOrganization() override;
    QList<account::UserProject> sessionProjects() const override;

private:
    ProjectOpeningServiceParts m_parts;
};

} // namespace quorrel::main_window
