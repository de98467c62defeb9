/*
 * Tests app::StartupScreen inside a real PlatformApp whose route table puts the start-up screen at
 * /startup and plain labelled pages at / and /home, with StartupFixture's fake services behind it.
 * Each case sets fixture flags (signed in, a held tool check, a version result, a pending update
 * failure) before showApp, since the screen reads them as its sequence runs. showApp copies
 * m_services and m_updateDialog into the route table, so a case must change them before that call.
 * Cases then watch the status text, the route, the fixture's call log and error-level log records.
 * cleanup cancels the log listener and lets pending frame callbacks run before it destroys the
 * fixture.
 */
#include "startup_fakes.h"

#include "app/platform_app.h"
#include "app/startup/startup_screen.h"

#include "core/l10n/app_localizations.h"
#include "core/logging/kx_logger.h"
#include "core/ui/local_client_launch_body.h"
#include "core/ui/root_keys.h"
#include "core/ui/snack_bar_host.h"

#include "support/fake_system_brightness.h"

#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::test;

namespace {

// Plain pages for the routes the start-up screen leads to.
app::RouteTable routes(const app::StartupScreen::ServicesFactory &services,
                       const app::StartupScreen::UpdateDialog &updateDialog)
{
    // Each page factory makes a QLabel whose text and object name are the page's name, such as
    // "home" for /home.
    const auto page = [](const QString &name) {
        return [name]() -> QWidget * {
            auto *label = new QLabel(name);
            label->setObjectName(name);
            return label;
        };
    };
    // Only these three routes exist. The start-up screen gets copies of the factory and dialog
    // callback as they are when the table is built.
    return {
        {u"/startup"_s,
         [services, updateDialog] { return new app::StartupScreen(services, updateDialog); }},
        {u"/"_s, page(u"sign-in"_s)},
        {u"/home"_s, page(u"home"_s)},
    };
}

// For example, checking("Docker") gives one item named "Docker" with key "docker", status checking
// and no detail, with the done flag false.
workspace::ToolCheckProgress checking(const QString &name, bool done = false)
{
    return {{{name, name.toLower(), workspace::ToolCheckItemStatus::checking, std::nullopt}}, done};
}

} // namespace

// The start-up screen in the real root view: its launch body, the frame callbacks, the route
// change and the snack bar, with the services of the sequence faked.
class TestStartupScreen final : public QObject
{
    Q_OBJECT

private:
    // Recreated by init, so each case starts with default fixture flags and an empty call log.
    std::unique_ptr<StartupFixture> m_fixture;
    // What the start-up screens of the next root view are made with.
    app::StartupScreen::ServicesFactory m_services;
    app::StartupScreen::UpdateDialog m_updateDialog;
    std::unique_ptr<FakeSystemBrightness> m_brightness;
    // Collects only the messages of error-level records, filled by the listener set up in init.
    QStringList m_errors;
    core::LogSubscription m_subscription;

    // The root view as the program shows it; the start-up screen is made by its first route.
    std::unique_ptr<app::PlatformApp> showApp()
    {
        // The first route of the table builds the start-up screen as soon as the root view exists.
        auto root =
            std::make_unique<app::PlatformApp>(*m_brightness, routes(m_services, m_updateDialog));
        root->resize(900, 640);
        root->show();
        return root;
    }

    static app::StartupScreen *startupScreen(app::PlatformApp &root)
    {
        // Null when the current route widget is not a start-up screen, for example after the route
        // changed.
        return qobject_cast<app::StartupScreen *>(root.navigator().currentRouteWidget());
    }

private slots:
    void init()
    {
        m_fixture = std::make_unique<StartupFixture>();
        m_brightness = std::make_unique<FakeSystemBrightness>();
        // The factory asks the fixture for services each time a screen calls it, so flags set
        // before showApp take effect.
        m_services = [this] { return m_fixture->services(); };
        // No update dialog unless a case installs one.
        m_updateDialog = nullptr;
        m_errors.clear();
        m_subscription = core::KxLogger::addListener([this](const core::LogRecord &record) {
            if (record.level == core::LogLevel::Error)
                m_errors.append(record.message);
        });
    }

