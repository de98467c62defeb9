/*
 * Drives the remote-development section of the whole in-process application through its widgets,
 * then checks both the interface and what the CLI child wrote to its record. initTestCase links
 * the CLI program into a shared temporary home and points the record and scenario environment
 * variables at files there. Each case gets a fresh InProcessWindow built with that CLI path. Cases
 * call openSection, chooseAccess and pressStart in that order: sign in, open the tab, pick a
 * network access, then start. Assertions read the JSONL record through fakeRemoteDevEvents, and a
 * case can rewrite the scenario file mid-run to change what the running child reports.
 */
#include "in_process_fixture.h"

#include "app/platform_app.h"

#include "account/developer_computer_service.h"
#include "core/l10n/app_localizations.h"
#include "core/service_registry.h"
#include "core/ui/app_colors.h"
#include "main_window/main_scaffold.h"
#include "main_window/remote_development/remote_development_dialogs.h"
#include "main_window/remote_development/remote_development_views.h"
#include "remote/remote_dev_cli.h"
#include "remote/workspace_agent_service.h"
#include "workspace/developer_workspace_service.h"

#include "support/coro_test.h"
#include "support/fake_browser.h"
#include "support/fake_remote_dev_cli_path.h"
#include "support/fixture_platform_backend.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::test;
using namespace std::chrono_literals;
namespace ids = main_window::remote_development_ids;

namespace {

// The CLI's child starts, answers its health check and is polled every 2 s.
constexpr int kServiceTimeout = 15000;

// Expected titles and button texts come from the current localizations, so the comparisons hold in
// whichever language is active.
const core::AppLocalizations &l10n()
{
    return core::AppLocalizations::current();
}

} // namespace

// The remote-development section inside the whole application in this process: the real
// configuration, supervisor, code-server controller, workspace agent and computer registration
// against the fixture backend, with the platform CLI's stand-in as the only real child process.
class TestRemoteDevelopmentInProcess final : public QObject
{
    Q_OBJECT

private:
    // Shared by every case; isolateDesktopSession points the desktop session at it, and the CLI
    // link, record, scenario and platform folder inside it outlive each case's window.
    QTemporaryDir m_home;
    // Built anew by init and destroyed by cleanup, so no widget or service state carries from one
    // case to the next.
    std::unique_ptr<InProcessWindow> m_app;

    // initTestCase places the CLI symlink here, and init hands this path to the window in its
    // list.
    QString cliPath() const { return m_home.filePath(u".local/bin/tq"_s); }
    // The CLI child appends its events (start, request, exit) here as JSON lines; init removes the
    // file so counts and last() only see the current case.
    QString cliRecord() const { return m_home.filePath(u"cli-record.jsonl"_s); }
    QString cliScenario() const { return m_home.filePath(u"cli-scenario.json"_s); }
    // The enable and disable checks watch remote-development-auth/user.json under this folder
    // appear and disappear.
    QString platformFolder() const { return m_home.filePath(u"roaming/olmuth"_s); }
    QString userContextFile() const
    {
        return platformFolder() + u"/remote-development-auth/user.json"_s;
    }

    app::PlatformApp *root() { return m_app->root(); }
    core::Navigator &navigator() { return m_app->navigator(); }
    main_window::MainScaffold *mainWindow() { return m_app->mainWindow(); }
    // Returns null while no visible widget has that object name, which is why callers poll it
    // inside QTRY macros.
    template <typename T = QWidget> T *shown(const QString &name) { return m_app->shown<T>(name); }

    main_window::RemoteDevelopmentView *view()
    {
        // Null while the section is not displayed; every caller checks it before use or polls
        // until it exists.
        return shown<main_window::RemoteDevelopmentView>(ids::view);
    }

    static remote::WorkspaceAgentService &agent()
    {
        // Valid only while the service is registered; cleanup checks isRegistered before calling
        // it.
        return core::ServiceRegistry::instance().get<remote::WorkspaceAgentService>();
    }

    // What the card says, or nothing while there is none.
    QString cardTitle()
    {
        main_window::RemoteDevelopmentView *section = view();
        return section && section->controlCard() ? section->controlCard()->title() : QString();
    }

