/*
 * Tests the remote-development CLI service: how an "up" invocation is built from inputs, and how
 * the service starts a child through a process runner and polls /health and /status on a fixture
 * HTTP server under a manual clock. They also cover how it reports tunnel state, escalates a stop,
 * posts project actions, checks tool availability and resolves the executable. Most tests build a
 * RemoteRig, script the runner and server replies, then drive the coroutine under test together
 * with the manual clock through driveOnClock. The stop and POSIX tests assemble their own
 * computer, runner and service instead. Several tests also check that the agent token reaches only
 * the child's environment and never arguments, logs or HTTP requests.
 */
#include "remote/remote_dev_cli.h"

#include "tst_remote_dev_cli_rig.h"

#include "support/failure_text.h"

#include "core/errors.h"
#include "core/logging/kx_logger.h"

#include <QSignalSpy>
#include <QTest>

using namespace quorrel;
using namespace quorrel::remote;
using quorrel::test::failureOf;
using namespace std::chrono_literals;
using quorrel::core::ProcessOutcome;
using quorrel::test::driveOnClock;
using quorrel::test::FakeProcessRunner;
using quorrel::test::FakeRunningProcess;
using quorrel::test::FixtureReply;
using quorrel::test::healthJson;
using quorrel::test::RemoteRig;

// Registers the enum as a metatype so tunnelStates_data can carry it in a column and tunnelStates
// can QFETCH it.
Q_DECLARE_METATYPE(RemoteDevelopmentTunnelConnectionState)

namespace {

// Expected failure text when no health answer ever names the expected service, workspace and
// computer.
const QString portMessage = QString::fromUtf8(
    "Trelvix CLI konnte den Remote-Entwicklungsdienst nicht starten. Bitte CLI aktualisieren und "
    "Port 9400 prüfen.");
// Program path the resolver yields for the default rig, compared with the started command's
// program.
const QString tq = QStringLiteral("C:\\Users\\dev\\.local\\bin\\tq.exe");
// Agent token searched for in logs, arguments and requests; it may appear only as the computer
// token variable in the child's environment.
const QString token = QStringLiteral("secret-agent-token-77");

// Renders the environment as "name=value" lines in the order the invocation holds them, so
// comparisons check both the pairs and their order.
QStringList environmentLines(const RemoteDevCliInvocation &invocation)
{
    QStringList lines;
    for (const auto &[name, value] : invocation.environment)
        lines << name + u'=' + value;
    return lines;
}

// Collects every log line while it lives.
struct LogLines
{
    // Each record adds its message and, when it carries an error, the described exception text
    // too, so token checks also cover error messages.
    LogLines()
        : subscription(core::KxLogger::addListener([this](const core::LogRecord &record) {
            lines << record.message;
            if (record.error)
                lines << core::describeException(record.error).message;
        }))
    {}
    QStringList lines;
    // Declared after lines, so it is destroyed first and stops feeding the listener before the
    // list the lambda appends to goes away.
    core::LogSubscription subscription;
};

// A child whose stop steps are timed on the clock; it ends at the step its mode allows.
class TimedChild final : public core::RunningProcess
{
public:
    // Ordered by severity: step compares the enumerators as ints, so a child ends at the first
    // step whose level reaches its mode; kill and killTree both count as KillTree.
    enum class EndsOn { ClosedInput, Terminate, KillTree };
    TimedChild(test::ManualClock &clock, EndsOn endsOn, QStringList &steps)
        : m_clock(clock)
        , m_start(clock.now())
        , m_endsOn(endsOn)
        , m_steps(steps)
    {}
    void write(const QByteArray &) override {}
    void closeStandardInput() override { step(QStringLiteral("close input"), EndsOn::ClosedInput); }
    void terminate() override { step(QStringLiteral("terminate"), EndsOn::Terminate); }
    void kill() override { step(QStringLiteral("kill"), EndsOn::KillTree); }
    void killTree() override { step(QStringLiteral("kill tree"), EndsOn::KillTree); }
    // Reports a process id only while running, and 0 once finished.
    qint64 processId() const override { return isRunning() ? 77 : 0; }
    // Resets the reference time so recorded steps count seconds from the start of the stop rather
    // than from creation.
    void markStopStart() { m_start = m_clock.now(); }

private:
    // Logs the step with the clock distance from m_start, e.g. 20000 ms gives "terminate at 20 s";
    // a Terminate child ignores close input (0 below 1) but finishes at terminate (1 reaches 1),
    // reported as a crash with code 9, and the isRunning check keeps later steps from finishing it
    // twice.
    void step(const QString &name, EndsOn level)
    {
        m_steps
            << QStringLiteral("%1 at %2 s").arg(name).arg(m_start.msecsTo(m_clock.now()) / 1000.0);
        if (int(level) >= int(m_endsOn) && isRunning())
            deliverFinished({.outcome = ProcessOutcome::Crashed, .exitCode = 9}, Delivery::Queued);
    }
    test::ManualClock &m_clock;
    QDateTime m_start;
    EndsOn m_endsOn;
    // Refers to the runner's steps list, so the runner must outlive every child it starts.
    QStringList &m_steps;
};

// Hands out TimedChild instances; run yields an empty result and startDetached refuses, so only
// start matters here.
class TimedChildRunner final : public core::ProcessRunner
{
public:
    TimedChildRunner(test::ManualClock &clock, TimedChild::EndsOn endsOn)
        : m_clock(clock)
        , m_endsOn(endsOn)
    {}
    QCoro::Task<core::ProcessResult> run(core::ProcessCommand) override
    {
        co_return core::ProcessResult{};
    }
    std::unique_ptr<core::RunningProcess> start(core::ProcessCommand) override
    {
        // Every child shares this runner's step list and end mode; last tracks the newest child
        // and, as a QPointer, becomes null once that child is destroyed.
        auto child = std::make_unique<TimedChild>(m_clock, m_endsOn, steps);
        last = child.get();
        return child;
    }
    bool startDetached(const core::ProcessCommand &) override { return false; }

