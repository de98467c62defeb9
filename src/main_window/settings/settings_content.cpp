/*
 * Builds the settings page: user and organisation, workspace, remote desktop, links, updates and
 * about. The state lives in SettingsController. This widget renders that state, forwards clicks to
 * detached controller tasks, and reaches dialogs, snack bars, the clipboard and the shell through
 * the nested Port. The controller's changed signal drives refreshWorkspace, refreshRemoteDesktop
 * and refreshUpdates, while a session change rebuilds the whole account block. Text colours are
 * not fixed at creation: labels are tagged with a role property, and colourMarkedTexts recolours
 * them from the palette after each theme change and each rebuild.
 */
#include "main_window/settings/settings_content.h"

#include "main_window/browser_page_dialog.h"
#include "main_window/dev_setup/tool_icons.h"
#include "main_window/settings/settings_dialogs.h"
#include "main_window/settings/settings_ids.h"

#include "account/auth_session_service.h"
#include "account/ui/organization_logo.h"
#include "account/ui/organization_switcher_dialog.h"
#include "account/ui/version_check_result_dialog.h"
#include "core/app_version_info.h"
#include "core/async/detached_task.h"
#include "core/errors.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/local_client_messages.h"
#include "core/logging/kx_logger.h"
#include "core/platform/url_opener.h"
#include "core/platform_urls.h"
#include "core/shell/native_platform_shell.h"
#include "core/ui/app_colors.h"
#include "core/ui/app_icons.h"
#include "core/ui/clamped_text.h"
#include "core/ui/image_loader.h"
#include "core/ui/progress_spinner.h"
#include "core/ui/root_keys.h"
#include "core/ui/shimmer.h"
#include "core/ui/snack_bar_host.h"
#include "core/ui/switch_button.h"
#include "core/ui/text_style.h"
#include "remote/rdp_gateway_settings.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quorrel::main_window {

namespace ids = settings_ids;

namespace {

// Side length of the user avatar tile and of the organisation logo.
constexpr int kAvatarSize = 46;
constexpr int kRowIconSize = 22;

// Text roles coloured from the palette whenever the theme changes.
const char *const kTextRole = "settingsTextRole";
// Stored on widgets as an int property; colourMarkedTexts maps secondary and warning to their
// colours and anything else to the primary colour.
enum class TextRole { primary, secondary, warning };

// Only tags the widget. The colour appears once colourMarkedTexts runs over an ancestor, which is
// why refreshRemoteDesktop recolours right after changing a role.
void markText(QWidget *widget, TextRole role)
{
    widget->setProperty(kTextRole, int(role));
}

void colourMarkedTexts(QWidget *root)
{
    const core::AppColorPalette &colors = core::AppColors::of(root);
    // findChildren is recursive, so one call covers every descendant; widgets without the property
    // are left as they are.
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        const QVariant role = widget->property(kTextRole);
        if (!role.isValid())
            continue;
        QColor color = colors.textPrimary;
        if (TextRole(role.toInt()) == TextRole::secondary)
            color = colors.textSecondary;
        else if (TextRole(role.toInt()) == TextRole::warning)
            color = colors.warning;
        // ClampedText is given its colour through setColor; every other widget goes through
        // core::setTextColor.
        if (auto *clamped = qobject_cast<core::ClampedText *>(widget))
            clamped->setColor(color);
        else
            core::setTextColor(widget, color);
    }
}

QLabel *textLabel(const QString &text, int pixelSize, QFont::Weight weight, TextRole role,
                  QWidget *parent)
{
    // Tagged straight away, so the label follows later theme changes.
    QLabel *label = core::makeTextLabel(text, pixelSize, weight, parent);
    markText(label, role);
    return label;
}

