/*
 * Builds the main window's navigation sidebar: an organisation area, a search trigger, one
 * checkable button per desktop section and a more-settings button. Each click is forwarded to
 * MainScaffoldController, the asynchronous calls through core::detach. A wide and a compact column
 * share one layout. setCompact hides the shown column, and rebuild either shows the stored other
 * one or builds it; the other mode is prebuilt hidden after the first frame. refresh keeps the
 * shown column current. It replaces the organisation area only when a signature of the selected
 * organisation and the controller's reload and disable flags changes, and sets each section
 * button's selection from the controller.
 */
#include "main_window/app_sidebar.h"

#include "main_window/retire_widget.h"

#include "account/auth_session_service.h"
#include "account/ui/organization_logo.h"

#include "core/async/detached_task.h"
#include "core/l10n/app_localizations.h"
#include "core/ui/app_colors.h"
#include "core/ui/clamped_text.h"
#include "core/ui/frame_callbacks.h"
#include "core/ui/platform_theme.h"
#include "core/ui/progress_spinner.h"
#include "core/ui/text_style.h"
#include "core/ui/theme_change.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace quorrel::main_window {

namespace {

using core::setTextColor;

// Minimum height of a wide navigation button; sizeHint grows it for a label on two lines.
constexpr int kWideButtonHeight = 40;
// Side of the reload button; the spinner is centred in it at an offset of (36 - 16) / 2 = 10.
constexpr int kReloadSize = 36;

QString shortcutLabel()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("\u2318K");
#else
    return QStringLiteral("Ctrl+K");
#endif
}

struct SectionEntry
{
    DesktopSection section;
    core::AppIcon icon;
    const char *automationId;
};

// Order here is the top-to-bottom order of the section buttons; each automationId becomes its
// button's object name.
constexpr SectionEntry kSections[] = {
    {DesktopSection::projects, core::AppIcon::folders, "local-tab-projects"},
    {DesktopSection::remoteDevelopment, core::AppIcon::terminal, "local-tab-remote-development"},
    {DesktopSection::devSetup, core::AppIcon::build, "local-tab-dev-setup"},
    {DesktopSection::settings, core::AppIcon::gear, "local-tab-settings"},
};

// A square icon button of the sidebar: reload, search and the add-organisation button.
QToolButton *iconButton(core::AppIcon icon, const QString &tooltip, int size, int iconSize,
                        QWidget *parent)
{
    // The tooltip doubles as the accessible name; callers needing a shorter name set it
    // afterwards, as buildSearchTrigger does.
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFixedSize(size, size);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(core::appIcon(icon, core::AppColors::of(parent).textSecondary, iconSize));
    button->setIconSize(QSize(iconSize, iconSize));
    return button;
}

// The organisation card: painted frame, children laid out inside.
class OrganizationCard final : public QAbstractButton
{
public:
    explicit OrganizationCard(bool compact, QWidget *parent)
        : QAbstractButton(parent)
        , m_compact(compact)
    {
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override
    {
        // Compact cards are square at the compact button size; wide cards ask for 240 by 56, the
        // same height buildOrganizationArea fixes.
        if (m_compact)
            return QSize(SidebarNavButton::compactSize, SidebarNavButton::compactSize);
        return QSize(240, 56);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const core::AppColorPalette &colors = core::AppColors::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // Inset by half a pixel so the one-pixel border lands on whole pixels instead of being
        // split across two.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        // The hover colour shows only while enabled, so a card disabled by
        // organizationActionsDisabled keeps the plain card colour.
        painter.fillPath(path, underMouse() && isEnabled() ? colors.surfaceMuted : colors.card);
        painter.setPen(QPen(colors.border, 1));
        painter.drawPath(path);
    }
    // The style sheet of a theme change polishes the labels again and gives them back their old
    // palette, so their colours follow once it is through.
    void changeEvent(QEvent *event) override
    {
        QAbstractButton::changeEvent(event);
        if (core::isThemeChange(event))
            QTimer::singleShot(0, this, [this] { applyTextColors(); });
    }

private:
    // Finds the labels by the object names buildOrganizationArea gives them; a compact card has
    // none of them and skips every step.
    void applyTextColors()
    {
        const core::AppColorPalette &colors = core::AppColors::of(this);
        if (auto *caption = findChild<QLabel *>(QStringLiteral("sidebar-organization-caption")))
            setTextColor(caption, colors.textSecondary);
        if (auto *name =
                findChild<core::ClampedText *>(QStringLiteral("sidebar-organization-label")))
            name->setColor(colors.textPrimary);
        if (auto *chevron = findChild<QLabel *>(QStringLiteral("sidebar-organization-chevron")))
            chevron->setPixmap(core::appIconPixmap(core::AppIcon::chevron, colors.textSecondary, 16,
                                                   devicePixelRatioF()));
    }

    bool m_compact;
};

} // namespace

