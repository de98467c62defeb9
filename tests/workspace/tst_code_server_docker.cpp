/*
 * Drives CodeServerDockerService through a fake Windows computer, made of a scripted process
 * runner, in-memory files and environment, and a controllable clock. The tests pin how the service
 * finds the docker CLI, probes the daemon and the image, runs code-server in throwaway containers
 * with host paths mounted and rewritten, reads the version and pulls the image. The Computer
 * fixture ties one service to these fakes, and the runner records every call, so tests can check
 * both results and which processes were run or started. Time-limit tests launch a task through
 * watch, move the fake clock to just below the limit and then onto it, and check that the task
 * ends only after the second step. A final slot repeats the main calls with the real runner, real
 * files and the real clock, using a shell-script docker placed on PATH.
 */
#include "workspace/code_server_docker.h"

#include "core/errors.h"
#include "core/platform/clock.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/process_runner.h"
#include "support/coro_test.h"
#include "support/windows_test_computer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quorrel::workspace;
using namespace std::chrono_literals;
using quorrel::core::ProcessOutcome;
using quorrel::test::FakeProcessRunner;
using quorrel::test::FakeRunningProcess;
using quorrel::test::processEventsFor;
using quorrel::test::runTask;
using quorrel::test::ScriptedProcess;
using quorrel::test::WindowsTestComputer;

Q_DECLARE_METATYPE(quorrel::test::ScriptedProcess)

namespace {

// This is the path installDocker creates; the first test shows that the service finds it without
// running any process.
const QString dockerExe = "C:\\Program Files\\Docker\\Docker\\resources\\bin\\docker.exe";
// The daemon probe runs docker info with a format string, and daemonAnswers scripts exactly these
// arguments.
const QStringList infoArguments{"info", "--format", "{{.ServerVersion}}"};
// The image probe is docker image inspect on the code-server image; exit code 0 counts as present,
// a nonzero code as absent.
const QStringList inspectArguments{"image", "inspect", "codercom/code-server:latest"};
// The service reports this text when the daemon probe fails: as standard error of a run and as the
// only line of a pull. fromUtf8 keeps the umlaut intact.
const QString daemonDown =
    QString::fromUtf8("Docker Desktop läuft nicht. Bitte Docker Desktop starten.");

// The service member is built after the WindowsTestComputer base, so the runner, file system,
// environment and clock it is given already exist.
struct Computer : WindowsTestComputer
{
    // The Windows search rules make the service look in install folders and fall back to `where
    // docker`, as the otherCandidates rows show.
    CodeServerDockerService docker{runner, fileSystem, environment, clock,
                                   ExecutableSearchRules::Windows};

    void installDocker() { fileSystem.addFile(dockerExe); }
    // Scripts every docker info call, not just the first one, to exit with exitCode; a nonzero
    // code models a stopped daemon.
    void daemonAnswers(qint64 exitCode = 0)
    {
        runner.expect(dockerExe, infoArguments)
            .repeatedly()
            .reply({.exitCode = exitCode, .standardOutput = "27.3.1\n"});
    }
    // Every `docker run` is started, not run, and answers with the reply.
    void runAnswers(ScriptedProcess reply)
    {
        runner
            .expect(dockerExe,
                    [](const QStringList &arguments) {
                        // The match uses only the first argument, because the rest of the run
                        // arguments differ from test to test.
                        return !arguments.isEmpty() && arguments.first() == "run";
                    })
            .repeatedly()
            .reply(std::move(reply));
    }
    // Only Start calls are scanned, so run-to-end probes such as docker info are skipped; the
    // result is the first started run, or an empty list when none was started.
    QStringList argumentsOfRun() const
    {
        for (const FakeProcessRunner::Call &call : runner.calls()) {
            if (call.kind == FakeProcessRunner::CallKind::Start &&
                call.command.arguments.value(0) == "run")
                return call.command.arguments;
        }
        return {};
    }
    // Counts processes that were started rather than run to the end; zero proves that no container
    // or pull was begun.
    int startCount() const
    {
        int count = 0;
        for (const FakeProcessRunner::Call &call : runner.calls())
            count += call.kind == FakeProcessRunner::CallKind::Start ? 1 : 0;
        return count;
    }
};

// Keeps what a task gave or threw, so that a test can move the clock while it waits.
template <typename T> struct Watched
{
    // Filled only when the task returned normally, and stays empty when the task threw.
    std::optional<T> value;
    // Set from a quorrel::core::Error; any other exception type is not caught by watch.
    QString errorType;
    QString errorMessage;
    // Set after either outcome, so done with an empty value means an error was caught.
    bool done = false;
};

// Runs task to its end and records the outcome in into; the caller keeps the returned task in a
// variable, and into must outlive the coroutine, which writes to it after each co_await resumes.
template <typename T> QCoro::Task<> watch(QCoro::Task<T> task, Watched<T> &into)
{
    try {
        into.value.emplace(co_await std::move(task));
    } catch (const quorrel::core::Error &error) {
        into.errorType = error.typeName();
        into.errorMessage = error.message();
    }
    into.done = true;
}

} // namespace