// Three dots: the menu of a row.
QIcon moreIcon(const QColor &color)
{
    // A 40×40 pixmap at device ratio 2 is 20×20 logical pixels. The three dots sit at x 10 and y
    // 4.5, 10 and 15.5, with radius 1.8.
    QPixmap pixmap(QSize(20, 20) * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    for (int i = 0; i < 3; ++i)
        painter.drawEllipse(QPointF(10, 4.5 + i * 5.5), 1.8, 1.8);
    return QIcon(pixmap);
}

QToolButton *menuButton(const QString &objectName, const QString &tooltip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    // InstantPopup opens the menu on any click of the button, with no separate arrow area.
    button->setPopupMode(QToolButton::InstantPopup);
    // The dots already say there is a menu.
    button->setStyleSheet(u"QToolButton::menu-indicator { image: none; width: 0px; }"_s);
    // Coloured from the parent's palette at creation; applyColors redraws the dots when the theme
    // changes.
    button->setIcon(moreIcon(core::AppColors::of(parent).textSecondary));
    button->setIconSize(QSize(20, 20));
    button->setCursor(Qt::PointingHandCursor);
    auto *menu = new QMenu(button);
    // The menu is named after the button with "-items" appended.
    menu->setObjectName(objectName + u"-items"_s);
    button->setMenu(menu);
    return button;
}

QAction *menuItem(QToolButton *button, const QString &objectName, const QString &text)
{
    // Added to the button's own menu; callers connect the returned action's triggered signal.
    QAction *action = button->menu()->addAction(text);
    action->setObjectName(objectName);
    return action;
}

// A titled block of the settings; with an id, the whole block carries it.
QWidget *sectionBlock(const QString &title, QWidget *child, const QString &objectName,
                      QWidget *parent)
{
    auto *block = new QWidget(parent);
    // An empty id leaves the block unnamed, as for the user and about blocks.
    if (!objectName.isEmpty())
        block->setObjectName(objectName);
    block->setAccessibleName(title);
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QLabel *heading = textLabel(title, 12, QFont::Bold, TextRole::secondary, block);
    heading->setObjectName(u"section-title"_s);
    layout->addWidget(heading);
    // Reparented so the child goes away with the block.
    child->setParent(block);
    layout->addWidget(child);
    return block;
}

// Callers static_cast this box's layout() back to QVBoxLayout, which relies on the layout made
// here.
QWidget *rowsBox(QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    return box;
}

} // namespace

// A row of the settings: optional icon, bold title, a value of at most two lines and a trailing
// element. Without a tap action it does nothing when clicked.
class SettingsActionRow final : public QFrame
{
public:
    // An icon widget is added only when an asset or an icon is given. When only an asset is given,
    // AppIcon::info is passed as the icon argument. The trailing layout stays empty until
    // addTrailing fills it.
    SettingsActionRow(const QString &objectName, const QString &title, const QString &value,
                      std::optional<QString> asset, QWidget *parent,
                      std::optional<core::AppIcon> icon = std::nullopt)
        : QFrame(parent)
    {
        setObjectName(objectName);
        setAccessibleName(title);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 8, 10);
        row->setSpacing(12);
        if (asset || icon) {
            // Colour taken from the parent's palette once, at construction.
            const QColor color = core::AppColors::of(parent).primary;
            row->addWidget(new AssetOrIcon(asset, icon.value_or(core::AppIcon::info), kRowIconSize,
                                           color, this),
                           0, Qt::AlignVCenter);
        }
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel *titleLabel = textLabel(title, 14, QFont::DemiBold, TextRole::primary, this);
        titleLabel->setObjectName(ids::rowTitle);
        titleLabel->setWordWrap(false);
        texts->addWidget(titleLabel);
        m_value = new core::ClampedText(2, this);
        m_value->setObjectName(ids::rowValue);
        QFont small = m_value->font();
        small.setPixelSize(12);
        m_value->setFont(small);
        markText(m_value, TextRole::secondary);
        m_value->setText(value);
        // An empty value is hidden, so it takes no space under the title.
        m_value->setVisible(!value.isEmpty());
        texts->addWidget(m_value);
        row->addLayout(texts, 1);
        m_trailing = new QHBoxLayout;
        m_trailing->setContentsMargins(0, 0, 0, 0);
        row->addLayout(m_trailing);
    }

    void setValue(const QString &value)
    {
        m_value->setText(value);
        m_value->setVisible(!value.isEmpty());
    }
    QString value() const { return m_value->text(); }
    void addTrailing(QWidget *widget) { m_trailing->addWidget(widget, 0, Qt::AlignVCenter); }
    // A null function turns the row back into a plain one, with an arrow cursor and no keyboard
    // focus.
    void setTap(std::function<void()> tap)
    {
        m_tap = std::move(tap);
        setCursor(m_tap ? Qt::PointingHandCursor : Qt::ArrowCursor);
        setFocusPolicy(m_tap ? Qt::StrongFocus : Qt::NoFocus);
    }
    // Changes only the cursor and the flag; the row keeps its focus policy, but tap() does nothing
    // while the flag is off.
    void setTapEnabled(bool enabled)
    {
        m_tapEnabled = enabled;
        setCursor(m_tap && enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    bool tapEnabled() const { return m_tap && m_tapEnabled; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A release outside the row, as after dragging away, does not tap.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            tap();
        QFrame::mouseReleaseEvent(event);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // Return, Enter and Space are consumed even when no tap runs, so they never reach the base
        // class.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
            event->key() == Qt::Key_Space) {
            tap();
            return;
        }
        QFrame::keyPressEvent(event);
    }

private:
    void tap()
    {
        // Both a function and the enabled flag are needed.
        if (m_tap && m_tapEnabled)
            m_tap();
    }

    core::ClampedText *m_value;
    QHBoxLayout *m_trailing;
    std::function<void()> m_tap;
    bool m_tapEnabled = true;
};

