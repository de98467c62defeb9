/*
 * Tests MainScaffoldController, which decides between the launch, tool-check and shell screens. It
 * also handles sections, organisation switches, deep links, the computer's announcement and
 * heartbeat, the tool check's automatic steps, browser pages, search and reactions to the install
 * queue. Each test builds a Fixture with a backend test bench, a real auth session and developer
 * computer service, and a scripted workspace and port. ScriptedWorkspace records every snapshot
 * load with a PendingResult that the test resolves, so the order in which loads finish, and races
 * between them, are under test control. ScriptedPort records routes, opened URLs, confirmations
 * and snack bars, and holds first-frame callbacks until drawFirstFrame runs them. A test calls
 * restore() before open() or openShowing(), and cleanup destroys the controller before the rest of
 * the fixture.
 */
#include "main_window/main_scaffold_controller.h"

#include "account/auth_session_service.h"
#include "account/developer_computer_service.h"
#include "core/app_version_info.h"
#include "core/build_settings.h"
#include "core/deep_links/platform_deep_link_service.h"
#include "core/errors.h"
#include "core/l10n/app_locale.h"
#include "core/l10n/app_localizations.h"
#include "core/logging/kx_logger.h"
#include "core/platform/deep_link_source.h"
#include "core/platform/main_window_activator.h"
#include "core/platform/platform_info.h"
#include "core/platform/platform_paths.h"
#include "core/platform/url_opener.h"
#include "core/shell/tray_icon_service.h"
#include "remote/remote_development_config.h"
#include "workspace/developer_workspace_service.h"
#include "workspace/tool_install_queue.h"

#include "main_window/controller_test_fixture.h"
#include "main_window/pending_result.h"
#include "support/backend_test_bench.h"
#include "support/coro_test.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <nlohmann/json.hpp>

#include <deque>
#include <memory>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::main_window;
using namespace quorrel::test;
using namespace std::chrono_literals;
using Snapshot = workspace::DeveloperWorkspaceSnapshot;
using ToolList = QList<workspace::DeveloperToolStatus>;

// Registers the optional types so test data columns and QFETCH can carry them.
Q_DECLARE_METATYPE(std::optional<bool>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

using controller::FakeDeepLinkSource;
using controller::RecordingActivator;
using controller::RecordingUrlOpener;
using controller::settle;
using controller::settleUntil;

// Name and executable use the same key, which is what executables() later reads back.
workspace::DeveloperToolStatus tool(const QString &key)
{
    workspace::DeveloperToolStatus status;
    status.name = key;
    status.executable = key;
    return status;
}

// The root doubles as a label, so tests tell snapshots apart by it. Each snapshot carries a single
// tool "git", and each project uses its id as its name.
Snapshot snapshotFor(const QString &root, const QStringList &projectIds = {})
{
    Snapshot snapshot;
    snapshot.workspaceRoot = root;
    snapshot.tools = {tool(u"git"_s)};
    for (const QString &id : projectIds) {
        workspace::WorkspaceProject project;
        project.id = id;
        project.name = id;
        snapshot.projects.append(project);
    }
    return snapshot;
}

// Keeps list order, so recorded steps show exactly which tools each step received.
QStringList executables(const ToolList &tools)
{
    QStringList keys;
    for (const auto &status : tools)
        keys.append(status.executable);
    return keys;
}

// The workspace as the main window sees it; loads wait for the test.
class ScriptedWorkspace final : public MainWindowWorkspace
{
public:
    // One recorded call to loadSnapshot. organizationId is nullopt when no organisation was
    // passed, and result stays pending until the test resolves it.
    struct Load
    {
        std::optional<QString> organizationId;
        QStringList projectIds;
        workspace::SnapshotLoadOptions options;
        PendingResult<Snapshot> result;
    };

    // A deque keeps references to earlier loads valid while new loads are pushed at the back, so
    // tests can resolve any of them by index.
    std::deque<Load> loads;
    // When false, the controller opens on the tool-check screen and starts no load.
    bool hasCache = true;
    bool zvFails = false;
    bool gitFails = false;
    // One entry per automatic step, formatted "zv <tools>" or "git <email> <label> <name>
    // <tools>", with tools as comma-joined executables.
    QStringList steps;
    std::optional<workspace::GitIdentity> checkIdentity;
    workspace::ToolCheckReporter checkReporter;

    QCoro::Task<Snapshot> loadSnapshot(std::optional<account::UserOrganization> organization,
                                       QList<account::UserProject> projects,
                                       workspace::SnapshotLoadOptions options) override
    {
        QStringList ids;
        for (const auto &project : projects)
            ids.append(project.id);
        // The returned task finishes only when the test resolves this load's result.
        loads.push_back(Load{organization ? std::optional(organization->id) : std::nullopt,
                             ids,
                             std::move(options),
                             {}});
        return loads.back().result.task();
    }
    QCoro::Task<Snapshot> refreshToolStatuses(Snapshot snapshot,
                                              std::optional<workspace::GitIdentity>) override
    {
        // The snapshot is returned unchanged, so tool refreshes never alter what a test resolved.
        co_return snapshot;
    }
    QCoro::Task<bool> hasPersistedToolStatuses() override
    {
        const bool answer = hasCache;
        co_return answer;
    }
    QCoro::Task<ToolList> autoInstallZvCliIfNeeded(ToolList tools) override
    {
        // The step is recorded before the failure check, so failing steps still show up in steps.
        steps.append(u"zv %1"_s.arg(executables(tools).join(u',')));
        if (zvFails)
            throw core::ProcessError(u"zv"_s, {}, u"install failed"_s, 1);
        // On success "zv" is appended, which is why the later Git step sees it in its input.
        tools.append(tool(u"zv"_s));
        co_return tools;
    }
    QCoro::Task<ToolList> autoConfigureGitIfNeeded(QString email, QString accountLabel,
                                                   QString displayName, ToolList tools) override
    {
        // The step is recorded before the failure check. The arguments come from the signed-in
        // user as the controller passes them.
        steps.append(u"git %1 %2 %3 %4"_s.arg(email, accountLabel, displayName,
                                              executables(tools).join(u',')));
        if (gitFails)
            throw core::ProcessError(u"git"_s, {}, u"config failed"_s, 128);
        // Appended only on success, so a failing Git step leaves the tool list as it was after the
        // zv step.
        tools.append(tool(u"git-configured"_s));
        co_return tools;
    }
    workspace::ToolCheckSession
    inspectToolsWithProgress(std::optional<workspace::GitIdentity> identity) override
    {
        // The identity is stored so tests can check what the controller asked for, and the
        // reporter's session is handed back for progress.
        checkIdentity = identity;
        return checkReporter.session();
    }
};

// The window's outward side, scripted.
class ScriptedPort final : public MainWindowPort
{
public:
    QStringList opened;
    bool openAnswer = true;
    QStringList confirmations;
    std::optional<bool> confirmAnswer;
    std::optional<QString> switcherAnswer;
    int switcherShown = 0;
    QStringList snackBars;
    QStringList routes;
    QList<std::optional<Snapshot>> searches;
    // Collected until drawFirstFrame, so a test decides when the window counts as drawn.
    std::vector<std::function<void()>> frameCallbacks;

    QCoro::Task<bool> openUrl(QString url) override
    {
        opened.append(url);
        const bool answer = openAnswer;
        co_return answer;
    }
    QCoro::Task<std::optional<bool>> confirmBrowserPage(QString title, QString body) override
    {
        confirmations.append(title + u" | "_s + body);
        const std::optional<bool> answer = confirmAnswer;
        co_return answer;
    }
    QCoro::Task<std::optional<QString>> showOrganizationSwitcher() override
    {
        ++switcherShown;
        const std::optional<QString> answer = switcherAnswer;
        co_return answer;
    }
    void showSnackBar(QString message) override { snackBars.append(message); }
    void replaceRoute(QString route) override { routes.append(route); }
    void openSearch(std::optional<Snapshot> snapshot) override { searches.append(snapshot); }
    void afterFirstFrame(std::function<void()> callback) override
    {
        frameCallbacks.push_back(std::move(callback));
    }
    void drawFirstFrame()
    {
        // std::exchange empties the list before running it, so callbacks added while running wait
        // for the next draw.
        for (auto &callback : std::exchange(frameCallbacks, {}))
            callback();
    }
};

// A deep link asking to open the project with id org-1-p1 in the fixture backend's first
// organisation.
const QString kOpenProjectLink = u"trelvix://open-project?projectId=org-1-p1"_s;

} // namespace

