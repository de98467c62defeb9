/*
 * Keeps the main window's state behind a State object and tells the window what to show. That
 * state is the session gate flags, the section, the dev-setup project filter, the
 * expanded-projects revision, the reload flag and the workspace snapshot holder. Notifications
 * from the session, the install queue, the tray and the holder become the controller's own
 * signals: screenChanged, sidebarChanged, headerChanged, tabPaneChanged and workspacePaneChanged.
 * The UI is reached only through MainWindowPort. Every coroutine takes a lifetime token first and
 * checks shown() after each await, so no step acts on a disposed controller. dispose can run more
 * than once; only the first call acts.
 */
#include "main_window/main_scaffold_controller.h"

#include "main_window/search/search_targets.h"

#include "account/auth_session_service.h"
#include "account/developer_computer_service.h"
#include "core/async/detached_task.h"
#include "core/async/lifetime_guard.h"
#include "core/async/resume.h"
#include "core/deep_links/platform_deep_link_service.h"
#include "core/l10n/app_localizations.h"
#include "core/logging/kx_logger.h"
#include "core/platform/clock.h"
#include "core/platform_urls.h"
#include "core/shell/tray_icon_service.h"
#include "remote/remote_development_config.h"
#include "workspace/developer_workspace_service.h"
#include "workspace/tool_install_queue.h"

#include <QHostAddress>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quorrel::main_window {

namespace {

// The section the last main window of this process showed; the next one starts there.
DesktopSection persistedMainScaffoldSection = DesktopSection::projects;

// The window whose handler is in the deep-link slot, so that a window going away clears only
// its own.
const void *deepLinkSlotOwner = nullptr;

// The deep-link handler must return a task even after this controller's State is gone; this one
// finishes at once.
QCoro::Task<> nothingToDo()
{
    co_return;
}

// Used by both logout and the delayed signed-out redirect. signInRouteRequested keeps the
// replacement to one.
QString signInRoute()
{
    return u"/"_s;
}

// The backend's text for a browser session it could not set up; also shown for an address
// that must not reach the system opener.
constexpr QStringView kRemoteSessionNotCreated =
    u"Remote-Entwicklungs-Session konnte nicht erstellt werden.";

// The backend's establish address as the browser may get it: https, or http on loopback (the
// tests' servers); any other scheme would start whatever handler the system has for it.
std::optional<QString> openableEstablishUrl(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https"_s)
        return url.toString(QUrl::FullyEncoded);
    const QString host = url.host().toLower();
    // QHostAddress does not parse the name localhost, so that name is matched as text; literal
    // addresses such as ::1 go through isLoopback.
    const bool loopback = host == u"localhost"_s || QHostAddress(host).isLoopback();
    if (scheme == u"http"_s && loopback)
        return url.toString(QUrl::FullyEncoded);
    return std::nullopt;
}

} // namespace

// Everything the controller holds. The public methods mostly forward here, and the lambdas and
// coroutines below capture this State.
class MainScaffoldController::State
{
public:
    using Snapshot = workspace::DeveloperWorkspaceSnapshot;

    // The port is held by reference and must outlive the controller. MainScaffold declares its
    // port before the controller to ensure that.
    State(MainScaffoldController &controller, MainScaffoldServices services, MainWindowPort &port)
        : q(controller)
        , s(std::move(services))
        , port(port)
    {}

    void setUp();
    void dispose();
    // Both parts can change across an await: the token dies with this State, and disposed is set
    // by dispose while the State still exists.
    bool shown(const core::LifetimeGuard::Token &alive) const { return alive && !disposed; }

    void handleSessionAuthGateChanged();
    void handleTrayNavigation();
    void replaceRouteWithSignInLater();
    QCoro::Task<> announceSignedIn();
    QCoro::Task<> handleAppDeepLink(core::PlatformAppDeepLink link);
    QCoro::Task<> refreshOrganizationContext(QString organizationId);
    QCoro::Task<> patchWorkspaceSnapshotForSession();
    QCoro::Task<> activateProjectsTab();
    QCoro::Task<> selectDesktopSection(DesktopSection section);
    void showSection(DesktopSection section);
    void activateDevSetupTab(std::optional<QString> projectId);
    void setDevSetupProjectFilter(std::optional<QString> projectId);
    void setOrganizationsReloading(bool reloading);
    QCoro::Task<> completeToolCheckWithGit(QList<workspace::DeveloperToolStatus> tools);
    QCoro::Task<> openUrl(QString url, QString label);
    QCoro::Task<> openBrowserPage(QString body, QString label, QString title, QString url);
    QCoro::Task<> showOrganizationSwitcher();
    QCoro::Task<> reloadOrganizationsFromSidebar();
    // One reload at a time, shown by organizationsReloading: the selected organisation's
    // projects (projectsOnly, when one is selected) or the whole session, then a quiet restart.
    QCoro::Task<> reloadSession(bool projectsOnly);
    QCoro::Task<> logout();
    QCoro::Task<> openSearchTarget(SearchTarget target);
    QCoro::Task<> openRemoteDevelopmentOverview(QString url, QString label);
    QCoro::Task<> showMissingToolsPrompt(QList<workspace::DeveloperToolStatus> missingTools,
                                         std::optional<workspace::WorkspaceProject> project);

    // The signed-in user's name and e-mail address, trimmed; empty texts without a user.
    workspace::GitIdentity gitIdentity() const;
    // reuseToolsFrom empty means a full load that probes the tools again.
    workspace::SnapshotLoadOptions loadOptions(std::optional<Snapshot> reuseToolsFrom) const;
    WorkspaceSnapshotOperations snapshotOperations();

