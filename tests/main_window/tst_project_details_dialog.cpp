/*
 * Qt Test suite for the project details dialog, the membership-required dialog, and how the
 * fixture's opening controller builds, refreshes and acts on project details. Some tests only read
 * the state the controller hands to the fixture's port (f.port.lastDetails) and create no widgets.
 * Others route that port to showProjectDetailsDialog over the test window through showOver, click
 * real buttons, then run the returned task. The fixture fakes the controller's services, so
 * effects are checked as recorded lists: inspected projects, opened paths and URLs, clipboard
 * texts and snack bars. initTestCase sets English, the assets root and the light theme once for
 * the process, and each test gets a new 900×820 window.
 */
#include "project_opening_fixture.h"

#include "main_window/dialog_test_helpers.h"
#include "main_window/projects/project_details_dialog.h"
#include "main_window/projects/project_membership_dialog.h"
#include "main_window/projects/project_opening_ids.h"

#include "core/l10n/app_localizations.h"
#include "core/ui/app_assets.h"
#include "core/ui/app_colors.h"
#include "core/ui/modal_overlay.h"
#include "core/ui/platform_theme.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::main_window;
using namespace quorrel::test;
using Kind = ProjectDetailsAction::Kind;
namespace ids = quorrel::main_window::project_opening_ids;

// Registers std::optional<bool> so the membership answer can be a data column. Empty means the
// dialog was left by a click beside it.
Q_DECLARE_METATYPE(std::optional<bool>)

namespace {

using test::applyTheme;

// Builds an existing repository under /work/shop/<name>. Leaving browserUrl empty makes opening it
// depend on the project's group path and a re-read of the folder.
workspace::WorkspaceRepository repository(const QString &name, bool git,
                                          std::optional<QString> browserUrl = std::nullopt)
{
    workspace::WorkspaceRepository repo;
    repo.name = name;
    repo.path = u"/work/shop/"_s + name;
    repo.relativePath = name;
    repo.exists = true;
    repo.isGitRepository = git;
    repo.browserUrl = std::move(browserUrl);
    return repo;
}

// Returns a pointer into the caller's list, valid only while that list lives, or null if no group
// has the id.
const ProjectDetailsGroup *group(const QList<ProjectDetailsGroup> &groups, QLatin1String id)
{
    for (const ProjectDetailsGroup &entry : groups) {
        if (entry.automationId == id)
            return &entry;
    }
    return nullptr;
}

// Searches every group and returns the first button with that automation id, or null if there is
// none.
const ProjectDetailsButton *button(const QList<ProjectDetailsGroup> &groups, const QString &id)
{
    for (const ProjectDetailsGroup &entry : groups) {
        for (const ProjectDetailsButton &candidate : entry.buttons) {
            if (candidate.automationId == id)
                return &candidate;
        }
    }
    return nullptr;
}

// The dialog over the test's window, as the window's port shows it.
void showOver(ProjectOpeningFixture &f, QWidget *window)
{
    // Replaces the fixture's details port, so the controller's request shows the real dialog over
    // the given window instead of only recording the state.
    f.port.details = [window](std::shared_ptr<ProjectDetailsState> state) {
        return showProjectDetailsDialog(window, std::move(state), nullptr);
    };
}

QWidget *openDialog(QWidget *window)
{
    return window->findChild<QWidget *>(ids::detailsDialog);
}

workspace::WorkspaceProject shopProject(const QString &root)
{
    auto project = workspaceProject(u"p1"_s, root);
    // The padded description lets copyPath check that the dialog trims it. Only "api" has its own
    // address, so "web" needs the group path to be opened.
    project.description = u"  The web shop and its back office.  "_s;
    project.gitlabGroupPath = u"acme/shop"_s;
    project.repositories = {repository(u"api"_s, true, u"https://gitlab.example/acme/shop/api"_s),
                            repository(u"web"_s, true)};
    return project;
}

} // namespace

