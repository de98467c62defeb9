#include "test_platform.h"

#include "app/application_start.h"
#include "app/platform_app.h"
#include "app/stand_ins/service_stand_ins.h"
#include "app/startup/startup_screen.h"

#include "account/auth_session_service.h"
#include "core/build_settings.h"
#include "core/errors.h"
#include "core/logging/kx_logger.h"
#include "core/platform/clock.h"
#include "core/service_registry.h"
#include "core/shell/tray_icon_service.h"
#include "workspace/tool_install_queue.h"

#include "app/app_assets_location.h"
#include "support/coro_test.h"
#include "support/fake_browser.h"
#include "support/fixture_platform_backend.h"

#include <QDir>
#include <QFile>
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
    std::unique_ptr<FixturePlatformBackend> m_backend;
    std::unique_ptr<core::BuildSettingsOverride> m_settings;
    TestPlatformHandles m_handles;
    std::unique_ptr<app::AppPlatform> m_platform;
    std::unique_ptr<QWidget> m_view;
    QList<core::LogRecord> m_errors;
    core::LogSubscription m_subscription;
    // The tray of the test, when it put one in place.
    RecordingWindowActivator m_trayActivator;
    int m_traysBuilt = 0;

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            qputenv(name, m_home.path().toUtf8());
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorrel-test-bus");
    }

    void init()
    {
        m_errors.clear();
        m_traysBuilt = 0;
        m_subscription = core::KxLogger::addListener([this](const core::LogRecord &record) {
            if (record.level == core::LogLevel::Error)
                m_errors.append(record);
        });
        m_backend = std::make_unique<FixturePlatformBackend>();
        m_settings = std::make_unique<core::BuildSettingsOverride>(
            core::BuildSettings::current()
                .with(core::kBackendBaseUrlKey, m_backend->backendUrl())
                .with(core::kHomepageBaseUrlKey, m_backend->backendUrl())
                .with(core::kCrashReportDsnKey, core::kNotConfigured));

        QDir(m_home.filePath(u"roaming"_s)).removeRecursively();
        QVERIFY(QDir().mkpath(platformFolder()));
        TestPlatformOptions options;
        options.files = std::make_unique<core::LocalFileSystem>();
        options.clock = std::make_unique<core::SystemClock>();
        options.urlOpener = std::make_unique<FakeBrowser>(*m_backend);
        options.roaming = m_home.filePath(u"roaming"_s);
        options.home = m_home.path();
        options.temporary = m_home.filePath(u"tmp"_s);
        m_handles = {};
        m_platform = makeTestPlatform(m_handles, std::move(options));

        m_view = std::make_unique<QWidget>();
        m_view->resize(1280, 720);
        m_view->show();
    }

    void cleanup()
    {
        m_subscription.cancel();
        m_view.reset();
        QTest::qWait(1);
        app::StartupScreen::setServicesFactory(nullptr);
        app::StartupScreen::setUpdateDialog(nullptr);
        workspace::setToolInstallFailureHook({});
        core::ServiceRegistry::instance().resetForTesting();
        m_platform.reset();
        m_settings.reset();
        m_backend.reset();
    }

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

        QVERIFY(runTask(
            app::startApplication(launch(), *m_platform, core::ServiceRegistry::instance())));

        QCOMPARE(m_traysBuilt, 1);
        const QStringList messages = errorMessages();
        QCOMPARE(messages, trayFails ? QStringList{kTrayFailed} : QStringList());
        if (trayFails) {
            QCOMPARE(core::describeException(m_errors.first().error).message,
                     u"Kein Infobereich verfügbar."_s);
            QVERIFY(m_errors.first().stackTrace.has_value());
        }
        // The start went on either way: the root view is there and the sign-in screen follows.
        auto *root = m_view->findChild<app::PlatformApp *>();
        QVERIFY(root);
        QTRY_COMPARE(root->navigator().currentRouteName(), u"/"_s);
        QVERIFY(m_handles.exitCodes.isEmpty());
        // Setting the tray up shows no window.
        QCOMPARE(m_trayActivator.activations, 0);
    }

    void aWorkspaceSessionIsTakenOverBeforeTheRootView()
    {
        core::ServiceRegistry::instance().registerFactory<core::TrayIconService>([this] {
            ++m_traysBuilt;
            return std::make_unique<core::TrayIconService>(m_trayActivator);
        });
        enterWorkspace("fixture-bootstrap-token");
        // Whether the root view existed when each backend call came in.
        auto calls = std::make_shared<QStringList>();
        QObject::connect(&m_backend->server(), &FixtureHttpServer::requestReceived, m_view.get(),
                         [this, calls](const RecordedRequest &request) {
                             const bool rootView = m_view->findChild<app::PlatformApp *>();
                             calls->append(request.method + ' ' + request.path.toUtf8() +
                                           (rootView ? " (root view)" : " (before)"));
                         });

        QVERIFY(runTask(
            app::startApplication(launch(), *m_platform, core::ServiceRegistry::instance())));
        // The exchange and the account were done before the root view was made.
        QVERIFY2(calls->contains(u"POST /auth/workspace-bootstrap/exchange (before)"_s),
                 qPrintable(calls->join(u"\n"_s)));
        QVERIFY2(calls->contains(u"GET /auth/me (before)"_s), qPrintable(calls->join(u"\n"_s)));
        QVERIFY(!QFile::exists(tokenFile()));
        auto &session = core::ServiceRegistry::instance().get<account::AuthSessionService>();
        QVERIFY(session.isSignedIn());

        // The start-up screen repeats the steps: no second exchange, the agent asked again.
        auto *root = m_view->findChild<app::PlatformApp *>();
        QVERIFY(root);
        QTRY_COMPARE_WITH_TIMEOUT(root->navigator().currentRouteName(), u"/home"_s, 20000);
        QCOMPARE(
            m_backend->server().requests("POST", u"/auth/workspace-bootstrap/exchange"_s).size(),
            1);
        QCOMPARE(
            core::ServiceRegistry::instance().get<app::WorkspaceAgentStandIn>().startRequests(), 2);
        // No tray in a workspace.
        QCOMPARE(m_traysBuilt, 0);
        QCOMPARE(errorMessages(), QStringList());
    }

    void aFailedBootstrapDoesNotStopTheStart()
    {
        // The exchange works, loading the account does not: neither here nor later.
        m_backend->setUser("<html>Bad Gateway</html>");
        enterWorkspace("fixture-bootstrap-token");

        QVERIFY(runTask(
            app::startApplication(launch(), *m_platform, core::ServiceRegistry::instance())));
        auto *root = m_view->findChild<app::PlatformApp *>();
        QVERIFY(root);
        QVERIFY(errorMessages().contains(kBootstrapFailed));
        // The start-up screen tried the same token file again and then gave up on sign-in.
        QTRY_COMPARE_WITH_TIMEOUT(root->navigator().currentRouteName(), u"/"_s, 20000);
        QTRY_COMPARE(
            m_backend->server().requests("POST", u"/auth/workspace-bootstrap/exchange"_s).size(),
            2);
        QVERIFY(QFile::exists(tokenFile()));
        QVERIFY(m_handles.exitCodes.isEmpty());
    }

private:
    app::AppLaunch launch() const
    {
        app::AppLaunch launch;
        launch.assetsPath = QString::fromUtf8(appAssetsBuildDir);
        launch.rootWidget = m_view.get();
        return launch;
    }

    QString platformFolder() const { return m_home.filePath(u"roaming/olmuth"_s); }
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

    QStringList errorMessages() const
    {
        QStringList messages;
        for (const core::LogRecord &record : m_errors)
            messages.append(record.message);
        return messages;
    }
};

QTEST_MAIN(TestApplicationStart)
#include "tst_application_start.moc"