namespace {

// The round avatar: the user's picture once it has loaded, else the initials on the primary to
// accent gradient.
class AvatarTile final : public QWidget
{
public:
    AvatarTile(QString initials, QWidget *parent)
        : QWidget(parent)
        , m_initials(std::move(initials))
    {
        setObjectName(ids::userAvatar);
        setFixedSize(kAvatarSize, kAvatarSize);
        setAccessibleName(m_initials);
    }

    const QString &initials() const { return m_initials; }
    bool showsImage() const { return !m_image.isNull(); }
    // A null image keeps the initials, because paintEvent checks isNull.
    void setImage(const QImage &image)
    {
        m_image = image;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const core::AppColorPalette &colors = core::AppColors::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        // The 12-pixel rounded clip applies to both the picture and the gradient.
        clip.addRoundedRect(QRectF(rect()), 12, 12);
        painter.setClipPath(clip);
        if (!m_image.isNull()) {
            // The image is stretched to the full tile whatever its aspect ratio.
            painter.drawImage(rect(), m_image);
            return;
        }
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, colors.primary);
        gradient.setColorAt(1, colors.accent);
        painter.fillRect(rect(), gradient);
        QFont font = painter.font();
        font.setPixelSize(16);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, m_initials);
    }

private:
    QString m_initials;
    QImage m_image;
};

// The QPointer lets a tile that was deleted during the load, for example by an account rebuild, be
// skipped. A missing or null image leaves the initials.
QCoro::Task<> loadAvatar(QPointer<AvatarTile> tile, core::ImageLoader &images, QString address)
{
    const std::optional<QImage> image = co_await images.load(address);
    if (tile && image && !image->isNull())
        tile->setImage(*image);
}

} // namespace

// Dialogs, snack bars, the browser, the clipboard and the folder picker, over this content.
class SettingsContent::Port final : public SettingsPort
{
public:
    // Holds a reference to its content. The content owns the port, and its destructor drops the
    // controller before the port goes.
    explicit Port(SettingsContent &content)
        : m_content(content)
    {}

    void showSnackBar(QString message) override { m_content.showSnackBar(message); }

    QCoro::Task<std::optional<account::AppVersionCheckResult>> checkVersionStatus() override
    {
        // Forwarded unchanged to the injected version-check service.
        return m_content.m_services.versionCheck.checkVersionStatus();
    }

    QCoro::Task<> showVersionCheckResult(account::AppVersionCheckResult result) override
    {
        QWidget *context = &m_content;
        account::AppUpdateService &updates = m_content.m_services.updates;
        core::UrlOpener &opener = m_content.m_services.urlOpener;
        // The dialog is given the update service and URL opener so it can act on the result
        // itself.
        co_await account::showVersionCheckResultDialog(context, result, updates, opener);
    }

    QCoro::Task<std::optional<QString>>
    chooseDefaultTool(QList<workspace::ProjectLaunchToolOption> tools, QString current) override
    {
        QWidget *context = &m_content;
        // The dialog is shown over the settings content and its result is passed straight back to
        // the controller.
        co_return co_await showDefaultToolDialog(context, tools, current);
    }

    QCoro::Task<std::optional<QString>> pickDirectory(QString initialPath, QString prompt) override
    {
        return m_content.m_services.shell.pickDirectory(std::move(initialPath), std::move(prompt));
    }

    QCoro::Task<bool> openInFileManager(QString path) override
    {
        return m_content.m_services.shell.openPathInFileManager(std::move(path), true);
    }

    QCoro::Task<> copyText(QString text) override
    {
        // The clipboard is set synchronously, and the task completes at once.
        QGuiApplication::clipboard()->setText(text);
        co_return;
    }

    QCoro::Task<> showRdpPortClosed(int port) override
    {
        QWidget *context = &m_content;
        co_await showRdpPortClosedDialog(context, port);
    }

private:
    SettingsContent &m_content;
};

