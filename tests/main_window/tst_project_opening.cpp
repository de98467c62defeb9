/*
 * Drives the main window's project-opening flow through a fixture whose fake services, ports and
 * install checks record every launch, clone, dialog, prompt and snack bar. Each test builds a
 * ProjectOpeningFixture, seeds a workspace snapshot with start(), scripts the fakes' answers, runs
 * one operation of f.opening through runTask and then compares the recorded side effects.
 * Data-driven tests cover the missing-tools dialog, deep links, the membership prompt and the
 * clone's preconditions. The token tests check that the access token reaches the clone call and no
 * log line or snack bar.
 */
#include "project_opening_fixture.h"

#include "main_window/projects/project_launch_table.h"

#include "account/backend_client.h"
#include "core/l10n/app_localizations.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::main_window;
using namespace quorrel::test;
using workspace::WorkspaceHealth;
using Answer = std::optional<MissingDevToolsDialogResult>;

// Registers the optional dialog answer and the optional string with Qt's meta-type system, so
// QTest data columns and QFETCH can carry them.
Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestProjectOpening : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before any test function; the labels and snack-bar texts compared below are
    // English, so the localization is set before any fixture exists.
    void initTestCase()
    {
        // Dereferenced without a check, so every test depends on an English localization being
        // available.
        core::AppLocalizations::setCurrent(*core::AppLocalizations::forLanguage(u"en"));
    }

    // The eight tools in the details' order, each with the option's label and picture; the
    // link's lookup keeps the options' order and letter case.
    void launchTable()
    {
        // Collecting the ids in iteration order makes the comparison check both which tools appear
        // and their order.
        QStringList order;
        for (const ProjectToolState &tool : detailsLaunchTools())
            order.append(tool.toolId);
        QCOMPARE(order, QStringList({u"idea"_s, u"code"_s, u"claude-desktop"_s, u"codex-desktop"_s,
                                     u"cursor"_s, u"antigravity"_s, u"claude"_s, u"codex"_s}));
        // first() assumes the IDE category is not empty; its first entry carries both a label and
        // an optional picture path.
        const QList<ProjectToolState> ides = projectTools(ProjectToolCategory::ide);
        QCOMPARE(ides.first().label, u"IntelliJ IDEA Ultimate Edition"_s);
        QCOMPARE(ides.first().imageAsset, std::optional(u"assets/tech-icons/intellij-idea.png"_s));
        // An id outside the table can still map to an icon ('code-server' gives the code icon),
        // while an id with no mapping ('vim') falls back to the play icon.
        QCOMPARE(launcherIcon(u"code-server"_s), core::AppIcon::code);
        QCOMPARE(launcherIcon(u"vim"_s), core::AppIcon::play);
        // No picture is an empty optional, not an empty string.
        QCOMPARE(launcherAssetPath(u"code-server"_s), std::optional<QString>());
        // Surrounding spaces are trimmed before matching; the arrow dereference relies on ' claude
        // ' being found. A null optional yields no option.
        QCOMPARE(launchToolOptionForLink(u" claude "_s)->label, u"Claude Code CLI"_s);
        QVERIFY(!launchToolOptionForLink(u"Cursor"_s));
        QVERIFY(!launchToolOptionForLink(std::nullopt));
    }

    void defaultToolOpensWithItsDetailsLabel()
    {
        ProjectOpeningFixture f;
        QVERIFY(QDir().mkpath(f.folder(u"shop"_s)));
        const auto project = workspaceProject(u"p1"_s, f.folder(u"shop"_s));
        f.start(snapshotWith({project}));
        // Launches are recorded by tool id, so the expected launch below uses the id while the
        // snack bar uses the option's label.
        f.services.defaultOption = workspace::projectLaunchToolOptions().at(6); // VS Code
        // The fake reports that the tool did not start; the task still returns true and the
        // failure shows only as a snack bar.
        f.services.launchAnswer = false;
        QVERIFY(runTask(f.opening->openProjectWithDefaultTool(project)));
        // Each recorded launch is the tool id followed by the folder.
        QCOMPARE(f.services.launches, QList<QStringList>({{u"code"_s, f.folder(u"shop"_s)}}));
        QCOMPARE(f.port.snackBars, QStringList({u"VS Code could not be opened"_s}));
        // The last opening is only kept for a tool that started.
        QVERIFY(f.services.marked.isEmpty());
    }

    void deletedFolderClonesThenOpensTheNewFolder()
    {
        ProjectOpeningFixture f;
        // The folder is never created, so opening must clone before it can launch.
        const auto gone = workspaceProject(u"p1"_s, f.folder(u"deleted"_s));
        f.start(snapshotWith({gone}));
        const QString newFolder = f.folder(u"cloned/shop"_s);
        // The lambda captures by reference; it runs inside runTask below, while f and newFolder
        // are still alive.
        f.services.clone = [&](const workspace::WorkspaceProject &) {
            // The clone makes the folder; the reload after it lists the project there.
            QDir().mkpath(newFolder);
            f.bench.workspace.snapshot = snapshotWith({workspaceProject(u"p1"_s, newFolder)});
            return true;
        };
        // Baselines taken here make the later checks measure only this one opening.
        const int revision = f.window->expandedProjectsRevision();
        const int loads = f.bench.workspace.loads;
        QVERIFY(runTask(f.opening->openProjectWithDefaultTool(gone)));
        // Before launching, the projects are refreshed once, Git Bash is checked once and one
        // clone dialog is titled from the project's name and id.
        QCOMPARE(f.services.projectRefreshes, 1);
        QCOMPARE(f.install.gitBashChecks, 1);
        QCOMPARE(f.port.cloneTitles, QStringList({u"Clone Shop p1"_s}));
        // The launch uses the folder from the reloaded snapshot, not the deleted one; with
        // defaultOption left unset the expected tool id is cursor.
        QCOMPARE(f.services.launches, QList<QStringList>({{u"cursor"_s, newFolder}}));
        QCOMPARE(f.services.marked, QStringList({u"p1"_s}));
        // A started tool marks the project and raises the expanded-projects revision by exactly
        // one.
        QCOMPARE(f.window->expandedProjectsRevision(), revision + 1);
        // One full reload after the clone, one quiet one after the start.
        QCOMPARE(f.bench.workspace.loads, loads + 2);
        QCOMPARE(f.snapshot().projects.first().workspaceRoot, newFolder);
    }

    void failedCloneLaunchesNothing()
    {
        ProjectOpeningFixture f;
        // An empty root with needsClone health describes a project not yet on disk.
        const auto missing = workspaceProject(u"p1"_s, QString(), WorkspaceHealth::needsClone);
        f.start(snapshotWith({missing}));
        f.services.clone = [](const workspace::WorkspaceProject &) { return false; };
        const int revision = f.window->expandedProjectsRevision();
        const int loads = f.bench.workspace.loads;
        QCOMPARE(runTask(f.opening->cloneProject(missing)), false);
        // Opening a tool on the uncloned project still returns true, but with the clone failing
        // nothing launches, nothing is marked, and neither the revision nor the load count moves.
        QVERIFY(runTask(f.opening->openProjectTool(u"Cursor"_s, u"cursor"_s, missing)));
        QVERIFY(f.services.launches.isEmpty());
        QVERIFY(f.services.marked.isEmpty());
        QCOMPARE(f.window->expandedProjectsRevision(), revision);
        QCOMPARE(f.bench.workspace.loads, loads);
    }

    // Each row gives the cursor status (installed, update flag), whether the project lacks other
    // tools and the scripted answer, then the expected dialog, the launch-tool label passed to it,
    // the launch and the dev-setup switch.
    void launchToolAndMissingTools_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("updateAvailable");
        QTest::addColumn<bool>("projectMissesTools");
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<bool>("dialogShown");
        QTest::addColumn<std::optional<QString>>("launchToolLabel");
        QTest::addColumn<bool>("launched");
        QTest::addColumn<bool>("devSetupShown");

        // An empty Answer stands for closing the dialog by clicking beside it, distinct from an
        // explicit dismissal.
        const Answer none;
        const std::optional<QString> noLabel;
        QTest::newRow("installed")
            << true << false << false << none << false << noLabel << true << false;
        // A tool that is not installed but carries the update flag counts as present: no dialog,
        // and the launch goes ahead.
        QTest::newRow("update only counts present")
            << false << true << false << none << false << noLabel << true << false;
        // When the launch tool itself is missing the dialog gets its label; when only other tools
        // are missing, as in the rows below, it gets none.
        QTest::newRow("not installed, proceed")
            << false << false << false << Answer(MissingDevToolsDialogResult::proceedAnyway) << true
            << std::optional(u"Cursor"_s) << true << false;
        QTest::newRow("missing tools, present launch tool, proceed")
            << true << false << true << Answer(MissingDevToolsDialogResult::proceedAnyway) << true
            << noLabel << true << false;
        // openDevSetup switches to the dev-setup section filtered to the project and skips the
        // launch; dismissal and an empty answer skip both.
        QTest::newRow("missing tools, open the set-up")
            << true << false << true << Answer(MissingDevToolsDialogResult::openDevSetup) << true
            << noLabel << false << true;
        QTest::newRow("missing tools, closed")
            << true << false << true << Answer(MissingDevToolsDialogResult::dismissed) << true
            << noLabel << false << false;
        QTest::newRow("missing tools, clicked beside")
            << true << false << true << none << true << noLabel << false << false;
    }

    void launchToolAndMissingTools()
    {
        QFETCH(bool, installed);
        QFETCH(bool, updateAvailable);
        QFETCH(bool, projectMissesTools);
        QFETCH(Answer, answer);
        QFETCH(bool, dialogShown);
        QFETCH(std::optional<QString>, launchToolLabel);
        QFETCH(bool, launched);
        QFETCH(bool, devSetupShown);

        ProjectOpeningFixture f;
        QVERIFY(QDir().mkpath(f.folder(u"shop"_s)));
        const auto project = workspaceProject(u"p1"_s, f.folder(u"shop"_s));
        workspace::DeveloperToolStatus cursor = installedTool(u"cursor"_s, installed);
        // The update flag is the string "true" under the metadata key.
        if (updateAvailable)
            cursor.metadata.insert(workspace::tool_metadata::zvUpdate, u"true"_s);
        f.start(snapshotWith({project}, {cursor}));
        // The shown section outlives a window; start from the projects.
        f.window->showSection(DesktopSection::projects);
        // One missing docker status is enough for the project to miss tools.
        if (projectMissesTools)
            f.services.missingTools = {installedTool(u"docker"_s, false)};
        // One answer is queued per row; rows that show no dialog leave it unused.
        f.port.missingAnswers.push_back(answer);

        QVERIFY(runTask(f.opening->openProjectTool(u"Cursor"_s, u"cursor"_s, project)));
        QCOMPARE(f.port.missingShown.size(), dialogShown ? 1 : 0);
        if (dialogShown) {
            QCOMPARE(f.port.missingShown.first().launchToolLabel, launchToolLabel);
            // Opening a tool shows the dialog's non-clone variant.
            QVERIFY(!f.port.missingShown.first().forClone);
        }
        QCOMPARE(f.services.launches.size(), launched ? 1 : 0);
        // Marking follows the launch one to one in every row.
        QCOMPARE(f.services.marked.size(), launched ? 1 : 0);
        QCOMPARE(f.window->section() == DesktopSection::devSetup, devSetupShown);
        if (devSetupShown)
            QCOMPARE(f.window->devSetupProjectFilter(), std::optional(u"p1"_s));
    }

    // An empty launchedTool means no launch is expected and the not-listed snack bar appears; a
    // capitalised id, an unknown id, no tool and an unknown project all end that way.
    void deepLink_data()
    {
        QTest::addColumn<QString>("projectId");
        QTest::addColumn<std::optional<QString>>("tool");
        QTest::addColumn<QString>("launchedTool");

        QTest::newRow("cursor") << u"p1"_s << std::optional(u"cursor"_s) << u"cursor"_s;
        QTest::newRow("trimmed") << u"p1"_s << std::optional(u" codex "_s) << u"codex"_s;
        QTest::newRow("capitalised") << u"p1"_s << std::optional(u"Cursor"_s) << QString();
        QTest::newRow("unknown tool") << u"p1"_s << std::optional(u"vim"_s) << QString();
        QTest::newRow("no tool") << u"p1"_s << std::optional<QString>() << QString();
        QTest::newRow("unknown project") << u"p9"_s << std::optional(u"cursor"_s) << QString();
    }

    void deepLink()
    {
        QFETCH(QString, projectId);
        QFETCH(std::optional<QString>, tool);
        QFETCH(QString, launchedTool);

        ProjectOpeningFixture f;
        QVERIFY(QDir().mkpath(f.folder(u"shop"_s)));
        const auto project = workspaceProject(u"p1"_s, f.folder(u"shop"_s));
        // Both tools the valid rows launch are installed, so no missing-tools dialog is expected
        // on the way.
        f.start(snapshotWith({project}, {installedTool(u"cursor"_s), installedTool(u"codex"_s)}));
        core::PlatformAppDeepLink link;
        link.kind = core::PlatformDeepLinkKind::openWith;
        link.projectId = projectId;
        link.tool = tool;
        // The task returns true even when the link is rejected; the outcome shows only in the
        // launches and snack bars.
        QVERIFY(runTask(f.opening->openProjectFromDeepLink(link)));
        if (launchedTool.isEmpty()) {
            QVERIFY(f.services.launches.isEmpty());
            // A rejected link yields the same single snack bar whether the tool or the project is
            // unknown.
            QCOMPARE(f.port.snackBars, QStringList({u"This project is not in the Quorrel yet."_s}));
        } else {
            QCOMPARE(f.services.launches,
                     QList<QStringList>({{launchedTool, f.folder(u"shop"_s)}}));
            QVERIFY(f.port.snackBars.isEmpty());
        }
    }

    // Only a true answer opens a page, the project's edit page under the web app's projects path;
    // false and an empty answer open nothing.
    void membershipRequired_data()
    {
        QTest::addColumn<std::optional<bool>>("answer");
        QTest::addColumn<QStringList>("opened");
        QTest::newRow("open in the web")
            << std::optional(true) << QStringList({u"http://127.0.0.1:9/app/projects/p1/edit"_s});
        QTest::newRow("cancel") << std::optional(false) << QStringList();
        QTest::newRow("beside") << std::optional<bool>() << QStringList();
    }

    // An administrator who sees the project without an access level is sent to its page to
    // become a member; nothing is cloned.
    void membershipRequired()
    {
        QFETCH(std::optional<bool>, answer);
        QFETCH(QStringList, opened);

        ProjectOpeningFixture f;
        // The project needs a clone and carries an access level, and the fake's user projects list
        // it with the same id and name.
        auto project = workspaceProject(u"p1"_s, QString(), WorkspaceHealth::needsClone);
        project.accessLevel = u"developer"_s;
        f.start(snapshotWith({project}));
        account::UserProject listed;
        listed.id = u"p1"_s;
        listed.name = project.name;
        f.services.userProjects = {listed};
        f.port.membershipAnswer = answer;

        QVERIFY(runTask(f.opening->openProjectWithDefaultTool(project)));
        // The projects are refreshed once and the prompt is shown once with the project's name,
        // whatever the answer.
        QCOMPARE(f.services.projectRefreshes, 1);
        QCOMPARE(f.port.membershipShown, QStringList({project.name}));
        QCOMPARE(f.windowPort.opened, opened);
        // The flow stops before any clone precondition: no Git Bash check, no token request, no
        // clone and no launch.
        QCOMPARE(f.install.gitBashChecks, 0);
        QCOMPARE(f.services.tokenRequests, 0);
        QVERIFY(f.services.cloned.isEmpty());
        QVERIFY(f.services.launches.isEmpty());
    }

    void missingGitBashStopsTheClone()
    {
        ProjectOpeningFixture f;
        const auto project = workspaceProject(u"p1"_s, QString(), WorkspaceHealth::needsClone);
        f.start(snapshotWith({project}));
        // With Git Bash absent the clone ends after one check, before the token request and the
        // clone dialog, which fixes their order.
        f.install.gitBashPresent = false;
        QCOMPARE(runTask(f.opening->cloneProject(project)), false);
        QCOMPARE(f.install.gitBashChecks, 1);
        QCOMPARE(f.services.tokenRequests, 0);
        QVERIFY(f.port.cloneTitles.isEmpty());
    }

    void missingToolsBeforeTheClone_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<bool>("cloned");
        // Only proceedAnyway lets the clone run; opening the set-up or closing beside ends the
        // clone with false.
        QTest::newRow("clone anyway") << Answer(MissingDevToolsDialogResult::proceedAnyway) << true;
        QTest::newRow("install first")
            << Answer(MissingDevToolsDialogResult::openDevSetup) << false;
        QTest::newRow("beside") << Answer() << false;
    }

    void missingToolsBeforeTheClone()
    {
        QFETCH(Answer, answer);
        QFETCH(bool, cloned);
        ProjectOpeningFixture f;
        const auto project = workspaceProject(u"p1"_s, QString(), WorkspaceHealth::needsClone);
        f.start(snapshotWith({project}));
        f.services.missingTools = {installedTool(u"docker"_s, false)};
        f.port.missingAnswers.push_back(answer);
        QCOMPARE(runTask(f.opening->cloneProject(project)), cloned);
        QCOMPARE(f.port.missingShown.size(), 1);
        // The clone path shows the dialog's clone variant, carrying the project's name.
        QVERIFY(f.port.missingShown.first().forClone);
        QCOMPARE(f.port.missingShown.first().projectName, std::optional(project.name));
        QCOMPARE(f.services.cloned.size(), cloned ? 1 : 0);
    }

    void tokenFailure_data()
    {
        // kind picks the exception the token source throws: 0 a state error, 1 a backend request
        // error with code 500, any other value a process error for git.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        // Whichever exception carries it, each text must reach the snack bar and the log
        // unchanged.
        QTest::newRow("signed out") << 0 << u"Nicht angemeldet."_s;
        QTest::newRow("backend error")
            << 1 << u"Der GitLab-Zugang konnte nicht vorbereitet werden."_s;
        QTest::newRow("git missing") << 2 << u"Git wurde nicht gefunden."_s;
    }

    // Getting the token fails: its text in a snack bar and the log, the clone ends with false
    // before its dialog.
    void tokenFailure()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        ProjectOpeningFixture f;
        const auto project = workspaceProject(u"p1"_s, QString(), WorkspaceHealth::needsClone);
        f.start(snapshotWith({project}));
        // Captured by value, so the lambda does not depend on the QFETCH locals' lifetimes.
        f.services.tokenFailure = [kind, text] {
            if (kind == 0)
                throw core::StateError(text);
            if (kind == 1)
                throw account::BackendRequestException(text, 500);
            throw core::ProcessError(u"git"_s, {}, text);
        };
        LogRecorder log;
        QCOMPARE(runTask(f.opening->cloneProject(project)), false);
        QCOMPARE(f.port.snackBars.size(), 1);
        // contains rather than equality lets the snack bar wrap the text; on failure the actual
        // message is printed.
        QVERIFY2(f.port.snackBars.first().contains(text), qPrintable(f.port.snackBars.first()));
        QVERIFY(log.mentions(text));
        QVERIFY(f.port.cloneTitles.isEmpty());
        QVERIFY(f.services.cloned.isEmpty());
    }

    // The token goes to the clone and nowhere else: no log line, no snack bar.
    void tokenNeverShownOrLogged()
    {
        ProjectOpeningFixture f;
        const auto project = workspaceProject(u"p1"_s, QString(), WorkspaceHealth::needsClone);
        f.start(snapshotWith({project}));
        f.services.clone = [](const workspace::WorkspaceProject &) { return false; };
        LogRecorder log;
        QCOMPARE(runTask(f.opening->cloneProject(project)), false);
        // The fake hands out its own token, read back after the run to search the records for it.
        const QString token = *f.services.token;
        // Exactly one clone call received the token, even though the clone itself fails.
        QCOMPARE(f.services.cloneTokens, QStringList({token}));
        QVERIFY(!log.mentions(token));
        // Both the opening port's and the window port's snack bars are searched, each joined into
        // one string.
        QVERIFY(!f.port.snackBars.join(u'\n').contains(token));
        QVERIFY(!f.windowPort.snackBars.join(u'\n').contains(token));

        // None at all clones with an empty token.
        f.services.token.reset();
        runTask(f.opening->cloneProject(project));
        QCOMPARE(f.services.cloneTokens.last(), QString());
    }
};

// Builds a main on QCoreApplication, so no widgets are created; the moc include supplies the
// meta-object code for this Q_OBJECT class defined in a .cpp file.
QTEST_GUILESS_MAIN(TestProjectOpening)
#include "tst_project_opening.moc"
