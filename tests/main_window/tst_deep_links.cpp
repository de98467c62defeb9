/*
 * Drives a real main-window controller through the fixture's link source, session and fake server.
 * The tests check how deep links are queued, handed to the window's parts and cleared, how the
 * remote-development overview opens in local and cloud mode, and how the missing-tools prompts
 * lead to the dev-setup section. ScriptedParts stands in for the open-with and install-tools
 * actions and can fail each run or hold it on a PendingResult. init() gives each test a fresh
 * fixture, and cleanup() resolves every held run and settles before destroying it, so no coroutine
 * is left waiting on a destroyed fixture.
 */
#include "controller_test_fixture.h"

#include "core/json.h"
#include "core/l10n/app_localizations.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::main_window;
using namespace quorrel::test::controller;
using quorrel::test::FixtureReply;
using quorrel::test::PendingResult;
using quorrel::test::runTask;

// Registered so these types can serve as data-table columns read with QFETCH below.
Q_DECLARE_METATYPE(quorrel::remote::RemoteDevelopmentNetworkAccess)
Q_DECLARE_METATYPE(std::optional<quorrel::main_window::MissingDevToolsDialogResult>)

namespace {

// Its project id org-1-p1 is among the projects of the snapshot that openSignedIn shows.
const QString kOpenProject = u"trelvix://open-project?projectId=org-1-p1"_s;

QString remoteSessionPath()
{
    return u"/auth/remote-development/session"_s;
}

// The window's parts as a deep link reaches them: each call is recorded and waits for the test
// when held.
struct ScriptedParts
{
    QList<core::PlatformAppDeepLink> openWith;
    QList<core::PlatformAppDeepLink> installTools;
    // A deque keeps earlier PendingResults in place while new ones are appended, so a test can
    // resolve the front and back entries separately.
    std::deque<PendingResult<bool>> held;
    bool hold = false;
    bool fail = false;

    DeepLinkActions actions()
    {
        DeepLinkActions actions;
        actions.openWith = [this](core::PlatformAppDeepLink link) {
            openWith.append(link);
            return run();
        };
        actions.installTools = [this](core::PlatformAppDeepLink link) {
            installTools.append(link);
            return run();
        };
        return actions;
    }

    // With fail set, the run throws before anything is held; with hold set, it appends a
    // PendingResult and waits until the test resolves it.
    QCoro::Task<> run()
    {
        if (fail)
            throw core::StateError(u"the project could not be opened"_s);
        if (!hold)
            co_return;
        held.emplace_back();
        QCoro::Task<bool> waiting = held.back().task();
        co_await waiting;
    }
};

} // namespace

class TestDeepLinks : public QObject
{
    Q_OBJECT

    std::unique_ptr<ControllerFixture> m_f;
    ScriptedParts m_parts;

    // Restores a signed-in session, opens the window on a snapshot that holds org-1-p1, and wires
    // the scripted parts. Only then does it initialise the link handler, so links delivered later
    // find the actions in place.
    MainScaffoldController &openSignedIn()
    {
        m_f->restore();
        MainScaffoldController &controller =
            m_f->openShowing(snapshotFor(u"first"_s, {u"org-1-p1"_s}));
        controller.setDeepLinkActions(m_parts.actions());
        runTask(m_f->deepLinks.initialize());
        return controller;
    }

    void deliver(const QString &uri)
    {
        // Every delivery is followed by settle(), so the link's handling has run before the test
        // checks any state.
        m_f->linkSource.deliver(uri);
        settle();
    }

private slots:
    void initTestCase()
    {
        core::AppLocalizations::setCurrent(*core::AppLocalizations::forLanguage(u"en"));
    }

    void init()
    {
        // m_parts outlives each fixture, so it is reset here to drop the links and holds recorded
        // by the previous test.
        m_parts = ScriptedParts();
        m_f = std::make_unique<ControllerFixture>();
    }

    void cleanup()
    {
        // Held runs are resolved first, so their coroutines finish while the fixture they touch
        // still exists.
        for (auto &held : m_parts.held)
            held.resolve(true);
        settle();
        m_f.reset();
    }

    // --- deep links -----------------------------------------------------------------------------

