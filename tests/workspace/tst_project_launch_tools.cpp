/*
 * Tests ProjectLaunchTools: the fixed list of eight launch options, conversion of Windows paths to
 * Git Bash form, which options count as installed, and the stored default tool. It also covers
 * opening a folder in a terminal on Windows (Git Bash, else PowerShell) and on Linux.
 * PosixComputer uses a real temporary bin folder as its whole PATH. WindowsComputer builds on the
 * in-memory fakes of WindowsTestComputer. Both wire the resolver, GitTool, ToolStatusCache and
 * tools to the same runner, files and preferences, so the cache persisted by a test is what the
 * tools read. The last test runs the generated terminal script in a real bash with a stub bash
 * first on PATH.
 */
#include "workspace/project_launch_tools.h"

#include "workspace/executable_resolver.h"
#include "workspace/install_scripts.h"
#include "workspace/git_tool.h"
#include "workspace/tool_status_cache.h"

#include "core/platform/file_system.h"
#include "core/platform/platform_paths.h"
#include "core/platform/process_runner.h"
#include "support/coro_test.h"
#include "support/memory_preferences_store.h"
#include "support/windows_test_computer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::workspace;
using quorrel::test::FakeProcessRunner;
using quorrel::test::MemoryPreferencesStore;
using quorrel::test::runTask;
using quorrel::test::WindowsTestComputer;

namespace {

// The Git Bash location the Windows terminal tests add, so the expected program is this file.
const QString gitBash = u"C:\\Program Files\\Git\\bin\\bash.exe"_s;
const QString powerShell = WindowsTestComputer::powerShell;

// Returns false if the file cannot be opened or its permissions cannot be set; the default content
// is a minimal shell script, enough for a PATH lookup.
bool writeExecutable(const QString &path, const QByteArray &content = "#!/bin/sh\n")
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(content);
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Builds a status whose name and executable are both the given key, the form the cache persists.
DeveloperToolStatus status(const QString &executable, bool installed)
{
    DeveloperToolStatus tool;
    tool.name = executable;
    tool.executable = executable;
    tool.installed = installed;
    return tool;
}

// Reduces options to their executable keys, keeping their order, so whole lists compare in one
// QCOMPARE.
QStringList executablesOf(const QList<ProjectLaunchToolOption> &options)
{
    QStringList keys;
    for (const ProjectLaunchToolOption &option : options)
        keys.append(option.executable);
    return keys;
}

// A Linux computer whose PATH holds only the programs a test puts into its bin folder, so the
// resolver finds exactly those and starts nothing to look.
struct PosixComputer
{
    // By the time the body runs, every member is initialised, so temporary already exists and
    // bin() is usable.
    explicit PosixComputer(const QStringList &onPath)
    {
        QDir().mkpath(bin());
        for (const QString &name : onPath)
            ok = writeExecutable(bin() + u"/"_s + name) && ok;
    }
    QString bin() const { return temporary.filePath(u"bin"_s); }

    QTemporaryDir temporary;
    // Starts as the temporary folder's validity and is then ANDed with each write in the
    // constructor.
    bool ok = temporary.isValid();
    core::LocalFileSystem files;
    // PATH holds only bin, so nothing outside the test's stubs can be resolved.
    core::MemoryEnvironment environment{{{u"PATH"_s, temporary.filePath(u"bin"_s)}},
                                        core::MemoryEnvironment::Names::CaseSensitive};
    test::ManualClock clock;
    FakeProcessRunner runner;
    MemoryPreferencesStore preferences;
    core::FixedPlatformPaths paths;
    // Declaration order is initialisation order: the resolver precedes git, and git and cache
    // precede the tools that take them by reference.
    ExecutableResolver resolver{runner, files, environment, clock, ExecutableSearchRules::Posix};
    GitTool git{resolver, runner, files, environment, paths, clock};
    // The cache keeps its statuses in the same preferences store that holds the default tool.
    ToolStatusCache cache{preferences, clock, ExecutableSearchRules::Posix};
    ProjectLaunchTools tools{resolver, git, cache, preferences, runner, files, environment};
};

struct WindowsComputer : WindowsTestComputer
{
    MemoryPreferencesStore preferences;
    core::FixedPlatformPaths paths;
    ExecutableResolver resolver{runner, fileSystem, environment, clock,
                                ExecutableSearchRules::Windows};
    GitTool git{resolver, runner, fileSystem, environment, paths, clock};
    ToolStatusCache cache{preferences, clock, ExecutableSearchRules::Windows};
    ProjectLaunchTools tools{resolver, git, cache, preferences, runner, fileSystem, environment};
};

} // namespace