SidebarNavButton::SidebarNavButton(core::AppIcon icon, const QString &label, bool selectable,
                                   const QString &automationId, bool compact, QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(icon)
    , m_label(label)
    , m_compact(compact)
{
    // A blank or whitespace-only id leaves the object name untouched; otherwise it is stored
    // trimmed, e.g. " local-tab-projects " becomes "local-tab-projects".
    if (!automationId.trimmed().isEmpty())
        setObjectName(automationId.trimmed());
    setCheckable(selectable);
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    if (compact) {
        setToolTip(label);
        setFixedSize(compactSize, compactSize);
    } else {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // A click never unselects: the section stays until another is chosen.
    connect(this, &QAbstractButton::clicked, this, [this] {
        // clicked comes after the checkable toggle, so a click on a selected button has just
        // unchecked it; m_emphasis is still above 0.5 then, and the check is restored. A click on
        // an unselected button keeps its new check, and m_emphasis is left as it is.
        if (isCheckable())
            setChecked(m_emphasis > 0.5 || isChecked());
    });
}

SidebarNavButton::~SidebarNavButton() = default;

void SidebarNavButton::setSelected(bool selected)
{
    // Returns early only when the check state and the emphasis both already sit at the target, so
    // a button checked by a click, with emphasis still 0, still runs the fade.
    if (!isCheckable() || (selected == isChecked() && m_emphasis == (selected ? 1.0 : 0.0)))
        return;
    setChecked(selected);
    if (m_fade)
        m_fade->stop();
    // Only selecting animates; deselecting, disabled UI effects or a hidden button set the
    // emphasis at once.
    const bool animate = selected && QApplication::isEffectEnabled(Qt::UI_General) && isVisible();
    if (!animate) {
        m_emphasis = selected ? 1.0 : 0.0;
        update();
        return;
    }
    if (!m_fade) {
        m_fade = new QVariantAnimation(this);
        m_fade->setDuration(150);
        connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_emphasis = value.toReal();
            update();
        });
    }
    // Starts from the current emphasis, so a fade cut off at 0.4 resumes from 0.4, again over 150
    // ms.
    m_fade->setStartValue(m_emphasis);
    m_fade->setEndValue(1.0);
    m_fade->start();
}

QSize SidebarNavButton::sizeHint() const
{
    if (m_compact)
        return QSize(compactSize, compactSize);
    const QFontMetrics metrics(font());
    // 56 is the room paintEvent leaves beside the text (46 before it, 10 after), so the hint wraps
    // the label as it is painted, at most 2 lines. With a line height of 17, one line gives
    // max(40, 33) = 40 and two lines give 50.
    const int lines = core::clampTextLines(m_label, font(), std::max(1, width() - 56), 2).size();
    return QSize(200, std::max(kWideButtonHeight, lines * metrics.height() + 16));
}

QSize SidebarNavButton::minimumSizeHint() const
{
    // Wide buttons may shrink to 80 wide but never below the one-line height.
    return m_compact ? sizeHint() : QSize(80, kWideButtonHeight);
}