class TestMainScaffoldController : public QObject
{
    Q_OBJECT

    struct Fixture
    {
        // Members are built in declaration order and several take references to earlier ones: the
        // queue uses the bench clock, the tray the activator, deepLinks the link source, and
        // remoteConfig the preferences and platform. The controller is declared last, so it is
        // destroyed first.
        BackendTestBench bench;
        // Overrides the homepage and customer frontend base URLs that browserPages expects in its
        // opened pages.
        core::BuildSettingsOverride pages{
            core::BuildSettings::current()
                .with(core::kHomepageBaseUrlKey, u"https://home.example"_s)
                .with(core::kCustomerFrontendUrlKey, u"https://app.example"_s)};
        RecordingUrlOpener browser;
        core::FixedPlatformInfo platform;
        core::FixedPlatformPaths paths;
        std::unique_ptr<account::AuthSessionService> session;
        std::unique_ptr<account::DeveloperComputerService> computer;
        ScriptedWorkspace workspace;
        workspace::ToolInstallQueueService queue{bench.clock};
        RecordingActivator activator;
        core::TrayIconService tray{activator};
        FakeDeepLinkSource linkSource;
        core::PlatformDeepLinkService deepLinks{linkSource};
        remote::RemoteDevelopmentConfigService remoteConfig{bench.preferences, platform};
        ScriptedPort port;
        // Receives every snapshot the controller passes to its agent callback, in order.
        QList<Snapshot> agentSnapshots;
        std::unique_ptr<MainScaffoldController> controller;

        // A stored session restored against the fixture backend (signed in with "org-1" selected
        // unless the backend says otherwise), or none at all.
        void restore(bool withStoredSession = true)
        {
            if (withStoredSession) {
                // The access token expires an hour after the bench clock's current time, so
                // restoring treats it as valid. A refresh token is stored with it.
                const QString token =
                    FixturePlatformBackend::makeJwt(bench.clock.now().addSecs(3600));
                bench.credentials = MemoryCredentialStore(QMap<QString, QString>{
                    {QString::fromLatin1(account::AuthSessionService::accessTokenKey), token},
                    {QString::fromLatin1(account::AuthSessionService::refreshTokenKey),
                     u"refresh-1"_s}});
            }
            session = std::make_unique<account::AuthSessionService>(
                bench.http, bench.credentials, bench.preferences, bench.clock, browser);
            // The restore is awaited before the computer service is built on top of the session.
            runTask(session->restoreSession());
            computer = std::make_unique<account::DeveloperComputerService>(
                *session, bench.preferences, bench.credentials, bench.clock, platform, paths);
        }

        MainScaffoldController &open()
        {
            // Assigning over an existing controller destroys the old one, so a test that needs two
            // windows first moves the first one out of the fixture.
            controller = std::make_unique<MainScaffoldController>(
                MainScaffoldServices{
                    *session, *computer, workspace, queue, tray, deepLinks, remoteConfig,
                    bench.clock,
                    [this](const Snapshot &snapshot) { agentSnapshots.append(snapshot); }},
                port);
            // Lets the controller's start-up work, such as its first load request, begin before
            // the test inspects it.
            settle();
            return *controller;
        }