    // Returns the first card of the project grid, or null when the view, the grid or any card is
    // missing. Callers look it up again after each wait rather than keep the pointer.
    main_window::RemoteProjectCard *projectCard()
    {
        main_window::RemoteDevelopmentView *section = view();
        if (!section || !section->projectGrid() || section->projectGrid()->cards().isEmpty())
            return nullptr;
        return section->projectGrid()->cards().first();
    }

    // A cache as an earlier start left it: Git, the CLI and the editor extension are in place,
    // so neither a tool check nor a missing-tools prompt comes in between.
    void keepToolCache()
    {
        m_app->keepToolCache({installedTool(u"git"_s, u"Git"_s),
                              installedTool(u"zv"_s, u"Trelvix CLI"_s),
                              installedTool(u"olmuth-extension"_s, u"Trelvix Extension"_s)});
    }

    // Signed in through the sign-in screen, on the remote-development section.
    void openSection()
    {
        m_app->startSignedOut();
        // The cache is written after the signed-out start and before sign-in, so the flow that
        // follows sign-in reads it.
        keepToolCache();
        m_app->signIn();
        // The sign-in's registration is through before the section registers again.
        QTRY_VERIFY_WITH_TIMEOUT(core::ServiceRegistry::instance()
                                     .get<account::DeveloperComputerService>()
                                     .isHeartbeatRunning(),
                                 kRouteTimeout);
        // The tab button only exists once the signed-in window is shown, so it is polled for
        // before the click.
        QTRY_VERIFY_WITH_TIMEOUT(shown<QAbstractButton>(u"local-tab-remote-development"_s),
                                 kRouteTimeout);
        QTest::mouseClick(shown<QAbstractButton>(u"local-tab-remote-development"_s),
                          Qt::LeftButton);
        // The section counts as open when it shows its disabled state, meaning remote development
        // is off and can be started.
        QTRY_VERIFY_WITH_TIMEOUT(view() && view()->disabledState(), kRouteTimeout);
    }

    void chooseAccess(const QString &optionId)
    {
        QWidget *option = shown(optionId);
        QVERIFY(option);
        QTest::mouseClick(option, Qt::LeftButton);
        // The click only counts once the view is still in its disabled state and the clicked
        // option reports itself selected.
        QTRY_VERIFY(view()->disabledState() &&
                    view()
                        ->findChild<main_window::RemoteDevelopmentNetworkAccessOption *>(optionId)
                        ->isSelected());
    }

    void pressStart()
    {
        // A click on a disabled button does nothing, so the helper first waits until the start
        // button accepts it.
        QTRY_VERIFY(view()->disabledState() && view()->disabledState()->startButton()->isEnabled());
        QTest::mouseClick(view()->disabledState()->startButton(), Qt::LeftButton);
    }

    void screenshot(const QString &file, bool dark) { m_app->screenshot(file, dark, 50); }

