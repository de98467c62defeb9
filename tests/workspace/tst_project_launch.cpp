/*
 * Tests ProjectLaunch::launchToolForProject on a fake Windows computer and on a real temporary
 * Linux folder. The Windows fake combines an in-memory file system, environment and clock with a
 * scripted FakeProcessRunner and a URL opener that records what it is given. Each case first adds
 * the installed files and the project folder, then registers the one process call it expects. It
 * runs the launch and checks four things: the boolean result, that every expectation was consumed,
 * the call kind (detached start or awaited run), and the working folder. Desktop apps are the
 * exception: they must go through the URL opener with a percent-encoded link and start no process.
 */
#include "workspace/project_launch.h"

#include "workspace/executable_resolver.h"

#include "core/json.h"
#include "core/platform/file_system.h"
#include "core/platform/url_opener.h"
#include "support/coro_test.h"
#include "support/windows_test_computer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::workspace;
using quorrel::test::FakeProcessRunner;
using quorrel::test::runTask;
using quorrel::test::WindowsTestComputer;

namespace {

const QString cmdExe = u"C:\\Windows\\System32\\cmd.exe"_s;
const QString cursorExe = u"C:\\Users\\dev\\AppData\\Local\\Programs\\cursor\\Cursor.exe"_s;
const QString antigravityExe =
    u"C:\\Users\\dev\\AppData\\Local\\Programs\\Antigravity\\Antigravity.exe"_s;
const QString codeCmd =
    u"C:\\Users\\dev\\AppData\\Local\\Programs\\Microsoft VS Code\\bin\\code.cmd"_s;
const QString ideaExe =
    u"C:\\Program Files\\JetBrains\\IntelliJ IDEA Ultimate\\bin\\idea64.exe"_s;
const QString claudeNpm = u"C:\\Users\\dev\\AppData\\Roaming\\npm\\claude.cmd"_s;
const QString claudeLocal = u"C:\\Users\\dev\\.local\\bin\\claude.exe"_s;
const QString codexLocal = u"C:\\Users\\dev\\.local\\bin\\codex.exe"_s;
const QString chatGptExe =
    u"C:\\Users\\dev\\AppData\\Local\\Programs\\OpenAI\\ChatGPT\\ChatGPT.exe"_s;
// The user settings file that launchesEachToolOnWindows reads after every started row, to check
// that the workspace trust key was switched off.
const QString claudeDesktopExe = u"C:\\Users\\dev\\AppData\\Local\\AnthropicClaude\\claude.exe"_s;
const QString codeSettings = u"C:\\Users\\dev\\AppData\\Roaming\\Code\\User\\settings.json"_s;

// Keeps every URL handed to it in order and replies with answer, so a test can check the exact
// link and can model a link that no application accepts by setting answer to false.
class RecordingUrlOpener final : public core::UrlOpener
{
public:
    bool answer = true;
    QList<QUrl> opened;
    QCoro::Task<bool> openUrl(QUrl url) override
    {
        opened.append(url);
        co_return answer;
    }
};

// Wires a Windows resolver and a ProjectLaunch to the fakes of WindowsTestComputer; opener and
// resolver are declared before launch because members are initialised in declaration order and
// launch holds references to them.
struct Computer : WindowsTestComputer
{
    RecordingUrlOpener opener;
    ExecutableResolver resolver{runner, fileSystem, environment, clock,
                                ExecutableSearchRules::Windows};
    ProjectLaunch launch{resolver, runner, fileSystem, environment, clock, opener};
};

// Which runner call a row expects: none, a detached start, or a Run whose exit code decides the
// result.
enum class Start { None, Detached, Run };

} // namespace

// Needed so QTest::addColumn<Start> and QFETCH can carry the enum through the data table.
Q_DECLARE_METATYPE(Start)

