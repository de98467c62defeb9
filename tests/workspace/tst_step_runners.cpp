/*
 * Tests StepRunners, which runs setup steps: bash scripts written to a temporary folder (Git Bash
 * on Windows), winget installs through cmd.exe or an elevated PowerShell, and killing a step's
 * process tree. Steps report each output line to a LineCallback and hand the started process to a
 * ProcessCallback. Recorder logs both in one list, with processMark where the hand-over came.
 * WindowsComputer wires the fakes of WindowsTestComputer into an ExecutableResolver, a GitTool and
 * StepRunners; LinuxComputer wires real processes, files and a temporary folder instead. The free
 * functions for winget exit codes, success wording and the elevated command text are checked on
 * their own.
 */
#include "workspace/step_runners.h"

#include "workspace/executable_resolver.h"
#include "workspace/git_tool.h"

#include "core/async/detached_task.h"
#include "core/errors.h"
#include "core/platform/clock.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/platform_paths.h"
#include "core/platform/process_runner.h"
#include "support/coro_test.h"
#include "support/windows_test_computer.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace quorrel::workspace;
using namespace std::chrono_literals;
using quorrel::core::FixedPlatformPaths;
using quorrel::core::ProcessError;
using quorrel::core::ProcessOutcome;
using quorrel::test::FakeProcessRunner;
using quorrel::test::FakeRunningProcess;
using quorrel::test::processEventsFor;
using quorrel::test::runTask;
using quorrel::test::ScriptedProcess;
using quorrel::test::WindowsTestComputer;

namespace {

// installGitBash puts bash here; with where finding nothing, the resolver picks this file, which
// scriptOnWindowsRunsAsLoginShell expects to be run.
const QString gitBash = "C:\\Program Files\\Git\\bin\\bash.exe";
// Script folders are created here, and tests check that it is empty again afterwards.
const QString windowsTemp = "C:\\Users\\dev\\AppData\\Local\\Temp";
// winget is not run directly but through cmd.exe with a native argument string built as in
// wingetLine.
const QString commandShell = "C:\\Windows\\System32\\cmd.exe";
// Under Windows rules killProcessTree runs this as taskkill /PID <id> /T /F with a 10 s limit.
const QString taskkill = "C:\\Windows\\System32\\taskkill.exe";
// The location the elevated run falls back on when where finds no powershell.
const QString powerShell = WindowsTestComputer::powerShell;
// Not a line any test script prints, so its place in Recorder.lines marks exactly when onProcess
// fired.
const QString processMark = "<process>";
// The line added when a failing winget exit code is taken as success because the output holds a
// success phrase.
const QString notUpgradable =
    "Paket ist bereits installiert oder kann nicht über winget aktualisiert werden.";
// The line reported when the exit code itself is one that normalizeWingetExitCode turns into 0.
const QString noUpgradeNeeded = "Paket ist bereits installiert (kein Upgrade erforderlich).";

// What a step reported, the process hand-over marked in the order it came.
struct Recorder
{
    // Output lines and processMark, in the order they arrived.
    QStringList lines;
    // The process the step handed over; the recorder does not own it.
    quorrel::core::RunningProcess *process = nullptr;

    // The callbacks capture this, so the Recorder must outlive the step they are passed to.
    LineCallback onLine()
    {
        return [this](const QString &line) { lines.append(line); };
    }
    ProcessCallback onProcess()
    {
        return [this](quorrel::core::RunningProcess &started) {
            process = &started;
            lines.append(processMark);
        };
    }
};

struct WindowsComputer : WindowsTestComputer
{
    // With Posix rules the same fakes act as a non-Windows computer, as the noGitBash and Posix
    // kill tests use.
    explicit WindowsComputer(ExecutableSearchRules rules = ExecutableSearchRules::Windows)
        : resolver(runner, fileSystem, environment, clock, rules)
    {
        // The temporary folder must exist in the fake file system before a script folder can be
        // made in it.
        paths.temporary = windowsTemp;
        paths.home = "C:\\Users\\dev";
        fileSystem.addFolder(windowsTemp);
    }

    // With where finding nothing, bash can be found only at the Git install path.
    void installGitBash()
    {
        whereFindsNothing("bash");
        fileSystem.addFile(gitBash);
    }

    // Members are built in declaration order after the base, so the resolver exists before gitTool
    // and runners take it.
    FixedPlatformPaths paths;
    ExecutableResolver resolver;
    GitTool gitTool{resolver, runner, fileSystem, environment, paths, clock};
    StepRunners runners{resolver, gitTool, runner, fileSystem, environment, paths, clock};
};

// This computer's own processes, bash from PATH and a temporary folder of the test's own.
struct LinuxComputer
{
    // Every run writes into this computer's own QTemporaryDir, which is removed together with the
    // computer.
    LinuxComputer() { paths.temporary = temporary.path(); }

    // Lists the per-run script folders; an empty list means the step cleaned up after itself.
    QStringList shellFolders() const
    {
        return QDir(temporary.path()).entryList({"platform-app-shell-*"}, QDir::AllEntries);
    }