    // The latest start event in the record; its arguments and environment show how the service was
    // launched.
    QJsonObject lastStart() { return fakeRemoteDevEvents(cliRecord(), u"start").last(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        isolateDesktopSession(m_home);
        QVERIFY(QDir().mkpath(m_home.filePath(u".local/bin"_s)));
        // The application looks for the CLI under the home's .local/bin, so the symlink makes it
        // run this program.
        QVERIFY(QFile::link(fakeRemoteDevCliProgram(), cliPath()));
        // Set for the whole run so every child the application spawns inherits the record and
        // scenario paths.
        qputenv(kFakeRemoteDevRecordVariable, QFile::encodeName(cliRecord()));
        qputenv(kFakeRemoteDevScenarioVariable, QFile::encodeName(cliScenario()));
    }

    void cleanupTestCase()
    {
        // Later processes in the same run do not inherit the paths.
        qunsetenv(kFakeRemoteDevRecordVariable);
        qunsetenv(kFakeRemoteDevScenarioVariable);
    }

    void init()
    {
        {
            // The CLI's service listens on its own port.
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 9400))
                QSKIP("Port 9400 on the loopback address is taken.");
        }
        QFile::remove(cliRecord());
        // An empty scenario clears whatever an earlier case wrote, such as the cloud case's
        // tunnelConnected flag.
        QVERIFY(writeFakeRemoteDevScenario(cliScenario(), QJsonObject()));
        m_app = std::make_unique<InProcessWindow>(m_home, QStringList{cliPath()});
    }

    void cleanup()
    {
        // Nothing may keep serving into the next case.
        if (m_app &&
            core::ServiceRegistry::instance().isRegistered<remote::WorkspaceAgentService>())
            runTask(agent().stopLocalRemoteDevelopment());
        // The list is read before reset destroys the window that holds it. The comparison comes
        // after reset, so the window is torn down even when QCOMPARE fails and returns early.
        const QStringList unexpected = m_app ? m_app->unexpectedCalls() : QStringList();
        m_app.reset();
        QCOMPARE(unexpected, QStringList());
    }

    // Localhost: enable, start a project's code-server, open it, stop, disable.
    void localhostFromStartToStop()
    {
        openSection();
        // Localhost access binds the service to the loopback address only.
        chooseAccess(u"local-remote-dev-network-localhost"_s);
        pressStart();
        // The loading dialog while the service starts.
        QTRY_VERIFY(shown(main_window::remote_development_dialog_ids::loadingDialog) ||
                    !cardTitle().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(cardTitle(), l10n().local_remote_development_active_title(),
                                  kServiceTimeout);
        // With localhost access the card shows the loopback service address with port 9400.
        QCOMPARE(view()->controlCard()->subtitle(), u"http://127.0.0.1:9400"_s);
        QTRY_VERIFY(!shown(main_window::remote_development_dialog_ids::loadingDialog));
        // The launch must carry the local-only flag and the same address the card shows.
        const QJsonArray arguments = lastStart().value(u"arguments"_s).toArray();
        QVERIFY(arguments.contains(u"--local-only"_s));
        QVERIFY(arguments.contains(u"127.0.0.1:9400"_s));
        QVERIFY(QFile::exists(userContextFile()));

        // The enable's refresh inspected the tools of this computer, which has none of them; the
        // statuses of a computer that has them come back with a reload from the cache.
        keepToolCache();
        // The argument true together with the cache just kept makes the snapshot take its tool
        // statuses from the cache.
        QVERIFY(runTask(mainWindow()->controller().restartWorkspaceSnapshot(true)));
        // The extension shows as installed only after the cache-backed reload has landed.
        QTRY_VERIFY(mainWindow()
                        ->controller()
                        .holder()
                        .snapshot()
                        ->toolByExecutable(u"olmuth-extension"_s)
                        ->installed);

        // The project's code-server: its card offers the start (a clone first without a
        // checkout), then the stop; Open hands its address to the browser.
        QTRY_VERIFY(projectCard());
        main_window::RemoteProjectCard *card = projectCard();
        // Open stays disabled until the project's code-server runs.
        QVERIFY(!card->openButton()->isEnabled());
        QTest::mouseClick(card->actionButton(), Qt::LeftButton);
        // The action button reads as the localized stop once the code-server is running.
        QTRY_VERIFY_WITH_TIMEOUT(projectCard() && projectCard()->actionButton()->text() ==
                                                      l10n().local_remote_code_server_stop(),
                                 kServiceTimeout);
        const QList<QJsonObject> requests = fakeRemoteDevEvents(cliRecord(), u"request");
        // The CLI must have received a start request for the same slug that the opened URL carries
        // below.
        QVERIFY(std::any_of(requests.cbegin(), requests.cend(), [](const QJsonObject &request) {
            return request.value(u"action"_s).toString() == u"start"_s &&
                   request.value(u"slug"_s).toString() == u"org-1-p1"_s;
        }));
        QTRY_VERIFY(projectCard()->openButton()->isEnabled());
        // The count is taken before the click, so the +1 proves exactly this click opened one URL.
        const qsizetype opened = m_app->browser().openedUrls().size();
        QTest::mouseClick(projectCard()->openButton(), Qt::LeftButton);
        QTRY_COMPARE(m_app->browser().openedUrls().size(), opened + 1);
        // The project URL is the service address plus /project/, the slug and a trailing slash.
        QCOMPARE(m_app->browser().openedUrls().last().toString(),
                 u"http://127.0.0.1:9400/project/org-1-p1/"_s);

        QTest::mouseClick(projectCard()->actionButton(), Qt::LeftButton);
        // Any text other than stop means the code-server has stopped and the card offers the start
        // again.
        QTRY_VERIFY_WITH_TIMEOUT(projectCard() && projectCard()->actionButton()->text() !=
                                                      l10n().local_remote_code_server_stop(),
                                 kServiceTimeout);

        // Disable: the child goes and user.json with it.
        QTest::mouseClick(view()->controlCard()->disableButton(), Qt::LeftButton);
        // Disabling brings the section back to its disabled state.
        QTRY_VERIFY_WITH_TIMEOUT(view() && view()->disabledState(), kServiceTimeout);
        QVERIFY(!agent().isRunning());
        // At least one exit event shows the child process really ended.
        QVERIFY(!waitForFakeRemoteDevEvents(cliRecord(), u"exit", 1).isEmpty());
        QVERIFY(!QFile::exists(userContextFile()));
        QCOMPARE(m_app->errorMessages(), QStringList());
    }

    // Cloud: registered, the flag set, the card connecting until the CLI reports its tunnel.
    void cloudWithRegistrationAndTunnel()
    {
        QJsonObject scenario;
        // With the tunnel reported as not connected, the card stays in its connecting state.
        scenario.insert(u"tunnelConnected"_s, false);
        QVERIFY(writeFakeRemoteDevScenario(cliScenario(), scenario));
        m_app->backend()
            .server()
            .route("GET", u"/computer-agent/computer-1/config"_s)
            .reply(FixtureReply::json(R"({"publicHostname":"c1.example.org"})"));
        openSection();
        // No chooseAccess here: the cloud option is already selected when the section opens.
        QVERIFY(view()
                    ->findChild<main_window::RemoteDevelopmentNetworkAccessOption *>(
                        u"local-remote-dev-network-cloud"_s)
                    ->isSelected());
        // Sign-in has already registered this computer, so the count is taken now and the start
        // must add exactly one more.
        const qsizetype registrations =
            m_app->backend()
                .server()
                .requests("POST", u"/my/organizations/org-1/computers/register"_s)
                .size();
        pressStart();
        QTRY_COMPARE_WITH_TIMEOUT(cardTitle(), l10n().local_remote_development_connecting_title(),
                                  kServiceTimeout);
        QCOMPARE(view()->controlCard()->subtitle(),
                 l10n().local_remote_development_connecting_subtitle());
        // The overview button stays disabled until the tunnel connects.
        QVERIFY(!view()->controlCard()->overviewButton()->isEnabled());
        QCOMPARE(m_app->backend()
                     .server()
                     .requests("POST", u"/my/organizations/org-1/computers/register"_s)
                     .size(),
                 registrations + 1);
        // The computer update is sent once after the start, possibly after the card has already
        // shown connecting.
        QTRY_COMPARE_WITH_TIMEOUT(
            m_app->backend()
                .server()
                .requests("PATCH", u"/my/computers/computer-1/update-computer"_s)
                .size(),
            1, kServiceTimeout);
        const QJsonArray arguments = lastStart().value(u"arguments"_s).toArray();
        // A cloud start runs without the local-only flag and passes the registered computer's id
        // in the child's environment.
        QVERIFY(!arguments.contains(u"--local-only"_s));
        const QJsonObject environment = lastStart().value(u"environment"_s).toObject();
        QCOMPARE(environment.value(u"TQ_COMPUTER_ID"_s).toString(), u"computer-1"_s);

        scenario.insert(u"tunnelConnected"_s, true);
        // The running child picks up the rewritten scenario on a later poll, so the wait below
        // uses the service timeout.
        QVERIFY(writeFakeRemoteDevScenario(cliScenario(), scenario));
        QTRY_COMPARE_WITH_TIMEOUT(cardTitle(), l10n().local_remote_development_active_title(),
                                  kServiceTimeout);
        QCOMPARE(view()->controlCard()->subtitle(), u"https://c1.example.org"_s);
        QVERIFY(view()->controlCard()->overviewButton()->isEnabled());
        // Screenshots are taken only after the connected state has been checked, so both images
        // show it.
        screenshot(u"remote_in_process_cloud_connected_light.png"_s, false);
        screenshot(u"remote_in_process_cloud_connected_dark.png"_s, true);
        QCOMPARE(m_app->errorMessages(), QStringList());
    }
};

QTEST_MAIN(TestRemoteDevelopmentInProcess)
#include "tst_remote_development_in_process.moc"
