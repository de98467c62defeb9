/*
 * Exercises QProcessRunner against a helper child program whose first argument picks what it does,
 * such as exiting with a code, echoing its input, printing a variable, sleeping or spawning a
 * grandchild. Two paths are covered. run gives a task that runTask drives to a single
 * ProcessResult. start gives a RunningProcess that streams output through standardOutputReceived,
 * signals finished and can be awaited with waitForFinished. Pure helpers for Windows exit codes
 * and crash codes are checked in table tests. A message handler installed for the whole run counts
 * QProcess's "Destroyed while process" warnings, and cleanupTestCase requires that none occurred.
 * Tests that inspect /proc run only on Linux.
 */
#include "core/platform/process_output.h"
#include "core/platform/process_runner.h"

#include "support/coro_test.h"
#include "support/test_child_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <climits>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace quorrel::core;
using quorrel::test::runTask;
using namespace std::chrono_literals;

namespace {

// Shared by every test in the run: the handler increments it, and cleanupTestCase requires it to
// be zero at the end.
int destroyedWhileRunningWarnings = 0;
// The handler that was active before ours. It is chained so messages still reach their usual
// output, and it is restored at the end.
QtMessageHandler previousMessageHandler = nullptr;

void countingMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // Matches the warning QProcess prints when it is destroyed while its child still runs.
    if (text.contains(QLatin1String("Destroyed while process")))
        ++destroyedWhileRunningWarnings;
    if (previousMessageHandler)
        previousMessageHandler(type, context, text);
}

// Whether a process exists and has not ended; a zombie counts as ended.
bool processAlive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // An unreadable entry means there is no such process, so it counts as not alive.
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The command name sits in parentheses and may itself contain ')', so the last one is used.
    // The state letter follows ") ": in "1 (x) S", nameEnd is 4 and the letter at 6 is 'S'.
    const qsizetype nameEnd = line.lastIndexOf(')');
    // A line too short to hold the state letter falls back to 'X', which counts as ended.
    const char state = nameEnd >= 0 && nameEnd + 2 < line.size() ? line.at(nameEnd + 2) : 'X';
    return state != 'Z' && state != 'X';
}

// Whether the process still has an entry at all; a zombie has one until its parent reaps it.
bool processEntryExists(qint64 pid)
{
    return QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

qint64 firstLineAsPid(const QByteArray &output)
{
    // The child prints its pid on the first line. Text that is not a number gives 0 from
    // toLongLong, which is why callers check pid > 0.
    return output.left(output.indexOf('\n')).trimmed().toLongLong();
}

} // namespace

class ProcessRunnerTest : public QObject
{
    Q_OBJECT
private:
    // Builds a command for the helper program. The first argument picks its mode, and the rest are
    // that mode's parameters.
    ProcessCommand child(QStringList arguments) const
    {
        ProcessCommand command;
        command.program = m_child;
        command.arguments = std::move(arguments);
        return command;
    }

    // Drives the task from m_runner.run to completion with runTask and returns the finished
    // result.
    ProcessResult run(ProcessCommand command) { return runTask(m_runner.run(std::move(command))); }

    // A single runner is shared by all tests; each test builds its own command.
    QProcessRunner m_runner;
    QString m_child;

private slots:
    void initTestCase()
    {
        // Installed before any test runs, so every QProcess warning in the run is counted.
        previousMessageHandler = qInstallMessageHandler(countingMessageHandler);
        m_child = quorrel::test::testChildProgram();
        // Stops the whole run early, with the path in the message, when the helper cannot be
        // executed.
        QVERIFY2(QFileInfo(m_child).isExecutable(), qPrintable(m_child));
    }

    void cleanupTestCase()
    {
        // Destroys objects still waiting for deferred deletion, so that any warning they print is
        // counted before the check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(destroyedWhileRunningWarnings, 0);
        qInstallMessageHandler(previousMessageHandler);
    }