void SidebarNavButton::paintEvent(QPaintEvent *)
{
    const core::PlatformTheme &theme =
        core::sharedPlatformTheme(core::AppColors::brightnessOf(this));
    const core::AppColorPalette &colors = *theme.colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(area, 10, 10);
    // The selected look fades in as a whole through the painter's opacity, with a border of the
    // primary colour at 35% alpha.
    if (m_emphasis > 0) {
        painter.setOpacity(m_emphasis);
        painter.fillPath(path, theme.navigationBar.indicator);
        QColor border = colors.primary;
        border.setAlphaF(0.35);
        painter.setPen(QPen(border, 1));
        painter.drawPath(path);
        painter.setOpacity(1);
    } else if (underMouse() || hasFocus()) {
        painter.fillPath(path, colors.surfaceMuted);
    }
    const QColor plain = colors.textSecondary;
    const QColor accent = colors.primary;
    // Linear blend per channel by m_emphasis: at 0 it is from, at 1 to, at 0.5 halfway; the alpha
    // of either colour is not carried over.
    const auto mix = [this](const QColor &from, const QColor &to) {
        return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * m_emphasis,
                                from.greenF() + (to.greenF() - from.greenF()) * m_emphasis,
                                from.blueF() + (to.blueF() - from.blueF()) * m_emphasis);
    };
    const QColor iconColor = mix(plain, accent);
    if (m_compact) {
        const int iconSize = 20;
        painter.drawPixmap((width() - iconSize) / 2, (height() - iconSize) / 2,
                           core::appIconPixmap(m_icon, iconColor, iconSize, devicePixelRatioF()));
        return;
    }
    // Accent bar 3 by 16 px at x = 6, vertically centred, faded with the emphasis like the
    // background.
    if (m_emphasis > 0) {
        painter.setOpacity(m_emphasis);
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        painter.drawRoundedRect(QRectF(6, (height() - 16) / 2.0, 3, 16), 1.5, 1.5);
        painter.setOpacity(1);
    }
    const int iconSize = 18;
    const int iconX = 16;
    painter.drawPixmap(iconX, (height() - iconSize) / 2,
                       core::appIconPixmap(m_icon, iconColor, iconSize, devicePixelRatioF()));
    QFont labelFont = font();
    labelFont.setPixelSize(14);
    // Weight switches halfway through a fade, at the same 0.5 the click handler uses to treat the
    // button as selected.
    labelFont.setWeight(m_emphasis > 0.5 ? QFont::DemiBold : QFont::Medium);
    painter.setFont(labelFont);
    painter.setPen(mix(colors.textPrimary, accent));
    const int textX = iconX + iconSize + 12;
    const int textWidth = std::max(1, width() - textX - 10);
    const QStringList lines = core::clampTextLines(m_label, labelFont, textWidth, 2);
    const QFontMetrics metrics(labelFont);
    // Centres the block of lines: with a height of 50 and a line height of 17, two lines start at
    // y = 8.
    int y = (height() - int(lines.size()) * metrics.height()) / 2;
    for (const QString &line : lines) {
        painter.drawText(QRect(textX, y, textWidth, metrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, line);
        y += metrics.height();
    }
}

