/*
 * Shows a tool's settings in a modal card and runs the action the user picked once the card has
 * closed. toolSettingsContent turns a DeveloperToolStatus into plain content: description,
 * version, path, info, which configure action and whether uninstall is offered. ToolSettingsCard
 * lays that content out in a scroll area. A tap stores the choice in a SettingsChoice owned by
 * showToolSettings and dismisses the overlay. showToolSettings waits for the close and only then
 * runs configure or uninstall, so follow-up dialogs never stack on the settings card; each await
 * is followed by QPointer checks because the caller, card or overlay may be gone by then.
 */
#include "main_window/dev_setup/tool_settings_dialog.h"

#include "main_window/dev_setup/dev_setup_dialog_ids.h"
#include "main_window/dev_setup/extension_editor_status.h"
#include "main_window/dev_setup/tool_uninstall.h"
#include "main_window/dev_setup/tool_versions_dialog.h"

#include "core/async/detached_task.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/local_client_messages.h"
#include "core/l10n/tool_status_facts.h"
#include "core/ui/accessible_heading.h"
#include "core/ui/app_colors.h"
#include "core/ui/app_icons.h"
#include "core/ui/modal_card.h"
#include "core/ui/modal_overlay.h"
#include "core/ui/theme_change.h"
#include "workspace/developer_workspace_service.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace quorrel::main_window {

namespace ids = dev_setup_dialog_ids;
using workspace::DeveloperToolCategory;
using workspace::DeveloperToolStatus;

// Forwards settings queries to the workspace service, which it holds by reference; the service
// must outlive this object.
DeveloperToolSettingsWorkspace::DeveloperToolSettingsWorkspace(
    workspace::DeveloperWorkspaceService &service)
    : m_service(service)
{}

bool DeveloperToolSettingsWorkspace::supportsToolUninstall(const QString &executableKey) const
{
    return m_service.supportsToolUninstall(executableKey);
}

workspace::ToolInstallTask::StartOperation
DeveloperToolSettingsWorkspace::uninstallOperation(const QString &executableKey)
{
    // The operation captures the service pointer and a copy of the key, so the install queue can
    // start it later; the service must still exist at that point.
    return [service = &m_service, executableKey] { return service->uninstallTool(executableKey); };
}

QCoro::Task<QStringList>
DeveloperToolSettingsWorkspace::loadManagedToolVersions(DeveloperToolStatus status)
{
    return m_service.loadManagedToolVersions(std::move(status));
}

// Tries the picture callback first. An empty callback or a null pixmap falls back to the build
// icon in the tint.
QPixmap drawToolPicture(const ToolPicture &picture, const QString &executableKey, bool installed,
                        const QColor &tint, int size, qreal devicePixelRatio)
{
    if (picture) {
        QPixmap drawn = picture(executableKey, installed, tint, size, devicePixelRatio);
        if (!drawn.isNull())
            return drawn;
    }
    return core::appIconPixmap(core::AppIcon::build, tint, size, devicePixelRatio);
}

// The header of a tool's dialogs: the tool's picture beside its name, or beside the given title
// when one is set.
ToolDialogTitle::ToolDialogTitle(DeveloperToolStatus status, std::optional<QString> title,
                                 int iconSize, int titleSize, ToolPicture picture, QWidget *parent)
    : QWidget(parent)
    , m_status(std::move(status))
    , m_iconSize(iconSize)
    , m_picture(std::move(picture))
{
    setObjectName(ids::toolDialogTitle);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    m_icon = new QLabel(this);
    m_icon->setObjectName(ids::toolDialogTitleIcon);
    m_icon->setFixedSize(iconSize, iconSize);
    // Plain text, so a tool name with markup characters shows literally.
    m_title = new QLabel(title.value_or(m_status.name), this);
    m_title->setObjectName(ids::toolDialogTitleText);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    QFont font = m_title->font();
    font.setPixelSize(titleSize);
    font.setWeight(QFont::Bold);
    m_title->setFont(font);
    layout->addWidget(m_icon, 0, Qt::AlignVCenter);
    layout->addWidget(m_title, 1);
    core::markAsAccessibleHeading(m_title);
    applyColors();
}