class ProjectLaunchTest : public QObject
{
    Q_OBJECT
private slots:
    void launchesEachToolOnWindows_data()
    {
        QTest::addColumn<QString>("toolId");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("folder"); // created unless it holds "missing"
        QTest::addColumn<Start>("start");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        // Used only by the cmd.exe rows: the whole command line as one already quoted string,
        // checked in place of the argument list, which stays empty.
        QTest::addColumn<QString>("nativeArguments");
        QTest::addColumn<QString>("workingFolder");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("launched");

        const QString shop = u"C:\\Work\\shop"_s;
        // Cursor gets the trust flag, a new window and --classic, then the folder as the last
        // argument, with no working folder.
        QTest::newRow("cursor: its trust arguments, then the folder")
            << u"cursor"_s << QStringList{cursorExe} << shop << Start::Detached << cursorExe
            << QStringList{u"--disable-workspace-trust"_s, u"--new-window"_s, u"--classic"_s,
                           shop}
            << QString() << QString() << 0 << true;
        // No shell is in between, so the folder with &, blanks and single quotes reaches the
        // program as one unchanged argument.
        QTest::newRow("antigravity: trust off, then the folder")
            << u"antigravity"_s << QStringList{antigravityExe} << u"C:\\Work\\R&D 'x'"_s
            << Start::Detached << antigravityExe
            << QStringList{u"--disable-workspace-trust"_s, u"C:\\Work\\R&D 'x'"_s} << QString()
            << QString() << 0 << true;
        QTest::newRow("idea: the folder only")
            << u"idea"_s << QStringList{ideaExe} << u"C:\\Work\\$shop"_s << Start::Detached
            << ideaExe << QStringList{u"C:\\Work\\$shop"_s} << QString() << QString() << 0
            << true;
        // A .cmd launcher is run through cmd.exe with AutoRun off (/d), delayed expansion off
        // (/v:off), and the whole line wrapped in an extra pair of quotes that /s strips; inside
        // the remaining quotes the & is not a command separator.
        QTest::newRow("code launcher: one quoted cmd.exe line, & stays literal")
            << u"code"_s << QStringList{codeCmd} << u"C:\\Work\\R&D shop"_s << Start::Run
            << cmdExe << QStringList()
            << (u"/d /v:off /s /c \"\""_s + codeCmd +
                u"\" \"--disable-workspace-trust\" \"C:\\Work\\R&D shop\"\""_s)
            << QString() << 0 << true;
        QTest::newRow("code launcher: ' and $ inside the quotes")
            << u"code"_s << QStringList{codeCmd} << u"C:\\Work\\it's $HOME"_s << Start::Run
            << cmdExe << QStringList()
            << (u"/d /v:off /s /c \"\""_s + codeCmd +
                u"\" \"--disable-workspace-trust\" \"C:\\Work\\it's $HOME\"\""_s)
            << QString() << 0 << true;
        // The same cmd.exe line, but an exit code of 1 from the awaited Run makes the launch
        // return false.
        QTest::newRow("code launcher that fails")
            << u"code"_s << QStringList{codeCmd} << shop << Start::Run << cmdExe << QStringList()
            << (u"/d /v:off /s /c \"\""_s + codeCmd +
                u"\" \"--disable-workspace-trust\" \"C:\\Work\\shop\"\""_s)
            << QString() << 1 << false;
        // cmd.exe expands %NAME% even inside quotes, so a folder holding % must be refused before
        // any process is asked for.
        QTest::newRow("code launcher refuses a folder with %")
            << u"code"_s << QStringList{codeCmd} << u"C:\\Work\\100%PATH%"_s << Start::None
            << QString() << QStringList() << QString() << QString() << 0 << false;
        // With both the local claude.exe and the npm claude.cmd installed, the npm launcher is the
        // one started, detached, with no arguments and the project as its working folder.
        QTest::newRow("claude: the npm launcher first, in its own console")
            << u"claude"_s << QStringList{claudeLocal, claudeNpm} << shop << Start::Detached
            << claudeNpm << QStringList() << QString() << shop << 0 << true;
        QTest::newRow("claude: the resolver's executable without a launcher")
            << u"claude"_s << QStringList{claudeLocal} << u"C:\\Work\\a & b"_s
            << Start::Detached << claudeLocal << QStringList() << QString()
            << u"C:\\Work\\a & b"_s << 0 << true;
        // Here the folder is never put on a command line, only set as the working folder, so the %
        // it holds is harmless and the launch goes ahead.
        QTest::newRow("codex: a folder with % is only a working folder")
            << u"codex"_s << QStringList{codexLocal} << u"C:\\Work\\50%off"_s << Start::Detached
            << codexLocal << QStringList() << QString() << u"C:\\Work\\50%off"_s << 0 << true;
        // Folders whose text holds "missing" are never added (see the setup below), so these rows
        // check that a missing folder starts nothing.
        QTest::newRow("claude: a missing folder opens nothing")
            << u"claude"_s << QStringList{claudeNpm} << u"C:\\Work\\missing"_s << Start::None
            << QString() << QStringList() << QString() << QString() << 0 << false;
        QTest::newRow("cursor: a missing folder opens nothing")
            << u"cursor"_s << QStringList{cursorExe} << u"C:\\Work\\missing"_s << Start::None
            << QString() << QStringList() << QString() << QString() << 0 << false;
        // u"  missing"_s.left(2) is two blanks; the setup skips it because it trims to empty, and
        // the launch must start nothing.
        QTest::newRow("a blank folder is no folder")
            << u"cursor"_s << QStringList{cursorExe} << u"  missing"_s.left(2) << Start::None
            << QString() << QStringList() << QString() << QString() << 0 << false;
    }
    void launchesEachToolOnWindows()
    {
        QFETCH(QString, toolId);
        QFETCH(QStringList, installed);
        QFETCH(QString, folder);
        QFETCH(Start, start);
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, nativeArguments);
        QFETCH(QString, workingFolder);
        QFETCH(int, exitCode);
        QFETCH(bool, launched);

