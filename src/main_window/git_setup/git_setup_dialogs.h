#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QLatin1String>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace quorrel::main_window {

class GitSetupWorkspace;

// The automation ids of the Git set-up and GitLab token dialogs.
namespace git_setup_ids {
inline constexpr QLatin1String setupDialog{"git-setup-dialog"};
inline constexpr QLatin1String setupLoading{"git-setup-loading"};
inline constexpr QLatin1String setupBody{"git-setup-body"};
inline constexpr QLatin1String setupName{"git-setup-name"};
inline constexpr QLatin1String setupEmail{"git-setup-email"};
inline constexpr QLatin1String setupClose{"git-setup-close"};
inline constexpr QLatin1String tokenDialog{"gitlab-token-dialog"};
inline constexpr QLatin1String tokenBody{"gitlab-token-body"};
inline constexpr QLatin1String tokenClose{"gitlab-token-close"};
// The status panels of both dialogs.
inline constexpr QLatin1String tokenPanel{"git-token-panel"};
inline constexpr QLatin1String tokenChecking{"git-token-checking"};
inline constexpr QLatin1String tokenDot{"git-token-dot"};
inline constexpr QLatin1String tokenMessage{"git-token-message"};
inline constexpr QLatin1String tokenValidity{"git-token-validity"};
inline constexpr QLatin1String tokenCheck{"git-token-check"};
} // namespace git_setup_ids

// What both dialogs read.
struct GitDialogServices
{
    std::shared_ptr<GitSetupWorkspace> workspace;
    // The signed-in user's e-mail address, trimmed; empty without one.
    std::function<QString()> accountEmail;
    std::function<QDateTime()> now;
};

// The identity of the workspace Git file and the GitLab token's state; Check prepares the token
// again. A click outside closes it too. Completes once closed; at once without a context.
QCoro::Task<> showGitSetupDialog(QWidget *context, GitDialogServices services);

// Whether this computer's GitLab token is stored and valid; Check again prepares it. True when
// closed with Close, false when closed by a click outside.
QCoro::Task<bool> showGitlabTokenDialog(QWidget *context, GitDialogServices services);

} // namespace quorrel::main_window