    MainScaffoldController &q;
    MainScaffoldServices s;
    MainWindowPort &port;
    // Created in setUp, not in the constructor, because its operations capture this State.
    std::unique_ptr<WorkspaceSnapshotHolder> holder;
    DesktopSection section = DesktopSection::projects;
    // Dropped by refreshOrganizationContext when the project is not in the newly selected
    // organisation.
    std::optional<QString> devSetupProjectFilter;
    // Only ever increases; each increase is followed by tabPaneChanged.
    int expandedProjectsRevision = 0;
    bool organizationsReloading = false;
    // Mirrors holder->toolCheckRequired(); only a real change emits screenChanged.
    bool toolCheckRequired = false;
    // These two flags cache the session's gate state, so that handleSessionAuthGateChanged can
    // tell a real change from other session notifications.
    bool sessionRestored = false;
    bool sessionSignedIn = false;
    bool disposed = false;
    // Set once the sign-in route has been requested, so that neither logout nor the delayed
    // redirect requests it twice.
    bool signInRouteRequested = false;
    // Empty until the window's Port calls setDeepLinkActions after its parts are built.
    DeepLinkActions deepLinkActions;
    // Tokens from this guard test false once the State, and with it the guard, is destroyed.
    core::LifetimeGuard lifetime;
};

// --- set-up and tear-down -----------------------------------------------------------------------

void MainScaffoldController::State::setUp()
{
    account::AuthSessionService &session = s.session;
    // Seeded here so that the first changed notification compares against the state at creation.
    sessionRestored = session.isRestored();
    sessionSignedIn = session.isSignedIn();
    // Connected with q as context, so dispose can remove it with one disconnect from the session
    // to q.
    QObject::connect(&session, &account::AuthSessionService::changed, &q,
                     [this] { handleSessionAuthGateChanged(); });

    // The install flow's reactions to finished tasks and user actions come with its views; the
    // header and the workspace pane follow the queue from the start.
    QObject::connect(&s.installQueue, &workspace::ToolInstallQueueService::changed, &q, [this] {
        emit q.workspacePaneChanged();
        emit q.headerChanged();
    });

    // Holder changes (full or partial snapshots) are only forwarded as workspacePaneChanged.
    holder = std::make_unique<WorkspaceSnapshotHolder>(snapshotOperations(), s.clock);
    QObject::connect(holder.get(), &WorkspaceSnapshotHolder::changed, &q,
                     [this] { emit q.workspacePaneChanged(); });

    // Restores the section of the previous main window before anything is shown.
    section = persistedMainScaffoldSection;

    holder->ensureStarted();

    QObject::connect(&s.tray, &core::TrayIconService::navigationTargetChanged, &q,
                     [this] { handleTrayNavigation(); });

    const core::LifetimeGuard::Token alive = lifetime.token();
    // The slot is process-wide. Once the State is gone, the token is false and a link gets the
    // finished task instead of touching freed memory.
    s.deepLinks.setLinkHandler([alive, this](core::PlatformAppDeepLink link) {
        if (!alive)
            return nothingToDo();
        return handleAppDeepLink(std::move(link));
    });
    // A later window's setUp overwrites both the handler and this owner. An older window's dispose
    // then leaves the newer handler alone.
    deepLinkSlotOwner = this;

    port.afterFirstFrame([alive, this] {
        if (!shown(alive))
            return;
        // A link that arrived before this window existed is taken here, after the window has drawn
        // once.
        if (const auto &pending = s.deepLinks.pendingLink())
            core::detach(handleAppDeepLink(*pending));
        core::detach(announceSignedIn());
    });

    // The session is restored but nobody is signed in: the route changes to sign-in after the
    // launch body's frame.
    if (sessionRestored && !sessionSignedIn)
        replaceRouteWithSignInLater();
}

void MainScaffoldController::State::dispose()
{
    // The destructor calls this again after MainScaffold already has; the second call returns
    // here.
    if (disposed)
        return;
    disposed = true;
    // Each disconnect removes every connection from that sender to q, which covers the lambdas
    // made in setUp.
    QObject::disconnect(&s.session, nullptr, &q, nullptr);
    QObject::disconnect(&s.installQueue, nullptr, &q, nullptr);
    QObject::disconnect(&s.tray, nullptr, &q, nullptr);
    holder->dispose();
    // Stops any heartbeat that announceSignedIn started.
    s.computer.stopPeriodicHeartbeat();
    // Links arriving from now on stay pending for the next window instead of reaching this one.
    if (deepLinkSlotOwner == this) {
        s.deepLinks.setLinkHandler({});
        deepLinkSlotOwner = nullptr;
    }
}

WorkspaceSnapshotOperations MainScaffoldController::State::snapshotOperations()
{
    WorkspaceSnapshotOperations operations;
    // Each operation reads the session when it runs, so every load uses the organisation and
    // project list selected at that moment.
    operations.loadFullSnapshot = [this] {
        return s.workspace.loadSnapshot(s.session.selectedOrganization(), s.session.projects(),
                                        loadOptions(std::nullopt));
    };
    // Passes the previous snapshot as reuseToolsFrom, so its tool statuses can be kept.
    operations.loadSnapshotReusingTools = [this](Snapshot previous) {
        return s.workspace.loadSnapshot(s.session.selectedOrganization(), s.session.projects(),
                                        loadOptions(std::move(previous)));
    };
    // Refreshes only the tool statuses, checking them against the current user's Git identity.
    operations.refreshSnapshotTools = [this](Snapshot previous) {
        return s.workspace.refreshToolStatuses(std::move(previous), gitIdentity());
    };
    operations.hasPersistedToolStatuses = [this] { return s.workspace.hasPersistedToolStatuses(); };
    operations.onToolCheckRequiredChanged = [this] {
        const bool required = holder->toolCheckRequired();
        // Emits only on a real flip, so the screen is rebuilt once per change of the flag.
        if (required == toolCheckRequired)
            return;
        toolCheckRequired = required;
        emit q.screenChanged();
    };
    operations.syncWorkspaceAgent = s.workspaceAgent;
    return operations;
}