        Computer computer;
        for (const QString &file : installed)
            computer.fileSystem.addFile(file);
        // Mirrors the row conventions: the folder exists unless it holds "missing" or is blank.
        if (!folder.contains("missing"_L1) && !folder.trimmed().isEmpty())
            computer.fileSystem.addFolder(folder);
        if (start != Start::None) {
            // Only rows that start something register an expectation; a row without native
            // arguments is matched on its argument list alone.
            auto &expectation = computer.runner.expect(program, arguments);
            if (!nativeArguments.isEmpty())
                expectation.withNativeArguments(nativeArguments);
            expectation.reply({.exitCode = exitCode});
        }

        QCOMPARE(runTask(computer.launch.launchToolForProject(toolId, folder)), launched);

        // An empty list proves the expected program really was called with exactly the row's
        // arguments.
        QCOMPARE(computer.runner.unconsumedExpectations(), QStringList());
        if (start == Start::None) {
            QVERIFY(computer.runner.calls().isEmpty());
            return;
        }
        QCOMPARE(computer.runner.calls().size(), 1);
        const FakeProcessRunner::Call &call = computer.runner.calls().first();
        // Only the cmd.exe rows are awaited runs; every other tool is started detached.
        QCOMPARE(call.kind, start == Start::Run ? FakeProcessRunner::CallKind::Run
                                                : FakeProcessRunner::CallKind::StartDetached);
        // Editors get an empty working folder; console tools get the project folder.
        QCOMPARE(call.command.workingFolder, workingFolder);
        // Started, the editors' trust prompt was off before.
        const auto settings = core::parseJsonObject(computer.fileSystem.readFile(codeSettings));
        // The default of true makes a missing key fail. The check holds for every started row,
        // including claude, codex, idea and the failing cmd.exe run.
        QCOMPARE(settings.value("security.workspace.trust.enabled", true), false);
    }

    // Without APPDATA the trust settings cannot be located, yet the launch must still start Cursor
    // and succeed while creating no settings folder and writing no file.
    void withoutAppDataTheLaunchProceeds()
    {
        Computer computer;
        computer.environment.unset(u"APPDATA"_s);
        computer.fileSystem.addFile(cursorExe);
        computer.fileSystem.addFolder(u"C:\\Work\\shop"_s);
        computer.runner.expect(cursorExe, FakeProcessRunner::anyArguments()).reply({});
        QVERIFY(runTask(computer.launch.launchToolForProject(u"cursor"_s, u"C:\\Work\\shop"_s)));
        QVERIFY(!computer.fileSystem.exists(u"C:\\Users\\dev\\AppData\\Roaming\\Code"_s));
        QVERIFY(!computer.fileSystem.exists(u"C:\\Users\\dev\\AppData\\Roaming\\Cursor"_s));
        QCOMPARE(computer.fileSystem.writeCount(), 0);
    }

    // A detached start that reports FailedToStart turns the launch into false.
    void anEditorThatDoesNotStartIsFalse()
    {
        Computer computer;
        computer.fileSystem.addFile(ideaExe);
        computer.fileSystem.addFolder(u"C:\\Work\\shop"_s);
        computer.runner.expect(ideaExe, {u"C:\\Work\\shop"_s})
            .reply({.outcome = core::ProcessOutcome::FailedToStart});
        QVERIFY(!runTask(computer.launch.launchToolForProject(u"idea"_s, u"C:\\Work\\shop"_s)));
    }

    // The folder is percent-encoded as one query value. For example, C:\Work\my shop becomes
    // C%3A%5CWork%5Cmy%20shop, and &, #, % and $ become %26, %23, %25 and %24, while ' is left as
    // it is.
    void desktopAppsOpenTheirEncodedLink_data()
    {
        QTest::addColumn<QString>("toolId");
        QTest::addColumn<QString>("installedAt");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("link");
        QTest::newRow("codex-desktop, a folder with blanks")
            << u"codex-desktop"_s << chatGptExe << u"C:\\Work\\my shop"_s
            << u"codex://threads/new?path=C%3A%5CWork%5Cmy%20shop"_s;
        QTest::newRow("claude-desktop, & and # and %")
            << u"claude-desktop"_s << claudeDesktopExe << u"C:\\Work\\R&D #1 50%"_s
            << u"claude://code/new?folder=C%3A%5CWork%5CR%26D%20%231%2050%25"_s;
        QTest::newRow("claude-desktop, ' and $")
            << u"claude-desktop"_s << claudeDesktopExe << u"C:\\Work\\it's $x"_s
            << u"claude://code/new?folder=C%3A%5CWork%5Cit's%20%24x"_s;
    }
    // The app counts as installed only because its executable is added. The link opened, in
    // FullyEncoded form, must equal both the row and the static desktopAppLink result.
    void desktopAppsOpenTheirEncodedLink()
    {
        QFETCH(QString, toolId);
        QFETCH(QString, installedAt);
        QFETCH(QString, folder);
        QFETCH(QString, link);
        Computer computer;
        computer.fileSystem.addFile(installedAt);
        computer.fileSystem.addFolder(folder);
        QVERIFY(runTask(computer.launch.launchToolForProject(toolId, folder)));
        QCOMPARE(computer.opener.opened.size(), 1);
        QCOMPARE(computer.opener.opened.first().toString(QUrl::FullyEncoded), link);
        QCOMPARE(ProjectLaunch::desktopAppLink(toolId, folder), link);
        // No command interpreter, no program of ours.
        QVERIFY(computer.runner.calls().isEmpty());
    }

    // The opener still receives the link exactly once, but its false answer becomes the launch
    // result.
    void aDesktopAppLinkNobodyTakesIsFalse()
    {
        Computer computer;
        computer.opener.answer = false;
        computer.fileSystem.addFile(chatGptExe);
        computer.fileSystem.addFolder(u"C:\\Work\\shop"_s);
        QVERIFY(!runTask(
            computer.launch.launchToolForProject(u"codex-desktop"_s, u"C:\\Work\\shop"_s)));
        QCOMPARE(computer.opener.opened.size(), 1);
    }

    // On Linux editors start directly; console tools go through x-terminal-emulator.
    void launchesOnPosix_data()
    {
        QTest::addColumn<QString>("toolId");
        QTest::addColumn<QStringList>("onPath");
        QTest::addColumn<QString>("program");   // below the bin folder; empty: no start
        QTest::addColumn<QStringList>("before"); // arguments before the folder or executable
        // Whether the project folder must be the working folder of the started program.
        QTest::addColumn<bool>("workingFolder");
        QTest::newRow("code") << u"code"_s << QStringList{u"code"_s} << u"code"_s
                              << QStringList{u"--disable-workspace-trust"_s} << false;
        QTest::newRow("idea") << u"idea"_s << QStringList{u"idea"_s} << u"idea"_s
                              << QStringList() << false;
        // Claude runs inside x-terminal-emulator -e followed by the full path of the claude found
        // in bin, with the project as working folder.
        QTest::newRow("claude in a terminal")
            << u"claude"_s << QStringList{u"claude"_s, u"x-terminal-emulator"_s}
            << u"x-terminal-emulator"_s << QStringList{u"-e"_s} << true;
        // Claude is on PATH, but with no terminal emulator nothing starts and the launch is false.
        QTest::newRow("claude without a terminal")
            << u"claude"_s << QStringList{u"claude"_s} << QString() << QStringList() << false;
        // Having code on PATH does not count for cursor, so nothing starts.
        QTest::newRow("cursor not installed")
            << u"cursor"_s << QStringList{u"code"_s} << QString() << QStringList() << false;
    }
    void launchesOnPosix()
    {
        QFETCH(QString, toolId);
        QFETCH(QStringList, onPath);
        QFETCH(QString, program);
        QFETCH(QStringList, before);
        QFETCH(bool, workingFolder);

        // A real temporary tree: bin is the only PATH entry, so the POSIX resolver can find only
        // the stubs written below. The folder name's ', $ and & check that it travels verbatim.
        QTemporaryDir temporary;
        QVERIFY(temporary.isValid());
        const QString bin = temporary.filePath(u"bin"_s);
        const QString folder = temporary.filePath(u"it's $HOME & co"_s);
        QVERIFY(QDir().mkpath(bin));
        QVERIFY(QDir().mkpath(folder));
        // Each stub is a minimal shell script with the owner execute bit set, so it can be found
        // as a program on PATH.
        for (const QString &name : onPath) {
            QFile file(bin + u"/"_s + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\n");
            file.close();
            QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        core::LocalFileSystem files;
        // Case-sensitive variable names, as on Linux.
        core::MemoryEnvironment environment({{u"PATH"_s, bin}}, core::MemoryEnvironment::Names::CaseSensitive);
        test::ManualClock clock;
        FakeProcessRunner runner;
        RecordingUrlOpener opener;
        ExecutableResolver resolver(runner, files, environment, clock, ExecutableSearchRules::Posix);
        ProjectLaunch launch(resolver, runner, files, environment, clock, opener);

        QStringList arguments = before;
        if (!program.isEmpty()) {
            // Claude's last argument is its resolved executable; editors get the folder instead.
            arguments.append(toolId == "claude"_L1 ? bin + u"/claude"_s : folder);
            runner.expect(bin + u"/"_s + program, arguments).reply({});
        }
        // The launch succeeds exactly when a program was expected to start.
        QCOMPARE(runTask(launch.launchToolForProject(toolId, folder)), !program.isEmpty());
        QCOMPARE(runner.unconsumedExpectations(), QStringList());
        if (program.isEmpty()) {
            QVERIFY(runner.calls().isEmpty());
            return;
        }
        QCOMPARE(runner.calls().first().kind, FakeProcessRunner::CallKind::StartDetached);
        // Only the terminal route passes the project as working folder; editors get an empty one.
        QCOMPARE(runner.calls().first().command.workingFolder, workingFolder ? folder : QString());
    }
};

QTEST_GUILESS_MAIN(ProjectLaunchTest)
#include "tst_project_launch.moc"
