/*
 * Tests the sign-in screen on its own, inside a root view built from three routes. A
 * BackendTestBench supplies the HTTP client, the stores, the manual clock and the fake browser. A
 * real AuthSessionService is built over them and registered in the process's service registry,
 * because the "/" route builds AuthScreen with no arguments, while two tests hand the session to a
 * standalone screen directly. Each test builds the view through showSignInRoute, drives the
 * button, and finds widgets by object name. cleanup takes the view down first, lets any pending
 * sign-in time out, and only then resets the registry and drops the bench the session refers to.
 */
#include "app/auth_screen.h"
#include "app/platform_app.h"

#include "app/app_assets_location.h"

#include "account/auth_session_service.h"
#include "core/l10n/app_localizations.h"
#include "core/service_registry.h"
#include "core/ui/app_assets.h"
#include "core/ui/app_colors.h"
#include "core/ui/platform_brand_lockup.h"
#include "core/ui/progress_spinner.h"

#include "support/backend_test_bench.h"
#include "support/coro_test.h"
#include "support/fake_browser.h"
#include "support/fake_system_brightness.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace quorrel;
using namespace quorrel::app;
using namespace quorrel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString kSignInRoute = u"/"_s;
const QString kHomeRoute = u"/home"_s;

// The root view with the real sign-in screen on "/", a blank first route and a stand-in for the
// main window.
RouteTable signInRoutes()
{
    // "/startup" must stay the first route: aScreenThatIsNotTheCurrentRouteStays expects a fresh
    // root view to report it as current before any replaceRoute.
    return {
        {u"/startup"_s, [] { return new QWidget; }},
        {u"/"_s, [] { return new AuthScreen; }},
        {u"/home"_s,
         [] {
             auto *home = new QWidget;
             home->setObjectName(u"home-stand-in"_s);
             return home;
         }},
    };
}

} // namespace

class TestAuthScreen final : public QObject
{
    Q_OBJECT

private:
    // Owns the fakes the session holds references to, so it must outlive the session; cleanup
    // resets the registry before it.
    std::unique_ptr<BackendTestBench> m_bench;
    std::unique_ptr<FakeSystemBrightness> m_brightness;
    // Not owning: the registry owns the session from init until cleanup resets it.
    account::AuthSessionService *m_session = nullptr;
    std::unique_ptr<PlatformApp> m_app;

    // The root view on "/" with the fade over.
    AuthScreen *showSignInRoute(QSize size = QSize(960, 720))
    {
        // Builds a new root view on every call, which destroys any earlier one held in m_app.
        m_app = std::make_unique<PlatformApp>(*m_brightness, signInRoutes());
        m_app->resize(size);
        m_app->show();
        // A null return makes the caller's QVERIFY(screen) fail instead of the test going on with
        // a half-shown window.
        if (!QTest::qWaitForWindowExposed(m_app.get()))
            return nullptr;
        m_app->replaceRoute(kSignInRoute);
        // replaceRoute starts a fade; until it ends the current route widget may still be the old
        // one, so the cast below waits for it. The cast returns null if "/" did not produce an
        // AuthScreen.
        if (!QTest::qWaitFor([&] { return !m_app->navigator().isTransitionRunning(); }))
            return nullptr;
        return qobject_cast<AuthScreen *>(m_app->navigator().currentRouteWidget());
    }

    QPushButton *button(AuthScreen *screen)
    {
        // Looked up again on each call instead of cached, so every check reads the button the
        // screen shows at that moment.
        return screen->findChild<QPushButton *>(u"local-auth-sign-in"_s);
    }

    template <typename T = QWidget> T *part(AuthScreen *screen, const QString &name)
    {
        return screen->findChild<T *>(name);
    }

private slots:
    // Points the asset lookup at the build's asset folder; idle checks that the brand lockup's
    // picture loaded from it.
    void initTestCase() { core::setAppAssetsRoot(QString::fromUtf8(appAssetsBuildDir)); }

    void init()
    {
        // Clears the brightness an earlier test left recorded, so this test's colours follow only
        // its own brightness reader.
        core::AppColors::clearRecordedBrightnessForTesting();
        m_bench = std::make_unique<BackendTestBench>(BackendTestBench::Browser::Fake);
        // false starts every test on a light system; screenshots switches it to dark with setDark
        // before the view is built.
        m_brightness = std::make_unique<FakeSystemBrightness>(false);
        auto session = std::make_unique<account::AuthSessionService>(
            m_bench->http, m_bench->credentials, m_bench->preferences, m_bench->clock,
            *m_bench->browser);
        m_session = session.get();
        // The registry takes ownership here; only the raw pointer kept above stays with the test.
        QVERIFY(core::ServiceRegistry::instance().registerInstance(std::move(session)));
    }