class CodeServerDockerTest : public QObject
{
    Q_OBJECT
private slots:
    // With docker.exe at the default path, the CLI is found and reported present without any
    // process call, not even where.
    void dockerDesktopsCliWinsWithoutWhere()
    {
        Computer computer;
        computer.installDocker();
        QCOMPARE(runTask(computer.docker.resolveDockerExecutable()), std::optional(dockerExe));
        QVERIFY(runTask(computer.docker.isDockerCliAvailable()));
        QCOMPARE(computer.runner.calls().size(), 0);
    }

    // A file below ProgramFiles or below the local app data folder is found even when where fails;
    // otherwise only where's first output line counts, trimmed, and only when that file exists.
    void otherCandidatesThenWhere_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("whereOutput"); // empty: `where` fails
        QTest::addColumn<QString>("found");

        QTest::newRow("ProgramFiles elsewhere")
            << "D:\\Apps\\Docker\\Docker\\resources\\bin\\docker.exe" << QByteArray()
            << "D:\\Apps\\Docker\\Docker\\resources\\bin\\docker.exe";
        QTest::newRow("LOCALAPPDATA")
            << "C:\\Users\\dev\\AppData\\Local\\Docker\\resources\\bin\\docker.exe" << QByteArray()
            << "C:\\Users\\dev\\AppData\\Local\\Docker\\resources\\bin\\docker.exe";
        QTest::newRow("first line of where")
            << "C:\\bin\\docker.exe" << QByteArray(" C:\\bin\\docker.exe \r\nD:\\docker.exe\r\n")
            << "C:\\bin\\docker.exe";
        // The second line names an existing file, yet only the first line is used, so nothing is
        // found.
        QTest::newRow("first line names no file")
            << "D:\\docker.exe" << QByteArray("C:\\bin\\docker.exe\r\nD:\\docker.exe\r\n")
            << QString();
        QTest::newRow("where fails") << "C:\\bin\\docker.exe" << QByteArray() << QString();
    }

    void otherCandidatesThenWhere()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, whereOutput);
        QFETCH(QString, found);
        Computer computer;
        computer.environment.set("ProgramFiles", "D:\\Apps");
        computer.fileSystem.addFile(file);
        // An empty whereOutput row makes where exit with 1; any other row makes it exit with 0 and
        // that output.
        computer.runner.expect("where", {"docker"})
            .repeatedly()
            .reply({.exitCode = whereOutput.isEmpty() ? 1 : 0, .standardOutput = whereOutput});

        const std::optional<QString> docker = runTask(computer.docker.resolveDockerExecutable());
        QCOMPARE(docker.value_or(QString()), found);
    }

    // A where that never answers is given up after 15 seconds in total: still pending at 14 s,
    // done at 15 s, with no executable and no thrown error.
    void hungWhereReadsAbsentAfterItsLimit()
    {
        Computer computer;
        computer.runner.expect("where", {"docker"})
            .reply({.standardOutput = "C:\\bin\\docker.exe\r\n", .delay = 10min});
        computer.fileSystem.addFile("C:\\bin\\docker.exe");

        Watched<std::optional<QString>> lookup;
        auto watching = watch(computer.docker.resolveDockerExecutable(), lookup);
        // Gives the coroutine event-loop time to start the lookup and reach its wait before the
        // fake clock moves.
        processEventsFor(20ms);
        computer.clock.advance(14s);
        processEventsFor(20ms);
        QVERIFY(!lookup.done);
        computer.clock.advance(1s);
        QTRY_VERIFY(lookup.done);
        QVERIFY(lookup.value.has_value());
        QCOMPARE(*lookup.value, std::nullopt);
    }

    // Exit code 0 means reachable; a nonzero exit or a failed start reads as unreachable rather
    // than as an error.
    void daemonAnswersWithinEightSeconds_data()
    {
        QTest::addColumn<ScriptedProcess>("info");
        QTest::addColumn<bool>("reachable");

        QTest::newRow("answers") << ScriptedProcess{.standardOutput = "27.3.1\n"} << true;
        QTest::newRow("not running")
            << ScriptedProcess{.exitCode = 1, .standardError = "Cannot connect"} << false;
        QTest::newRow("does not start")
            << ScriptedProcess{.outcome = ProcessOutcome::FailedToStart} << false;
    }

    void daemonAnswersWithinEightSeconds()
    {
        QFETCH(ScriptedProcess, info);
        QFETCH(bool, reachable);
        Computer computer;
        computer.installDocker();
        computer.runner.expect(dockerExe, infoArguments).reply(info);
        QCOMPARE(runTask(computer.docker.isDockerDaemonReachable()), reachable);
    }

    // A hanging docker info reads as unreachable after 8 seconds, 7 s plus 1 s, and the probe
    // command itself carries an 8-second timeout.
    void hungDaemonReadsUnreachableAfterEightSeconds()
    {
        Computer computer;
        computer.installDocker();
        computer.runner.expect(dockerExe, infoArguments).reply({.delay = 10min});

        Watched<bool> reachable;
        auto watching = watch(computer.docker.isDockerDaemonReachable(), reachable);
        processEventsFor(20ms);
        computer.clock.advance(7s);
        processEventsFor(20ms);
        QVERIFY(!reachable.done);
        computer.clock.advance(1s);
        QTRY_VERIFY(reachable.done);
        QCOMPARE(reachable.value, std::optional(false));
        QCOMPARE(computer.runner.calls().last().command.timeout,
                 std::optional<std::chrono::milliseconds>(8s));
    }

    // The two expectations answer the two calls in turn: the first inspect exits with 0 and the
    // second with 1.
    void imageTest()
    {
        Computer computer;
        computer.installDocker();
        computer.runner.expect(dockerExe, inspectArguments).reply({.standardOutput = "[{}]"});
        computer.runner.expect(dockerExe, inspectArguments).reply({.exitCode = 1});
        QVERIFY(runTask(computer.docker.isImageAvailable()));
        QVERIFY(!runTask(computer.docker.isImageAvailable()));
    }

    // The image probe has the same 15-second limit as the where lookup, and a hang past it reads
    // as absent instead of throwing.
    void hungImageTestReadsAbsentAfterItsLimit()
    {
        Computer computer;
        computer.installDocker();
        computer.runner.expect(dockerExe, inspectArguments).reply({.delay = 10min});

        Watched<bool> present;
        auto watching = watch(computer.docker.isImageAvailable(), present);
        processEventsFor(20ms);
        computer.clock.advance(14s);
        processEventsFor(20ms);
        QVERIFY(!present.done);
        computer.clock.advance(1s);
        QTRY_VERIFY(present.done);
        QCOMPARE(present.value, std::optional(false));
    }

    // A process that cannot start is not read as a missing image; the error is thrown as
    // ProcessError.
    void imageTestThatCannotStartDockerFails()
    {
        Computer computer;
        computer.installDocker();
        computer.runner.expect(dockerExe, inspectArguments)
            .reply({.outcome = ProcessOutcome::FailedToStart, .errorText = "access denied"});
        QVERIFY_THROWS_EXCEPTION(quorrel::core::ProcessError,
                                 runTask(computer.docker.isImageAvailable()));
    }

    // The service reports code-server as available only with a reachable daemon and the image
    // present; the second computer scripts both probes and expects true.
    void codeServerNeedsDaemonThenImage()
    {
        Computer computer;
        computer.installDocker();
        computer.daemonAnswers(1);
        QVERIFY(!runTask(computer.docker.isCodeServerAvailable()));
        // No image test without a daemon: an unexpected call would fail here.
        QCOMPARE(computer.callsOf(dockerExe).size(), 1);

        Computer ready;
        ready.installDocker();
        ready.daemonAnswers();
        // An empty reply keeps the default exit code, which counts as the image being present.
        ready.runner.expect(dockerExe, inspectArguments).reply({});
        QVERIFY(runTask(ready.docker.isCodeServerAvailable()));
    }

    // Every run begins with run --rm, then one -v host:container per mounted folder with
    // forward-slash host paths, then the image, then the arguments rewritten to container paths:
    // /extensions, /userdata, /vsix for a package's folder, /workspace-root for a workspace file's
    // folder, /workspace-files for another file's folder, and /home/coder/workspace for a folder.
    void runMountsAndRewritesArguments_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("expected");

        const QStringList image{"codercom/code-server:latest"};
        QTest::newRow("extension install")
            << QStringList() << QStringList() << QStringList{"--extensions-dir",
                                                             "C:\\ext",
                                                             "--user-data-dir",
                                                             "C:\\data",
                                                             "--install-extension",
                                                             "C:\\tmp\\pkg\\x.vsix",
                                                             "--force"}
            << QStringList{"run",
                           "--rm",
                           "-v",
                           "C:/ext:/extensions",
                           "-v",
                           "C:/data:/userdata",
                           "-v",
                           "C:/tmp/pkg:/vsix",
                           "codercom/code-server:latest",
                           "--extensions-dir",
                           "/extensions",
                           "--user-data-dir",
                           "/userdata",
                           "--install-extension",
                           "/vsix/x.vsix",
                           "--force"};
        // When user data shares the extensions folder, one mount serves both, and both flags point
        // at /extensions.
        QTest::newRow("one folder for extensions and user data")
            << QStringList() << QStringList()
            << QStringList{"--extensions-dir", "C:\\code", "--user-data-dir", "C:\\code",
                           "--list-extensions"}
            << QStringList{"run", "--rm", "-v", "C:/code:/extensions"} + image +
                   QStringList{"--extensions-dir", "/extensions", "--user-data-dir", "/extensions",
                               "--list-extensions"};
        // A package inside the extensions folder reuses that mount instead of adding a /vsix
        // mount.
        QTest::newRow("package in the extensions folder")
            << QStringList() << QStringList()
            << QStringList{"--extensions-dir", "C:\\ext", "--install-extension", "C:\\ext\\x.vsix"}
            << QStringList{"run", "--rm", "-v", "C:/ext:/extensions"} + image +
                   QStringList{"--extensions-dir", "/extensions", "--install-extension",
                               "/extensions/x.vsix"};
        // Folders are compared without regard to letter case, slash direction or a trailing slash,
        // and the mount keeps the first spelling, C:/Code.
        QTest::newRow("one folder spelled two ways")
            << QStringList() << QStringList()
            << QStringList{"--extensions-dir", "C:\\Code", "--user-data-dir", "c:/code/"}
            << QStringList{"run", "--rm", "-v", "C:/Code:/extensions"} + image +
                   QStringList{"--extensions-dir", "/extensions", "--user-data-dir", "/extensions"};
        // A relative path, a path that does not exist, a path behind a dash, a blank string and an
        // option are all passed on unchanged and add no mount.
        QTest::newRow("passed on unchanged")
            << QStringList{"C:\\work\\proj\\readme.md"} << QStringList{"C:\\work\\proj"}
            << QStringList{"proj\\readme.md", "C:\\missing\\file.txt", "-C:\\work\\proj", "  ",
                           "--locale=de"}
            << QStringList{"run", "--rm"} + image +
                   QStringList{"proj\\readme.md", "C:\\missing\\file.txt", "-C:\\work\\proj", "  ",
                               "--locale=de"};
        // A final flag with no value after it is passed on unchanged and mounts nothing.
        QTest::newRow("flag without value last")
            << QStringList() << QStringList() << QStringList{"--force", "--extensions-dir"}
            << QStringList{"run", "--rm"} + image + QStringList{"--force", "--extensions-dir"};
        // The workspace-file suffix is matched in any letter case, and the file's folder is
        // mounted at /workspace-root.
        QTest::newRow("workspace file in any letter case")
            << QStringList{"C:\\work\\App.CODE-WORKSPACE"} << QStringList()
            << QStringList{"C:\\work\\App.CODE-WORKSPACE"}
            << QStringList{"run", "--rm", "-v", "C:/work:/workspace-root"} + image +
                   QStringList{"/workspace-root/App.CODE-WORKSPACE"};
        // A share folder keeps its two leading slashes as // in the mount and becomes
        // /home/coder/workspace in the arguments; a file already written with forward slashes is
        // still recognised.
        QTest::newRow("other file and a share folder")
            << QStringList{"C:\\work\\notes.txt"} << QStringList{"\\\\nas\\projects\\app"}
            << QStringList{"C:/work/notes.txt", "\\\\nas\\projects\\app"}
            << QStringList{"run", "--rm",
                           "-v",  "C:/work:/workspace-files",
                           "-v",  "//nas/projects/app:/home/coder/workspace"} +
                   image + QStringList{"/workspace-files/notes.txt", "/home/coder/workspace"};
        // A folder equal to the workspace file's folder reuses /workspace-root instead of getting
        // a second mount.
        QTest::newRow("folder after its workspace file")
            << QStringList{"C:\\work\\app.code-workspace"} << QStringList{"C:\\work"}
            << QStringList{"C:\\work\\app.code-workspace", "C:\\work"}
            << QStringList{"run", "--rm", "-v", "C:/work:/workspace-root"} + image +
                   QStringList{"/workspace-root/app.code-workspace", "/workspace-root"};
    }

    void runMountsAndRewritesArguments()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, folders);
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, expected);
        Computer computer;
        computer.installDocker();
        computer.daemonAnswers();
        // The service can see only files and folders that were added to the fake file system, and
        // existence decides what gets mounted.
        for (const QString &file : files)
            computer.fileSystem.addFile(file);
        for (const QString &folder : folders)
            computer.fileSystem.addFolder(folder);
        computer.runAnswers({.standardOutput = "done\n"});

        // The container is started rather than run to the end, and its result comes from the reply
        // scripted by runAnswers.
        const CodeServerRunResult result = runTask(computer.docker.runEphemeral(arguments));
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(computer.argumentsOfRun(), expected);
        // The last docker call is the container start, and it goes through the resolved docker.exe
        // path.
        QCOMPARE(computer.callsOf(dockerExe).last().command.program, dockerExe);
    }

    // Output chunks are joined in arrival order with their line endings kept, standard error is
    // collected separately, and exit code 3 is returned rather than thrown.
    void runCollectsBothOutputs()
    {
        Computer computer;
        computer.installDocker();
        computer.daemonAnswers();
        computer.runAnswers({.exitCode = 3,
                             .standardError = "warn: old extension\n",
                             .outputChunks = {"ms-python.python\r\n", "trelvix.quorrel\r\n"}});

        const QStringList arguments{"--list-extensions"};
        const CodeServerRunResult result = runTask(computer.docker.runEphemeral(arguments));
        QCOMPARE(result,
                 (CodeServerRunResult{.exitCode = 3,
                                      .standardOutput = "ms-python.python\r\ntrelvix.quorrel\r\n",
                                      .standardError = "warn: old extension\n"}));
    }

    // Without a CLI the result is exit code 127 with a message; with a stopped daemon it is exit
    // code 1 with daemonDown. Neither case starts a process, and the stopped case makes only the
    // info call.
    void runWithoutDockerOrDaemonStartsNoContainer()
    {
        Computer missing;
        missing.whereFindsNothing("docker");
        const QStringList arguments{"--list-extensions"};
        QCOMPARE(runTask(missing.docker.runEphemeral(arguments)),
                 (CodeServerRunResult{.exitCode = 127,
                                      .standardOutput = {},
                                      .standardError = "Docker CLI nicht gefunden"}));
        QCOMPARE(missing.startCount(), 0);

        Computer stopped;
        stopped.installDocker();
        stopped.daemonAnswers(1);
        QCOMPARE(runTask(stopped.docker.runEphemeral(arguments)),
                 (CodeServerRunResult{
                     .exitCode = 1, .standardOutput = {}, .standardError = daemonDown}));
        QCOMPARE(stopped.startCount(), 0);
        QCOMPARE(stopped.callsOf(dockerExe).size(), 1);
    }

    // With no limit passed, a run gets 30 seconds; a passed limit replaces that, and the error
    // message names the limit in seconds.
    void runPastItsLimitIsStoppedAndFails_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("message");
        QTest::newRow("default") << 0
                                 << QString::fromUtf8("Code-Server-Docker-Kommando hat das "
                                                      "Zeitlimit von 30s überschritten.");
        QTest::newRow("own limit") << 120
                                   << QString::fromUtf8("Code-Server-Docker-Kommando hat das "
                                                        "Zeitlimit von 120s überschritten.");
    }

    void runPastItsLimitIsStoppedAndFails()
    {
        QFETCH(int, seconds);
        QFETCH(QString, message);
        Computer computer;
        computer.installDocker();
        computer.daemonAnswers();
        computer.runAnswers({.runsUntilKilled = true});
        // A row value of 0 selects the call without a limit argument, whose limit is the 30-second
        // default.
        const std::chrono::seconds limit = seconds == 0 ? 30s : std::chrono::seconds(seconds);

        const QStringList arguments{"--list-extensions"};
        Watched<CodeServerRunResult> run;
        auto watching = seconds == 0 ? watch(computer.docker.runEphemeral(arguments), run)
                                     : watch(computer.docker.runEphemeral(arguments, limit), run);
        // Waits until the container process exists, so the clock moves are counted from its start.
        QTRY_COMPARE(computer.startCount(), 1);
        // At one second below the limit the run must still be going; the next second reaches the
        // limit, the run throws CodeServerTimeoutError, and the process tree is killed exactly
        // once.
        computer.clock.advance(limit - 1s);
        processEventsFor(20ms);
        QVERIFY(!run.done);
        computer.clock.advance(1s);
        QTRY_VERIFY(run.done);
        QCOMPARE(run.errorType, "CodeServerTimeoutError");
        QCOMPARE(run.errorMessage, message);
        QCOMPARE(computer.runner.stoppedProcesses().size(), 1);
        QCOMPARE(computer.runner.stoppedProcesses().first().how,
                 FakeRunningProcess::Stop::KillTree);
    }

    // CodeServerTimeoutError can be used as a core::TimeoutError: it keeps the limit in
    // milliseconds and states it in whole seconds in its message.
    void timeoutErrorIsATimeoutError()
    {
        const CodeServerTimeoutError error(45s);
        QCOMPARE(error.timeout(), std::chrono::milliseconds(45s));
        const quorrel::core::TimeoutError &general = error;
        QCOMPARE(general.message(),
                 QString::fromUtf8(
                     "Code-Server-Docker-Kommando hat das Zeitlimit von 45s überschritten."));
    }

    // readVersion trims whitespace at both ends of standard output but keeps the inner lines;
    // blank output, or a nonzero exit even with output, gives no version.
    void versionIsTheTrimmedOutput_data()
    {
        QTest::addColumn<ScriptedProcess>("run");
        QTest::addColumn<QString>("version"); // empty: none

        QTest::newRow("two lines")
            << ScriptedProcess{.standardOutput = "4.96.4 8f2a1c0 with Code 1.96.4\nextra\n"}
            << "4.96.4 8f2a1c0 with Code 1.96.4\nextra";
        QTest::newRow("no output") << ScriptedProcess{.standardOutput = " \n"} << QString();
        QTest::newRow("failed") << ScriptedProcess{.exitCode = 125, .standardOutput = "4.96.4\n"}
                                << QString();
    }

    void versionIsTheTrimmedOutput()
    {
        QFETCH(ScriptedProcess, run);
        QFETCH(QString, version);
        Computer computer;
        computer.installDocker();
        computer.daemonAnswers();
        computer.runAnswers(run);
        const std::optional<QString> read = runTask(computer.docker.readVersion());
        QCOMPARE(read.value_or(QString()), version);
        // The version run mounts nothing: only --rm, the image and --version.
        QCOMPARE(computer.argumentsOfRun(),
                 (QStringList{"run", "--rm", "codercom/code-server:latest", "--version"}));
    }

    // A pull reports a start line, then each line of both streams split at \r\n, \r or \n, with
    // empty pieces dropped and a line cut across two chunks joined back together, then a ready
    // line when it succeeds.
    void pullSendsProgressLines()
    {
        Computer computer;
        computer.installDocker();
        computer.daemonAnswers();
        computer.runner.expect(dockerExe, {"pull", "codercom/code-server:latest"})
            .reply({.standardError = "What's next: docker scout\n",
                    .outputChunks = {"latest: Pulling from codercom/code-server\r\n"
                                     "a1b2: Downloading  1.2MB/40MB\ra1b2: Down",
                                     "loading  20MB/40MB\r\ra1b2: Pull complete"}});

        QStringList lines;
        const auto onLine = [&lines](const QString &line) { lines << line; };
        QCOMPARE(runTask(computer.docker.pullImage(onLine)), 0);
        QCOMPARE(lines,
                 (QStringList{QString::fromUtf8("Lade codercom/code-server:latest …"),
                              "latest: Pulling from codercom/code-server",
                              "a1b2: Downloading  1.2MB/40MB", "a1b2: Downloading  20MB/40MB",
                              // Standard error has ended by then; the unfinished
                              // last line of standard output comes at its end.
                              "What's next: docker scout", "a1b2: Pull complete",
                              "Docker-Image ist bereit."}));
    }

    // A failed pull returns docker's exit code, passes its error text on as a line and adds no
    // ready line.
    void failedPullReturnsItsCode()
    {
        Computer computer;
        computer.installDocker();
        computer.daemonAnswers();
        computer.runner.expect(dockerExe, {"pull", "codercom/code-server:latest"})
            .reply(
                {.exitCode = 18, .standardError = "Error response from daemon: manifest unknown"});

        QStringList lines;
        const auto onLine = [&lines](const QString &line) { lines << line; };
        QCOMPARE(runTask(computer.docker.pullImage(onLine)), 18);
        QCOMPARE(lines, (QStringList{QString::fromUtf8("Lade codercom/code-server:latest …"),
                                     "Error response from daemon: manifest unknown"}));
    }

    // Without a CLI a pull returns 127 with one message line; with a stopped daemon it returns 1
    // with daemonDown as its only line, and nothing is started.
    void pullWithoutDockerOrDaemon()
    {
        Computer missing;
        missing.whereFindsNothing("docker");
        QStringList lines;
        const auto onLine = [&lines](const QString &line) { lines << line; };
        QCOMPARE(runTask(missing.docker.pullImage(onLine)), 127);
        QCOMPARE(lines, QStringList{"Docker CLI nicht gefunden."});

        Computer stopped;
        stopped.installDocker();
        stopped.daemonAnswers(1);
        lines.clear();
        QCOMPARE(runTask(stopped.docker.pullImage(onLine)), 1);
        QCOMPARE(lines, QStringList{daemonDown});
        QCOMPARE(stopped.startCount(), 0);
    }

    // A pull gets 900 seconds: still running at 899 s, then its process tree is killed at 900 s,
    // and it returns 1 with the timeout line as its third line.
    void pullPastItsLimitIsStopped()
    {
        Computer computer;
        computer.installDocker();
        computer.daemonAnswers();
        computer.runner.expect(dockerExe, {"pull", "codercom/code-server:latest"})
            .reply({.outputChunks = {"a1b2: Downloading\r"}, .runsUntilKilled = true});

        QStringList lines;
        const auto onLine = [&lines](const QString &line) { lines << line; };
        Watched<qint64> pull;
        auto watching = watch(computer.docker.pullImage(onLine), pull);
        // The start line and the one \r-terminated progress line must both be in before the clock
        // moves.
        QTRY_COMPARE(lines.size(), 2);
        computer.clock.advance(899s);
        processEventsFor(20ms);
        QVERIFY(!pull.done);
        computer.clock.advance(1s);
        QTRY_VERIFY(pull.done);
        QCOMPARE(pull.value, std::optional<qint64>(1));
        QCOMPARE(lines.last(), QString::fromUtf8("Docker pull hat das Zeitlimit überschritten."));
        QCOMPARE(lines.size(), 3);
        QCOMPARE(computer.runner.stoppedProcesses().size(), 1);
        QCOMPARE(computer.runner.stoppedProcesses().first().how,
                 FakeRunningProcess::Stop::KillTree);
    }

    // Linux: the real runner and real files, with a docker on PATH that answers like one.
    void posixDockerOnPath()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString docker = folder.filePath("docker");
        {
            QFile script(docker);
            QVERIFY(script.open(QIODevice::WriteOnly));
            // The script answers info, inspect for the code-server image and the version run; any
            // other run prints its remaining arguments one per line, so standard output shows what
            // the service passed.
            script.write("#!/bin/sh\n"
                         "case \"$1\" in\n"
                         "  info) echo 27.3.1; exit 0 ;;\n"
                         "  --version) echo 'Docker version 27.3.1, build ce12230'; exit 0 ;;\n"
                         "  image) [ \"$2 $3\" = 'inspect codercom/code-server:latest' ] && "
                         "exit 0; exit 1 ;;\n"
                         "  run) shift; [ \"$*\" = '--rm codercom/code-server:latest --version' ] "
                         "&& { echo '4.96.4 8f2a1c0 with Code 1.96.4'; exit 0; }\n"
                         "       printf '%s\\n' \"$@\"; exit 0 ;;\n"
                         "esac\n"
                         "exit 2\n");
        }
        // Owner execute permission lets the runner start the script directly through its #! line.
        QVERIFY(
            QFile::setPermissions(docker, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString extensions = folder.filePath("extensions");
        QVERIFY(QDir().mkpath(extensions));

        quorrel::core::QProcessRunner runner;
        quorrel::core::LocalFileSystem files;
        // PATH lists a folder that does not exist first, so the lookup must move on to the
        // temporary folder; names are case-sensitive here.
        const quorrel::core::MemoryEnvironment environment(
            {{"PATH", "/nonexistent:" + folder.path()}},
            quorrel::core::MemoryEnvironment::Names::CaseSensitive);
        quorrel::core::SystemClock clock;
        // The Posix search rules make the service look for docker on PATH, which here resolves to
        // the script's own path.
        const CodeServerDockerService service(runner, files, environment, clock,
                                              ExecutableSearchRules::Posix);

        QCOMPARE(runTask(service.resolveDockerExecutable()), std::optional(docker));
        QVERIFY(runTask(service.isDockerDaemonReachable()));
        QVERIFY(runTask(service.isImageAvailable()));
        QVERIFY(runTask(service.isCodeServerAvailable()));
        QCOMPARE(runTask(service.readVersion()),
                 std::optional<QString>("4.96.4 8f2a1c0 with Code 1.96.4"));

        // folder.path() is an existing folder and is mounted at /home/coder/workspace, and the
        // extensions folder at /extensions; POSIX host paths are used unchanged.
        const QStringList arguments{"--extensions-dir", extensions, "--list-extensions",
                                    folder.path()};
        const CodeServerRunResult run = runTask(service.runEphemeral(arguments));
        QCOMPARE(run.exitCode, 0);
        // The script shifted "run" off before printing, so the printed list begins with --rm, and
        // SkipEmptyParts drops the empty piece after the final newline.
        QCOMPARE(run.standardOutput.split('\n', Qt::SkipEmptyParts),
                 (QStringList{"--rm", "-v", extensions + ":/extensions", "-v",
                              folder.path() + ":/home/coder/workspace",
                              "codercom/code-server:latest", "--extensions-dir", "/extensions",
                              "--list-extensions", "/home/coder/workspace"}));
    }
};

// Runs the slots without a GUI application object; the moc include provides the Q_OBJECT code for
// the test class declared in this file.
QTEST_GUILESS_MAIN(CodeServerDockerTest)
#include "tst_code_server_docker.moc"