QString ToolDialogTitle::text() const
{
    return m_title->text();
}

// Colours come from the palette found for this widget, so both a theme switch and a move to
// another parent redraw the icon and title.
void ToolDialogTitle::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (core::isThemeChange(event) || event->type() == QEvent::ParentChange)
        applyColors();
}

void ToolDialogTitle::applyColors()
{
    const core::AppColorPalette &colors = core::AppColors::of(this);
    // Installed tools are tinted with the success colour, all others with the secondary text
    // colour.
    const QColor tint = m_status.installed ? colors.success : colors.textSecondary;
    m_icon->setPixmap(drawToolPicture(m_picture, m_status.executable, m_status.installed, tint,
                                      m_iconSize, devicePixelRatioF()));
    m_title->setStyleSheet(u"color: %1;"_s.arg(colors.textPrimary.name()));
}

// Checked in order and the first match wins. git counts only when installed; the token key counts
// whatever its install state; asdf and the plugin and version-manager categories count only when
// installed. For example, an uninstalled git falls through to none, while an uninstalled
// "gitlab-token" still gives gitlabToken.
ToolConfigureAction toolConfigureAction(const DeveloperToolStatus &status)
{
    if (status.executable == "git"_L1 && status.installed)
        return ToolConfigureAction::configureGit;
    if (status.executable == "gitlab-token"_L1)
        return ToolConfigureAction::gitlabToken;
    if (status.installed &&
        (status.executable == "asdf"_L1 || status.category == DeveloperToolCategory::asdfPlugin ||
         status.category == DeveloperToolCategory::versionManager))
        return ToolConfigureAction::managedVersions;
    return ToolConfigureAction::none;
}

// Offered only when the workspace supports uninstalling the key and the tool is installed, needs
// attention or has an update.
bool offersToolUninstall(const DeveloperToolStatus &status, bool supportsUninstall)
{
    return (status.installed || status.needsAttention || status.hasUpdateAvailable()) &&
           supportsUninstall;
}

ToolSettingsContent toolSettingsContent(const core::AppLocalizations &texts,
                                        const DeveloperToolStatus &status, bool supportsUninstall,
                                        bool canConfigureGit, bool canShowGitlabToken)
{
    // Every localized text is built from this one facts snapshot of the status.
    const core::ToolStatusFacts facts = status.toToolStatusFacts();
    ToolSettingsContent content;
    content.description = core::LocalClientMessages::localizedToolInstallHint(texts, facts);
    content.versionText = core::LocalClientMessages::localizedToolVersionLabel(texts, facts);
    // A path that is empty or only whitespace counts as none, so no path row is shown.
    const QString path = status.executablePath.value_or(QString()).trimmed();
    if (!path.isEmpty())
        content.installPath = path;
    const QString info = status.infoText.value_or(QString()).trimmed();
    // Info that only repeats the install hint is dropped; the two are compared after trimming.
    if (!info.isEmpty() && info != status.installHint.trimmed())
        content.infoText = core::LocalClientMessages::localizedToolInfoText(texts, facts);

    content.configure = toolConfigureAction(status);
    // An action whose service callback was not supplied is turned off here, so the card never
    // shows a row that would do nothing.
    if ((content.configure == ToolConfigureAction::configureGit && !canConfigureGit) ||
        (content.configure == ToolConfigureAction::gitlabToken && !canShowGitlabToken))
        content.configure = ToolConfigureAction::none;
    switch (content.configure) {
    case ToolConfigureAction::none:
        break;
    case ToolConfigureAction::configureGit:
        content.configureSubtitle = texts.local_git_configure_title();
        break;
    case ToolConfigureAction::gitlabToken:
        content.configureSubtitle = texts.local_gitlab_token_title();
        break;
    case ToolConfigureAction::managedVersions:
        content.configureSubtitle = texts.local_tool_versions_title(status.name);
        break;
    }
    // The label is set only when there is an action; the card falls back to the configure text if
    // it is empty.
    if (content.configure != ToolConfigureAction::none)
        content.configureLabel = texts.local_action_configure();
    content.offersUninstall = offersToolUninstall(status, supportsUninstall);
    return content;
}