    QStringList steps;
    QPointer<TimedChild> last;

private:
    test::ManualClock &m_clock;
    TimedChild::EndsOn m_endsOn;
};

} // namespace

// Each private slot is a test; a slot named with _data supplies the rows for the slot of the same
// name.
class TestRemoteDevCli : public QObject
{
    Q_OBJECT

private slots:
    void invocation_data();
    void invocation();
    void healthyStartPollsAndKeepsTokensInTheEnvironment();
    void equalInvocationsStartOneChild();
    void unexpectedServiceFailsAfterEveryPoll_data();
    void unexpectedServiceFailsAfterEveryPoll();
    void exitDuringStartGivesItsCode();
    void childThatCannotStartFailsWithTheProcessError();
    void stopDuringStartAbortsIt();
    void tunnelStates_data();
    void tunnelStates();
    void pollAnswers_data();
    void pollAnswers();
    void earlierChildsLateAnswersChangeNothing_data();
    void earlierChildsLateAnswersChangeNothing();
    void unexpectedExitKeepsTheInvocation();
    void stopEscalates_data();
    void stopEscalates();
    void projectActions();
    void refusedAndStoppedActions();
    void codeServerAvailable_data();
    void codeServerAvailable();
    void resolveExecutable_data();
    void resolveExecutable();
    void resolveExecutableUnderPosixRules();
};

// Rows vary local-only mode, bridge, user context and which ids are present; expected environments
// show trimmed ids and an empty token for whichever side has no id.
void TestRemoteDevCli::invocation_data()
{
    QTest::addColumn<bool>("localOnly");
    QTest::addColumn<QString>("bridge");
    QTest::addColumn<QString>("userContext");
    QTest::addColumn<QString>("workspaceId");
    QTest::addColumn<QString>("computerId");
    QTest::addColumn<QStringList>("extraArguments");
    QTest::addColumn<QStringList>("environment");

    // Ids padded with spaces come out trimmed, and both sides get the token because both ids are
    // present.
    QTest::newRow("cloud, both ids, user context")
        << false << ""
        << "/ctx.json"
        << " w1 "
        << " c1 " << QStringList()
        << QStringList{"TQ_BACKEND_URL=https://b.example",
                       "TQ_USER_CONTEXT_FILE=/ctx.json",
                       "TQ_WORKSPACE_ID=w1",
                       "TQ_COMPUTER_ID=c1",
                       "TQ_WORKSPACE_AGENT_TOKEN=t-1",
                       "TQ_COMPUTER_AGENT_TOKEN=t-1"};
    // Local-only with a bridge appends "--local-only", "--native-sidecar" and the bridge address;
    // without a user context no TQ_USER_CONTEXT_FILE line appears at all.
    QTest::newRow("local-only with bridge, computer only")
        << true << "127.0.0.1:3390"
        << ""
        << ""
        << "c1" << QStringList{"--local-only", "--native-sidecar", "127.0.0.1:3390"}
        << QStringList{"TQ_BACKEND_URL=https://b.example", "TQ_WORKSPACE_ID=", "TQ_COMPUTER_ID=c1",
                       "TQ_WORKSPACE_AGENT_TOKEN=", "TQ_COMPUTER_AGENT_TOKEN=t-1"};
    // A computer id of only spaces counts as missing, so TQ_COMPUTER_ID and the computer token are
    // both empty.
    QTest::newRow("workspace only")
        << false << ""
        << ""
        << "w1"
        << "  " << QStringList()
        << QStringList{"TQ_BACKEND_URL=https://b.example", "TQ_WORKSPACE_ID=w1",
                       "TQ_COMPUTER_ID=", "TQ_WORKSPACE_AGENT_TOKEN=t-1",
                       "TQ_COMPUTER_AGENT_TOKEN="};
}

void TestRemoteDevCli::invocation()
{
    QFETCH(bool, localOnly);
    QFETCH(QString, bridge);
    QFETCH(QString, userContext);
    QFETCH(QString, workspaceId);
    QFETCH(QString, computerId);
    QFETCH(QStringList, extraArguments);
    QFETCH(QStringList, environment);

    // Token and backend URL carry surrounding whitespace and a newline; the expected lines show
    // them trimmed to "t-1" and the bare URL.
    RemoteDevUpInputs inputs;
    inputs.agentToken = " t-1\n";
    inputs.backendUrl = " https://b.example ";
    inputs.computerId = computerId;
    inputs.executable = "/bin/tq";
    inputs.listenAddress = "127.0.0.1:9400";
    inputs.localOnly = localOnly;
    inputs.desktopBridgeAddress = bridge;
    inputs.projectsManifestPath = "/m.json";
    // Left unset when the row has none, which is what removes the user context line from the
    // expected environment.
    if (!userContext.isEmpty())
        inputs.userContextFilePath = userContext;
    inputs.workspaceId = workspaceId;

    const RemoteDevCliInvocation invocation = remoteDevUpInvocation(inputs);
    QCOMPARE(invocation.executable, "/bin/tq");
    // Fixed arguments come first in this exact order, followed by the row's extra arguments.
    QCOMPARE(invocation.arguments,
             QStringList({"remote-dev", "up", "--manage", "--stdio-lifetime", "--projects-file",
                          "/m.json", "--listen", "127.0.0.1:9400"}) +
                 extraArguments);
    QCOMPARE(environmentLines(invocation), environment);
    // The token must travel only through the environment, never on the command line.
    QVERIFY(!invocation.arguments.join(' ').contains("t-1"));
}