    void cleanup()
    {
        // The view goes first, so the screen is gone before the session it watches.
        m_app.reset();
        // A sign-in still waiting for the browser ends at its time limit.
        m_bench->clock.advance(10min);
        QTest::qWait(0);
        core::ServiceRegistry::instance().resetForTesting();
        m_session = nullptr;
        m_brightness.reset();
        m_bench.reset();
    }

    void idle()
    {
        AuthScreen *screen = showSignInRoute();
        QVERIFY(screen);
        const core::AppLocalizations &texts = core::AppLocalizations::current();
        // No session was started, so the screen shows the sign-in button and not the session page.
        QVERIFY(!screen->showsSessionPage());

        auto *lockup = part<core::PlatformBrandLockup>(screen, u"platform-brand-lockup"_s);
        QVERIFY(lockup && lockup->isVisible());
        QVERIFY(lockup->showsCaption());
        QCOMPARE(lockup->markHeight(), core::PlatformBrandLockup::defaultHeight);
        QVERIFY(lockup->isPictureLoaded());

        auto *title = part<QLabel>(screen, u"auth-title"_s);
        QCOMPARE(title->text(), texts.intro_title());
        QVERIFY(title->font().bold());
        QVERIFY(title->alignment() & Qt::AlignHCenter);
        // Light palette colours, because the brightness reader reports a light system.
        QCOMPARE(title->palette().color(QPalette::WindowText),
                 core::AppColorPalette::light().textPrimary);
        auto *subtitle = part<QLabel>(screen, u"auth-subtitle"_s);
        QCOMPARE(subtitle->text(), texts.local_auth_subtitle());
        QCOMPARE(subtitle->palette().color(QPalette::WindowText),
                 core::AppColorPalette::light().textSecondary);
        QVERIFY(!part(screen, u"auth-error-banner"_s)->isVisible());

        QPushButton *signIn = button(screen);
        QVERIFY(signIn && signIn->isVisible() && signIn->isEnabled());
        QCOMPARE(signIn->objectName(), u"local-auth-sign-in"_s);
        QCOMPARE(part<QLabel>(screen, u"local-auth-sign-in-label"_s)->text(),
                 texts.local_auth_sign_in_cta());
        QCOMPARE(signIn->accessibleName(), texts.local_auth_sign_in_cta());
        QVERIFY(part(screen, u"local-auth-sign-in-icon"_s)->isVisible());
        QVERIFY(!part(screen, u"local-auth-sign-in-spinner"_s)->isVisible());

        // A centred column of at most 400 px; the button spans it.
        QWidget *column = part(screen, u"auth-column"_s);
        // At 960 px the window is wider than the column, so the column sits at its 400 px cap.
        QCOMPARE(column->width(), 400);
        QCOMPARE(signIn->width(), column->width());
        const QPoint centre = column->mapTo(screen, column->rect().center());
        // Allows 1 px for integer halving, for example an odd screen width of 961 gives a centre
        // of 480.
        QVERIFY(std::abs(centre.x() - screen->width() / 2) <= 1);
    }

    void narrowAndLowWindows()
    {
        // At 360 by 320 the window is narrower than the 400 px cap and lower than the column's
        // content, which covers both the shrinking and the scrolling.
        AuthScreen *screen = showSignInRoute(QSize(360, 320));
        QVERIFY(screen);
        QWidget *column = part(screen, u"auth-column"_s);
        QVERIFY(column->width() < 400);
        QCOMPARE(button(screen)->width(), column->width());
        // Too low for the column: it scrolls.
        auto *scroll = part<QScrollArea>(screen, u"auth-scroll"_s);
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
    }

    void busyWhileTheBrowserSignInRuns()
    {
        // NeverReturn keeps the sign-in pending, so the busy state lasts until the clock reaches
        // the time limit.
        m_bench->browser->setBehaviour(FakeBrowser::Behaviour::NeverReturn);
        AuthScreen *screen = showSignInRoute();
        QVERIFY(screen);
        QTest::mouseClick(button(screen), Qt::LeftButton);
        QTRY_VERIFY(m_session->isBusy());
        QTRY_COMPARE(m_bench->browser->openedUrls().size(), 1);

        QVERIFY(!button(screen)->isEnabled());
        auto *spinner = part<core::ProgressSpinner>(screen, u"local-auth-sign-in-spinner"_s);
        QVERIFY(spinner->isVisible());
        QVERIFY(spinner->isSpinning());
        QVERIFY(!part(screen, u"local-auth-sign-in-icon"_s)->isVisible());
        QVERIFY(!screen->showsSessionPage());

        // A second press while it runs starts nothing.
        QTest::mouseClick(button(screen), Qt::LeftButton);
        // Gives a second sign-in, had the click started one, time to open another URL or ask for
        // another authorisation address.
        QTest::qWait(50);
        QCOMPARE(m_bench->browser->openedUrls().size(), 1);
        QCOMPARE(m_bench->backend.authorizationAddresses().size(), 1);

        // The browser never came back: at the time limit the button is there again, with the
        // session's error.
        m_bench->clock.advance(5min);
        QTRY_VERIFY(!m_session->isBusy());
        QVERIFY(button(screen)->isEnabled());
        QVERIFY(!spinner->isVisible());
        auto *banner = part<QLabel>(screen, u"auth-error-banner"_s);
        QVERIFY(banner->isVisible());
        // value_or turns a missing session error into a text that cannot equal the banner, so the
        // comparison fails readably.
        QCOMPARE(banner->text(), m_session->errorMessage().value_or(u"(none)"_s));
    }

