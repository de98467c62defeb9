/*
 * Qt Test suite that drives the main window through a test bench and checks what it shows by
 * looking up child widgets by object name. Each test gets a fresh bench in init, sets bench
 * members (session, workspace loader, backend clock, browser) to choose a case, and then builds
 * and shows the window with open or openShell. Afterwards it reads those same members to see what
 * the window asked for. Cleanup destroys the window before the bench and resets the theme, so
 * every test starts from a light theme and a new bench. Data-driven tests pair a _data slot that
 * adds rows with a slot that QFETCHes them.
 */
#include "main_window_test_bench.h"

#include "main_window/app_sidebar.h"
#include "main_window/dark_mode.h"
#include "main_window/dialog_test_helpers.h"
#include "main_window/tool_check_view.h"
#include "main_window/workspace_pane.h"

#include "core/async/detached_task.h"
#include "core/l10n/app_localizations.h"
#include "core/platform_urls.h"
#include "core/ui/app_colors.h"
#include "core/ui/local_client_launch_body.h"
#include "core/ui/platform_theme.h"
#include "core/ui/snack_bar_host.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace quorrel;
using namespace quorrel::main_window;
using namespace quorrel::test;
using namespace std::chrono_literals;

// Registering the screen enum as a metatype lets it be stored in a QTest data column, fetched with
// QFETCH and compared by QCOMPARE or QTRY_COMPARE.
Q_DECLARE_METATYPE(quorrel::main_window::MainScaffoldScreen)

namespace {

// Expected strings come from the same localizations the window uses, and initTestCase fixes them
// to English before any test runs.
const core::AppLocalizations &l10n()
{
    return core::AppLocalizations::current();
}

} // namespace

class TestMainScaffoldView : public QObject
{
    Q_OBJECT

private:
    // Created in init and reset in cleanup, so no bench state leaks from one test into the next.
    std::unique_ptr<MainWindowTestBench> m_bench;
    // Owned here; closeWindow destroys it by resetting this pointer, and cleanup always does that
    // before the bench goes.
    std::unique_ptr<MainScaffold> m_window;

    // The theme is applied before the window is made so it builds with that palette. A failing
    // QVERIFY here only returns from this helper, and the calling test goes on with its own
    // checks.
    void open(QSize size = QSize(1280, 720), core::Brightness brightness = core::Brightness::Light)
    {
        test::applyTheme(brightness);
        m_window = m_bench->makeWindow();
        core::AppColors::markThemeBrightness(m_window.get(), brightness);
        m_window->resize(size);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    // Signing in first and then waiting for both the shell and a content pane means callers start
    // in a settled projects section.
    void openShell(QSize size = QSize(1280, 720),
                   core::Brightness brightness = core::Brightness::Light)
    {
        m_bench->signIn();
        open(size, brightness);
        QTRY_COMPARE(m_window->shownScreen(), MainScaffoldScreen::shell);
        QTRY_COMPARE(pane()->shownKind(), std::optional(WorkspacePaneKind::content));
    }
    // findChild searches recursively and returns the first match or nullptr, hidden widgets
    // included, so callers that care about visibility use shown or check isVisible themselves.
    template <typename T = QWidget> T *part(const QString &name) const
    {
        return m_window->findChild<T *>(name);
    }
    // The shown one: panes of sections shown before are kept, hidden.
    WorkspacePane *pane() const
    {
        // Returns nullptr when no workspace pane is visible, for example while the settings
        // section is shown; navigationChangesTheTitle relies on that.
        for (WorkspacePane *candidate :
             m_window->findChildren<WorkspacePane *>(QStringLiteral("workspace-pane"))) {
            if (candidate->isVisible())
                return candidate;
        }
        return nullptr;
    }
    // Callers compare the size with 1 to assert that an id is shown exactly once.
    template <typename T = QWidget> QList<T *> shown(const QString &name) const
    {
        QList<T *> visible;
        // Also those just added, whose showing is still queued; not those of a hidden column.
        for (T *candidate : m_window->findChildren<T *>(name)) {
            if (candidate->isVisibleTo(m_window.get()))
                visible << candidate;
        }
        return visible;
    }
    QString title() const
    {
        // The title is read through its accessible name rather than label text, and
        // accessibilityWalk checks the same widget as a heading.
        return part<QWidget>(QStringLiteral("shell-page-title"))->accessibleName();
    }
    // The shown section outlives the window, so the next test starts on the projects again; the
    // sign-in announcement ends before its services go (once it ran, the heartbeat runs).
    void closeWindow()
    {
        if (!m_window)
            return;
        m_window->controller().showSection(DesktopSection::projects);
        // A signed-out session or one without an organization is not waited on, so those tests do
        // not spend the 10 s timeout.
        if (m_bench->session->isSignedIn() && m_bench->session->selectedOrganization())
            QTRY_VERIFY_WITH_TIMEOUT(m_bench->computer->isHeartbeatRunning(), 10000);
        m_window.reset();
    }
    void save(const QString &state, core::Brightness brightness)
    {
        // Flushing pending events first lets queued layout and paint finish before the grab; files
        // are named with a main_window_ prefix.
        QCoreApplication::processEvents();
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("main_window_") + state,
                                     brightness));
    }

