#pragma once

#include <QCoroTask>
#include <QLatin1StringView>

#include <optional>

class QWidget;

namespace quorrel::main_window {

namespace git_bash_dialog_ids {
inline constexpr QLatin1StringView dialog{"local-git-bash-required-dialog"};
inline constexpr QLatin1StringView body{"local-git-bash-required-body"};
inline constexpr QLatin1StringView cancel{"local-git-bash-required-cancel"};
inline constexpr QLatin1StringView installGit{"local-git-bash-required-install-git"};
} // namespace git_bash_dialog_ids

// "Git bash required" over the context's window: true for "Install Git", false for Cancel, none
// for a click outside, Escape or a context that went away.
QCoro::Task<std::optional<bool>> askToInstallGitForGitBash(QWidget *context);

} // namespace quorrel::main_window
