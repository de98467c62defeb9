#include "in_process_fixture.h"

#include "core/build_settings.h"
#include "core/l10n/app_localizations.h"
#include "core/service_registry.h"
#include "main_window/main_scaffold.h"
#include "main_window/main_window_parts.h"
#include "main_window/projects/project_opening.h"
#include "main_window/projects/project_opening_ids.h"
#include "main_window/projects/projects_view.h"
#include "workspace/developer_workspace_service.h"
#include "workspace/tool_status_cache.h"

#include "support/coro_test.h"
#include "support/fake_browser.h"
#include "support/fixture_platform_backend.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::test;
namespace ids = quorrel::main_window::project_opening_ids;

namespace {

const QString kCacheKey = QLatin1String(workspace::ToolStatusCache::preferenceKey);

// Two projects of the organisation "org-one", neither opened on this computer yet.
QByteArray shopAndFieldApp()
{
    return R"([{"id":"org-1-p1","name":"Shop","slug":"shop","accessLevel":"developer",)"
           R"("createdAt":"2026-01-02T03:04:05Z"},)"
           R"({"id":"org-1-p2","name":"Field App","slug":"field-app","accessLevel":"developer",)"
           R"("createdAt":"2026-01-02T03:04:05Z"}])";
}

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

    // The editor's stand-in on the program's PATH; it writes its arguments, one a line.
    QString editorPath() const { return m_home.filePath(u"bin/cursor"_s); }
    QString editorRecord() const { return m_home.filePath(u"editor-arguments.txt"_s); }

    void putEditorOnPath()
    {
        QVERIFY(QDir().mkpath(m_home.filePath(u"bin"_s)));
        QFile::remove(editorRecord());
        QFile program(editorPath());
        QVERIFY(program.open(QIODevice::WriteOnly));
        // Written aside and moved, so the test never reads half of it.
        const QByteArray record = QFile::encodeName(editorRecord());
        program.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + ".part' && mv '" + record +
                      ".part' '" + record + "'\n");
        program.close();
        QVERIFY(program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        m_app->handles().environment->set(u"PATH"_s, m_home.filePath(u"bin"_s));
    }

    // A project folder as a clone leaves it, with one real Git repository in it.
    static void makeClone(const QString &projectFolder)
    {
        const QString repository = QDir(projectFolder).filePath(u"web"_s);
        QVERIFY(QDir().mkpath(repository));
        QProcess git;
        git.setWorkingDirectory(repository);
        git.start(u"git"_s, {u"init"_s, u"--quiet"_s});
        QVERIFY2(git.waitForFinished(30000), "git init did not end");
        QCOMPARE(git.exitStatus(), QProcess::NormalExit);
        QCOMPARE(git.exitCode(), 0);
        QVERIFY(QFileInfo(QDir(repository).filePath(u".git"_s)).isDir());
    }

    // The heading a user reads above the card: that of the group the card stands in.
    QString groupOf(const QString &slug)
    {
        auto *view = m_app->part<main_window::ProjectsView>(u"local-projects-view"_s);
        main_window::ProjectGrid *grid = view ? view->grid() : nullptr;
        if (!grid)
            return {};
        // With a few projects every card is built, so the cards stand in the grid's order.
        const QList<main_window::ProjectOverviewCard *> cards = grid->cards();
        if (cards.size() != grid->itemCount())
            return {};
        QString heading;
        for (int index = 0; index < cards.size(); ++index) {
            if (!grid->headingAt(index).isEmpty())
                heading = grid->headingAt(index);
            if (cards.at(index)->objectName() == u"local-project-"_s + slug)
                return cards.at(index)->isVisible() ? heading : QString();
        }
        return {};
    }