    QTemporaryDir temporary;
    FixedPlatformPaths paths;
    quorrel::core::QProcessRunner runner;
    quorrel::core::LocalFileSystem fileSystem;
    quorrel::core::SystemEnvironment environment;
    quorrel::core::SystemClock clock;
    // Posix rules find bash on PATH and run it without -l, as scriptLinesArriveAsTheyAreWritten
    // and scriptThatCannotStartLeavesNoFolder show.
    ExecutableResolver resolver{runner, fileSystem, environment, clock, ExecutableSearchRules::Posix};
    GitTool gitTool{resolver, runner, fileSystem, environment, paths, clock};
    StepRunners runners{resolver, gitTool, runner, fileSystem, environment, paths, clock};
};

// /d skips AutoRun commands, /v:off keeps delayed expansion off so that "!" stays literal, and /s
// /c runs the quoted text after stripping only its outer quotes; "winget list" becomes /d /v:off
// /s /c "winget list".
QString wingetLine(const QString &commandText)
{
    return "/d /v:off /s /c \"" + commandText + "\"";
}

// Sets ended once the wrapped task finishes, so a test can see whether killProcessTree is still
// waiting without blocking on it; ended must outlive the task.
QCoro::Task<> noteEnd(QCoro::Task<> task, bool &ended)
{
    co_await std::move(task);
    ended = true;
}

} // namespace

// Registers these types so that QTest data columns can hold them.
Q_DECLARE_METATYPE(quorrel::test::ScriptedProcess)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(quorrel::workspace::ExecutableSearchRules)

class StepRunnersTest : public QObject
{
    Q_OBJECT
private slots:
    // --- Git Bash scripts on this computer ---

    void scriptLinesArriveAsTheyAreWritten()
    {
        // Runs a real bash from PATH under Posix rules.
        LinuxComputer computer;
        // Holds the ack files the callback creates, one per line received, which the script polls
        // for.
        QTemporaryDir acks;
        QVERIFY(acks.isValid());
        // Each step waits (at most 5 s) until the line before it has reached the callback, so the
        // order below holds only when lines are forwarded while the script runs.
        const QString script =
            "awaitAck() { n=0; while [ ! -e \"" + acks.path() + "/$1\" ]; do\n"
            "  n=$((n+1)); [ $n -gt 500 ] && { echo \"no ack for $1\"; return; }; sleep 0.01\n"
            "done; }\n"
            "shopt -q login_shell && shell=login-shell || shell=plain-shell\n"
            "echo $shell; awaitAck $shell\n"
            "echo \"$0\"\n"
            "echo out-1; awaitAck out-1\n"
            "echo err-1 >&2; awaitAck err-1\n"
            "echo out-2; awaitAck out-2\n"
            "printf 'Grüße ohne Zeilenende' >&2\n"
            "exit 3\n";
        // Lines other than the script path, in the order the callback saw them.
        QStringList lines;
        // Keeps the "$0" line, the script's own path, apart from the others because its folder
        // name changes with every run.
        QString scriptPath;
        bool processFirst = false;
        const LineCallback onLine = [&](const QString &line) {
            // Only the "$0" line ends in /script.sh; it gets an ack file too, though the script
            // never waits for it.
            if (line.endsWith("/script.sh"))
                scriptPath = line;
            else
                lines.append(line);
            // section('/', -1) keeps the text after the last slash, so a plain line names its own
            // ack file and the path line names script.sh.
            QFile ack(acks.filePath(line.section('/', -1)));
            QVERIFY(ack.open(QIODevice::WriteOnly));
        };
        const ProcessCallback onProcess = [&](quorrel::core::RunningProcess &) {
            // True only if the process was handed over before any line arrived.
            processFirst = lines.isEmpty();
        };

        const qint64 code = runTask(computer.runners.runShellScript(script, onLine, onProcess));
        // The script's exit 3 comes back unchanged as the step's result.
        QCOMPARE(code, 3);
        QVERIFY(processFirst);
        // plain-shell shows there is no login shell under Posix rules, err-1 shows standard error
        // forwarded in order with standard output, and the last entry shows a final line without a
        // newline is still forwarded, with its UTF-8 text intact.
        QCOMPARE(lines, (QStringList{"plain-shell", "out-1", "err-1", "out-2",
                                     "Grüße ohne Zeilenende"}));
        // The script was written as script.sh in a platform-app-shell- folder under the configured
        // temporary path.
        QVERIFY2(scriptPath.startsWith(computer.temporary.path() + "/platform-app-shell-"),
                 qPrintable(scriptPath));
        // The folder is removed once the script has ended.
        QCOMPARE(computer.shellFolders(), QStringList());
    }