    void errorBannerShowsTheSessionsText_data()
    {
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<QString>("error");
        // The behaviour is stored as an int column and converted back to FakeBrowser::Behaviour in
        // the test.
        QTest::newRow("login not confirmed") << int(FakeBrowser::Behaviour::WrongState)
                                             << u"Der Authentik-Login wurde nicht bestaetigt."_s;
        QTest::newRow("no browser")
            << int(FakeBrowser::Behaviour::CannotOpen)
            << u"Der Authentik-Login konnte nicht im Browser geoeffnet werden."_s;
    }

    void errorBannerShowsTheSessionsText()
    {
        QFETCH(int, behaviour);
        QFETCH(QString, error);
        m_bench->browser->setBehaviour(FakeBrowser::Behaviour(behaviour));
        AuthScreen *screen = showSignInRoute();
        QVERIFY(screen);
        QTest::mouseClick(button(screen), Qt::LeftButton);
        auto *banner = part<QLabel>(screen, u"auth-error-banner"_s);
        QTRY_VERIFY(banner->isVisible());
        QVERIFY(!m_session->isBusy());
        QCOMPARE(banner->text(), error);
        QVERIFY(banner->alignment() & Qt::AlignHCenter);
        // The banner's colour comes from its style sheet, so the danger colour's name is looked
        // for in the sheet text.
        QVERIFY(banner->styleSheet().contains(core::AppColorPalette::light().danger.name()));
        QVERIFY(button(screen)->isEnabled());
        QCOMPARE(m_app->navigator().currentRouteName(), kSignInRoute);

        // The banner lies between the explanation and the button.
        const int bannerY = banner->mapTo(screen, QPoint()).y();
        QVERIFY(bannerY > part(screen, u"auth-subtitle"_s)->mapTo(screen, QPoint()).y());
        QVERIFY(bannerY + banner->height() <= button(screen)->mapTo(screen, QPoint()).y());

        // The next attempt clears it while it runs and after it succeeds.
        m_bench->browser->setBehaviour(FakeBrowser::Behaviour::FollowRedirect);
        QTest::mouseClick(button(screen), Qt::LeftButton);
        QTRY_COMPARE(m_app->navigator().currentRouteName(), kHomeRoute);
    }

    void signingInMovesOnToHome()
    {
        AuthScreen *screen = showSignInRoute();
        QVERIFY(screen);
        // The screen is deleted once the navigator leaves "/"; the QPointer keeps the lambda from
        // touching it afterwards and lets the end of the test check that deletion.
        QPointer<AuthScreen> guard(screen);
        bool sawSessionPage = false;
        // Records what the screen showed at the moment the session reported being signed in,
        // before navigation removed it.
        connect(m_session, &account::AuthSessionService::changed, this, [&] {
            if (guard && m_session->isSignedIn())
                sawSessionPage = guard->showsSessionPage();
        });
        QTest::mouseClick(button(screen), Qt::LeftButton);
        QTRY_COMPARE(m_app->navigator().currentRouteName(), kHomeRoute);
        QVERIFY(m_session->isSignedIn());
        QVERIFY(sawSessionPage);
        QCOMPARE(m_app->navigator().currentRouteWidget()->objectName(), u"home-stand-in"_s);
        QCOMPARE(m_bench->backend.tokenExchanges().size(), 1);
        QTRY_VERIFY(guard.isNull());
    }

