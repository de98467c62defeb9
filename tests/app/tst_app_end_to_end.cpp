#include "test_platform.h"

#include "app/application_start.h"
#include "app/auth_screen.h"
#include "app/platform_app.h"
#include "app/startup/startup_screen.h"

#include "account/auth_session_service.h"
#include "core/build_settings.h"
#include "core/logging/kx_logger.h"
#include "core/platform/clock.h"
#include "core/service_registry.h"
#include "workspace/tool_install_queue.h"

#include "app/app_assets_location.h"
#include "support/coro_test.h"
#include "support/fake_browser.h"
#include "support/fixture_platform_backend.h"

#include <QLayout>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::test;

// The whole application in this process, as a user meets it: the start-up screen finds no
// session and hands over to the sign-in screen, the sign-in button runs the browser sign-in
// against the fixture backend, and the main window follows. Only the stores are in memory and
// the browser is the fake one; the HTTP clients, the file system and the clock are real, and
// HOME and the desktop settings point into a temporary folder.
class TestAppEndToEnd final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    std::unique_ptr<FixturePlatformBackend> m_backend;
    std::unique_ptr<core::BuildSettingsOverride> m_settings;
    TestPlatformHandles m_handles;
    std::unique_ptr<app::AppPlatform> m_platform;
    FakeBrowser *m_browser = nullptr;
    std::unique_ptr<QWidget> m_view;
    QStringList m_errors;
    core::LogSubscription m_subscription;

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            qputenv(name, m_home.path().toUtf8());
        // No desktop session: the theme stays light and nothing reaches the user's bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorrel-test-bus");
    }

    void init()
    {
        m_errors.clear();
        m_subscription = core::KxLogger::addListener([this](const core::LogRecord &record) {
            if (record.level == core::LogLevel::Error)
                m_errors.append(record.message);
        });
        m_backend = std::make_unique<FixturePlatformBackend>();
        m_settings = std::make_unique<core::BuildSettingsOverride>(
            core::BuildSettings::current()
                .with(core::kBackendBaseUrlKey, m_backend->backendUrl())
                .with(core::kHomepageBaseUrlKey, m_backend->backendUrl())
                .with(core::kCrashReportDsnKey, core::kNotConfigured));

        TestPlatformOptions options;
        options.files = std::make_unique<core::LocalFileSystem>();
        options.clock = std::make_unique<core::SystemClock>();
        auto browser = std::make_unique<FakeBrowser>(*m_backend);
        m_browser = browser.get();
        options.urlOpener = std::move(browser);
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
        // Views first, then the services they use, then what the services hold.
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

    void signInFromTheStartUpScreenToTheMainWindow()
    {
        app::AppLaunch launch;
        launch.assetsPath = QString::fromUtf8(appAssetsBuildDir);
        launch.rootWidget = m_view.get();
        QVERIFY(
            runTask(app::startApplication(launch, *m_platform, core::ServiceRegistry::instance())));

        // The root view fills the engine's view as its only child, on the start-up route.
        const auto roots = m_view->findChildren<app::PlatformApp *>(Qt::FindDirectChildrenOnly);
        QCOMPARE(roots.size(), 1);
        app::PlatformApp *root = roots.first();
        QCOMPARE(m_view->layout()->count(), 1);
        core::Navigator &navigator = root->navigator();

        // No stored session: the start-up ends on the sign-in screen.
        QTRY_COMPARE(navigator.currentRouteName(), u"/"_s);
        auto *signInScreen = qobject_cast<app::AuthScreen *>(navigator.currentRouteWidget());
        QVERIFY(signInScreen);
        auto *button =
            signInScreen->findChild<QPushButton *>(QLatin1String(app::AuthScreen::signInButtonId));
        QVERIFY(button);
        QTRY_VERIFY(button->isVisible() && button->isEnabled());
        QVERIFY(m_browser->openedUrls().isEmpty());

        QTest::mouseClick(button, Qt::LeftButton);

        // The browser flow: one authorisation, one accepted code exchange, then the main window.
        QTRY_COMPARE_WITH_TIMEOUT(navigator.currentRouteName(), u"/home"_s, 20000);
        QCOMPARE(m_browser->openedUrls().size(), 1);
        QCOMPARE(m_browser->pageStatus(), 200);
        const auto exchanges = m_backend->tokenExchanges();
        QCOMPARE(exchanges.size(), 1);
        QVERIFY2(exchanges.first().accepted, qPrintable(exchanges.first().error));

        auto &session = core::ServiceRegistry::instance().get<account::AuthSessionService>();
        QVERIFY(session.isSignedIn());
        QCOMPARE(session.selectedOrganizationId(), u"org-1"_s);
        // The tokens went to the credential store of the platform, not to the preferences.
        QVERIFY(m_handles.credentials->entries().contains(
            QLatin1String(account::AuthSessionService::idTokenKey)));
        QVERIFY(!m_handles.preferences->contains(
            QLatin1String(account::AuthSessionService::accessTokenKey)));

        // The start started no program and closed nothing; no error was logged.
        QVERIFY(m_handles.processes->calls().isEmpty());
        QVERIFY(m_handles.exitCodes.isEmpty());
        QCOMPARE(m_errors, QStringList());
    }

    void aNewerVersionIsOfferedOverTheSignInScreen()
    {
        m_backend->server()
            .route("GET", u"/local-client-version.json"_s)
            .reply(FixtureReply::json(R"({"version": "99.0.0", "build": 1, "assets": []})"));

        app::AppLaunch launch;
        launch.assetsPath = QString::fromUtf8(appAssetsBuildDir);
        launch.rootWidget = m_view.get();
        QVERIFY(
            runTask(app::startApplication(launch, *m_platform, core::ServiceRegistry::instance())));
        auto *root = m_view->findChild<app::PlatformApp *>();
        QVERIFY(root);

        QTRY_COMPARE(root->navigator().currentRouteName(), u"/"_s);
        QTRY_VERIFY(m_view->findChild<QWidget *>(u"version-check-result-dialog"_s));
        auto *latest = m_view->findChild<QWidget *>(u"latest-version"_s);
        QVERIFY(latest);
        QCOMPARE(m_errors, QStringList());
    }

    void aStoredSessionGoesStraightToTheMainWindow()
    {
        // A start after an earlier sign-in: the session is restored from the credential store.
        runTask(m_handles.credentials->write(
            QLatin1String(account::AuthSessionService::accessTokenKey),
            FixturePlatformBackend::makeJwt(QDateTime::currentDateTimeUtc().addSecs(3600))));
        runTask(m_handles.credentials->write(
            QLatin1String(account::AuthSessionService::refreshTokenKey),
            u"fixture-refresh-token"_s));

        app::AppLaunch launch;
        launch.assetsPath = QString::fromUtf8(appAssetsBuildDir);
        launch.rootWidget = m_view.get();
        QVERIFY(
            runTask(app::startApplication(launch, *m_platform, core::ServiceRegistry::instance())));
        auto *root = m_view->findChild<app::PlatformApp *>();
        QVERIFY(root);

        QTRY_COMPARE_WITH_TIMEOUT(root->navigator().currentRouteName(), u"/home"_s, 20000);
        QVERIFY(m_browser->openedUrls().isEmpty());
        QVERIFY(m_backend->tokenExchanges().isEmpty());
        QCOMPARE(m_errors, QStringList());
    }
};

QTEST_MAIN(TestAppEndToEnd)
#include "tst_app_end_to_end.moc"