void TestRemoteDevCli::healthyStartPollsAndKeepsTokensInTheEnvironment()
{
    RemoteRig rig;
    rig.childRuns();
    // Health answers as expected and /status lists two instances, which the instances check below
    // relies on.
    rig.answersHealthy(R"({"instances":[{"projectSlug":"a"},{"projectSlug":"b"}]})");
    QSignalSpy changes(&rig.cli, &RemoteDevCliService::changed);
    LogLines log;

    const RemoteDevCliInvocation invocation = remoteDevUpInvocation(test::cloudInputs());
    driveOnClock(rig.clock, rig.cli.start(invocation));

    QVERIFY(rig.cli.isRunning());
    QVERIFY(rig.cli.isConnected());
    QCOMPARE(rig.cli.instances().size(), 2);
    QVERIFY(changes.count() > 0);
    // Exactly one child was started for this start.
    QCOMPARE(rig.runner.calls().size(), 1);
    const core::ProcessCommand &command = rig.runner.calls().first().command;
    QCOMPARE(command.program, tq);
    QCOMPARE(command.arguments, invocation.arguments);
    QCOMPARE(command.environment.value("TQ_COMPUTER_AGENT_TOKEN"), token);
    QCOMPARE(command.environment.value("TQ_WORKSPACE_ID"), "w1");
    // A console program: on Windows only a console break stops it politely.
    QVERIFY(command.consoleControlStop);
    // Standard input stays open while the child runs; closing it is the first stop step, as
    // stopEscalates shows.
    QVERIFY(!rig.runner.startedProcesses().first()->standardInputClosed());

    // The periodic poll asks again every 2 s.
    const int asked = int(rig.server.requests("GET", "/health").size());
    // Advancing by one poll period must trigger exactly one more health request.
    rig.clock.advance(2s);
    QTRY_COMPARE_WITH_TIMEOUT(int(rig.server.requests("GET", "/health").size()), asked + 1, 5000);

    // A failing poll and the stop log; none of it names the token, nor does the interface see it.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.cli.isPolling(), 5000);
    // Clearing the route drops the healthy reply so the next poll sees a 500 and returns false.
    rig.server.route("GET", "/health").clear().reply(FixtureReply::json("{}", 500));
    QVERIFY(!driveOnClock(rig.clock, rig.cli.poll()));
    // Stop is driven in 1 s steps so its timed escalation can proceed.
    driveOnClock(rig.clock, rig.cli.stop(), 1s);
    for (const QString &line : log.lines)
        QVERIFY2(!line.contains(token), qPrintable(line));
    // Target, body and each header of every recorded request are checked for the token.
    for (const test::RecordedRequest &request : rig.server.requests()) {
        QVERIFY(!request.target.contains(token.toUtf8()));
        QVERIFY(!request.body.contains(token.toUtf8()));
        for (const core::HttpHeader &header : request.headers)
            QVERIFY(!header.value.contains(token.toUtf8()));
    }
}

void TestRemoteDevCli::equalInvocationsStartOneChild()
{
    RemoteRig rig;
    // Two runs are scripted because the different invocation below starts a second child.
    rig.childRuns(2);
    rig.answersHealthy();
    const RemoteDevCliInvocation invocation = remoteDevUpInvocation(test::cloudInputs());

    driveOnClock(rig.clock, rig.cli.start(invocation));
    // A second start with an equal invocation reuses the running child instead of starting
    // another.
    driveOnClock(rig.clock, rig.cli.start(invocation));
    QCOMPARE(rig.runner.calls().size(), 1);

    // Another invocation stops the first child and starts a second one.
    RemoteDevUpInputs other = test::cloudInputs();
    other.projectsManifestPath = "C:\\other.json";
    // A changed manifest path makes the invocation differ; 1 s steps let the first child's stop
    // finish before the second start.
    driveOnClock(rig.clock, rig.cli.start(remoteDevUpInvocation(other)), 1s);
    QCOMPARE(rig.runner.calls().size(), 2);
    QCOMPARE(rig.runner.stoppedProcesses().size(), 1);
    QVERIFY(rig.cli.isRunning());
}

// Each row names a different computer, workspace or service, or no ids at all; any such mismatch
// must keep the service unhealthy.
void TestRemoteDevCli::unexpectedServiceFailsAfterEveryPoll_data()
{
    QTest::addColumn<QByteArray>("health");
    QTest::newRow("other computer") << healthJson("w1", "c2");
    QTest::newRow("other workspace") << healthJson("w9", "c1");
    QTest::newRow("other service") << healthJson("w1", "c1", "true", "some-other-service");
    QTest::newRow("no ids") << QByteArray(R"({"service":"trelvix-cli-remote-dev"})");
}