        // Opens the window and answers its first load.
        MainScaffoldController &openShowing(const Snapshot &first)
        {
            open();
            // Stops the whole run when the first load did not start, since every later step of
            // such a test depends on it.
            if (loads().size() != 1 || !controller->holder().isInitialLoading())
                qFatal("the first load did not start");
            loads().front().result.resolve(first);
            settle();
            // The windows of one process share the last section; these tests start on projects.
            controller->showSection(DesktopSection::projects);
            return *controller;
        }

        std::deque<ScriptedWorkspace::Load> &loads() { return workspace.loads; }

        // Registrations are matched by path suffix and heartbeats by path prefix, over all
        // requests the fixture server has recorded.
        QList<RecordedRequest> registrations() const
        {
            QList<RecordedRequest> found;
            for (const RecordedRequest &request : bench.server().requests()) {
                if (request.path.endsWith(u"/computers/register"_s))
                    found.append(request);
            }
            return found;
        }
        QList<RecordedRequest> heartbeats() const
        {
            QList<RecordedRequest> found;
            for (const RecordedRequest &request : bench.server().requests()) {
                if (request.path.startsWith(u"/computer-agent/"_s))
                    found.append(request);
            }
            return found;
        }
        // Counts GET requests whose path starts with the organisation's project list path.
        int projectListRequests(const QString &organizationId) const
        {
            int count = 0;
            for (const RecordedRequest &request : bench.server().requests()) {
                if (request.method == "GET" &&
                    request.path.startsWith(u"/my/organizations/"_s + organizationId))
                    ++count;
            }
            return count;
        }
    };

    std::unique_ptr<Fixture> m_f;
    // Collects every log record at warning level or above, so tests can check that a failure was
    // logged even when nothing was shown.
    QList<core::LogRecord> m_warnings;
    core::LogSubscription m_logs;

private Q_SLOTS:
    void initTestCase()
    {
        core::AppVersionInfo::initializeFrom(u"2.4.1+77"_s);
        core::AppLocalizations::setCurrent(core::lookupAppLocalizations(u"en"));
        // The subscription is kept as a member so the listener stays registered for the whole test
        // case.
        m_logs = core::KxLogger::addListener([this](const core::LogRecord &record) {
            if (record.level >= core::LogLevel::Warning)
                m_warnings.append(record);
        });
    }

    void init()
    {
        m_warnings.clear();
        m_f = std::make_unique<Fixture>();
    }

    void cleanup()
    {
        // The controller goes first, then settle lets its coroutines wind down before the services
        // it uses are destroyed.
        if (m_f && m_f->controller)
            m_f->controller.reset();
        settle();
        m_f.reset();
    }

    // --- set-up, deep links and the announcement ------------------------------------------------

    void aPendingLinkIsTakenUpAfterTheFirstFrameBeforeTheAnnouncement()
    {
        m_f->linkSource.start = kOpenProjectLink;
        // Initialising the deep-link service with a start link leaves that link pending before any
        // window exists.
        runTask(m_f->deepLinks.initialize());
        QVERIFY(m_f->deepLinks.pendingLink());
        m_f->restore();
        auto &controller = m_f->open();
        QCOMPARE(controller.screen(), MainScaffoldScreen::shell);
        QVERIFY(m_f->deepLinks.hasLinkHandler());
        // Nothing is activated before the first frame is drawn.
        QCOMPARE(m_f->activator.activations, 0);

        // The window comes forward from the frame callback itself; the announcement only
        // starts its requests afterwards.
        m_f->port.drawFirstFrame();
        // Counted right after the frame callbacks ran: the window has already been activated, but
        // no registration has been sent yet.
        const int registrationsWhenActivated = int(m_f->registrations().size());
        QCOMPARE(m_f->activator.activations, 1);
        QCOMPARE(registrationsWhenActivated, 0);
        QVERIFY(settleUntil([&] { return m_f->computer->isHeartbeatRunning(); }));
        QCOMPARE(m_f->registrations().size(), 1);
        // The registration is sent under the selected organisation.
        QVERIFY(m_f->registrations().front().path.contains(u"/org-1/"_s));
        QVERIFY(m_f->computer->isPresenceHeartbeat());
        // The open-project link showed the set-up view for its project and was consumed.
        QVERIFY(!m_f->deepLinks.pendingLink());
        QCOMPARE(controller.section(), DesktopSection::devSetup);
        QCOMPARE(controller.devSetupProjectFilter(), u"org-1-p1"_s);
        // The next window of this process starts where a first one does.
        controller.showSection(DesktopSection::projects);
    }

    void aLinkWhileSignedOutStaysPendingUntilTheSignIn()
    {
        // Restores without stored tokens, so the window opens signed out on the launch screen and
        // replaces the route with "/".
        m_f->restore(false);
        auto &controller = m_f->open();
        QVERIFY(m_f->session->isRestored());
        QCOMPARE(controller.screen(), MainScaffoldScreen::launch);
        QCOMPARE(m_f->port.routes, QStringList{u"/"_s});

        runTask(m_f->deepLinks.initialize());
        // Even while signed out the link brings the window forward once, but it stays pending and
        // nothing is registered.
        m_f->linkSource.deliver(kOpenProjectLink);
        settle();
        QCOMPARE(m_f->activator.activations, 1);
        QVERIFY(m_f->deepLinks.pendingLink());
        QVERIFY(m_f->registrations().isEmpty());

        QSignalSpy screens(&controller, &MainScaffoldController::screenChanged);
        const QString token = FixturePlatformBackend::makeJwt(m_f->bench.clock.now().addSecs(3600));
        // Signing in by storing a token and refreshing moves the window to the shell. That
        // consumes the link, activates the window a second time and starts the announcement.
        runTask(m_f->session->storeTokens(core::Json{{"id_token", token.toStdString()}}));
        runTask(m_f->session->refreshSession());
        settle();
        QVERIFY(m_f->session->isSignedIn());
        QVERIFY(screens.count() >= 1);
        QCOMPARE(controller.screen(), MainScaffoldScreen::shell);
        QCOMPARE(m_f->activator.activations, 2);
        QVERIFY(!m_f->deepLinks.pendingLink());
        QCOMPARE(controller.devSetupProjectFilter(), u"org-1-p1"_s);
        QVERIFY(settleUntil([&] { return m_f->computer->isHeartbeatRunning(); }));
        QCOMPARE(m_f->registrations().size(), 1);
        controller.showSection(DesktopSection::projects);
    }