workspace::GitIdentity MainScaffoldController::State::gitIdentity() const
{
    workspace::GitIdentity identity;
    // Without a user, name and email stay empty. completeToolCheckWithGit then skips the Git
    // configuration.
    if (const auto &user = s.session.user()) {
        identity.name = user->name.trimmed();
        identity.email = user->email.trimmed();
    }
    return identity;
}

workspace::SnapshotLoadOptions
MainScaffoldController::State::loadOptions(std::optional<Snapshot> reuseToolsFrom) const
{
    workspace::SnapshotLoadOptions options;
    options.expectedGitIdentity = gitIdentity();
    options.reuseToolsFrom = std::move(reuseToolsFrom);
    // A load may outlive the window; its previews must not reach a holder that is gone.
    const QPointer<WorkspaceSnapshotHolder> target = holder.get();
    // Partial results of a running load reach the holder as previews, but only while it exists.
    options.onPreview = [target](const Snapshot &partial) {
        if (target)
            target->publishPartial(partial);
    };
    return options;
}

// --- session gate and announcement --------------------------------------------------------------

void MainScaffoldController::State::handleSessionAuthGateChanged()
{
    if (disposed)
        return;
    // Any session change (organisations, projects, busy state) refreshes the sidebar, even when
    // the gate flags stay the same.
    emit q.sidebarChanged();
    const bool restored = s.session.isRestored();
    const bool signedIn = s.session.isSignedIn();
    if (restored == sessionRestored && signedIn == sessionSignedIn)
        return;
    // Whether the window was already past the gate before this notification.
    const bool wasOpen = sessionRestored && sessionSignedIn;
    sessionRestored = restored;
    sessionSignedIn = signedIn;
    // screen() reads the flags just stored, so MainScaffold picks the launch body, the tool check
    // or the shell from them.
    emit q.screenChanged();
    // Once per session: a restore tells "signed in" and "restored" in two notifications, and
    // the computer must not be registered twice for it.
    if (signedIn && restored && !wasOpen) {
        // Example: a restore first notifies signedIn=true, restored=false, which runs neither
        // branch. It then notifies both true with wasOpen false, which takes the pending link and
        // announces. A later logout gives signedIn=false, restored=true and schedules the
        // redirect.
        if (const auto &pending = s.deepLinks.pendingLink())
            core::detach(handleAppDeepLink(*pending));
        core::detach(announceSignedIn());
    } else if (restored) {
        replaceRouteWithSignInLater();
    }
}

void MainScaffoldController::State::replaceRouteWithSignInLater()
{
    // After the launch body's frame, and once: the route replacement ends this window.
    QTimer::singleShot(0, &q, [this] {
        if (disposed || signInRouteRequested || !sessionRestored || sessionSignedIn)
            return;
        signInRouteRequested = true;
        port.replaceRoute(signInRoute());
    });
}

QCoro::Task<> MainScaffoldController::State::announceSignedIn()
{
    const auto alive = lifetime.token();
    account::DeveloperComputerService &computer = s.computer;
    // Trimmed, so an id of only spaces counts as no selected organisation and nothing is
    // announced.
    const QString organizationId = s.session.selectedOrganizationId().value_or(QString()).trimmed();
    if (!s.session.isSignedIn() || organizationId.isEmpty())
        co_return;
    try {
        QCoro::Task<> announcing = computer.announceSignedIn(organizationId);
        // Any exception from the announcement is swallowed below.
        co_await announcing;
    } catch (...) {
        // Nothing started, and the service may be gone with the program's end: leave it be.
        core::KxLogger::dropped(u"[MainWindow] the sign-in was not announced"_s);
        co_return;
    }
    // No heartbeat outlives the window.
    if (!shown(alive))
        computer.stopPeriodicHeartbeat();
}

// --- deep links ---------------------------------------------------------------------------------

QCoro::Task<> MainScaffoldController::State::handleAppDeepLink(core::PlatformAppDeepLink link)
{
    const auto alive = lifetime.token();
    if (!shown(alive))
        co_return;
    // The main window comes forward even when signed out. The link is only consumed at the end, so
    // it stays pending, and the sign-in path in handleSessionAuthGateChanged takes it up.
    s.tray.showMainWindow();
    if (!s.session.isSignedIn())
        co_return;

    // An unknown slug, or the one already selected, leaves the organisation alone, and the link
    // acts in the current one.
    const QString slug = link.organizationSlug.value_or(QString()).trimmed();
    if (!slug.isEmpty()) {
        const QList<account::UserOrganization> &organizations = s.session.organizations();
        const auto found = std::find_if(organizations.cbegin(), organizations.cend(),
                                        [&](const account::UserOrganization &organization) {
                                            return organization.slug == slug;
                                        });
        if (found != organizations.cend() && found->id != s.session.selectedOrganizationId()) {
            const QString organizationId = found->id;
            co_await refreshOrganizationContext(organizationId);
            if (!shown(alive))
                co_return;
        }
    }

    switch (link.kind) {
    case core::PlatformDeepLinkKind::openProject:
        // openProject expands the projects view anew and opens dev setup filtered by the link's
        // project id, or unfiltered when the link has none.
        q.raiseExpandedProjectsRevision();
        activateDevSetupTab(link.projectId);
        break;
    case core::PlatformDeepLinkKind::openWith:
    case core::PlatformDeepLinkKind::installTools: {
        const auto &action = link.kind == core::PlatformDeepLinkKind::openWith
                                 ? deepLinkActions.openWith
                                 : deepLinkActions.installTools;
        // Without a registered action, the link is logged and returns before the consume step, so
        // it stays pending.
        if (!action) {
            core::KxLogger::warning(u"[DeepLink] no part of the window takes this link yet"_s);
            co_return;
        }
        QCoro::Task<> acting = action(link);
        co_await acting;
        break;
    }
    }

    // A newer link that arrived meanwhile has its own run; it stays pending until that ends.
    if (alive && s.deepLinks.pendingLink() == link)
        s.deepLinks.consumePendingLink();
}

