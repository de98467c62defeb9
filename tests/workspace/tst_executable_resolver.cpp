/*
 * Tests ExecutableResolver under the Windows search rules against scripted fakes, plus one check
 * against the real computer under the Posix rules. Each case builds a WindowsComputer, lays out
 * files and scripted process replies on its fakes, then runs the resolver's coroutines to
 * completion with runTask. The fake runner records every process call, so many cases count
 * processes to show whether an answer came from the cache, a fixed install place, a file test or a
 * lookup already in flight. Timeouts are driven by advancing the fake clock instead of waiting.
 */
#include "workspace/executable_resolver.h"

#include "core/errors.h"
#include "core/platform/clock.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/process_runner.h"
#include "support/coro_test.h"
#include "support/windows_test_computer.h"

#include <QStandardPaths>
#include <QTest>

using namespace quorrel::workspace;
using namespace std::chrono_literals;
using quorrel::core::TimeoutPolicy;
using quorrel::test::processEventsFor;
using quorrel::test::runTask;
using quorrel::test::WindowsTestComputer;

namespace {

// Path the fake runner expects for PowerShell; desktop-app queries and file-version reads are
// scripted against it.
const QString powerShell = WindowsTestComputer::powerShell;

// Base subobjects are initialized before members, so the fakes inherited from WindowsTestComputer
// exist before the resolver is built from them.
struct WindowsComputer : WindowsTestComputer
{
    ExecutableResolver resolver{runner, fileSystem, environment, clock,
                                ExecutableSearchRules::Windows};

    // Scripts the reply of `where` for one bare name; lines are CRLF-separated as `where` prints
    // them.
    void whereAnswers(const QString &entry, const QByteArray &output)
    {
        runner.expect("where", {entry}).reply({.standardOutput = output});
    }
    void powerShellAnswers(const QString &scriptPart, const QByteArray &output)
    {
        // One helper serves several different PowerShell queries, because each is told apart by a
        // distinctive fragment of its script. The 5 ms delay makes replies arrive asynchronously,
        // which gives overlapping lookups time to meet while still pending.
        runner
            .expect(powerShell,
                    [scriptPart](const QStringList &arguments) {
                        // A call with any other argument shape, such as missing -NoProfile or
                        // extra arguments, does not match this expectation.
                        return arguments.size() == 3 && arguments[0] == "-NoProfile" &&
                               arguments[1] == "-Command" && arguments[2].contains(scriptPart);
                    })
            .repeatedly()
            .reply({.standardOutput = output, .delay = 5ms});
    }
    // Counts every process the runner was asked to start, whatever the program, so zero means the
    // answer came without `where` or PowerShell.
    int processCount() const { return int(runner.calls().size()); }
};

// Lets a test start a lookup without blocking and poll for completion: the outer optional stays
// empty until the task finishes, and the inner one is the lookup's own answer, which may itself be
// empty.
QCoro::Task<> noteAnswer(QCoro::Task<std::optional<QString>> task,
                         std::optional<std::optional<QString>> &answer)
{
    answer = co_await std::move(task);
}

} // namespace

class ExecutableResolverTest : public QObject
{
    Q_OBJECT
private slots:
    // The first lookup finds git at its fixed install place with no process, and the repeat is
    // served the same path with still no process.
    void cachedPathIsDroppedWhenItsFileGoes()
    {
        WindowsComputer computer;
        computer.fileSystem.addFile("C:\\Program Files\\Git\\cmd\\git.exe");
        QCOMPARE(runTask(computer.resolver.resolveExecutable("git")),
                 std::optional<QString>("C:\\Program Files\\Git\\cmd\\git.exe"));
        QCOMPARE(runTask(computer.resolver.resolveExecutable("git")),
                 std::optional<QString>("C:\\Program Files\\Git\\cmd\\git.exe"));
        QCOMPARE(computer.processCount(), 0);

        // The next lookup notices the cached file is gone and resolves again, which costs one
        // `where` run; the count of 1 afterwards shows the new path was cached too.
        computer.fileSystem.remove("C:\\Program Files\\Git\\cmd\\git.exe");
        computer.fileSystem.addFile("D:\\PortableGit\\cmd\\git.exe");
        computer.whereAnswers("git", "D:\\PortableGit\\cmd\\git.exe\r\n");
        QCOMPARE(runTask(computer.resolver.resolveExecutable("git")),
                 std::optional<QString>("D:\\PortableGit\\cmd\\git.exe"));
        // The new path is cached: no second `where`.
        QCOMPARE(runTask(computer.resolver.resolveExecutable("git")),
                 std::optional<QString>("D:\\PortableGit\\cmd\\git.exe"));
        QCOMPARE(computer.processCount(), 1);
    }