    void scriptKilledWhileItRuns()
    {
        LinuxComputer computer;
        QStringList lines;
        quorrel::core::RunningProcess *process = nullptr;
        // Keeps the handed-over process so that the line callback can kill it.
        const ProcessCallback onProcess = [&](quorrel::core::RunningProcess &started) {
            process = &started;
        };
        const LineCallback onLine = [&](const QString &line) {
            lines.append(line);
            // Posix rules kill at once, so the task is done when it returns.
            if (line == "started")
                QVERIFY(runTask(computer.runners.killProcessTree(*process)));
        };
        // sleep 30 would outlast the test unless the kill works, and a "never" line would show it
        // did not.
        const QString script = "echo started\nsleep 30\necho never\n";

        const qint64 code = runTask(computer.runners.runShellScript(script, onLine, onProcess));
        // A killed script ends with a non-zero code.
        QVERIFY(code != 0);
        // Only the line printed before the kill arrived.
        QCOMPARE(lines, QStringList{"started"});
        // The folder is removed after a kill as well.
        QCOMPARE(computer.shellFolders(), QStringList());
    }

    void scriptThatCannotStartLeavesNoFolder()
    {
        QTemporaryDir temporary;
        QVERIFY(temporary.isValid());
        // An empty file named bash in a folder on PATH lets the Posix resolver find bash without
        // anything real being run.
        const QString bin = temporary.filePath("bin");
        QVERIFY(QDir().mkpath(bin));
        QFile bash(bin + "/bash");
        QVERIFY(bash.open(QIODevice::WriteOnly));
        bash.close();

        // Processes are fake, but files are real, so the script folder can be checked on disk.
        FakeProcessRunner runner;
        quorrel::core::LocalFileSystem fileSystem;
        // PATH holds only the bin folder, and names are case-sensitive as on Posix.
        quorrel::core::MemoryEnvironment environment({{"PATH", bin}},
                                                     quorrel::core::MemoryEnvironment::Names::CaseSensitive);
        quorrel::core::SystemClock clock;
        FixedPlatformPaths paths;
        paths.temporary = temporary.path();
        ExecutableResolver resolver(runner, fileSystem, environment, clock,
                                    ExecutableSearchRules::Posix);
        GitTool gitTool(resolver, runner, fileSystem, environment, paths, clock);
        StepRunners runners(resolver, gitTool, runner, fileSystem, environment, paths, clock);
        // bash is found but fails to start.
        runner.expect(bin + "/bash", FakeProcessRunner::anyArguments())
            .reply({.outcome = ProcessOutcome::FailedToStart, .errorText = "Permission denied"});

        Recorder recorder;
        try {
            runTask(runners.runShellScript("echo hi\n", recorder.onLine(), recorder.onProcess()));
            QFAIL("no error");
        } catch (const ProcessError &error) {
            QCOMPARE(error.program(), bin + "/bash");
            // Only the script path is passed, with no -l.
            QCOMPARE(error.arguments().size(), 1); // no login profile under Posix rules
            QVERIFY(error.arguments().first().endsWith("/script.sh"));
            QCOMPARE(error.message(), "Permission denied");
        }
        // The hand-over was still reported, with no output line after it.
        QCOMPARE(recorder.lines, QStringList{processMark});
        // The folder is removed even though bash never started.
        QCOMPARE(QDir(temporary.path()).entryList({"platform-app-shell-*"}, QDir::AllEntries),
                 QStringList());
    }

    void scriptOnWindowsRunsAsLoginShell()
    {
        WindowsComputer computer;
        computer.installGitBash();
        computer.runner.expect(gitBash, FakeProcessRunner::anyArguments())
            .reply({.exitCode = 2316632107, .standardOutput = "one\r\ntwo"});
        const QString script = "echo 'Grüße'\n";
        QByteArray scriptSeen;
        Recorder recorder;
        // Reads the script while the process exists, which shows it was written before the start
        // and is the only folder in the temporary folder.
        const ProcessCallback onProcess = [&](quorrel::core::RunningProcess &) {
            const QStringList folders = computer.fileSystem.list(windowsTemp);
            QCOMPARE(folders.size(), 1);
            scriptSeen = computer.fileSystem.readFile(windowsTemp + "\\" + folders.first() +
                                                      "/script.sh");
        };

        const qint64 code =
            runTask(computer.runners.runShellScript(script, recorder.onLine(), onProcess));
        QCOMPARE(code, 2316632107);
        QCOMPARE(recorder.lines, (QStringList{"one", "two"}));
        // The file holds the script's UTF-8 bytes unchanged.
        QCOMPARE(scriptSeen, script.toUtf8());
        const QStringList arguments = computer.callsOf(gitBash).first().command.arguments;
        QCOMPARE(arguments.size(), 2);
        // Windows rules run Git Bash as a login shell: -l, then the script path.
        QCOMPARE(arguments.first(), "-l");
        // The path joins the Windows temporary folder with a backslash and the script file with a
        // forward slash.
        QVERIFY2(arguments.last().startsWith(windowsTemp + "\\platform-app-shell-") &&
                     arguments.last().endsWith("/script.sh"),
                 qPrintable(arguments.last()));
        // The folder is gone after the run.
        QCOMPARE(computer.fileSystem.list(windowsTemp), QStringList());
    }