void TestRemoteDevCli::unexpectedServiceFailsAfterEveryPoll()
{
    QFETCH(QByteArray, health);
    RemoteRig rig;
    rig.childRuns();
    rig.server.route("GET", "/health").reply(FixtureReply::json(health));
    LogLines log;

    const QString failure = failureOf([&] {
        driveOnClock(rig.clock, rig.cli.start(remoteDevUpInvocation(test::cloudInputs())));
    });

    QCOMPARE(failure, portMessage);
    // Start polls health 60 times and then gives up with the port message.
    QCOMPARE(rig.server.requests("GET", "/health").size(), 60);
    // /status is only read after a health answer passes, so none is sent here.
    QVERIFY(rig.server.requests("GET", "/status").isEmpty());
    QVERIFY(!rig.cli.hasProcess());
    QVERIFY(!rig.cli.isHealthy());
    // The child ignored its closed input and was terminated.
    QCOMPARE(rig.runner.stoppedProcesses().size(), 1);
    QCOMPARE(rig.runner.stoppedProcesses().first().how, FakeRunningProcess::Stop::Terminate);
    for (const QString &line : log.lines)
        QVERIFY2(!line.contains(token), qPrintable(line));
}

// The child exits with code 7 while health keeps answering 503, so the exit, not the polling, ends
// the start.
void TestRemoteDevCli::exitDuringStartGivesItsCode()
{
    RemoteRig rig;
    rig.runner.expect(tq, FakeProcessRunner::anyArguments()).reply({.exitCode = 7});
    rig.server.route("GET", "/health").reply(FixtureReply::json("{}", 503));
    QSignalSpy changes(&rig.cli, &RemoteDevCliService::changed);

    const QString failure = failureOf([&] {
        // Driven in 250 ms steps with a step count of 600, so the clock moves far enough for the
        // child's exit to end the start.
        driveOnClock(rig.clock, rig.cli.start(remoteDevUpInvocation(test::cloudInputs())), 250ms,
                     600);
    });

    const QString exitMessage = QString::fromUtf8(
        "Trelvix Remote-Entwicklung wurde beendet (CLI-Code 7). Bitte die CLI aktualisieren und "
        "erneut starten.");
    QCOMPARE(failure, exitMessage);
    // The same message is kept as lastError after the failed start.
    QCOMPARE(rig.cli.lastError().value_or(QString()), exitMessage);
    QVERIFY(!rig.cli.hasProcess());
}

// A child that fails to start surfaces the runner's ProcessError unchanged, with its own text
// rather than a translated message.
void TestRemoteDevCli::childThatCannotStartFailsWithTheProcessError()
{
    RemoteRig rig;
    rig.runner.expect(tq, FakeProcessRunner::anyArguments())
        .reply({.outcome = ProcessOutcome::FailedToStart, .errorText = "No such file"});
    try {
        driveOnClock(rig.clock, rig.cli.start(remoteDevUpInvocation(test::cloudInputs())));
        QFAIL("start did not fail");
    } catch (const core::ProcessError &error) {
        QCOMPARE(error.message(), "No such file");
        QVERIFY(!error.arguments().join(' ').contains(token));
    }
    QVERIFY(!rig.cli.hasProcess());
    // Unlike an exit during start, this failure leaves lastError empty.
    QVERIFY(!rig.cli.lastError());
}

void TestRemoteDevCli::stopDuringStartAbortsIt()
{
    RemoteRig rig;
    rig.childRuns();
    rig.server.route("GET", "/health").reply(FixtureReply::json("{}", 503));
    std::optional<QString> failure;
    // The coroutine lambda is called at once and the task kept in starting; it records the error
    // message, or a marker if start completes without one.
    auto starting = [](RemoteDevCliService &cli, std::optional<QString> &out) -> QCoro::Task<> {
        const RemoteDevCliInvocation invocation = remoteDevUpInvocation(test::cloudInputs());
        try {
            co_await cli.start(invocation);
            out = QStringLiteral("<no failure>");
        } catch (const core::Error &error) {
            out = error.message();
        }
    }(rig.cli, failure);
    // Waits until start has sent a health request, so the stop below lands while start is still
    // polling.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.server.requests("GET", "/health").isEmpty(), 5000);

    driveOnClock(rig.clock, rig.cli.stop(), 1s);
    QTRY_VERIFY_WITH_TIMEOUT(failure.has_value(), 5000);
    // An aborted start fails with its own message rather than the port or exit message.
    QCOMPARE(*failure, "CLI-Start wurde abgebrochen.");
    QVERIFY(!rig.cli.hasProcess());
    QCOMPARE(rig.runner.stoppedProcesses().size(), 1);
}

// In the cloud the tunnel counts as connected only for a JSON boolean true, so the string "true"
// stays connecting; local-only is connected whatever the field holds, even null.
void TestRemoteDevCli::tunnelStates_data()
{
    QTest::addColumn<bool>("localOnly");
    QTest::addColumn<QByteArray>("tunnel");
    QTest::addColumn<RemoteDevelopmentTunnelConnectionState>("state");
    using State = RemoteDevelopmentTunnelConnectionState;
    QTest::newRow("cloud, tunnel up") << false << QByteArray("true") << State::connected;
    QTest::newRow("cloud, tunnel down") << false << QByteArray("false") << State::connecting;
    QTest::newRow("cloud, tunnel as text") << false << QByteArray("\"true\"") << State::connecting;
    QTest::newRow("local-only, tunnel down") << true << QByteArray("false") << State::connected;
    QTest::newRow("local-only, no field") << true << QByteArray("null") << State::connected;
}