    // Signed in, with the fixture backend's projects in the window's snapshot.
    void signIn(const QList<workspace::DeveloperToolStatus> &tools = {})
    {
        m_app->startSignedOut();
        if (tools.isEmpty())
            m_app->keepGitCache();
        else
            m_app->keepToolCache(tools);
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

    void init() { m_app = std::make_unique<InProcessWindow>(m_home, QStringList{editorPath()}); }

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
        m_app->backend().setProjects(u"org-1"_s, shopAndFieldApp());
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

    // Open on a project that is cloned already starts the default editor on its folder, with
    // no clone in between, and moves its card to the projects opened today; a later start of
    // the program still shows it there.
    void openingAClonedProjectLaunchesTheEditorAndListsItUnderToday()
    {
        m_app->backend().setProjects(u"org-1"_s, shopAndFieldApp());
        putEditorOnPath();
        // Where the workspace keeps a project of the organisation "org-one" by default.
        const QString folder = m_home.filePath(u"Documents/Trelvix/org-one/shop"_s);
        makeClone(folder);
        const QList<workspace::DeveloperToolStatus> tools = {
            installedTool(u"git"_s, u"Git"_s), installedTool(u"cursor"_s, u"Cursor"_s)};
        signIn(tools);
        const auto &texts = core::AppLocalizations::current();
        QTRY_VERIFY_WITH_TIMEOUT(groupOf(u"shop"_s) == texts.local_date_not_opened_yet() &&
                                     groupOf(u"field-app"_s) == texts.local_date_not_opened_yet(),
                                 kRouteTimeout);
        workspace::WorkspaceProject shop;
        for (const workspace::WorkspaceProject &project :
             mainWindow()->controller().holder().snapshot()->projects) {
            if (project.slug == u"shop"_s)
                shop = project;
        }
        QCOMPARE(QDir::cleanPath(shop.workspaceRoot), QDir::cleanPath(folder));
        QCOMPARE(shop.health, workspace::WorkspaceHealth::ready);

        auto *open = m_app->part<QAbstractButton>(u"local-project-shop-open"_s);
        QVERIFY(open);
        QTest::mouseClick(open, Qt::LeftButton);

        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(editorRecord()), kRouteTimeout);
        QFile record(editorRecord());
        QVERIFY(record.open(QIODevice::ReadOnly));
        const QStringList arguments =
            QString::fromUtf8(record.readAll()).split(u'\n', Qt::SkipEmptyParts);
        QVERIFY(!arguments.isEmpty());
        QCOMPARE(QDir::cleanPath(arguments.last()), QDir::cleanPath(folder));
        // A folder of another project, or none, would have opened something else.
        QCOMPARE(arguments.count(QDir::cleanPath(folder)), 1);

        QTRY_COMPARE_WITH_TIMEOUT(groupOf(u"shop"_s), texts.local_date_today(), kRouteTimeout);
        QCOMPARE(groupOf(u"field-app"_s), texts.local_date_not_opened_yet());
        const QString lastOpenedKey =
            QLatin1String(workspace::DeveloperWorkspaceService::lastOpenedKeyPrefix) + shop.id;
        QVERIFY(m_app->handles().preferences->string(lastOpenedKey));
        // Nothing was cloned: no dialog asked, and the clone is as it was.
        QVERIFY(!m_app->view().findChild<QWidget *>(ids::membershipDialog));
        QVERIFY(QFileInfo(QDir(folder).filePath(u"web/.git"_s)).isDir());
        m_app->screenshot(u"projects_in_process_opened_today_light.png"_s, false);
        m_app->screenshot(u"projects_in_process_opened_today_dark.png"_s, true);
        m_app->screenshot(u"projects_in_process_opened_today_light.png"_s, false);
        QCOMPARE(m_app->errorMessages(), QStringList());

        QVERIFY(QFile::remove(editorRecord()));
        m_app = InProcessWindow::restarted(std::move(m_app), m_home, {editorPath()});
        m_app->backend().setProjects(u"org-1"_s, shopAndFieldApp());
        m_app->handles().environment->set(u"PATH"_s, m_home.filePath(u"bin"_s));
        m_app->startSignedOut();
        m_app->signIn();
        QTRY_VERIFY_WITH_TIMEOUT(!groupOf(u"shop"_s).isEmpty(), kRouteTimeout);
        QCOMPARE(groupOf(u"shop"_s), texts.local_date_today());
        QCOMPARE(groupOf(u"field-app"_s), texts.local_date_not_opened_yet());
        // Showing the card opened nothing.
        QVERIFY(!QFile::exists(editorRecord()));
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