    void scriptThatCannotBeWrittenLeavesNoFolder()
    {
        WindowsComputer computer;
        computer.installGitBash();
        // The script cannot be written, so the step throws a core Error before starting bash.
        computer.fileSystem.failNextWrite();
        Recorder recorder;
        QVERIFY_THROWS_EXCEPTION(
            quorrel::core::Error,
            runTask(computer.runners.runShellScript("exit 0\n", recorder.onLine(),
                                                    recorder.onProcess())));
        // Neither a line nor a process hand-over was reported.
        QCOMPARE(recorder.lines, QStringList());
        QVERIFY(computer.callsOf(gitBash).isEmpty());
        // No folder is left behind.
        QCOMPARE(computer.fileSystem.list(windowsTemp), QStringList());
    }

    void noGitBash_data()
    {
        QTest::addColumn<ExecutableSearchRules>("rules");
        QTest::newRow("Windows rules") << ExecutableSearchRules::Windows;
        QTest::newRow("Posix rules") << ExecutableSearchRules::Posix;
    }
    void noGitBash()
    {
        QFETCH(ExecutableSearchRules, rules);
        WindowsComputer computer(rules);
        // An empty PATH and a where that finds nothing leave bash unfound under either rule set.
        computer.environment.set("PATH", "");
        computer.whereFindsNothing("bash");
        Recorder recorder;
        try {
            runTask(computer.runners.runShellScript("exit 0\n", recorder.onLine(),
                                                    recorder.onProcess()));
            QFAIL("no error");
        } catch (const ProcessError &error) {
            QCOMPARE(error.program(), "bash");
            QCOMPARE(error.arguments(), QStringList{"-l"});
            QCOMPARE(error.message(), "Git Bash wurde nicht gefunden.");
            QCOMPARE(error.exitCode(), 127);
        }
        QCOMPARE(recorder.lines, QStringList());
        QCOMPARE(computer.fileSystem.list(windowsTemp), QStringList());
        // Nothing but where lookups was run.
        for (const QString &program : computer.programsCalled())
            QCOMPARE(program, "where");
    }

    // --- winget ---

