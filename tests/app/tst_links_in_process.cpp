/*
 * Checks three ways into the application's sections: a link handed over by the system, an
 * install-tools link, and the Ctrl+K quick search. signInToTheShell caches two tools, signs in,
 * then waits for the shell title, the controller's snapshot and the computer heartbeat, so no
 * start-up request is still in flight when a test begins. Each test ends by requiring no
 * unexpected backend calls and no error messages. cleanup moves the window back to the projects
 * section before the application is destroyed.
 */
#include "in_process_fixture.h"

#include "account/developer_computer_service.h"
#include "core/deep_links/platform_deep_link_service.h"
#include "core/l10n/app_localizations.h"
#include "core/service_registry.h"
#include "core/ui/clamped_text.h"
#include "main_window/dev_setup/dev_setup_ids.h"
#include "main_window/main_scaffold.h"
#include "main_window/search/search_dialog.h"
#include "workspace/developer_workspace_service.h"

#include "main_window/dev_setup_statuses.h"
#include "support/coro_test.h"
#include "support/fake_browser.h"
#include "support/fixture_platform_backend.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::test;

// Links handed over by the system, the install-tools report and the quick search, in the whole
// application in this process against the fixture backend.
class TestLinksInProcess final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    std::unique_ptr<InProcessWindow> m_app;

    main_window::MainScaffold *mainWindow() { return m_app->mainWindow(); }
    template <typename T = QWidget> T *part(const QString &name) { return m_app->part<T>(name); }
    // Dialogs lie over the program's whole window.
    template <typename T = QWidget> T *inView(const QString &name) { return m_app->shown<T>(name); }
    QString shownTitle() { return m_app->shownTitle(); }

    void signInToTheShell()
    {
        m_app->startSignedOut();
        using workspace::DeveloperToolCategory;
        m_app->keepToolCache({
            dev_setup::tool("git", "Git", DeveloperToolCategory::system, true),
            dev_setup::tool("code", "VS Code", DeveloperToolCategory::ide, true),
        });
        m_app->signIn();
        QTRY_VERIFY_WITH_TIMEOUT(!shownTitle().isEmpty(), kRouteTimeout);
        // Links are handled against this snapshot, so none is delivered before it exists.
        QTRY_VERIFY_WITH_TIMEOUT(mainWindow()->controller().holder().snapshot(), kRouteTimeout);
        // The heartbeat runs only after the registration and first heartbeat are through.
        QTRY_VERIFY_WITH_TIMEOUT(core::ServiceRegistry::instance()
                                     .get<account::DeveloperComputerService>()
                                     .isHeartbeatRunning(),
                                 kRouteTimeout);
    }

    // Bodies of every recorded POST to this project's setup-tools path, in the order the server
    // recorded them.
    QByteArrayList setupReports(const QString &projectId)
    {
        QByteArrayList bodies;
        for (const RecordedRequest &request : m_app->backend().server().requests(
                 "POST", u"/my/projects/"_s + projectId + u"/setup-tools"_s))
            bodies.append(request.body);
        return bodies;
    }

    // Leaves the next window of this process where a first one starts.
    void backToProjects()
    {
        if (main_window::MainScaffold *window = mainWindow())
            window->controller().showSection(main_window::DesktopSection::projects);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        isolateDesktopSession(m_home);
    }

    void init() { m_app = std::make_unique<InProcessWindow>(m_home); }

    void cleanup()
    {
        // Must run while m_app still exists; backToProjects does nothing when no main window
        // stands.
        backToProjects();
        m_app.reset();
    }

    void aHandedOverLinkRaisesTheWindowAndFiltersTheSetupView()
    {
        signInToTheShell();
        // Read before delivery so the test can require exactly one more activation.
        const int activations = m_app->handles().windowActivator->activations;
        // The projectId in the link becomes the set-up view's project filter.
        m_app->handles().deepLinks->deliver(u"trelvix://open-project?projectId=org-1-p1"_s);
        QTRY_COMPARE(m_app->handles().windowActivator->activations, activations + 1);
        QTRY_COMPARE(shownTitle(), core::AppLocalizations::current().local_tab_dev_setup());
        main_window::MainScaffoldController &controller = mainWindow()->controller();
        QCOMPARE(controller.devSetupProjectFilter(), std::optional<QString>(u"org-1-p1"_s));
        QTRY_VERIFY(part(QString::fromLatin1(main_window::dev_setup_ids::filterHint)));
        // Once handled, the link no longer waits in the deep link service.
        QTRY_VERIFY(
            !core::ServiceRegistry::instance().get<core::PlatformDeepLinkService>().pendingLink());
        QCOMPARE(m_app->unexpectedCalls(), QStringList());
        QCOMPARE(m_app->errorMessages(), QStringList());
    }

    void anInstallToolsLinkReportsToThePlatform()
    {
        signInToTheShell();
        m_app->handles().deepLinks->deliver(u"olmuth:install-tools?projectId=org-1-p1"_s);
        // Waits for at least two reports to the platform for the project.
        QTRY_VERIFY_WITH_TIMEOUT(setupReports(u"org-1-p1"_s).size() >= 2, kRouteTimeout);
        const QByteArrayList reports = setupReports(u"org-1-p1"_s);
        // Git is reported as installed, as the cached tool list says.
        QVERIFY2(reports.last().contains(R"({"id":"git","name":"Git","status":"installed"})"),
                 reports.last().constData());
        // The first and last reports must be byte for byte the same.
        QCOMPARE(reports.first(), reports.last());
        QCOMPARE(m_app->unexpectedCalls(), QStringList());
        QCOMPARE(m_app->errorMessages(), QStringList());
    }

    void ctrlKLeadsToAProject()
    {
        signInToTheShell();
        main_window::MainScaffoldController &controller = mainWindow()->controller();
        controller.showSection(main_window::DesktopSection::settings);
        QTRY_COMPARE(shownTitle(), core::AppLocalizations::current().local_tab_settings());
        // Project list requests made so far; choosing the search result must add exactly one.
        const qsizetype listed =
            m_app->backend().server().requests("GET", u"/my/organizations/org-1/projects"_s).size();

        QWidget *shell = part(u"main-shell"_s);
        QVERIFY(shell);
        // Shortcuts reach only the active window.
        m_app->view().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&m_app->view()));
        // The key press goes to the focused shell widget.
        shell->setFocus();
        QTest::keyClick(shell, Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(inView(QString::fromLatin1(main_window::search_ids::dialog)));
        // The sixth result row; its text must name the project.
        auto *row = inView<QAbstractButton>(main_window::search_ids::result(5));
        QVERIFY(row);
        QCOMPARE(row->text(), u"Project of org-1"_s);
        QTest::mouseClick(row, Qt::LeftButton);
        QTRY_COMPARE(shownTitle(), core::AppLocalizations::current().local_tab_projects());
        // Polled until the controller's expandedProjectsRevision is above zero.
        QTRY_COMPARE(controller.expandedProjectsRevision() > 0, true);
        QCOMPARE(
            m_app->backend().server().requests("GET", u"/my/organizations/org-1/projects"_s).size(),
            listed + 1);
        QCOMPARE(m_app->unexpectedCalls(), QStringList());
        QCOMPARE(m_app->errorMessages(), QStringList());
    }
};

QTEST_MAIN(TestLinksInProcess)
#include "tst_links_in_process.moc"
