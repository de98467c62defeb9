#pragma once

#include "main_window/dev_setup/missing_dev_tools_dialog.h"
#include "main_window/workspace_snapshot_holder.h"

#include "account/account_models.h"
#include "core/deep_links/platform_app_deep_link.h"
#include "workspace/tool_check_progress.h"
#include "workspace/workspace_model.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorrel::core {
class Clock;
class PlatformDeepLinkService;
class TrayIconService;
} // namespace quorrel::core
namespace quorrel::account {
class AuthSessionService;
class DeveloperComputerService;
} // namespace quorrel::account
namespace quorrel::workspace {
class ToolInstallQueueService;
struct SnapshotLoadOptions;
} // namespace quorrel::workspace
namespace quorrel::remote {
class RemoteDevelopmentConfigService;
}

namespace quorrel::main_window {

struct SearchTarget;

// The sections of the main window, in the sidebar's order.
enum class DesktopSection { projects, remoteDevelopment, devSetup, settings };

// What fills the whole window.
enum class MainScaffoldScreen {
    launch,    // the session is not restored yet, or it is signed out (the controller then replaces
               // the route with "/" through the port, once, from the event loop)
    toolCheck, // the first-run tool check
    shell,     // sidebar, header and the shown section
};

// Everything the main window shows outside itself or asks of the user: dialogs, snack bars,
// routes, the browser. The view implements it; tests script it.
class MainWindowPort
{
public:
    virtual ~MainWindowPort() = default;

    // The default browser; false when the platform refused.
    virtual QCoro::Task<bool> openUrl(QString url) = 0;
    // A modal confirmation with Cancel and Open: true for Open, false for Cancel, none when
    // dismissed.
    virtual QCoro::Task<std::optional<bool>> confirmBrowserPage(QString title, QString body) = 0;
    // The organisation switcher; the chosen organisation's id, none when dismissed.
    virtual QCoro::Task<std::optional<QString>> showOrganizationSwitcher() = 0;
    virtual void showSnackBar(QString message) = 0;
    // Replaces the route (only ever "/": the sign-in screen).
    virtual void replaceRoute(QString route) = 0;
    // The search of Ctrl+K with the snapshot at the key press.
    virtual void openSearch(std::optional<workspace::DeveloperWorkspaceSnapshot> snapshot) = 0;
    // Called once after the window's first frame was drawn.
    virtual void afterFirstFrame(std::function<void()> callback) = 0;
    // The missing-tools dialog of remote development; none when dismissed. Without a dialog
    // (a port that shows none) nothing is answered.
    virtual QCoro::Task<std::optional<MissingDevToolsDialogResult>>
    showMissingDevTools(QList<workspace::DeveloperToolStatus> missingTools,
                        MissingDevToolsDialogOptions options);
};

// What a deep link asks of the window's parts beyond the controller; the view sets them. A kind
// without its action leaves the link pending.
struct DeepLinkActions
{
    // Opens the project with the link's launch tool (ProjectActions::openProjectFromDeepLink).
    std::function<QCoro::Task<>(core::PlatformAppDeepLink)> openWith;
    // The install plan of an install-tools link.
    std::function<QCoro::Task<>(core::PlatformAppDeepLink)> installTools;
};

// The workspace operations the main window calls; WorkspaceServiceAdapter
// (workspace_service_adapter.h) passes them to the program's DeveloperWorkspaceService.
class MainWindowWorkspace
{
public:
    virtual ~MainWindowWorkspace() = default;

    virtual QCoro::Task<workspace::DeveloperWorkspaceSnapshot>
    loadSnapshot(std::optional<account::UserOrganization> organization,
                 QList<account::UserProject> projects, workspace::SnapshotLoadOptions options) = 0;
    virtual QCoro::Task<workspace::DeveloperWorkspaceSnapshot>
    refreshToolStatuses(workspace::DeveloperWorkspaceSnapshot snapshot,
                        std::optional<workspace::GitIdentity> expectedGitIdentity) = 0;
    virtual QCoro::Task<bool> hasPersistedToolStatuses() = 0;
    virtual QCoro::Task<QList<workspace::DeveloperToolStatus>>
    autoInstallZvCliIfNeeded(QList<workspace::DeveloperToolStatus> tools) = 0;
    virtual QCoro::Task<QList<workspace::DeveloperToolStatus>>
    autoConfigureGitIfNeeded(QString email, QString accountLabel, QString displayName,
                             QList<workspace::DeveloperToolStatus> tools) = 0;
    virtual workspace::ToolCheckSession
    inspectToolsWithProgress(std::optional<workspace::GitIdentity> expectedGitIdentity) = 0;
};

// The services the main window works with. All must outlive the controller.
struct MainScaffoldServices
{
    account::AuthSessionService &session;
    account::DeveloperComputerService &computer;
    MainWindowWorkspace &workspace;
    workspace::ToolInstallQueueService &installQueue;
    core::TrayIconService &tray;
    core::PlatformDeepLinkService &deepLinks;
    remote::RemoteDevelopmentConfigService &remoteConfig;
    core::Clock &clock;
    // Committed snapshots go to the workspace agent; may be empty.
    std::function<void(const workspace::DeveloperWorkspaceSnapshot &)> workspaceAgent;
};

// The main window's state, free of widgets: set-up and tear-down, the session gate, the shown
// section, the snapshot holder and the window's outward actions. The views rebuild on its
// signals and call its operations.
class MainScaffoldController final : public QObject
{
    Q_OBJECT
public:
    // Sets everything up in the documented order; the snapshot load starts here.
    MainScaffoldController(MainScaffoldServices services, MainWindowPort &port,
                           QObject *parent = nullptr);
    // Disposes first when dispose() has not run.
    ~MainScaffoldController() override;
    void dispose();
    bool isDisposed() const;