namespace {

// Width and height caps of the card. heightForWidth clamps to the height cap, and the scroll area
// scrolls whatever is taller.
constexpr int kMaximumWidth = 520;
constexpr int kMaximumHeight = 640;

// What a tap on the card chose; showToolSettings reads it after the overlay has closed.
enum class SettingsChoice { none, configure, uninstall };

QLabel *plainLabel(const QString &text, QWidget *parent, bool wrap = true)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    return label;
}

QLabel *sectionHeading(const QString &text, QWidget *parent)
{
    QLabel *label = plainLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(14);
    font.setWeight(QFont::Bold);
    label->setFont(font);
    core::markAsAccessibleHeading(label);
    return label;
}

// A row of an icon beside a title and, below it, further widgets.
class InfoRow final : public QWidget
{
public:
    InfoRow(const QString &title, QWidget *parent)
        : QWidget(parent)
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 4, 0, 4);
        layout->setSpacing(12);
        m_icon = new QLabel(this);
        m_icon->setFixedSize(22, 22);
        layout->addWidget(m_icon, 0, Qt::AlignTop);
        m_column = new QVBoxLayout;
        m_column->setSpacing(2);
        m_title = plainLabel(title, this);
        QFont font = m_title->font();
        font.setWeight(QFont::DemiBold);
        m_title->setFont(font);
        m_column->addWidget(m_title);
        layout->addLayout(m_column, 1);
    }

    // Subtitles are remembered so setColors can restyle them. One added after the last setColors
    // call keeps its default colour until the next call.
    QLabel *addSubtitle(const QString &text)
    {
        QLabel *label = plainLabel(text, this);
        m_subtitles.append(label);
        m_column->addWidget(label);
        return label;
    }
    void addWidget(QWidget *widget, Qt::Alignment alignment = {})
    {
        m_column->addWidget(widget, 0, alignment);
    }
    void setIcon(const QPixmap &pixmap) { m_icon->setPixmap(pixmap); }
    void setColors(const QColor &title, const QColor &subtitle)
    {
        m_title->setStyleSheet(u"color: %1;"_s.arg(title.name()));
        for (QLabel *label : std::as_const(m_subtitles))
            label->setStyleSheet(u"color: %1;"_s.arg(subtitle.name()));
    }

private:
    QLabel *m_icon;
    QLabel *m_title;
    QVBoxLayout *m_column;
    QList<QLabel *> m_subtitles;
};

// A tappable row of the actions: icon, title and an optional subtitle.
class ActionRow final : public QAbstractButton
{
public:
    ActionRow(const QString &title, const QString &subtitle, QWidget *parent)
        : QAbstractButton(parent)
    {
        // The child labels are made transparent to the mouse further down, so hover, press and
        // click reach this button.
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(title);
        setText(title);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->setSpacing(12);
        m_icon = new QLabel(this);
        m_icon->setFixedSize(22, 22);
        layout->addWidget(m_icon, 0, Qt::AlignVCenter);
        auto *column = new QVBoxLayout;
        column->setSpacing(2);
        m_title = plainLabel(title, this);
        QFont font = m_title->font();
        font.setWeight(QFont::DemiBold);
        m_title->setFont(font);
        column->addWidget(m_title);
        if (!subtitle.isEmpty()) {
            m_subtitle = plainLabel(subtitle, this);
            column->addWidget(m_subtitle);
        }
        layout->addLayout(column, 1);
        // m_subtitle may still be null here; the check skips it.
        for (QLabel *label : {m_icon, m_title, m_subtitle}) {
            if (label)
                label->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
    }

    void setColors(core::AppIcon icon, const QColor &accent, const QColor &subtitle,
                   const QColor &hover)
    {
        m_icon->setPixmap(core::appIconPixmap(icon, accent, 22, devicePixelRatioF()));
        m_title->setStyleSheet(u"color: %1;"_s.arg(accent.name()));
        if (m_subtitle)
            m_subtitle->setStyleSheet(u"color: %1;"_s.arg(subtitle.name()));
        m_hover = hover;
        update();
    }

    // Size hints come from the child layout, so a wrapped subtitle gets the height it needs.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }
    bool hasHeightForWidth() const override { return layout()->hasHeightForWidth(); }
    int heightForWidth(int width) const override { return layout()->totalHeightForWidth(width); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Nothing is painted at rest; a tint appears only on hover, while pressed or with keyboard
        // focus.
        if (!underMouse() && !isDown() && !hasFocus())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_hover;
        // Pressing doubles the tint's opacity, from 0.08 to 0.16.
        fill.setAlphaF(isDown() ? 0.16 : 0.08);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, fill);
    }
    // Repaints so paintEvent picks up the new underMouse() state; leaveEvent does the same when
    // the mouse leaves.
    void enterEvent(QEnterEvent *event) override
    {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent *event) override
    {
        QAbstractButton::leaveEvent(event);
        update();
    }

private:
    QLabel *m_icon;
    QLabel *m_title;
    QLabel *m_subtitle = nullptr;
    QColor m_hover;
};

