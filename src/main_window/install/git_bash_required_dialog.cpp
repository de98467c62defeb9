#include "main_window/install/git_bash_required_dialog.h"

#include "core/l10n/app_localizations.h"
#include "core/ui/app_colors.h"
#include "core/ui/modal_card.h"
#include "core/ui/modal_overlay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace quorrel::main_window {

namespace ids = git_bash_dialog_ids;

namespace {

constexpr int kMaximumWidth = 440;

class GitBashRequiredCard final : public core::ModalCard
{
public:
    GitBashRequiredCard(core::ModalOverlay *overlay, std::optional<bool> &answer)
        : core::ModalCard(ids::dialog,
                          core::AppLocalizations::current().local_git_bash_required_title(),
                          overlay)
        , m_answer(answer)
    {
        const core::AppLocalizations &l10n = core::AppLocalizations::current();
        // Answered by its buttons; a click beside it leaves the question open.
        closeButton()->hide();
        m_body = new QLabel(l10n.local_git_bash_required_body(), this);
        m_body->setObjectName(ids::body);
        m_body->setWordWrap(true);
        m_body->setTextFormat(Qt::PlainText);
        cardLayout()->addWidget(m_body);

        const AnswerRow answers =
            addAnswerRow(ids::cancel, l10n.local_tool_install_git(), ids::installGit);
        connect(answers.cancel, &QPushButton::clicked, this, [this] { finish(false); });
        connect(answers.confirm, &QPushButton::clicked, this, [this] { finish(true); });
        applyColors();
    }

protected:
    void applyContentColors(const core::AppColorPalette &colors) override
    {
        QPalette palette = m_body->palette();
        palette.setColor(QPalette::WindowText, colors.textSecondary);
        m_body->setPalette(palette);
    }

private:
    void finish(bool value)
    {
        m_answer = value;
        dismissOverlay();
    }

    QLabel *m_body;
    std::optional<bool> &m_answer;
};

} // namespace

QCoro::Task<std::optional<bool>> askToInstallGitForGitBash(QWidget *context)
{
    QPointer<QWidget> caller(context);
    if (!caller)
        co_return std::nullopt;
    // Outlives the card: the overlay deletes it only after finished() has been sent.
    auto answer = std::make_shared<std::optional<bool>>();
    QPointer<core::ModalOverlay> overlay = new core::ModalOverlay(caller, kMaximumWidth);
    overlay->setContent(new GitBashRequiredCard(overlay, *answer));
    overlay->open();
    co_await core::ModalOverlay::closed(overlay);
    co_return std::optional<bool>(*answer);
}

} // namespace quorrel::main_window
