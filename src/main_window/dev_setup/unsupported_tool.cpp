/*
 * Explains, in a modal card, why a tool cannot be used on this platform. explainUnsupportedTool
 * turns the status's facts into a localised explanation and puts it in a
 * PlatformUnavailableToolCard under a fixed "not available" title. It opens the card in a
 * ModalOverlay over the caller and completes once the overlay has closed. The card offers only its
 * Close row and recolours the explanation from the palette.
 */
#include "main_window/dev_setup/unsupported_tool.h"

#include "main_window/dev_setup/dev_setup_dialog_ids.h"

#include "core/l10n/app_localizations.h"
#include "core/l10n/local_client_messages.h"
#include "core/l10n/tool_status_facts.h"
#include "core/ui/app_colors.h"
#include "core/ui/modal_card.h"
#include "core/ui/modal_overlay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quorrel::main_window {

namespace ids = dev_setup_dialog_ids;

namespace {

constexpr int kMaximumWidth = 480;

class PlatformUnavailableToolCard final : public core::ModalCard
{
public:
    PlatformUnavailableToolCard(const QString &explanation, core::ModalOverlay *overlay)
        : core::ModalCard(ids::unavailableToolDialog,
                          core::AppLocalizations::current().local_tool_status_not_available(),
                          overlay)
    {
        // The header's close button is hidden, leaving the Close row added below as the visible
        // way out.
        closeButton()->hide();
        m_reason = new QLabel(explanation, this);
        m_reason->setObjectName(ids::unavailableToolReason);
        m_reason->setWordWrap(true);
        // Plain text, so the localised explanation is never parsed as rich text.
        m_reason->setTextFormat(Qt::PlainText);
        cardLayout()->addWidget(m_reason);

        addCloseRow(ids::unavailableToolClose);
        applyColors();
    }

protected:
    void applyContentColors(const core::AppColorPalette &colors) override
    {
        m_reason->setStyleSheet(u"color: %1;"_s.arg(colors.textSecondary.name()));
    }

private:
    QLabel *m_reason;
};

// Uses the localised info text of the status facts, not the install hint that the versions dialog
// shows.
QString unavailableReason(const workspace::DeveloperToolStatus &status)
{
    return core::LocalClientMessages::localizedToolInfoText(core::AppLocalizations::current(),
                                                            status.toToolStatusFacts());
}

} // namespace

QCoro::Task<> explainUnsupportedTool(QWidget *context, workspace::DeveloperToolStatus status)
{
    QPointer<QWidget> caller(context);
    // A destroyed context means nothing is shown and the task completes at once.
    if (!caller)
        co_return;
    // Computed before the overlay is created, so the card shows the status exactly as it was
    // passed in.
    const QString explanation = unavailableReason(status);
    QPointer<core::ModalOverlay> overlay = new core::ModalOverlay(caller, kMaximumWidth);
    overlay->setContent(new PlatformUnavailableToolCard(explanation, overlay));
    overlay->open();
    co_await core::ModalOverlay::closed(overlay);
}

} // namespace quorrel::main_window