void TestRemoteDevCli::tunnelStates()
{
    QFETCH(bool, localOnly);
    QFETCH(QByteArray, tunnel);
    QFETCH(RemoteDevelopmentTunnelConnectionState, state);
    using State = RemoteDevelopmentTunnelConnectionState;

    RemoteRig rig;
    RemoteDevelopmentTunnelService tunnelService(rig.cli);
    QSignalSpy changes(&tunnelService, &RemoteDevelopmentTunnelService::changed);
    // Before any start the tunnel service reports disconnected.
    QCOMPARE(tunnelService.connectionState(), State::disconnected);

    rig.childRuns();
    // Not answering at first: the child exists but is not healthy yet.
    rig.server.route("GET", "/health")
        .reply(FixtureReply::json("{}", 503))
        .reply(FixtureReply::json(healthJson("w1", "c1", tunnel)));
    rig.server.route("GET", "/status").reply(FixtureReply::json(R"({"instances":[]})"));
    RemoteDevUpInputs inputs = test::cloudInputs();
    inputs.localOnly = localOnly;
    std::optional<State> whileStarting;
    // Records the state at the first change seen in that window; it must be connecting for every
    // row.
    const QMetaObject::Connection watch =
        connect(&tunnelService, &RemoteDevelopmentTunnelService::changed, this, [&] {
            if (!whileStarting && rig.cli.hasProcess() && !rig.cli.isHealthy())
                whileStarting = tunnelService.connectionState();
        });
    driveOnClock(rig.clock, rig.cli.start(remoteDevUpInvocation(inputs)));
    // Disconnected before the stop so the watch no longer touches whileStarting.
    disconnect(watch);

    QCOMPARE(whileStarting, std::optional<State>(State::connecting));
    QCOMPARE(tunnelService.connectionState(), state);
    QCOMPARE(tunnelService.isConnected(), state == State::connected);
    // At least the connecting change and the final change were emitted.
    QVERIFY(changes.count() >= 2);

    driveOnClock(rig.clock, rig.cli.stop(), 1s);
    // Stopping returns the tunnel service to disconnected.
    QCOMPARE(tunnelService.connectionState(), State::disconnected);
}

// After a healthy start with two instances, one route is replaced: status errors keep the list, a
// status list keeps only object entries, and a missing list empties it. A health 500 or wrong ids
// empties the list, while a dropped or unreadable health answer keeps it but is still unhealthy.
void TestRemoteDevCli::pollAnswers_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<FixtureReply>("reply");
    QTest::addColumn<bool>("healthy");
    QTest::addColumn<int>("instances");
    QTest::newRow("status 500 keeps the list")
        << "/status" << FixtureReply::json(R"({"instances":[]})", 500) << true << 2;
    QTest::newRow("status lists one object and skips the rest")
        << "/status" << FixtureReply::json(R"({"instances":[{"projectSlug":"c"},3,"x"]})") << true
        << 1;
    QTest::newRow("status without a list") << "/status" << FixtureReply::json("{}") << true << 0;
    QTest::newRow("health 500 empties the list")
        << "/health" << FixtureReply::json("{}", 500) << false << 0;
    QTest::newRow("unexpected computer empties the list")
        << "/health" << FixtureReply::json(healthJson("w1", "c2")) << false << 0;
    QTest::newRow("health dropped keeps the list")
        << "/health" << FixtureReply::droppedAtOnce() << false << 2;
    QTest::newRow("unreadable health keeps the list")
        << "/health" << FixtureReply::text("not json") << false << 2;
}

void TestRemoteDevCli::pollAnswers()
{
    QFETCH(QString, path);
    QFETCH(FixtureReply, reply);
    QFETCH(bool, healthy);
    QFETCH(int, instances);

    RemoteRig rig;
    rig.childRuns();
    rig.answersHealthy(R"({"instances":[{"projectSlug":"a"},{"projectSlug":"b"}]})");
    driveOnClock(rig.clock, rig.cli.start(remoteDevUpInvocation(test::cloudInputs())));
    QCOMPARE(rig.cli.instances().size(), 2);

    rig.server.route("GET", path).clear().reply(reply);
    QSignalSpy changes(&rig.cli, &RemoteDevCliService::changed);
    // poll returns whether this round found the service healthy.
    QCOMPARE(driveOnClock(rig.clock, rig.cli.poll()), healthy);
    QCOMPARE(rig.cli.isHealthy(), healthy);
    QCOMPARE(rig.cli.instances().size(), instances);
    // A change is emitted even when the instance list stays as it was.
    QVERIFY(changes.count() >= 1);
}

void TestRemoteDevCli::earlierChildsLateAnswersChangeNothing_data()
{
    QTest::addColumn<FixtureReply>("lateHealth");
    // Delayed by 900 ms so the answer arrives only after the second child has started.
    QTest::newRow("late 503") << FixtureReply::json("{}", 503).delayed(900ms);
    QTest::newRow("late time-out") << FixtureReply::noAnswer();
    QTest::newRow("late other ids") << FixtureReply::json(healthJson("w1", "c2")).delayed(900ms);
}