    // Both calls are started before either is awaited and `where` replies after 20 ms, so the
    // second lookup arrives while the first is pending. A process count of 1 shows resolveToolPath
    // joins the in-flight resolution instead of starting its own.
    void overlappingLookupsShareOneResolution()
    {
        WindowsComputer computer;
        computer.fileSystem.addFile("C:\\bin\\docker.exe");
        computer.runner.expect("where", {"docker"})
            .reply({.standardOutput = "C:\\bin\\docker.exe\r\n", .delay = 20ms});
        auto first = computer.resolver.resolveExecutable("docker");
        auto second = computer.resolver.resolveToolPath("docker");
        QCOMPARE(runTask(std::move(first)), std::optional<QString>("C:\\bin\\docker.exe"));
        QCOMPARE(runTask(std::move(second)), std::optional<QString>("C:\\bin\\docker.exe"));
        QCOMPARE(computer.processCount(), 1);
    }

    // A name that is already a full path is only tested as a file: an existing one comes back
    // unchanged, a missing one gives no answer, and neither starts any process.
    void pathEntriesAreOnlyTested()
    {
        WindowsComputer computer;
        computer.fileSystem.addFile("C:\\Android\\Sdk\\platform-tools\\adb.exe");
        QCOMPARE(runTask(computer.resolver.resolveExecutable(
                     "C:\\Android\\Sdk\\platform-tools\\adb.exe")),
                 std::optional<QString>("C:\\Android\\Sdk\\platform-tools\\adb.exe"));
        QCOMPARE(runTask(computer.resolver.resolveExecutable("C:\\Android\\Sdk\\emulator.exe")),
                 std::nullopt);
        QCOMPARE(computer.processCount(), 0);
    }

    void picksGitFromWhere()
    {
        WindowsComputer computer;
        computer.fileSystem.addFile("D:\\Git\\mingw64\\bin\\git.exe");
        computer.fileSystem.addFile("D:\\Git\\cmd\\git.exe");
        // `where` lists the mingw64\bin copy first, yet the cmd folder's copy is returned, so the
        // lines are ranked rather than the first one taken.
        computer.whereAnswers("git", "D:\\Git\\mingw64\\bin\\git.exe\r\nD:\\Git\\cmd\\git.exe\r\n");
        QCOMPARE(runTask(computer.resolver.resolveExecutable("git")),
                 std::optional<QString>("D:\\Git\\cmd\\git.exe"));
    }

    // With ProgramFiles unset, resolveGitExecutable still finds the copy under C:\Program
    // Files\Git\cmd, while plain resolveExecutable for the same name returns the shim in the user
    // profile, so the two methods choose differently between the same two files.
    void prefersGitForWindowsCmd()
    {
        WindowsComputer computer;
        computer.environment.unset("ProgramFiles");
        computer.fileSystem.addFile("C:\\Program Files\\Git\\cmd\\git.exe");
        computer.fileSystem.addFile("C:\\Users\\dev\\scoop\\shims\\git.exe");
        QCOMPARE(runTask(computer.resolver.resolveGitExecutable()),
                 std::optional<QString>("C:\\Program Files\\Git\\cmd\\git.exe"));
        QCOMPARE(runTask(computer.resolver.resolveExecutable("git")),
                 std::optional<QString>("C:\\Users\\dev\\scoop\\shims\\git.exe"));
    }

    void missingPickedLineMovesOnToTheNextEntry()
    {
        WindowsComputer computer;
        // The .cmd line wins the score but its file is gone; the existing .exe line is not tried.
        computer.fileSystem.addFile("C:\\x\\cursor.exe");
        computer.whereAnswers("cursor", "C:\\x\\cursor.cmd\r\nC:\\x\\cursor.exe\r\n");
        QCOMPARE(runTask(computer.resolver.resolveExecutable("cursor")), std::nullopt);
    }