    void cleanup()
    {
        // The listener captures this, so it is cancelled before anything is torn down.
        m_subscription.cancel();
        // Dropping the callbacks releases their captures of the fixture and of the case's locals.
        m_services = nullptr;
        m_updateDialog = nullptr;
        // Frame callbacks still waiting may hold the fixture; let them run out first.
        QTest::qWait(1);
        m_brightness.reset();
        m_fixture.reset();
    }

    void statusLineFollowsTheToolCheck()
    {
        // A held tool check stays open, so the case can report progress and end it through
        // openToolCheck.
        m_fixture->session.signedIn = true;
        m_fixture->workspace.holdToolCheck = true;
        auto root = showApp();
        app::StartupScreen *screen = startupScreen(*root);
        QVERIFY(screen);

        // The first status is the general tool-check line shown while the held check has reported
        // nothing yet.
        QTRY_COMPARE(screen->statusText(), u"Entwicklertools werden geprüft…"_s);
        // The body shows the same line.
        auto *body = screen->findChild<core::LocalClientLaunchBody *>();
        QVERIFY(body);
        QCOMPARE(body->statusText(), screen->statusText());

        // Progress naming one tool switches the status to a line about that tool.
        m_fixture->workspace.openToolCheck->report(checking(u"Docker"_s));
        QTRY_COMPARE(screen->statusText(), u"Prüfe Docker…"_s);
        // A signed-in start that finishes its tool check moves on to /home.
        m_fixture->workspace.openToolCheck->finish(core::OperationResult::succeeded());
        QTRY_COMPARE(root->navigator().currentRouteName(), u"/home"_s);
    }

    void aToolCheckWhoseProducerGoesAwayStillEndsTheStart()
    {
        m_fixture->session.signedIn = true;
        m_fixture->workspace.holdToolCheck = true;
        auto root = showApp();
        app::StartupScreen *screen = startupScreen(*root);
        QVERIFY(screen);
        m_fixture->workspace.openToolCheck->report(checking(u"Git"_s));
        QTRY_COMPARE(screen->statusText(), u"Prüfe Git…"_s);

        // The producer of the held check goes away without finishing it, yet the start must still
        // reach /home without logging an error.
        m_fixture->workspace.openToolCheck.reset();
        QTRY_COMPARE(root->navigator().currentRouteName(), u"/home"_s);
        QCOMPARE(m_errors, QStringList());
    }

    void signedOutStartShowsPreparingThenSignIn()
    {
        auto root = showApp();
        app::StartupScreen *screen = startupScreen(*root);
        QVERIFY(screen);
        // Right after show, a signed-out start shows the preparing text and is still on /startup.
        QCOMPARE(screen->statusText(), core::AppLocalizations::current().local_startup_preparing());
        QCOMPARE(root->navigator().currentRouteName(), u"/startup"_s);

        QTRY_COMPARE(root->navigator().currentRouteName(), u"/"_s);
        // The log must hold exactly these three calls in this order.
        QCOMPARE(m_fixture->calls, (QStringList{u"checkForUpdate"_s, u"restoreSession"_s,
                                                u"consumePendingUpdateFailure"_s}));
        QVERIFY(m_errors.isEmpty());
    }

