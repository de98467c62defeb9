/*
 * Checks how FakeProcessRunner answers process calls from a script of expectations. Each expect
 * call matches a program and either an exact argument list or a predicate, optionally ignoring
 * program case. An expectation is answered once or repeatedly, with a reply that may be delayed,
 * streamed in chunks or kept running until stopped. A call that matches nothing goes to an
 * unexpected-call handler, or fails the test when there is none, and comes back as FailedToStart.
 * Every call is recorded, unconsumedExpectations lists what was never used, and time limits can be
 * counted on a ManualClock instead of real time.
 */
#include "support/coro_test.h"
#include "support/fake_process_runner.h"
#include "support/manual_clock.h"

#include <QSignalSpy>
#include <QTest>

using namespace quorrel::core;
using quorrel::test::FakeProcessRunner;
using quorrel::test::FakeRunningProcess;
using quorrel::test::runTask;
using quorrel::test::ScriptedProcess;
using namespace std::chrono_literals;

namespace {

// Leaves environment, working folder, timeout and input at their defaults, so the matching tests
// depend only on program and arguments.
ProcessCommand command(QString program, QStringList arguments = {})
{
    ProcessCommand result;
    result.program = std::move(program);
    result.arguments = std::move(arguments);
    return result;
}

// Appends the output once the run finishes, so the list shows the order calls finished in, not the
// order they started in.
QCoro::Task<> runAndNote(FakeProcessRunner &runner, ProcessCommand call, QStringList &order)
{
    const ProcessResult result = co_await runner.run(call);
    order.append(QString::fromUtf8(result.standardOutput));
}

} // namespace