    void antigravityResolvesThroughTheIdeLauncher()
    {
        WindowsComputer computer;
        computer.fileSystem.addFile("C:\\Tools\\Antigravity IDE.exe");
        computer.fileSystem.addFile("C:\\Tools\\bin\\antigravity-ide.cmd");
        // The short name finds nothing through `where`, so the resolver looks up the launcher's
        // name instead; of its two `where` lines the .cmd is returned although the .exe is listed
        // first.
        computer.whereAnswers(
            "antigravity-ide",
            "C:\\Tools\\Antigravity IDE.exe\r\nC:\\Tools\\bin\\antigravity-ide.cmd\r\n");
        computer.whereFindsNothing("antigravity");
        QCOMPARE(runTask(computer.resolver.resolveExecutable("antigravity")),
                 std::optional<QString>("C:\\Tools\\bin\\antigravity-ide.cmd"));

        // A fresh computer with no scripted `where`: the launcher at its per-user install folder
        // is found by a file test alone.
        WindowsComputer installed;
        const QString launcher =
            "C:\\Users\\dev\\AppData\\Local\\Programs\\Antigravity IDE\\bin\\antigravity-ide.cmd";
        installed.fileSystem.addFile(launcher);
        QCOMPARE(runTask(installed.resolver.resolveExecutable("antigravity")),
                 std::optional<QString>(launcher));
        QCOMPARE(installed.processCount(), 0);
    }

    void missingProfileFoldersOnlyMoveOn()
    {
        WindowsComputer computer;
        computer.environment.unset("USERPROFILE");
        computer.environment.unset("LOCALAPPDATA");
        // Relative candidates (".\AppData\Local\...") fail their file test and count as absent.
        computer.whereFindsNothing("pvm");
        QCOMPARE(runTask(computer.resolver.resolveExecutable("pvm")), std::nullopt);
        // The single process is the `where` for the name itself; the profile-based candidates cost
        // only file tests.
        QCOMPARE(computer.processCount(), 1);
    }

