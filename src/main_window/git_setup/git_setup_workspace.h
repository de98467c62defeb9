#pragma once

#include "workspace/gitlab_token_check.h"
#include "workspace/install_progress.h"
#include "workspace/workspace_model.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace quorrel::workspace {
class DeveloperWorkspaceService;
class GitlabAccess;
} // namespace quorrel::workspace

namespace quorrel::main_window {

// The workspace's Git operations the Git set-up and the GitLab token dialogs call. The token
// passes through here and goes nowhere else: no text, no log line.
class GitSetupWorkspace
{
public:
    virtual ~GitSetupWorkspace() = default;

    virtual workspace::ToolInstallSession
    configureGitIdentitySession(QString email, QString accountLabel, QString name) = 0;
    // Both empty when Git or the workspace Git file is missing.
    virtual QCoro::Task<workspace::GitIdentity> loadGitIdentity() = 0;
    virtual QString workspaceRoot() const = 0;
    virtual QCoro::Task<std::optional<QString>> loadLocalGitAccessToken() = 0;
    // Asks the backend to prepare this computer's GitLab token; the token when it hands one out.
    virtual QCoro::Task<std::optional<QString>> ensureNativeAppGitToken() = 0;
    virtual QCoro::Task<> storeGitAccessTokenLocally(QString token) = 0;
    virtual QCoro::Task<workspace::GitConnectionStatus> inspectGitToken(QString token) = 0;
    virtual QCoro::Task<workspace::GitlabCliConnectionStatus>
    inspectGitlabCliConnection(QString token) = 0;
    // The snapshot with Git inspected again against the identity.
    virtual QCoro::Task<workspace::DeveloperWorkspaceSnapshot>
    refreshGitToolStatus(workspace::DeveloperWorkspaceSnapshot snapshot,
                         workspace::GitIdentity expected) = 0;
};

// The operations on the program's workspace service and the backend's GitLab access.
class DeveloperGitSetupWorkspace final : public GitSetupWorkspace
{
public:
    DeveloperGitSetupWorkspace(workspace::DeveloperWorkspaceService &service,
                               workspace::GitlabAccess &gitlab);

    workspace::ToolInstallSession configureGitIdentitySession(QString email, QString accountLabel,
                                                              QString name) override;
    QCoro::Task<workspace::GitIdentity> loadGitIdentity() override;
    QString workspaceRoot() const override;
    QCoro::Task<std::optional<QString>> loadLocalGitAccessToken() override;
    QCoro::Task<std::optional<QString>> ensureNativeAppGitToken() override;
    QCoro::Task<> storeGitAccessTokenLocally(QString token) override;
    QCoro::Task<workspace::GitConnectionStatus> inspectGitToken(QString token) override;
    QCoro::Task<workspace::GitlabCliConnectionStatus>
    inspectGitlabCliConnection(QString token) override;
    QCoro::Task<workspace::DeveloperWorkspaceSnapshot>
    refreshGitToolStatus(workspace::DeveloperWorkspaceSnapshot snapshot,
                         workspace::GitIdentity expected) override;

private:
    workspace::DeveloperWorkspaceService &m_service;
    workspace::GitlabAccess &m_gitlab;
};

} // namespace quorrel::main_window