class ProjectLaunchToolsTest : public QObject
{
    Q_OBJECT
private slots:
    // The option order is fixed, Cursor first; index 2 is compared as a whole option, and index 7
    // by label and icon.
    void theEightOptionsInTheirOrder()
    {
        const QList<ProjectLaunchToolOption> &options = projectLaunchToolOptions();
        QCOMPARE(executablesOf(options),
                 (QStringList{u"cursor"_s, u"antigravity"_s, u"claude-desktop"_s, u"claude"_s,
                              u"codex-desktop"_s, u"codex"_s, u"code"_s, u"idea"_s}));
        QCOMPARE(options.at(2), (ProjectLaunchToolOption{u"Claude Code Desktop"_s,
                                                         u"claude-desktop"_s,
                                                         u"assets/tech-icons/claude-code.png"_s}));
        QCOMPARE(options.at(7).label, u"IntelliJ IDEA Ultimate Edition"_s);
        QCOMPARE(options.at(7).iconAsset, u"assets/tech-icons/intellij-idea.png"_s);
    }

    void gitBashPaths_data()
    {
        QTest::addColumn<QString>("windowsPath");
        QTest::addColumn<QString>("gitBashPath");
        QTest::newRow("drive D") << u"D:\\Work\\shop"_s << u"/d/Work/shop"_s;
        QTest::newRow("upper-case drive, forward slashes") << u"C:/Users/dev"_s << u"/c/Users/dev"_s;
        QTest::newRow("network path") << u"\\\\server\\share"_s << u"//server/share"_s;
        QTest::newRow("drive root") << u"E:\\"_s << u"/e/"_s;
        QTest::newRow("no drive") << u"relative\\x"_s << u"relative/x"_s;
    }
    void gitBashPaths()
    {
        QFETCH(QString, windowsPath);
        QFETCH(QString, gitBashPath);
        QCOMPARE(toGitBashPath(windowsPath), gitBashPath);
    }

    // With a persisted cache no process runs. Only the installed options come back, in option
    // order (claude before code). cursor is dropped as not installed and git as not an option.
    void installedOptionsComeFromTheCacheWithoutAProcess()
    {
        PosixComputer computer({});
        QVERIFY(computer.ok);
        const QList<DeveloperToolStatus> statuses{status(u"claude"_s, true),
                                                  status(u"cursor"_s, false),
                                                  status(u"code"_s, true),
                                                  status(u"git"_s, true)};
        QVERIFY(runTask(computer.cache.persistToolStatuses(statuses)));
        const auto installed = runTask(computer.tools.installedProjectLaunchTools());
        QCOMPARE(executablesOf(installed), (QStringList{u"claude"_s, u"code"_s}));
        QCOMPARE(installed.first().label, u"Claude Code CLI"_s);
        QVERIFY(computer.runner.calls().isEmpty());
    }

    // With no cache, each option is resolved on PATH; the result follows the option order (cursor,
    // codex, idea), not the order the stubs were written in.
    void withoutACacheEachOptionIsLookedUp()
    {
        PosixComputer computer({u"idea"_s, u"codex"_s, u"cursor"_s});
        QVERIFY(computer.ok);
        const auto installed = runTask(computer.tools.installedProjectLaunchTools());
        QCOMPARE(executablesOf(installed), (QStringList{u"cursor"_s, u"codex"_s, u"idea"_s}));
    }