// Order matters here. The port is made in the initialiser list because the controller is given a
// reference to it. m_accountSlot must exist before rebuildAccount. The section builders set the
// member pointers that the refresh methods dereference, so the refreshes come after all the
// builds.
SettingsContent::SettingsContent(SettingsContentServices services, SettingsContentActions actions,
                                 QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_actions(std::move(actions))
    , m_port(std::make_unique<Port>(*this))
{
    setObjectName(ids::content);
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    m_controller = std::make_unique<SettingsController>(m_services.workspace, m_services.rdpGateway,
                                                        *m_port, m_actions.onWorkspaceRootChanged);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 24);
    layout->setSpacing(22);
    m_accountSlot = new QVBoxLayout;
    m_accountSlot->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_accountSlot);
    // Fills m_accountSlot, which keeps the account block at the top of the page even when it is
    // rebuilt later.
    rebuildAccount();

    QWidget *workspaceRows = rowsBox(this);
    // Kept so refreshWorkspace can clear and refill this box.
    m_workspaceRows = static_cast<QVBoxLayout *>(workspaceRows->layout());
    layout->addWidget(
        sectionBlock(l10n.local_settings_workspace_section(), workspaceRows, ids::workspace, this));
    layout->addWidget(buildRemoteDesktopSection());
    layout->addWidget(buildLinksSection());
    layout->addWidget(buildUpdatesSection());
    layout->addWidget(buildAboutSection());
    layout->addStretch(1);

    connect(&m_services.session, &core::ChangeNotifier::changed, this,
            &SettingsContent::rebuildAccount);
    // A single signal refreshes three parts. refreshWorkspace returns early when its inputs have
    // not changed, so its rows are not torn down needlessly.
    connect(m_controller.get(), &SettingsController::changed, this, [this] {
        refreshWorkspace();
        refreshRemoteDesktop();
        refreshUpdates();
    });
    connect(m_controller.get(), &SettingsController::rdpPortTextReplaced, this,
            [this](const QString &text) {
                // Compared first, because the field's textChanged feeds setRdpPortText, so the
                // field is only rewritten when the text really differs.
                if (m_portField->text() != text)
                    m_portField->setText(text);
            });
    // Shows the controller's state as it is before the load below completes.
    refreshWorkspace();
    refreshRemoteDesktop();
    refreshUpdates();
    applyColors();
    // Detached. Results arrive through the controller's changed signal.
    core::detach(m_controller->loadWorkspaceSettings());
}

SettingsContent::~SettingsContent()
{
    // The controller's tasks end quietly once it has gone; it goes before the port it uses.
    m_controller.reset();
}

void SettingsContent::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Colours are applied now and again on the next event-loop turn, after any style-sheet polish
    // has run.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        applyColors();
        // A style sheet set with the theme polishes the labels again after this event.
        QTimer::singleShot(0, this, [this] { applyColors(); });
    }
}

void SettingsContent::applyColors()
{
    colourMarkedTexts(this);
    // Every button carrying a menu gets its dots redrawn in the current secondary colour.
    for (QToolButton *button : findChildren<QToolButton *>()) {
        if (button->menu())
            button->setIcon(moreIcon(core::AppColors::of(this).textSecondary));
    }
}

void SettingsContent::showSnackBar(const QString &message)
{
    // The injected host is preferred, then the root key's current host; with neither, the message
    // is only logged.
    core::SnackBarHost *host = m_services.snackBars;
    if (!host)
        host = core::rootScaffoldMessengerKey().current();
    if (host)
        host->showSnackBar(message);
    else
        core::KxLogger::warning(u"[Settings] no snack bar host for a message"_s);
}

// --- user and organisation ----------------------------------------------------------------------

void SettingsContent::rebuildAccount()
{
    // The old block is hidden at once so the old and new blocks are never shown together; it is
    // deleted later from the event loop.
    if (m_account) {
        m_account->hide();
        m_account->deleteLater();
    }
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    m_account = new QWidget(this);
    auto *layout = new QVBoxLayout(m_account);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(22);
    layout->addWidget(
        sectionBlock(l10n.local_settings_user_section(), buildUserCard(), QString(), m_account));
    // The organisation block exists only while the session has a selected organisation.
    if (const std::optional<account::UserOrganization> organization =
            m_services.session.selectedOrganization()) {
        layout->addWidget(sectionBlock(l10n.local_settings_organization_section(),
                                       buildOrganizationRow(*organization),
                                       ids::organizationSection, m_account));
    }
    m_accountSlot->addWidget(m_account);
    // The new widgets were created after the last theme change, so they are coloured here.
    colourMarkedTexts(m_account);
}

QWidget *SettingsContent::buildUserCard()
{
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    const std::optional<account::AuthenticatedUser> &user = m_services.session.user();
    auto *card = new QFrame;
    card->setObjectName(ids::userCard);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 10, 8, 10);
    row->setSpacing(12);

    // Initials come from the user's name, or from "U" when no one is signed in.
    auto *avatar = new AvatarTile(initialsFromUser(user ? user->name : u"U"_s), card);
    row->addWidget(avatar, 0, Qt::AlignVCenter);
    // A missing or blank avatar address skips loading and keeps the initials.
    const QString avatarPath = user ? user->avatarUrl.value_or(QString()).trimmed() : QString();
    if (!avatarPath.isEmpty()) {
        // Only what the loader fetches (http and https) is asked for; anything else, a local
        // file or a share among them, keeps the initials and reads nothing.
        const QString address = m_services.session.resolveBackendMediaUrl(avatarPath);
        if (core::ImageLoader::isLoadableAddress(address))
            core::detach(loadAvatar(QPointer<AvatarTile>(avatar), m_services.images, address));
    }

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *name = textLabel(user ? user->name : l10n.local_settings_not_signed_in(), 15,
                             QFont::DemiBold, TextRole::primary, card);
    name->setObjectName(ids::userName);
    texts->addWidget(name);
    if (user && !user->email.isEmpty()) {
        QLabel *email = textLabel(user->email, 12, QFont::Normal, TextRole::secondary, card);
        email->setObjectName(ids::userEmail);
        texts->addWidget(email);
    }
    row->addLayout(texts, 1);

    QToolButton *menu = menuButton(ids::userMenu, l10n.platform_tooltip_open_user_menu(), card);
    connect(menuItem(menu, ids::userEdit, l10n.platform_action_edit()), &QAction::triggered, this,
            [this] { core::detach(editUserInBrowser()); });
    connect(menuItem(menu, ids::logout, l10n.platform_action_logout()), &QAction::triggered, this,
            [this] {
                // Logout does nothing when no handler was supplied.
                if (m_actions.onLogout)
                    core::detach(m_actions.onLogout());
            });
    row->addWidget(menu, 0, Qt::AlignVCenter);
    return card;
}

