#include "test_platform.h"

#include "app/auth_screen.h"
#include "app/platform_app.h"

#include "account/auth_session_service.h"
#include "core/service_registry.h"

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
    std::unique_ptr<InProcessApplication> m_app;

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        isolateDesktopSession(m_home);
    }

    void init() { m_app = std::make_unique<InProcessApplication>(m_home); }

    void cleanup() { m_app.reset(); }

    void signInFromTheStartUpScreenToTheMainWindow()
    {
        QVERIFY(m_app->start());

        // The root view fills the engine's view as its only child, on the start-up route.
        const auto roots =
            m_app->view().findChildren<app::PlatformApp *>(Qt::FindDirectChildrenOnly);
        QCOMPARE(roots.size(), 1);
        app::PlatformApp *root = roots.first();
        QCOMPARE(m_app->view().layout()->count(), 1);
        core::Navigator &navigator = root->navigator();

        // No stored session: the start-up ends on the sign-in screen.
        QTRY_COMPARE(navigator.currentRouteName(), u"/"_s);
        auto *signInScreen = qobject_cast<app::AuthScreen *>(navigator.currentRouteWidget());
        QVERIFY(signInScreen);
        auto *button =
            signInScreen->findChild<QPushButton *>(QLatin1String(app::AuthScreen::signInButtonId));
        QVERIFY(button);
        QTRY_VERIFY(button->isVisible() && button->isEnabled());
        QVERIFY(m_app->browser().openedUrls().isEmpty());

        QTest::mouseClick(button, Qt::LeftButton);

        // The browser flow: one authorisation, one accepted code exchange, then the main window.
        QTRY_COMPARE_WITH_TIMEOUT(navigator.currentRouteName(), u"/home"_s, 20000);
        QCOMPARE(m_app->browser().openedUrls().size(), 1);
        QCOMPARE(m_app->browser().pageStatus(), 200);
        const auto exchanges = m_app->backend().tokenExchanges();
        QCOMPARE(exchanges.size(), 1);
        QVERIFY2(exchanges.first().accepted, qPrintable(exchanges.first().error));

        auto &session = core::ServiceRegistry::instance().get<account::AuthSessionService>();
        QVERIFY(session.isSignedIn());
        QCOMPARE(session.selectedOrganizationId(), u"org-1"_s);
        // The tokens went to the credential store of the platform, not to the preferences.
        QVERIFY(m_app->handles().credentials->entries().contains(
            QLatin1String(account::AuthSessionService::idTokenKey)));
        QVERIFY(!m_app->handles().preferences->contains(
            QLatin1String(account::AuthSessionService::accessTokenKey)));

        // The start started no program and closed nothing; no error was logged.
        QVERIFY(m_app->handles().processes->calls().isEmpty());
        QVERIFY(m_app->handles().exitCodes.isEmpty());
        QCOMPARE(m_app->errorMessages(), QStringList());
    }

    void aNewerVersionIsOfferedOverTheSignInScreen()
    {
        m_app->backend()
            .server()
            .route("GET", u"/local-client-version.json"_s)
            .reply(FixtureReply::json(R"({"version": "99.0.0", "build": 1, "assets": []})"));

        QVERIFY(m_app->start());
        auto *root = m_app->view().findChild<app::PlatformApp *>();
        QVERIFY(root);

        QTRY_COMPARE(root->navigator().currentRouteName(), u"/"_s);
        QTRY_VERIFY(m_app->view().findChild<QWidget *>(u"version-check-result-dialog"_s));
        auto *latest = m_app->view().findChild<QWidget *>(u"latest-version"_s);
        QVERIFY(latest);
        QCOMPARE(m_app->errorMessages(), QStringList());
    }

    void aStoredSessionGoesStraightToTheMainWindow()
    {
        // A start after an earlier sign-in: the session is restored from the credential store.
        runTask(m_app->handles().credentials->write(
            QLatin1String(account::AuthSessionService::accessTokenKey),
            FixturePlatformBackend::makeJwt(QDateTime::currentDateTimeUtc().addSecs(3600))));
        runTask(m_app->handles().credentials->write(
            QLatin1String(account::AuthSessionService::refreshTokenKey),
            u"fixture-refresh-token"_s));

        QVERIFY(m_app->start());
        auto *root = m_app->view().findChild<app::PlatformApp *>();
        QVERIFY(root);

        QTRY_COMPARE_WITH_TIMEOUT(root->navigator().currentRouteName(), u"/home"_s, 20000);
        QVERIFY(m_app->browser().openedUrls().isEmpty());
        QVERIFY(m_app->backend().tokenExchanges().isEmpty());
        QCOMPARE(m_app->errorMessages(), QStringList());
    }
};

QTEST_MAIN(TestAppEndToEnd)
#include "tst_app_end_to_end.moc"