    void arrivingWithASessionMovesOnAtOnce()
    {
        // The session is signed in before the view exists, so the screen is constructed already
        // seeing a session.
        QVERIFY(runTask(m_session->startSignIn()));
        m_app = std::make_unique<PlatformApp>(*m_brightness, signInRoutes());
        m_app->resize(800, 600);
        m_app->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_app.get()));
        m_app->replaceRoute(kSignInRoute);
        auto *screen = qobject_cast<AuthScreen *>(m_app->navigator().currentRouteWidget());
        QVERIFY(screen);
        QVERIFY(screen->showsSessionPage());
        QVERIFY(screen->findChild<core::ProgressSpinner *>(u"auth-session-spinner"_s));
        // The move to home happens after at least one frame, so directly after replaceRoute the
        // route is still "/".
        QCOMPARE(m_app->navigator().currentRouteName(), kSignInRoute); // not before the frame
        QTRY_COMPARE(m_app->navigator().currentRouteName(), kHomeRoute);
    }

    void aScreenThatIsNotTheCurrentRouteStays()
    {
        QVERIFY(runTask(m_session->startSignIn()));
        m_app = std::make_unique<PlatformApp>(*m_brightness, signInRoutes());
        // Not in the navigator at all: the root navigator's current route is "/startup".
        AuthScreen standalone(*m_session);
        standalone.resize(400, 400);
        standalone.show();
        QVERIFY(QTest::qWaitForWindowExposed(&standalone));
        QVERIFY(standalone.showsSessionPage());
        // Leaves time for a navigation, had the standalone screen asked for one, to show in the
        // route name.
        QTest::qWait(100);
        QCOMPARE(m_app->navigator().currentRouteName(), u"/startup"_s);
    }

    void signingOutShowsTheButtonAgain()
    {
        QVERIFY(runTask(m_session->startSignIn()));
        AuthScreen screen(*m_session);
        QVERIFY(screen.showsSessionPage());
        // The screen reacts to the logout without any event loop turn, since the checks follow at
        // once.
        QVERIFY(runTask(m_session->logout(false)));
        QVERIFY(!screen.showsSessionPage());
        QVERIFY(screen.findChild<QPushButton *>(u"local-auth-sign-in"_s)->isEnabled());
    }

    // Pictures of the screen for a person to look at, in the test's working folder.
    void screenshots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("state"); // idle, error or busy
        QTest::addColumn<QString>("file");
        // Two brightnesses by three states give six rows, for example the dark busy row writes
        // auth_screen_busy_dark.png.
        for (const bool dark : {false, true}) {
            for (const QString &state : {u"idle"_s, u"error"_s, u"busy"_s}) {
                const QString file =
                    u"auth_screen_%1_%2.png"_s.arg(state, dark ? u"dark"_s : u"light"_s);
                QTest::addRow("%s %s", dark ? "dark" : "light", qPrintable(state))
                    << dark << state << file;
            }
        }
    }

    void screenshots()
    {
        QFETCH(bool, dark);
        QFETCH(QString, state);
        QFETCH(QString, file);
        m_brightness->setDark(dark);
        if (state == u"error"_s)
            m_bench->browser->setBehaviour(FakeBrowser::Behaviour::WrongState);
        if (state == u"busy"_s)
            m_bench->browser->setBehaviour(FakeBrowser::Behaviour::NeverReturn);
        AuthScreen *screen = showSignInRoute(QSize(1024, 720));
        QVERIFY(screen);
        if (state == u"error"_s) {
            QTest::mouseClick(button(screen), Qt::LeftButton);
            QTRY_VERIFY(part(screen, u"auth-error-banner"_s)->isVisible());
        } else if (state == u"busy"_s) {
            QTest::mouseClick(button(screen), Qt::LeftButton);
            QTRY_VERIFY(!button(screen)->isEnabled());
        }
        // grab renders the whole root view at the device pixel ratio, so the image may be larger
        // than the widget.
        const QImage image = m_app->grab().toImage();
        const QString path = QDir::current().absoluteFilePath(file);
        QVERIFY(image.save(path));
        QCOMPARE(QImage(path).size(), image.size());
        const core::AppColorPalette &colors =
            dark ? core::AppColorPalette::dark() : core::AppColorPalette::light();
        // The pixel at (4, 4) lies in the window's background, away from the column.
        QCOMPARE(image.pixelColor(QPoint(4, 4)), colors.background);
        // A point 6 px inside the button's left edge at half its height, mapped into the root view
        // and scaled by the device pixel ratio to match the grabbed image's pixels. In the busy
        // state the button is disabled, so that pixel is expected not to be the primary colour.
        const QPoint buttonEdge =
            button(screen)->mapTo(m_app.get(), QPoint(6, button(screen)->height() / 2)) *
            m_app->devicePixelRatioF();
        // A busy button is drawn disabled, not in the primary colour.
        QCOMPARE(image.pixelColor(buttonEdge) == colors.primary, state != u"busy"_s);
    }
};

QTEST_MAIN(TestAuthScreen)
#include "tst_auth_screen.moc"
