#pragma once

#include "workspace/gitlab_token_check.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <memory>

namespace quorrel::core {
class AppLocalizations;
}

namespace quorrel::main_window {

class GitSetupWorkspace;

// The line under a token's status: not stored, invalid or expired, expiry unknown, or the time
// left until the expiry.
QString gitValidityLabel(const core::AppLocalizations &texts,
                         const workspace::GitConnectionStatus &status, const QDateTime &now);
QString gitlabTokenValidityLabel(const core::AppLocalizations &texts,
                                 const workspace::GitlabCliConnectionStatus &status,
                                 const QDateTime &now);

// The token preparation of both dialogs: the backend prepares this computer's token; a token it
// hands out is stored only for an account with an e-mail address (the Git set-up needs one);
// then whatever the credential store holds is inspected. Failures reach the caller.
QCoro::Task<workspace::GitConnectionStatus>
prepareGitTokenStatus(std::shared_ptr<GitSetupWorkspace> workspace, QString accountEmail);
QCoro::Task<workspace::GitlabCliConnectionStatus>
prepareGitlabCliStatus(std::shared_ptr<GitSetupWorkspace> workspace, QString accountEmail);

// The Git set-up dialog's first status: the stored token, else the preparation, and when that
// fails a status without token.
QCoro::Task<workspace::GitConnectionStatus>
loadInitialGitTokenStatus(std::shared_ptr<GitSetupWorkspace> workspace, QString accountEmail);
// The GitLab token dialog's first status, of the stored token only.
QCoro::Task<workspace::GitlabCliConnectionStatus>
loadInitialGitlabCliStatus(std::shared_ptr<GitSetupWorkspace> workspace);

} // namespace quorrel::main_window