// --- organisations ------------------------------------------------------------------------------

QCoro::Task<> MainScaffoldController::State::refreshOrganizationContext(QString organizationId)
{
    const auto alive = lifetime.token();
    QCoro::Task<> selecting = s.session.selectOrganization(organizationId);
    co_await selecting;
    if (!shown(alive))
        co_return;
    // A new organisation means new projects, so views that follow the revision expand anew.
    ++expandedProjectsRevision;
    // The filter survives the switch only if its project is listed in the new organisation.
    if (devSetupProjectFilter) {
        const QString filtered = *devSetupProjectFilter;
        const QList<account::UserProject> &projects = s.session.projects();
        const bool listed =
            std::any_of(projects.begin(), projects.end(), [&](const account::UserProject &project) {
                return project.id == filtered;
            });
        if (!listed)
            devSetupProjectFilter.reset();
    }
    emit q.tabPaneChanged();
    // In settings the reload runs detached and the caller returns right away. Elsewhere the caller
    // waits until the snapshot for the new organisation is in.
    if (section == DesktopSection::settings) {
        core::detach(patchWorkspaceSnapshotForSession());
        co_return;
    }
    co_await patchWorkspaceSnapshotForSession();
}

QCoro::Task<> MainScaffoldController::State::patchWorkspaceSnapshotForSession()
{
    const auto alive = lifetime.token();
    if (!shown(alive))
        co_return;
    if (!holder->snapshot()) {
        // With nothing shown yet, this runs the holder's restart with quiet=true,
        // refreshToolsOnly=false and reuseTools=true.
        QCoro::Task<> restarting = holder->restart(true, false, true);
        co_await restarting;
        co_return;
    }
    // The load id ties the result below to this load when it is applied.
    const quint64 load = holder->beginLoad();
    try {
        // Keeps the shown snapshot's tools and clears the previews, so the organisation switch
        // replaces the shown snapshot only once, with the finished result.
        workspace::SnapshotLoadOptions options = loadOptions(*holder->snapshot());
        options.onPreview = {};
        std::optional<account::UserOrganization> organization = s.session.selectedOrganization();
        QList<account::UserProject> projects = s.session.projects();
        QCoro::Task<Snapshot> loading = s.workspace.loadSnapshot(
            std::move(organization), std::move(projects), std::move(options));
        Snapshot result = co_await loading;
        if (!shown(alive))
            co_return;
        holder->applyLoadedSnapshot(load, std::move(result));
    } catch (...) {
        // The shown snapshot stays; this path never shows a loading state, so neither a failure.
        core::KxLogger::dropped(
            u"[MainWindow] the snapshot was not reloaded for the organisation"_s);
    }
}

QCoro::Task<> MainScaffoldController::State::showOrganizationSwitcher()
{
    const auto alive = lifetime.token();
    QCoro::Task<std::optional<QString>> choosing = port.showOrganizationSwitcher();
    const std::optional<QString> chosen = co_await choosing;
    // A dismissed switcher, or the organisation already selected, changes nothing.
    if (!shown(alive) || !chosen || chosen == s.session.selectedOrganizationId())
        co_return;
    co_await refreshOrganizationContext(*chosen);
}

QCoro::Task<> MainScaffoldController::State::reloadOrganizationsFromSidebar()
{
    co_await reloadSession(false);
}

QCoro::Task<> MainScaffoldController::State::reloadSession(bool projectsOnly)
{
    // While a reload runs, further calls return at once; organizationsReloading also drives the
    // sidebar and pane.
    if (organizationsReloading || disposed)
        co_return;
    const auto alive = lifetime.token();
    setOrganizationsReloading(true);
    try {
        // projectsOnly without a selected organisation falls back to a full session refresh.
        if (projectsOnly && s.session.selectedOrganization().has_value()) {
            QCoro::Task<bool> refreshing = s.session.refreshProjectsForSelectedOrganization();
            co_await refreshing;
        } else {
            QCoro::Task<> refreshing = s.session.refreshSession();
            co_await refreshing;
        }
        // The snapshot is restarted quietly with the refreshed session, but only while the window
        // is shown.
        if (shown(alive)) {
            QCoro::Task<> restarting = holder->restart(true, false, true);
            co_await restarting;
        }
    } catch (...) {
        core::KxLogger::dropped(projectsOnly ? u"[MainWindow] the projects were not reloaded"_s
                                             : u"[MainWindow] the organisations were not reloaded"_s);
    }
    // If the State is gone, the flag cannot be touched. If it is only disposed, the flag is
    // cleared without emitting.
    if (!alive)
        co_return;
    setOrganizationsReloading(false);
}

void MainScaffoldController::State::setOrganizationsReloading(bool reloading)
{
    // Emits only on a change, so a repeated value causes no refresh.
    if (organizationsReloading == reloading)
        return;
    organizationsReloading = reloading;
    if (disposed)
        return;
    emit q.sidebarChanged();
    emit q.workspacePaneChanged();
}

