#include "test_platform.h"

#include "app/auth_screen.h"
#include "app/platform_app.h"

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
constexpr int kRouteTimeout = 20000;

} // namespace

// Opening projects inside the whole application in this process: the real registry, session
// and workspace service against the fixture backend, and the fake browser.
class TestProjectsInProcess final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    std::unique_ptr<InProcessApplication> m_app;

    app::PlatformApp *root() { return m_app->view().findChild<app::PlatformApp *>(); }

    main_window::MainScaffold *mainWindow()
    {
        return qobject_cast<main_window::MainScaffold *>(root()->navigator().currentRouteWidget());
    }

    void signIn()
    {
        QVERIFY(m_app->start());
        QVERIFY(root());
        QTRY_COMPARE_WITH_TIMEOUT(root()->navigator().currentRouteName(), u"/"_s, kRouteTimeout);
        workspace::DeveloperToolStatus git;
        git.name = u"Git"_s;
        git.executable = u"git"_s;
        git.installed = true;
        auto &service =
            core::ServiceRegistry::instance().get<workspace::DeveloperWorkspaceService>();
        QVERIFY(runTask(service.persistToolStatuses({git})));
        QVERIFY(m_app->handles().preferences->string(kCacheKey));
        auto *screen = qobject_cast<app::AuthScreen *>(root()->navigator().currentRouteWidget());
        QVERIFY(screen);
        auto *button =
            screen->findChild<QPushButton *>(QLatin1String(app::AuthScreen::signInButtonId));
        QVERIFY(button);
        QTRY_VERIFY(button->isVisible() && button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(root()->navigator().currentRouteName(), u"/home"_s,
                                  kRouteTimeout);
        QVERIFY(mainWindow());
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

    void init()
    {
        for (const QString &folder : {u"roaming"_s, u"bin"_s, u".config"_s, u"Documents"_s})
            QDir(m_home.filePath(folder)).removeRecursively();
        QVERIFY(QDir().mkpath(m_home.filePath(u"roaming/olmuth"_s)));
        m_app = std::make_unique<InProcessApplication>(m_home);
        m_app->handles().environment->set(u"APPDATA"_s, m_home.filePath(u"roaming"_s));
    }

    void cleanup() { m_app.reset(); }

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
