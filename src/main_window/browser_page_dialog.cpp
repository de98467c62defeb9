/*
 * Shows a yes/no question as a card inside a modal overlay over a widget's window, and hands the
 * answer back to an awaiting coroutine. askQuestion creates the overlay and a QuestionCard, which
 * refers to a shared optional. A button click writes true or false into that optional, then
 * dismisses the overlay. The coroutine resumes once the overlay reports that it closed, and
 * returns whatever the optional holds. confirmBrowserPageDialog fills a QuestionDialog with fixed
 * automation ids and the localised Open label, then delegates to askQuestion.
 */
#include "main_window/browser_page_dialog.h"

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

namespace quorrel::main_window {

namespace {

constexpr int kMaximumWidth = 440;

class QuestionCard final : public core::ModalCard
{
public:
    QuestionCard(const QuestionDialog &question, core::ModalOverlay *overlay,
                 std::optional<bool> &answer)
        : core::ModalCard(question.dialogId, question.title, overlay)
        , m_answer(answer)
    {
        // With the close button hidden, Cancel and the confirm button are the only buttons left on
        // the card.
        if (!question.showsCloseButton)
            closeButton()->hide();
        m_body = new QLabel(question.body, this);
        m_body->setObjectName(question.bodyId);
        m_body->setWordWrap(true);
        // Plain text, so markup characters in the body are shown as written rather than
        // interpreted as rich text.
        m_body->setTextFormat(Qt::PlainText);
        cardLayout()->addWidget(m_body);

        const AnswerRow answers =
            addAnswerRow(question.cancelId, question.confirmLabel, question.confirmId);
        answers.confirm->setDefault(question.confirmIsDefault);
        // Each lambda only records its value and closes the overlay; the answer reaches the caller
        // only when askQuestion resumes after the close.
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
    // The answer must be stored before dismissing, because the coroutine reads it as soon as the
    // overlay reports closed; any other way of closing leaves it as nullopt.
    void finish(bool value)
    {
        m_answer = value;
        dismissOverlay();
    }

    QLabel *m_body;
    // Refers into the shared_ptr created in askQuestion's frame, which keeps the optional alive
    // until that coroutine returns.
    std::optional<bool> &m_answer;
};

} // namespace

QCoro::Task<std::optional<bool>> askQuestion(QWidget *context, QuestionDialog question)
{
    // A QPointer, so a context already destroyed at call time yields nullopt instead of parenting
    // the overlay to a dangling widget.
    QPointer<QWidget> caller(context);
    if (!caller)
        co_return std::nullopt;
    // Outlives the card: the overlay deletes it only after finished() has been sent.
    auto answer = std::make_shared<std::optional<bool>>();
    QPointer<core::ModalOverlay> overlay = new core::ModalOverlay(caller, kMaximumWidth);
    overlay->setContent(new QuestionCard(question, overlay, *answer));
    overlay->open();
    co_await core::ModalOverlay::closed(overlay);
    co_return *answer;
}

QCoro::Task<std::optional<bool>> confirmBrowserPageDialog(QWidget *context, QString title,
                                                          QString body)
{
    QuestionDialog question{
        .dialogId = QStringLiteral("browser-page-dialog"),
        .bodyId = QStringLiteral("browser-page-body"),
        .cancelId = QStringLiteral("browser-page-cancel"),
        .confirmId = QStringLiteral("browser-page-open"),
        .title = std::move(title),
        .body = std::move(body),
        .confirmLabel = core::AppLocalizations::current().local_action_open(),
        .confirmIsDefault = true,
    };
    co_return co_await askQuestion(context, std::move(question));
}

} // namespace quorrel::main_window