class TestProjectDetailsDialog : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QWidget> m_window;

private slots:
    void initTestCase()
    {
        core::AppLocalizations::setCurrent(*core::AppLocalizations::forLanguage(u"en"));
        core::setAppAssetsRoot(builtAssetsFolder());
        applyTheme(core::Brightness::Light);
    }

    // Every launch tool's picture is one of the program's assets.
    void launchToolAssetsExist()
    {
        if (!QDir(builtAssetsFolder()).exists())
            QSKIP("the application's assets are not built (target quorrel_app_assets)");
        for (const ProjectToolState &tool : detailsLaunchTools()) {
            QVERIFY(tool.imageAsset);
            QVERIFY2(QFileInfo(core::resolveAppAsset(*tool.imageAsset)).isFile(),
                     qPrintable(*tool.imageAsset));
        }
    }

    void init()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(900, 820);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup() { m_window.reset(); }

    void enabledState_data()
    {
        QTest::addColumn<std::optional<QString>>("groupPath");
        QTest::addColumn<QString>("projectId");
        QTest::addColumn<int>("repositories");
        QTest::addColumn<bool>("gitlabActive");
        QTest::addColumn<QList<bool>>("repositoriesActive");
        QTest::addColumn<bool>("platformButton");

        // Each row reads as group path, id, repository count, GitLab active, per-repository
        // active, platform button. For example, "no group path" dims GitLab and leaves only "api"
        // active, since it has its own address while "web" and "docs" do not. "blank id" drops the
        // platform button.
        QTest::newRow("complete") << std::optional(u"acme/shop"_s) << u"p1"_s << 3 << true
                                  << QList<bool>{true, true, true} << true;
        QTest::newRow("no group path") << std::optional<QString>() << u"p1"_s << 3 << false
                                       << QList<bool>{true, false, false} << true;
        QTest::newRow("blank group path") << std::optional(u"  "_s) << u"p1"_s << 3 << false
                                          << QList<bool>{true, false, false} << true;
        QTest::newRow("no repositories")
            << std::optional(u"acme/shop"_s) << u"p1"_s << 0 << true << QList<bool>{} << true;
        QTest::newRow("blank id") << std::optional(u"acme/shop"_s) << u"  "_s << 0 << true
                                  << QList<bool>{} << false;
    }

    // What is offered, and dimmed, for the project as the window opens the dialog.
    void enabledState()
    {
        QFETCH(std::optional<QString>, groupPath);
        QFETCH(QString, projectId);
        QFETCH(int, repositories);
        QFETCH(bool, gitlabActive);
        QFETCH(QList<bool>, repositoriesActive);
        QFETCH(bool, platformButton);

        ProjectOpeningFixture f;
        auto project = workspaceProject(projectId, f.folder(u"shop"_s));
        project.gitlabGroupPath = groupPath;
        const QList<workspace::WorkspaceRepository> all{
            repository(u"api"_s, true, u"https://gitlab.example/acme/shop/api"_s),
            repository(u"web"_s, true), repository(u"docs"_s, false)};
        // Keeps the first n of the three repositories; n = 0 gives none, and then the repository
        // group must be missing.
        project.repositories = all.mid(0, repositories);
        f.start(snapshotWith({project}));
        // Without showOver, the port only records the state, so the groups can be checked with no
        // widgets at all.
        QVERIFY(runTask(f.opening->openProjectDetails(project)));
        QVERIFY(f.port.lastDetails);
        const QList<ProjectDetailsGroup> groups = f.port.lastDetails->groups();

        // The open-with group always has eight buttons, whatever the project's data.
        QCOMPARE(group(groups, ids::openWithGroup)->buttons.size(), 8);
        QCOMPARE(bool(button(groups, ids::platformPageAction)), platformButton);
        if (platformButton)
            QCOMPARE(button(groups, ids::platformPageAction)->action->url,
                     u"http://127.0.0.1:9/app/projects/p1"_s);
        QCOMPARE(bool(button(groups, ids::gitlabAction)->action), gitlabActive);
        const ProjectDetailsGroup *repos = group(groups, ids::reposGroup);
        QCOMPARE(bool(repos), repositories > 0);
        QList<bool> active;
        if (repos) {
            for (const ProjectDetailsButton &entry : repos->buttons)
                active.append(bool(entry.action));
            // A Git repository gets the code icon, while the non-Git "docs" folder gets the folder
            // icon.
            QCOMPARE(repos->buttons.at(0).icon, core::AppIcon::code);
            if (repositories > 2)
                QCOMPARE(repos->buttons.at(2).icon, core::AppIcon::folder);
        }
        QCOMPARE(active, repositoriesActive);
        // Cloning stays available in every row, including the one with no repositories.
        QVERIFY(button(groups, ids::cloneAction)->action);
    }

    // Without the platform's web address the dialog opens all the same, without that button,
    // and says why in the log.
    void missingFrontendSetting()
    {
        ProjectOpeningFixture f;
        // Sets the frontend URL key to the not-configured value for this test. The dialog must
        // still open, only without the platform button.
        const core::BuildSettingsOverride unset(core::BuildSettings::current().with(
            core::kCustomerFrontendUrlKey, u"not-configured"_s));
        const auto project = shopProject(f.folder(u"shop"_s));
        f.start(snapshotWith({project}));
        showOver(f, m_window.get());
        // The recorder is created before the opening starts, so it catches the message naming
        // CUSTOMER_FRONTEND_URL.
        LogRecorder log;
        QCoro::Task<> shown = f.opening->openProjectDetails(project);
        // Lets the opening coroutine run until the dialog is shown; the task itself is awaited
        // only after the dialog closes.
        settleEvents();
        QWidget *dialog = openDialog(m_window.get());
        QVERIFY(dialog);
        QVERIFY(!dialog->findChild<QPushButton *>(ids::platformPageAction));
        QVERIFY(dialog->findChild<QPushButton *>(ids::copyPathAction));
        QVERIFY(log.mentions(u"CUSTOMER_FRONTEND_URL"_s));
        dialog->findChild<QToolButton *>(ids::detailsClose)->click();
        QVERIFY(runTask(std::move(shown)));
    }

    // The dialog shows the first data, then the re-read repositories in place; the snapshot
    // keeps them after the dialog has closed.
    void refreshUpdatesDialogAndSnapshot()
    {
        ProjectOpeningFixture f;
        auto project = shopProject(f.folder(u"shop"_s));
        project.repositories = {repository(u"api"_s, true)};
        f.start(snapshotWith({project, workspaceProject(u"p2"_s, f.folder(u"other"_s))}));
        showOver(f, m_window.get());
        // Holding inspect makes the refresh wait on inspectGate. The dialog therefore shows the
        // first data with only "api", and releaseAll then lets the re-read "mobile" appear in
        // place.
        f.services.holdInspect = true;
        f.services.inspect = [](const workspace::WorkspaceProject &shown) {
            auto read = shown;
            read.repositories.first().branch = u"main"_s;
            read.repositories.append(repository(u"mobile"_s, true));
            return read;
        };
        QCoro::Task<> shown = f.opening->openProjectDetails(project);
        settleEvents();
        QWidget *dialog = openDialog(m_window.get());
        QVERIFY(dialog);
        // Opening the details starts exactly one re-read of the project.
        QCOMPARE(f.services.inspected.size(), 1);
        QVERIFY(dialog->findChild<QPushButton *>(ids::repositoryActionPrefix + u"0"_s));
        QVERIFY(!dialog->findChild<QPushButton *>(ids::repositoryActionPrefix + u"1"_s));

        f.services.inspectGate.releaseAll();
        settleEvents();
        auto *added = dialog->findChild<QPushButton *>(ids::repositoryActionPrefix + u"1"_s);
        QVERIFY(added);
        QCOMPARE(added->text(), u"mobile"_s);
        QCOMPARE(f.snapshot().projects.at(0).repositories.size(), 2);
        QCOMPARE(f.snapshot().projects.at(0).repositories.at(0).branch, u"main"_s);
        // The second project stays in place, and its order is kept by the refresh.
        QCOMPARE(f.snapshot().projects.at(1).id, u"p2"_s);

        dialog->findChild<QToolButton *>(ids::detailsClose)->click();
        QVERIFY(runTask(std::move(shown)));
        // The refreshed repositories stay in the snapshot after the dialog has closed.
        QCOMPARE(f.snapshot().projects.at(0).repositories.size(), 2);
    }

    // A failing refresh keeps the first data, silently.
    void failingRefreshKeepsTheProject()
    {
        ProjectOpeningFixture f;
        const auto project = shopProject(f.folder(u"shop"_s));
        f.start(snapshotWith({project}));
        f.services.inspect =
            [](const workspace::WorkspaceProject &) -> workspace::WorkspaceProject {
            // Throwing a ProcessError makes the refresh fail. The details keep the first project,
            // the snapshot is unchanged, and no snack bar appears.
            throw core::ProcessError(u"git"_s, {}, u"git failed"_s);
        };
        const workspace::DeveloperWorkspaceSnapshot before = f.snapshot();
        QVERIFY(runTask(f.opening->openProjectDetails(project)));
        settleEvents();
        QCOMPARE(f.port.lastDetails->project(), project);
        QCOMPARE(f.snapshot(), before);
        QVERIFY(f.port.snackBars.isEmpty());
    }

    // Copy path from the dialog: the exact path, untrimmed, and "Project path copied".
    void copyPath()
    {
        ProjectOpeningFixture f;
        // Leading spaces and a folder name ending in a space check that the path is shown, copied
        // and compared untrimmed, while the description is trimmed.
        const QString path = u"  "_s + f.folder(u"my shop "_s);
        const auto project = shopProject(path);
        f.start(snapshotWith({project}));
        showOver(f, m_window.get());
        QCoro::Task<> shown = f.opening->openProjectDetails(project);
        settleEvents();
        QWidget *dialog = openDialog(m_window.get());
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel *>(ids::detailsPath)->text(), path);
        QCOMPARE(dialog->findChild<QLabel *>(ids::detailsDescription)->text(),
                 u"The web shop and its back office."_s);
        dialog->findChild<QPushButton *>(ids::copyPathAction)->click();
        // Clicking copy ends the dialog's task; the clipboard and the snack bar are checked after
        // it has finished.
        QVERIFY(runTask(std::move(shown)));
        settleEvents();
        QVERIFY(!openDialog(m_window.get()));
        QCOMPARE(f.clipboard.texts, QStringList({path}));
        QCOMPARE(f.port.snackBars, QStringList({u"Project path copied"_s}));
    }

    void folderAndTerminal_data()
    {
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<QStringList>("snackBars");
        QTest::newRow("folder opened") << false << true << QStringList();
        QTest::newRow("folder failed")
            << false << false << QStringList({u"Folder could not be opened in Explorer"_s});
        QTest::newRow("terminal opened") << true << true << QStringList();
        QTest::newRow("terminal failed")
            << true << false << QStringList({u"Command line could not be opened"_s});
    }

    void folderAndTerminal()
    {
        QFETCH(bool, terminal);
        QFETCH(bool, opened);
        QFETCH(QStringList, snackBars);
        ProjectOpeningFixture f;
        const auto project = shopProject(f.folder(u"shop"_s));
        f.start(snapshotWith({project}));
        // Both fakes get the same answer, because each row uses only one of them.
        f.services.fileManagerAnswer = opened;
        f.services.terminalAnswer = opened;
        ProjectDetailsAction chosen;
        chosen.kind = terminal ? Kind::openInTerminal : Kind::openInFileManager;
        // Runs the action directly without a dialog; the third argument is the GitLab base used
        // for repository addresses.
        QVERIFY(runTask(f.opening->runDetailsAction(project, chosen, u"https://gitlab.example"_s)));
        QCOMPARE(terminal ? f.services.terminalPaths : f.services.fileManagerPaths,
                 QStringList({project.workspaceRoot}));
        QCOMPARE(f.port.snackBars, snackBars);
    }

    // A Git folder without a known address is read again alone, then opened at the address of
    // the origin, the group path and its name.
    void repositoryWithoutAddressIsReadThenOpened()
    {
        ProjectOpeningFixture f;
        const auto project = shopProject(f.folder(u"shop"_s));
        f.start(snapshotWith({project}));
        f.services.inspect = [](const workspace::WorkspaceProject &shown) {
            auto read = shown;
            read.repositories.first().branch = u"main"_s;
            return read;
        };
        ProjectDetailsAction chosen;
        chosen.kind = Kind::openRepository;
        chosen.repository = project.repositories.at(1);
        QVERIFY(
            runTask(f.opening->runDetailsAction(project, chosen, u"https://gitlab.example/"_s)));
        QCOMPARE(f.services.inspected.size(), 1);
        QCOMPARE(f.services.inspected.first().repositories,
                 QList<workspace::WorkspaceRepository>({project.repositories.at(1)}));
        QCOMPARE(f.windowPort.opened, QStringList({u"https://gitlab.example/acme/shop/web"_s}));

        // One with its own address opens it without reading anything.
        chosen.repository = project.repositories.at(0);
        // "api" carries its own address, so the inspected count stays at 1 and that address is
        // opened as given.
        QVERIFY(runTask(f.opening->runDetailsAction(project, chosen, u"https://gitlab.example"_s)));
        QCOMPARE(f.services.inspected.size(), 1);
        QCOMPARE(f.windowPort.opened.last(), u"https://gitlab.example/acme/shop/api"_s);
    }

    // The dialog's buttons end it with their action; a dimmed one does nothing.
    void buttonsChooseTheirAction()
    {
        ProjectOpeningFixture f;
        auto project = shopProject(f.folder(u"shop"_s));
        project.gitlabGroupPath.reset();
        project.repositories = {repository(u"web"_s, true)};
        f.start(snapshotWith({project}));
        std::optional<ProjectDetailsAction> answer;
        // The first link is empty and the project has no group path, so the GitLab button and the
        // "web" repository button are both dimmed.
        auto state = std::make_shared<ProjectDetailsState>(
            project,
            ProjectDetailsLinks{std::nullopt, u"https://app.example/projects/p1"_s,
                                u"https://gitlab.example"_s, std::nullopt, detailsLaunchTools()});
        QCoro::Task<std::optional<ProjectDetailsAction>> shown =
            showProjectDetailsDialog(m_window.get(), state, nullptr);
        settleEvents();
        QWidget *dialog = openDialog(m_window.get());
        QVERIFY(dialog);
        auto *repo = dialog->findChild<QPushButton *>(ids::repositoryActionPrefix + u"0"_s);
        QVERIFY(!repo->isEnabled());
        // Clicking a disabled button must not end the dialog, so the dialog is still found
        // afterwards.
        QTest::mouseClick(repo, Qt::LeftButton);
        settleEvents();
        QVERIFY(openDialog(m_window.get()));
        QVERIFY(!dialog->findChild<QPushButton *>(ids::gitlabAction)->isEnabled());
        // A tool button ends the task with an openTool action carrying the tool's id and label.
        dialog->findChild<QPushButton *>(ids::toolActionPrefix + u"code"_s)->click();
        answer = runTask(std::move(shown));
        QVERIFY(answer);
        QCOMPARE(answer->kind, Kind::openTool);
        QCOMPARE(answer->toolId, u"code"_s);
        QCOMPARE(answer->label, u"VS Code"_s);
    }

    void membershipDialog_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<std::optional<bool>>("answer");
        QTest::newRow("open in the web") << QString(ids::membershipOpenWeb) << std::optional(true);
        QTest::newRow("cancel") << QString(ids::membershipCancel) << std::optional(false);
        QTest::newRow("close icon") << QString(ids::membershipClose) << std::optional(false);
        // An empty button name means a click on the overlay beside the dialog, which ends it with
        // no answer.
        QTest::newRow("beside") << QString() << std::optional<bool>();
    }

    void membershipDialog()
    {
        QFETCH(QString, button);
        QFETCH(std::optional<bool>, answer);
        QCoro::Task<std::optional<bool>> shown =
            showProjectMembershipRequiredDialog(m_window.get(), u"Shop"_s);
        settleEvents();
        QWidget *dialog = m_window->findChild<QWidget *>(ids::membershipDialog);
        QVERIFY(dialog);
        // The membership card stays at most 460 pixels wide and names the project in quotes in its
        // body text.
        QVERIFY(dialog->width() <= 460);
        QVERIFY(dialog->findChild<QLabel *>(u"membership-body"_s)->text().contains(u"\"Shop\""_s));
        if (button.isEmpty()) {
            auto *overlay = m_window->findChild<core::ModalOverlay *>();
            QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(4, 4));
        } else {
            auto *target = dialog->findChild<QAbstractButton *>(button);
            QVERIFY(target);
            target->click();
        }
        QCOMPARE(runTask(std::move(shown)), answer);
    }

    void screenshots_data() { test::addBrightnessRows(); }

    void screenshots()
    {
        QFETCH(core::Brightness, brightness);
        applyTheme(brightness);
        // A Windows-style path and an extra non-Git "docs" repository give the screenshot a long
        // path and both repository icons.
        auto project = shopProject(u"C:\\Users\\dev\\Documents\\Trelvix\\acme\\shop"_s);
        project.repositories.append(repository(u"docs"_s, false));
        auto state = std::make_shared<ProjectDetailsState>(
            project,
            ProjectDetailsLinks{u"https://gitlab.example/acme/shop"_s,
                                u"https://app.example/projects/p1"_s, u"https://gitlab.example"_s,
                                std::nullopt, detailsLaunchTools()});
        QCoro::Task<std::optional<ProjectDetailsAction>> details =
            showProjectDetailsDialog(m_window.get(), state, nullptr);
        settleEvents();
        QWidget *dialog = openDialog(m_window.get());
        QVERIFY(dialog);
        QVERIFY(dialog->width() <= 640);
        QVERIFY(dialog->height() <= 720);
        QVERIFY(saveScreenshot(m_window.get(), u"projects_details"_s, brightness));
        dialog->findChild<QToolButton *>(ids::detailsClose)->click();
        QCOMPARE(runTask(std::move(details)), std::optional<ProjectDetailsAction>());

        QCoro::Task<std::optional<bool>> membership =
            showProjectMembershipRequiredDialog(m_window.get(), u"Shop"_s);
        settleEvents();
        QVERIFY(saveScreenshot(m_window.get(), u"projects_membership"_s, brightness));
        m_window->findChild<QPushButton *>(ids::membershipCancel)->click();
        QCOMPARE(runTask(std::move(membership)), std::optional(false));
        // applyTheme is process-wide, so the light theme is restored before the next row or test
        // runs.
        applyTheme(core::Brightness::Light);
    }
};

// QTEST_MAIN supplies main(), and the .moc include builds the meta-object code for the Q_OBJECT
// class in this file.
QTEST_MAIN(TestProjectDetailsDialog)
#include "tst_project_details_dialog.moc"