QCoro::Task<> MainScaffoldController::State::logout()
{
    const auto alive = lifetime.token();
    QCoro::Task<> ending = s.session.logout();
    co_await ending;
    // Skips the route if the delayed redirect already asked for it.
    if (!shown(alive) || signInRouteRequested)
        co_return;
    signInRouteRequested = true;
    port.replaceRoute(signInRoute());
}

// --- sections -----------------------------------------------------------------------------------

QCoro::Task<> MainScaffoldController::State::selectDesktopSection(DesktopSection target)
{
    // Projects may reload the project list, dev setup opens without a project filter, and the
    // other two only switch.
    switch (target) {
    case DesktopSection::projects: {
        QCoro::Task<> activating = activateProjectsTab();
        co_await activating;
        break;
    }
    case DesktopSection::devSetup:
        activateDevSetupTab(std::nullopt);
        break;
    case DesktopSection::remoteDevelopment:
    case DesktopSection::settings:
        showSection(target);
        break;
    }
}

QCoro::Task<> MainScaffoldController::State::activateProjectsTab()
{
    const auto alive = lifetime.token();
    // Already on projects: no reload, so clicking the tab again does nothing.
    if (!shown(alive) || section == DesktopSection::projects)
        co_return;
    // The section switches first; the project refresh follows while the pane is already visible.
    showSection(DesktopSection::projects);
    QCoro::Task<bool> refreshing = s.session.refreshProjectsForSelectedOrganization();
    const bool changed = co_await refreshing;
    if (!shown(alive))
        co_return;
    // Restarts when the organisation's project list changed or no snapshot exists yet.
    if (changed || !holder->snapshot()) {
        QCoro::Task<> restarting = holder->restart(true, false, true);
        co_await restarting;
    }
}

void MainScaffoldController::State::showSection(DesktopSection target)
{
    if (disposed || section == target)
        return;
    section = target;
    // Remembered for the next main window of this process.
    persistedMainScaffoldSection = target;
    emit q.sidebarChanged();
    emit q.headerChanged();
    emit q.tabPaneChanged();
}

void MainScaffoldController::State::activateDevSetupTab(std::optional<QString> projectId)
{
    if (disposed)
        return;
    // The filter is set before the section, so the pane built for dev setup already sees it.
    setDevSetupProjectFilter(std::move(projectId));
    showSection(DesktopSection::devSetup);
}

void MainScaffoldController::State::setDevSetupProjectFilter(std::optional<QString> projectId)
{
    if (disposed || devSetupProjectFilter == projectId)
        return;
    devSetupProjectFilter = std::move(projectId);
    emit q.tabPaneChanged();
}

void MainScaffoldController::State::handleTrayNavigation()
{
    const std::optional<core::TrayNavigationTarget> target = s.tray.navigationTarget();
    if (disposed || !target)
        return;
    // Cleared right away, so the same target can be set again later.
    s.tray.setNavigationTarget(std::nullopt);
    switch (*target) {
    // mainWindow only means showing the window, which needs no section change.
    case core::TrayNavigationTarget::mainWindow:
        break;
    case core::TrayNavigationTarget::developerSetup:
        core::detach(selectDesktopSection(DesktopSection::devSetup));
        break;
    case core::TrayNavigationTarget::settings:
        core::detach(selectDesktopSection(DesktopSection::settings));
        break;
    case core::TrayNavigationTarget::projects:
        core::detach(selectDesktopSection(DesktopSection::projects));
        break;
    }
}

// --- tool check ---------------------------------------------------------------------------------

QCoro::Task<>
MainScaffoldController::State::completeToolCheckWithGit(QList<workspace::DeveloperToolStatus> tools)
{
    const auto alive = lifetime.token();
    MainWindowWorkspace &workspace = s.workspace;
    const workspace::GitIdentity identity = gitIdentity();
    // A failing step keeps the list as it stood: the check must still end, or the window stays
    // on the finished check.
    try {
        QCoro::Task<QList<workspace::DeveloperToolStatus>> installing =
            workspace.autoInstallZvCliIfNeeded(tools);
        // Without an exception, tools becomes the list returned after the platform CLI step.
        tools = co_await installing;
    } catch (...) {
        core::KxLogger::dropped(u"[ToolCheck] the platform CLI was not installed"_s);
    }
    if (!shown(alive))
        co_return;
    // Git is configured only with both a name and an e-mail address; otherwise the list goes on
    // unchanged.
    if (!identity.name.isEmpty() && !identity.email.isEmpty()) {
        try {
            QCoro::Task<QList<workspace::DeveloperToolStatus>> configuring =
                workspace.autoConfigureGitIfNeeded(identity.email, identity.email, identity.name,
                                                   tools);
            tools = co_await configuring;
        } catch (...) {
            core::KxLogger::dropped(u"[ToolCheck] Git was not configured"_s);
        }
        if (!shown(alive))
            co_return;
    }
    // The check ends with whatever list the steps left, even after failures.
    holder->completeToolCheck(std::move(tools));
}

// --- browser ------------------------------------------------------------------------------------

QCoro::Task<> MainScaffoldController::State::openUrl(QString url, QString label)
{
    const auto alive = lifetime.token();
    // Stays false when the port throws, so a failure to open and an exception both lead to the
    // snack bar.
    bool opened = false;
    try {
        QCoro::Task<bool> opening = port.openUrl(url);
        opened = co_await opening;
    } catch (...) {
        core::KxLogger::dropped(u"[MainWindow] the browser did not open the page"_s);
    }
    if (opened || !shown(alive))
        co_return;
    // The label names the page in the failure message.
    port.showSnackBar(core::AppLocalizations::current().local_snackbar_open_failed(label));
}

