/*
 * Builds the row above the section pane: a one-line bold title holding the current section's name,
 * a downloads button and a help button. The downloads button shows the install queue's active
 * count and whether any task failed. Clicking it starts the install-queue dialog over the window,
 * detached. refresh reads the section title and the queue state together. It runs on every queue
 * change and whenever it is called from outside. The title's colour comes from the palette and is
 * applied again on theme and parent changes.
 */
#include "main_window/shell_page_header.h"

#include "main_window/install/install_queue_views.h"
#include "main_window/install/install_queue_wiring.h"
#include "main_window/main_window_parts.h"

#include "core/async/detached_task.h"
#include "core/l10n/app_localizations.h"
#include "core/ui/accessible_heading.h"
#include "core/ui/app_colors.h"
#include "core/ui/app_icons.h"
#include "core/ui/clamped_text.h"
#include "core/ui/icon_text_button.h"
#include "core/ui/theme_change.h"

#include <QEvent>
#include <QHBoxLayout>

namespace quorrel::main_window {

ShellPageHeader::ShellPageHeader(const MainWindowContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_controller(context.controller)
{
    setObjectName(QStringLiteral("shell-page-header"));
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(32, 24, 32, 12);
    row->setSpacing(12);

    m_title = new core::ClampedText(1, this);
    m_title->setObjectName(QStringLiteral("shell-page-title"));
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(26);
    titleFont.setWeight(QFont::Bold);
    m_title->setFont(titleFont);
    m_title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    core::markAsAccessibleHeading(m_title);
    row->addWidget(m_title, 1, Qt::AlignVCenter);

    m_downloads = new DownloadsToolbarButton(l10n.local_install_queue_tooltip(), this);
    connect(m_downloads, &QToolButton::clicked, this, [this] {
        // The dialog coroutine is detached, so the click handler returns at once and does not wait
        // for the dialog.
        core::detach(openInstallQueueDialog(&m_context.window, windowInstallQueue(m_context),
                                            installQueueViewServices(m_context)));
    });
    // Any queue change refreshes the whole header, the title included.
    connect(&m_controller.installQueue(), &workspace::ToolInstallQueueService::changed, this,
            &ShellPageHeader::refresh);
    row->addWidget(m_downloads, 0, Qt::AlignVCenter);

    m_help = new core::IconTextButton(core::AppIcon::help, l10n.platform_nav_help(),
                                      core::IconTextButton::Variant::outlined, this);
    m_help->setObjectName(QStringLiteral("shell-help"));
    connect(m_help, &QPushButton::clicked, this, [this] { core::detach(m_controller.openHelp()); });
    row->addWidget(m_help, 0, Qt::AlignVCenter);

    applyColors();
    // Fills the title and the button state once, before any queue change arrives.
    refresh();
}

ShellPageHeader::~ShellPageHeader() = default;

void ShellPageHeader::refresh()
{
    const QString title = desktopSectionTitle(m_controller.section());
    m_title->setText(title);
    m_title->setAccessibleName(title);
    const workspace::ToolInstallQueueService &queue = m_controller.installQueue();
    m_downloads->setQueueState(queue.activeCount(), queue.hasFailedTasks());
}

void ShellPageHeader::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // AppColors::of(this) is read afresh each time. A new parent is therefore taken into account
    // just as a theme change is.
    if (core::isThemeChange(event) || event->type() == QEvent::ParentChange)
        applyColors();
}

void ShellPageHeader::applyColors()
{
    const core::AppColorPalette &colors = core::AppColors::of(this);
    // Only the title is given a colour here.
    m_title->setColor(colors.textPrimary);
}

} // namespace quorrel::main_window