class ToolSettingsCard;
// Declared here because the card's buttons start these coroutines and the coroutines call back
// into the card.
QCoro::Task<> revealInstallPath(QPointer<ToolSettingsCard> card, ToolSettingsServices services,
                                QString path);
QCoro::Task<> askToUninstall(QPointer<ToolSettingsCard> card, DeveloperToolStatus status);

class ToolSettingsCard final : public core::ModalCard
{
public:
    // choice is borrowed by reference; showToolSettings keeps it alive beyond the card.
    ToolSettingsCard(const DeveloperToolStatus &status, const ToolSettingsContent &content,
                     const ToolSettingsServices &services, core::ModalOverlay *overlay,
                     SettingsChoice &choice)
        : core::ModalCard(ids::toolSettingsDialog, QString(), overlay)
        , m_status(status)
        , m_services(services)
        , m_choice(choice)
    {
        const core::AppLocalizations &l10n = core::AppLocalizations::current();
        // ModalCard's own title is hidden and replaced by ToolDialogTitle, which sits first in the
        // header and takes the stretch.
        titleLabel()->hide();
        m_title = new ToolDialogTitle(status, std::nullopt, 28, 22, services.toolPicture, this);
        headerLayout()->insertWidget(0, m_title, 1);
        closeButton()->setMinimumSize(36, 36);
        setAccessibleName(status.name);

        m_scroll = new QScrollArea(this);
        m_scroll->setWidgetResizable(true);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_body = new QWidget(m_scroll);
        auto *body = new QVBoxLayout(m_body);
        body->setContentsMargins(0, 0, 0, 0);
        body->setSpacing(12);

        // The description is skipped when it is blank after trimming, but the untrimmed text is
        // what gets shown.
        const QString description = content.description.trimmed();
        if (!description.isEmpty()) {
            m_description = plainLabel(content.description, m_body);
            m_description->setObjectName(ids::toolSettingsDescription);
            body->addWidget(m_description);
        }
        const QString info = content.infoText.value_or(QString()).trimmed();
        // The info box appears only when it adds something beyond the description.
        if (!info.isEmpty() && info != description) {
            m_infoBox = new QWidget(m_body);
            m_infoBox->setObjectName(ids::toolSettingsInfoBox);
            m_infoBox->setAttribute(Qt::WA_StyledBackground);
            auto *boxLayout = new QVBoxLayout(m_infoBox);
            boxLayout->setContentsMargins(12, 10, 12, 10);
            boxLayout->addWidget(plainLabel(*content.infoText, m_infoBox));
            body->addWidget(m_infoBox);
        }

        m_headings.append(sectionHeading(l10n.local_tool_settings_information_section(), m_body));
        body->addWidget(m_headings.last());
        // The same word in every language.
        m_versionRow = new InfoRow(u"Version"_s, m_body);
        m_versionRow->setObjectName(ids::toolSettingsVersion);
        m_versionRow->addSubtitle(content.versionText);
        body->addWidget(m_versionRow);

        if (content.installPath) {
            m_pathRow = new InfoRow(l10n.local_tool_settings_install_path(), m_body);
            m_pathRow->setObjectName(ids::toolSettingsInstallPath);
            QLabel *path = m_pathRow->addSubtitle(*content.installPath);
            path->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            path->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
            m_openPath = new QPushButton(l10n.local_shell_open_in_explorer(), m_pathRow);
            m_openPath->setObjectName(ids::toolSettingsOpenPath);
            m_openPath->setProperty("variant", u"text"_s);
            m_openPath->setAccessibleName(m_openPath->text());
            m_openPath->setIconSize(QSize(16, 16));
            m_pathRow->addWidget(m_openPath, Qt::AlignLeft);
            const QString installPath = *content.installPath;
            // The path is copied into the lambda. The coroutine gets a QPointer to the card so it
            // can tell whether the card closed while the reveal was pending.
            connect(m_openPath, &QPushButton::clicked, this, [this, installPath] {
                core::detach(revealInstallPath(this, m_services, installPath));
            });
            body->addWidget(m_pathRow);
        }

        // Editor rows come from the status metadata; an empty list adds no section at all.
        const QList<ExtensionEditorStatus> editors =
            ExtensionEditorStatus::parseFromMetadata(status.metadata);
        if (!editors.isEmpty()) {
            QLabel *heading = sectionHeading(l10n.local_tool_extension_editors_section(), m_body);
            heading->setObjectName(ids::toolSettingsEditors);
            m_headings.append(heading);
            body->addWidget(heading);
            for (const ExtensionEditorStatus &editor : editors) {
                auto *row = new InfoRow(extensionEditorLabel(l10n, editor.editorId), m_body);
                row->setObjectName(ids::toolSettingsEditor(editor.editorId));
                row->addSubtitle(extensionEditorStatusLabel(l10n, editor));
                body->addWidget(row);
                m_editorRows.append({row, editor});
            }
        }

        // The actions heading appears only when at least one action row follows it.
        if (content.configure != ToolConfigureAction::none || content.offersUninstall) {
            m_headings.append(sectionHeading(l10n.local_section_actions(), m_body));
            body->addWidget(m_headings.last());
        }
        if (content.configure != ToolConfigureAction::none) {
            const QString label = content.configureLabel.isEmpty() ? l10n.local_action_configure()
                                                                   : content.configureLabel;
            m_configure = new ActionRow(label, content.configureSubtitle, m_body);
            m_configure->setObjectName(ids::toolSettingsConfigure);
            connect(m_configure, &QAbstractButton::clicked, this,
                    [this] { choose(SettingsChoice::configure); });
            body->addWidget(m_configure);
        }
        if (content.offersUninstall) {
            m_uninstall = new ActionRow(l10n.local_action_uninstall(),
                                        l10n.local_tool_uninstall_description(status.name), m_body);
            m_uninstall->setObjectName(ids::toolSettingsUninstall);
            connect(m_uninstall, &QAbstractButton::clicked, this,
                    [this] { core::detach(askToUninstall(this, m_status)); });
            body->addWidget(m_uninstall);
        }
        body->addStretch(1);
        m_scroll->setWidget(m_body);
        // The scroll area fills its widget with the window colour; the card shows through.
        m_body->setAutoFillBackground(false);
        cardLayout()->addWidget(m_scroll, 1);
        applyColors();
    }