    void wingetCommandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("commandText");
        // Plain words pass through unquoted after winget.
        QTest::newRow("plain words")
            << QStringList{"list", "--id", "Git.Git"} << "winget list --id Git.Git";
        // Empty and blank arguments get double quotes so that they stay separate arguments.
        QTest::newRow("empty argument")
            << QStringList{"uninstall", "--id", ""} << "winget uninstall --id \"\"";
        QTest::newRow("blank argument") << QStringList{"search", " "} << "winget search \" \"";
        QTest::newRow("white space inside")
            << QStringList{"install", "Visual Studio Code", "a\tb"}
            << "winget install \"Visual Studio Code\" \"a\tb\"";
        // cmd.exe would act on & | < > ^, so arguments holding them are quoted.
        QTest::newRow("characters cmd.exe would take")
            << QStringList{"a&b", "x|y", "<in>", "up^"}
            << "winget \"a&b\" \"x|y\" \"<in>\" \"up^\"";
        QTest::newRow("quoted folder ending in a backslash")
            << QStringList{"--location", "C:\\Program Files\\Tool\\"}
            << "winget --location \"C:\\Program Files\\Tool\\\\\"";
        // Without quotes the backslash is left single.
        QTest::newRow("backslash outside quotes stays single")
            << QStringList{"--location", "C:\\Tools\\"} << "winget --location C:\\Tools\\";
        // With /v:off the ! stays literal, so no quoting is needed.
        QTest::newRow("exclamation mark stays literal")
            << QStringList{"search", "Hey!"} << "winget search Hey!";
    }
    void wingetCommandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, commandText);
        WindowsComputer computer;
        // Expects cmd.exe with no separate arguments and the whole line as native arguments, so
        // any other line would leave the expectation unconsumed.
        computer.runner.expect(commandShell, QStringList())
            .withNativeArguments(wingetLine(commandText))
            .reply({});
        const std::unique_ptr<quorrel::core::RunningProcess> process =
            computer.runners.startWinget(arguments);
        QVERIFY(process);
        // No unconsumed expectation means the one expected call matched exactly.
        QCOMPARE(computer.runner.unconsumedExpectations(), QStringList());
    }

    void wingetRefusesWhatCmdWouldChange_data()
    {
        QTest::addColumn<QString>("argument");
        // Arguments holding these characters cannot be passed through cmd.exe as written, so
        // startWinget throws instead of quoting them.
        QTest::newRow("double quote") << "a\"b";
        QTest::newRow("percent") << "%PATH%";
        QTest::newRow("carriage return") << "a\rb";
        QTest::newRow("line feed") << "a\nb";
        QTest::newRow("NUL") << QString(QChar(0));
    }
    void wingetRefusesWhatCmdWouldChange()
    {
        QFETCH(QString, argument);
        WindowsComputer computer;
        const QStringList arguments{"install", "--id", argument};
        // The error names winget and the caller's arguments, not cmd.exe.
        try {
            computer.runners.startWinget(arguments);
            QFAIL("no error");
        } catch (const ProcessError &error) {
            QCOMPARE(error.program(), "winget");
            QCOMPARE(error.arguments(), arguments);
        }
        // No process was started.
        QVERIFY(computer.runner.calls().isEmpty());

        // The install run refuses before its process, after its label.
        Recorder recorder;
        QVERIFY_THROWS_EXCEPTION(ProcessError, runTask(computer.runners.runNativeWingetInstall(
                                                   "Paket", recorder.onLine(), recorder.onProcess(),
                                                   argument, std::nullopt)));
        // Only the label arrived before the refusal.
        QCOMPARE(recorder.lines, QStringList{"Paket"});
        QVERIFY(computer.runner.calls().isEmpty());
    }

    void nativeInstallArguments_data()
    {
        QTest::addColumn<std::optional<QString>>("source");
        QTest::addColumn<QString>("commandText");
        const QString chrome = "winget install --id Google.Chrome -e --accept-source-agreements "
                               "--accept-package-agreements";
        // An empty source adds nothing, just like no source; msstore appends --source msstore.
        QTest::newRow("no source") << std::optional<QString>() << chrome;
        QTest::newRow("empty source") << std::optional<QString>("") << chrome;
        QTest::newRow("msstore") << std::optional<QString>("msstore")
                                 << chrome + " --source msstore";
    }
    void nativeInstallArguments()
    {
        QFETCH(std::optional<QString>, source);
        QFETCH(QString, commandText);
        WindowsComputer computer;
        computer.runner.expect(commandShell, QStringList())
            .withNativeArguments(wingetLine(commandText))
            .reply({});
        Recorder recorder;
        // The command line is fixed: --id with the package, then -e and both agreement flags.
        const qint64 code = runTask(computer.runners.runNativeWingetInstall(
            "Installiere Chrome…", recorder.onLine(), recorder.onProcess(), "Google.Chrome", source));
        QCOMPARE(code, 0);
        // The label comes before the hand-over.
        QCOMPARE(recorder.lines, (QStringList{"Installiere Chrome…", processMark}));
        QCOMPARE(computer.runner.unconsumedExpectations(), QStringList());
    }

    void normalizesWingetExitCodes_data()
    {
        QTest::addColumn<qint64>("code");
        QTest::addColumn<qint64>("normalized");
        // The four winget codes in these rows map to 0 whether given as unsigned 32-bit values or
        // as the same bits read as signed, as in 2316632107 − 4294967296 = −1978335189.
        QTest::newRow("0") << qint64(0) << qint64(0);
        QTest::newRow("0x8A15002B") << qint64(2316632107) << qint64(0);
        QTest::newRow("0x8A150061") << qint64(2316632161) << qint64(0);
        QTest::newRow("0x8A15004F") << qint64(2316632143) << qint64(0);
        QTest::newRow("0x8A15010D") << qint64(2316632333) << qint64(0);
        QTest::newRow("0x8A15002B negative") << qint64(-1978335189) << qint64(0);
        QTest::newRow("0x8A150061 negative") << qint64(-1978335135) << qint64(0);
        QTest::newRow("0x8A15004F negative") << qint64(-1978335153) << qint64(0);
        QTest::newRow("0x8A15010D negative") << qint64(-1978334963) << qint64(0);
        // Other codes, including 1223 and neighbours such as 0x8A15002C, come back as they are.
        QTest::newRow("1") << qint64(1) << qint64(1);
        QTest::newRow("-1") << qint64(-1) << qint64(-1);
        QTest::newRow("1223") << qint64(1223) << qint64(1223);
        QTest::newRow("0x8A15002C") << qint64(2316632108) << qint64(2316632108);
        QTest::newRow("0x8A150011 negative") << qint64(-1978335215) << qint64(-1978335215);
        // Adding 2^32 gives a different 64-bit value that is not mapped, so only the two 32-bit
        // readings count.
        QTest::newRow("0x8A15002B plus 2^32")
            << qint64(2316632107) + 4294967296 << qint64(2316632107) + 4294967296;
    }
    void normalizesWingetExitCodes()
    {
        QFETCH(qint64, code);
        QFETCH(qint64, normalized);
        QCOMPARE(normalizeWingetExitCode(code), normalized);
    }

    void wingetSuccessWording_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("success");
        // Matching ignores letter case.
        QTest::newRow("already installed") << "Package ALREADY Installed." << true;
        // The phrase may sit on any line of longer output.
        QTest::newRow("no available upgrade") << "x\nNo available upgrade found.\ny" << true;
        QTest::newRow("no newer versions") << "No newer package versions are available" << true;
        QTest::newRow("cannot be upgraded")
            << "This package Cannot Be Upgraded Using Winget." << true;
        QTest::newRow("existing package")
            << "Found an existing package already installed. Trying to upgrade" << true;
        QTest::newRow("failure") << "Installer failed with exit code: 1603" << false;
        // Empty output is no success.
        QTest::newRow("empty") << "" << false;
    }
    void wingetSuccessWording()
    {
        QFETCH(QString, output);
        QFETCH(bool, success);
        QCOMPARE(wingetOutputIndicatesSuccess(output), success);
    }

    void nativeInstallOutcome_data()
    {
        QTest::addColumn<ScriptedProcess>("reply");
        QTest::addColumn<qint64>("result");
        QTest::addColumn<QStringList>("lines"); // after the label and the process

        // A plain success keeps code 0 and only forwards the output, with \r\n removed.
        QTest::newRow("installed")
            << ScriptedProcess{.standardOutput = "Successfully installed\r\n"} << qint64(0)
            << QStringList{"Successfully installed"};
        // The code alone maps to 0, and the noUpgradeNeeded line is added without any output.
        QTest::newRow("0x8A15002B")
            << ScriptedProcess{.exitCode = 2316632107} << qint64(0)
            << QStringList{noUpgradeNeeded};
        QTest::newRow("0x8A15002B as a negative code")
            << ScriptedProcess{.exitCode = -1978335189} << qint64(0)
            << QStringList{noUpgradeNeeded};
        // The phrase is split across two output chunks yet reported as one line, its leading
        // spaces kept; exit 1 then becomes 0 and notUpgradable follows.
        QTest::newRow("1 with a success phrase in other letter case")
            << ScriptedProcess{.exitCode = 1,
                               .outputChunks = {"Found Google Chrome\r\n  No Available ",
                                                "UPGRADE found.\r\n"}}
            << qint64(0)
            << QStringList{"Found Google Chrome", "  No Available UPGRADE found.", notUpgradable};
        // A phrase on standard error counts the same.
        QTest::newRow("1 with the phrase on standard error")
            << ScriptedProcess{.exitCode = 1,
                               .standardError = "Found an existing package already installed.\n"}
            << qint64(0)
            << QStringList{"Found an existing package already installed.", notUpgradable};
        // Without a phrase, exit 1 stays 1 and nothing is added.
        QTest::newRow("1 without a phrase")
            << ScriptedProcess{.exitCode = 1, .standardOutput = "Installer failed\r\n"}
            << qint64(1) << QStringList{"Installer failed"};
        // Even a winget code that does not map to 0 becomes 0 when a phrase is present.
        QTest::newRow("another winget code with a phrase")
            << ScriptedProcess{.exitCode = 2316632081, .standardOutput = "already installed"}
            << qint64(0) << QStringList{"already installed", notUpgradable};
        // Without a phrase that code comes back unchanged and no line is added.
        QTest::newRow("another winget code")
            << ScriptedProcess{.exitCode = 2316632081} << qint64(2316632081) << QStringList();
    }
    void nativeInstallOutcome()
    {
        QFETCH(ScriptedProcess, reply);
        QFETCH(qint64, result);
        QFETCH(QStringList, lines);
        WindowsComputer computer;
        computer.runner.expect(commandShell, QStringList()).withNativeArguments(
            wingetLine("winget install --id Google.Chrome -e --accept-source-agreements "
                       "--accept-package-agreements")).reply(reply);
        Recorder recorder;
        const qint64 code = runTask(computer.runners.runNativeWingetInstall(
            "Chrome", recorder.onLine(), recorder.onProcess(), "Google.Chrome", std::nullopt));
        QCOMPARE(code, result);
        // Every row starts with the label and the hand-over.
        QCOMPARE(recorder.lines, QStringList({"Chrome", processMark}) + lines);
    }

    void wingetThatCannotStartIsAnError()
    {
        WindowsComputer computer;
        // cmd.exe itself fails to start.
        computer.runner.expect(commandShell, QStringList())
            .withNativeArguments(wingetLine("winget install --id Git.Git -e "
                                            "--accept-source-agreements "
                                            "--accept-package-agreements"))
            .reply({.outcome = ProcessOutcome::FailedToStart, .errorText = "not found"});
        Recorder recorder;
        try {
            runTask(computer.runners.runNativeWingetInstall("Git", recorder.onLine(),
                                                            recorder.onProcess(), "Git.Git",
                                                            std::nullopt));
            QFAIL("no error");
        } catch (const ProcessError &error) {
            QCOMPARE(error.program(), "winget");
            QCOMPARE(error.arguments().first(), "install");
            QCOMPARE(error.message(), "not found");
        }
    }

    void elevatedCommandText_data()
    {
        QTest::addColumn<QString>("packageId");
        QTest::addColumn<std::optional<QString>>("source");
        QTest::addColumn<bool>("uninstall");
        QTest::addColumn<QString>("inner"); // with its apostrophes doubled once

        // The id sits in single quotes written doubled, because the whole inner command is
        // embedded in an outer single-quoted string; exit $LASTEXITCODE carries winget's code out
        // of the inner shell.
        QTest::newRow("install")
            << "Docker.DockerDesktop" << std::optional<QString>() << false
            << "winget install -e --id ''Docker.DockerDesktop'' --silent --disable-interactivity "
               "--accept-source-agreements --accept-package-agreements; exit $LASTEXITCODE";
        QTest::newRow("install from a source")
            << "9NBLGGH4NNS1" << std::optional<QString>("msstore") << false
            << "winget install -e --id ''9NBLGGH4NNS1'' --silent --disable-interactivity "
               "--accept-source-agreements --accept-package-agreements --source ''msstore''; "
               "exit $LASTEXITCODE";
        QTest::newRow("empty source")
            << "Docker.DockerDesktop" << std::optional<QString>("") << false
            << "winget install -e --id ''Docker.DockerDesktop'' --silent --disable-interactivity "
               "--accept-source-agreements --accept-package-agreements; exit $LASTEXITCODE";
        // Uninstall drops --silent and the package-agreement flag.
        QTest::newRow("uninstall")
            << "Docker.DockerDesktop" << std::optional<QString>() << true
            << "winget uninstall -e --id ''Docker.DockerDesktop'' --disable-interactivity "
               "--accept-source-agreements; exit $LASTEXITCODE";
        // Each apostrophe is doubled inside the inner quotes, and the inner text is doubled again,
        // so one apostrophe in the id becomes four.
        QTest::newRow("apostrophes in id and source")
            << "O'Brien.Tool" << std::optional<QString>("it's") << false
            << "winget install -e --id ''O''''Brien.Tool'' --silent --disable-interactivity "
               "--accept-source-agreements --accept-package-agreements --source ''it''''s''; "
               "exit $LASTEXITCODE";
    }
    void elevatedCommandText()
    {
        QFETCH(QString, packageId);
        QFETCH(std::optional<QString>, source);
        QFETCH(bool, uninstall);
        QFETCH(QString, inner);
        // The outer shell starts an elevated powershell with -Verb RunAs, waits and exits with its
        // code, or with 1223 when Start-Process returns nothing or throws.
        QCOMPARE(buildElevatedWingetPowerShellCommand(packageId, source, uninstall),
                 "try { $p = Start-Process -FilePath 'powershell' -Verb RunAs -Wait -PassThru "
                 "-WindowStyle Hidden -ArgumentList '-NoProfile','-WindowStyle','Hidden',"
                 "'-Command','" +
                     inner +
                     "'; if ($null -eq $p) { exit 1223 }; exit $p.ExitCode } catch { exit 1223 }");
    }

    void elevatedInstallRun_data()
    {
        QTest::addColumn<QString>("foundPowerShell"); // empty: no lookup finds one
        QTest::addColumn<QString>("started");
        // A powershell found by where is run from the path where reported.
        QTest::newRow("found") << "C:\\Tools\\PowerShell\\powershell.exe"
                               << "C:\\Tools\\PowerShell\\powershell.exe";
        // With nothing found, the fixed location is used.
        QTest::newRow("fixed place when none is found") << "" << powerShell;
    }
    void elevatedInstallRun()
    {
        QFETCH(QString, foundPowerShell);
        QFETCH(QString, started);
        WindowsComputer computer;
        if (foundPowerShell.isEmpty()) {
            computer.whereFindsNothing("powershell");
        } else {
            computer.fileSystem.addFile(foundPowerShell);
            computer.runner.expect("where", {"powershell"})
                .reply({.standardOutput = foundPowerShell.toUtf8() + "\r\n"});
        }
        // The two-argument call builds the install form, as in the first elevatedCommandText row.
        const QString command = buildElevatedWingetPowerShellCommand("Docker.DockerDesktop",
                                                                     std::nullopt);
        // The built command is passed unchanged after -NoProfile -WindowStyle Hidden -Command.
        computer.runner.expect(started, {"-NoProfile", "-WindowStyle", "Hidden", "-Command", command})
            .reply({.exitCode = 1223, .standardError = "elevation refused\r\n"});
        Recorder recorder;
        const qint64 code = runTask(computer.runners.runElevatedWingetInstall(
            "Docker Desktop", recorder.onLine(), recorder.onProcess(), "Docker.DockerDesktop",
            std::nullopt));
        // The code is returned as it is, without any mapping.
        QCOMPARE(code, 1223);
        // An instruction line comes after the label and before the hand-over, and standard error
        // follows.
        QCOMPARE(recorder.lines,
                 (QStringList{"Docker Desktop",
                              "Bitte nur den UAC-Dialog (Ja) bestätigen – nicht ins Konsolenfenster "
                              "klicken. Falls ein schwarzes Fenster hängt: Enter oder Escape "
                              "drücken. Die Installation kann mehrere Minuten dauern.",
                              processMark, "elevation refused"}));
        QCOMPARE(computer.runner.unconsumedExpectations(), QStringList());
    }

    // --- killing a step's process tree ---

    void killProcessTree_data()
    {
        QTest::addColumn<ScriptedProcess>("taskkillReply");
        QTest::addColumn<bool>("advanceClock");
        QTest::addColumn<FakeRunningProcess::Stop>("stoppedBy");

        // A taskkill that ends, even with a non-zero code, leaves the step's process to it, and
        // nothing is stopped directly.
        QTest::newRow("taskkill succeeds")
            << ScriptedProcess{} << false << FakeRunningProcess::Stop::None;
        QTest::newRow("taskkill answers non-zero")
            << ScriptedProcess{.exitCode = 128,
                               .standardError = "ERROR: The process \"4000\" not found.\r\n"}
            << false << FakeRunningProcess::Stop::None;
        // When taskkill cannot start, the step's process is killed directly.
        QTest::newRow("taskkill cannot start")
            << ScriptedProcess{.outcome = ProcessOutcome::FailedToStart} << false
            << FakeRunningProcess::Stop::Kill;
        // A taskkill still running at the 10 s limit counts as failed too, and the direct kill
        // follows.
        QTest::newRow("taskkill hangs past 10 s")
            << ScriptedProcess{.delay = 1min} << true << FakeRunningProcess::Stop::Kill;
    }
    void killProcessTree()
    {
        QFETCH(ScriptedProcess, taskkillReply);
        QFETCH(bool, advanceClock);
        QFETCH(FakeRunningProcess::Stop, stoppedBy);

        WindowsComputer computer;
        // runsUntilKilled keeps the step's process running until something stops it.
        computer.runner.expect("C:\\Tools\\step.exe", QStringList())
            .reply({.runsUntilKilled = true});
        const std::unique_ptr<quorrel::core::RunningProcess> process =
            computer.runner.start({.program = "C:\\Tools\\step.exe"});
        // Holds on to the fake process so the test can read how it was stopped.
        const QPointer<FakeRunningProcess> fake = computer.runner.startedProcesses().first();
        // taskkill must name the process id, with /T for its child processes and /F.
        computer.runner
            .expect(taskkill, {"/PID", QString::number(process->processId()), "/T", "/F"})
            .reply(taskkillReply);

        bool ended = false;
        auto killing = noteEnd(computer.runners.killProcessTree(*process), ended);
        // Gives taskkill 20 ms to answer before the checks run.
        processEventsFor(20ms);
        if (advanceClock) {
            // A hanging taskkill keeps the kill waiting until the manual clock passes the limit.
            QVERIFY(!ended);
            computer.clock.advance(10s);
        }
        // QTRY_VERIFY keeps processing events until ended is true or its own timeout runs out.
        QTRY_VERIFY(ended);
        QCOMPARE(fake->stoppedBy(), stoppedBy);
        QCOMPARE(computer.runner.unconsumedExpectations(), QStringList());
        const auto &calls = computer.callsOf(taskkill);
        QCOMPARE(calls.size(), 1);
        // The 10 s limit is set on the taskkill command itself.
        QCOMPARE(calls.first().command.timeout, std::optional<std::chrono::milliseconds>(10s));
    }

    void killProcessTreeUnderPosixRules()
    {
        WindowsComputer computer(ExecutableSearchRules::Posix);
        computer.runner.expect("/usr/bin/step", QStringList()).reply({.runsUntilKilled = true});
        const std::unique_ptr<quorrel::core::RunningProcess> process =
            computer.runner.start({.program = "/usr/bin/step"});
        // Posix rules kill the tree directly and report success.
        QVERIFY(runTask(computer.runners.killProcessTree(*process)));
        QCOMPARE(computer.runner.startedProcesses().first()->stoppedBy(),
                 FakeRunningProcess::Stop::KillTree);
        // The step's own start is the only call, so no taskkill ran.
        QCOMPARE(computer.runner.calls().size(), 1);
    }

    void killOfAnEndedProcessDoesNothing()
    {
        WindowsComputer computer;
        computer.runner.expect("C:\\Tools\\step.exe", QStringList()).reply({});
        const std::unique_ptr<quorrel::core::RunningProcess> process =
            computer.runner.start({.program = "C:\\Tools\\step.exe"});
        // Waits for the quickly ending process to finish.
        QTRY_VERIFY(!process->isRunning());
        // Killing a process that has already ended succeeds without any call.
        QVERIFY(runTask(computer.runners.killProcessTree(*process)));
        QCOMPARE(computer.runner.calls().size(), 1);
    }

    void killedWingetRunReturnsTheKilledProcessCode()
    {
        WindowsComputer computer;
        computer.runner.expect(commandShell, QStringList())
            .withNativeArguments(wingetLine("winget install --id Git.Git -e "
                                            "--accept-source-agreements "
                                            "--accept-package-agreements"))
            .reply({.outputChunks = {"Downloading\r\n"}, .runsUntilKilled = true,
                    .killedExitCode = 9});
        // taskkill cannot start, so the direct kill ends the process.
        computer.runner.expect(taskkill, FakeProcessRunner::anyArguments())
            .reply({.outcome = ProcessOutcome::FailedToStart});
        Recorder recorder;
        const LineCallback onLine = [&](const QString &line) {
            recorder.lines.append(line);
            // detach starts the kill from inside the line callback without awaiting it there.
            if (line == "Downloading")
                quorrel::core::detach(computer.runners.killProcessTree(*recorder.process));
        };
        const qint64 code = runTask(computer.runners.runNativeWingetInstall(
            "Git", onLine, recorder.onProcess(), "Git.Git", std::nullopt));
        // The killed run returns the process's own code, 9, instead of throwing.
        QCOMPARE(code, 9);
        QCOMPARE(recorder.lines, (QStringList{"Git", processMark, "Downloading"}));
    }
};

QTEST_GUILESS_MAIN(StepRunnersTest)
#include "tst_step_runners.moc"