private slots:
    void initTestCase()
    {
        // The dereferenced English localizations become current for the window and for l10n().
        // Disabling general UI effects keeps the tests from waiting on animations.
        core::AppLocalizations::setCurrent(*core::AppLocalizations::forLanguage(u"en"));
        QApplication::setEffectEnabled(Qt::UI_General, false);
    }

    void init() { m_bench = std::make_unique<MainWindowTestBench>(); }

    void cleanup()
    {
        closeWindow();
        // Runs objects queued with deleteLater now, while the bench they may refer to still
        // exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_bench.reset();
        // Restores the light theme even when a test left the dark theme applied.
        test::applyTheme(core::Brightness::Light);
    }

    // What fills the window, from the session and the holder.
    void topLevelChoice_data()
    {
        QTest::addColumn<QString>("session"); // unrestored, signedOut, signedIn
        QTest::addColumn<bool>("cached");
        QTest::addColumn<MainScaffoldScreen>("screen");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("toSignIn");
        // In order: still unrestored shows launch without routing; signed out shows launch and
        // routes to "/"; signed in without cached tool statuses gets the tool check; signed in
        // with cache goes straight to the shell.
        QTest::newRow("not restored")
            << QStringLiteral("unrestored") << true << MainScaffoldScreen::launch
            << QStringLiteral("local-client-launch-body") << false;
        QTest::newRow("signed out")
            << QStringLiteral("signedOut") << true << MainScaffoldScreen::launch
            << QStringLiteral("local-client-launch-body") << true;
        QTest::newRow("tool check")
            << QStringLiteral("signedIn") << false << MainScaffoldScreen::toolCheck
            << QStringLiteral("workspace_tool_check") << false;
        QTest::newRow("shell") << QStringLiteral("signedIn") << true << MainScaffoldScreen::shell
                               << QStringLiteral("main-shell") << false;
    }

    void topLevelChoice()
    {
        QFETCH(QString, session);
        QFETCH(bool, cached);
        QFETCH(MainScaffoldScreen, screen);
        QFETCH(QString, shown);
        QFETCH(bool, toSignIn);
        // The cached column decides whether tool statuses were persisted; false forces the tool
        // check screen.
        m_bench->workspace.persistedToolStatuses = cached;
        // Any session value other than signedIn or signedOut leaves the bench unrestored.
        if (session == QStringLiteral("signedIn"))
            m_bench->signIn();
        else if (session == QStringLiteral("signedOut"))
            m_bench->restoreSignedOut();
        open();
        QTRY_COMPARE(m_window->shownScreen(), screen);
        QWidget *content = part(shown);
        QVERIFY(content);
        QVERIFY(content->isVisible());
        // Both launch rows show the preparing status text.
        if (screen == MainScaffoldScreen::launch)
            QCOMPARE(part<core::LocalClientLaunchBody>(shown)->statusText(),
                     l10n().local_startup_preparing());
        if (toSignIn)
            QTRY_COMPARE(m_bench->routes, QStringList{QStringLiteral("/")});
        else
            QVERIFY(m_bench->routes.isEmpty());
        // The sidebar may exist only on the shell screen.
        QVERIFY(!part(QStringLiteral("app-sidebar")) || screen == MainScaffoldScreen::shell);
    }

    // The tool check lists the tools as they are checked and hands the result over, after
    // which the shell comes back.
    void toolCheckCompletesIntoTheShell()
    {
        // Without persisted statuses a signed-in start runs the tool check.
        m_bench->workspace.persistedToolStatuses = false;
        m_bench->signIn();
        open();
        QTRY_COMPARE(m_window->shownScreen(), MainScaffoldScreen::toolCheck);
        // Waits until exactly one check has been started, then takes its reporter to drive the
        // progress by hand.
        QTRY_COMPARE(m_bench->workspace.checks.size(), std::size_t(1));
        workspace::ToolCheckReporter &check = *m_bench->workspace.checks.front();
        workspace::ToolCheckItem git;
        git.name = QStringLiteral("Git");
        git.executable = QStringLiteral("git");
        workspace::ToolCheckProgress progress;
        progress.items = {git};
        // The first report lists Git without a result, so a row appears and the counter reads 0 of
        // 1.
        check.report(progress);
        QTRY_VERIFY(part(QStringLiteral("tool-check-row-git")));
        QCOMPARE(part<QLabel>(QStringLiteral("tool-check-progress"))->text(),
                 l10n().local_tool_check_progress(0, 1));
        workspace::DeveloperToolStatus status;
        status.executable = QStringLiteral("git");
        git.status = workspace::ToolCheckItemStatus::installed;
        git.result = status;
        progress.items = {git};
        progress.done = true;
        // A done report with an installed result, then a successful finish, marks the view done
        // and the counter reads 1 of 1.
        check.report(progress);
        check.finish(core::OperationResult::succeeded());
        QTRY_VERIFY(part<ToolCheckView>(QStringLiteral("workspace_tool_check"))->isDone());
        QCOMPARE(part<QLabel>(QStringLiteral("tool-check-progress"))->text(),
                 l10n().local_tool_check_progress(1, 1));
        // The pause after the check runs on the window's clock.
        QCOMPARE(m_window->shownScreen(), MainScaffoldScreen::toolCheck);
        // Before this the screen is still the tool check; advancing only the backend's clock lets
        // the pause elapse, which shows the switch waits on that clock and not on wall time.
        m_bench->backend.clock.advance(std::chrono::milliseconds(700));
        QTRY_COMPARE_WITH_TIMEOUT(m_window->shownScreen(), MainScaffoldScreen::shell, 5000);
    }

    // Below 880 px the sidebar is a column of icons with tooltips; from 880 px it has labels.
    void compactBelow880_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("sidebarWidth");
        QTest::addColumn<bool>("compact");
        // The two rows sit on either side of the boundary: 879 gives the compact width and 880 the
        // wide one.
        QTest::newRow("879") << 879 << AppSidebar::compactWidth << true;
        QTest::newRow("880") << 880 << AppSidebar::wideWidth << false;
    }

    void compactBelow880()
    {
        QFETCH(int, width);
        QFETCH(int, sidebarWidth);
        QFETCH(bool, compact);
        openShell(QSize(width, 700));
        auto *sidebar = part<AppSidebar>(QStringLiteral("app-sidebar"));
        QTRY_COMPARE(sidebar->width(), sidebarWidth);
        QCOMPARE(sidebar->isCompact(), compact);
        // Each of the five navigation ids must be shown exactly once in either layout.
        for (const QString &id :
             {QStringLiteral("local-tab-projects"), QStringLiteral("local-tab-remote-development"),
              QStringLiteral("local-tab-dev-setup"), QStringLiteral("local-tab-settings"),
              QStringLiteral("local-more-settings")}) {
            const QList<SidebarNavButton *> buttons = shown<SidebarNavButton>(id);
            QCOMPARE(buttons.size(), 1);
            SidebarNavButton *button = buttons.first();
            // Tooltips appear only in compact mode, where the labels are gone.
            QCOMPARE(button->toolTip().isEmpty(), !compact);
            if (compact) {
                QCOMPARE(button->size(), QSize(40, 40));
                QCOMPARE(button->toolTip(), button->accessibleName());
            }
        }
        auto *search = shown<QAbstractButton>(QStringLiteral("sidebar-search")).first();
        QCOMPARE(search->accessibleName(), l10n().platform_sidebar_search_hint());
        // In compact mode the search tooltip adds the shortcut hint " (Ctrl+K)", while its
        // accessible name stays the plain hint; accessibilityWalk exempts this button for that
        // reason.
        if (compact)
            QCOMPARE(search->toolTip(),
                     l10n().platform_sidebar_search_hint() + QStringLiteral(" (Ctrl+K)"));
        // Across the line and back, the sidebar follows.
        m_window->resize(compact ? 1000 : 700, 700);
        QTRY_COMPARE(sidebar->isCompact(), !compact);
    }

    // A section button selects its section: the title follows and only that button is checked.
    void navigationChangesTheTitle_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("expected");
        // Projects has no row because it is the starting section, and the test returns to it at
        // the end.
        QTest::newRow("remote") << QStringLiteral("local-tab-remote-development")
                                << l10n().local_tab_remote_development();
        QTest::newRow("dev setup")
            << QStringLiteral("local-tab-dev-setup") << l10n().local_tab_dev_setup();
        QTest::newRow("settings") << QStringLiteral("local-tab-settings")
                                  << l10n().local_tab_settings();
    }

    void navigationChangesTheTitle()
    {
        QFETCH(QString, button);
        QFETCH(QString, expected);
        openShell();
        QCOMPARE(title(), l10n().local_tab_projects());
        QTest::mouseClick(shown<QAbstractButton>(button).first(), Qt::LeftButton);
        QTRY_COMPARE(title(), expected);
        // Only visible checkable buttons are compared, so buttons of a hidden layout do not count.
        for (SidebarNavButton *nav : m_window->findChildren<SidebarNavButton *>()) {
            if (nav->isCheckable() && nav->isVisible())
                QCOMPARE(nav->isChecked(), nav->objectName() == button);
        }
        // Settings shows its own settings pane and no workspace pane; every other section keeps a
        // visible workspace pane.
        const bool settings = button == QStringLiteral("local-tab-settings");
        QTRY_COMPARE(shown(QStringLiteral("settings-pane")).size(), settings ? 1 : 0);
        QTRY_COMPARE(pane() != nullptr, !settings);
        // The set-up section shows its own view, the others an empty state with their title.
        const QList<QLabel *> titles = shown<QLabel>(QStringLiteral("centered-empty-state-title"));
        if (button == QStringLiteral("local-tab-dev-setup")) {
            QCOMPARE(titles.size(), 0);
            QTRY_COMPARE(shown(QStringLiteral("local-dev-setup")).size(), 1);
        } else {
            QCOMPARE(titles.size(), 1);
            QCOMPARE(titles.first()->text(), expected);
        }
        // Back to the projects: its kept pane shows again, under its own title, with its view's
        // empty state (the bench's snapshot has no projects).
        QTest::mouseClick(shown<QAbstractButton>(QStringLiteral("local-tab-projects")).first(),
                          Qt::LeftButton);
        QTRY_COMPARE(title(), l10n().local_tab_projects());
        QTRY_VERIFY(pane());
        const QList<QLabel *> again = shown<QLabel>(QStringLiteral("centered-empty-state-title"));
        QCOMPARE(again.size(), 1);
        QCOMPARE(again.first()->text(), l10n().local_empty_no_projects_title());
    }

    // With no organisation the sidebar offers the reload; while it runs the reload shows a
    // spinner and takes no second press.
    void noOrganizationOffersTheReload_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << 1280;
        QTest::newRow("compact") << 800;
    }

    void noOrganizationOffersTheReload()
    {
        QFETCH(int, width);
        // Signing in with false gives a session without a selected organization, which the
        // controller reports through offersOrganizationReload.
        m_bench->signIn(false);
        open(QSize(width, 720));
        QTRY_COMPARE(m_window->shownScreen(), MainScaffoldScreen::shell);
        QVERIFY(m_window->controller().offersOrganizationReload());
        const QList<QAbstractButton *> noOrg =
            shown<QAbstractButton>(QStringLiteral("sidebar-no-org"));
        QCOMPARE(noOrg.size(), 1);
        QCOMPARE(noOrg.first()->accessibleName(), l10n().platform_sidebar_no_org_selected());
        QList<QAbstractButton *> reload =
            shown<QAbstractButton>(QStringLiteral("sidebar-reload-organizations"));
        QCOMPARE(reload.size(), 1);
        QVERIFY(reload.first()->isEnabled());
        QCOMPARE(reload.first()->accessibleName(), l10n().local_action_reload());
        // The request count before the click later shows that the reload reached the server.
        const int refreshes = int(m_bench->backend.server().requests().size());
        QTest::mouseClick(reload.first(), Qt::LeftButton);
        // At once, before the reload's answer: the rebuilt button is busy.
        QVERIFY(m_window->controller().organizationsReloading());
        // Queried again because the earlier pointer belongs to the button before the rebuild.
        reload = shown<QAbstractButton>(QStringLiteral("sidebar-reload-organizations"));
        QCOMPARE(reload.size(), 1);
        QVERIFY(!reload.first()->isEnabled());
        QVERIFY(reload.first()->findChild<QWidget *>(QStringLiteral("sidebar-reload-spinner")));
        QTRY_VERIFY(!m_window->controller().organizationsReloading());
        QVERIFY(int(m_bench->backend.server().requests().size()) > refreshes);
        // value(0) yields nullptr on an empty list, so the condition never calls first() while the
        // button is being rebuilt.
        QTRY_VERIFY(
            shown<QAbstractButton>(QStringLiteral("sidebar-reload-organizations")).value(0) &&
            shown<QAbstractButton>(QStringLiteral("sidebar-reload-organizations"))
                .first()
                ->isEnabled());
    }

    // Without a snapshot the failure panel shows the failure's text, when it has one.
    void failurePanel_data()
    {
        QTest::addColumn<QString>("failure");
        // The empty row checks that no text label is created when the failure has no text.
        QTest::newRow("with text") << QStringLiteral("Backend nicht erreichbar (503)");
        QTest::newRow("empty text") << QString();
    }

    void failurePanel()
    {
        QFETCH(QString, failure);
        m_bench->workspace.failure = failure;
        m_bench->signIn();
        open();
        QTRY_COMPARE(m_window->shownScreen(), MainScaffoldScreen::shell);
        QTRY_COMPARE(pane()->shownKind(), std::optional(WorkspacePaneKind::failure));
        auto *text = part<QLabel>(QStringLiteral("workspace-failure-text"));
        QCOMPARE(text != nullptr, !failure.isEmpty());
        if (text) {
            QVERIFY(text->isVisible());
            QVERIFY(text->text().contains(failure));
            // The failure text is selectable so it can be copied.
            QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByMouse);
        }
        auto *reload = part<QAbstractButton>(QStringLiteral("workspace-failure-reload"));
        QCOMPARE(reload->accessibleName(), l10n().local_action_reload());
        QCOMPARE(part<QAbstractButton>(QStringLiteral("workspace-failure-login"))->accessibleName(),
                 l10n().local_action_go_to_login());

        // Reload: a plain restart, shown as such, without the quiet flag.
        const int loads = m_bench->workspace.loads;
        m_bench->workspace.hold = true;
        QTest::mouseClick(reload, Qt::LeftButton);
        QTRY_COMPARE(m_bench->workspace.loads, loads + 1);
        const WorkspaceSnapshotHolder &holder = m_window->controller().holder();
        QVERIFY(holder.isRestarting());
        QVERIFY(!holder.isQuietRestart());
        QTRY_COMPARE(pane()->shownKind(), std::optional(WorkspacePaneKind::spinner));
        m_bench->workspace.failure.reset();
        m_bench->workspace.hold = false;
        m_bench->workspace.release();
        QTRY_COMPARE(pane()->shownKind(), std::optional(WorkspacePaneKind::content));
    }

    // Help asks first; Cancel opens nothing, Open opens the help page.
    void helpAsksBeforeOpening_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bool>("opens");
        // The close row presses the dialog's child button named close, which dismisses it like
        // cancel.
        QTest::newRow("cancel") << QStringLiteral("browser-page-cancel") << false;
        QTest::newRow("open") << QStringLiteral("browser-page-open") << true;
        QTest::newRow("close") << QStringLiteral("close") << false;
    }

    void helpAsksBeforeOpening()
    {
        QFETCH(QString, choice);
        QFETCH(bool, opens);
        openShell();
        QTest::mouseClick(part<QAbstractButton>(QStringLiteral("shell-help")), Qt::LeftButton);
        QTRY_VERIFY(part(QStringLiteral("browser-page-dialog")));
        QWidget *dialog = part(QStringLiteral("browser-page-dialog"));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("title"))->text(),
                 l10n().local_help_open_title());
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("browser-page-body"))->text(),
                 l10n().local_help_open_body());
        QTest::mouseClick(dialog->findChild<QAbstractButton *>(choice), Qt::LeftButton);
        QTRY_VERIFY(!part(QStringLiteral("browser-page-dialog")));
        if (opens)
            QTRY_COMPARE(m_bench->browser.opened.size(), 1);
        // The short wait gives a late open a chance to be counted; QTRY only waits in the opening
        // case, so without it the other rows could pass too early.
        QTest::qWait(50);
        QCOMPARE(m_bench->browser.opened.size(), opens ? 1 : 0);
        // Neither a successful open nor a dismissal leaves a snack bar.
        QVERIFY(m_window->snackBars().currentText().isEmpty());
    }

    // A page the platform refuses to open is told in a snack bar with its label.
    void refusedOpenShowsASnackBar()
    {
        // The browser answers false, so the open counts as attempted once but reports failure.
        m_bench->browser.answer = false;
        openShell();
        QTest::mouseClick(part<QAbstractButton>(QStringLiteral("shell-help")), Qt::LeftButton);
        QTRY_VERIFY(part(QStringLiteral("browser-page-open")));
        QTest::mouseClick(part<QAbstractButton>(QStringLiteral("browser-page-open")),
                          Qt::LeftButton);
        QTRY_COMPARE(m_window->snackBars().currentText(),
                     l10n().local_snackbar_open_failed(l10n().local_help_page_label()));
        QCOMPARE(m_bench->browser.opened.size(), 1);
    }

    // Every control names itself (its automation id) and reads as its visible text or, for an
    // icon button, its tooltip; section buttons are checkable and the title is a heading.
    void accessibilityWalk_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << 1280;
        QTest::newRow("compact") << 800;
    }

    void accessibilityWalk()
    {
        QFETCH(int, width);
        // Forcing a failure puts the failure panel's reload and login buttons into the walk as
        // well.
        m_bench->workspace.failure = QStringLiteral("offline");
        m_bench->signIn();
        open(QSize(width, 720));
        QTRY_COMPARE(m_window->shownScreen(), MainScaffoldScreen::shell);
        QTRY_COMPARE(pane()->shownKind(), std::optional(WorkspacePaneKind::failure));
        int checked = 0;
        for (QAbstractButton *button : m_window->findChildren<QAbstractButton *>()) {
            if (!button->isVisible())
                continue;
            const QString id = button->objectName();
            // A button without an id fails with its class name, since it has no id to print.
            QVERIFY2(!id.isEmpty(), qPrintable(button->metaObject()->className()));
            QVERIFY2(!button->accessibleName().isEmpty(), qPrintable(id));
            // An icon-only button must read as its tooltip, except sidebar search, whose tooltip
            // carries the shortcut suffix.
            if (!button->toolTip().isEmpty() && button->text().isEmpty())
                QVERIFY2(button->accessibleName() == button->toolTip() ||
                             id == QStringLiteral("sidebar-search"),
                         qPrintable(id));
            if (id.startsWith(QStringLiteral("local-tab-"))) {
                QVERIFY(button->isCheckable());
                checked += button->isChecked() ? 1 : 0;
            }
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
            QVERIFY(accessible);
            QCOMPARE(accessible->text(QAccessible::Name), button->accessibleName());
        }
        // Exactly one section button is checked: the projects section shown at start.
        QCOMPARE(checked, 1);
        QAccessibleInterface *heading =
            QAccessible::queryAccessibleInterface(part(QStringLiteral("shell-page-title")));
        QCOMPARE(heading->role(), QAccessible::Heading);
        QCOMPARE(heading->text(QAccessible::Name), l10n().local_tab_projects());
    }

    void darkModeFollowsTheWindow()
    {
        openShell(QSize(1280, 720), core::Brightness::Dark);
        // isDarkMode follows the shown window; after the window is closed and the light theme
        // applied, it reports light again.
        QVERIFY(isDarkMode());
        closeWindow();
        test::applyTheme(core::Brightness::Light);
        QVERIFY(!isDarkMode());
    }

    // Pictures for a person to look at, in the test's working folder.
    void screenshots_data() { test::addBrightnessRows(); }

    void screenshots()
    {
        QFETCH(core::Brightness, brightness);
        openShell(QSize(1280, 720), brightness);
        save(QStringLiteral("wide"), brightness);
        // 820 px is below the 880 px boundary, so the wait ends once the sidebar turns compact;
        // the size is restored before the reload bar shot.
        m_window->resize(820, 640);
        QTRY_VERIFY(part<AppSidebar>(QStringLiteral("app-sidebar"))->isCompact());
        save(QStringLiteral("compact"), brightness);
        m_window->resize(1280, 720);

        // The reload bar: a visible restart over the shown snapshot.
        m_bench->workspace.hold = true;
        // The restart is detached rather than awaited, and the held workspace keeps it pending, so
        // the progress bar stays visible for the shot.
        core::detach(m_window->controller().restartWorkspaceSnapshot());
        QTRY_VERIFY(part(QStringLiteral("workspace-progress-bar"))->isVisible());
        save(QStringLiteral("reload_bar"), brightness);
        m_bench->workspace.hold = false;
        m_bench->workspace.release();
        QTRY_VERIFY(!part(QStringLiteral("workspace-progress-bar"))->isVisible());

        // The window is closed before its bench is replaced, the same order cleanup uses. A new
        // bench is needed because the failure must be set before sign-in and open.
        closeWindow();
        m_bench.reset();
        m_bench = std::make_unique<MainWindowTestBench>();
        m_bench->workspace.failure =
            QStringLiteral("Der lokale Arbeitsbereich konnte nicht geladen werden (HTTP 503).");
        m_bench->signIn();
        open(QSize(1280, 720), brightness);
        QTRY_COMPARE(pane()->shownKind(), std::optional(WorkspacePaneKind::failure));
        save(QStringLiteral("failure"), brightness);
    }
};

// Creates the QApplication and runs the private slots in order; the moc include is required
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestMainScaffoldView)
#include "tst_main_scaffold_view.moc"
