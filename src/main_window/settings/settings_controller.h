#pragma once

// Qt first: moc cannot parse <concepts> (reached through the JSON header) unless a Qt header
// came before it.
#include <QList>
#include <QObject>
#include <QString>

#include "account/app_version_check.h"
#include "core/async/lifetime_guard.h"
#include "workspace/project_launch_tools.h"

#include <QCoroTask>

#include <functional>
#include <optional>

namespace quorrel::remote {
class RdpGatewaySettings;
}
namespace quorrel::workspace {
class DeveloperWorkspaceService;
}

namespace quorrel::main_window {

// One or two upper-case characters for the avatar: the project initials' rules, with "ZV" for
// a text without letters or digits.
QString initialsFromUser(const QString &text);

// The field's trimmed text as a port from 1 to 65535; none for anything else.
std::optional<int> parseRdpPort(const QString &text);
// The port field takes no more digits than the highest port has.
inline constexpr int kRdpPortFieldDigits = 5;

// The workspace operations the settings use; DeveloperWorkspaceSettings passes them to the
// program's workspace service.
class SettingsWorkspace
{
public:
    virtual ~SettingsWorkspace() = default;
    virtual QString workspaceRoot() const = 0;
    // The stored default launch tool; "cursor" when none is stored.
    virtual QString defaultTool() const = 0;
    virtual QCoro::Task<> reconcileDefaultToolWithInstalled() = 0;
    virtual QCoro::Task<QList<workspace::ProjectLaunchToolOption>> installedLaunchTools() = 0;
    virtual QCoro::Task<> setDefaultTool(QString executable) = 0;
    virtual QCoro::Task<bool> setWorkspaceRoot(QString path) = 0;
};

class DeveloperWorkspaceSettings final : public SettingsWorkspace
{
public:
    explicit DeveloperWorkspaceSettings(workspace::DeveloperWorkspaceService &service);

    QString workspaceRoot() const override;
    QString defaultTool() const override;
    QCoro::Task<> reconcileDefaultToolWithInstalled() override;
    QCoro::Task<QList<workspace::ProjectLaunchToolOption>> installedLaunchTools() override;
    QCoro::Task<> setDefaultTool(QString executable) override;
    QCoro::Task<bool> setWorkspaceRoot(QString path) override;

private:
    workspace::DeveloperWorkspaceService &m_service;
};

// What the settings show or ask outside their own rows; the view implements it, tests script it.
class SettingsPort
{
public:
    virtual ~SettingsPort() = default;
    virtual void showSnackBar(QString message) = 0;
    // The program's version check; none when it found nothing.
    virtual QCoro::Task<std::optional<account::AppVersionCheckResult>> checkVersionStatus() = 0;
    // Completes when the result dialog has closed.
    virtual QCoro::Task<> showVersionCheckResult(account::AppVersionCheckResult result) = 0;
    // The default-tool dialog: the chosen tool id, none when cancelled or dismissed.
    virtual QCoro::Task<std::optional<QString>>
    chooseDefaultTool(QList<workspace::ProjectLaunchToolOption> tools, QString current) = 0;
    virtual QCoro::Task<std::optional<QString>> pickDirectory(QString initialPath,
                                                              QString prompt) = 0;
    // Opens the folder, creating it when missing; false when that failed.
    virtual QCoro::Task<bool> openInFileManager(QString path) = 0;
    virtual QCoro::Task<> copyText(QString text) = 0;
    // The dialog that no RDP server listens on the port; completes when it has closed.
    virtual QCoro::Task<> showRdpPortClosed(int port) = 0;
};

// The decisions of the settings content: the update check, the workspace section and the remote
// desktop section. Every step that waits checks afterwards that the settings are still there.
class SettingsController final : public QObject
{
    Q_OBJECT
public:
    // The port field starts with the stored port, whatever the workspace load does later.
    SettingsController(SettingsWorkspace &workspace, remote::RdpGatewaySettings &rdpGateway,
                       SettingsPort &port, std::function<void()> onWorkspaceRootChanged = {},
                       QObject *parent = nullptr);
    ~SettingsController() override;

    bool loadingWorkspaceSettings() const { return m_loadingWorkspace; }
    bool workspaceRootBusy() const { return m_workspaceRootBusy; }
    bool checkingForUpdates() const { return m_checkingForUpdates; }
    const QString &workspaceRoot() const { return m_workspaceRoot; }
    const QString &defaultTool() const { return m_defaultTool; }
    const QList<workspace::ProjectLaunchToolOption> &installedLaunchTools() const
    {
        return m_installedTools;
    }
    // The installed tool that is the default; none when the default is not installed.
    std::optional<workspace::ProjectLaunchToolOption> selectedInstalledTool() const;

    remote::RdpGatewaySettings &rdpGateway() const { return m_rdp; }
    bool savingRdpPort() const { return m_savingRdpPort; }
    // What the probe after the last save found; none before the first save.
    std::optional<bool> rdpPortListening() const { return m_rdpPortListening; }
    const QString &rdpPortText() const { return m_rdpPortText; }
    void setRdpPortText(const QString &text);
    bool canSaveRdpPort() const;

    // Reconciles the default tool and reads the installed tools; an error ends loading and is
    // thrown on.
    QCoro::Task<> loadWorkspaceSettings();
    // One check at a time: a tap while one runs does nothing.
    QCoro::Task<> checkForUpdates();
    QCoro::Task<> selectDefaultTool();
    QCoro::Task<> openWorkspaceRoot();
    QCoro::Task<> copyWorkspaceRoot();
    QCoro::Task<> editWorkspaceRoot();

    // A refused switch-on shows the port-closed dialog; the switch follows the stored flag.
    QCoro::Task<> setGatewayEnabled(bool enabled);
    QCoro::Task<> setBrowserEnabled(bool enabled);
    QCoro::Task<> saveRdpPort();

signals:
    void changed();
    // The port field's text was replaced by the settings (not typed).
    void rdpPortTextReplaced(const QString &text);

private:
    void replaceRdpPortText(const QString &text);
    void takeDefaultToolAndTools(QList<workspace::ProjectLaunchToolOption> tools);

    SettingsWorkspace &m_workspace;
    remote::RdpGatewaySettings &m_rdp;
    SettingsPort &m_port;
    std::function<void()> m_onWorkspaceRootChanged;

    bool m_loadingWorkspace = true;
    bool m_workspaceRootBusy = false;
    bool m_checkingForUpdates = false;
    bool m_savingRdpPort = false;
    std::optional<bool> m_rdpPortListening;
    QString m_rdpPortText;
    bool m_rdpPortTyped = false;
    QString m_workspaceRoot;
    QString m_defaultTool;
    QList<workspace::ProjectLaunchToolOption> m_installedTools;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::main_window