    void signedOutTheWindowComesForwardAndTheLinkRunsAfterTheSignIn()
    {
        // While signed out, the link only brings the window forward and stays pending; the filter
        // is set once the refreshed session and its snapshot arrive, together with a second
        // activation.
        m_f->restore(false);
        MainScaffoldController &controller = m_f->open();
        controller.setDeepLinkActions(m_parts.actions());
        runTask(m_f->deepLinks.initialize());
        deliver(kOpenProject);
        QCOMPARE(m_f->activator.activations, 1);
        QVERIFY(m_f->deepLinks.pendingLink());
        QCOMPARE(controller.devSetupProjectFilter(), std::nullopt);

        m_f->workspace.answerAtOnce = snapshotFor(u"signed in"_s, {u"org-1-p1"_s});
        // A token valid for one hour past the bench clock keeps the refreshed session signed in.
        const QString token =
            test::FixturePlatformBackend::makeJwt(m_f->bench.clock.now().addSecs(3600));
        runTask(m_f->session->storeTokens(core::Json{{"id_token", token.toStdString()}}));
        runTask(m_f->session->refreshSession());
        QVERIFY(settleUntil([&] { return !m_f->deepLinks.pendingLink(); }));
        QCOMPARE(controller.section(), DesktopSection::devSetup);
        QCOMPARE(controller.devSetupProjectFilter(), u"org-1-p1"_s);
        QCOMPARE(m_f->activator.activations, 2);
    }

    void thePendingStartLinkRunsAfterTheFirstFrame()
    {
        // The start link is set before initialising, so it is pending from the outset; the action
        // must not run until the first frame is drawn, even though the window already has its
        // actions.
        m_f->linkSource.start = u"trelvix://install-tools?projectId=org-1-p1&remote=1"_s;
        runTask(m_f->deepLinks.initialize());
        m_f->restore();
        MainScaffoldController &controller = m_f->openShowing(snapshotFor(u"first"_s));
        controller.setDeepLinkActions(m_parts.actions());
        QVERIFY(m_parts.installTools.isEmpty());
        m_f->port.drawFirstFrame();
        QVERIFY(settleUntil([&] { return !m_f->deepLinks.pendingLink(); }));
        QCOMPARE(m_parts.installTools.size(), 1);
        QCOMPARE(m_parts.installTools.front().projectId, u"org-1-p1"_s);
        QVERIFY(m_parts.installTools.front().remote);
    }

    void theOrganisationSlug_data()
    {
        // A matching slug keeps org-1 with no list load, and blanks around it are trimmed. org-two
        // switches to org-2 and loads its project list and a snapshot once each. An unknown slug,
        // or one that differs only in letter case, keeps org-1.
        QTest::addColumn<QString>("slug");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("projectListLoads");
        QTest::newRow("the selected one") << u"org-one"_s << u"org-1"_s << 0;
        QTest::newRow("blanks around the selected one") << u"%20org-one%20"_s << u"org-1"_s << 0;
        QTest::newRow("another one") << u"org-two"_s << u"org-2"_s << 1;
        QTest::newRow("unknown") << u"nobody"_s << u"org-1"_s << 0;
        QTest::newRow("only in another case") << u"ORG-TWO"_s << u"org-1"_s << 0;
    }

    void theOrganisationSlug()
    {
        QFETCH(QString, slug);
        QFETCH(QString, selected);
        QFETCH(int, projectListLoads);
        MainScaffoldController &controller = openSignedIn();
        m_f->workspace.answerAtOnce = snapshotFor(u"after"_s, {u"org-1-p1"_s});
        // Counts are taken as differences from their values before the link, since opening the
        // window has already loaded once.
        const int before = m_f->projectListRequests(selected);
        const int snapshotLoads = int(m_f->loads().size());

        deliver(u"trelvix://open-project?projectId=org-1-p1&organizationSlug="_s + slug);
        QVERIFY(settleUntil([&] { return !m_f->deepLinks.pendingLink(); }));
        QCOMPARE(m_f->session->selectedOrganizationId(), selected);
        QCOMPARE(m_f->projectListRequests(selected) - before, projectListLoads);
        QCOMPARE(int(m_f->loads().size()) - snapshotLoads, projectListLoads);
        QCOMPARE(controller.section(), DesktopSection::devSetup);
        QCOMPARE(controller.devSetupProjectFilter(), u"org-1-p1"_s);
    }

    void anOpenProjectLinkFiltersAlsoForAnUnknownProject()
    {
        MainScaffoldController &controller = openSignedIn();
        QCOMPARE(controller.expandedProjectsRevision(), 0);
        // An unknown id still sets the filter and raises the expanded revision once, and no extra
        // snapshot load follows.
        deliver(u"trelvix://open-project?projectId=nowhere-42"_s);
        QCOMPARE(controller.section(), DesktopSection::devSetup);
        QCOMPARE(controller.devSetupProjectFilter(), u"nowhere-42"_s);
        QCOMPARE(controller.expandedProjectsRevision(), 1);
        QVERIFY(!m_f->deepLinks.pendingLink());
        QCOMPARE(m_f->loads().size(), size_t(1));
    }

