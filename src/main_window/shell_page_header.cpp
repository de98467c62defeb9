#include "main_window/shell_page_header.h"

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
#include <QToolButton>

namespace quorrel::main_window {

ShellPageHeader::ShellPageHeader(MainScaffoldController &controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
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

    const QString downloadsTip = l10n.local_install_queue_tooltip();
    m_downloads = new QToolButton(this);
    m_downloads->setObjectName(QStringLiteral("shell-downloads"));
    m_downloads->setToolTip(downloadsTip);
    m_downloads->setAccessibleName(downloadsTip);
    m_downloads->setAutoRaise(true);
    m_downloads->setFixedSize(36, 36);
    m_downloads->setIconSize(QSize(20, 20));
    m_downloads->setCursor(Qt::PointingHandCursor);
    // The install queue's dialog and the badge of active and failed tasks come with the
    // downloads view; until then the button is there and does nothing.
    connect(m_downloads, &QToolButton::clicked, this, [] {});
    row->addWidget(m_downloads, 0, Qt::AlignVCenter);

    m_help = new core::IconTextButton(core::AppIcon::help, l10n.platform_nav_help(),
                                      core::IconTextButton::Variant::outlined, this);
    m_help->setObjectName(QStringLiteral("shell-help"));
    connect(m_help, &QPushButton::clicked, this, [this] { core::detach(m_controller.openHelp()); });
    row->addWidget(m_help, 0, Qt::AlignVCenter);

    applyColors();
    refresh();
}

ShellPageHeader::~ShellPageHeader() = default;

void ShellPageHeader::refresh()
{
    const QString title = desktopSectionTitle(m_controller.section());
    m_title->setText(title);
    m_title->setAccessibleName(title);
}

void ShellPageHeader::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (core::isThemeChange(event) || event->type() == QEvent::ParentChange)
        applyColors();
}

void ShellPageHeader::applyColors()
{
    const core::AppColorPalette &colors = core::AppColors::of(this);
    m_title->setColor(colors.textPrimary);
    m_downloads->setIcon(core::appIcon(core::AppIcon::download, colors.textSecondary, 20));
}

} // namespace quorrel::main_window