void TestRemoteDevCli::earlierChildsLateAnswersChangeNothing()
{
    QFETCH(FixtureReply, lateHealth);
    RemoteDevCliLimits limits;
    // A 1500 ms request timeout lets the no-answer row end by time-out within the test.
    limits.requestTimeout = 1500ms;
    RemoteRig rig(limits);
    rig.childRuns(2);
    rig.answersHealthy(R"({"instances":[{"projectSlug":"a"}]})");
    driveOnClock(rig.clock, rig.cli.start(remoteDevUpInvocation(test::cloudInputs())));

    // The late reply is queued first, so it serves the poll started next; the healthy reply then
    // serves the new child.
    rig.server.route("GET", "/health")
        .clear()
        .reply(lateHealth)
        .reply(FixtureReply::json(healthJson("w1", "c1")));
    const int asked = int(rig.server.requests("GET", "/health").size());
    // The poll is kept as a task, not awaited; waiting for its request ensures it is in flight
    // before the restart.
    QCoro::Task<bool> latePoll = rig.cli.poll();
    QTRY_COMPARE_WITH_TIMEOUT(int(rig.server.requests("GET", "/health").size()), asked + 1, 5000);

    RemoteDevUpInputs other = test::cloudInputs();
    other.projectsManifestPath = "C:\\other.json";
    // Another manifest path forces a restart, driven in 2 s steps while the first poll is still
    // pending.
    driveOnClock(rig.clock, rig.cli.start(remoteDevUpInvocation(other)), 2s);
    QVERIFY(rig.cli.isRunning());

    QSignalSpy changes(&rig.cli, &RemoteDevCliService::changed);
    // The old child's poll ends false but must not touch the new child's health, instances or
    // change signal.
    QVERIFY(!test::runTask(std::move(latePoll), 10s));
    QVERIFY(rig.cli.isRunning());
    QVERIFY(rig.cli.isConnected());
    QCOMPARE(rig.cli.instances().size(), 1);
    QCOMPARE(changes.count(), 0);
}

void TestRemoteDevCli::unexpectedExitKeepsTheInvocation()
{
    RemoteRig rig;
    rig.childRuns(2);
    rig.answersHealthy(R"({"instances":[{"projectSlug":"a"}]})");
    const RemoteDevCliInvocation invocation = remoteDevUpInvocation(test::cloudInputs());
    driveOnClock(rig.clock, rig.cli.start(invocation));

    // Killing the child from outside stands for an exit the service did not ask for.
    rig.runner.startedProcesses().first()->kill();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.cli.hasProcess(), 5000);
    QVERIFY(!rig.cli.isHealthy());
    // The error names the exit code the killed fake child reports.
    QVERIFY(rig.cli.lastError().value_or(QString()).contains("(CLI-Code 1)"));
    // The invocation survives the exit, so the same start can be repeated.
    QCOMPARE(rig.cli.invocation(), std::optional(invocation));
    // The poll timer went with the child.
    const int asked = int(rig.server.requests("GET", "/health").size());
    // Five seconds cover more than two poll periods; no new health request may follow once the
    // child is gone.
    rig.clock.advance(5s);
    QTest::qWait(50);
    QCOMPARE(int(rig.server.requests("GET", "/health").size()), asked);

    // Restarting with the kept invocation starts a second child and clears lastError.
    driveOnClock(rig.clock, rig.cli.start(invocation));
    QCOMPARE(rig.runner.calls().size(), 2);
    QVERIFY(rig.cli.isRunning());
    QVERIFY(!rig.cli.lastError());
}

// Each row ends at a later step: input closes at once, terminate follows 20 s later, and the tree
// is killed 2 s after that; plain kill is never used.
void TestRemoteDevCli::stopEscalates_data()
{
    QTest::addColumn<int>("endsOn");
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("ends with its input")
        << int(TimedChild::EndsOn::ClosedInput) << QStringList{"close input at 0 s"};
    QTest::newRow("ignores its input") << int(TimedChild::EndsOn::Terminate)
                                       << QStringList{"close input at 0 s", "terminate at 20 s"};
    QTest::newRow("ignores termination")
        << int(TimedChild::EndsOn::KillTree)
        << QStringList{"close input at 0 s", "terminate at 20 s", "kill tree at 22 s"};
}

// Builds its own server, Windows test computer and TimedChildRunner, passing the server's port in
// the limits so the service polls that server.
void TestRemoteDevCli::stopEscalates()
{
    QFETCH(int, endsOn);
    QFETCH(QStringList, steps);
    test::FixtureHttpServer server;
    server.route("GET", "/health").reply(FixtureReply::json(healthJson("w1", "c1")));
    server.route("GET", "/status").reply(FixtureReply::json(R"({"instances":[]})"));
    test::WindowsTestComputer computer;
    TimedChildRunner runner(computer.clock, TimedChild::EndsOn(endsOn));
    workspace::ExecutableResolver resolver(runner, computer.fileSystem, computer.environment,
                                           computer.clock);
    RemoteDevCliLimits limits;
    limits.port = server.port();
    RemoteDevCliService cli(runner, computer.fileSystem, computer.environment, computer.clock,
                            resolver, workspace::ExecutableSearchRules::Windows, nullptr, limits);
    driveOnClock(computer.clock, cli.start(remoteDevUpInvocation(test::cloudInputs())));
    QVERIFY(cli.isRunning());

    // Resets the child's reference time so the step times count from the stop.
    runner.last->markStopStart();
    // 500 ms steps put the clock exactly on 20 s and 22 s, so the times print as whole numbers.
    driveOnClock(computer.clock, cli.stop(), 500ms);
    QCOMPARE(runner.steps, steps);
    QVERIFY(!cli.hasProcess());
    QVERIFY(cli.instances().isEmpty());
    // A requested stop clears the invocation, unlike the unexpected exit above.
    QVERIFY(!cli.invocation());
}

