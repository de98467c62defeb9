#include "test_platform.h"

#include "app/platform_app.h"

#include "account/auth_session_service.h"
#include "core/errors.h"
#include "core/logging/kx_logger.h"
#include "core/service_registry.h"
#include "core/shell/tray_icon_service.h"
#include "remote/workspace_agent_service.h"

#include "support/coro_test.h"
#include "support/fake_remote_dev_cli_path.h"
#include "support/fixture_platform_backend.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::test;

namespace {

const QString kTrayFailed = u"[main] Tray icon init failed; continuing without system tray"_s;
const QString kBootstrapFailed =
    u"[main] Workspace agent pre-UI bootstrap failed; StartupScreen may retry"_s;

} // namespace

// The program's start between the registration and the root view, in this process with the real
// registry, session, files and HTTP clients against the fixture backend: in local mode the tray
// is set up, in a cloud workspace the session is taken over before the root view exists; neither
// stops the start when it fails.
class TestApplicationStart final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    std::unique_ptr<InProcessApplication> m_app;
    // The tray of the test, when it put one in place.
    RecordingWindowActivator m_trayActivator;
    int m_traysBuilt = 0;

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        isolateDesktopSession(m_home);
        // The platform CLI where the user's own copy lives; only it runs for real.
        QVERIFY(QDir().mkpath(m_home.filePath(u".local/bin"_s)));
        QVERIFY(QFile::link(fakeRemoteDevCliProgram(), cliPath()));
        qputenv(kFakeRemoteDevRecordVariable, QFile::encodeName(cliRecord()));
    }
    void cleanupTestCase() { qunsetenv(kFakeRemoteDevRecordVariable); }

    void init()
    {
        m_traysBuilt = 0;
        QDir(m_home.filePath(u"roaming"_s)).removeRecursively();
        QVERIFY(QDir().mkpath(platformFolder()));
        QFile::remove(cliRecord());
        m_app = std::make_unique<InProcessApplication>(m_home, QStringList{cliPath()});
    }

    void cleanup() { m_app.reset(); }

    void localModeSetsUpTheTray_data()
    {
        QTest::addColumn<bool>("trayFails");
        QTest::newRow("tray in place") << false;
        QTest::newRow("tray fails") << true;
    }
    void localModeSetsUpTheTray()
    {
        QFETCH(bool, trayFails);
        // In place before the registration, which then leaves it.
        core::ServiceRegistry::instance().registerFactory<core::TrayIconService>(
            [this, trayFails]() -> std::unique_ptr<core::TrayIconService> {
                ++m_traysBuilt;
                if (trayFails)
                    throw core::StateError(u"Kein Infobereich verfügbar."_s);
                return std::make_unique<core::TrayIconService>(m_trayActivator);
            });

        QVERIFY(m_app->start());

        QCOMPARE(m_traysBuilt, 1);
        const QStringList messages = m_app->errorMessages();
        QCOMPARE(messages, trayFails ? QStringList{kTrayFailed} : QStringList());
        if (trayFails) {
            QCOMPARE(core::describeException(m_app->errors().first().error).message,
                     u"Kein Infobereich verfügbar."_s);
            QVERIFY(m_app->errors().first().stackTrace.has_value());
        }
        // The start went on either way: the root view is there and the sign-in screen follows.
        auto *root = m_app->view().findChild<app::PlatformApp *>();
        QVERIFY(root);
        QTRY_COMPARE(root->navigator().currentRouteName(), u"/"_s);
        QVERIFY(m_app->handles().exitCodes.isEmpty());
        // Setting the tray up shows no window.
        QCOMPARE(m_trayActivator.activations, 0);
    }

    void aWorkspaceSessionIsTakenOverBeforeTheRootView()
    {
        core::ServiceRegistry::instance().registerFactory<core::TrayIconService>([this] {
            ++m_traysBuilt;
            return std::make_unique<core::TrayIconService>(m_trayActivator);
        });
        {
            // The CLI's service listens on its own port.
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 9400))
                QSKIP("Port 9400 on the loopback address is taken.");
        }
        enterWorkspace("fixture-bootstrap-token");
        QFile agentToken(platformFolder() + u"/workspace-agent.token"_s);
        QVERIFY(agentToken.open(QIODevice::WriteOnly));
        agentToken.write("ws-agent-token-31\n");
        agentToken.close();
        const QString configPath = u"/workspace-agent/ws-42/config"_s;
        m_app->backend()
            .server()
            .route("GET", configPath)
            .reply(FixtureReply::json(
                "{\"projects\":[{\"projectId\":\"p1\",\"projectSlug\":\"demo\"}]}"));
        // Whether the root view existed when each backend call came in.
        auto calls = std::make_shared<QStringList>();
        QObject::connect(&m_app->backend().server(), &FixtureHttpServer::requestReceived,
                         &m_app->view(), [this, calls](const RecordedRequest &request) {
                             const bool rootView = m_app->view().findChild<app::PlatformApp *>();
                             calls->append(request.method + ' ' + request.path.toUtf8() +
                                           (rootView ? " (root view)" : " (before)"));
                         });

        QVERIFY(m_app->start());
        // No tray in a workspace: nothing made one before the root view.
        QCOMPARE(m_traysBuilt, 0);
        // The exchange and the account were done before the root view was made.
        QVERIFY2(calls->contains(u"POST /auth/workspace-bootstrap/exchange (before)"_s),
                 qPrintable(calls->join(u"\n"_s)));
        QVERIFY2(calls->contains(u"GET /auth/me (before)"_s), qPrintable(calls->join(u"\n"_s)));
        QVERIFY(!QFile::exists(tokenFile()));
        auto &session = core::ServiceRegistry::instance().get<account::AuthSessionService>();
        QVERIFY(session.isSignedIn());

        // Remote development runs before the root view: the CLI's child is healthy, with the
        // workspace's manifest.
        auto &agent = core::ServiceRegistry::instance().get<remote::WorkspaceAgentService>();
        QVERIFY(agent.isRunning());
        const QList<QJsonObject> starts = fakeRemoteDevEvents(cliRecord(), u"start");
        QCOMPARE(starts.size(), 1);
        const QJsonObject environment = starts.first().value(u"environment"_s).toObject();
        QCOMPARE(environment.value(u"TQ_WORKSPACE_ID"_s).toString(), u"ws-42"_s);
        QCOMPARE(environment.value(u"TQ_WORKSPACE_AGENT_TOKEN"_s).toString(),
                 u"ws-agent-token-31"_s);
        QFile manifest(platformFolder() + u"/remote-development-projects.json"_s);
        QVERIFY(manifest.open(QIODevice::ReadOnly));
        QCOMPARE(manifest.readAll(),
                 "{\"projects\":[{\"projectId\":\"p1\",\"projectSlug\":\"demo\","
                 "\"workspaceRoot\":\"" +
                     m_home.path().toUtf8() + "/workspace/demo\"}]}");

        // The start-up screen repeats the steps: no second exchange, the agent asked again,
        // which keeps the running child.
        auto *root = m_app->view().findChild<app::PlatformApp *>();
        QVERIFY(root);
        QTRY_COMPARE_WITH_TIMEOUT(root->navigator().currentRouteName(), u"/home"_s, 20000);
        QCOMPARE(bootstrapExchanges(), 1);
        QCOMPARE(m_app->backend().server().requests("GET", configPath).size(), 2);
        QCOMPARE(fakeRemoteDevEvents(cliRecord(), u"start").size(), 1);
        QVERIFY(agent.isRunning());
        // The main window takes the tray's service to bring itself to the front.
        QCOMPARE(m_traysBuilt, 1);
        QCOMPARE(m_app->errorMessages(), QStringList());
    }

    void aFailedBootstrapDoesNotStopTheStart()
    {
        // The exchange works, loading the account does not: neither here nor later.
        m_app->backend().setUser("<html>Bad Gateway</html>");
        enterWorkspace("fixture-bootstrap-token");

        QVERIFY(m_app->start());
        auto *root = m_app->view().findChild<app::PlatformApp *>();
        QVERIFY(root);
        QVERIFY(m_app->errorMessages().contains(kBootstrapFailed));
        // The start-up screen tried the same token file again and then gave up on sign-in.
        QTRY_COMPARE_WITH_TIMEOUT(root->navigator().currentRouteName(), u"/"_s, 20000);
        QTRY_COMPARE(bootstrapExchanges(), 2);
        QVERIFY(QFile::exists(tokenFile()));
        QVERIFY(m_app->handles().exitCodes.isEmpty());
    }

private:
    int bootstrapExchanges()
    {
        return int(m_app->backend()
                       .server()
                       .requests("POST", u"/auth/workspace-bootstrap/exchange"_s)
                       .size());
    }

    QString platformFolder() const { return m_home.filePath(u"roaming/olmuth"_s); }
    QString cliPath() const { return m_home.filePath(u".local/bin/tq"_s); }
    QString cliRecord() const { return m_home.filePath(u"cli-record.jsonl"_s); }
    QString tokenFile() const { return platformFolder() + u"/workspace-bootstrap.token"_s; }

    void enterWorkspace(const QByteArray &token)
    {
        QFile context(platformFolder() + u"/workspace-context.json"_s);
        QVERIFY(context.open(QIODevice::WriteOnly));
        context.write(R"({"workspacePlatformId": "ws-42"})");
        context.close();
        QFile tokenOut(tokenFile());
        QVERIFY(tokenOut.open(QIODevice::WriteOnly));
        tokenOut.write(token);
    }
};

QTEST_MAIN(TestApplicationStart)
#include "tst_application_start.moc"