QCoro::Task<> MainScaffoldController::State::openBrowserPage(QString body, QString label,
                                                             QString title, QString url)
{
    const auto alive = lifetime.token();
    QCoro::Task<std::optional<bool>> asking = port.confirmBrowserPage(title, body);
    const std::optional<bool> answer = co_await asking;
    // A dismissed dialog (empty answer) counts as a refusal.
    if (!answer.value_or(false) || !shown(alive))
        co_return;
    co_await openUrl(url, label);
}

// --- search -------------------------------------------------------------------------------------

QCoro::Task<> MainScaffoldController::State::openSearchTarget(SearchTarget target)
{
    const auto alive = lifetime.token();
    if (!shown(alive))
        co_return;
    // The docs entry goes through the same confirmation page as the sidebar's docs action.
    if (target.isDocs) {
        QCoro::Task<> opening = q.openDocs();
        co_await opening;
        co_return;
    }
    const bool isOrganization = target.organizationId.has_value();
    // Switching the organisation already reloads the projects and the snapshot, so the branches
    // below skip their own reload for organisation targets.
    if (isOrganization) {
        const QString organizationId = *target.organizationId;
        co_await refreshOrganizationContext(organizationId);
    }
    if (!shown(alive))
        co_return;
    switch (target.section) {
    case DesktopSection::projects:
        // A project hit in the current organisation reloads the project list and restarts the
        // snapshot before the section is shown.
        if (!isOrganization) {
            QCoro::Task<bool> refreshing = s.session.refreshProjectsForSelectedOrganization();
            co_await refreshing;
            if (!shown(alive))
                co_return;
            QCoro::Task<> restarting = holder->restart(true, false, true);
            co_await restarting;
            if (!shown(alive))
                co_return;
        }
        showSection(DesktopSection::projects);
        q.raiseExpandedProjectsRevision();
        break;
    case DesktopSection::remoteDevelopment:
        if (!isOrganization) {
            QCoro::Task<> restarting = holder->restart(true, false, true);
            co_await restarting;
            if (!shown(alive))
                co_return;
        }
        showSection(DesktopSection::remoteDevelopment);
        break;
    case DesktopSection::devSetup:
        activateDevSetupTab(std::nullopt);
        break;
    // Settings also bumps the revision, like the projects case.
    case DesktopSection::settings:
        showSection(DesktopSection::settings);
        q.raiseExpandedProjectsRevision();
        break;
    }
}

// --- remote development -------------------------------------------------------------------------