    void aFailedPreviousUpdateShowsItsSnackBar()
    {
        m_fixture->session.signedIn = true;
        m_fixture->workspace.persistedToolStatuses = true;
        // A pending failure left by an earlier update makes the start show a snack bar.
        m_fixture->selfUpdate.pendingFailure = account::AppUpdateFailureInfo{u"UAC cancelled"_s};
        auto root = showApp();
        // The spy is attached before the event loop runs, so no snack bar can appear before it.
        QSignalSpy shown(&root->snackBarHost(), &core::SnackBarHost::snackBarShown);

        QTRY_COMPARE(root->navigator().currentRouteName(), u"/home"_s);
        QTRY_COMPARE(shown.size(), 1);
        // The expected message is built from the log path alone, and the last check makes sure the
        // failure's text is absent.
        const QString expected =
            core::AppLocalizations::current().local_update_install_previous_failed(
                QLatin1String(FakeSelfUpdate::logPath));
        QCOMPARE(root->snackBarHost().currentText(), expected);
        QVERIFY(expected.contains(QLatin1String(FakeSelfUpdate::logPath)));
        // The failure's own text is not shown.
        QVERIFY(!expected.contains(u"UAC cancelled"_s));
    }

    void aFoundUpdateIsOfferedOverTheRootNavigator()
    {
        account::AppVersionCheckResult found;
        found.currentLabel = u"0.26.0-208"_s;
        found.latestLabel = u"0.27.0-210"_s;
        // With an update available, the start offers it through the dialog callback.
        found.updateAvailable = true;
        m_fixture->versionCheck.result = found;
        QList<QPair<QWidget *, account::AppVersionCheckResult>> offers;
        // The callback records every offer, so the count proves there was exactly one; cleanup
        // clears the callback before offers goes out of scope.
        m_updateDialog = [&offers](QWidget *context, const account::AppVersionCheckResult &result) {
            offers.append({context, result});
        };
        auto root = showApp();

        QTRY_COMPARE(offers.size(), 1);
        // The offer does not hold up the start: the signed-out route to / is still reached.
        QCOMPARE(root->navigator().currentRouteName(), u"/"_s);
        // The dialog's context is the root navigator, not the start-up screen.
        QCOMPARE(offers.first().first, &root->navigator());
        QCOMPARE(offers.first().second, found);
    }

    void aScreenDestroyedMidSequenceIsNeverTouched()
    {
        m_fixture->session.signedIn = true;
        m_fixture->workspace.holdToolCheck = true;
        // With no version result, nothing is offered while the sequence runs.
        m_fixture->versionCheck.result = std::nullopt;
        auto root = showApp();
        // QPointer becomes null when the screen is deleted, which the next check relies on.
        QPointer<app::StartupScreen> screen = startupScreen(*root);
        QVERIFY(screen);
        QTRY_COMPARE(screen->statusText(), u"Entwicklertools werden geprüft…"_s);

        delete screen.data();
        QVERIFY(screen.isNull());
        // The check goes on without its screen: the next event ends the reading.
        m_fixture->workspace.openToolCheck->report(checking(u"Git"_s));
        // The second report has its done flag set, and then the check is finished.
        m_fixture->workspace.openToolCheck->report(checking(u"Git"_s, true));
        m_fixture->workspace.openToolCheck->finish(core::OperationResult::succeeded());
        // The sequence has reached consumePendingUpdateFailure; the 50 ms wait leaves room for any
        // late step to run.
        QTRY_VERIFY(m_fixture->calls.contains(u"consumePendingUpdateFailure"_s));
        QTest::qWait(50);

        // With the screen gone, none of the steps after the tool check may run.
        QCOMPARE(m_fixture->calls.count(u"ensureConfigured"_s), 0);
        QVERIFY(!m_fixture->calls.join(u' ').contains(u"autoInstallZvCliIfNeeded"_s));
        // Nobody replaced the route: the navigator still names the start-up route it built.
        QCOMPARE(root->navigator().currentRouteName(), u"/startup"_s);
        QVERIFY(m_errors.isEmpty());
    }

    void withoutServicesTheScreenEndsOnSignIn()
    {
        // Without a services factory the bootstrap fails.
        m_services = nullptr;
        auto root = showApp();
        QTRY_COMPARE(root->navigator().currentRouteName(), u"/"_s);
        // The failure is logged exactly once, and the route still ends on sign-in.
        QCOMPARE(m_errors, QStringList{u"[Startup] Exception during bootstrap"_s});
    }
};

QTEST_MAIN(TestStartupScreen)
#include "tst_startup_screen.moc"
