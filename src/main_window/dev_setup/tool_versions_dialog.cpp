/*
 * Lists the versions a version manager has installed for a tool, shown as chips in a modal card.
 * showAsdfPluginVersions first checks listsManagedToolVersions, then awaits the workspace's
 * loadManagedToolVersions. On success it passes the list to showToolVersionsDialog, which builds a
 * ToolVersionsCard inside a ModalOverlay and completes when the overlay closes. A failed load ends
 * in a snack bar instead of a dialog. The card keeps pointers to its labels so applyContentColors
 * can restyle them from the palette.
 */
#include "main_window/dev_setup/tool_versions_dialog.h"

#include "main_window/dev_setup/dev_setup_dialog_ids.h"

#include "core/l10n/app_localizations.h"
#include "core/l10n/local_client_messages.h"
#include "core/l10n/tool_status_facts.h"
#include "core/logging/kx_logger.h"
#include "core/ui/app_colors.h"
#include "core/ui/flow_layout.h"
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

constexpr int kMaximumWidth = 520;

class ToolVersionsCard final : public core::ModalCard
{
public:
    // The plain title is replaced by a ToolDialogTitle, inserted first in the header with stretch
    // 1, using an icon size of 28 and a title size of 22.
    ToolVersionsCard(const workspace::DeveloperToolStatus &status, const QStringList &versions,
                     ToolPicture picture, core::ModalOverlay *overlay)
        : core::ModalCard(ids::toolVersionsDialog, QString(), overlay)
    {
        const core::AppLocalizations &l10n = core::AppLocalizations::current();
        // The base title is hidden, but the same text becomes the accessible name, so screen
        // readers still announce it.
        titleLabel()->hide();
        closeButton()->hide();
        const QString title = l10n.local_tool_versions_title(status.name);
        headerLayout()->insertWidget(
            0, new ToolDialogTitle(status, title, 28, 22, std::move(picture), this), 1);
        setAccessibleName(title);

        // Plain text format, so any markup in a localised hint shows literally.
        m_hint = new QLabel(
            core::LocalClientMessages::localizedToolInstallHint(l10n, status.toToolStatusFacts()),
            this);
        m_hint->setObjectName(ids::toolVersionsHint);
        m_hint->setWordWrap(true);
        m_hint->setTextFormat(Qt::PlainText);
        QFont bold = m_hint->font();
        bold.setWeight(QFont::Bold);
        m_hint->setFont(bold);
        cardLayout()->addWidget(m_hint);

        // With no versions, the heading switches to the none-installed wording and a muted box
        // takes the place of the chips.
        m_heading = new QLabel(versions.isEmpty() ? l10n.local_tool_versions_none_installed()
                                                  : l10n.local_tool_versions_installed_heading(),
                               this);
        m_heading->setObjectName(ids::toolVersionsHeading);
        m_heading->setWordWrap(true);
        m_heading->setTextFormat(Qt::PlainText);
        cardLayout()->addWidget(m_heading);

        if (versions.isEmpty()) {
            m_empty = new QLabel(l10n.local_tool_versions_empty(), this);
            m_empty->setObjectName(ids::toolVersionsEmpty);
            m_empty->setTextFormat(Qt::PlainText);
            m_empty->setWordWrap(true);
            m_empty->setContentsMargins(12, 10, 12, 10);
            cardLayout()->addWidget(m_empty);
        } else {
            auto *chips = new QWidget(this);
            auto *flow = new core::FlowLayout(chips, 10, 10);
            flow->setContentsMargins(0, 0, 0, 0);
            // One chip per version, in list order; the chips are remembered so each colour pass
            // can restyle them.
            for (const QString &version : versions) {
                auto *chip = new QLabel(version, chips);
                chip->setObjectName(ids::toolVersionsChip);
                chip->setTextFormat(Qt::PlainText);
                flow->addWidget(chip);
                m_chips.append(chip);
            }
            cardLayout()->addWidget(chips);
        }

        addCloseRow(ids::toolVersionsClose);
        applyColors();
    }

protected:
    // m_empty is set only when the list was empty, hence the null check; chips are restyled on
    // every pass, so a theme change recolours them.
    void applyContentColors(const core::AppColorPalette &colors) override
    {
        const QString text = u"color: %1;"_s.arg(colors.textPrimary.name());
        m_hint->setStyleSheet(text);
        m_heading->setStyleSheet(u"color: %1;"_s.arg(colors.textSecondary.name()));
        if (m_empty) {
            m_empty->setStyleSheet(
                u"QLabel { background-color: %1; color: %2; border-radius: 8px; }"_s.arg(
                    colors.surfaceMuted.name(), colors.textSecondary.name()));
        }
        for (QLabel *chip : std::as_const(m_chips)) {
            chip->setStyleSheet(
                u"QLabel { background-color: %1; color: %2; border: 1px solid %3; "
                "border-radius: 12px; padding: 4px 12px; }"_s.arg(
                    colors.primarySoft.name(), colors.textPrimary.name(), colors.border.name()));
        }
    }

private:
    QLabel *m_hint;
    QLabel *m_heading;
    QLabel *m_empty = nullptr;
    QList<QLabel *> m_chips;
};

