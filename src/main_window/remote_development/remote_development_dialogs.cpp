/*
 * Builds the section's three modal dialogs, each a ModalCard placed in a fresh ModalOverlay over
 * the caller's widget. They are a loading card with a spinner for enabling or disabling, a
 * confirmation before opening the computer to the local network, and a notice that cloud use needs
 * an organisation. The loading dialog is returned as a tracked overlay pointer for the caller to
 * dismiss. The other two are awaited as coroutines until the overlay reports closed. The
 * confirmation card writes its answer into an optional owned by the awaiting coroutine, which
 * reads it after closing.
 */
#include "main_window/remote_development/remote_development_dialogs.h"

#include "main_window/remote_development/remote_icons.h"

#include "core/l10n/app_localizations.h"
#include "core/ui/app_colors.h"
#include "core/ui/modal_card.h"
#include "core/ui/modal_overlay.h"
#include "core/ui/progress_spinner.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace quorrel::main_window {

namespace ids = remote_development_dialog_ids;

namespace {

// Fixed width passed to every overlay opened here.
constexpr int kDialogWidth = 440;

// Plain-text format keeps localized strings from being read as rich text, so markup-like
// characters show literally. Word wrap lets long translations fit the fixed width.
QLabel *bodyLabel(const QString &text, const QString &name, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

class LoadingCard final : public core::ModalCard
{
public:
    // The title and subtitle are picked by enabling: the activating texts when true, the
    // deactivating texts when false.
    LoadingCard(bool enabling, std::function<void()> onClose, core::ModalOverlay *overlay)
        : core::ModalCard(
              ids::loadingDialog,
              enabling
                  ? core::AppLocalizations::current().local_remote_development_activating_title()
                  : core::AppLocalizations::current().local_remote_development_deactivating_title(),
              overlay)
        , m_onClose(std::move(onClose))
    {
        const core::AppLocalizations &l10n = core::AppLocalizations::current();
        m_text = bodyLabel(enabling ? l10n.local_remote_development_activating_subtitle()
                                    : l10n.local_remote_development_deactivating_subtitle(),
                           u"text"_s, this);
        cardLayout()->addWidget(m_text);
        auto *spinner = new core::ProgressSpinner(32, this);
        spinner->setObjectName(u"loading"_s);
        cardLayout()->addSpacing(8);
        cardLayout()->addWidget(spinner, 0, Qt::AlignHCenter);
        cardLayout()->addSpacing(8);
        // Colours are applied only after the body label exists, since applyContentColors
        // dereferences m_text.
        applyColors();
    }

protected:
    // std::exchange empties m_onClose before calling it, so a second close request finds an empty
    // function and only dismisses.
    void closeRequested() override
    {
        // Cancels the operation; the dialog goes even when no operation is left to close it.
        if (std::function<void()> onClose = std::exchange(m_onClose, {}))
            onClose();
        dismissOverlay();
    }
    void applyContentColors(const core::AppColorPalette &colors) override
    {
        m_text->setStyleSheet(u"color: %1;"_s.arg(colors.textSecondary.name()));
    }

private:
    std::function<void()> m_onClose;
    QLabel *m_text;
};

class LocalNetworkCard final : public core::ModalCard
{
public:
    // result is held by reference and must outlive the card. confirmLocalNetworkActivation keeps
    // it in a shared pointer that lives until after the overlay has closed.
    LocalNetworkCard(core::ModalOverlay *overlay, std::optional<bool> &result)
        : core::ModalCard(ids::localNetworkDialog,
                          core::AppLocalizations::current()
                              .local_remote_development_local_network_confirm_title(),
                          overlay)
        , m_result(result)
    {
        const core::AppLocalizations &l10n = core::AppLocalizations::current();
        m_icon = new QLabel(this);
        m_icon->setObjectName(u"icon"_s);
        m_icon->setFixedSize(40, 40);
        titleLabel()->setWordWrap(true);
        cardLayout()->addWidget(m_icon);
        m_text = bodyLabel(l10n.local_remote_development_local_network_confirm_message(), u"text"_s,
                           this);
        cardLayout()->addWidget(m_text);
        auto *activate = new QPushButton(l10n.local_remote_development_activate(), this);
        activate->setObjectName(ids::activate);
        activate->setProperty("variant", u"filled"_s);
        activate->setAccessibleName(activate->text());
        activate->setDefault(true);
        activate->setMinimumHeight(44);
        activate->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The activate button is the only path to a true answer.
        connect(activate, &QPushButton::clicked, this, [this] { finish(true); });
        cardLayout()->addSpacing(8);
        cardLayout()->addWidget(activate);
        applyColors();
    }

protected:
    // The card's close button answers false; a dismissal that bypasses closeRequested leaves the
    // result empty.
    void closeRequested() override { finish(false); }
    void applyContentColors(const core::AppColorPalette &colors) override
    {
        m_text->setStyleSheet(u"color: %1;"_s.arg(colors.textSecondary.name()));
        // The icon is rendered at 40 logical pixels scaled by the device pixel ratio, matching the
        // label's fixed 40 by 40 size.
        m_icon->setPixmap(
            remoteIconPixmap(RemoteIcon::localNetwork, colors.primary, 40, devicePixelRatioF()));
    }

private:
    // Stores the answer before dismissing, so the value is already in place when the awaiting
    // coroutine resumes after the close.
    void finish(bool value)
    {
        m_result = value;
        dismissOverlay();
    }

    std::optional<bool> &m_result;
    QLabel *m_icon;
    QLabel *m_text;
};

class OrganizationRequiredCard final : public core::ModalCard
{
public:
    explicit OrganizationRequiredCard(core::ModalOverlay *overlay)
        : core::ModalCard(
              ids::organizationRequiredDialog,
              core::AppLocalizations::current().local_cloud_remote_development_org_required_title(),
              overlay)
    {
        m_text = bodyLabel(
            core::AppLocalizations::current().local_cloud_remote_development_org_required_message(),
            u"text"_s, this);
        cardLayout()->addWidget(m_text);
        // The close row carries the automation id of the dialog's only button.
        addCloseRow(ids::organizationRequiredClose);
        applyColors();
    }

protected:
    void applyContentColors(const core::AppColorPalette &colors) override
    {
        m_text->setStyleSheet(u"color: %1;"_s.arg(colors.textSecondary.name()));
    }

private:
    QLabel *m_text;
};

} // namespace

QPointer<core::ModalOverlay> openRemoteDevelopmentLoadingDialog(QWidget *context, bool enabling,
                                                                std::function<void()> onClose)
{
    // Returns a null pointer without creating anything when there is no context widget.
    if (!context)
        return {};
    QPointer<core::ModalOverlay> overlay =
        new core::ModalOverlay(context, kDialogWidth, core::ModalOverlay::Dismissal::byContentOnly);
    overlay->setContent(new LoadingCard(enabling, std::move(onClose), overlay));
    overlay->open();
    return overlay;
}

QCoro::Task<std::optional<bool>> confirmLocalNetworkActivation(QWidget *context)
{
    // A null context yields no answer and no dialog.
    QPointer<QWidget> caller(context);
    if (!caller)
        co_return std::nullopt;
    // Outlives the card: the overlay deletes it only after finished().
    auto result = std::make_shared<std::optional<bool>>();
    QPointer<core::ModalOverlay> overlay = new core::ModalOverlay(caller, kDialogWidth);
    overlay->setContent(new LocalNetworkCard(overlay, *result));
    overlay->open();
    co_await core::ModalOverlay::closed(overlay);
    // Returns whatever the card wrote: true, false, or still empty when the overlay closed without
    // either button.
    co_return std::optional<bool>(*result);
}

QCoro::Task<> showOrganizationRequiredDialog(QWidget *context)
{
    QPointer<QWidget> caller(context);
    if (!caller)
        co_return;
    QPointer<core::ModalOverlay> overlay = new core::ModalOverlay(caller, kDialogWidth);
    overlay->setContent(new OrganizationRequiredCard(overlay));
    overlay->open();
    // Resumes once the overlay reports that it has closed.
    co_await core::ModalOverlay::closed(overlay);
}

} // namespace quorrel::main_window