    bool hasHeightForWidth() const override { return true; }
    // Sums the header and body heights at the inner width, plus card margins, spacing and 2 extra
    // pixels, and caps the result at kMaximumHeight. For example, margins of 20, a header of 40,
    // spacing of 12 and a body of 300 give 20+40+12+300+20+2 = 394; a body of 700 gives more than
    // the cap, so the height is 640 and the body scrolls.
    int heightForWidth(int width) const override
    {
        const QMargins margins = cardLayout()->contentsMargins();
        // Clamped at 0 so a width narrower than the margins never gives the layouts a negative
        // width.
        const int inner = std::max(0, width - margins.left() - margins.right());
        const int header = headerLayout()->hasHeightForWidth()
                               ? headerLayout()->totalHeightForWidth(inner)
                               : headerLayout()->totalSizeHint().height();
        QLayout *body = m_body->layout();
        const int content = body->hasHeightForWidth() ? body->totalHeightForWidth(inner)
                                                      : body->totalSizeHint().height();
        return std::min(kMaximumHeight, margins.top() + header + cardLayout()->spacing() + content +
                                            margins.bottom() + 2);
    }
    // The preferred size is the full card width, at the height that width needs.
    QSize sizeHint() const override { return QSize(kMaximumWidth, heightForWidth(kMaximumWidth)); }