    void aWindowBeforeTheRestoreWaitsOnTheLaunchBody()
    {
        // Tokens are stored but the session is not restored until later, so the window opens while
        // the restore is still outstanding.
        const QString token = FixturePlatformBackend::makeJwt(m_f->bench.clock.now().addSecs(3600));
        m_f->bench.credentials = MemoryCredentialStore(QMap<QString, QString>{
            {QString::fromLatin1(account::AuthSessionService::accessTokenKey), token}});
        m_f->session = std::make_unique<account::AuthSessionService>(
            m_f->bench.http, m_f->bench.credentials, m_f->bench.preferences, m_f->bench.clock,
            m_f->browser);
        m_f->computer = std::make_unique<account::DeveloperComputerService>(
            *m_f->session, m_f->bench.preferences, m_f->bench.credentials, m_f->bench.clock,
            m_f->platform, m_f->paths);
        auto &controller = m_f->open();
        QCOMPARE(controller.screen(), MainScaffoldScreen::launch);
        m_f->port.drawFirstFrame();
        QSignalSpy screens(&controller, &MainScaffoldController::screenChanged);

        // Once the restore finishes the window switches to the shell without replacing the route.
        runTask(m_f->session->restoreSession());
        settle();
        QCOMPARE(controller.screen(), MainScaffoldScreen::shell);
        QVERIFY(screens.count() >= 1);
        QVERIFY(m_f->port.routes.isEmpty());
        QVERIFY(settleUntil([&] { return m_f->computer->isHeartbeatRunning(); }));
        QCOMPARE(m_f->registrations().size(), 1);
    }

    void withoutOrganisationNothingIsAnnounced()
    {
        // With no organisations the user is signed in but none is selected, so only an
        // organisation reload is offered.
        m_f->bench.backend.setOrganizations("[]");
        m_f->restore();
        auto &controller = m_f->open();
        QVERIFY(m_f->session->isSignedIn());
        QVERIFY(!m_f->session->selectedOrganizationId());
        QVERIFY(controller.offersOrganizationReload());
        m_f->port.drawFirstFrame();
        // Waits a fixed time to show that no registration is sent later either.
        processEventsFor(100ms);
        QVERIFY(m_f->registrations().isEmpty());
        QVERIFY(!m_f->computer->isHeartbeatRunning());
    }

    void disposingMidAnnouncementStopsTheHeartbeatAndClearsTheLinkSlot()
    {
        // The registration reply is delayed 150 ms, so dispose lands while the announcement is
        // still in flight.
        m_f->bench.server()
            .routePrefix("POST", u"/my/organizations/"_s)
            .clear()
            .reply(FixtureReply::json(R"({"agentToken":"agent-1","computer":{"id":"computer-1",)"
                                      R"("publicHostname":"c1.example.org","overviewUrl":"",)"
                                      R"("randomHostname":"rnd-1"}})")
                       .delayed(150ms));
        m_f->restore();
        auto &controller = m_f->open();
        runTask(m_f->deepLinks.initialize());
        m_f->port.drawFirstFrame();
        QVERIFY(settleUntil([&] { return !m_f->registrations().isEmpty(); }));

        controller.dispose();
        QVERIFY(controller.isDisposed());
        // Dispose takes the controller off the deep-link service at once.
        QVERIFY(!m_f->deepLinks.hasLinkHandler());

        // The announcement ends after the window: its heartbeat is stopped right away.
        QVERIFY(settleUntil([&] { return !m_f->heartbeats().isEmpty(); }));
        processEventsFor(100ms);
        QVERIFY(!m_f->computer->isHeartbeatRunning());
        // Moving the clock 95 s ahead brings no further heartbeat, so the count stays at one.
        m_f->bench.clock.advance(95s);
        processEventsFor(100ms);
        QCOMPARE(m_f->heartbeats().size(), 1);

        // A link arriving now waits for the next window.
        const int activations = m_f->activator.activations;
        // With the window disposed the link is neither taken up nor brings anything forward.
        m_f->linkSource.deliver(kOpenProjectLink);
        settle();
        QCOMPARE(m_f->activator.activations, activations);
        QVERIFY(m_f->deepLinks.pendingLink());
    }

    void aWindowGoingAwayLeavesTheNextWindowsLinkSlot()
    {
        m_f->restore();
        m_f->open();
        // The second window is opened while the first still exists. Destroying the first
        // afterwards must not remove the second window's link handler.
        auto first = std::move(m_f->controller);
        auto &second = m_f->open();
        first.reset();
        QVERIFY(m_f->deepLinks.hasLinkHandler());
        runTask(m_f->deepLinks.initialize());
        m_f->linkSource.deliver(kOpenProjectLink);
        settle();
        QCOMPARE(m_f->activator.activations, 1);
        QVERIFY(!second.isDisposed());
    }

    // Signing out replaces the route with "/", returns to the launch screen and opens the logout
    // page in the browser once.
    void theSignInRouteFollowsTheSignOut()
    {
        m_f->restore();
        auto &controller = m_f->openShowing(snapshotFor(u"root"_s));
        QVERIFY(m_f->port.routes.isEmpty());
        runTask(controller.logout());
        settle();
        QCOMPARE(m_f->port.routes, QStringList{u"/"_s});
        QCOMPARE(controller.screen(), MainScaffoldScreen::launch);
        QCOMPARE(m_f->browser.opened.size(), 1);
        QCOMPARE(m_f->browser.opened.front().path(),
                 QString::fromLatin1(FixturePlatformBackend::logoutPath));
    }

