/*
 * Shows the modal card that asks the user to become a project member before a clone, and hands the
 * choice back to a coroutine. The card writes its answer into an optional owned by the awaiting
 * coroutine and then dismisses the overlay. The coroutine resumes once the overlay reports it
 * closed and returns whatever was written; the optional stays empty when the overlay closed
 * without either button or the close icon.
 */
#include "main_window/projects/project_membership_dialog.h"

#include "main_window/projects/project_opening_ids.h"

#include "core/l10n/app_localizations.h"
#include "core/ui/app_color_palette.h"
#include "core/ui/app_icons.h"
#include "core/ui/icon_text_button.h"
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

namespace ids = project_opening_ids;

namespace {

constexpr int kMaximumWidth = 460;
constexpr int kBadgeSize = 40;

class MembershipRequiredCard final : public core::ModalCard
{
public:
    // result must stay valid until the overlay has deleted the card, because finish writes through
    // the reference.
    MembershipRequiredCard(const QString &projectName, core::ModalOverlay *overlay,
                           std::optional<bool> &result)
        : core::ModalCard(ids::membershipDialog,
                          core::AppLocalizations::current().local_clone_membership_required_title(),
                          overlay)
        , m_result(result)
    {
        const core::AppLocalizations &l10n = core::AppLocalizations::current();
        closeButton()->setObjectName(ids::membershipClose);
        m_badge = new QLabel(this);
        m_badge->setObjectName(u"membership-badge"_s);
        m_badge->setFixedSize(kBadgeSize, kBadgeSize);
        m_badge->setAlignment(Qt::AlignCenter);
        // Index 0 puts the warning badge before the title in the header row.
        headerLayout()->insertWidget(0, m_badge, 0, Qt::AlignVCenter);
        titleLabel()->setWordWrap(true);

        m_body = new QLabel(l10n.local_clone_membership_required_body(projectName), this);
        m_body->setObjectName(u"membership-body"_s);
        m_body->setWordWrap(true);
        // Plain text, so the project name is shown literally and never read as rich text.
        m_body->setTextFormat(Qt::PlainText);
        cardLayout()->addWidget(m_body);
        cardLayout()->addSpacing(8);

        auto *open = new core::IconTextButton(core::AppIcon::openExternal,
                                              l10n.local_clone_membership_required_cta(),
                                              core::IconTextButton::Variant::filled, this);
        open->setObjectName(ids::membershipOpenWeb);
        open->setDefault(true);
        open->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Both buttons end through finish, which records the answer before dismissing the overlay.
        connect(open, &QPushButton::clicked, this, [this] { finish(true); });
        cardLayout()->addWidget(open);

        auto *cancel = new QPushButton(l10n.platform_action_cancel(), this);
        cancel->setObjectName(ids::membershipCancel);
        cancel->setAccessibleName(cancel->text());
        cancel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(cancel, &QPushButton::clicked, this, [this] { finish(false); });
        cardLayout()->addWidget(cancel);
        // Called last, because applyContentColors styles m_badge and m_body, which exist only from
        // here on.
        applyColors();
    }

protected:
    void closeRequested() override { finish(false); }

    void applyContentColors(const core::AppColorPalette &colors) override
    {
        QColor ground = colors.warning;
        // The badge background is the warning colour at 16% opacity; HexArgb keeps that alpha in
        // the style sheet, where the default name() form would drop it.
        ground.setAlphaF(0.16);
        m_badge->setStyleSheet(
            u"background-color: %1; border-radius: 8px;"_s.arg(ground.name(QColor::HexArgb)));
        m_badge->setPixmap(
            core::appIconPixmap(core::AppIcon::block, colors.warning, 22, devicePixelRatioF()));
        m_body->setStyleSheet(u"color: %1;"_s.arg(colors.textSecondary.name()));
    }

private:
    void finish(bool value)
    {
        m_result = value;
        dismissOverlay();
    }

    QLabel *m_badge;
    QLabel *m_body;
    std::optional<bool> &m_result;
};

} // namespace

QCoro::Task<std::optional<bool>> showProjectMembershipRequiredDialog(QWidget *context,
                                                                     QString projectName)
{
    QPointer<QWidget> caller(context);
    // A context that is already gone yields none without showing anything.
    if (!caller)
        co_return std::nullopt;
    // Outlives the card: the overlay deletes it only after finished() has been sent.
    auto result = std::make_shared<std::optional<bool>>();
    QPointer<core::ModalOverlay> overlay = new core::ModalOverlay(caller, kMaximumWidth);
    overlay->setContent(new MembershipRequiredCard(projectName, overlay, *result));
    overlay->open();
    // By the time the overlay reports closed, finish has already stored any answer in result.
    co_await core::ModalOverlay::closed(overlay);
    co_return *result;
}

} // namespace quorrel::main_window
