/*
 * Tests the root application widget: its route table, the initial route, fades between routes,
 * after-next-frame callbacks, a theme that follows the system brightness with an animated
 * crossfade, the toast layer above routes, the shipped lockup drawings and the UI language taken
 * from the system locale. Most tests build a PlatformApp over a fresh FakeSystemBrightness from
 * init and a small table of plain routes. cleanup then requires the root navigator and messenger
 * keys to be empty, so every app must be gone before its test returns. The locale test reruns this
 * same executable with a marker variable set; main sees it and runs localeProbe instead of the
 * tests, and the child prints four '|'-separated fields for the parent to check.
 */
#include "app/app_assets_location.h"
#include "app/app_routes.h"
#include "app/auth_screen.h"
#include "app/platform_app.h"
#include "app/startup/startup_screen.h"

#include "account/auth_session_service.h"
#include "core/l10n/app_localizations.h"
#include "core/logging/kx_logger.h"
#include "core/service_registry.h"
#include "core/ui/app_assets.h"
#include "core/ui/app_colors.h"
#include "core/ui/platform_brand_lockup.h"
#include "core/ui/root_keys.h"
#include "core/ui/snack_bar_host.h"

#include "support/backend_test_bench.h"
#include "support/fake_system_brightness.h"

#include <QApplication>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QProcess>
#include <QSvgRenderer>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>

using namespace quorrel;
using namespace quorrel::app;
using namespace quorrel::test;
using namespace Qt::StringLiterals;

namespace {

// A route that paints nothing of its own, so the page background shows through, and that names
// itself.
QWidget *plainRoute(const QString &name)
{
    // The widget has no parent, so whoever calls the builder owns it: the navigator, or a
    // unique_ptr in routeTable. The object name tells the tests which builder ran.
    auto *widget = new QWidget;
    widget->setObjectName(name);
    return widget;
}

// A route showing the brand lockup, to see which drawing it loads.
QWidget *lockupRoute()
{
    auto *widget = new QWidget;
    widget->setObjectName(u"lockup-route"_s);
    auto *layout = new QVBoxLayout(widget);
    // The lockup is a child of the route widget, so it lives and dies with the route.
    layout->addWidget(new core::PlatformBrandLockup(widget));
    return widget;
}

// PlatformApp starts on "/startup", so an app built with this table first shows "startup-route".
// Each builder makes a new widget on every call, so each replaceRoute gets a fresh one.
RouteTable testRoutes()
{
    return {
        {u"/startup"_s, [] { return plainRoute(u"startup-route"_s); }},
        {u"/a"_s, [] { return plainRoute(u"a-route"_s); }},
        {u"/b"_s, [] { return plainRoute(u"b-route"_s); }},
        {u"/lockup"_s, [] { return lockupRoute(); }},
    };
}

QColor pixelAt(QWidget *window, QPoint point)
{
    // grab() renders in device pixels, so the logical point is scaled by the device pixel ratio;
    // at a ratio of 2, the point (160, 120) is read from (320, 240) in the image.
    return window->grab().toImage().pixelColor(point * window->devicePixelRatioF());
}

// The child side of the locale test: builds the root view under the environment's locale and
// prints what the UI speaks.
int localeProbe(int argc, char **argv)
{
    // The parent sets this child's locale variables before starting it, so the locale the
    // application and its translations see comes from the test row.
    QApplication application(argc, argv);
    FakeSystemBrightness brightness;
    {
        // The braces end the app's life before the function returns and before brightness and
        // application are destroyed.
        PlatformApp app(brightness, {{u"/startup"_s, [] { return new QWidget; }}});
        // The four fields, in order: the localization table's locale name, the default QLocale
        // name, the top-level window title, and Qt's own translation of "Cancel".
        // uiLanguageFromTheOperatingSystem splits them on '|'.
        std::printf("%s|%s|%s|%s\n", qPrintable(core::AppLocalizations::current().localeName()),
                    qPrintable(QLocale().name()), qPrintable(app.window()->windowTitle()),
                    qPrintable(QCoreApplication::translate("QPlatformTheme", "Cancel")));
    }
    return 0;
}

} // namespace