    core::ModalOverlay *settingsOverlay() const { return overlay(); }
    void chooseUninstall() { choose(SettingsChoice::uninstall); }

protected:
    // Override of ModalCard's content colour hook; it restyles every heading, row and button from
    // the given palette.
    void applyContentColors(const core::AppColorPalette &colors) override
    {
        const QString primary = u"color: %1;"_s.arg(colors.textPrimary.name());
        const QString secondary = u"color: %1;"_s.arg(colors.textSecondary.name());
        if (m_description)
            m_description->setStyleSheet(secondary);
        if (m_infoBox) {
            QColor fill = colors.warning;
            fill.setAlphaF(0.08);
            QColor outline = colors.warning;
            outline.setAlphaF(0.25);
            m_infoBox->setStyleSheet(
                u"QWidget#%1 { background-color: %2; border: 1px solid %3; border-radius: 8px; }"
                " QLabel { color: %4; background: transparent; border: none; }"_s.arg(
                    ids::toolSettingsInfoBox, fill.name(QColor::HexArgb),
                    outline.name(QColor::HexArgb), colors.textPrimary.name()));
        }
        for (QLabel *heading : std::as_const(m_headings))
            heading->setStyleSheet(primary);
        const qreal ratio = devicePixelRatioF();
        m_versionRow->setIcon(
            core::appIconPixmap(core::AppIcon::info, colors.textSecondary, 22, ratio));
        m_versionRow->setColors(colors.textPrimary, colors.textSecondary);
        if (m_pathRow) {
            m_pathRow->setIcon(
                core::appIconPixmap(core::AppIcon::folder, colors.textSecondary, 22, ratio));
            m_pathRow->setColors(colors.textPrimary, colors.textSecondary);
            m_openPath->setIcon(core::appIcon(core::AppIcon::openExternal, colors.primary, 16));
        }
        for (const auto &[row, editor] : std::as_const(m_editorRows)) {
            // An editor state of "installed" gets the success tint and "missing" the warning tint;
            // any other state gets secondary text.
            const QColor tint = editor.state == "installed"_L1 ? colors.success
                                : editor.state == "missing"_L1 ? colors.warning
                                                               : colors.textSecondary;
            row->setIcon(
                drawToolPicture(m_services.toolPicture, editor.editorId, true, tint, 22, ratio));
            row->setColors(colors.textPrimary, colors.textSecondary);
        }
        if (m_configure) {
            m_configure->setColors(core::AppIcon::gear, colors.textPrimary, colors.textSecondary,
                                   colors.textPrimary);
        }
        if (m_uninstall) {
            m_uninstall->setColors(core::AppIcon::trash, colors.warning, colors.textSecondary,
                                   colors.warning);
        }
    }

private:
    // The choice is stored before dismissing, so it is already set when the overlay reports that
    // it has closed.
    void choose(SettingsChoice choice)
    {
        m_choice = choice;
        dismissOverlay();
    }

    DeveloperToolStatus m_status;
    ToolSettingsServices m_services;
    // Refers to the value held in the shared_ptr that showToolSettings keeps.
    SettingsChoice &m_choice;
    ToolDialogTitle *m_title;
    QScrollArea *m_scroll;
    QWidget *m_body;
    QLabel *m_description = nullptr;
    QWidget *m_infoBox = nullptr;
    QList<QLabel *> m_headings;
    InfoRow *m_versionRow;
    InfoRow *m_pathRow = nullptr;
    QPushButton *m_openPath = nullptr;
    QList<std::pair<InfoRow *, ExtensionEditorStatus>> m_editorRows;
    ActionRow *m_configure = nullptr;
    ActionRow *m_uninstall = nullptr;
};