    void exitCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("withLimit");
        QTest::newRow("0") << 0 << false;
        QTest::newRow("1") << 1 << false;
        QTest::newRow("255") << 255 << false;
        QTest::newRow("0 within a time limit") << 0 << true;
        QTest::newRow("42 within a time limit") << 42 << true;
    }
    void exitCodes()
    {
        QFETCH(int, code);
        QFETCH(bool, withLimit);
        ProcessCommand command = child({QStringLiteral("exit"), QString::number(code)});
        // Rows with a generous limit check that the timed path still reports the child's own exit
        // code.
        if (withLimit)
            command.timeout = 20s;
        const ProcessResult result = run(command);
        QCOMPARE(result.outcome, ProcessOutcome::Exited);
        QCOMPARE(result.exitCode, qint64(code));
        // succeeded is true only for an exit with code 0.
        QCOMPARE(result.succeeded(), code == 0);
    }

    void nativeExitCodes_data()
    {
        QTest::addColumn<int>("reported");
        QTest::addColumn<qint64>("windows");
        QTest::newRow("zero") << 0 << qint64(0);
        QTest::newRow("one") << 1 << qint64(1);
        QTest::newRow("255") << 255 << qint64(255);
        QTest::newRow("largest int") << INT_MAX << qint64(2147483647);
        QTest::newRow("winget already installed") << int(0x8A15002Bu) << qint64(2316632107);
        QTest::newRow("elevation refused") << 1223 << qint64(1223);
        QTest::newRow("all bits") << -1 << qint64(4294967295);
        QTest::newRow("top bit only") << INT_MIN << qint64(2147483648);
    }
    // windowsExitCode reads the int as an unsigned 32-bit value: -1 becomes 4294967295, INT_MIN
    // becomes 2147483648, and non-negative values stay as they are. exitCodeFromNative applies
    // this only on Windows and keeps the sign elsewhere.
    void nativeExitCodes()
    {
        QFETCH(int, reported);
        QFETCH(qint64, windows);
        QCOMPARE(windowsExitCode(reported), windows);
#ifdef Q_OS_WIN
        QCOMPARE(exitCodeFromNative(reported), windows);
#else
        QCOMPARE(exitCodeFromNative(reported), qint64(reported));
#endif
    }

    void windowsCrashCodes_data()
    {
        QTest::addColumn<qint64>("code");
        QTest::addColumn<bool>("crash");
        QTest::newRow("success") << qint64(0) << false;
        QTest::newRow("failure") << qint64(1) << false;
        QTest::newRow("winget code") << qint64(0x8A15002B) << false;
        QTest::newRow("hresult E_FAIL") << qint64(0x80004005) << false;
        QTest::newRow("access violation") << qint64(0xC0000005) << true;
        QTest::newRow("ctrl+c") << qint64(0xC000013A) << true;
        QTest::newRow("breakpoint") << qint64(0x80000003) << true;
        QTest::newRow("QProcess::kill") << qint64(0xF291) << true;
        QTest::newRow("above the error range") << qint64(0xD0000000) << false;
    }
    // The codes come in already unsigned. Neighbouring values, such as the HRESULT failure and a
    // value above the error range, must not count as crashes, while the QProcess kill code must.
    void windowsCrashCodes()
    {
        QFETCH(qint64, code);
        QFETCH(bool, crash);
        QCOMPARE(isWindowsCrashCode(code), crash);
    }

    void standardInputIsDeliveredAndClosed()
    {
        ProcessCommand command = child({QStringLiteral("echo-stdin")});
        // The explicit length of 26 keeps the embedded '\0' and the bytes after it. Without it,
        // the constructor would stop at the zero byte.
        command.standardInput = QByteArray("first line\nW\xC3\xB6rter\n\0binary", 26);
        command.timeout = 20s;
        const ProcessResult result = run(command);
        QCOMPARE(result.outcome, ProcessOutcome::Exited);
        // The echo must match byte for byte, which shows that binary input arrives unaltered and
        // that stdin is closed so the child can finish.
        QCOMPARE(result.standardOutput, command.standardInput);
    }

    void startedProcessTakesInputInPieces()
    {
        ProcessCommand command = child({QStringLiteral("echo-stdin")});
        // Input given in the command is written first, and the later write calls follow in order.
        // Closing stdin is what lets the echo end.
        command.standardInput = "given first, ";
        const auto process = m_runner.start(command);
        QByteArray output;
        connect(process.get(), &RunningProcess::standardOutputReceived, this,
                [&output](const QByteArray &chunk) { output += chunk; });
        process->write("then written, ");
        process->write("then closed");
        process->closeStandardInput();
        const auto result = runTask(process->waitForFinished(20s));
        QCOMPARE(result.outcome, ProcessOutcome::Exited);
        QCOMPARE(output, QByteArray("given first, then written, then closed"));
        // With start, output goes only through standardOutputReceived, so the awaited result
        // carries no standard output.
        QVERIFY(result.standardOutput.isEmpty());
    }

    void environment_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QByteArray>("printed");
        QTest::newRow("overlay adds") << false << "QUORREL_OVERLAY" << QByteArray("from overlay");
        QTest::newRow("overlay overrides")
            << false << "QUORREL_INHERITED" << QByteArray("overridden");
        QTest::newRow("overlay keeps the rest")
            << false << "QUORREL_UNTOUCHED" << QByteArray("kept");
        QTest::newRow("replacement adds")
            << true << "QUORREL_OVERLAY" << QByteArray("from overlay");
        QTest::newRow("replacement drops the rest")
            << true << "QUORREL_UNTOUCHED" << QByteArray("<unset>");
    }
    // An overlay adds to and overrides the inherited environment, while replaceEnvironment passes
    // only the command's variables. The child prints "<unset>" for a missing variable.
    void environment()
    {
        QFETCH(bool, replace);
        QFETCH(QString, variable);
        QFETCH(QByteArray, printed);
        qputenv("QUORREL_INHERITED", "inherited");
        qputenv("QUORREL_UNTOUCHED", "kept");
        ProcessCommand command = child({QStringLiteral("env"), variable});
        command.environment = {{QStringLiteral("QUORREL_OVERLAY"), QStringLiteral("from overlay")},
                               {QStringLiteral("QUORREL_INHERITED"), QStringLiteral("overridden")}};
        command.replaceEnvironment = replace;
        const ProcessResult result = run(command);
        // The variables are removed before the comparisons, so a failing row cannot leave them set
        // for later rows.
        qunsetenv("QUORREL_INHERITED");
        qunsetenv("QUORREL_UNTOUCHED");
        QCOMPARE(result.outcome, ProcessOutcome::Exited);
        QCOMPARE(result.standardOutput, printed);
    }

    void workingFolder()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        ProcessCommand command = child({QStringLiteral("pwd")});
        command.workingFolder = folder.path();
        const ProcessResult result = run(command);
        QCOMPARE(result.outcome, ProcessOutcome::Exited);
        // Canonical paths are compared, so a temporary folder reached through a symbolic link
        // still matches.
        QCOMPARE(QFileInfo(QString::fromLocal8Bit(result.standardOutput)).canonicalFilePath(),
                 QFileInfo(folder.path()).canonicalFilePath());
    }

    void bothChannelsKeptApart()
    {
        // In this mode the child writes one line to each channel and exits with 3, so the result
        // must keep the channels apart and report failure.
        const ProcessResult result = run(child({QStringLiteral("both-channels")}));
        QCOMPARE(result.outcome, ProcessOutcome::Exited);
        QCOMPARE(result.exitCode, qint64(3));
        QCOMPARE(result.standardOutput, QByteArray("to standard output\n"));
        QCOMPARE(result.standardError, QByteArray("to standard error\n"));
        QVERIFY(!result.succeeded());
    }

    void chunkedLinesStreamInOrder()
    {
        const auto process = m_runner.start(child({QStringLiteral("chunked-lines")}));
        OutputLineSplitter splitter;
        QStringList lines;
        // Records whether the first complete line arrived before the child ended. That shows
        // output is streamed and not handed over only at exit.
        bool firstLineWhileRunning = false;
        connect(process.get(), &RunningProcess::standardOutputReceived, this,
                [&](const QByteArray &chunk) {
                    const QStringList complete = splitter.push(chunk);
                    if (lines.isEmpty() && !complete.isEmpty())
                        firstLineWhileRunning = process->isRunning();
                    lines += complete;
                });
        // The output is not taken from stdin, but stdin is closed anyway so the child cannot wait
        // on it.
        process->closeStandardInput();
        const auto result = runTask(process->waitForFinished(20s));
        QCOMPARE(result.outcome, ProcessOutcome::Exited);
        // Any unterminated text is still held by the splitter after the exit, so it is added
        // before comparing.
        lines += splitter.finish();
        QCOMPARE(lines, QStringList({"one", "two", "three", "four", "five"}));
        QVERIFY(firstLineWhileRunning);
    }

    void largeOutputIsDrained()
    {
        // 8 MiB is far more than a pipe holds, so the run can only end if the output is read while
        // the child writes.
        constexpr qsizetype size = 8 * 1024 * 1024;
        ProcessCommand command = child({QStringLiteral("bytes"), QString::number(size)});
        command.timeout = 60s;
        const ProcessResult result = run(command);
        QCOMPARE(result.outcome, ProcessOutcome::Exited);
        QCOMPARE(result.standardOutput.size(), size);
        QCOMPARE(result.standardOutput.left(26), QByteArray("abcdefghijklmnopqrstuvwxyz"));
        // Byte i is 'a' + i % 65536 % 26. For the last index, 8388607 % 65536 is 65535, and 65535
        // % 26 is 15, so the byte is 'p'.
        QCOMPARE(result.standardOutput.at(size - 1), char('a' + (size - 1) % 65536 % 26));
    }

    void largeOutputStreamsCompletely()
    {
        constexpr qsizetype size = 8 * 1024 * 1024;
        const auto process =
            m_runner.start(child({QStringLiteral("bytes"), QString::number(size)}));
        qsizetype received = 0;
        int chunks = 0;
        connect(process.get(), &RunningProcess::standardOutputReceived, this,
                [&](const QByteArray &chunk) {
                    received += chunk.size();
                    ++chunks;
                });
        const auto result = runTask(process->waitForFinished(20s));
        QCOMPARE(result.outcome, ProcessOutcome::Exited);
        QCOMPARE(received, size);
        // More than one signal proves the output was delivered in pieces as it came, not as a
        // single block.
        QVERIFY(chunks > 1);
    }

    void failureToStart_data()
    {
        QTest::addColumn<QString>("program"); // empty: the helper program
        QTest::addColumn<QString>("workingFolder");
        QTest::newRow("missing program") << "/nonexistent/quorrel-missing-program" << QString();
        // The file exists but cannot be executed, so starting it must fail.
        QTest::newRow("program not executable") << "/etc/hostname" << QString();
        QTest::newRow("missing working folder") << QString() << "/nonexistent/quorrel-folder";
    }
    void failureToStart()
    {
        QFETCH(QString, program);
        QFETCH(QString, workingFolder);
        ProcessCommand command = child({QStringLiteral("exit"), QStringLiteral("0")});
        // An empty program column keeps the helper, and an empty working folder leaves the
        // default.
        if (!program.isEmpty())
            command.program = program;
        command.workingFolder = workingFolder;

        const ProcessResult result = run(command);
        QCOMPARE(result.outcome, ProcessOutcome::FailedToStart);
        // A child that never started has no exit code, so -1 is reported together with an error
        // text.
        QCOMPARE(result.exitCode, qint64(-1));
        QVERIFY(!result.errorText.isEmpty());

        const auto process = m_runner.start(command);
        QSignalSpy finished(process.get(), &RunningProcess::finished);
        // The failure is reported later from the event loop, never during start itself, so a spy
        // connected right after start still catches it.
        QCOMPARE(finished.count(), 0); // never inside start()
        QTRY_COMPARE(finished.count(), 1);
        const auto reported = finished.at(0).at(0).value<ProcessResult>();
        QCOMPARE(reported.outcome, ProcessOutcome::FailedToStart);
        QVERIFY(!process->isRunning());
        // Waiting on a process that already failed returns its stored result.
        const auto awaited = runTask(process->waitForFinished(20s));
        QCOMPARE(awaited.outcome, ProcessOutcome::FailedToStart);
        // Awaiting again hands over the whole result once more.
        const auto again = runTask(process->waitForFinished(20s));
        QVERIFY(!again.errorText.isEmpty());
        QCOMPARE(again.errorText, awaited.errorText);
        quorrel::test::processEventsFor(50ms);
        // Events are processed for a while afterwards to confirm that the repeated waits did not
        // emit finished again.
        QCOMPARE(finished.count(), 1);
    }

    void batchFilesWithArgumentsAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("nativeArguments");
        QTest::newRow(".cmd with arguments") << "tool.cmd" << QStringList{"exit", "7"} << QString();
        QTest::newRow(".BAT in capitals") << "TOOL.BAT" << QStringList{"exit", "7"} << QString();
        QTest::newRow("trailing dot and blank") << "tool.cmd. " << QStringList{"exit", "7"}
                                                << QString();
        QTest::newRow("native arguments alone") << "tool.cmd" << QStringList{} << "exit 7";
    }
    // The helper is linked under batch-file names; the mixed case and the trailing dot and blank
    // must be recognised as well. Every path must refuse before anything starts: run, start and
    // startDetached. Native arguments alone count as arguments too.
    void batchFilesWithArgumentsAreRefused()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, arguments);
        QFETCH(QString, nativeArguments);
        // The helper program under a batch file's name: only the name can stop it.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString batch = folder.filePath(name);
        // A symbolic link to the helper, so only the file name marks it as a batch file.
        QVERIFY(QFile::link(m_child, batch));
        const QString marker = folder.filePath(QStringLiteral("marker"));
        ProcessCommand command;
        command.program = batch;
        command.arguments = arguments;
        command.nativeArguments = nativeArguments;

        const ProcessResult result = run(command);
        QCOMPARE(result.outcome, ProcessOutcome::FailedToStart);
        QVERIFY2(result.errorText.contains(QLatin1String("batch file")),
                 qPrintable(result.errorText));

        const auto process = m_runner.start(command);
        const ProcessResult started = runTask(process->waitForFinished(20s));
        QCOMPARE(started.outcome, ProcessOutcome::FailedToStart);
        QCOMPARE(started.errorText, result.errorText);

        // Touch mode would leave a marker file if startDetached wrongly started the child. The 100
        // ms wait gives such a child time to write it.
        command.arguments = QStringList{QStringLiteral("touch"), marker};
        command.nativeArguments.clear();
        QVERIFY(!m_runner.startDetached(command));
        quorrel::test::processEventsFor(100ms);
        QVERIFY(!QFile::exists(marker));

        // Without arguments the same file starts: the helper answers "no mode" with 2.
        ProcessCommand bare;
        bare.program = batch;
        const ProcessResult ran = run(bare);
        QCOMPARE(ran.outcome, ProcessOutcome::Exited);
        // Without arguments the same file is allowed to start, which shows the refusal depends on
        // the arguments and not on the name alone.
        QCOMPARE(ran.exitCode, qint64(2));
    }

    void otherProgramsTakeArguments()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // "cmd" inside a name is not a batch file's extension.
        const QString program = folder.filePath(QStringLiteral("tool.cmd.exe"));
        QVERIFY(QFile::link(m_child, program));
        ProcessCommand command;
        command.program = program;
        command.arguments = QStringList{QStringLiteral("exit"), QStringLiteral("7")};
        const ProcessResult result = run(command);
        QCOMPARE(result.outcome, ProcessOutcome::Exited);
        QCOMPARE(result.exitCode, qint64(7));
    }

    void nativeCommandLinesOnlyOnWindows()
    {
        ProcessCommand command = child({QStringLiteral("exit"), QStringLiteral("0")});
        // Native arguments are passed on only on Windows. Elsewhere, both run and startDetached
        // must refuse the command.
        command.nativeArguments = QStringLiteral("/d /s /c \"\"x\"\"");
        const ProcessResult result = run(command);
#ifdef Q_OS_WIN
        QCOMPARE(result.outcome, ProcessOutcome::Exited);
#else
        QCOMPARE(result.outcome, ProcessOutcome::FailedToStart);
        QVERIFY(!m_runner.startDetached(command));
#endif
    }

    void crashIsReported()
    {
        const ProcessResult result = run(child({QStringLiteral("crash")}));
        // A crash gives the Crashed outcome with an error text, instead of an exit code.
        QCOMPARE(result.outcome, ProcessOutcome::Crashed);
        QVERIFY(!result.errorText.isEmpty());
        QVERIFY(!result.succeeded());
    }

    void stopping_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<bool>("consoleControlStop");
        QTest::newRow("terminate") << 0 << false;
        QTest::newRow("terminate, console control asked for") << 0 << true;
        QTest::newRow("kill") << 1 << false;
        QTest::newRow("killTree") << 2 << false;
        QTest::newRow("killTree, console control asked for") << 2 << true;
    }
    // A "how" of 0, 1 or 2 selects terminate, kill or killTree. Each must end the sleeping child
    // as Crashed and emit finished exactly once.
    void stopping()
    {
        QFETCH(int, how);
        QFETCH(bool, consoleControlStop);
        ProcessCommand command = child({QStringLiteral("sleep"), QStringLiteral("60000")});
        command.consoleControlStop = consoleControlStop;
        const auto process = m_runner.start(command);
        // Waits until the child has a pid, so the stop is sent to a running process.
        QTRY_VERIFY(process->processId() > 0);
#ifdef Q_OS_UNIX
        // Console control is a Windows matter: here the child stays in this program's group.
        QCOMPARE(::getpgid(pid_t(process->processId())), ::getpgrp());
#endif
        QSignalSpy finished(process.get(), &RunningProcess::finished);
        if (how == 0)
            process->terminate();
        else if (how == 1)
            process->kill();
        else
            process->killTree();
        const auto result = runTask(process->waitForFinished(20s));
        QCOMPARE(result.outcome, ProcessOutcome::Crashed);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!process->isRunning());
    }

    // A wait with its own limit only gives up waiting. The process keeps running, has no result
    // and does not signal finished until it really ends.
    void waitingForAStartedProcessHasALimit()
    {
        const auto process =
            m_runner.start(child({QStringLiteral("sleep"), QStringLiteral("60000")}));
        QTRY_VERIFY(process->processId() > 0);
        QSignalSpy finished(process.get(), &RunningProcess::finished);

        const auto waited = runTask(process->waitForFinished(100ms));
        QCOMPARE(waited.outcome, ProcessOutcome::TimedOut);
        QCOMPARE(waited.exitCode, qint64(-1));
        // The error text names the limit as "100 ms".
        QVERIFY(waited.errorText.contains(QStringLiteral("100 ms")));
        // The wait gave up, the process did not: it runs on until the caller decides.
        QVERIFY(process->isRunning());
        QVERIFY(!process->result());
        QCOMPARE(finished.count(), 0);

        // The child is killed and awaited here, so it cannot be destroyed while still running and
        // raise the warning count checked at the end.
        process->kill();
        const auto ended = runTask(process->waitForFinished(20s));
        QCOMPARE(ended.outcome, ProcessOutcome::Crashed);
        QCOMPARE(finished.count(), 1);
    }

    void timeLimitKills()
    {
#ifndef Q_OS_LINUX
        QSKIP("reads /proc");
#endif
        // The child prints its pid and then sleeps, so the pid is in the partial output collected
        // before the kill.
        ProcessCommand command = child({QStringLiteral("pid-then-sleep"), QStringLiteral("60000")});
        command.timeout = 1000ms;
        command.onTimeout = TimeoutPolicy::Kill;
        const ProcessResult result = run(command);
        QCOMPARE(result.outcome, ProcessOutcome::TimedOut);
        QVERIFY(!result.errorText.isEmpty());
        const qint64 pid = firstLineAsPid(result.standardOutput);
        QVERIFY2(pid > 0, result.standardOutput.constData());
        // The entry vanishing, not just the state, shows the child was both killed and reaped.
        QTRY_VERIFY_WITH_TIMEOUT(!processEntryExists(pid), 10000);
    }

    void timeLimitLeavesRunning()
    {
#ifndef Q_OS_LINUX
        QSKIP("reads /proc");
#endif
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString release = folder.filePath(QStringLiteral("release"));
        // The child keeps running until the release file exists, which shows the timeout did not
        // end it.
        ProcessCommand command = child({QStringLiteral("pid-then-wait-for"), release});
        command.timeout = 1000ms;
        command.onTimeout = TimeoutPolicy::LeaveRunning;
        const ProcessResult result = run(command);
        QCOMPARE(result.outcome, ProcessOutcome::TimedOut);
        QCOMPARE(result.exitCode, qint64(-1));
        const qint64 pid = firstLineAsPid(result.standardOutput);
        QVERIFY2(pid > 0, result.standardOutput.constData());
        // The child cannot end before the file exists, so the answer came while it ran.
        QVERIFY(processAlive(pid));

        // Creating the release file lets the child exit by itself.
        QFile file(release);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Gone without a zombie entry: its QProcess reaped it.
        QTRY_VERIFY_WITH_TIMEOUT(!processEntryExists(pid), 10000);
    }

    void killTreeEndsTheGrandchild()
    {
#ifndef Q_OS_LINUX
        QSKIP("reads /proc");
#endif
        // In tree mode the child starts a grandchild and prints the grandchild's pid on its first
        // line.
        const auto process = m_runner.start(child({QStringLiteral("tree")}));
        QByteArray output;
        connect(process.get(), &RunningProcess::standardOutputReceived, this,
                [&output](const QByteArray &chunk) { output += chunk; });
        QTRY_VERIFY_WITH_TIMEOUT(output.contains('\n'), 10000);
        const qint64 childPid = process->processId();
        const qint64 grandchildPid = firstLineAsPid(output);
        QVERIFY(childPid > 0);
        QVERIFY(grandchildPid > 0);
        QVERIFY(processAlive(grandchildPid));

        process->killTree();
        const auto result = runTask(process->waitForFinished(20s));
        QCOMPARE(result.outcome, ProcessOutcome::Crashed);
        // The direct child has been reaped by the time the wait returns. The grandchild may end a
        // little later, so it is polled.
        QVERIFY(!processAlive(childPid));
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(grandchildPid), 10000);
    }

    void destroyingARunningProcessKillsIt()
    {
#ifndef Q_OS_LINUX
        QSKIP("reads /proc");
#endif
        auto process =
            m_runner.start(child({QStringLiteral("pid-then-sleep"), QStringLiteral("60000")}));
        QByteArray output;
        connect(process.get(), &RunningProcess::standardOutputReceived, this,
                [&output](const QByteArray &chunk) { output += chunk; });
        QTRY_VERIFY_WITH_TIMEOUT(output.contains('\n'), 10000);
        const qint64 pid = firstLineAsPid(output);
        QVERIFY(pid > 0);
        // Destroying the handle while the child sleeps must end the child and reap it. The count
        // checked in cleanupTestCase also requires that QProcess printed no warning about it.
        process.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!processEntryExists(pid), 10000);
    }

    void startDetachedRunsOnItsOwn()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString marker = folder.filePath(QStringLiteral("marker"));
        // The detached child writes "done" into the marker file. With no handle to await, the file
        // is polled until it appears.
        QVERIFY(m_runner.startDetached(child({QStringLiteral("touch"), marker})));
        const auto content = [&marker] {
            QFile file(marker);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        QTRY_COMPARE_WITH_TIMEOUT(content(), QByteArray("done"), 10000);
    }

    void startDetachedReportsAMissingProgram()
    {
        ProcessCommand command;
        command.program = QStringLiteral("/nonexistent/quorrel-missing-program");
        // A missing program makes startDetached return false.
        QVERIFY(!m_runner.startDetached(command));
    }
};

QTEST_GUILESS_MAIN(ProcessRunnerTest)
#include "tst_process_runner.moc"