    // One row per case. A stored idea that is gone is replaced by cursor when cursor is installed,
    // else by code. Without a cache, or with nothing installed, the stored default stays as it is.
    void reconcilesTheDefault_data()
    {
        QTest::addColumn<bool>("cache");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("stored"); // empty: none
        QTest::addColumn<QString>("defaultAfter");
        QTest::addColumn<QString>("storedAfter");
        QTest::newRow("idea gone, cursor there") << true << QStringList{u"cursor"_s, u"code"_s}
                                                 << u"idea"_s << u"cursor"_s << u"cursor"_s;
        QTest::newRow("nothing stored, no cursor, VS Code")
            << true << QStringList{u"code"_s} << QString() << u"code"_s << u"code"_s;
        QTest::newRow("no cache: nothing changes")
            << false << QStringList{u"code"_s} << u"idea"_s << u"idea"_s << u"idea"_s;
        QTest::newRow("the default is installed")
            << true << QStringList{u"cursor"_s, u"idea"_s} << u"idea"_s << u"idea"_s << u"idea"_s;
        QTest::newRow("nothing installed: nothing changes")
            << true << QStringList() << u"idea"_s << u"idea"_s << u"idea"_s;
    }
    void reconcilesTheDefault()
    {
        QFETCH(bool, cache);
        QFETCH(QStringList, installed);
        QFETCH(QString, stored);
        QFETCH(QString, defaultAfter);
        QFETCH(QString, storedAfter);
        PosixComputer computer(installed);
        QVERIFY(computer.ok);
        if (cache) {
            QList<DeveloperToolStatus> statuses{status(u"git"_s, true)};
            // The cache mirrors the bin folder, plus git, which is not an option.
            for (const QString &key : installed)
                statuses.append(status(key, true));
            QVERIFY(runTask(computer.cache.persistToolStatuses(statuses)));
        }
        if (!stored.isEmpty())
            computer.preferences.presetString(defaultProjectToolPreferenceKey, stored);
        // The stored default must be loaded before reconciling, since reconciling compares it with
        // the installed options.
        computer.tools.loadDefaultProjectTool();
        const int writesBefore = computer.preferences.writeCount();

        QVERIFY(runTask(computer.tools.reconcileDefaultProjectToolWithInstalled()));

        QCOMPARE(computer.tools.defaultProjectToolOption().executable, defaultAfter);
        QCOMPARE(computer.preferences.string(defaultProjectToolPreferenceKey).value_or(QString()),
                 storedAfter.isEmpty() ? QString() : storedAfter);
        // An unchanged default must not write the preference again.
        if (defaultAfter == stored)
            QCOMPARE(computer.preferences.writeCount(), writesBefore);
    }

