#pragma once

#include "main_window/remote_development/remote_development_ports.h"

#include "core/async/lifetime_guard.h"

#include <QObject>

#include <memory>

namespace quorrel::main_window {

// The fixed texts of the section's snack bars; each is followed by the failure's text.
namespace remote_development_texts {
inline constexpr QStringView changeFailed{u"Remote-Entwicklung konnte nicht geändert werden: "};
inline constexpr QStringView codeServerStartFailed{u"Code-Server konnte nicht gestartet werden: "};
inline constexpr QStringView codeServerStopFailed{u"Code-Server konnte nicht gestoppt werden: "};
inline constexpr QStringView notInstalled{u"Nicht installiert"};
} // namespace remote_development_texts

// One enable or disable operation's cancel flag; the loading dialog's close button sets it and
// the operation looks at it at its next check.
class RemoteDevelopmentOperationCancelToken
{
public:
    bool cancelled() const { return m_cancelled; }
    void cancel() { m_cancelled = true; }

private:
    bool m_cancelled = false;
};

// One project card: the project, its icon address and its code-server, when there is one.
struct RemoteProjectCardState
{
    workspace::WorkspaceProject project;
    std::optional<QString> iconUrl;
    std::optional<remote::CodeServerInstance> instance;

    bool operator==(const RemoteProjectCardState &) const = default;
};

// Everything the section's views show; equal states show the same.
struct RemoteDevelopmentViewState
{
    enum class Kind { noProjects, disabled, active };
    Kind kind = Kind::noProjects;
    bool busy = false;
    remote::RemoteDevelopmentNetworkAccess access = remote::RemoteDevelopmentNetworkAccess::cloud;
    bool accessChangeable = false;
    bool workspaceMode = false;
    bool overviewReady = false;
    // In cloud mode only.
    std::optional<remote::RemoteDevelopmentTunnelConnectionState> tunnelState;
    QString serverLabel;
    QList<RemoteProjectCardState> projects;

    bool operator==(const RemoteDevelopmentViewState &) const = default;
};

// The remote-development section free of widgets: which view it shows, and the user's
// operations (enable, disable, the access mode, one project's code-server). The view rebuilds on
// viewStateChanged(); the services' notifications come in through servicesChanged().
//
// An operation under way keeps going when the section goes (what it started is stopped again
// when it fails); only the dialogs and snack bars are left out then.
class RemoteDevelopmentSection final : public QObject
{
    Q_OBJECT
public:
    RemoteDevelopmentSection(RemoteDevelopmentSectionServices services,
                             RemoteDevelopmentSectionCallbacks callbacks,
                             workspace::DeveloperWorkspaceSnapshot snapshot,
                             QObject *parent = nullptr);
    ~RemoteDevelopmentSection() override;

    // A new snapshot from the main window: the section is built again.
    void setSnapshot(workspace::DeveloperWorkspaceSnapshot snapshot);
    const workspace::DeveloperWorkspaceSnapshot &snapshot() const { return m_snapshot; }
    // The code-server controller, the configuration or the tunnel notified: the shown view is
    // brought up to date, and nothing is rebuilt when it shows the same.
    void servicesChanged();

    const RemoteDevelopmentViewState &viewState() const { return m_viewState; }
    bool busy() const { return m_busy; }
    bool pendingEnable() const { return m_pendingEnable; }
    bool loadingDialogShown() const { return m_loadingShown; }
    // Whether the workspace context has been loaded.
    bool contextLoaded() const { return m_context.has_value(); }

    // The views' actions.
    QCoro::Task<> setRemoteDevelopmentEnabled(bool enable);
    QCoro::Task<> setNetworkAccess(remote::RemoteDevelopmentNetworkAccess access);
    QCoro::Task<> openOverview();
    QCoro::Task<> startProjectCodeServer(workspace::WorkspaceProject project);
    QCoro::Task<> stopProjectCodeServer(workspace::WorkspaceProject project);
    QCoro::Task<> openProjectCodeServer(workspace::WorkspaceProject project);
    void createProject();

    QCoro::Task<QList<workspace::DeveloperToolStatus>> missingRemoteDevelopmentPrerequisites();
    // Registers this computer for cloud remote development; false when it is not registered.
    QCoro::Task<bool> ensureCloudRegistration();

signals:
    void viewStateChanged();

private:
    QCoro::Task<core::WorkspaceContext> context();
    // Running and active are taken anew, the agent gets the snapshot while running.
    void rebuildSection();
    // The views' values taken anew; a notification only when they changed.
    void rebuildViews();
    RemoteDevelopmentViewState takeViewState() const;
    bool anyCodeServerRunning() const;
    std::optional<remote::CodeServerInstance> instanceFor(const QString &projectSlug) const;
    // The dialog, when still marked as shown, closed, and the operation's flags cleared.
    void endOperation();

    RemoteDevelopmentSectionServices m_services;
    RemoteDevelopmentSectionCallbacks m_callbacks;
    workspace::DeveloperWorkspaceSnapshot m_snapshot;
    std::optional<core::WorkspaceContext> m_context;
    bool m_busy = false;
    bool m_pendingEnable = false;
    bool m_loadingShown = false;
    bool m_active = false;
    RemoteDevelopmentViewState m_viewState;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::main_window