class FakeProcessRunnerTest : public QObject
{
    Q_OBJECT
private slots:
    void replaysScriptedResultsAndRecordsCalls()
    {
        FakeProcessRunner runner;
        // Fields left out of a reply keep their defaults, which the checks below expect to be a
        // normal exit with code 0.
        runner.expect(QStringLiteral("git"), {QStringLiteral("--version")})
            .reply({.standardOutput = "git version 2.43.0\n", .standardError = "warning\n"});
        runner.expect(QStringLiteral("where"), {QStringLiteral("cursor")})
            .reply({.exitCode = 2316632107});
        runner.expect(QStringLiteral("winget"), {QStringLiteral("install")})
            .reply({.exitCode = -1978335189});

        ProcessCommand call = command(QStringLiteral("git"), {QStringLiteral("--version")});
        // These extra command fields play no part in matching, but they must appear unchanged in
        // the recorded call.
        call.environment = {{QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0")}};
        call.workingFolder = QStringLiteral("C:\\work");
        call.timeout = 15s;
        const ProcessResult git = runTask(runner.run(call));
        QCOMPARE(git.outcome, ProcessOutcome::Exited);
        QCOMPARE(git.exitCode, qint64(0));
        QCOMPARE(git.standardOutput, QByteArray("git version 2.43.0\n"));
        QCOMPARE(git.standardError, QByteArray("warning\n"));

        const ProcessResult where =
            runTask(runner.run(command(QStringLiteral("where"), {QStringLiteral("cursor")})));
        QCOMPARE(where.exitCode, qint64(2316632107));
        // Here a non-zero exit code makes succeeded() false.
        QVERIFY(!where.succeeded());

        const ProcessResult winget =
            runTask(runner.run(command(QStringLiteral("winget"), {QStringLiteral("install")})));
        QCOMPARE(winget.exitCode, qint64(-1978335189));

        // All three calls are recorded in order, and every expectation has been used.
        QCOMPARE(runner.calls().size(), 3);
        const auto &first = runner.calls().at(0);
        QCOMPARE(first.kind, FakeProcessRunner::CallKind::Run);
        QCOMPARE(first.command.program, QStringLiteral("git"));
        QCOMPARE(first.command.environment.value(QStringLiteral("GIT_TERMINAL_PROMPT")),
                 QStringLiteral("0"));
        QCOMPARE(first.command.workingFolder, QStringLiteral("C:\\work"));
        QCOMPARE(first.command.timeout, std::optional<std::chrono::milliseconds>(15s));
        QCOMPARE(runner.unconsumedExpectations(), QStringList());
    }

    void matching_data()
    {
        QTest::addColumn<bool>("ignoreCase");
        QTest::addColumn<bool>("byPredicate");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("matches");
        // Each row gives whether the expectation ignores program case, whether it matches
        // arguments by predicate, the program and arguments actually run, and whether that run
        // should match.
        const QString where = QStringLiteral("C:\\Windows\\System32\\where.exe");
        const QStringList git{QStringLiteral("git")};
        QTest::newRow("exact") << false << false << where << git << true;
        QTest::newRow("program case differs") << false << false << where.toLower() << git << false;
        QTest::newRow("program case ignored on request")
            << true << false << where.toUpper() << git << true;
        // Ignoring case applies to the program only; arguments are still compared exactly.
        QTest::newRow("argument case differs")
            << true << false << where << QStringList{QStringLiteral("GIT")} << false;
        // Argument lists must match in full: one argument too many, or none at all, both miss.
        QTest::newRow("extra argument")
            << false << false << where << QStringList{QStringLiteral("git"), QStringLiteral("x")}
            << false;
        QTest::newRow("no arguments") << false << false << where << QStringList() << false;
        // The predicate accepts exactly one argument ending in .exe.
        QTest::newRow("predicate accepts")
            << false << true << where << QStringList{QStringLiteral("C:\\tools\\git.exe")} << true;
        QTest::newRow("predicate refuses") << false << true << where << git << false;
    }
    void matching()
    {
        QFETCH(bool, ignoreCase);
        QFETCH(bool, byPredicate);
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(bool, matches);
        FakeProcessRunner runner;
        QStringList unexpected;
        // The handler collects messages instead of failing the test, so a miss can be checked as
        // data.
        runner.setUnexpectedCallHandler([&unexpected](const QString &m) { unexpected.append(m); });
        const QString where = QStringLiteral("C:\\Windows\\System32\\where.exe");
        auto &expectation =
            byPredicate ? runner.expect(where,
                                        [](const QStringList &a) {
                                            return a.size() == 1 && a.at(0).endsWith(".exe");
                                        })
                        : runner.expect(where, {QStringLiteral("git")});
        if (ignoreCase)
            expectation.ignoringProgramCase();
        expectation.reply({.exitCode = 7});

        const ProcessResult result = runTask(runner.run(command(program, arguments)));
        // A miss reaches the handler, returns FailedToStart and leaves the expectation unused; a
        // hit does none of these.
        QCOMPARE(unexpected.isEmpty(), matches);
        QCOMPARE(result.outcome, matches ? ProcessOutcome::Exited : ProcessOutcome::FailedToStart);
        QCOMPARE(runner.unconsumedExpectations().isEmpty(), matches);
    }

    void unexpectedCallsAreReportedWithProgramAndArguments()
    {
        FakeProcessRunner runner;
        QStringList unexpected;
        runner.setUnexpectedCallHandler([&unexpected](const QString &m) { unexpected.append(m); });

        // Each argument is quoted on its own in the message, so "a b" shows as one argument that
        // contains a space.
        const ProcessResult result = runTask(runner.run(
            command(QStringLiteral("winget"), {QStringLiteral("install"), QStringLiteral("a b")})));
        QCOMPARE(result.outcome, ProcessOutcome::FailedToStart);

        // An unexpected start still returns a process object, which reports FailedToStart through
        // its finished signal once the event loop runs; QTRY_COMPARE waits for it.
        const auto process = runner.start(command(QStringLiteral("bash"), {QStringLiteral("-l")}));
        QSignalSpy finished(process.get(), &RunningProcess::finished);
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).value<ProcessResult>().outcome,
                 ProcessOutcome::FailedToStart);

        // An unexpected detached start returns false.
        QVERIFY(!runner.startDetached(command(QStringLiteral("powershell"))));

        QCOMPARE(unexpected,
                 QStringList({R"(Unexpected process call: run "winget" "install" "a b")",
                              R"(Unexpected process call: start "bash" "-l")",
                              R"(Unexpected process call: startDetached "powershell")"}));
        // Unexpected calls are recorded as well, one for each kind.
        QCOMPARE(runner.calls().size(), 3);
    }