    // The given key is trimmed and stored only if it names an option that is installed. chrome is
    // on PATH but is no option, idea is an option but not installed, and a blank key names
    // nothing; in those three cases nothing is stored and the default reads as cursor.
    void settingTheDefault_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("stored"); // empty: nothing stored
        QTest::newRow("trimmed") << u" code "_s << u"code"_s;
        QTest::newRow("no option") << u"chrome"_s << QString();
        QTest::newRow("not installed") << u"idea"_s << QString();
        QTest::newRow("blank") << u"  "_s << QString();
    }
    void settingTheDefault()
    {
        QFETCH(QString, given);
        QFETCH(QString, stored);
        PosixComputer computer({u"code"_s, u"chrome"_s});
        QVERIFY(computer.ok);
        computer.tools.loadDefaultProjectTool();
        // The call reports success even when nothing is stored.
        QVERIFY(runTask(computer.tools.setDefaultProjectToolExecutable(given)));
        QCOMPARE(computer.preferences.string(defaultProjectToolPreferenceKey).value_or(QString()),
                 stored);
        QCOMPARE(computer.tools.defaultProjectToolOption().executable,
                 stored.isEmpty() ? u"cursor"_s : stored);
    }

    // A stored JSON number and an unknown key such as vim both load as the first option, Cursor.
    void aStoredDefaultOfTheWrongKindReadsAsCursor()
    {
        PosixComputer computer({});
        computer.preferences.presetRawJson(defaultProjectToolPreferenceKey, "42");
        computer.tools.loadDefaultProjectTool();
        QCOMPARE(computer.tools.defaultProjectToolOption(), projectLaunchToolOptions().first());
        computer.preferences.presetString(defaultProjectToolPreferenceKey, u"vim"_s);
        computer.tools.loadDefaultProjectTool();
        QCOMPARE(computer.tools.defaultProjectToolOption().label, u"Cursor"_s);
    }

    // The where lookup for bash finds nothing, so the only bash available is the file at gitBash.
    // The folder holds ', $, & and % to check the quoting.
    void windowsTerminalInGitBash()
    {
        WindowsComputer computer;
        const QString folder = u"C:\\Work\\it's $HOME & 100%"_s;
        computer.fileSystem.addFolder(folder);
        computer.fileSystem.addFile(gitBash);
        computer.whereFindsNothing(u"bash"_s);
        // The script gets the Git Bash form of the folder. Inside single quotes ' becomes '\'' so
        // $, & and % stay literal; -- keeps a leading dash from reading as an option; || exit 1
        // ends the shell if cd fails; exec replaces it with an interactive bash.
        const QString script = windowsTerminalLaunchScript(u"/c/Work/it's $HOME & 100%"_s);
        QVERIFY(script.contains(u"; cd -- '/c/Work/it'\\''s $HOME & 100%' || exit 1; exec bash -i"_s));
        // The same PATH refresh that begins every install script.
        QVERIFY(script.startsWith(windowsRefreshPathScript().trimmed() + u"; cd -- "_s));
        // Git Bash is started directly as a login, interactive shell running the script with -c.
        computer.runner.expect(gitBash, {u"--login"_s, u"-i"_s, u"-c"_s, script}).reply({});

        QVERIFY(runTask(computer.tools.openPathInTerminal(folder)));

        const auto calls = computer.callsOf(gitBash);
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().kind, FakeProcessRunner::CallKind::StartDetached);
        // The Windows form of the folder is the working folder, even though the script also
        // changes into it.
        QCOMPARE(calls.first().command.workingFolder, folder);
        // Neither cmd.exe nor its start command is in between.
        QVERIFY(computer.callsOf(u"C:\\Windows\\System32\\cmd.exe"_s).isEmpty());
    }

    // With no bash at all, PowerShell opens the folder. The single quote is doubled inside the
    // PowerShell string, and -LiteralPath keeps characters in the name from being read as
    // wildcards.
    void windowsTerminalInPowerShellWithoutGitBash()
    {
        WindowsComputer computer;
        const QString folder = u"D:\\Kunden\\O'Brien & Söhne"_s;
        computer.fileSystem.addFolder(folder);
        computer.fileSystem.addFile(powerShell);
        computer.whereFindsNothing(u"bash"_s);
        computer.whereFindsNothing(u"powershell"_s);
        computer.runner
            .expect(powerShell, {u"-NoExit"_s, u"-NoProfile"_s, u"-Command"_s,
                                 u"Set-Location -LiteralPath 'D:\\Kunden\\O''Brien & Söhne'"_s})
            .reply({});

        QVERIFY(runTask(computer.tools.openPathInTerminal(folder)));

        const auto calls = computer.callsOf(powerShell);
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().kind, FakeProcessRunner::CallKind::StartDetached);
        QCOMPARE(calls.first().command.workingFolder, folder);
    }

    // A folder that does not exist and a blank path are both refused before any process is
    // started.
    void windowsTerminalNeedsTheFolder()
    {
        WindowsComputer computer;
        computer.fileSystem.addFile(gitBash);
        QVERIFY(!runTask(computer.tools.openPathInTerminal(u"C:\\Work\\gone"_s)));
        QVERIFY(!runTask(computer.tools.openPathInTerminal(u" "_s)));
        QVERIFY(computer.runner.calls().isEmpty());
    }

    // FailedToStart from the detached bash start makes the terminal open false.
    void aTerminalThatDoesNotStartIsFalse()
    {
        WindowsComputer computer;
        computer.fileSystem.addFolder(u"C:\\Work"_s);
        computer.fileSystem.addFile(gitBash);
        computer.whereFindsNothing(u"bash"_s);
        computer.runner.expect(gitBash, FakeProcessRunner::anyArguments())
            .reply({.outcome = core::ProcessOutcome::FailedToStart});
        QVERIFY(!runTask(computer.tools.openPathInTerminal(u"C:\\Work"_s)));
    }

    // On Linux the terminal is x-terminal-emulator, started with no arguments and the folder as
    // working folder; without it the open fails and starts nothing.
    void posixTerminal_data()
    {
        QTest::addColumn<bool>("emulator");
        QTest::newRow("x-terminal-emulator on PATH") << true;
        QTest::newRow("none") << false;
    }
    void posixTerminal()
    {
        QFETCH(bool, emulator);
        PosixComputer computer(emulator ? QStringList{u"x-terminal-emulator"_s} : QStringList());
        QVERIFY(computer.ok);
        const QString folder = computer.temporary.filePath(u"it's $x"_s);
        QVERIFY(QDir().mkpath(folder));
        const QString program = computer.bin() + u"/x-terminal-emulator"_s;
        if (emulator)
            computer.runner.expect(program, QStringList()).reply({});
        QCOMPARE(runTask(computer.tools.openPathInTerminal(folder)), emulator);
        QCOMPARE(computer.runner.unconsumedExpectations(), QStringList());
        if (emulator)
            QCOMPARE(computer.runner.calls().first().command.workingFolder, folder);
        else
            QVERIFY(computer.runner.calls().isEmpty());
    }

    // The script in a real bash: the folder is entered literally, then "bash -i" replaces the
    // shell; a stub bash first on PATH writes where it was started.
    void theTerminalScriptEntersTheFolderLiterally_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("exists");
        QTest::newRow("$ and '") << u"it's $HOME $(false) `id`"_s << true;
        QTest::newRow("quotes, & and ;") << u"a \"b\" & c; d \\ e"_s << true;
        QTest::newRow("leading dash") << u"-n"_s << true;
        QTest::newRow("missing folder: the shell ends") << u"gone $x"_s << false;
    }
    // The stub bash writes its working folder and arguments, joined by |, to STUB_RESULT, so the
    // test can see where exec bash -i landed.
    void theTerminalScriptEntersTheFolderLiterally()
    {
        QFETCH(QString, name);
        QFETCH(bool, exists);
        QTemporaryDir temporary;
        QVERIFY(temporary.isValid());
        const QString stubs = temporary.filePath(u"stubs"_s);
        QVERIFY(QDir().mkpath(stubs));
        const QString result = temporary.filePath(u"started-in"_s);
        QVERIFY(writeExecutable(stubs + u"/bash"_s,
                                "#!/bin/sh\nprintf '%s|%s' \"$(pwd)\" \"$*\" > \"$STUB_RESULT\"\n"));
        const QString folder = temporary.filePath(name);
        if (exists)
            QVERIFY(QDir().mkpath(folder));

        // The generated script runs in the real /bin/bash. PATH lists the stubs first so exec
        // picks the stub, and HOME points into the temporary tree.
        core::ProcessCommand command;
        command.program = u"/bin/bash"_s;
        command.arguments = {u"-c"_s, windowsTerminalLaunchScript(folder)};
        command.environment = {{u"PATH"_s, stubs + u":/usr/bin:/bin"_s},
                               {u"STUB_RESULT"_s, result},
                               {u"HOME"_s, temporary.path()}};
        // Bounds the run in case the script were to wait on an interactive shell.
        command.timeout = std::chrono::seconds(20);
        core::QProcessRunner runner;
        const core::ProcessResult ended = runTask(runner.run(command));

        QCOMPARE(ended.outcome, core::ProcessOutcome::Exited);
        // For a missing folder the failed cd leads to exit code 1 before the stub can run, so no
        // result file exists.
        if (!exists) {
            QCOMPARE(ended.exitCode, 1);
            QVERIFY(!QFile::exists(result));
            return;
        }
        QCOMPARE(ended.exitCode, 0);
        QFile written(result);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // The stub saw the absolute folder as its working folder and -i as its only argument, so
        // the name was entered literally.
        QCOMPARE(QString::fromUtf8(written.readAll()), QDir(folder).absolutePath() + u"|-i"_s);
    }
};

QTEST_GUILESS_MAIN(ProjectLaunchToolsTest)
#include "tst_project_launch_tools.moc"