    // --- organisations --------------------------------------------------------------------------

    void theSelectedOrganisationIsReloadedAgainForTheSession()
    {
        m_f->restore();
        const Snapshot first = snapshotFor(u"first"_s, {u"org-1-p1"_s});
        auto &controller = m_f->openShowing(first);
        QSignalSpy panes(&controller, &MainScaffoldController::tabPaneChanged);

        // Selecting the organisation that is already selected still starts a new load. It reuses
        // the shown snapshot's tools and expects the user's Git identity.
        QCoro::Task<> selecting = controller.selectOrganization(u"org-1"_s);
        settle();
        QCOMPARE(m_f->loads().size(), size_t(2));
        const auto &load = m_f->loads().back();
        QCOMPARE(load.organizationId, u"org-1"_s);
        QCOMPARE(load.options.reuseToolsFrom, first);
        QVERIFY(load.options.expectedGitIdentity ==
                (workspace::GitIdentity{u"Ada Lovelace"_s, u"ada@example.org"_s}));
        // The expanded-projects revision and the tab pane change as soon as the selection starts,
        // before its load resolves.
        QCOMPARE(controller.expandedProjectsRevision(), 1);
        QVERIFY(panes.count() >= 1);

        const Snapshot patched = snapshotFor(u"patched"_s, {u"org-1-p1"_s});
        // The resolved snapshot becomes the holder's snapshot and is also handed to the agent
        // callback.
        m_f->loads().back().result.resolve(patched);
        QVERIFY(runTask(std::move(selecting)));
        QCOMPARE(controller.holder().snapshot(), patched);
        QCOMPARE(m_f->agentSnapshots.last(), patched);
    }