void TestRemoteDevCli::projectActions()
{
    RemoteRig rig;
    rig.childRuns();
    rig.answersHealthy();
    driveOnClock(rig.clock, rig.cli.start(remoteDevUpInvocation(test::cloudInputs())));
    // Any POST under /projects/ answers 201 with status "starting"; /status then lists the new
    // slug so the re-read can be seen.
    rig.server.routePrefix("POST", "/projects/")
        .reply(FixtureReply::json(R"({"projectSlug":"group/app one","status":"starting"})", 201));
    rig.server.route("GET", "/status")
        .clear()
        .reply(FixtureReply::json(R"({"instances":[{"projectSlug":"group/app one"}]})"));

    const core::Json reply =
        driveOnClock(rig.clock, rig.cli.projectAction("group/app one", "p-1", "start"));

    QCOMPARE(QString::fromStdString(reply.at("status").get<std::string>()), "starting");
    const auto posts = rig.server.requests("POST", "/projects/group/app one/start");
    const QList<test::RecordedRequest> all = rig.server.requests();
    const auto post = std::find_if(all.begin(), all.end(),
                                   [](const auto &request) { return request.method == "POST"; });
    QVERIFY(post != all.end());
    // The slug travels as one path segment: its slash becomes %2F and its space %20.
    QCOMPARE(post->target, "/projects/group%2Fapp%20one/start");
    QCOMPARE(post->header("Content-Type"), "application/json");
    // The project id goes in the JSON body, not in the path.
    QCOMPARE(post->body, R"({"projectId":"p-1"})");
    // The instance list was read again after the action.
    QCOMPARE(rig.cli.instances().size(), 1);
    // A /status request must follow the POST, showing the list was read again after it.
    QVERIFY(std::any_of(post + 1, all.end(),
                        [](const auto &request) { return request.path == "/status"; }));
}

void TestRemoteDevCli::refusedAndStoppedActions()
{
    RemoteRig rig;
    // Without a started child the action fails before any request is sent.
    const QString stopped =
        failureOf([&] { driveOnClock(rig.clock, rig.cli.projectAction("a", "p", "start")); });
    QCOMPARE(stopped, "Remote-Entwicklung zuerst starten.");
    QVERIFY(rig.server.requests().isEmpty());

    rig.childRuns();
    rig.answersHealthy();
    driveOnClock(rig.clock, rig.cli.start(remoteDevUpInvocation(test::cloudInputs())));
    // A 409 with a plain-text body makes the action fail, with that body appended to the refusal
    // message.
    rig.server.routePrefix("POST", "/projects/")
        .reply(FixtureReply::text("port 8443 busy", "text/plain").withStatus(409));
    const QString refused =
        failureOf([&] { driveOnClock(rig.clock, rig.cli.projectAction("a", "p", "stop")); });
    QCOMPARE(refused, "Projektaktion wurde vom Trelvix CLI abgelehnt: port 8443 busy");
}

// Only a JSON boolean true from a process that exits normally in time counts; a string, unparsable
// output, a nonzero exit or a 60 s delay all give false.
void TestRemoteDevCli::codeServerAvailable_data()
{
    QTest::addColumn<test::ScriptedProcess>("tools");
    QTest::addColumn<bool>("available");
    using test::ScriptedProcess;
    QTest::newRow("true") << ScriptedProcess{.standardOutput = R"({"codeServerAvailable":true})"}
                          << true;
    QTest::newRow("false") << ScriptedProcess{.standardOutput = R"({"codeServerAvailable":false})"}
                           << false;
    QTest::newRow("garbage") << ScriptedProcess{.standardOutput = "codeServerAvailable: yes"}
                             << false;
    QTest::newRow("text true") << ScriptedProcess{.standardOutput =
                                                      R"({"codeServerAvailable":"true"})"}
                               << false;
    QTest::newRow("fails") << ScriptedProcess{.exitCode = 2,
                                              .standardOutput = R"({"codeServerAvailable":true})"}
                           << false;
    QTest::newRow("hangs") << ScriptedProcess{.standardOutput = R"({"codeServerAvailable":true})",
                                              .delay = 60s}
                           << false;
}

void TestRemoteDevCli::codeServerAvailable()
{
    QFETCH(test::ScriptedProcess, tools);
    QFETCH(bool, available);
    RemoteRig rig;
    // The look-up joins the profile and the fixed part as given.
    const QString found = QStringLiteral("C:\\Users\\dev/.local/bin/tq.exe");
    rig.fileSystem.writeFileAtomically(found, "");
    rig.runner.expect(found, {"remote-dev", "tools", "--json"}).reply(tools);
    // 1 s steps move the clock past the 15 s timeout checked below, so the hanging row ends as
    // unavailable.
    QCOMPARE(driveOnClock(rig.clock, rig.cli.codeServerAvailable(), 1s), available);
    QCOMPARE(rig.runner.calls().size(), 1);
    // The tools call runs with a 15000 ms timeout.
    QCOMPARE(rig.runner.calls().first().command.timeout, std::optional(15000ms));
}

