#include "main_window/browser_page_dialog.h"

#include "core/l10n/app_localizations.h"
#include "core/ui/app_colors.h"
#include "core/ui/modal_card.h"
#include "core/ui/modal_overlay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace quorrel::main_window {

namespace {

constexpr int kMaximumWidth = 440;

class BrowserPageCard final : public core::ModalCard
{
public:
    BrowserPageCard(const QString &title, const QString &body, core::ModalOverlay *overlay,
                    std::optional<bool> &answer)
        : core::ModalCard(QStringLiteral("browser-page-dialog"), title, overlay)
        , m_answer(answer)
    {
        const core::AppLocalizations &l10n = core::AppLocalizations::current();
        m_body = new QLabel(body, this);
        m_body->setObjectName(QStringLiteral("browser-page-body"));
        m_body->setWordWrap(true);
        m_body->setTextFormat(Qt::PlainText);
        cardLayout()->addWidget(m_body);

        const AnswerRow answers =
            addAnswerRow(u"browser-page-cancel", l10n.local_action_open(), u"browser-page-open");
        answers.confirm->setDefault(true);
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

QCoro::Task<std::optional<bool>> confirmBrowserPageDialog(QWidget *context, QString title,
                                                          QString body)
{
    QPointer<QWidget> caller(context);
    if (!caller)
        co_return std::nullopt;
    // Outlives the card: the overlay deletes it only after finished() has been sent.
    auto answer = std::make_shared<std::optional<bool>>();
    QPointer<core::ModalOverlay> overlay = new core::ModalOverlay(caller, kMaximumWidth);
    overlay->setContent(new BrowserPageCard(title, body, overlay, *answer));
    overlay->open();
    co_await core::ModalOverlay::closed(overlay);
    co_return *answer;
}

} // namespace quorrel::main_window