class TestPlatformApp final : public QObject
{
    Q_OBJECT

private:
    // Lives for the whole test case. The session service registered in initTestCase is built from
    // its members, so cleanupTestCase empties the registry before dropping the bench.
    std::unique_ptr<BackendTestBench> m_bench;
    // Rebuilt in each init, so a setDark call in one test never carries into the next.
    std::unique_ptr<FakeSystemBrightness> m_brightness;

private slots:
    void initTestCase()
    {
        // Points asset lookup at the build directory; shippedLockupsLoad checks that resolved
        // paths begin with it.
        core::setAppAssetsRoot(QString::fromUtf8(appAssetsBuildDir));
        installUiLocale();
        // The real route table builds the sign-in screen, which takes the registry's session.
        m_bench = std::make_unique<BackendTestBench>(BackendTestBench::Browser::Fake);
        core::ServiceRegistry::instance().registerInstance(
            std::make_unique<account::AuthSessionService>(m_bench->http, m_bench->credentials,
                                                          m_bench->preferences, m_bench->clock,
                                                          *m_bench->browser));
    }

    void cleanupTestCase()
    {
        // The registry goes first because its session service was built from the bench's members.
        core::ServiceRegistry::instance().resetForTesting();
        m_bench.reset();
    }

    void init()
    {
        // Leaves no recorded brightness, so themeFollowsTheSystemFromTheStart can check that
        // nothing is recorded before its app is built.
        core::AppColors::clearRecordedBrightnessForTesting();
        m_brightness = std::make_unique<FakeSystemBrightness>(false);
    }

    void cleanup()
    {
        // Each PlatformApp fills these keys while it lives, so a test that leaves an app alive
        // fails here.
        QCOMPARE(core::rootNavigatorKey().current(), nullptr);
        QCOMPARE(core::rootScaffoldMessengerKey().current(), nullptr);
        m_brightness.reset();
    }

    // --- routes -------------------------------------------------------------------------------

    void routeTable()
    {
        int mainWindowsMade = 0;
        int settingsScreensMade = 0;
        // The first two arguments are empty; the two factories count their calls so the test can
        // see that each route build calls its factory exactly once. The expected names are listed
        // in sorted order, the order this table yields them in.
        const RouteTable routes = AppRoutes::builders(
            {}, {},
            [&mainWindowsMade] {
                ++mainWindowsMade;
                return plainRoute(u"main-window"_s);
            },
            [&settingsScreensMade] {
                ++settingsScreensMade;
                return plainRoute(u"settings-screen"_s);
            });
        QStringList names;
        for (const auto &[name, builder] : routes)
            names.append(name);
        QCOMPARE(names, (QStringList{u"/"_s, u"/home"_s, u"/settings"_s, u"/startup"_s}));

        // "/" builds the real sign-in screen, which takes the session service registered in
        // initTestCase. Each unique_ptr owns an unparented route widget.
        std::unique_ptr<QWidget> signIn(routes.at(u"/"_s)());
        QVERIFY(qobject_cast<AuthScreen *>(signIn.get()));
        std::unique_ptr<QWidget> home(routes.at(u"/home"_s)());
        QCOMPARE(home->objectName(), u"main-window"_s);
        QCOMPARE(mainWindowsMade, 1);
        std::unique_ptr<QWidget> settings(routes.at(u"/settings"_s)());
        QCOMPARE(settings->objectName(), u"settings-screen"_s);
        QCOMPARE(settingsScreensMade, 1);
        std::unique_ptr<QWidget> startup(routes.at(u"/startup"_s)());
        QVERIFY(qobject_cast<StartupScreen *>(startup.get()));
    }

    void withoutServicesHomeAndSettingsAreNotEntered()
    {
        QStringList errors;
        core::LogSubscription subscription =
            core::KxLogger::addListener([&errors](const core::LogRecord &record) {
                if (record.level == core::LogLevel::Error)
                    errors.append(record.message);
            });
        // With no factories passed, "/home" and "/settings" cannot be built. The subscription
        // above keeps collecting errors until it goes out of scope.
        RootNavigator navigator(AppRoutes::builders());
        navigator.showInitialRoute(u"/"_s);

        // A route that fails to build leaves the navigator where it was and logs one error per
        // attempt.
        navigator.replaceRoute(u"/home"_s);
        navigator.replaceRoute(u"/settings"_s);
        QCOMPARE(navigator.currentRouteName(), u"/"_s);
        QCOMPARE(errors, (QStringList{u"[Navigator] Route /home could not be built"_s,
                                      u"[Navigator] Route /settings could not be built"_s}));
    }