// Outside the coroutine: GCC 12 has miscompiled string literals in coroutine bodies.
void logVersionsNotLoaded(const QString &executable)
{
    core::KxLogger::dropped(u"[DevSetup] the versions of %1 were not loaded"_s.arg(executable));
}

} // namespace

bool listsManagedToolVersions(const workspace::DeveloperToolStatus &status)
{
    // A blank or whitespace-only manager counts as asdf.
    QString manager = status.metadataValue(workspace::tool_metadata::manager).trimmed();
    if (manager.isEmpty())
        manager = u"asdf"_s;
    // For example, manager "asdf" with pluginName "  " trims to an empty name and gives false,
    // while any other non-blank manager gives true whatever the plug-in.
    return manager != "asdf"_L1 ||
           !status.metadataValue(workspace::tool_metadata::pluginName).trimmed().isEmpty();
}

QCoro::Task<> showAsdfPluginVersions(QWidget *context, ToolSettingsServices services,
                                     workspace::DeveloperToolStatus status)
{
    QPointer<QWidget> caller(context);
    // Checked before loading, so a status with nothing to list never reaches the workspace.
    if (!caller || !listsManagedToolVersions(status))
        co_return;
    QStringList versions;
    bool loaded = false;
    // Any exception from the load is caught and logged; loaded stays false, so the failure branch
    // below runs.
    try {
        versions = co_await services.workspace.loadManagedToolVersions(status);
        loaded = true;
    } catch (...) {
        logVersionsNotLoaded(status.executable);
    }
    // The context can disappear while the load is awaited; then nothing is shown, not even the
    // snack bar.
    if (!caller)
        co_return;
    if (!loaded) {
        // showSnackBar may be empty, in which case the failure is only logged.
        if (services.showSnackBar)
            services.showSnackBar(core::AppLocalizations::current().local_status_load_failed());
        co_return;
    }
    ToolPicture picture = services.toolPicture;
    co_await showToolVersionsDialog(caller, std::move(status), std::move(versions),
                                    std::move(picture));
}

QCoro::Task<> showToolVersionsDialog(QWidget *context, workspace::DeveloperToolStatus status,
                                     QStringList versions, ToolPicture picture)
{
    QPointer<QWidget> caller(context);
    // Same guard as above, since this entry point can be called directly with already-loaded
    // versions.
    if (!caller)
        co_return;
    QPointer<core::ModalOverlay> overlay = new core::ModalOverlay(caller, kMaximumWidth);
    overlay->setContent(new ToolVersionsCard(status, versions, std::move(picture), overlay));
    overlay->open();
    co_await core::ModalOverlay::closed(overlay);
}

} // namespace quorrel::main_window
