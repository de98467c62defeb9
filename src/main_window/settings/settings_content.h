#pragma once

#include "main_window/settings/settings_controller.h"

#include "account/account_models.h"

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace quorrel::core {
class HttpClient;
class ImageLoader;
class NativePlatformShell;
class SnackBarHost;
class SwitchButton;
class UrlOpener;
} // namespace quorrel::core
namespace quorrel::account {
class AppUpdateService;
class AppVersionCheckService;
class AuthSessionService;
} // namespace quorrel::account

namespace quorrel::main_window {

class SettingsActionRow;

// What the settings content reaches; all of it must outlive the content.
struct SettingsContentServices
{
    const account::AuthSessionService &session;
    // For the content's own organisation switcher when no switcher action is given.
    account::AuthSessionService *switchableSession = nullptr;
    core::HttpClient &http; // organisation logos and the switcher
    core::UrlOpener &urlOpener;
    core::ImageLoader &images; // the avatar
    SettingsWorkspace &workspace;
    core::NativePlatformShell &shell; // file manager and folder picker
    remote::RdpGatewaySettings &rdpGateway;
    account::AppVersionCheckService &versionCheck;
    account::AppUpdateService &updates;
    // Null: the root view's snack bars.
    core::SnackBarHost *snackBars = nullptr;
};

// What the settings hand back to whoever shows them.
struct SettingsContentActions
{
    // Logs out and leaves; required.
    std::function<QCoro::Task<>()> onLogout;
    // The main window's organisation switcher; without it the content shows the dialog itself.
    std::function<QCoro::Task<>()> onOpenOrganizationSwitcher;
    // After the workspace root changed (the main window restarts its snapshot).
    std::function<void()> onWorkspaceRootChanged;
};

// The settings: user, organisation, workspace, remote desktop, links, updates and about. Shown
// in the main window's settings section and on the stand-alone settings screen. Loads the
// workspace settings once, when made.
class SettingsContent final : public QWidget
{
    Q_OBJECT
public:
    SettingsContent(SettingsContentServices services, SettingsContentActions actions,
                    QWidget *parent = nullptr);
    ~SettingsContent() override;

    SettingsController &controller() { return *m_controller; }

protected:
    void changeEvent(QEvent *event) override;

private:
    class Port;

    void rebuildAccount();
    void refreshWorkspace();
    void refreshRemoteDesktop();
    void refreshUpdates();
    void applyColors();
    QWidget *buildUserCard();
    QWidget *buildOrganizationRow(const account::UserOrganization &organization);
    QWidget *buildRemoteDesktopSection();
    QWidget *buildLinksSection();
    QWidget *buildUpdatesSection();
    QWidget *buildAboutSection();

    QCoro::Task<> switchOrganization();
    QCoro::Task<> editUserInBrowser();
    QCoro::Task<> openLink(QUrl url, QString failure);
    void showSnackBar(const QString &message);

    SettingsContentServices m_services;
    SettingsContentActions m_actions;
    std::unique_ptr<Port> m_port;
    std::unique_ptr<SettingsController> m_controller;

    QVBoxLayout *m_accountSlot = nullptr;
    QWidget *m_account = nullptr;
    QVBoxLayout *m_workspaceRows = nullptr;
    QString m_shownWorkspace;
    core::SwitchButton *m_gatewaySwitch = nullptr;
    core::SwitchButton *m_browserSwitch = nullptr;
    SettingsActionRow *m_browserRow = nullptr;
    QLabel *m_portSubtitle = nullptr;
    QLineEdit *m_portField = nullptr;
    QPushButton *m_portSave = nullptr;
    QWidget *m_portSaveSpinner = nullptr;
    SettingsActionRow *m_updateRow = nullptr;
    QWidget *m_updateIcon = nullptr;
    QWidget *m_updateSpinner = nullptr;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::main_window