    void theKindsReachTheirParts_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<int>("openWith");
        QTest::addColumn<int>("installTools");
        QTest::newRow("open with")
            << u"trelvix://open-with?projectId=org-1-p1&tool=cursor"_s << 1 << 0;
        // The install-tools row uses another scheme, written without slashes, and still reaches
        // its part.
        QTest::newRow("install tools") << u"olmuth:install-tools?projectId=org-1-p1"_s << 0 << 1;
    }

    void theKindsReachTheirParts()
    {
        QFETCH(QString, uri);
        QFETCH(int, openWith);
        QFETCH(int, installTools);
        MainScaffoldController &controller = openSignedIn();
        deliver(uri);
        QCOMPARE(m_parts.openWith.size(), openWith);
        QCOMPARE(m_parts.installTools.size(), installTools);
        QVERIFY(!m_f->deepLinks.pendingLink());
        // These kinds leave the section on projects, unlike open-project, which switches to dev
        // setup.
        QCOMPARE(controller.section(), DesktopSection::projects);
        if (openWith)
            QCOMPARE(m_parts.openWith.front().tool, u"cursor"_s);
    }

    void aFailureKeepsTheLink()
    {
        MainScaffoldController &controller = openSignedIn();
        m_parts.fail = true;
        // The link is parsed here as well, so the pending link can be compared with it as a whole.
        const auto link = core::parsePlatformAppDeepLink(
            QUrl(u"trelvix://open-with?projectId=org-1-p1&tool=cursor"_s));
        QVERIFY(link);
        deliver(u"trelvix://open-with?projectId=org-1-p1&tool=cursor"_s);
        QCOMPARE(m_parts.openWith.size(), 1);
        QCOMPARE(m_f->deepLinks.pendingLink(), link);
        bool failed = false;
        try {
            // Calling the handler directly shows that the part's error reaches the caller and
            // still leaves the link pending.
            runTask(controller.handleAppDeepLink(*link));
        } catch (const core::Error &) {
            failed = true;
        }
        QVERIFY(failed);
        QCOMPARE(m_f->deepLinks.pendingLink(), link);

        // A failed organisation switch keeps it as well, before anything acts.
        m_parts.fail = false;
        // The organisation lookup for org-2 answers 500. The assertions then show one project-list
        // request for org-2, a second open-with call, and the org-2-p1 link still pending.
        m_f->bench.server()
            .routePrefix("GET", u"/my/organizations/org-2"_s)
            .reply(FixtureReply::json(R"({"message":"kaputt"})", 500));
        deliver(u"trelvix://open-with?projectId=org-2-p1&tool=cursor&organizationSlug=org-two"_s);
        QVERIFY(settleUntil([&] { return m_f->projectListRequests(u"org-2"_s) == 1; }));
        settle();
        QCOMPARE(m_f->deepLinks.pendingLink()->projectId, u"org-2-p1"_s);
        QCOMPARE(m_parts.openWith.size(), 2);
        QVERIFY(m_f->deepLinks.pendingLink());
    }

    void aNewerLinkStaysPendingWhenTheEarlierRunEnds()
    {
        openSignedIn();
        m_parts.hold = true;
        // Both runs are held and the second delivery replaces the pending link. Finishing the
        // earlier run must not clear it; only the end of the run for that newer link does.
        deliver(u"trelvix://open-with?projectId=org-1-p1&tool=cursor"_s);
        deliver(u"olmuth:install-tools?projectId=org-1-p1"_s);
        QCOMPARE(m_parts.held.size(), size_t(2));
        const auto newer = m_f->deepLinks.pendingLink();
        QVERIFY(newer && newer->kind == core::PlatformDeepLinkKind::installTools);

        m_parts.held.front().resolve(true);
        settle();
        QCOMPARE(m_f->deepLinks.pendingLink(), newer);

        m_parts.held.back().resolve(true);
        settle();
        QVERIFY(!m_f->deepLinks.pendingLink());
    }

    void withoutItsPartALinkStaysPending()
    {
        MainScaffoldController &controller = openSignedIn();
        // Empty actions leave no part to take the link, so the link remains pending.
        controller.setDeepLinkActions({});
        deliver(u"olmuth:install-tools?projectId=org-1-p1"_s);
        QVERIFY(m_f->deepLinks.pendingLink());
    }

    // --- the remote-development overview --------------------------------------------------------

    void localModesOpenTheAddressDirectly_data()
    {
        QTest::addColumn<remote::RemoteDevelopmentNetworkAccess>("mode");
        QTest::newRow("localhost") << remote::RemoteDevelopmentNetworkAccess::localhost;
        QTest::newRow("local network") << remote::RemoteDevelopmentNetworkAccess::allInterfaces;
    }

    void localModesOpenTheAddressDirectly()
    {
        // In both local modes the given address opens as it is, with no session request to the
        // server and no snack bar.
        QFETCH(remote::RemoteDevelopmentNetworkAccess, mode);
        MainScaffoldController &controller = openSignedIn();
        QVERIFY(runTask(m_f->remoteConfig.setNetworkAccess(mode)));
        QVERIFY(runTask(controller.openRemoteDevelopmentOverview(u"http://192.168.1.20:8420/"_s,
                                                                 u"Overview"_s)));
        QCOMPARE(m_f->port.opened, QStringList{u"http://192.168.1.20:8420/"_s});
        QVERIFY(m_f->bench.server().requests("POST", remoteSessionPath()).isEmpty());
        QVERIFY(m_f->port.snackBars.isEmpty());
    }

    void theCloudSignedOutCannotOpen()
    {
        // Without a session, cloud mode cannot request one, so the user gets the open-failed snack
        // bar naming the label and nothing opens.
        m_f->restore(false);
        MainScaffoldController &controller = m_f->open();
        QVERIFY(runTask(
            m_f->remoteConfig.setNetworkAccess(remote::RemoteDevelopmentNetworkAccess::cloud)));
        QVERIFY(runTask(
            controller.openRemoteDevelopmentOverview(u"https://c1.example.org/"_s, u"Overview"_s)));
        QCOMPARE(m_f->port.snackBars,
                 QStringList{
                     core::AppLocalizations::current().local_snackbar_open_failed(u"Overview"_s)});
        QVERIFY(m_f->port.opened.isEmpty());
    }

    void theCloudOpensTheSignedInSession()
    {
        MainScaffoldController &controller = openSignedIn();
        QVERIFY(runTask(
            m_f->remoteConfig.setNetworkAccess(remote::RemoteDevelopmentNetworkAccess::cloud)));
        QVERIFY(runTask(
            controller.openRemoteDevelopmentOverview(u"https://c1.example.org/"_s, u"Overview"_s)));
        // Exactly one session request is posted, carrying the requested address as returnUrl. The
        // browser opens the establish address the fixture server answers with, not the requested
        // one.
        const auto posts = m_f->bench.server().requests("POST", remoteSessionPath());
        QCOMPARE(posts.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(posts.front().body).object().value(u"returnUrl"_s),
                 u"https://c1.example.org/"_s);
        QCOMPARE(m_f->port.opened, QStringList{u"https://remote.example.org/establish?t=1"_s});
        QVERIFY(m_f->port.snackBars.isEmpty());
    }

    void theCloudsFailuresTellWhy_data()
    {
        // A blank establish address gives the generic not-created text, a 404 maps to the
        // outdated-registration text, and a 500 shows the server's message as it is. A file
        // address, another scheme, plain http to a host other than loopback, and https with no
        // host are all refused with the generic text.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        const QString notCreated = u"Remote-Entwicklungs-Session konnte nicht erstellt werden."_s;
        QTest::newRow("empty answer")
            << QByteArray(R"({"establishUrl":"  "})") << 200 << notCreated;
        QTest::newRow("unknown computer")
            << QByteArray(R"({"message":"Computer nicht gefunden"})") << 404
            << u"Die lokale Computer-Registrierung ist veraltet. Bitte Remote-Entwicklung erneut "
               "einrichten."_s;
        QTest::newRow("backend error")
            << QByteArray(R"({"message":"Backend down"})") << 500 << u"Backend down"_s;
        QTest::newRow("a file address")
            << QByteArray(R"({"establishUrl":"file:\/\/\/etc\/passwd"})") << 200 << notCreated;
        QTest::newRow("another scheme")
            << QByteArray(R"({"establishUrl":"olmuth:\/\/install-tools?projectId=1"})") << 200
            << notCreated;
        QTest::newRow("plain http outside loopback")
            << QByteArray(R"({"establishUrl":"http:\/\/remote.example.org\/e"})") << 200
            << notCreated;
        QTest::newRow("not an address")
            << QByteArray(R"({"establishUrl":"https:\/\/"})") << 200 << notCreated;
    }

    void theCloudsFailuresTellWhy()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(QString, message);
        MainScaffoldController &controller = openSignedIn();
        QVERIFY(runTask(
            m_f->remoteConfig.setNetworkAccess(remote::RemoteDevelopmentNetworkAccess::cloud)));
        // The route is cleared before this row's reply is set, so this row's reply is the one
        // served.
        m_f->bench.server()
            .route("POST", remoteSessionPath())
            .clear()
            .reply(FixtureReply::json(reply, status));
        QVERIFY(runTask(
            controller.openRemoteDevelopmentOverview(u"https://c1.example.org/"_s, u"Overview"_s)));
        QCOMPARE(m_f->port.snackBars, QStringList{message});
        QVERIFY(m_f->port.opened.isEmpty());
    }

    void loopbackHttpIsOpened()
    {
        // Plain http is accepted when the host is the loopback address, unlike the plain-http row
        // in the failures table.
        MainScaffoldController &controller = openSignedIn();
        QVERIFY(runTask(
            m_f->remoteConfig.setNetworkAccess(remote::RemoteDevelopmentNetworkAccess::cloud)));
        m_f->bench.backend.setRemoteDevelopmentSessionReply(
            R"({"establishUrl":"http:\/\/127.0.0.1:9\/establish"})");
        QVERIFY(runTask(
            controller.openRemoteDevelopmentOverview(u"https://c1.example.org/"_s, u"Overview"_s)));
        QCOMPARE(m_f->port.opened, QStringList{u"http://127.0.0.1:9/establish"_s});
    }

    // --- the missing-tools prompts --------------------------------------------------------------

    void thePrompts_data()
    {
        // Choosing set-up opens dev setup, filtered to the project only when the prompt was for
        // one. A dismissed result or no answer at all leaves both the section and the earlier
        // filter as they were.
        QTest::addColumn<bool>("forProject");
        QTest::addColumn<std::optional<MissingDevToolsDialogResult>>("answer");
        QTest::addColumn<bool>("opensSetup");
        QTest::newRow("set-up, unfiltered")
            << false << std::optional(MissingDevToolsDialogResult::openDevSetup) << true;
        QTest::newRow("set-up, filtered")
            << true << std::optional(MissingDevToolsDialogResult::openDevSetup) << true;
        QTest::newRow("closed") << true << std::optional(MissingDevToolsDialogResult::dismissed)
                                << false;
        QTest::newRow("dismissed")
            << false << std::optional<MissingDevToolsDialogResult>() << false;
    }

    void thePrompts()
    {
        QFETCH(bool, forProject);
        QFETCH(std::optional<MissingDevToolsDialogResult>, answer);
        QFETCH(bool, opensSetup);
        MainScaffoldController &controller = openSignedIn();
        // An earlier filter and a different section are set first, so the test can tell whether
        // the prompt changed them.
        controller.activateDevSetupTab(u"earlier"_s);
        controller.showSection(DesktopSection::remoteDevelopment);
        m_f->port.missingToolsAnswer = answer;
        const ToolList missing = {tool(u"code-server"_s), tool(u"docker"_s)};
        workspace::WorkspaceProject shop = project(u"org-1-p1"_s);
        shop.name = u"Shop"_s;
        if (forProject)
            QVERIFY(runTask(controller.showRemoteDevelopmentMissingTools(shop, missing)));
        else
            QVERIFY(runTask(controller.showRemoteDevelopmentPrerequisitesMissing(missing)));
        QCOMPARE(m_f->port.missingToolsPrompts.size(), 1);
        const auto &prompt = m_f->port.missingToolsPrompts.front();
        QCOMPARE(prompt.tools, (QStringList{u"code-server"_s, u"docker"_s}));
        // Neither prompt offers to proceed anyway, and only the project prompt names the project.
        QVERIFY(!prompt.options.allowProceedAnyway);
        QCOMPARE(prompt.options.projectName,
                 forProject ? std::optional(u"Shop"_s) : std::optional<QString>());
        QCOMPARE(controller.section(),
                 opensSetup ? DesktopSection::devSetup : DesktopSection::remoteDevelopment);
        if (opensSetup)
            QCOMPARE(controller.devSetupProjectFilter(),
                     forProject ? std::optional(u"org-1-p1"_s) : std::optional<QString>());
        else
            QCOMPARE(controller.devSetupProjectFilter(), u"earlier"_s);
    }
};

QTEST_MAIN(TestDeepLinks)
#include "tst_deep_links.moc"