    // Each row lays out files under the per-user WinGet packages folder and names the path the
    // scan should return, an empty string meaning no result.
    void scansWingetPackages_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("expected");
        const QString packages = "C:\\Users\\dev\\AppData\\Local\\Microsoft\\WinGet\\Packages\\";
        // Within one package the scan walks past the fallback-named file met first under \a and
        // takes the file named for the platform triple met later under \z; the two excluded names
        // in between are passed over.
        QTest::newRow("a preferred name met later beats a fallback met earlier")
            << QStringList{packages + "OpenAI.Codex_8wekyb\\a\\codex-tool.exe",
                           packages + "OpenAI.Codex_8wekyb\\codex-command-runner.exe",
                           packages + "OpenAI.Codex_8wekyb\\codex-windows-sandbox-setup.exe",
                           packages + "OpenAI.Codex_8wekyb\\z\\codex-x86_64-pc-windows-msvc.exe"}
            << packages + "OpenAI.Codex_8wekyb\\z\\codex-x86_64-pc-windows-msvc.exe";
        QTest::newRow("excluded names are never chosen")
            << QStringList{packages + "OpenAI.Codex_8wekyb\\codex-command-runner.exe",
                           packages + "OpenAI.Codex_8wekyb\\codex-windows-sandbox-setup.exe"}
            << QString();
        // The first package's first fallback is returned, beating a second fallback in the same
        // folder and the bare-named file in a later package, which is not reached.
        QTest::newRow("the first fallback wins and a later package is never looked at")
            << QStringList{packages + "OpenAI.Codex_1\\bin\\codex-tool.exe",
                           packages + "OpenAI.Codex_1\\bin\\codex-zeta.exe",
                           packages + "OpenAI.Codex_2\\codex.exe"}
            << packages + "OpenAI.Codex_1\\bin\\codex-tool.exe";
        // A package folder without the expected name prefix is skipped even though it holds a file
        // with the tool's bare name.
        QTest::newRow("folders of other packages are skipped")
            << QStringList{packages + "Other.Codex\\codex.exe"} << QString();
    }

    void scansWingetPackages()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, expected);
        WindowsComputer computer;
        for (const QString &file : files)
            computer.fileSystem.addFile(file);
        // With `where` finding nothing, every answer here comes from the package scan.
        computer.whereFindsNothing("codex");
        const std::optional<QString> found = runTask(computer.resolver.resolveExecutable("codex"));
        QCOMPARE(found.value_or(QString()), expected);
    }

    // Each row marks one folder as failing to list. When the scan needs that folder the error
    // reaches the caller; when it does not, the scan still returns the expected file.
    void wingetScanFailsWhenAFolderCannotBeListed_data()
    {
        QTest::addColumn<QString>("unlistable");
        QTest::addColumn<QString>("expected"); // empty: the failure reaches the caller
        const QString packages = "C:\\Users\\dev\\AppData\\Local\\Microsoft\\WinGet\\Packages";
        QTest::newRow("the packages folder") << packages << QString();
        QTest::newRow("a folder below a package")
            << packages + "\\OpenAI.Codex_1\\bin" << QString();
        // The bare-named file sits directly in the second package, so the scan stops there and
        // does not reach the failing deep folder below it.
        QTest::newRow("a package's own file needs no listing below it")
            << packages + "\\OpenAI.Codex_2\\deep" << packages + "\\OpenAI.Codex_2\\codex.exe";
        // The failing folder belongs to a package without the expected prefix, which is skipped
        // before any listing.
        QTest::newRow("another package's folder is never listed")
            << packages + "\\Other.Tool\\bin" << packages + "\\OpenAI.Codex_2\\codex.exe";
    }
    void wingetScanFailsWhenAFolderCannotBeListed()
    {
        QFETCH(QString, unlistable);
        QFETCH(QString, expected);
        const QString packages = "C:\\Users\\dev\\AppData\\Local\\Microsoft\\WinGet\\Packages";
        WindowsComputer computer;
        computer.fileSystem.addFile(packages + "\\Other.Tool\\bin\\tool.exe");
        // In the failing rows only a non-executable file lies under the first package, so no
        // answer is found before the failing folder is listed; in the others the bare-named file
        // is placed in the second package.
        computer.fileSystem.addFile(expected.isEmpty() ? packages + "\\OpenAI.Codex_1\\bin\\x.dll"
                                                       : packages + "\\OpenAI.Codex_2\\codex.exe");
        computer.fileSystem.addFile(packages + "\\OpenAI.Codex_2\\deep\\codex-tool.exe");
        computer.fileSystem.failListing(unlistable);
        // `where` exits with 1 on every call, as it does when nothing matches, so each lookup,
        // including the second one below, goes on to the package scan.
        computer.runner.expect("where", {"codex"}).repeatedly().reply({.exitCode = 1});
        if (expected.isEmpty()) {
            // The listing failure surfaces as quorrel::core::Error from the coroutine rather than
            // as an empty answer.
            QVERIFY_THROWS_EXCEPTION(quorrel::core::Error,
                                     runTask(computer.resolver.resolveExecutable("codex")));
            // Nothing was cached: the next lookup meets the same failure.
            QVERIFY_THROWS_EXCEPTION(quorrel::core::Error,
                                     runTask(computer.resolver.commandExists("codex")));
        } else {
            QCOMPARE(runTask(computer.resolver.resolveExecutable("codex")),
                     std::optional<QString>(expected));
        }
    }

    // The package holds a junction back to itself under \a\loop and a junction to C:\Shared under
    // \z-linked. The test expects the scan to finish despite the cycle and to report the preferred
    // file by its path through the package, not by its C:\Shared location; the helper-named file
    // under \a is only a fallback and loses.
    void wingetScanFollowsLinksWithoutLooping()
    {
        const QString packages = "C:\\Users\\dev\\AppData\\Local\\Microsoft\\WinGet\\Packages";
        WindowsComputer computer;
        const QString package = packages + "\\Anthropic.ClaudeCode_1";
        computer.fileSystem.addFile(package + "\\a\\claude-helper.exe");
        computer.fileSystem.createJunction(package, package + "\\a\\loop");
        computer.fileSystem.addFile("C:\\Shared\\claude-x86_64-pc-windows-msvc.exe");
        computer.fileSystem.createJunction("C:\\Shared", package + "\\z-linked");
        computer.whereFindsNothing("claude");
        QCOMPARE(runTask(computer.resolver.resolveExecutable("claude")),
                 std::optional<QString>(package + "\\z-linked\\claude-x86_64-pc-windows-msvc.exe"));
    }

    // An absent packages folder and an empty one both give no answer, unlike a folder that fails
    // to list, which throws.
    void noPackagesFolderMeansNone()
    {
        WindowsComputer computer;
        computer.whereFindsNothing("claude");
        QCOMPARE(runTask(computer.resolver.resolveExecutable("claude")), std::nullopt);
        computer.fileSystem.addFolder(
            "C:\\Users\\dev\\AppData\\Local\\Microsoft\\WinGet\\Packages");
        QCOMPARE(runTask(computer.resolver.resolveExecutable("claude")), std::nullopt);
    }

    void desktopAppFromAppx()
    {
        WindowsComputer computer;
        computer.fileSystem.addFile(powerShell);
        // The first name query answers nothing, the second answers an install folder, and a
        // wildcard query and a registry query answer other paths; the second name query's answer
        // is expected to win over both.
        computer.powerShellAnswers("-Name 'Claude' ", "");
        computer.powerShellAnswers("-Name 'Anthropic.Claude' ",
                                   "C:\\Program Files\\WindowsApps\\Claude_1.2.0_x64\r\n");
        computer.powerShellAnswers("-like 'Claude_*'", "C:\\elsewhere\r\n");
        computer.powerShellAnswers("PSChildName -eq 'AnthropicClaude'", "C:\\registry\r\n");
        // Both lookups are started before either is awaited, so they overlap while the delayed
        // replies are pending.
        auto first = computer.resolver.resolveToolPath("claude-desktop");
        auto second = computer.resolver.resolveDesktopAppPath("claude-desktop");
        QCOMPARE(runTask(std::move(first)),
                 std::optional<QString>("C:\\Program Files\\WindowsApps\\Claude_1.2.0_x64"));
        QCOMPARE(runTask(std::move(second)),
                 std::optional<QString>("C:\\Program Files\\WindowsApps\\Claude_1.2.0_x64"));
        // Overlapping lookups share the four queries, which run side by side.
        QCOMPARE(computer.processCount(), 4);
        // Reuses the same resolution, so an app found through these queries counts as installed.
        QVERIFY(runTask(computer.resolver.toolIsInstalled("claude-desktop")) == true);
    }

    void desktopAppFromTheUninstallRegistry()
    {
        WindowsComputer computer;
        computer.fileSystem.addFile(powerShell);
        // Both name queries come back empty, the bare CRLF line counting as no answer, and the
        // wildcard query below exits with 1, so the answer must come from the uninstall-registry
        // query.
        computer.powerShellAnswers("-Name 'OpenAI.Codex' ", "");
        computer.powerShellAnswers("-Name 'Codex' ", "\r\n");
        computer.runner
            .expect(powerShell,
                    [](const QStringList &arguments) {
                        return arguments.value(2).contains("-like '*Codex*'");
                    })
            .reply({.exitCode = 1});
        // The registry query is recognised by its DisplayName filter and by having no PSChildName
        // test, which keeps it apart from the Appx-style query that does have one.
        computer.runner
            .expect(powerShell,
                    [](const QStringList &arguments) {
                        const QString script = arguments.value(2);
                        return script.contains(
                                   "($_.DisplayName -like 'Codex*' -or $_.DisplayName -like "
                                   "'ChatGPT' -or $_.DisplayName -like 'ChatGPT Desktop*')") &&
                               !script.contains("PSChildName");
                    })
            .reply({.standardOutput = "C:\\Users\\dev\\AppData\\Local\\ChatGPT\\ChatGPT.exe\r\n"});
        QCOMPARE(runTask(computer.resolver.resolveDesktopAppPath("codex-desktop")),
                 std::optional<QString>("C:\\Users\\dev\\AppData\\Local\\ChatGPT\\ChatGPT.exe"));
        // The wildcard and registry expectations are single replies; an empty list of unconsumed
        // expectations shows both were run.
        QCOMPARE(computer.runner.unconsumedExpectations(), QStringList());
    }

    void desktopAppFromItsFolder()
    {
        WindowsComputer computer;
        computer.fileSystem.addFolder(
            "C:\\Users\\dev\\AppData\\Local\\Programs\\OpenAI\\Codex\\Codex.exe");
        // The app at its per-user install place is found by a file-system test alone, with no
        // PowerShell query run.
        QCOMPARE(runTask(computer.resolver.resolveDesktopAppPath("codex-desktop")),
                 std::optional<QString>(
                     "C:\\Users\\dev\\AppData\\Local\\Programs\\OpenAI\\Codex\\Codex.exe"));
        QCOMPARE(computer.processCount(), 0);
    }

    void chromeAtItsFixedPlace()
    {
        WindowsComputer computer;
        computer.fileSystem.addFile(
            "C:\\Users\\dev\\AppData\\Local\\Google\\Chrome\\Application\\chrome.exe");
        // The browser is found at its fixed place under the user's local app-data folder, with no
        // process run.
        QCOMPARE(runTask(computer.resolver.resolveToolPath("chrome")),
                 std::optional<QString>(
                     "C:\\Users\\dev\\AppData\\Local\\Google\\Chrome\\Application\\chrome.exe"));
        QCOMPARE(computer.processCount(), 0);
    }

    void fileVersionQuotesThePath()
    {
        WindowsComputer computer;
        // The single quote in the path is doubled inside the single-quoted PowerShell literal, as
        // PowerShell requires, and the CRLF after the version is trimmed.
        computer.runner
            .expect(powerShell, {"-NoProfile", "-Command",
                                 "(Get-Item -LiteralPath 'C:\\Users\\O''Neil\\tool.exe')"
                                 ".VersionInfo.ProductVersion"})
            .reply({.standardOutput = "1.4.2\r\n"});
        QCOMPARE(runTask(computer.resolver.readWindowsExecutableFileVersion(
                     "C:\\Users\\O'Neil\\tool.exe")),
                 std::optional<QString>("1.4.2"));
    }

    // Successful output loses its line end; a zero exit with no output gives empty text rather
    // than no answer; a non-zero exit gives no answer even though output was written.
    void probeResults_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("output") << 0 << QByteArray("git version 2.47.1.windows.1\r\n")
                                << std::optional<QString>("git version 2.47.1.windows.1");
        QTest::newRow("no output is empty text") << 0 << QByteArray() << std::optional<QString>("");
        QTest::newRow("non-zero exit") << 128 << QByteArray("usage") << std::optional<QString>();
    }

    void probeResults()
    {
        QFETCH(int, exitCode);
        QFETCH(QByteArray, output);
        QFETCH(std::optional<QString>, expected);
        WindowsComputer computer;
        const QString git = "C:\\Program Files\\Git\\cmd\\git.exe";
        computer.fileSystem.addFile(git);
        // The resolver finds git at its fixed install place and runs that path directly with the
        // given arguments.
        computer.runner.expect(git, {"--version"})
            .reply({.exitCode = exitCode, .standardOutput = output});
        QCOMPARE(runTask(computer.resolver.runCommand("git", {"--version"})), expected);
    }

    void batchFileProbesGoThroughTheCommandShell()
    {
        WindowsComputer computer;
        const QString cursor =
            "C:\\Users\\dev\\AppData\\Local\\Programs\\cursor\\resources\\app\\bin\\cursor.cmd";
        computer.fileSystem.addFile(cursor);
        // The .cmd probe runs System32\cmd.exe with an empty argument list and a hand-built native
        // command line: /d skips AutoRun commands, /v:off disables delayed expansion, /s with /c
        // strips the outer quote pair, and the file and each argument are quoted inside it.
        computer.runner.expect("C:\\Windows\\System32\\cmd.exe", QStringList{})
            .withNativeArguments("/d /v:off /s /c \"\"" + cursor + "\" \"--version\"\"")
            .reply({.standardOutput = "1.2.3\r\n"});
        QCOMPARE(runTask(computer.resolver.runCommand("cursor", {"--version"})),
                 std::optional<QString>("1.2.3"));
        // What cmd.exe would expand never reaches it.
        QCOMPARE(runTask(computer.resolver.runCommand("cursor", {"%PATH%"})), std::nullopt);
        // Only the first probe reaches cmd.exe and the .cmd file is not started on its own, so the
        // %PATH% argument is refused before any process starts.
        QCOMPARE(computer.callsOf("C:\\Windows\\System32\\cmd.exe").size(), 1);
        QCOMPARE(computer.callsOf(cursor).size(), 0);
    }

    void probeGivesUpAfterFifteenSeconds()
    {
        WindowsComputer computer;
        const QString git = "C:\\Program Files\\Git\\cmd\\git.exe";
        computer.fileSystem.addFile(git);
        // The reply is scheduled ten minutes out, far beyond the limit, so only the fake clock can
        // end the probe.
        computer.runner.expect(git, {"--version"})
            .reply({.standardOutput = "git version 2.47.1\n", .delay = 10min});

        std::optional<std::optional<QString>> answer;
        auto probe = noteAnswer(computer.resolver.runCommand("git", {"--version"}), answer);
        // Lets the coroutine start its process before the clock moves.
        processEventsFor(20ms);
        computer.clock.advance(14s);
        processEventsFor(20ms);
        // After 14 s of fake time the probe is still waiting; one more second reaches the 15 s
        // limit.
        QVERIFY(!answer.has_value());
        computer.clock.advance(1s);
        // QTRY_VERIFY keeps processing events until the timeout resumes the coroutine, which then
        // yields no answer.
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, std::nullopt);

        // The limit is carried by the command itself, together with the policy of leaving the
        // process running when it is hit.
        const quorrel::core::ProcessCommand &processCommand = computer.runner.calls().last().command;
        QCOMPARE(processCommand.timeout, std::optional<std::chrono::milliseconds>(15s));
        QCOMPARE(processCommand.onTimeout, TimeoutPolicy::LeaveRunning);
    }

    void whereRunsWithTheLimit()
    {
        WindowsComputer computer;
        computer.whereFindsNothing("fvm");
        // A name `where` cannot find gives no answer after exactly one process, and that `where`
        // run carries the same 15 s limit and left-running policy as probes.
        QCOMPARE(runTask(computer.resolver.resolveExecutable("fvm")), std::nullopt);
        QCOMPARE(computer.runner.calls().size(), 1);
        const quorrel::core::ProcessCommand &processCommand = computer.runner.calls().first().command;
        QCOMPARE(processCommand.program, QString("where"));
        QCOMPARE(processCommand.timeout, std::optional<std::chrono::milliseconds>(15s));
        QCOMPARE(processCommand.onTimeout, TimeoutPolicy::LeaveRunning);
    }

    void findsTheRealGitOnPath()
    {
        // Runs on the real computer under Posix rules and is skipped where git is not on PATH; the
        // resolver is expected to agree with QStandardPaths::findExecutable.
        const QString expected = QStandardPaths::findExecutable("git");
        if (expected.isEmpty())
            QSKIP("git is not installed on this computer");
        quorrel::core::LocalFileSystem fileSystem;
        quorrel::core::SystemEnvironment environment;
        quorrel::core::QProcessRunner runner;
        quorrel::core::SystemClock clock;
        ExecutableResolver resolver(runner, fileSystem, environment, clock,
                                    ExecutableSearchRules::Posix);
        QCOMPARE(runTask(resolver.resolveExecutable("git")), std::optional<QString>(expected));
        const std::optional<QString> version = runTask(resolver.runCommand("git", {"--version"}));
        QVERIFY(version.has_value());
        QVERIFY2(version->startsWith("git version"), qPrintable(*version));
        // The desktop app is expected not to resolve here, and an unknown name gives no answer
        // rather than an error.
        QCOMPARE(runTask(resolver.resolveDesktopAppPath("claude-desktop")), std::nullopt);
        QCOMPARE(runTask(resolver.resolveExecutable("no-such-tool-here")), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(ExecutableResolverTest)
#include "tst_executable_resolver.moc"