QCoro::Task<> MainScaffoldController::State::openRemoteDevelopmentOverview(QString url,
                                                                           QString label)
{
    const auto alive = lifetime.token();
    // Without cloud access, the address is opened as given.
    if (s.remoteConfig.networkAccess() != remote::RemoteDevelopmentNetworkAccess::cloud) {
        co_await openUrl(url, label);
        co_return;
    }
    // The backend session needs a signed-in user; without one, only the open-failed message shows.
    if (!s.session.isSignedIn()) {
        if (shown(alive))
            port.showSnackBar(core::AppLocalizations::current().local_snackbar_open_failed(label));
        co_return;
    }
    std::optional<QString> target;
    QString failure;
    try {
        account::AuthSessionService &session = s.session;
        QCoro::Task<QString> establishing = session.establishRemoteDevelopmentBrowserSession(url);
        const QString answer = co_await establishing;
        // The backend's answer is opened only if openableEstablishUrl accepts it. Any other
        // address ends as the fixed failure text.
        target = openableEstablishUrl(answer);
        if (!target) {
            core::KxLogger::warning(
                u"[RemoteDevelopment] the browser session address is not https; not opened"_s);
            failure = kRemoteSessionNotCreated.toString();
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        core::KxLogger::dropped(u"[RemoteDevelopment] no browser session was set up"_s);
        // The backend error becomes the snack bar text; a blank formatted message falls back to
        // the fixed text.
        failure = account::DeveloperComputerService::formatRemoteDevBackendError(error);
        if (failure.trimmed().isEmpty())
            failure = kRemoteSessionNotCreated.toString();
    }
    if (!shown(alive))
        co_return;
    // Either the answer was refused or the call threw; failure holds the text to show.
    if (!target) {
        port.showSnackBar(failure);
        co_return;
    }
    const QString address = *target;
    co_await openUrl(address, label);
}

QCoro::Task<> MainScaffoldController::State::showMissingToolsPrompt(
    QList<workspace::DeveloperToolStatus> missingTools,
    std::optional<workspace::WorkspaceProject> project)
{
    const auto alive = lifetime.token();
    if (!shown(alive))
        co_return;
    MissingDevToolsDialogOptions options;
    // This prompt offers no way past the missing tools.
    options.allowProceedAnyway = false;
    if (project)
        options.projectName = project->name;
    QCoro::Task<std::optional<MissingDevToolsDialogResult>> asking =
        port.showMissingDevTools(std::move(missingTools), std::move(options));
    const std::optional<MissingDevToolsDialogResult> answer = co_await asking;
    // Dismissing the dialog, or any answer other than openDevSetup, ends here.
    if (answer != MissingDevToolsDialogResult::openDevSetup || !shown(alive))
        co_return;
    // With a project, dev setup opens filtered to it; otherwise it opens unfiltered.
    activateDevSetupTab(project ? std::optional<QString>(project->id) : std::nullopt);
}

// --- the controller -----------------------------------------------------------------------------

MainScaffoldController::MainScaffoldController(MainScaffoldServices services, MainWindowPort &port,
                                               QObject *parent)
    : QObject(parent)
    , m_state(std::make_unique<State>(*this, std::move(services), port))
{
    // setUp runs in the constructor, so signals it emits come before anyone can connect.
    // MainScaffold rebuilds its screen explicitly after connecting.
    m_state->setUp();
}

MainScaffoldController::~MainScaffoldController()
{
    // dispose returns early when the owner already called it.
    dispose();
}

void MainScaffoldController::dispose()
{
    m_state->dispose();
}

bool MainScaffoldController::isDisposed() const
{
    return m_state->disposed;
}

MainScaffoldScreen MainScaffoldController::screen() const
{
    // Example: restored and signed out gives launch, and the redirect is already scheduled. Both
    // flags true with a required tool check gives toolCheck; without that check it gives shell.
    if (!m_state->sessionRestored || !m_state->sessionSignedIn)
        return MainScaffoldScreen::launch;
    if (m_state->toolCheckRequired)
        return MainScaffoldScreen::toolCheck;
    return MainScaffoldScreen::shell;
}

DesktopSection MainScaffoldController::section() const
{
    return m_state->section;
}

WorkspaceSnapshotHolder &MainScaffoldController::holder()
{
    return *m_state->holder;
}

const account::AuthSessionService &MainScaffoldController::session() const
{
    return m_state->s.session;
}

const workspace::ToolInstallQueueService &MainScaffoldController::installQueue() const
{
    return m_state->s.installQueue;
}

workspace::ToolInstallQueueService &MainScaffoldController::installQueue()
{
    return m_state->s.installQueue;
}

std::optional<QString> MainScaffoldController::devSetupProjectFilter() const
{
    return m_state->devSetupProjectFilter;
}

int MainScaffoldController::expandedProjectsRevision() const
{
    return m_state->expandedProjectsRevision;
}

bool MainScaffoldController::organizationsReloading() const
{
    return m_state->organizationsReloading;
}

bool MainScaffoldController::organizationActionsDisabled() const
{
    // Organisation actions stay off while the session is busy.
    return m_state->s.session.isBusy();
}

bool MainScaffoldController::offersOrganizationReload() const
{
    const account::AuthSessionService &session = m_state->s.session;
    // Offers the reload when no organisation is selected or the session lists none.
    return !session.selectedOrganization() || session.organizations().isEmpty();
}

QCoro::Task<> MainScaffoldController::selectDesktopSection(DesktopSection section)
{
    return m_state->selectDesktopSection(section);
}

void MainScaffoldController::showSection(DesktopSection section)
{
    m_state->showSection(section);
}

QCoro::Task<> MainScaffoldController::activateProjectsTab()
{
    return m_state->activateProjectsTab();
}

void MainScaffoldController::activateDevSetupTab(std::optional<QString> projectId)
{
    m_state->activateDevSetupTab(std::move(projectId));
}

void MainScaffoldController::setDevSetupProjectFilter(std::optional<QString> projectId)
{
    m_state->setDevSetupProjectFilter(std::move(projectId));
}

void MainScaffoldController::raiseExpandedProjectsRevision()
{
    // Does nothing after dispose, so no signal leaves a disposed controller.
    if (m_state->disposed)
        return;
    ++m_state->expandedProjectsRevision;
    emit tabPaneChanged();
}

QCoro::Task<> MainScaffoldController::selectOrganization(QString organizationId)
{
    // Selecting also updates the filter and revision and reloads the snapshot.
    return m_state->refreshOrganizationContext(std::move(organizationId));
}

QCoro::Task<> MainScaffoldController::restartWorkspaceSnapshot(bool quiet, bool refreshToolsOnly,
                                                               bool reuseTools)
{
    return m_state->holder->restart(quiet, refreshToolsOnly, reuseTools);
}

workspace::ToolCheckSession MainScaffoldController::startToolCheck()
{
    // Probes the tools against the current user's Git identity.
    return m_state->s.workspace.inspectToolsWithProgress(m_state->gitIdentity());
}

QCoro::Task<>
MainScaffoldController::completeToolCheckWithGit(QList<workspace::DeveloperToolStatus> tools)
{
    return m_state->completeToolCheckWithGit(std::move(tools));
}

void MainScaffoldController::setDeepLinkActions(DeepLinkActions actions)
{
    m_state->deepLinkActions = std::move(actions);
}

QCoro::Task<> MainScaffoldController::handleAppDeepLink(core::PlatformAppDeepLink link)
{
    return m_state->handleAppDeepLink(std::move(link));
}

namespace {

// One wait for a published snapshot: the holder's signal or the timer ends it, once.
struct SnapshotWait
{
    // The suspended awaitWorkspaceSnapshot coroutine; it is empty until it suspends.
    std::coroutine_handle<> waiter;
    bool done = false;
    QMetaObject::Connection connection;
    std::unique_ptr<core::ClockTimer> timer;

    // Whichever comes first, the signal or the timer, calls this. The second call returns at once,
    // and the coroutine is resumed through resumeLater, not from inside the callback.
    void finish()
    {
        if (done)
            return;
        done = true;
        QObject::disconnect(connection);
        if (waiter)
            core::resumeLater(std::exchange(waiter, {}));
    }
};

struct SnapshotWaitAwaiter
{
    SnapshotWait *wait;
    // No suspension when the wait ended before the co_await.
    bool await_ready() const noexcept { return wait->done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { wait->waiter = handle; }
    void await_resume() noexcept {}
};

} // namespace

QCoro::Task<std::optional<workspace::DeveloperWorkspaceSnapshot>>
MainScaffoldController::awaitWorkspaceSnapshot(std::chrono::milliseconds limit)
{
    using Snapshot = workspace::DeveloperWorkspaceSnapshot;
    // A disposed controller answers with no snapshot at once.
    if (m_state->disposed)
        co_return std::optional<Snapshot>();
    WorkspaceSnapshotHolder *holder = m_state->holder.get();
    // A snapshot that already exists is returned without waiting.
    if (holder->snapshot())
        co_return holder->snapshot();
    const core::LifetimeGuard::Token alive = m_state->lifetime.token();
    // The wait is owned by this coroutine frame. The callbacks hold weak pointers, so after the
    // coroutine ends they find nothing and do nothing.
    auto wait = std::make_shared<SnapshotWait>();
    const std::weak_ptr<SnapshotWait> weak = wait;
    // The holder may report a change that still leaves no snapshot; only a present snapshot ends
    // the wait.
    wait->connection = connect(holder, &WorkspaceSnapshotHolder::changed, this, [weak, holder] {
        if (const auto pending = weak.lock(); pending && holder->snapshot())
            pending->finish();
    });
    // Example: with a limit of 2000 ms and no snapshot by then, the wait ends and the result below
    // is empty.
    wait->timer = m_state->s.clock.schedule(limit, [weak] {
        if (const auto pending = weak.lock())
            pending->finish();
    });
    SnapshotWaitAwaiter awaiter{wait.get()};
    co_await awaiter;
    // Drops the timer so it cannot fire after the wait.
    wait->timer.reset();
    // The controller may have been disposed during the wait.
    if (!m_state->shown(alive))
        co_return std::optional<Snapshot>();
    co_return holder->snapshot();
}

QCoro::Task<> MainScaffoldController::openRemoteDevelopmentOverview(QString url, QString label)
{
    return m_state->openRemoteDevelopmentOverview(std::move(url), std::move(label));
}

QCoro::Task<> MainScaffoldController::showRemoteDevelopmentPrerequisitesMissing(
    QList<workspace::DeveloperToolStatus> missingTools)
{
    return m_state->showMissingToolsPrompt(std::move(missingTools), std::nullopt);
}

QCoro::Task<> MainScaffoldController::showRemoteDevelopmentMissingTools(
    workspace::WorkspaceProject project, QList<workspace::DeveloperToolStatus> missingTools)
{
    return m_state->showMissingToolsPrompt(std::move(missingTools), std::move(project));
}

QCoro::Task<std::optional<MissingDevToolsDialogResult>>
MainWindowPort::showMissingDevTools(QList<workspace::DeveloperToolStatus>,
                                    MissingDevToolsDialogOptions)
{
    // Without an override, the port shows no dialog and yields an empty answer, which
    // showMissingToolsPrompt treats as dismissed.
    co_return std::optional<MissingDevToolsDialogResult>();
}

QCoro::Task<> MainScaffoldController::openUrl(QString url, QString label)
{
    return m_state->openUrl(std::move(url), std::move(label));
}

QCoro::Task<> MainScaffoldController::openBrowserPage(QString body, QString label, QString title,
                                                      QString url)
{
    return m_state->openBrowserPage(std::move(body), std::move(label), std::move(title),
                                    std::move(url));
}

QCoro::Task<> MainScaffoldController::openHelp()
{
    const core::AppLocalizations &texts = core::AppLocalizations::current();
    // The support address follows the locale of the current translations and opens only after the
    // confirmation page.
    const QString url = core::platformSupportUrl(QLocale(texts.localeName()));
    return openBrowserPage(texts.local_help_open_body(), texts.local_help_page_label(),
                           texts.local_help_open_title(), url);
}

QCoro::Task<> MainScaffoldController::openDocs()
{
    const core::AppLocalizations &texts = core::AppLocalizations::current();
    const QString url = core::platformDocsUrl(QLocale(texts.localeName()));
    return openBrowserPage(texts.local_docs_open_body(), texts.local_docs_page_label(),
                           texts.local_docs_open_title(), url);
}

QCoro::Task<> MainScaffoldController::openMoreSettings()
{
    // More settings opens directly in the browser, without the confirmation page.
    const QString url = core::PlatformFrontendUrl::settingsUri().toString();
    return openUrl(url, core::AppLocalizations::current().local_sidebar_more_settings());
}

QCoro::Task<> MainScaffoldController::showOrganizationSwitcher()
{
    return m_state->showOrganizationSwitcher();
}

QCoro::Task<> MainScaffoldController::reloadOrganizationsFromSidebar()
{
    return m_state->reloadOrganizationsFromSidebar();
}

QCoro::Task<> MainScaffoldController::reloadProjectList()
{
    return m_state->reloadSession(true);
}

core::Clock &MainScaffoldController::clock() const
{
    return m_state->s.clock;
}

QCoro::Task<> MainScaffoldController::logout()
{
    return m_state->logout();
}

void MainScaffoldController::openSearch()
{
    if (m_state->disposed)
        return;
    // The search gets the current snapshot, which is empty before the first load.
    m_state->port.openSearch(m_state->holder->snapshot());
}

QCoro::Task<> MainScaffoldController::openSearchTarget(SearchTarget target)
{
    return m_state->openSearchTarget(std::move(target));
}

QString desktopSectionTitle(DesktopSection section)
{
    const core::AppLocalizations &texts = core::AppLocalizations::current();
    switch (section) {
    case DesktopSection::projects:
        return texts.local_tab_projects();
    case DesktopSection::remoteDevelopment:
        return texts.local_tab_remote_development();
    case DesktopSection::devSetup:
        return texts.local_tab_dev_setup();
    case DesktopSection::settings:
        // Settings, and any value outside the enum, fall through to the settings title.
        break;
    }
    return texts.local_tab_settings();
}

} // namespace quorrel::main_window