    void startsOnTheStartupRoute()
    {
        PlatformApp app(*m_brightness);
        // initialRoute is a plain character string, so it is widened before the comparison.
        QCOMPARE(QString::fromLatin1(PlatformApp::initialRoute), u"/startup"_s);
        QCOMPARE(app.navigator().currentRouteName(), u"/startup"_s);
        QVERIFY(qobject_cast<StartupScreen *>(app.navigator().currentRouteWidget()));
        QCOMPARE(app.navigator().routeNames(),
                 (QStringList{u"/"_s, u"/home"_s, u"/settings"_s, u"/startup"_s}));
        // The first route comes without a fade.
        QVERIFY(!app.navigator().isTransitionRunning());
        // While it lives, the app puts its navigator and snack bar host into the global keys that
        // cleanup checks.
        QCOMPARE(core::rootNavigatorKey().current(), &app.navigator());
        QCOMPARE(core::rootScaffoldMessengerKey().current(), &app.snackBarHost());
        QCOMPARE(app.windowTitle(), core::AppLocalizations::current().local_app_window_title());
    }

    void titleGoesOnTheTopLevelWindow()
    {
        // The app is placed inside another top-level widget, so the title has to land on that
        // outer window, not on the app widget.
        QWidget engineView;
        auto *layout = new QVBoxLayout(&engineView);
        auto *app = new PlatformApp(*m_brightness, testRoutes());
        layout->addWidget(app);
        QCOMPARE(engineView.windowTitle(),
                 core::AppLocalizations::current().local_app_window_title());
        delete app;
    }

    void replaceFadesTheNewRouteIn()
    {
        PlatformApp app(*m_brightness, testRoutes());
        app.resize(640, 480);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        // A QPointer becomes null when the old route is deleted after the fade, so the test can
        // wait for that without a dangling pointer.
        QPointer<QWidget> first = app.navigator().currentRouteWidget();
        QCOMPARE(first->objectName(), u"startup-route"_s);
        QStringList changes;
        connect(&app.navigator(), &core::Navigator::routeChanged, this,
                [&](const QString &name) { changes << name; });

        app.replaceRoute(u"/a"_s);
        QWidget *second = app.navigator().currentRouteWidget();
        QCOMPARE(app.navigator().currentRouteName(), u"/a"_s);
        QCOMPARE(second->objectName(), u"a-route"_s);
        // The new route fills the navigator at once, before its fade has finished.
        QCOMPARE(second->geometry(), app.navigator().rect());
        QVERIFY(app.navigator().isTransitionRunning());
        QCOMPARE(app.navigator().leavingRouteWidget(), first.data());
        auto *opacity = qobject_cast<QGraphicsOpacityEffect *>(second->graphicsEffect());
        QVERIFY(opacity);
        // Right after the replace the new route is still mostly transparent; both routes stay in
        // place while it fades in.
        QVERIFY(opacity->opacity() < 0.5);
        QVERIFY(!app.navigator().isCurrentRoute(first));
        QVERIFY(app.navigator().isCurrentRoute(second));

        // QTRY_VERIFY spins the event loop until the fade ends. After that the old route is
        // deleted, the effect is removed, and routeChanged has been emitted once, for "/a" only.
        QTRY_VERIFY(!app.navigator().isTransitionRunning());
        QTRY_VERIFY(first.isNull());
        QCOMPARE(second->graphicsEffect(), nullptr);
        QCOMPARE(changes, QStringList{u"/a"_s});
    }

    void replaceDuringAFadeEndsItFirst()
    {
        PlatformApp app(*m_brightness, testRoutes());
        app.resize(640, 480);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QPointer<QWidget> startup = app.navigator().currentRouteWidget();
        app.replaceRoute(u"/a"_s);
        QPointer<QWidget> a = app.navigator().currentRouteWidget();
        // A second replace while the first fade runs ends that fade first: startup is gone or
        // hidden, "/a" becomes the leaving route with its effect already removed, and both are
        // deleted later.
        app.replaceRoute(u"/b"_s);
        QCOMPARE(app.navigator().currentRouteName(), u"/b"_s);
        QVERIFY(startup.isNull() || startup->isHidden());
        QCOMPARE(app.navigator().leavingRouteWidget(), a.data());
        QCOMPARE(a->graphicsEffect(), nullptr);
        QTRY_VERIFY(a.isNull());
        QTRY_VERIFY(startup.isNull());
    }