    void unexpectedCallFailsTheRunningTest()
    {
        FakeProcessRunner runner;
        // Without a handler of its own the fake fails the test; here that failure is expected.
        QEXPECT_FAIL("", "the fake reports the unexpected call as a test failure", Continue);
        const ProcessResult result = runTask(runner.run(command(QStringLiteral("git"))));
        // The call still completes with FailedToStart after the failure is reported.
        QCOMPARE(result.outcome, ProcessOutcome::FailedToStart);
    }

    void singleUseExpectationsAnswerInOrder()
    {
        FakeProcessRunner runner;
        QStringList unexpected;
        runner.setUnexpectedCallHandler([&unexpected](const QString &m) { unexpected.append(m); });
        const QStringList arguments{QStringLiteral("--version")};
        // Two identical expectations are used one per call, in the order they were added.
        runner.expect(QStringLiteral("node"), arguments).reply({.standardOutput = "first"});
        runner.expect(QStringLiteral("node"), arguments).reply({.standardOutput = "second"});
        // An expectation with no reply must still be used, so it counts among the three
        // unconsumed.
        runner.expect(QStringLiteral("npm"), arguments);
        QCOMPARE(runner.unconsumedExpectations().size(), 3);

        QCOMPARE(runTask(runner.run(command(QStringLiteral("node"), arguments))).standardOutput,
                 QByteArray("first"));
        QCOMPARE(runTask(runner.run(command(QStringLiteral("node"), arguments))).standardOutput,
                 QByteArray("second"));
        // By the third call both node expectations are used up, so it is unexpected.
        QCOMPARE(runTask(runner.run(command(QStringLiteral("node"), arguments))).outcome,
                 ProcessOutcome::FailedToStart);
        QCOMPARE(unexpected.size(), 1);
        // Unconsumed expectations are listed as the quoted program and arguments.
        QCOMPARE(runner.unconsumedExpectations(), QStringList({R"("npm" "--version")"}));
    }

