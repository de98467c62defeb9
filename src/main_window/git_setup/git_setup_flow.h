#pragma once

#include "account/account_models.h"
#include "workspace/install_progress.h"
#include "workspace/workspace_model.h"

#include "core/async/lifetime_guard.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace quorrel::main_window {

class GitSetupWorkspace;

// What the Git set-up shows or changes outside itself; the window implements it, tests script it.
class GitSetupPort
{
public:
    virtual ~GitSetupPort() = default;

    // The window is still there to show something.
    virtual bool isShown() const = 0;
    virtual void showSnackBar(QString message) = 0;
    // The install dialog over the session; returns once it is closed.
    virtual QCoro::Task<> runInstallDialog(QString title,
                                           workspace::ToolInstallSession session) = 0;
    // Return once the dialog is closed, however.
    virtual QCoro::Task<> showGitSetupDialog() = 0;
    // True only when it was closed with its Close button.
    virtual QCoro::Task<bool> showGitlabTokenDialog() = 0;

    virtual std::optional<workspace::DeveloperWorkspaceSnapshot> snapshot() const = 0;
    virtual void applySnapshot(workspace::DeveloperWorkspaceSnapshot snapshot) = 0;
    // A full restart of the snapshot, in the background.
    virtual void restartSnapshot() = 0;
};

// The Git set-up and the GitLab token information, free of widgets.
class GitSetupFlow final
{
public:
    using UserSource = std::function<std::optional<account::AuthenticatedUser>()>;

    GitSetupFlow(std::shared_ptr<GitSetupWorkspace> workspace, GitSetupPort &port, UserSource user);

    // Identity session in the install dialog, the set-up dialog, then the Git status patch; an
    // account without name or e-mail address gets only a snack bar.
    QCoro::Task<> configureGit();
    // Re-inspects Git into the holder's snapshot; a failure keeps the old snapshot.
    QCoro::Task<> patchGitToolInSnapshot();
    // The token dialog; its Close restarts the snapshot.
    QCoro::Task<> showGitlabTokenInfo();

    // The signed-in user's trimmed name and e-mail address; empty texts without a user.
    workspace::GitIdentity accountIdentity() const;

private:
    std::shared_ptr<GitSetupWorkspace> m_workspace;
    GitSetupPort &m_port;
    UserSource m_user;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::main_window