AppSidebar::AppSidebar(MainScaffoldController &controller, account::AuthSessionService &session,
                       core::HttpClient &http, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_session(session)
    , m_http(http)
{
    setObjectName(QStringLiteral("app-sidebar"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    setFixedWidth(wideWidth);
    rebuild();
    // The other mode's column is built after the next frame rather than here.
    core::afterNextFrame(this, [this] { prebuildOtherColumn(); });
}

void AppSidebar::prebuildOtherColumn()
{
    // Flipping m_compact for the duration makes column() and rebuild() act on the mode not shown;
    // the flag is then restored. If setCompact already built that column, nothing happens.
    const bool shownMode = m_compact;
    m_compact = !shownMode;
    if (!column().content) {
        rebuild();
        // Built hidden, so the shown column keeps all of the sidebar's layout space until
        // setCompact swaps them.
        column().content->hide();
    }
    m_compact = shownMode;
}

AppSidebar::~AppSidebar() = default;

void AppSidebar::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    // The old column is only hidden; its widgets are kept for a later switch back.
    column().content->hide();
    m_compact = compact;
    setFixedWidth(compact ? compactWidth : wideWidth);
    rebuild();
}

void AppSidebar::paintEvent(QPaintEvent *)
{
    const core::PlatformTheme &theme =
        core::sharedPlatformTheme(core::AppColors::brightnessOf(this));
    QPainter painter(this);
    painter.fillRect(rect(), theme.navigationBar.background);
    painter.setPen(theme.divider);
    painter.drawLine(width() - 1, 0, width() - 1, height());
}

// Covers every input buildOrganizationArea reads from the session and controller, so a change in
// any of them makes refresh rebuild the area.
QString AppSidebar::organizationSignature() const
{
    const std::optional<account::UserOrganization> organization = m_session.selectedOrganization();
    QStringList parts;
    parts << (organization ? organization->id : QString())
          << (organization ? organization->name : QString())
          << (organization ? organization->logoUrl.value_or(QString()) : QString())
          << QString::number(m_controller.offersOrganizationReload())
          << QString::number(m_controller.organizationsReloading())
          << QString::number(m_controller.organizationActionsDisabled());
    // Joined with the unit separator 0x1F so fields cannot run together: id "ab" with name "c" and
    // id "a" with name "bc" give different signatures.
    return parts.join(QChar(0x1f));
}

void AppSidebar::refresh()
{
    Column &shown = column();
    // Compares with the signature stored in this column, so each column tracks its own area. A
    // column shown again goes through refresh from rebuild and catches up with changes made while
    // it was hidden.
    if (organizationSignature() != shown.organizationSignature && shown.organizationSlot) {
        retireWidget(shown.organizationArea);
        shown.organizationArea = buildOrganizationArea(shown.content);
        shown.organizationSignature = organizationSignature();
        shown.organizationSlot->addWidget(shown.organizationArea);
        // At once, not from the event loop: no frame without it.
        shown.organizationArea->show();
    }
    // Every section button is set on each refresh; setSelected returns early for those already in
    // the right state.
    for (const auto &[section, button] : shown.sectionButtons)
        button->setSelected(section == m_controller.section());
}

void AppSidebar::rebuild()
{
    Column &shown = column();
    // An existing column is shown and brought up to date instead of being built again.
    if (shown.content) {
        shown.content->show();
        refresh();
        return;
    }
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    shown.content = new QWidget(this);
    QWidget *content = shown.content;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 20, 16, 16);
    layout->setSpacing(6);
    // Compact mode centres each row; wide mode leaves rows to fill the width.
    const Qt::Alignment alignment = m_compact ? Qt::AlignHCenter : Qt::Alignment();

    // A layout of its own, so refresh can swap the organisation area in place without touching the
    // rest of the column.
    shown.organizationSlot = new QVBoxLayout;
    shown.organizationSlot->setContentsMargins(0, 0, 0, 0);
    shown.organizationArea = buildOrganizationArea(content);
    shown.organizationSignature = organizationSignature();
    shown.organizationSlot->addWidget(shown.organizationArea);
    layout->addLayout(shown.organizationSlot);
    layout->addSpacing(10);
    layout->addWidget(buildSearchTrigger(content), 0, alignment);
    layout->addSpacing(14);

    for (const SectionEntry &entry : kSections) {
        auto *button =
            new SidebarNavButton(entry.icon, desktopSectionTitle(entry.section), true,
                                 QString::fromLatin1(entry.automationId), m_compact, content);
        button->setSelected(entry.section == m_controller.section());
        const DesktopSection section = entry.section;
        // The click only asks the controller; the shown selection is set by setSelected from
        // refresh or rebuild.
        connect(button, &QAbstractButton::clicked, this,
                [this, section] { core::detach(m_controller.selectDesktopSection(section)); });
        layout->addWidget(button, 0, alignment);
        shown.sectionButtons.append({section, button});
    }
    // The stretch pushes the divider and the more-settings button to the bottom.
    layout->addStretch(1);

    auto *divider = new QFrame(content);
    divider->setProperty("divider", true);
    divider->setFrameShape(QFrame::NoFrame);
    layout->addWidget(divider);
    layout->addSpacing(6);
    // Not selectable, so this button never takes the selected look.
    auto *more =
        new SidebarNavButton(core::AppIcon::openExternal, l10n.local_sidebar_more_settings(), false,
                             QStringLiteral("local-more-settings"), m_compact, content);
    connect(more, &QAbstractButton::clicked, this,
            [this] { core::detach(m_controller.openMoreSettings()); });
    layout->addWidget(more, 0, alignment);

    // Each built column is added to the sidebar's layout; only the shown one is visible.
    m_layout->addWidget(content);
}

QWidget *AppSidebar::buildReloadButton(QWidget *parent)
{
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    auto *button =
        iconButton(core::AppIcon::refresh, l10n.local_action_reload(), kReloadSize, 18, parent);
    button->setObjectName(QStringLiteral("sidebar-reload-organizations"));
    // While reloading, the icon is cleared, the button is disabled and a spinner sits centred
    // where the icon was.
    if (m_controller.organizationsReloading()) {
        button->setIcon(QIcon());
        button->setEnabled(false);
        auto *spinner = new core::ProgressSpinner(16, button);
        spinner->setObjectName(QStringLiteral("sidebar-reload-spinner"));
        spinner->move((kReloadSize - 16) / 2, (kReloadSize - 16) / 2);
    }
    // Connected in both states; a disabled button does not emit clicked.
    connect(button, &QToolButton::clicked, this,
            [this] { core::detach(m_controller.reloadOrganizationsFromSidebar()); });
    return button;
}

QWidget *AppSidebar::buildOrganizationArea(QWidget *parent)
{
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    const core::AppColorPalette &colors = core::AppColors::of(parent);
    auto *area = new QWidget(parent);
    area->setObjectName(QStringLiteral("sidebar-organization-area"));
    // The card, the add buttons and the no-organisation button all open the switcher through this.
    const auto openSwitcher = [this] { core::detach(m_controller.showOrganizationSwitcher()); };
    const std::optional<account::UserOrganization> organization = m_session.selectedOrganization();

    // Without an organisation a reload button is always offered, whatever offersOrganizationReload
    // says.
    if (!organization) {
        const QString label = l10n.platform_sidebar_no_org_selected();
        if (m_compact) {
            auto *column = new QVBoxLayout(area);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(6);
            auto *add = iconButton(core::AppIcon::addOrganization, label,
                                   SidebarNavButton::compactSize, 20, area);
            add->setObjectName(QStringLiteral("sidebar-no-org"));
            connect(add, &QToolButton::clicked, this, openSwitcher);
            column->addWidget(add, 0, Qt::AlignHCenter);
            column->addWidget(buildReloadButton(area), 0, Qt::AlignHCenter);
        } else {
            auto *row = new QHBoxLayout(area);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(6);
            row->addWidget(buildReloadButton(area));
            auto *button = new SidebarNavButton(core::AppIcon::addOrganization, label, false,
                                                QStringLiteral("sidebar-no-org"), false, area);
            connect(button, &QAbstractButton::clicked, this, openSwitcher);
            row->addWidget(button, 1);
        }
        return area;
    }

    auto *outer = new QVBoxLayout(area);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);
    auto *card = new OrganizationCard(m_compact, area);
    card->setObjectName(QStringLiteral("sidebar-organization-name"));
    const QString tooltip = l10n.local_sidebar_org_switch_tooltip();
    card->setToolTip(tooltip);
    // A disabled button does not emit clicked, so the switcher cannot be opened from the card
    // while organisation actions are disabled.
    card->setEnabled(!m_controller.organizationActionsDisabled());
    connect(card, &QAbstractButton::clicked, this, openSwitcher);
    if (m_compact) {
        card->setAccessibleName(tooltip);
        card->setFixedSize(SidebarNavButton::compactSize, SidebarNavButton::compactSize);
        auto *logo = new account::OrganizationLogo(m_session, *organization, 28, m_http, card);
        // Lets clicks on the logo reach the card underneath.
        logo->setAttribute(Qt::WA_TransparentForMouseEvents);
        logo->move(6, 6);
        outer->addWidget(card, 0, Qt::AlignHCenter);
    } else {
        // The card paints its own labels; the text is what assistive tools read.
        card->setText(organization->name);
        card->setAccessibleName(organization->name);
        card->setAccessibleDescription(tooltip);
        card->setFixedHeight(56);
        card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The logo, texts and chevron are laid out inside the card and made transparent to the
        // mouse below, so the card receives every click and hover.
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(10);
        auto *logo = new account::OrganizationLogo(m_session, *organization, 32, m_http, card);
        row->addWidget(logo, 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *caption = new QLabel(l10n.platform_sidebar_active_org(), card);
        caption->setObjectName(QStringLiteral("sidebar-organization-caption"));
        QFont captionFont = caption->font();
        captionFont.setPixelSize(11);
        caption->setFont(captionFont);
        // Colours set here are reapplied by OrganizationCard after a theme change, which finds the
        // labels by these object names.
        setTextColor(caption, colors.textSecondary);
        auto *name = new core::ClampedText(1, card);
        name->setObjectName(QStringLiteral("sidebar-organization-label"));
        name->setText(organization->name);
        QFont nameFont = name->font();
        nameFont.setPixelSize(14);
        nameFont.setWeight(QFont::DemiBold);
        name->setFont(nameFont);
        name->setColor(colors.textPrimary);
        texts->addWidget(caption);
        texts->addWidget(name);
        row->addLayout(texts, 1);
        auto *chevron = new QLabel(card);
        chevron->setObjectName(QStringLiteral("sidebar-organization-chevron"));
        chevron->setPixmap(core::appIconPixmap(core::AppIcon::chevron, colors.textSecondary, 16,
                                               devicePixelRatioF()));
        row->addWidget(chevron, 0, Qt::AlignVCenter);
        for (QWidget *child : card->findChildren<QWidget *>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        outer->addWidget(card);
    }
    // The reload button goes below the card only when the controller offers it.
    if (m_controller.offersOrganizationReload())
        outer->addWidget(buildReloadButton(area), 0, m_compact ? Qt::AlignHCenter : Qt::AlignLeft);
    return area;
}

QWidget *AppSidebar::buildSearchTrigger(QWidget *parent)
{
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    const core::AppColorPalette &colors = core::AppColors::of(parent);
    const QString hint = l10n.platform_sidebar_search_hint();
    const auto openSearch = [this] { m_controller.openSearch(); };
    if (m_compact) {
        // The compact tooltip adds the shortcut, e.g. "hint (Ctrl+K)", while the accessible name
        // set below is the hint alone.
        auto *button = iconButton(core::AppIcon::search,
                                  hint + QLatin1Char(' ') + QLatin1Char('(') + shortcutLabel() +
                                      QLatin1Char(')'),
                                  SidebarNavButton::compactSize, 20, parent);
        button->setObjectName(QStringLiteral("sidebar-search"));
        button->setAccessibleName(hint);
        connect(button, &QToolButton::clicked, this, openSearch);
        return button;
    }
    // A push button laid out like a field, with the icon, hint and shortcut badge as its children.
    auto *field = new QPushButton(parent);
    field->setObjectName(QStringLiteral("sidebar-search"));
    field->setAccessibleName(hint);
    field->setCursor(Qt::PointingHandCursor);
    field->setFixedHeight(36);
    field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(field);
    row->setContentsMargins(10, 0, 8, 0);
    row->setSpacing(8);
    auto *icon = new QLabel(field);
    icon->setPixmap(
        core::appIconPixmap(core::AppIcon::search, colors.textSecondary, 16, devicePixelRatioF()));
    auto *label = new QLabel(hint, field);
    setTextColor(label, colors.textSecondary);
    auto *badge = new QLabel(shortcutLabel(), field);
    badge->setObjectName(QStringLiteral("sidebar-search-shortcut"));
    QFont badgeFont = badge->font();
    badgeFont.setPixelSize(11);
    badgeFont.setWeight(QFont::DemiBold);
    badge->setFont(badgeFont);
    badge->setStyleSheet(
        QStringLiteral("QLabel { background-color: %1; color: %2; border: 1px solid "
                       "%3; border-radius: 4px; padding: 1px 5px; }")
            .arg(colors.surfaceMuted.name(), colors.textSecondary.name(), colors.border.name()));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addWidget(label, 1, Qt::AlignVCenter);
    row->addWidget(badge, 0, Qt::AlignVCenter);
    // Clicks on the icon, hint or badge pass through to the field, so the whole field opens
    // search.
    for (QWidget *child : {static_cast<QWidget *>(icon), static_cast<QWidget *>(label),
                           static_cast<QWidget *>(badge)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(field, &QPushButton::clicked, this, openSearch);
    return field;
}

} // namespace quorrel::main_window