// Rows cover the look-up order: tq under HOME, then zv in the profile folder, then where results,
// then the install folder, else nothing.
void TestRemoteDevCli::resolveExecutable_data()
{
    QTest::addColumn<QString>("home");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("whereTq");
    QTest::addColumn<QString>("whereZv");
    QTest::addColumn<QString>("expected");
    const QString none;
    // With both files under HOME, tq wins over zv.
    QTest::newRow("HOME's tq") << "C:\\Home"
                               << QStringList{"C:\\Home/.local/bin/tq.exe",
                                              "C:\\Home/.local/bin/zv.exe"}
                               << none << none << "C:\\Home/.local/bin/tq.exe";
    // Without HOME the profile folder is searched, and zv is accepted when no tq exists.
    QTest::newRow("profile's zv") << "" << QStringList{"C:\\Users\\dev/.local/bin/zv.exe"} << none
                                  << none << "C:\\Users\\dev/.local/bin/zv.exe";
    // Of several where lines the first is taken, and a where hit for tq wins over one for zv.
    QTest::newRow("where tq") << "" << QStringList() << "C:\\bin\\tq.exe\r\nC:\\x\\tq.exe\r\n"
                              << "C:\\bin\\zv.exe"
                              << "C:\\bin\\tq.exe";
    // The where output is trimmed of spaces and the line ending.
    QTest::newRow("where zv") << "" << QStringList() << none << " C:\\bin\\zv.exe \r\n"
                              << "C:\\bin\\zv.exe";
    // A zv in the install folder is found even when neither where call finds anything.
    QTest::newRow("installed, not yet on PATH")
        << "" << QStringList{"C:\\Users\\dev\\AppData\\Local\\zv-cli\\zv.exe"} << none << none
        << "C:\\Users\\dev\\AppData\\Local\\zv-cli\\zv.exe";
    QTest::newRow("nowhere") << "" << QStringList() << none << none << "";
}

void TestRemoteDevCli::resolveExecutable()
{
    QFETCH(QString, home);
    QFETCH(QStringList, files);
    QFETCH(QString, whereTq);
    QFETCH(QString, whereZv);
    QFETCH(QString, expected);
    RemoteRig rig;
    if (!home.isEmpty())
        rig.environment.set("HOME", home);
    for (const QString &file : files)
        rig.fileSystem.writeFileAtomically(file, "");
    // An empty output scripts a failing where (exit 1); the program name matches ignoring case,
    // and repeatedly allows any number of calls.
    const auto where = [&](const QString &name, const QString &output) {
        if (output.isEmpty())
            rig.runner.expect("where", {name})
                .ignoringProgramCase()
                .repeatedly()
                .reply({.exitCode = 1});
        else
            rig.runner.expect("where", {name})
                .ignoringProgramCase()
                .repeatedly()
                .reply({.standardOutput = output.toUtf8()});
    };
    where("tq", whereTq);
    where("zv", whereZv);
    // Any other where, the full where.exe path and PowerShell all fail, so only the scripted files
    // and where hits can succeed.
    rig.runner.expect("where", FakeProcessRunner::anyArguments())
        .ignoringProgramCase()
        .repeatedly()
        .reply({.exitCode = 1});
    rig.runner.expect("C:\\Windows\\System32\\where.exe", FakeProcessRunner::anyArguments())
        .ignoringProgramCase()
        .repeatedly()
        .reply({.exitCode = 1});
    rig.runner.expect(test::WindowsTestComputer::powerShell, FakeProcessRunner::anyArguments())
        .ignoringProgramCase()
        .repeatedly()
        .reply({.exitCode = 1});

    // The resolved path is thrown as an error, so success and the missing-CLI failure both become
    // one string for a single comparison.
    const QString found = failureOf(
        [&] { throw core::Error(driveOnClock(rig.clock, rig.cli.resolveExecutable(), 1s)); });
    if (expected.isEmpty())
        QCOMPARE(found, "Trelvix CLI fehlt. Bitte unter Devtools installieren oder aktualisieren.");
    else
        QCOMPARE(found, expected);
}

// Under POSIX rules with a case-sensitive environment, the PATH search finds zv from the file
// system alone, and tq under HOME's .local/bin then wins over it.
void TestRemoteDevCli::resolveExecutableUnderPosixRules()
{
    test::WindowsTestComputer computer;
    computer.environment =
        core::MemoryEnvironment({{"HOME", "/home/dev"}, {"PATH", "/usr/bin:/opt/zv/bin"}},
                                core::MemoryEnvironment::Names::CaseSensitive);
    workspace::ExecutableResolver resolver(computer.runner, computer.fileSystem,
                                           computer.environment, computer.clock,
                                           workspace::ExecutableSearchRules::Posix);
    RemoteDevCliService cli(computer.runner, computer.fileSystem, computer.environment,
                            computer.clock, resolver, workspace::ExecutableSearchRules::Posix);
    computer.fileSystem.writeFileAtomically("/opt/zv/bin/zv", "");
    QCOMPARE(driveOnClock(computer.clock, cli.resolveExecutable()), "/opt/zv/bin/zv");
    computer.fileSystem.writeFileAtomically("/home/dev/.local/bin/tq", "");
    QCOMPARE(driveOnClock(computer.clock, cli.resolveExecutable()), "/home/dev/.local/bin/tq");
    // No process runs under POSIX rules: the search reads only the environment and file system.
    QVERIFY(computer.runner.calls().isEmpty());
}

// Runs without a GUI; the moc include is needed because the Q_OBJECT class is declared in this
// file.
QTEST_GUILESS_MAIN(TestRemoteDevCli)
#include "tst_remote_dev_cli.moc"