QWidget *SettingsContent::buildOrganizationRow(const account::UserOrganization &organization)
{
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    // The value line combines the localised role with the project count.
    auto *row = new SettingsActionRow(ids::organizationRow, organization.name,
                                      core::LocalClientMessages::organizationProjectLine(
                                          l10n, organization.role, int(organization.projectCount)),
                                      std::nullopt, this);
    auto *layout = static_cast<QHBoxLayout *>(row->layout());
    // Inserted at index 0 of the row's own layout, ahead of the texts. The row was made without an
    // asset or icon, so nothing else sits there.
    layout->insertWidget(0, new account::OrganizationLogo(m_services.session, organization,
                                                          kAvatarSize, m_services.http, row));
    auto *chevron = new QLabel(row);
    chevron->setPixmap(core::appIconPixmap(
        core::AppIcon::chevron, core::AppColors::of(this).textSecondary, 18, devicePixelRatioF()));
    row->addTrailing(chevron);
    row->setTap([this] { core::detach(switchOrganization()); });
    return row;
}

QCoro::Task<> SettingsContent::switchOrganization()
{
    // alive is tested after the dialog returns; a false token ends the task before the session is
    // touched.
    const auto alive = m_lifetime.token();
    // A supplied switcher handler takes precedence. Otherwise the built-in dialog needs a
    // switchable session, and without one nothing happens.
    if (m_actions.onOpenOrganizationSwitcher) {
        QCoro::Task<> switching = m_actions.onOpenOrganizationSwitcher();
        co_await switching;
        co_return;
    }
    if (!m_services.switchableSession)
        co_return;
    QWidget *context = this;
    account::AuthSessionService &session = *m_services.switchableSession;
    const std::optional<QString> chosen =
        co_await account::showOrganizationSwitcherDialog(context, session, m_services.http);
    // Choosing the organisation that is already selected changes nothing. No selection is compared
    // as an empty string.
    if (!alive || !chosen || *chosen == session.selectedOrganizationId().value_or(QString()))
        co_return;
    const QString organizationId = *chosen;
    co_await session.selectOrganization(organizationId);
    // The session's notification rebuilds the rows.
}

QCoro::Task<> SettingsContent::editUserInBrowser()
{
    const auto alive = m_lifetime.token();
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    QWidget *context = this;
    const QString title = l10n.local_settings_edit_user_title();
    const QString body = l10n.local_settings_edit_user_body();
    // A dismissed dialog (nullopt) counts as not confirmed.
    const std::optional<bool> confirmed = co_await confirmBrowserPageDialog(context, title, body);
    if (!alive || !confirmed.value_or(false))
        co_return;
    const QUrl address = core::PlatformFrontendUrl::settingsUri();
    const QString failure = l10n.local_settings_account_open_failed();
    co_await openLink(address, failure);
}

QCoro::Task<> SettingsContent::openLink(QUrl url, QString failure)
{
    const auto alive = m_lifetime.token();
    // The failure text is shown only when opening failed and the content is still alive.
    const bool opened = co_await m_services.urlOpener.openUrl(url);
    if (alive && !opened)
        showSnackBar(failure);
}

// --- workspace ----------------------------------------------------------------------------------