    MainScaffoldScreen screen() const;
    DesktopSection section() const;
    WorkspaceSnapshotHolder &holder();
    const account::AuthSessionService &session() const;
    const workspace::ToolInstallQueueService &installQueue() const;
    // The program's queue, for the views that cancel, remove and clear its tasks.
    workspace::ToolInstallQueueService &installQueue();
    std::optional<QString> devSetupProjectFilter() const;
    int expandedProjectsRevision() const;
    bool organizationsReloading() const;
    // Whether the organisation button's tap is off (the session is refreshing).
    bool organizationActionsDisabled() const;
    // The reload button is offered: no organisation selected, or none listed.
    bool offersOrganizationReload() const;

    QCoro::Task<> selectDesktopSection(DesktopSection section);
    // Shows the section as it is, without the activations of selectDesktopSection (the search,
    // deep links and the views' own navigation).
    void showSection(DesktopSection section);
    // The projects section: reloads the selected organisation's project list and restarts the
    // snapshot quietly when the list changed or there is no snapshot. Nothing when it is shown.
    QCoro::Task<> activateProjectsTab();
    // The set-up section filtered to the project; none shows all tools.
    void activateDevSetupTab(std::optional<QString> projectId = std::nullopt);
    void setDevSetupProjectFilter(std::optional<QString> projectId);
    // A project was brought into view (search, deep link, clone): the section pane rebuilds.
    void raiseExpandedProjectsRevision();
    // Selects the organisation (loading its projects; that failure is thrown) and reloads the
    // snapshot for the session, in the background while the settings are shown.
    QCoro::Task<> selectOrganization(QString organizationId);
    QCoro::Task<> restartWorkspaceSnapshot(bool quiet = false, bool refreshToolsOnly = false,
                                           bool reuseTools = false);
    // The first-run tool check: starts the check the tool check view shows, and ends it.
    workspace::ToolCheckSession startToolCheck();
    QCoro::Task<> completeToolCheckWithGit(QList<workspace::DeveloperToolStatus> tools);

    // Outward actions.
    void setDeepLinkActions(DeepLinkActions actions);
    // Brings the window forward and, signed in, switches to the link's organisation and acts on
    // it. The pending link is consumed only when this run's link is still the pending one; a
    // failure leaves it pending.
    QCoro::Task<> handleAppDeepLink(core::PlatformAppDeepLink link);
    // The browser; a refusal shows local_snackbar_open_failed with the label.
    QCoro::Task<> openUrl(QString url, QString label);
    // Asks first (Cancel / Open); opens only on Open.
    QCoro::Task<> openBrowserPage(QString body, QString label, QString title, QString url);
    QCoro::Task<> openHelp();
    QCoro::Task<> openDocs();
    QCoro::Task<> openMoreSettings();
    QCoro::Task<> showOrganizationSwitcher();
    // Runs once at a time (organizationsReloading()); failures are logged, never shown.
    QCoro::Task<> reloadOrganizationsFromSidebar();
    // The projects view's reload: the selected organisation's project list (the whole session
    // without one), then a quiet restart; shares the sidebar's busy flag and guard.
    QCoro::Task<> reloadProjectList();
    // The window's clock (the tool check's pause, waits).
    core::Clock &clock() const;
    // Signs out, opening the identity provider's end-session page, then replaces the route
    // with "/".
    QCoro::Task<> logout();
    // The search with the holder's snapshot of this moment.
    void openSearch();
    // Acts on the entry chosen in the search: the documentation, an organisation (selected
    // even when it is the selected one, then the settings), or a section (a project entry
    // reloads the project list and restarts the snapshot quietly first).
    QCoro::Task<> openSearchTarget(SearchTarget target);

    // The holder's snapshot; else the first one it publishes within the limit; else none (also
    // when the window goes away meanwhile).
    QCoro::Task<std::optional<workspace::DeveloperWorkspaceSnapshot>>
    awaitWorkspaceSnapshot(std::chrono::milliseconds limit = std::chrono::seconds(25));

    // The remote-development section's outward actions.
    // Local modes open the address; the cloud opens it through a signed-in browser session,
    // and only an https address (http on loopback) that the backend hands back.
    QCoro::Task<> openRemoteDevelopmentOverview(QString url, QString label);
    // The missing-tools dialog; its set-up answer shows the set-up view unfiltered.
    QCoro::Task<>
    showRemoteDevelopmentPrerequisitesMissing(QList<workspace::DeveloperToolStatus> missingTools);
    // The same for one project; the set-up view is then filtered to it.
    QCoro::Task<>
    showRemoteDevelopmentMissingTools(workspace::WorkspaceProject project,
                                      QList<workspace::DeveloperToolStatus> missingTools);

signals:
    // The whole-window choice may have changed (session gate, tool check).
    void screenChanged();
    // Sidebar: session, section or the organisation reload changed.
    void sidebarChanged();
    // Header: section or install queue changed.
    void headerChanged();
    // Section pane: section, project filter or expanded-projects counter changed.
    void tabPaneChanged();
    // Workspace pane: holder, install queue, verifications or the organisation reload changed.
    void workspacePaneChanged();

private:
    class State;
    std::unique_ptr<State> m_state;
};

// The section's title key text: "Projects", "Remote development", "Dev setup", "Settings".
QString desktopSectionTitle(DesktopSection section);

} // namespace quorrel::main_window