    void repeatedExpectationsAnswerEveryCall()
    {
        FakeProcessRunner runner;
        // repeatedly keeps the expectation for every matching call, and anyArguments matches any
        // argument list.
        runner.expect(QStringLiteral("where"), FakeProcessRunner::anyArguments())
            .repeatedly()
            .reply({.exitCode = 1});
        runner.expect(QStringLiteral("cmd.exe"), FakeProcessRunner::anyArguments()).repeatedly();
        for (const QString &name : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})
            QCOMPARE(runTask(runner.run(command(QStringLiteral("where"), {name}))).exitCode,
                     qint64(1));
        // Three runs against one repeated expectation, each recorded.
        QCOMPARE(runner.calls().size(), 3);
        // A repeated expectation is still expected at least once.
        QCOMPARE(runner.unconsumedExpectations(),
                 QStringList({R"("cmd.exe" (arguments by predicate))"}));
    }

    void delaysLetCallsOverlap()
    {
        FakeProcessRunner runner;
        runner.expect(QStringLiteral("slow"), QStringList())
            .reply({.standardOutput = "slow", .delay = 300ms});
        runner.expect(QStringLiteral("fast"), QStringList())
            .reply({.standardOutput = "fast", .delay = 20ms});
        QStringList order;
        // Both tasks start at once and suspend on their delays; nothing has finished yet, so order
        // is still empty.
        QCoro::Task<> slow = runAndNote(runner, command(QStringLiteral("slow")), order);
        QCoro::Task<> fast = runAndNote(runner, command(QStringLiteral("fast")), order);
        QVERIFY(order.isEmpty());
        // Waiting for slow runs the event loop for about 300 ms. Fast finishes after 20 ms within
        // that time, so it is noted first although it is awaited second.
        QVERIFY(runTask(std::move(slow)));
        QVERIFY(runTask(std::move(fast)));
        QCOMPARE(order, QStringList({"fast", "slow"}));
    }

    void timeLimitShorterThanTheDelayTimesOut()
    {
        FakeProcessRunner runner;
        runner.expect(QStringLiteral("where"), QStringList())
            .reply({.standardOutput = "late", .delay = 5s});
        ProcessCommand call = command(QStringLiteral("where"));
        // A 20 ms limit ends the call long before the 5 s delay, and the scripted output is
        // dropped.
        call.timeout = 20ms;
        const ProcessResult result = runTask(runner.run(call));
        QCOMPARE(result.outcome, ProcessOutcome::TimedOut);
        QVERIFY(result.standardOutput.isEmpty());
    }

    void timeLimitCountsOnTheGivenClock()
    {
        quorrel::test::ManualClock clock;
        FakeProcessRunner runner;
        // From here on the runner counts time limits on the manual clock, which moves only when
        // advanced.
        runner.countTimeLimitsOn(clock);
        runner.expect(QStringLiteral("where"), QStringList())
            .reply({.standardOutput = "late", .delay = 10min});
        ProcessCommand call = command(QStringLiteral("where"));
        call.timeout = 15s;
        std::optional<ProcessResult> result;
        // An immediately invoked coroutine that stores the result when the run completes; keeping
        // it in waiting holds the task alive until the end of the test.
        auto waiting = [](QCoro::Task<ProcessResult> run,
                          std::optional<ProcessResult> &into) -> QCoro::Task<> {
            into = co_await std::move(run);
        }(runner.run(call), result);
        // 14 s is 1 s short of the 15 s limit; processing events for 20 ms gives an early timeout
        // the chance to show.
        clock.advance(14s);
        quorrel::test::processEventsFor(20ms);
        QVERIFY(!result);
        // The clock now reaches the 15 s limit, so the call times out while the 10-minute scripted
        // delay is still far off.
        clock.advance(1s);
        QTRY_VERIFY(result.has_value());
        QCOMPARE(result->outcome, ProcessOutcome::TimedOut);
        QVERIFY(result->standardOutput.isEmpty());
    }

    void startStreamsScriptedChunks()
    {
        FakeProcessRunner runner;
        // Output chunks arrive as separate signals exactly as scripted, with no joining or
        // splitting at line ends, followed by standard error and exit code 3.
        runner.expect(QStringLiteral("bash"), {QStringLiteral("-l"), QStringLiteral("script.sh")})
            .reply({.exitCode = 3,
                    .standardError = "oops\n",
                    .outputChunks = {"one\r", "\ntwo\n", "three"}});
        ProcessCommand call =
            command(QStringLiteral("bash"), {QStringLiteral("-l"), QStringLiteral("script.sh")});
        // Input given in the command comes before anything written later.
        call.standardInput = "given first;";
        const auto process = runner.start(call);
        QStringList events;
        connect(process.get(), &RunningProcess::standardOutputReceived, this,
                [&events](const QByteArray &chunk) {
                    events.append("out:" + QString::fromUtf8(chunk));
                });
        connect(process.get(), &RunningProcess::standardErrorReceived, this,
                [&events](const QByteArray &chunk) {
                    events.append("err:" + QString::fromUtf8(chunk));
                });
        connect(process.get(), &RunningProcess::finished, this, [&events](const ProcessResult &r) {
            events.append("end:" + QString::number(r.exitCode));
        });
        QVERIFY(process->processId() > 0);
        process->write("written");
        process->closeStandardInput();
        // Nothing is emitted during start, write or closing input; signals arrive only from the
        // event loop.
        QVERIFY(events.isEmpty());

        const ProcessResult result = runTask(process->waitForFinished(20s));
        QCOMPARE(result.outcome, ProcessOutcome::Exited);
        QCOMPARE(result.exitCode, qint64(3));
        // Order: each output chunk, then the error text, then finished.
        QCOMPARE(events,
                 QStringList({"out:one\r", "out:\ntwo\n", "out:three", "err:oops\n", "end:3"}));
        // The process id is positive while the process runs and 0 once it has finished.
        QCOMPARE(process->processId(), qint64(0));

        // startedProcesses holds each process the runner handed out, as the same object.
        auto *fake = runner.startedProcesses().value(0).data();
        QCOMPARE(fake, process.get());
        QCOMPARE(fake->writtenInput(), QByteArray("given first;written"));
        QVERIFY(fake->standardInputClosed());
        QCOMPARE(fake->stoppedBy(), FakeRunningProcess::Stop::None);
        QCOMPARE(runner.calls().at(0).kind, FakeProcessRunner::CallKind::Start);
    }

    void stopping_data()
    {
        QTest::addColumn<FakeRunningProcess::Stop>("how");
        QTest::newRow("terminate") << FakeRunningProcess::Stop::Terminate;
        QTest::newRow("kill") << FakeRunningProcess::Stop::Kill;
        QTest::newRow("killTree") << FakeRunningProcess::Stop::KillTree;
    }
    void stopping()
    {
        QFETCH(FakeRunningProcess::Stop, how);
        FakeProcessRunner runner;
        runner.expect(QStringLiteral("winget"), FakeProcessRunner::anyArguments())
            .reply({.outputChunks = {"progress\r"}, .runsUntilKilled = true, .killedExitCode = 1});
        const auto process = runner.start(command(QStringLiteral("winget")));
        QSignalSpy output(process.get(), &RunningProcess::standardOutputReceived);
        QSignalSpy finished(process.get(), &RunningProcess::finished);
        QTRY_COMPARE(output.count(), 1);
        // A further 50 ms of events shows that the process does not end by itself after its
        // output.
        quorrel::test::processEventsFor(50ms);
        QVERIFY(process->isRunning());
        QCOMPARE(finished.count(), 0);

        if (how == FakeRunningProcess::Stop::Terminate)
            process->terminate();
        else if (how == FakeRunningProcess::Stop::Kill)
            process->kill();
        else
            process->killTree();
        QCOMPARE(finished.count(), 0); // like a real process: later, not inside the call
        const ProcessResult result = runTask(process->waitForFinished(20s));
        // Each stop method ends the process as Crashed with the scripted code 1, and stoppedBy
        // records which method was used.
        QCOMPARE(result.outcome, ProcessOutcome::Crashed);
        QCOMPARE(result.exitCode, qint64(1));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(runner.startedProcesses().value(0)->stoppedBy(), how);
    }

    void startDetachedFollowsTheScript()
    {
        FakeProcessRunner runner;
        // An expectation with no reply lets the detached start succeed, while a reply with
        // FailedToStart makes it return false.
        runner.expect(QStringLiteral("powershell.exe"), FakeProcessRunner::anyArguments());
        runner.expect(QStringLiteral("missing.exe"), QStringList())
            .reply({.outcome = ProcessOutcome::FailedToStart});
        QVERIFY(runner.startDetached(
            command(QStringLiteral("powershell.exe"), {QStringLiteral("-File")})));
        QVERIFY(!runner.startDetached(command(QStringLiteral("missing.exe"))));
        QCOMPARE(runner.calls().at(0).kind, FakeProcessRunner::CallKind::StartDetached);
        QCOMPARE(runner.unconsumedExpectations(), QStringList());
    }
};

QTEST_GUILESS_MAIN(FakeProcessRunnerTest)
#include "tst_fake_process_runner.moc"