void SettingsContent::refreshWorkspace()
{
    // Builds a fingerprint from five values joined by NUL characters, and skips the rebuild when
    // it is unchanged. For example, not loading, not busy, root "/w", tool "code" and tools a, b
    // give "0␀0␀/w␀code␀a,b". A change elsewhere, such as the RDP port, therefore leaves these
    // rows and their menus untouched.
    const SettingsController &c = *m_controller;
    const std::optional<workspace::ProjectLaunchToolOption> selected = c.selectedInstalledTool();
    QStringList tools;
    for (const workspace::ProjectLaunchToolOption &tool : c.installedLaunchTools())
        tools.append(tool.executable);
    const QString shown = QStringList{c.loadingWorkspaceSettings() ? u"1"_s : u"0"_s,
                                      c.workspaceRootBusy() ? u"1"_s : u"0"_s, c.workspaceRoot(),
                                      c.defaultTool(), tools.join(u',')}
                              .join(QChar(0));
    if (shown == m_shownWorkspace)
        return;
    m_shownWorkspace = shown;
    // Every old row is hidden and deleted later, and its layout item is deleted now.
    while (QLayoutItem *item = m_workspaceRows->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    QWidget *rows = m_workspaceRows->parentWidget();
    // While loading, a skeleton takes the tool row's place. The tool row appears only when tools
    // are installed. The root row is added in every case.
    if (c.loadingWorkspaceSettings()) {
        auto *skeleton = new core::SettingsActionRowLoadingSkeleton(rows);
        skeleton->setObjectName(ids::workspaceSkeleton);
        m_workspaceRows->addWidget(skeleton);
    } else if (!c.installedLaunchTools().isEmpty()) {
        // With no selected tool, the value is empty (and so hidden) and no icon is shown.
        auto *row = new SettingsActionRow(
            ids::defaultToolRow, l10n.local_settings_default_tool(),
            selected ? selected->label : QString(),
            selected ? std::optional<QString>(selected->iconAsset) : std::nullopt, rows);
        QToolButton *menu =
            menuButton(ids::defaultToolMenu, l10n.local_settings_default_tool_actions(), row);
        connect(menuItem(menu, u"settings-default-tool-select"_s,
                         l10n.local_settings_select_default_tool()),
                &QAction::triggered, this,
                [this] { core::detach(m_controller->selectDefaultTool()); });
        row->addTrailing(menu);
        m_workspaceRows->addWidget(row);
    }

    auto *root = new SettingsActionRow(
        ids::workspaceRootRow, l10n.local_settings_workspace_root(), c.workspaceRoot(),
        std::optional<QString>(u"assets/tech-icons/explorer.png"_s), rows);
    // While the root is busy, a spinner replaces the menu, so no second root action can start.
    if (c.workspaceRootBusy()) {
        auto *spinner = new core::ProgressSpinner(18, root);
        spinner->setObjectName(ids::workspaceRootSpinner);
        root->addTrailing(spinner);
    } else {
        QToolButton *menu =
            menuButton(ids::workspaceRootMenu, l10n.local_settings_workspace_root_actions(), root);
        connect(menuItem(menu, u"settings-workspace-root-open"_s,
                         core::LocalClientMessages::openInFileManagerLabel(l10n)),
                &QAction::triggered, this,
                [this] { core::detach(m_controller->openWorkspaceRoot()); });
        connect(menuItem(menu, u"settings-workspace-root-copy"_s,
                         core::NativePlatformShell::copyPathLabel(l10n)),
                &QAction::triggered, this,
                [this] { core::detach(m_controller->copyWorkspaceRoot()); });
        connect(menuItem(menu, u"settings-workspace-root-edit"_s,
                         l10n.local_settings_workspace_root_edit()),
                &QAction::triggered, this,
                [this] { core::detach(m_controller->editWorkspaceRoot()); });
        root->addTrailing(menu);
    }
    m_workspaceRows->addWidget(root);
    // The new rows are coloured here because they were built after the last theme change.
    colourMarkedTexts(rows);
}

// --- remote desktop -----------------------------------------------------------------------------

QWidget *SettingsContent::buildRemoteDesktopSection()
{
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    QWidget *rows = rowsBox(this);
    auto *layout = static_cast<QVBoxLayout *>(rows->layout());

    auto *gateway = new SettingsActionRow(
        u"settings-rdp-gateway"_s, l10n.local_rdp_gateway_toggle(), l10n.local_rdp_gateway_body(),
        std::nullopt, rows, core::AppIcon::lock);
    m_gatewaySwitch = new core::SwitchButton(QString(), gateway);
    m_gatewaySwitch->setObjectName(ids::rdpGatewaySwitch);
    m_gatewaySwitch->setAccessibleName(l10n.local_rdp_gateway_toggle());
    gateway->addTrailing(m_gatewaySwitch);
    // clicked fires only on user action, not on setChecked, so refreshRemoteDesktop can update the
    // switch without calling the controller back.
    connect(m_gatewaySwitch, &QAbstractButton::clicked, this,
            [this](bool checked) { core::detach(m_controller->setGatewayEnabled(checked)); });
    layout->addWidget(gateway);

    auto *browser =
        new SettingsActionRow(u"settings-rdp-browser"_s, l10n.local_rdp_browser_toggle(), QString(),
                              std::nullopt, rows, core::AppIcon::globe);
    m_browserSwitch = new core::SwitchButton(QString(), browser);
    m_browserSwitch->setObjectName(ids::rdpBrowserSwitch);
    m_browserSwitch->setAccessibleName(l10n.local_rdp_browser_toggle());
    browser->addTrailing(m_browserSwitch);
    connect(m_browserSwitch, &QAbstractButton::clicked, this,
            [this](bool checked) { core::detach(m_controller->setBrowserEnabled(checked)); });
    // Kept so refreshRemoteDesktop can put the current port into this row's subtitle.
    m_browserRow = browser;
    layout->addWidget(browser);

    // Built by hand rather than as a SettingsActionRow so it can hold the field and the save
    // button; it uses the same margins and spacing.
    auto *port = new QFrame(rows);
    port->setObjectName(u"settings-rdp-port-row"_s);
    auto *portRow = new QHBoxLayout(port);
    portRow->setContentsMargins(12, 10, 8, 10);
    portRow->setSpacing(12);
    portRow->addWidget(new AssetOrIcon(std::nullopt, core::AppIcon::terminal, kRowIconSize,
                                       core::AppColors::of(this).primary, port),
                       0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *portTitle =
        textLabel(l10n.local_rdp_port_label(), 14, QFont::DemiBold, TextRole::primary, port);
    portTitle->setObjectName(ids::rowTitle);
    texts->addWidget(portTitle);
    m_portSubtitle = textLabel(QString(), 12, QFont::Normal, TextRole::secondary, port);
    m_portSubtitle->setObjectName(ids::rdpPortSubtitle);
    texts->addWidget(m_portSubtitle);
    portRow->addLayout(texts, 1);

    m_portField = new QLineEdit(m_controller->rdpPortText(), port);
    m_portField->setObjectName(ids::rdpPort);
    m_portField->setAccessibleName(l10n.local_rdp_port_label());
    m_portField->setFixedWidth(84);
    m_portField->setAlignment(Qt::AlignCenter);
    // Together with the validator, only digits up to kRdpPortFieldDigits are accepted, and an
    // empty field is allowed.
    m_portField->setMaxLength(kRdpPortFieldDigits);
    m_portField->setInputMethodHints(Qt::ImhDigitsOnly);
    m_portField->setValidator(new QRegularExpressionValidator(
        QRegularExpression(u"[0-9]{0,%1}"_s.arg(kRdpPortFieldDigits)), m_portField));
    // Every edit goes to the controller, which decides whether saving is possible.
    connect(m_portField, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_controller->setRdpPortText(text); });
    // Enter saves only when canSaveRdpPort allows it, the same condition that enables the button
    // in refreshRemoteDesktop.
    connect(m_portField, &QLineEdit::returnPressed, this, [this] {
        if (m_controller->canSaveRdpPort())
            core::detach(m_controller->saveRdpPort());
    });
    portRow->addWidget(m_portField, 0, Qt::AlignVCenter);

    m_portSave = new QPushButton(l10n.local_rdp_port_save(), port);
    m_portSave->setObjectName(ids::rdpPortSave);
    m_portSave->setAccessibleName(l10n.local_rdp_port_save());
    m_portSave->setProperty("variant", u"filled"_s);
    // A layout on the button centres the spinner over it. Its text is cleared while saving, so the
    // spinner shows alone.
    auto *saveLayout = new QHBoxLayout(m_portSave);
    saveLayout->setContentsMargins(0, 0, 0, 0);
    auto *spinner = new core::ProgressSpinner(16, m_portSave);
    spinner->setColor(Qt::white);
    saveLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_portSaveSpinner = spinner;
    connect(m_portSave, &QPushButton::clicked, this,
            [this] { core::detach(m_controller->saveRdpPort()); });
    portRow->addWidget(m_portSave, 0, Qt::AlignVCenter);
    layout->addWidget(port);

    return sectionBlock(l10n.local_remote_development_title(), rows, ids::remoteDevelopment, this);
}

void SettingsContent::refreshRemoteDesktop()
{
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    const SettingsController &c = *m_controller;
    const remote::RdpGatewaySettings &rdp = c.rdpGateway();
    // setChecked does not emit clicked, so this does not loop back into the controller.
    m_gatewaySwitch->setChecked(rdp.gatewayEnabled());
    m_browserSwitch->setChecked(rdp.browserEnabled());
    m_browserRow->setValue(l10n.local_rdp_browser_subtitle(rdp.port()));
    const std::optional<bool> listening = c.rdpPortListening();
    // Three cases: an unknown status shows the helper, an open port the listening text, and a
    // closed port a warning in the warning colour.
    if (!listening) {
        m_portSubtitle->setText(l10n.local_rdp_port_helper());
        markText(m_portSubtitle, TextRole::secondary);
    } else if (*listening) {
        m_portSubtitle->setText(l10n.local_rdp_port_listening(rdp.port()));
        markText(m_portSubtitle, TextRole::secondary);
    } else {
        m_portSubtitle->setText(l10n.local_rdp_port_closed_warning(rdp.port()));
        markText(m_portSubtitle, TextRole::warning);
    }
    // The role may have changed just above, so the port row is recoloured.
    colourMarkedTexts(m_portSubtitle->parentWidget());
    m_portSave->setEnabled(c.canSaveRdpPort());
    m_portSave->setText(c.savingRdpPort() ? QString() : l10n.local_rdp_port_save());
    m_portSaveSpinner->setVisible(c.savingRdpPort());
}

// --- links, updates, about ----------------------------------------------------------------------

QWidget *SettingsContent::buildLinksSection()
{
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    QWidget *rows = rowsBox(this);
    auto *layout = static_cast<QVBoxLayout *>(rows->layout());
    const QColor iconColor = core::AppColors::of(this).textSecondary;
    // The address is passed as a function, so it is computed at tap time. If it throws
    // core::Error, the error is logged and the failure text is shown instead.
    const auto addLink = [&](const QString &objectName, const QString &asset, const QString &title,
                             const QString &body, std::function<QUrl()> address,
                             const QString &failure) {
        auto *row = new SettingsActionRow(objectName, title, body, asset, rows);
        auto *open = new QLabel(row);
        open->setPixmap(
            core::appIconPixmap(core::AppIcon::openExternal, iconColor, 18, devicePixelRatioF()));
        row->addTrailing(open);
        row->setTap([this, address = std::move(address), failure] {
            try {
                core::detach(openLink(address(), failure));
            } catch (const core::Error &error) {
                core::KxLogger::error(u"[Settings] no address to open: %1"_s.arg(error.message()));
                showSnackBar(failure);
            }
        });
        layout->addWidget(row);
    };
    addLink(ids::webPanelRow, u"assets/tech-icons/gitlab.png"_s,
            l10n.local_settings_web_panel_title(), l10n.local_settings_web_panel_body(),
            &core::PlatformFrontendUrl::baseUri, l10n.local_settings_web_panel_open_failed());
    addLink(ids::wikiRow, u"assets/tech-icons/documentation.png"_s,
            l10n.local_settings_wiki_title(), l10n.local_settings_wiki_body(),
            &core::PlatformFrontendUrl::wikiUri, l10n.local_settings_wiki_open_failed());
    return sectionBlock(l10n.local_settings_links_section(), rows, ids::links, this);
}

QWidget *SettingsContent::buildUpdatesSection()
{
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    QWidget *rows = rowsBox(this);
    m_updateRow = new SettingsActionRow(
        ids::checkForUpdatesRow, l10n.local_settings_check_for_updates(),
        l10n.local_settings_app_version_label(core::AppVersionInfo::versionLabel()), std::nullopt,
        rows, core::AppIcon::systemUpdate);
    auto *icon = new QLabel(m_updateRow);
    icon->setPixmap(core::appIconPixmap(
        core::AppIcon::download, core::AppColors::of(this).textSecondary, 18, devicePixelRatioF()));
    m_updateIcon = icon;
    // Both the icon and the spinner are added; refreshUpdates shows exactly one of them.
    auto *spinner = new core::ProgressSpinner(18, m_updateRow);
    spinner->setObjectName(ids::updateSpinner);
    m_updateSpinner = spinner;
    m_updateRow->addTrailing(icon);
    m_updateRow->addTrailing(spinner);
    m_updateRow->setTap([this] { core::detach(m_controller->checkForUpdates()); });
    rows->layout()->addWidget(m_updateRow);
    return sectionBlock(l10n.local_settings_app_section(), rows, ids::updates, this);
}

void SettingsContent::refreshUpdates()
{
    const bool checking = m_controller->checkingForUpdates();
    m_updateIcon->setVisible(!checking);
    m_updateSpinner->setVisible(checking);
    // Tapping is disabled while a check runs, so a second check cannot start.
    m_updateRow->setTapEnabled(!checking);
}

QWidget *SettingsContent::buildAboutSection()
{
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    QWidget *rows = rowsBox(this);
    // The environment row always shows the fixed text "prod".
    rows->layout()->addWidget(new SettingsActionRow(u"settings-about-environment"_s,
                                                    l10n.local_settings_about_environment(),
                                                    u"prod"_s, std::nullopt, rows));
    rows->layout()->addWidget(
        new SettingsActionRow(u"settings-about-version"_s, l10n.local_settings_about_version(),
                              core::AppVersionInfo::version(), std::nullopt, rows));
    rows->layout()->addWidget(
        new SettingsActionRow(u"settings-about-build"_s, l10n.local_settings_about_build(),
                              core::AppVersionInfo::buildNumber(), std::nullopt, rows));
    // The about block is given no id, unlike the other sections.
    QWidget *block = sectionBlock(l10n.settings_about(), rows, QString(), this);
    return block;
}

} // namespace quorrel::main_window