// Shows nothing when no snackbar callback was supplied.
void showOpenPathFailed(const ToolSettingsServices &services)
{
    if (services.showSnackBar)
        services.showSnackBar(core::AppLocalizations::current().local_tool_open_path_failed());
}

// With no reveal callback the failure is reported at once. After the await, a failure is reported
// only if the card still exists.
QCoro::Task<> revealInstallPath(QPointer<ToolSettingsCard> card, ToolSettingsServices services,
                                QString path)
{
    if (!services.revealPath) {
        showOpenPathFailed(services);
        co_return;
    }
    const bool revealed = co_await services.revealPath(path);
    if (!revealed && card)
        showOpenPathFailed(services);
}

// The overlay and window are captured before awaiting the confirmation. Afterwards the card is
// used only if it is alive and its overlay is still open, so closing settings during the
// confirmation drops the answer.
QCoro::Task<> askToUninstall(QPointer<ToolSettingsCard> card, DeveloperToolStatus status)
{
    if (!card)
        co_return;
    QPointer<core::ModalOverlay> settings = card->settingsOverlay();
    QPointer<QWidget> window = card->window();
    const bool confirmed = co_await confirmToolUninstall(window, status);
    if (!settings || settings->isDismissed() || !card)
        co_return;
    // Focus goes back to the card after the confirmation closes, whether or not it was confirmed.
    card->setFocus(Qt::OtherFocusReason);
    if (confirmed)
        card->chooseUninstall();
}

// Runs after the settings overlay has closed. A configure action whose callback was not supplied
// does nothing.
void runConfigureAction(QWidget *context, const ToolSettingsServices &services,
                        const DeveloperToolStatus &status, ToolConfigureAction action)
{
    switch (action) {
    case ToolConfigureAction::none:
        return;
    case ToolConfigureAction::configureGit:
        if (services.configureGit)
            services.configureGit();
        return;
    case ToolConfigureAction::gitlabToken:
        if (services.showGitlabTokenInfo)
            services.showGitlabTokenInfo();
        return;
    case ToolConfigureAction::managedVersions:
        // The versions dialog runs detached, so this function returns at once.
        core::detach(showAsdfPluginVersions(context, services, status));
        return;
    }
}

// Builds the content in the current localization and asks the workspace whether this key can be
// uninstalled.
ToolSettingsContent contentFor(const ToolSettingsServices &services,
                               const DeveloperToolStatus &status)
{
    return toolSettingsContent(core::AppLocalizations::current(), status,
                               services.workspace.supportsToolUninstall(status.executable),
                               bool(services.configureGit), bool(services.showGitlabTokenInfo));
}

} // namespace

QCoro::Task<> showToolSettings(QWidget *context, ToolSettingsServices services,
                               DeveloperToolStatus status)
{
    // The caller is held in a QPointer because it may be destroyed while the card is open.
    QPointer<QWidget> caller(context);
    if (!caller)
        co_return;
    const ToolSettingsContent content = contentFor(services, status);
    // Outlives the card: the overlay deletes it only after finished() has been sent.
    auto choice = std::make_shared<SettingsChoice>(SettingsChoice::none);
    // The overlay is parented to the caller and uses the same width cap as the card.
    QPointer<core::ModalOverlay> overlay = new core::ModalOverlay(caller, kMaximumWidth);
    overlay->setContent(new ToolSettingsCard(status, content, services, overlay, *choice));
    overlay->open();
    // Waits until the overlay closes, however it closes. A close without a tap on an action row
    // leaves the choice at none, and nothing runs.
    co_await core::ModalOverlay::closed(overlay);
    if (!caller)
        co_return;
    // Configure runs the action worked out before the card opened, so it matches the row that was
    // shown.
    if (*choice == SettingsChoice::configure)
        runConfigureAction(caller, services, status, content.configure);
    else if (*choice == SettingsChoice::uninstall)
        uninstallTool(caller, services, status);
}

} // namespace quorrel::main_window
