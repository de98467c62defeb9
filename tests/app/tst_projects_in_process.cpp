#include "in_process_fixture.h"

#include "core/build_settings.h"
#include "core/l10n/app_localizations.h"
#include "core/service_registry.h"
#include "main_window/main_scaffold.h"
#include "main_window/main_window_parts.h"
#include "main_window/projects/project_opening.h"
#include "main_window/projects/project_opening_ids.h"
#include "workspace/developer_workspace_service.h"
#include "workspace/tool_status_cache.h"

#include "support/coro_test.h"
#include "support/fake_browser.h"
#include "support/fixture_platform_backend.h"

#include <QAbstractButton>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::test;
namespace ids = quorrel::main_window::project_opening_ids;

namespace {

const QString kCacheKey = QLatin1String(workspace::ToolStatusCache::preferenceKey);

} // namespace

// Opening projects inside the whole application in this process: the real registry, session
// and workspace service against the fixture backend, and the fake browser.
class TestProjectsInProcess final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    std::unique_ptr<InProcessWindow> m_app;

    main_window::MainScaffold *mainWindow() { return m_app->mainWindow(); }

    // Signed in, with the fixture backend's projects in the window's snapshot.
    void signIn()
    {
        m_app->startSignedOut();
        m_app->keepGitCache();
        QVERIFY(m_app->handles().preferences->string(kCacheKey));
        m_app->signIn();
        QTRY_VERIFY_WITH_TIMEOUT(
            mainWindow()->controller().holder().snapshot() &&
                !mainWindow()->controller().holder().snapshot()->projects.isEmpty(),
            kRouteTimeout);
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
        const QStringList unexpected = m_app->unexpectedCalls();
        m_app.reset();
        QCOMPARE(unexpected, QStringList());
    }

    // The section a sign-in lands on lists the organisation's projects from the backend, one card
    // each, named as the backend names them.
    void theProjectsViewShowsACardPerBackendProject()
    {
        m_app->backend().setProjects(
            u"org-1"_s,
            R"([{"id":"org-1-p1","name":"Shop","slug":"shop","accessLevel":"developer",)"
            R"("createdAt":"2026-01-02T03:04:05Z"},)"
            R"({"id":"org-1-p2","name":"Field App","slug":"field-app","accessLevel":"developer",)"
            R"("createdAt":"2026-01-02T03:04:05Z"}])");
        signIn();
        QTRY_VERIFY_WITH_TIMEOUT(m_app->part(u"local-projects-view"_s), kRouteTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(m_app->part(u"local-project-shop"_s) &&
                                     m_app->part(u"local-project-field-app"_s),
                                 kRouteTimeout);
        QCOMPARE(m_app->part(u"local-project-shop"_s)->accessibleName(), u"Shop"_s);
        QCOMPARE(m_app->part(u"local-project-field-app"_s)->accessibleName(), u"Field App"_s);
        QVERIFY(m_app->part<QAbstractButton>(u"local-project-shop-open"_s));
        QVERIFY(!m_app->part(u"local-projects-empty"_s));

        m_app->screenshot(u"projects_in_process_cards_light.png"_s, false);
        m_app->screenshot(u"projects_in_process_cards_dark.png"_s, true);
        m_app->screenshot(u"projects_in_process_cards_light.png"_s, false);
        QCOMPARE(m_app->errorMessages(), QStringList());
    }

    // An administrator opens a project they are no member of, which has no folder yet: the
    // membership dialog, its button opens the project's edit page, and nothing is cloned.
    void unclonedProjectWithoutAccessLevelAsksForMembership()
    {
        m_app->backend().setProjects(
            u"org-1"_s,
            R"([{"id":"org-1-p1","name":"Shop","slug":"shop","createdAt":"2026-01-02T03:04:05Z"}])");
        const core::BuildSettingsOverride frontend(core::BuildSettings::current().with(
            core::kCustomerFrontendUrlKey, u"https://app.example/"_s));
        signIn();
        main_window::MainScaffold *window = mainWindow();
        const workspace::WorkspaceProject project =
            window->controller().holder().snapshot()->projects.first();
        QCOMPARE(project.health, workspace::WorkspaceHealth::needsClone);
        QVERIFY(!project.accessLevel);

        QCoro::Task<> opening = window->parts().projects->openProjectWithDefaultTool(project);
        QTRY_VERIFY_WITH_TIMEOUT(m_app->view().findChild<QWidget *>(ids::membershipDialog),
                                 kRouteTimeout);
        QWidget *dialog = m_app->view().findChild<QWidget *>(ids::membershipDialog);
        dialog->findChild<QAbstractButton *>(ids::membershipOpenWeb)->click();
        QVERIFY(runTask(std::move(opening)));
        QTRY_VERIFY(!m_app->browser().openedUrls().isEmpty());
        QCOMPARE(m_app->browser().openedUrls().last().toString(),
                 u"https://app.example/projects/org-1-p1/edit"_s);
        QVERIFY(!QDir(project.workspaceRoot).exists());
        QCOMPARE(m_app->errorMessages(), QStringList());
    }

    // The details over the real services: the GitLab group from the backend's addresses, the
    // platform page from the build setting.
    void detailsOpenOverTheRealServices()
    {
        const core::BuildSettingsOverride frontend(core::BuildSettings::current().with(
            core::kCustomerFrontendUrlKey, u"https://app.example/"_s));
        signIn();
        main_window::MainScaffold *window = mainWindow();
        const workspace::WorkspaceProject project =
            window->controller().holder().snapshot()->projects.first();
        QCoro::Task<> details = window->parts().projects->openProjectDetails(project);
        QTRY_VERIFY_WITH_TIMEOUT(m_app->view().findChild<QWidget *>(ids::detailsDialog),
                                 kRouteTimeout);
        QWidget *dialog = m_app->view().findChild<QWidget *>(ids::detailsDialog);
        QVERIFY(dialog->findChild<QPushButton *>(ids::platformPageAction));
        dialog->findChild<QPushButton *>(ids::platformPageAction)->click();
        QVERIFY(runTask(std::move(details)));
        QTRY_VERIFY(!m_app->browser().openedUrls().isEmpty());
        QCOMPARE(m_app->browser().openedUrls().last().toString(),
                 u"https://app.example/projects/org-1-p1"_s);
        QCOMPARE(m_app->errorMessages(), QStringList());
    }
};

QTEST_MAIN(TestProjectsInProcess)
#include "tst_projects_in_process.moc"
