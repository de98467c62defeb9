/*
 * Asks whether to install Git so that Git Bash becomes available. It fills a QuestionDialog with
 * this dialog's ids and localized texts and passes it to the shared askQuestion.
 */
#include "main_window/install/git_bash_required_dialog.h"

#include "main_window/browser_page_dialog.h"

#include "core/l10n/app_localizations.h"

namespace quorrel::main_window {

QCoro::Task<std::optional<bool>> askToInstallGitForGitBash(QWidget *context)
{
    namespace ids = git_bash_dialog_ids;
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    QuestionDialog question{
        .dialogId = ids::dialog,
        .bodyId = ids::body,
        .cancelId = ids::cancel,
        .confirmId = ids::installGit,
        .title = l10n.local_git_bash_required_title(),
        .body = l10n.local_git_bash_required_body(),
        .confirmLabel = l10n.local_tool_install_git(),
        // Answered by its buttons.
        .showsCloseButton = false,
    };
    // The optional answer from askQuestion is passed on unchanged.
    co_return co_await askQuestion(context, std::move(question));
}

} // namespace quorrel::main_window
