/*
 * Forwards each GitSetupWorkspace call to the workspace service's gitSetup, git or gitlabTokens
 * parts, or to the GitLab access. Both are held by reference, so they must outlive this object.
 * Only ensureNativeAppGitToken combines two calls, and only refreshGitToolStatus reshapes its
 * arguments.
 */
#include "main_window/git_setup/git_setup_workspace.h"

#include "workspace/developer_workspace_service.h"
#include "workspace/gitlab_access.h"

using namespace Qt::StringLiterals;

namespace quorrel::main_window {

DeveloperGitSetupWorkspace::DeveloperGitSetupWorkspace(
    workspace::DeveloperWorkspaceService &service, workspace::GitlabAccess &gitlab)
    : m_service(service)
    , m_gitlab(gitlab)
{}

workspace::ToolInstallSession
DeveloperGitSetupWorkspace::configureGitIdentitySession(QString email, QString accountLabel,
                                                        QString name)
{
    return m_service.gitSetup().configureGitIdentitySession(email, accountLabel, name);
}

QCoro::Task<workspace::GitIdentity> DeveloperGitSetupWorkspace::loadGitIdentity()
{
    co_return co_await m_service.git().loadGitIdentity();
}

QString DeveloperGitSetupWorkspace::workspaceRoot() const
{
    return m_service.workspaceRoot();
}

QCoro::Task<std::optional<QString>> DeveloperGitSetupWorkspace::loadLocalGitAccessToken()
{
    co_return co_await m_service.gitSetup().loadLocalGitAccessToken();
}

QCoro::Task<std::optional<QString>> DeveloperGitSetupWorkspace::ensureNativeAppGitToken()
{
    // Whether a local token is stored is checked first and handed to the backend as a flag. Only
    // the token field of the answer is returned; the result's other fields are dropped here.
    const bool hasLocalToken = co_await m_service.gitSetup().hasLocalGitAccessToken();
    const workspace::NativeAppGitTokenResult answer =
        co_await m_gitlab.ensureNativeAppGitToken(hasLocalToken);
    co_return answer.token;
}

QCoro::Task<> DeveloperGitSetupWorkspace::storeGitAccessTokenLocally(QString token)
{
    co_await m_service.gitSetup().storeGitAccessTokenLocally(token);
}

QCoro::Task<workspace::GitConnectionStatus>
DeveloperGitSetupWorkspace::inspectGitToken(QString token)
{
    co_return co_await m_service.gitlabTokens().inspectGitToken(token);
}

QCoro::Task<workspace::GitlabCliConnectionStatus>
DeveloperGitSetupWorkspace::inspectGitlabCliConnection(QString token)
{
    co_return co_await m_service.gitlabTokens().inspectGitlabCliConnection(token);
}

QCoro::Task<workspace::DeveloperWorkspaceSnapshot>
DeveloperGitSetupWorkspace::refreshGitToolStatus(workspace::DeveloperWorkspaceSnapshot snapshot,
                                                 workspace::GitIdentity expected)
{
    // Narrows the single-tool refresh to the tool named "git". The expected identity is wrapped in
    // an optional that is always set here, even when both of its texts are empty.
    const QString git = u"git"_s;
    const std::optional<workspace::GitIdentity> identity = expected;
    co_return co_await m_service.refreshSingleToolStatus(snapshot, git, identity);
}

} // namespace quorrel::main_window