    void unknownRouteChangesNothing()
    {
        PlatformApp app(*m_brightness, testRoutes());
        QList<core::LogRecord> logs;
        // The subscription is cancelled before the checks, so only records logged by the replace
        // are counted: exactly one.
        auto subscription =
            core::KxLogger::addListener([&](const core::LogRecord &r) { logs.append(r); });
        QWidget *before = app.navigator().currentRouteWidget();
        app.replaceRoute(u"/nowhere"_s);
        subscription.cancel();
        QCOMPARE(app.navigator().currentRouteName(), u"/startup"_s);
        QCOMPARE(app.navigator().currentRouteWidget(), before);
        QVERIFY(!app.navigator().isTransitionRunning());
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logs.first().message, u"[Navigator] Unknown route /nowhere"_s);
    }

    void routesArePaintedOnThePageBackground_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void routesArePaintedOnThePageBackground()
    {
        QFETCH(bool, dark);
        m_brightness->setDark(dark);
        PlatformApp app(*m_brightness, testRoutes());
        app.resize(320, 240);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        const core::AppColorPalette &colors =
            dark ? core::AppColorPalette::dark() : core::AppColorPalette::light();
        // (160, 120) is the centre of the 320×240 window. The plain routes paint nothing, so the
        // page background shows through. The app-wide palette and style sheet come from the same
        // theme.
        QCOMPARE(pixelAt(&app, QPoint(160, 120)), colors.background);
        QCOMPARE(QApplication::palette().color(QPalette::Window), colors.background);
        QCOMPARE(qApp->styleSheet(), app.theme().styleSheet);
    }

    // --- frames -------------------------------------------------------------------------------

    void afterNextFrame_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::newRow("on screen") << true;
        QTest::newRow("not on screen") << false;
    }

    void afterNextFrame()
    {
        QFETCH(bool, shown);
        PlatformApp app(*m_brightness, testRoutes());
        app.resize(320, 240);
        if (shown) {
            app.show();
            QVERIFY(QTest::qWaitForWindowExposed(&app));
        }
        QWidget *route = app.navigator().currentRouteWidget();
        // doomed is deleted before the next frame, so its callback must be dropped. The route's
        // callback must run exactly once, and never inside afterNextFrame itself. Both rows run,
        // with the window shown and not shown.
        auto *doomed = new QObject(route);
        int calls = 0;
        bool doomedCalled = false;
        app.afterNextFrame(route, [&] { ++calls; });
        app.afterNextFrame(doomed, [&] { doomedCalled = true; });
        QCOMPARE(calls, 0); // never inside the call
        delete doomed;
        QTRY_COMPARE(calls, 1);
        QCoreApplication::processEvents();
        QCOMPARE(calls, 1);
        QVERIFY(!doomedCalled);
    }

    // --- theme --------------------------------------------------------------------------------

    void themeFollowsTheSystemFromTheStart_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void themeFollowsTheSystemFromTheStart()
    {
        QFETCH(bool, dark);
        m_brightness->setDark(dark);
        // This holds because init cleared the recorded brightness. Building the app records it
        // from the system value.
        QVERIFY(!core::AppColors::recordedBrightness());
        PlatformApp app(*m_brightness, testRoutes());
        const auto expected = dark ? core::Brightness::Dark : core::Brightness::Light;
        QCOMPARE(app.brightness(), expected);
        QCOMPARE(core::AppColors::recordedBrightness(), expected);
        // The address comparison checks that current() returns the very palette object for that
        // brightness, not a copy.
        QCOMPARE(&core::AppColors::current(), &core::AppColorPalette::forBrightness(expected));
        QCOMPARE(app.theme().palette.color(QPalette::Window),
                 core::AppColorPalette::forBrightness(expected).background);
    }

    void systemSwitchAnimatesTheTheme()
    {
        PlatformApp app(*m_brightness, testRoutes());
        app.resize(400, 300);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        // Waits for the fade to end, so the lockup checked below belongs to the route that stays.
        app.replaceRoute(u"/lockup"_s);
        QTRY_VERIFY(!app.navigator().isTransitionRunning());
        auto *lockup =
            app.navigator().currentRouteWidget()->findChild<core::PlatformBrandLockup *>();
        QVERIFY(lockup);
        QCOMPARE(lockup->assetName(), u"assets/branding/trelvix_lockup_on_light.svg"_s);
        QVERIFY(lockup->isPictureLoaded());
        QCOMPARE(&core::AppColors::current(), &core::AppColorPalette::light());

        // setDark takes effect before it returns: the brightness, the current palette and the
        // lockup's drawing all change with no event loop turn.
        m_brightness->setDark(true);
        QCOMPARE(app.brightness(), core::Brightness::Dark);
        QCOMPARE(&core::AppColors::current(), &core::AppColorPalette::dark());
        QCOMPARE(lockup->assetName(), u"assets/branding/trelvix_lockup_on_dark.svg"_s);
        QVERIFY(lockup->isPictureLoaded());
        // The old look lies on top and fades out over 200 ms.
        QVERIFY(app.isThemeTransitionRunning());
        // A label holding a picture of the old light look covers the whole app. Its child
        // animation fades it out over themeAnimationMilliseconds, and the pixel at (2, 2) of that
        // picture still shows the light background.
        auto *snapshot = app.findChild<QLabel *>(u"theme-transition-snapshot"_s);
        QVERIFY(snapshot);
        QCOMPARE(snapshot->geometry(), app.rect());
        QCOMPARE(snapshot->pixmap().toImage().pixelColor(QPoint(2, 2)),
                 core::AppColorPalette::light().background);
        auto *fade = snapshot->findChild<QPropertyAnimation *>();
        QVERIFY(fade);
        QCOMPARE(fade->duration(), PlatformApp::themeAnimationMilliseconds);
        QCOMPARE(PlatformApp::themeAnimationMilliseconds, 200);
        QTRY_VERIFY(!app.isThemeTransitionRunning());
        // Once the snapshot is gone, the window itself shows the dark background.
        QCOMPARE(pixelAt(&app, QPoint(2, 2)), core::AppColorPalette::dark().background);

        // Routes built after the switch record the new brightness too.
        core::AppColors::clearRecordedBrightnessForTesting();
        app.replaceRoute(u"/a"_s);
        QCOMPARE(core::AppColors::recordedBrightness(), core::Brightness::Dark);

        // Switching back restores the light palette object.
        m_brightness->setDark(false);
        QCOMPARE(&core::AppColors::current(), &core::AppColorPalette::light());
    }

    void hiddenRootSwitchesWithoutAnimation()
    {
        PlatformApp app(*m_brightness, testRoutes());
        // The app was never shown, so the brightness changes without a snapshot animation.
        m_brightness->setDark(true);
        QCOMPARE(app.brightness(), core::Brightness::Dark);
        QVERIFY(!app.isThemeTransitionRunning());
    }

    // --- overlays -----------------------------------------------------------------------------

    void toastLayerLiesAboveEveryRoute()
    {
        PlatformApp app(*m_brightness, testRoutes());
        app.resize(800, 600);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        // The host is a direct child covering the whole app, and it stays hidden while it holds
        // nothing.
        QWidget *host = app.toastLayerHost();
        QVERIFY(host);
        QCOMPARE(host->parentWidget(), &app);
        QCOMPARE(host->geometry(), app.rect());
        // Nothing in it yet: out of the way.
        QVERIFY(!host->isVisible());

        auto *toast = new QLabel(u"Installiert"_s, host);
        // Top-right corner with a 16 px margin: x = 800 − 16 − 200 = 584, y = 16, size 200×60,
        // centre (684, 46).
        toast->setGeometry(800 - 16 - 200, 16, 200, 60);
        toast->setAutoFillBackground(true);
        toast->show();
        QVERIFY(host->isVisible());
        const QObjectList &children = app.children();
        // Sibling widgets stack in child-list order, later ones on top, so a larger index puts the
        // host above the navigator and the snack bar host.
        QVERIFY(children.indexOf(host) > children.indexOf(&app.navigator()));
        QVERIFY(children.indexOf(host) > children.indexOf(&app.snackBarHost()));

        // After each fade the same host and toast remain. The toast's centre hits the toast, and
        // (100, 300), which lies outside it, reaches the current route.
        for (const QString &route : {u"/a"_s, u"/b"_s, u"/startup"_s}) {
            app.replaceRoute(route);
            QTRY_VERIFY(!app.navigator().isTransitionRunning());
            QCOMPARE(app.toastLayerHost(), host);
            QVERIFY(toast->isVisible());
            // The toast takes the clicks on itself; beside it the route does.
            QCOMPARE(app.childAt(toast->geometry().center()), toast);
            QCOMPARE(app.childAt(QPoint(100, 300)), app.navigator().currentRouteWidget());
        }

        // A snack bar shows under the toasts, not over them.
        app.snackBarHost().showSnackBar(u"Kopiert"_s);
        // Showing a snack bar must not raise its host above the toast layer. Hiding the last toast
        // hides the host again.
        QVERIFY(app.children().indexOf(host) > app.children().indexOf(&app.snackBarHost()));
        toast->hide();
        QVERIFY(!host->isVisible());
    }

    // --- assets -------------------------------------------------------------------------------

    void shippedLockupsLoad_data()
    {
        QTest::addColumn<QString>("asset");
        QTest::newRow("on light") << u"assets/branding/trelvix_lockup_on_light.svg"_s;
        QTest::newRow("on dark") << u"assets/branding/trelvix_lockup_on_dark.svg"_s;
    }

    void shippedLockupsLoad()
    {
        QFETCH(QString, asset);
        // The asset is resolved under the build directory set in initTestCase; QVERIFY2 prints the
        // path if it is not.
        const QString file = core::resolveAppAsset(asset);
        QVERIFY2(file.startsWith(QString::fromUtf8(appAssetsBuildDir)), qPrintable(file));
        QSvgRenderer renderer(file);
        QVERIFY(renderer.isValid());
        const QSizeF box = renderer.viewBoxF().size();
        // A view box more than twice as wide as it is tall: for example, 300×100 passes and
        // 200×100 fails.
        QVERIFY(box.width() > 2 * box.height()); // a mark followed by the word
    }

    // --- locale -------------------------------------------------------------------------------

    void uiLanguageFromTheOperatingSystem_data()
    {
        QTest::addColumn<QString>("systemLocale");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("qtCancel"); // Qt's own controls
        // The Japanese and Brazilian Portuguese rows expect the "de" table, its title and German
        // Qt controls. The French row leaves title empty, so its title is checked only against the
        // "fr" table's own value.
        QTest::newRow("Japanese") << u"ja_JP.UTF-8"_s << u"de"_s << u"Plattform-App"_s
                                  << u"Abbrechen"_s;
        QTest::newRow("Portuguese (Brazil)")
            << u"pt_BR.UTF-8"_s << u"de"_s << u"Plattform-App"_s << u"Abbrechen"_s;
        QTest::newRow("Austrian German")
            << u"de_AT.UTF-8"_s << u"de"_s << u"Plattform-App"_s << u"Abbrechen"_s;
        QTest::newRow("US English")
            << u"en_US.UTF-8"_s << u"en"_s << u"Trelvix Quorrel"_s << u"Cancel"_s;
        QTest::newRow("French") << u"fr_FR.UTF-8"_s << u"fr"_s << QString() << u"Annuler"_s;
    }

    void uiLanguageFromTheOperatingSystem()
    {
        QFETCH(QString, systemLocale);
        QFETCH(QString, table);
        QFETCH(QString, title);
        QFETCH(QString, qtCancel);
        // The child is this executable. LANGUAGE, LC_MESSAGES and LC_NUMERIC are removed and
        // LC_ALL and LANG are set to the row's locale, so only the row's locale reaches the child.
        // The marker variable sends main to localeProbe, the offscreen platform needs no display,
        // and the child gets up to 30 seconds.
        QProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString &name : {u"LANGUAGE"_s, u"LC_MESSAGES"_s, u"LC_NUMERIC"_s})
            environment.remove(name);
        environment.insert(u"LC_ALL"_s, systemLocale);
        environment.insert(u"LANG"_s, systemLocale);
        environment.insert(u"QUORREL_LOCALE_PROBE"_s, u"1"_s);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        probe.setProcessEnvironment(environment);
        probe.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitCode(), 0);
        const QStringList answer =
            QString::fromUtf8(probe.readAllStandardOutput()).trimmed().split(u'|');
        // Exactly four fields are expected, in the order localeProbe prints them.
        QCOMPARE(answer.size(), 4);
        QCOMPARE(answer[0], table);
        // Only the language is compared, since the default locale name can carry a country; for
        // the Austrian row it may be de_AT while the table is "de".
        QCOMPARE(QLocale(answer[1]).language(), QLocale(table).language());
        if (!title.isEmpty())
            QCOMPARE(answer[2], title);
        // The title always matches the chosen table's own title, even in rows that give no
        // literal.
        QCOMPARE(answer[2], core::AppLocalizations::forLanguage(table)->local_app_window_title());
        QCOMPARE(answer[3], qtCancel);
    }
};

int main(int argc, char **argv)
{
    // This check comes before any QApplication exists, because localeProbe builds its own
    // QApplication after the parent has set the locale variables.
    if (qEnvironmentVariableIsSet("QUORREL_LOCALE_PROBE"))
        return localeProbe(argc, argv);
    QApplication application(argc, argv);
    TestPlatformApp test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_platform_app.moc"