    void theProjectFilterFollowsTheNewProjectList_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("kept");
        // The set-up filter is kept only if its project is also in the new organisation's list.
        QTest::newRow("only in the old organisation") << u"org-1-p1"_s << false;
        QTest::newRow("in both organisations") << u"shared"_s << true;
    }

    void theProjectFilterFollowsTheNewProjectList()
    {
        QFETCH(QString, filter);
        QFETCH(bool, kept);
        // The second organisation's backend list holds only the project "shared".
        m_f->bench.backend.setProjects(
            u"org-2"_s,
            R"([{"id":"shared","name":"Shared","slug":"shared","accessLevel":"developer",)"
            R"("createdAt":"2026-01-02T03:04:05Z","repositories":[]}])");
        m_f->restore();
        auto &controller = m_f->openShowing(snapshotFor(u"first"_s));
        controller.activateDevSetupTab(filter);
        QCOMPARE(controller.section(), DesktopSection::devSetup);
        QCOMPARE(controller.devSetupProjectFilter(), filter);

        QCoro::Task<> selecting = controller.selectOrganization(u"org-2"_s);
        QVERIFY(settleUntil([&] { return m_f->loads().size() == 2; }));
        QCOMPARE(m_f->session->selectedOrganizationId(), u"org-2"_s);
        QCOMPARE(m_f->loads().back().projectIds, QStringList{u"shared"_s});
        // The filter is already settled while the load is still pending, so it follows the fetched
        // project list rather than the snapshot.
        QCOMPARE(controller.devSetupProjectFilter().has_value(), kept);
        m_f->loads().back().result.resolve(snapshotFor(u"org-2"_s, {u"shared"_s}));
        QVERIFY(runTask(std::move(selecting)));
    }

    void inTheSettingsTheOrganisationChangeReturnsBeforeTheReload()
    {
        m_f->restore();
        auto &controller = m_f->openShowing(snapshotFor(u"first"_s));
        runTask(controller.selectDesktopSection(DesktopSection::settings));
        // In the settings section the selection returns before its load finishes. The load is
        // resolved afterwards and still applied.
        QVERIFY(runTask(controller.selectOrganization(u"org-2"_s)));
        QCOMPARE(m_f->loads().size(), size_t(2));
        QVERIFY(!m_f->loads().back().result.isDone());
        m_f->loads().back().result.resolve(snapshotFor(u"org-2"_s));
        settle();
        QCOMPARE(controller.holder().snapshot()->workspaceRoot, u"org-2"_s);
    }

    void theSlowerLoadOfAnEarlierOrganisationLoses()
    {
        m_f->restore();
        auto &controller = m_f->openShowing(snapshotFor(u"first"_s));
        // Two selections overlap: load 1 is for the second organisation and load 2 is back to the
        // first.
        QCoro::Task<> toSecond = controller.selectOrganization(u"org-2"_s);
        QVERIFY(settleUntil([&] { return m_f->loads().size() == 2; }));
        QCoro::Task<> backToFirst = controller.selectOrganization(u"org-1"_s);
        QVERIFY(settleUntil([&] { return m_f->loads().size() == 3; }));

        m_f->loads().at(2).result.resolve(snapshotFor(u"org-1 again"_s));
        QVERIFY(runTask(std::move(backToFirst)));
        // The older load resolves last but is not applied; the snapshot from the later selection
        // stays shown and stays the last one given to the agent.
        m_f->loads().at(1).result.resolve(snapshotFor(u"org-2"_s));
        QVERIFY(runTask(std::move(toSecond)));
        QCOMPARE(controller.holder().snapshot()->workspaceRoot, u"org-1 again"_s);
        QCOMPARE(m_f->agentSnapshots.last().workspaceRoot, u"org-1 again"_s);
    }

    void aFailedOrganisationLoadReachesTheCaller()
    {
        m_f->restore();
        auto &controller = m_f->openShowing(snapshotFor(u"first"_s));
        // The project list request for the second organisation fails with status 500.
        m_f->bench.server()
            .routePrefix("GET", u"/my/organizations/org-2"_s)
            .reply(FixtureReply::json(R"({"message":"kaputt"})", 500));
        bool failed = false;
        try {
            runTask(controller.selectOrganization(u"org-2"_s));
        } catch (const core::Error &) {
            failed = true;
        }
        QVERIFY(failed);
        // The error reaches the caller as a core::Error, and no snapshot load is started.
        QCOMPARE(m_f->loads().size(), size_t(1));
    }

    void theSwitcherSelectsOnlyAnotherOrganisation_data()
    {
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::addColumn<int>("expectedLoads");
        // Dismissing the switcher or picking the already selected organisation starts no load;
        // only another organisation does.
        QTest::newRow("dismissed") << std::optional<QString>() << 1;
        QTest::newRow("the selected one") << std::optional<QString>(u"org-1"_s) << 1;
        QTest::newRow("another") << std::optional<QString>(u"org-2"_s) << 2;
    }

    void theSwitcherSelectsOnlyAnotherOrganisation()
    {
        QFETCH(std::optional<QString>, answer);
        QFETCH(int, expectedLoads);
        m_f->restore();
        auto &controller = m_f->openShowing(snapshotFor(u"first"_s));
        m_f->port.switcherAnswer = answer;
        QCoro::Task<> switching = controller.showOrganizationSwitcher();
        // Waits until either the switcher task has ended or the second load has started, whichever
        // applies to the row.
        QVERIFY(settleUntil([&] { return switching.isReady() || m_f->loads().size() == 2; }));
        QCOMPARE(m_f->port.switcherShown, 1);
        if (expectedLoads == 2)
            m_f->loads().back().result.resolve(snapshotFor(u"org-2"_s));
        QVERIFY(runTask(std::move(switching)));
        QCOMPARE(int(m_f->loads().size()), expectedLoads);
        // A dismissed switcher leaves the first organisation selected.
        QCOMPARE(m_f->session->selectedOrganizationId(), answer.value_or(u"org-1"_s));
    }

    void theSidebarReloadRunsOnceAndAlwaysEnds()
    {
        m_f->restore();
        auto &controller = m_f->openShowing(snapshotFor(u"first"_s));
        QSignalSpy sidebar(&controller, &MainScaffoldController::sidebarChanged);
        QCoro::Task<> reloading = controller.reloadOrganizationsFromSidebar();
        // The reloading flag is set before the task has been awaited at all.
        QVERIFY(controller.organizationsReloading());
        const int userRequests = int(m_f->bench.server().requests("GET", u"/auth/me"_s).size());
        // A second press while it runs does nothing.
        QVERIFY(runTask(controller.reloadOrganizationsFromSidebar()));
        QVERIFY(settleUntil([&] { return m_f->loads().size() == 2; }));
        // The reload fetches the user exactly once.
        QCOMPARE(int(m_f->bench.server().requests("GET", u"/auth/me"_s).size()), userRequests + 1);
        // The quiet restart reuses the tools.
        QCOMPARE(m_f->loads().back().options.reuseToolsFrom->workspaceRoot, u"first"_s);
        // The reload runs quietly: no progress bar while its load is pending.
        QVERIFY(!controller.holder().showsProgressBar());
        m_f->loads().back().result.resolve(snapshotFor(u"reloaded"_s));
        QVERIFY(runTask(std::move(reloading)));
        QVERIFY(!controller.organizationsReloading());
        // The sidebar changes at least once when the reload starts and once when it ends.
        QVERIFY(sidebar.count() >= 2);

        // A failing reload ends the same way, without a message.
        m_f->bench.server()
            .route("GET", u"/auth/me"_s)
            .clear()
            .reply(FixtureReply::json(R"({"message":"down"})", 503));
        QVERIFY(runTask(controller.reloadOrganizationsFromSidebar()));
        QVERIFY(!controller.organizationsReloading());
        QVERIFY(m_f->port.snackBars.isEmpty());
        // The failure is only logged as a warning; no snack bar is shown.
        QVERIFY(!m_warnings.isEmpty());
    }

    // --- sections -------------------------------------------------------------------------------

    void theLastSectionCarriesOverToTheNextWindow()
    {
        m_f->restore();
        auto &first = m_f->openShowing(snapshotFor(u"first"_s));
        runTask(first.selectDesktopSection(DesktopSection::remoteDevelopment));
        // Only the last selected section carries over; the remote development selection before it
        // does not.
        runTask(first.selectDesktopSection(DesktopSection::settings));
        m_f->controller.reset();

        // A new controller starts in the section the previous one left.
        auto &second = m_f->open();
        QCOMPARE(second.section(), DesktopSection::settings);
        runTask(second.selectDesktopSection(DesktopSection::remoteDevelopment));
        m_f->controller.reset();
        QCOMPARE(m_f->open().section(), DesktopSection::remoteDevelopment);
    }

    void theProjectsSectionReloadsItsList_data()
    {
        QTest::addColumn<bool>("listChanges");
        QTest::addColumn<int>("expectedLoads");
        // The project list is fetched once in both rows, but a snapshot load starts only when the
        // list has changed.
        QTest::newRow("unchanged list") << false << 1;
        QTest::newRow("changed list") << true << 2;
    }

    void theProjectsSectionReloadsItsList()
    {
        QFETCH(bool, listChanges);
        QFETCH(int, expectedLoads);
        m_f->restore();
        auto &controller = m_f->openShowing(snapshotFor(u"first"_s));
        runTask(controller.selectDesktopSection(DesktopSection::settings));
        if (listChanges) {
            m_f->bench.backend.setProjects(
                u"org-1"_s, R"([{"id":"new","name":"New","slug":"new","accessLevel":"developer",)"
                            R"("createdAt":"2026-01-02T03:04:05Z","repositories":[]}])");
        }
        const int before = m_f->projectListRequests(u"org-1"_s);
        QCoro::Task<> activating = controller.selectDesktopSection(DesktopSection::projects);
        QCOMPARE(controller.section(), DesktopSection::projects);
        // Waits until either the activation has ended or the expected load has started, whichever
        // applies to the row.
        QVERIFY(settleUntil(
            [&] { return activating.isReady() || int(m_f->loads().size()) == expectedLoads; }));
        if (expectedLoads == 2)
            m_f->loads().back().result.resolve(snapshotFor(u"reloaded"_s));
        QVERIFY(runTask(std::move(activating)));
        QCOMPARE(m_f->projectListRequests(u"org-1"_s), before + 1);
        QCOMPARE(int(m_f->loads().size()), expectedLoads);

        // Already shown: nothing is reloaded.
        QVERIFY(runTask(controller.activateProjectsTab()));
        QCOMPARE(m_f->projectListRequests(u"org-1"_s), before + 1);
    }

    void traySectionTargets_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("expectedSection");
        // The main window target keeps the remote development section the test selected
        // beforehand; the other targets open their own section.
        QTest::newRow("main window") << int(core::TrayNavigationTarget::mainWindow)
                                     << int(DesktopSection::remoteDevelopment);
        QTest::newRow("developer set-up")
            << int(core::TrayNavigationTarget::developerSetup) << int(DesktopSection::devSetup);
        QTest::newRow("settings") << int(core::TrayNavigationTarget::settings)
                                  << int(DesktopSection::settings);
        QTest::newRow("projects") << int(core::TrayNavigationTarget::projects)
                                  << int(DesktopSection::projects);
    }

    void traySectionTargets()
    {
        QFETCH(int, target);
        QFETCH(int, expectedSection);
        m_f->restore();
        auto &controller = m_f->openShowing(snapshotFor(u"first"_s));
        // A project filter is set first, so the test can see whether the tray target clears it.
        controller.activateDevSetupTab(u"org-1-p1"_s);
        runTask(controller.selectDesktopSection(DesktopSection::remoteDevelopment));
        QCOMPARE(controller.devSetupProjectFilter(), u"org-1-p1"_s);

        m_f->tray.setNavigationTarget(core::TrayNavigationTarget(target));
        settle();
        QCOMPARE(int(controller.section()), expectedSection);
        // The tray's navigation target is consumed once the controller has acted on it.
        QVERIFY(!m_f->tray.navigationTarget());
        // The set-up section from the tray shows every tool.
        QCOMPARE(controller.devSetupProjectFilter().has_value(),
                 expectedSection != int(DesktopSection::devSetup));
    }

    void sectionTitles()
    {
        QCOMPARE(desktopSectionTitle(DesktopSection::projects), u"Projects"_s);
        QCOMPARE(desktopSectionTitle(DesktopSection::remoteDevelopment), u"Remote development"_s);
        QCOMPARE(desktopSectionTitle(DesktopSection::devSetup), u"Dev setup"_s);
        QCOMPARE(desktopSectionTitle(DesktopSection::settings), u"Settings"_s);
    }

    // --- tool check -----------------------------------------------------------------------------

    void theToolCheckCompletesWhateverItsStepsDo_data()
    {
        QTest::addColumn<bool>("zvFails");
        QTest::addColumn<bool>("gitFails");
        QTest::addColumn<QStringList>("expectedSteps");
        // The zv step always runs first with the checked tools. The Git step sees "zv" only when
        // the zv step succeeded, and a failing step does not stop the check.
        const QString zv = u"zv git,node"_s;
        const QString gitAfterZv =
            u"git ada@example.org ada@example.org Ada Lovelace git,node,zv"_s;
        const QString gitWithoutZv = u"git ada@example.org ada@example.org Ada Lovelace git,node"_s;
        QTest::newRow("both pass") << false << false << QStringList{zv, gitAfterZv};
        QTest::newRow("the CLI install fails") << true << false << QStringList{zv, gitWithoutZv};
        QTest::newRow("the Git step fails") << false << true << QStringList{zv, gitAfterZv};
        QTest::newRow("both fail") << true << true << QStringList{zv, gitWithoutZv};
    }

    void theToolCheckCompletesWhateverItsStepsDo()
    {
        QFETCH(bool, zvFails);
        QFETCH(bool, gitFails);
        QFETCH(QStringList, expectedSteps);
        // Without cached tool statuses the window opens on the tool check and starts no load.
        m_f->workspace.hasCache = false;
        m_f->workspace.zvFails = zvFails;
        m_f->workspace.gitFails = gitFails;
        m_f->restore();
        auto &controller = m_f->open();
        QCOMPARE(controller.screen(), MainScaffoldScreen::toolCheck);
        QVERIFY(m_f->loads().empty());

        const workspace::ToolCheckSession check = controller.startToolCheck();
        QVERIFY(check.isValid());
        // startToolCheck passes the signed-in user's Git identity to the workspace.
        QVERIFY(m_f->workspace.checkIdentity ==
                (workspace::GitIdentity{u"Ada Lovelace"_s, u"ada@example.org"_s}));

        QSignalSpy screens(&controller, &MainScaffoldController::screenChanged);
        QVERIFY(runTask(controller.completeToolCheckWithGit({tool(u"git"_s), tool(u"node"_s)})));
        QCOMPARE(m_f->workspace.steps, expectedSteps);
        QCOMPARE(controller.screen(), MainScaffoldScreen::shell);
        // The check ends in exactly one screen change, and each failing step adds one warning.
        QCOMPARE(screens.count(), 1);
        QCOMPARE(int(m_warnings.size()), int(zvFails) + int(gitFails));

        // Without a snapshot the first load starts now.
        QCOMPARE(m_f->loads().size(), size_t(1));
        QVERIFY(controller.holder().isInitialLoading());
    }

    void theToolCheckOverASnapshotKeepsTheCheckedList()
    {
        m_f->restore();
        auto &controller = m_f->openShowing(snapshotFor(u"first"_s, {u"org-1-p1"_s}));
        // Requesting a tool check over a shown snapshot switches to the tool-check screen without
        // a new load.
        controller.holder().requestToolCheck();
        QCOMPARE(controller.screen(), MainScaffoldScreen::toolCheck);
        m_f->workspace.gitFails = true;
        QVERIFY(runTask(controller.completeToolCheckWithGit({tool(u"git"_s), tool(u"node"_s)})));
        QCOMPARE(controller.screen(), MainScaffoldScreen::shell);
        // The snapshot takes the checked list after the zv step; the failing Git step added
        // nothing.
        QCOMPARE(executables(controller.holder().snapshot()->tools),
                 (QStringList{u"git"_s, u"node"_s, u"zv"_s}));
    }

    void withoutUserNameTheGitStepIsLeftOut()
    {
        // A user name made only of spaces leaves the Git step out, so only the zv step is
        // recorded.
        m_f->bench.backend.setUser(R"({"id":"u1","username":"ada","email":"ada@example.org",)"
                                   R"("name":"  "})");
        m_f->workspace.hasCache = false;
        m_f->restore();
        auto &controller = m_f->open();
        QVERIFY(runTask(controller.completeToolCheckWithGit({tool(u"git"_s)})));
        QCOMPARE(m_f->workspace.steps, QStringList{u"zv git"_s});
        QCOMPARE(controller.screen(), MainScaffoldScreen::shell);
    }

    // --- browser pages --------------------------------------------------------------------------

    void browserPages_data()
    {
        QTest::addColumn<int>("page"); // 0 help, 1 documentation, 2 more settings
        QTest::addColumn<std::optional<bool>>("confirmation");
        QTest::addColumn<bool>("platformOpens");
        QTest::addColumn<QStringList>("expectedOpened");
        QTest::addColumn<QStringList>("expectedSnackBars");
        const QString help = u"https://home.example/en/support/"_s;
        const QString docs = u"https://home.example/en/docs/"_s;
        const QString settings = u"https://app.example/settings"_s;
        // Help and documentation ask for confirmation first: a refusal or a dismissed dialog opens
        // nothing. More settings opens without a dialog. When the platform refuses to open a page,
        // a snack bar names that page.
        QTest::newRow("help cancelled")
            << 0 << std::optional<bool>(false) << true << QStringList{} << QStringList{};
        QTest::newRow("help dismissed")
            << 0 << std::optional<bool>() << true << QStringList{} << QStringList{};
        QTest::newRow("help opened")
            << 0 << std::optional<bool>(true) << true << QStringList{help} << QStringList{};
        QTest::newRow("help refused")
            << 0 << std::optional<bool>(true) << false << QStringList{help}
            << QStringList{u"Help page could not be opened"_s};
        QTest::newRow("documentation opened")
            << 1 << std::optional<bool>(true) << true << QStringList{docs} << QStringList{};
        QTest::newRow("more settings without dialog")
            << 2 << std::optional<bool>() << true << QStringList{settings} << QStringList{};
        QTest::newRow("more settings refused")
            << 2 << std::optional<bool>() << false << QStringList{settings}
            << QStringList{u"More settings could not be opened"_s};
    }

    void browserPages()
    {
        QFETCH(int, page);
        QFETCH(std::optional<bool>, confirmation);
        QFETCH(bool, platformOpens);
        QFETCH(QStringList, expectedOpened);
        QFETCH(QStringList, expectedSnackBars);
        m_f->restore();
        auto &controller = m_f->openShowing(snapshotFor(u"first"_s));
        m_f->port.confirmAnswer = confirmation;
        m_f->port.openAnswer = platformOpens;
        if (page == 0)
            QVERIFY(runTask(controller.openHelp()));
        else if (page == 1)
            QVERIFY(runTask(controller.openDocs()));
        else
            QVERIFY(runTask(controller.openMoreSettings()));
        QCOMPARE(m_f->port.opened, expectedOpened);
        QCOMPARE(m_f->port.snackBars, expectedSnackBars);
        // Only the pages with a confirmation step record a confirmation.
        QCOMPARE(m_f->port.confirmations.size(), page == 2 ? 0 : 1);
        if (page == 0)
            QCOMPARE(m_f->port.confirmations.front(),
                     u"Open help in browser | The Trelvix help page will open in your browser."_s);
    }

    // --- the rest -------------------------------------------------------------------------------

    void theSearchGetsTheSnapshotOfTheMoment()
    {
        m_f->restore();
        auto &controller = m_f->open();
        // Before the first load resolves the search is opened with no snapshot, and afterwards
        // with the resolved one.
        controller.openSearch();
        const Snapshot first = snapshotFor(u"first"_s);
        m_f->loads().front().result.resolve(first);
        settle();
        controller.openSearch();
        const QList<std::optional<Snapshot>> expected{std::nullopt, first};
        QCOMPARE(m_f->port.searches, expected);
    }

    void theQueueRebuildsHeaderAndWorkspacePane()
    {
        m_f->restore();
        auto &controller = m_f->open();
        QSignalSpy header(&controller, &MainScaffoldController::headerChanged);
        QSignalSpy pane(&controller, &MainScaffoldController::workspacePaneChanged);
        // Clearing finished tasks rebuilds the header and the workspace pane exactly once each.
        m_f->queue.clearFinished();
        QCOMPARE(header.count(), 1);
        QCOMPARE(pane.count(), 1);
        controller.dispose();
        // After dispose the controller no longer reacts to the queue.
        m_f->queue.clearFinished();
        QCOMPARE(header.count(), 1);
    }
};

// QTEST_GUILESS_MAIN uses a QCoreApplication, since these tests create no widgets.
QTEST_GUILESS_MAIN(TestMainScaffoldController)
#include "tst_main_scaffold_controller.moc"
