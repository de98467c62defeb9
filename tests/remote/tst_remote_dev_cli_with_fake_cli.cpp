// The supervisor against real children: the platform CLI's stand-in (tests/support), started
// through the real process runner, answering on loopback. Polls, waits and the stop steps run on
// a manual clock.

#include "remote/remote_dev_cli.h"

#include "core/errors.h"
#include "core/logging/kx_logger.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/process_runner.h"
#include "support/coro_test.h"
#include "support/failure_text.h"
#include "support/fake_remote_dev_cli_path.h"
#include "support/manual_clock.h"
#include "support/manual_clock_run.h"
#include "workspace/executable_resolver.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/types.h>

using namespace quorrel;
using namespace quorrel::remote;
using quorrel::test::failureOf;
using quorrel::test::noFailure;
using quorrel::test::outcomeOf;
using namespace std::chrono_literals;
using quorrel::test::fakeRemoteDevEvents;
using quorrel::test::waitForFakeRemoteDevEvents;

namespace {

// Token carried by every invocation; healthyStartAndPoliteStop checks that it reaches the child's
// environment but appears in no recorded request and no log line.
const QString token = QStringLiteral("secret-agent-token-77");
// Failure text expected when a start gives up on a child whose health answer never matches; it is
// compared verbatim, so the port inside it stays fixed even though each Rig listens on its own
// free port.
const QString portMessage = QString::fromUtf8(
    "Trelvix CLI konnte den Remote-Entwicklungsdienst nicht starten. Bitte CLI aktualisieren und "
    "Port 9400 prüfen.");

// Like driveOnClock, with more real time per step, so that a real child can start listening
// within the polls of a start.
template <typename T>
T drive(test::ManualClock &clock, QCoro::Task<T> task,
        std::chrono::milliseconds step = std::chrono::milliseconds(250), int maxSteps = 800)
{
    // 40 ms of real waiting per step instead of the 2 ms in driveOnClock: with the defaults, 800
    // steps of 250 ms cover 200 s of the manual clock and about 32 s of real time, enough for a
    // real process to start and bind.
    return test::runMovingClock(clock, std::move(task), step, maxSteps,
                                std::chrono::milliseconds(40));
}

// Overload for tasks without a result: wraps the task so the templated drive can run it, and an
// exception from the inner task passes through co_await and is rethrown by drive.
void drive(test::ManualClock &clock, QCoro::Task<> task,
           std::chrono::milliseconds step = std::chrono::milliseconds(250), int maxSteps = 800)
{
    // The task is handed over as a parameter, not a capture, so it lives in the coroutine frame
    // and stays valid after the temporary lambda object is gone.
    auto wrapped = [](QCoro::Task<> inner) -> QCoro::Task<bool> {
        co_await inner;
        co_return true;
    }(std::move(task));
    drive(clock, std::move(wrapped), step, maxSteps);
}

// Counts recorded request events whose path equals the given path exactly; a record with no
// requests gives 0.
int countRequests(const QString &record, const QString &path)
{
    int count = 0;
    for (const QJsonObject &event : fakeRemoteDevEvents(record, u"request"))
        count += event.value(QLatin1String("path")).toString() == path ? 1 : 0;
    return count;
}

// Signal 0 only checks that the process exists; the pid > 0 guard keeps a missing or zero pid from
// a record, which toInteger turns into 0, from addressing a process group through kill.
bool processAlive(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

// Real process runner and local file system, so children really start; HOME is the temporary
// directory and PATH names a directory that does not exist, so the only executables placed for a
// lookup are those a test puts under HOME.
struct Rig
{
    // Members are initialised in declaration order, not in this list's order: dir exists before
    // environment reads its path, and resolver and cli get references to members declared above
    // them, so reordering the fields would hand out unconstructed objects.
    Rig()
        : port(test::freeLoopbackPort())
        , environment({{"HOME", dir.path()}, {"PATH", "/nonexistent"}},
                      core::MemoryEnvironment::Names::CaseSensitive)
        , resolver(runner, fileSystem, environment, clock, workspace::ExecutableSearchRules::Posix)
        , cli(runner, fileSystem, environment, clock, resolver,
              workspace::ExecutableSearchRules::Posix, nullptr, limitsFor(port))
    {}
    // The tools limit of 1500 ms is far below the 8000 ms the hanging case in codeServerAvailable
    // sleeps, so that row must end by the limit.
    static RemoteDevCliLimits limitsFor(quint16 port)
    {
        RemoteDevCliLimits limits;
        limits.port = port;
        limits.toolsTimeout = 1500ms;
        return limits;
    }

    QString path(const QString &name) const { return dir.filePath(name); }
    // The invocation of a child with its own scenario and record files.
    RemoteDevCliInvocation invocation(const QJsonObject &scenario, bool localOnly = false,
                                      const QString &name = QStringLiteral("a"))
    {
        // Each name gets its own scenario, record and projects files, so children "a" and "b" in
        // one test never share state; the scenario is written before the invocation can be
        // started.
        writeScenario(scenario, name);
        RemoteDevUpInputs inputs;
        inputs.agentToken = token;
        inputs.backendUrl = QStringLiteral("https://backend.example");
        inputs.computerId = QStringLiteral("c1");
        inputs.workspaceId = QStringLiteral("w1");
        inputs.executable = test::fakeRemoteDevCliProgram();
        inputs.listenAddress = QStringLiteral("127.0.0.1:%1").arg(port);
        inputs.localOnly = localOnly;
        inputs.projectsManifestPath = path(name + QStringLiteral("-projects.json"));
        // The production invocation is kept as built and only extended with the two variables that
        // point the child at its scenario and record files.
        RemoteDevCliInvocation invocation = remoteDevUpInvocation(inputs);
        invocation.environment.append(
            {QString::fromLatin1(test::kFakeRemoteDevScenarioVariable), scenarioPath(name)});
        invocation.environment.append(
            {QString::fromLatin1(test::kFakeRemoteDevRecordVariable), recordPath(name)});
        return invocation;
    }
    QString scenarioPath(const QString &name = QStringLiteral("a")) const
    {
        return path(name + QStringLiteral("-scenario.json"));
    }
    QString recordPath(const QString &name = QStringLiteral("a")) const
    {
        return path(name + QStringLiteral("-record.jsonl"));
    }
    void writeScenario(const QJsonObject &scenario, const QString &name = QStringLiteral("a"))
    {
        // QVERIFY here returns only from writeScenario; the failure is still recorded, but the
        // calling test goes on.
        QVERIFY(test::writeFakeRemoteDevScenario(scenarioPath(name), scenario));
    }
    // Start uses the default steps; stop uses 1 s steps for at most 100 steps, so up to 100 s of
    // manual clock pass before it counts as timed out.
    void start(const RemoteDevCliInvocation &invocation) { drive(clock, cli.start(invocation)); }
    void stop() { drive(clock, cli.stop(), 1s, 100); }

    QTemporaryDir dir;
    quint16 port;
    core::QProcessRunner runner;
    core::LocalFileSystem fileSystem;
    core::MemoryEnvironment environment;
    test::ManualClock clock;
    workspace::ExecutableResolver resolver;
    RemoteDevCliService cli;
};

// One running and one stopped instance; tests compare the count of 2, so the list keeps instances
// of any status.
const QJsonArray twoInstances{
    QJsonObject{{"projectId", "p-a"}, {"projectSlug", "a"}, {"status", "running"}},
    QJsonObject{{"projectId", "p-b"}, {"projectSlug", "b"}, {"status", "stopped"}}};

} // namespace

class TestRemoteDevCliWithFakeCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void healthyStartAndPoliteStop();
    void equalInvocationsStartOneChild();
    void wrongIdsFailAfterEveryPoll();
    void exitDuringStart();
    void stopOvertakesAStart_data();
    void stopOvertakesAStart();
    void tunnel_data();
    void tunnel();
    void nonOkAnswers();
    void earlierChildsLateAnswersChangeNothing();
    void chattyChildStaysHealthy();
    void stopEscalatesAndEndsTheTree();
    void actions();
    void codeServerAvailable_data();
    void codeServerAvailable();
};

void TestRemoteDevCliWithFakeCli::initTestCase()
{
    // Checked once so that every later failure is not merely a missing build of the child program.
    QVERIFY2(QFile::exists(test::fakeRemoteDevCliProgram()), "the CLI stand-in is not built");
}

// A polite stop closes the child's input: the child records exit reason stdinClosed and no
// SIGTERM, so the stop finished before any escalation.
void TestRemoteDevCliWithFakeCli::healthyStartAndPoliteStop()
{
    Rig rig;
    QVERIFY(rig.port != 0);
    QStringList log;
    const core::LogSubscription subscription = core::KxLogger::addListener(
        [&log](const core::LogRecord &record) { log << record.message; });

    const RemoteDevCliInvocation invocation =
        rig.invocation(QJsonObject{{"instances", twoInstances}});
    rig.start(invocation);
    QVERIFY(rig.cli.isConnected());
    QCOMPARE(rig.cli.instances().size(), 2);

    const QList<QJsonObject> starts = fakeRemoteDevEvents(rig.recordPath(), u"start");
    QCOMPARE(starts.size(), 1);
    QStringList arguments;
    for (const QJsonValue &argument : starts.first().value("arguments").toArray())
        arguments << argument.toString();
    // The child records the arguments it really received, so this compares what the runner passed
    // with what remoteDevUpInvocation built.
    QCOMPARE(arguments, invocation.arguments);
    const QJsonObject environment = starts.first().value("environment").toObject();
    QCOMPARE(environment.value("TQ_COMPUTER_AGENT_TOKEN").toString(), token);
    QCOMPARE(environment.value("TQ_WORKSPACE_AGENT_TOKEN").toString(), token);
    QCOMPARE(environment.value("TQ_BACKEND_URL").toString(), "https://backend.example");

    rig.stop();
    QVERIFY(!rig.cli.hasProcess());
    // Waits rather than reads, since the child writes its exit event as it ends, which can come
    // after stop has returned.
    const QList<QJsonObject> exits = waitForFakeRemoteDevEvents(rig.recordPath(), u"exit");
    QCOMPARE(exits.size(), 1);
    QCOMPARE(exits.first().value("reason").toString(), "stdinClosed");
    QVERIFY(fakeRemoteDevEvents(rig.recordPath(), u"sigterm").isEmpty());

    // Nothing the interface received, and no log line, holds the token.
    for (const QJsonObject &request : fakeRemoteDevEvents(rig.recordPath(), u"request")) {
        // Serialises the whole request event, so any field the child recorded is searched for the
        // token.
        const QByteArray text = QJsonDocument(request).toJson();
        QVERIFY(!text.contains(token.toUtf8()));
    }
    for (const QString &line : log)
        QVERIFY2(!line.contains(token), qPrintable(line));
}

// A second start with an equal invocation while the first child runs must reuse it: the record
// shows a single start.
void TestRemoteDevCliWithFakeCli::equalInvocationsStartOneChild()
{
    Rig rig;
    const RemoteDevCliInvocation invocation = rig.invocation({});
    rig.start(invocation);
    rig.start(invocation);
    QCOMPARE(fakeRemoteDevEvents(rig.recordPath(), u"start").size(), 1);
    QVERIFY(rig.cli.isRunning());
    rig.stop();
}

void TestRemoteDevCliWithFakeCli::wrongIdsFailAfterEveryPoll()
{
    Rig rig;
    // The child listens but reports other ids, so every health poll fails to match until start
    // gives up and closes the child's input.
    const RemoteDevCliInvocation invocation = rig.invocation(QJsonObject{{"wrongIds", true}});
    const QString failure = failureOf([&] { rig.start(invocation); });
    QCOMPARE(failure, portMessage);
    QVERIFY(!rig.cli.hasProcess());
    const QList<QJsonObject> exits = waitForFakeRemoteDevEvents(rig.recordPath(), u"exit");
    QCOMPARE(exits.size(), 1);
    QCOMPARE(exits.first().value("reason").toString(), "stdinClosed");
    // Polls before the child listened were refused and never reached it.
    QVERIFY(countRequests(rig.recordPath(), "/health") <= 60);
    // Health was reached at least once; /status is never asked for, because health never matched.
    QVERIFY(countRequests(rig.recordPath(), "/health") >= 1);
    QCOMPARE(countRequests(rig.recordPath(), "/status"), 0);
}

void TestRemoteDevCliWithFakeCli::exitDuringStart()
{
    Rig rig;
    // The child exits with code 5 during start; the code appears in the failure text, and
    // lastError keeps the same text after the process is gone.
    const RemoteDevCliInvocation invocation = rig.invocation(QJsonObject{{"exitCode", 5}});
    const QString failure = failureOf([&] { rig.start(invocation); });
    QCOMPARE(failure, QString::fromUtf8("Trelvix Remote-Entwicklung wurde beendet (CLI-Code 5). "
                                        "Bitte die CLI aktualisieren und erneut starten."));
    QVERIFY(!rig.cli.hasProcess());
    QCOMPARE(rig.cli.lastError().value_or(QString()), failure);
}

void TestRemoteDevCliWithFakeCli::stopOvertakesAStart_data()
{
    // Two ways a start can be pending when stop arrives: waiting for a previous child that ignores
    // its closed input, or polling a new child whose health answers 503.
    QTest::addColumn<bool>("previousChild");
    QTest::newRow("previous child still ending") << true;
    QTest::newRow("new child not ready") << false;
}

void TestRemoteDevCliWithFakeCli::stopOvertakesAStart()
{
    QFETCH(bool, previousChild);
    Rig rig;
    const QString next = QStringLiteral("b");
    if (previousChild)
        rig.start(rig.invocation(QJsonObject{{"ignoreStdinClose", true}}));
    const RemoteDevCliInvocation invocation = rig.invocation(
        previousChild ? QJsonObject() : QJsonObject{{"healthCode", 503}}, false, next);
    // outcomeOf turns the start into a task that yields its failure text; it is left pending and
    // only finished after stop.
    QCoro::Task<QString> starting = outcomeOf(rig.cli.start(invocation));
    if (previousChild) {
        // The previous child ignores its closed input: the start waits for its end.
        QCOMPARE(waitForFakeRemoteDevEvents(rig.recordPath(), u"stdinClosed", 1, 10s).size(), 1);
    } else {
        // Listening, and polled at least once on the clock's steps.
        QCOMPARE(waitForFakeRemoteDevEvents(rig.recordPath(next), u"listening", 1, 10s).size(), 1);
        // Moves the clock by hand, 250 ms plus 40 ms of real time per round, for at most 40
        // rounds, until child "b" records a first health request.
        for (int step = 0; step < 40 && countRequests(rig.recordPath(next), "/health") == 0;
             ++step) {
            rig.clock.advance(250ms);
            QTest::qWait(40);
        }
        QVERIFY(countRequests(rig.recordPath(next), "/health") > 0);
    }
    rig.stop();

    // The aborted start ends with the abort text; in the first row child "b" was never started, in
    // the second it started once.
    QCOMPARE(drive(rig.clock, std::move(starting)), kCliStartAbortedText.toString());
    QVERIFY(!rig.cli.hasProcess());
    QVERIFY(!rig.cli.isRunning());
    const QList<QJsonObject> started = fakeRemoteDevEvents(rig.recordPath(next), u"start");
    QCOMPARE(started.size(), previousChild ? 0 : 1);
    // Every child that started under either name must record an exit and have its pid disappear,
    // so an aborted start leaves no process behind.
    for (const QString &name : {QStringLiteral("a"), next}) {
        for (const QJsonObject &start : fakeRemoteDevEvents(rig.recordPath(name), u"start")) {
            QCOMPARE(waitForFakeRemoteDevEvents(rig.recordPath(name), u"exit", 1, 10s).size(), 1);
            QTRY_VERIFY_WITH_TIMEOUT(!processAlive(start.value("pid").toInteger()), 10000);
        }
    }

    // An empty scenario makes child "b" answer health normally, and the same invocation then
    // starts again, so the aborted start left nothing that blocks a later one.
    rig.writeScenario(QJsonObject(), next);
    rig.start(invocation);
    QVERIFY(rig.cli.isRunning());
    QCOMPARE(fakeRemoteDevEvents(rig.recordPath(next), u"start").size(), started.size() + 1);
    rig.stop();
}

void TestRemoteDevCliWithFakeCli::tunnel_data()
{
    // Local-only runs count as connected whatever the tunnel says; a cloud run is connected only
    // with the tunnel up and otherwise reports connecting.
    QTest::addColumn<bool>("localOnly");
    QTest::addColumn<bool>("tunnel");
    QTest::addColumn<bool>("connected");
    QTest::newRow("local-only, tunnel down") << true << false << true;
    QTest::newRow("local-only, tunnel up") << true << true << true;
    QTest::newRow("cloud, tunnel down") << false << false << false;
    QTest::newRow("cloud, tunnel up") << false << true << true;
}

void TestRemoteDevCliWithFakeCli::tunnel()
{
    QFETCH(bool, localOnly);
    QFETCH(bool, tunnel);
    QFETCH(bool, connected);
    Rig rig;
    RemoteDevelopmentTunnelService tunnelService(rig.cli);
    rig.start(rig.invocation(QJsonObject{{"tunnelConnected", tunnel}}, localOnly));
    QVERIFY(rig.cli.isRunning());
    QCOMPARE(tunnelService.isConnected(), connected);
    QCOMPARE(tunnelService.connectionState(),
             connected ? RemoteDevelopmentTunnelConnectionState::connected
                       : RemoteDevelopmentTunnelConnectionState::connecting);
    rig.stop();
    // After stop the tunnel service reports disconnected in every row.
    QCOMPARE(tunnelService.connectionState(), RemoteDevelopmentTunnelConnectionState::disconnected);
}

void TestRemoteDevCliWithFakeCli::nonOkAnswers()
{
    Rig rig;
    rig.start(rig.invocation(QJsonObject{{"instances", twoInstances}}));
    QCOMPARE(rig.cli.instances().size(), 2);
    // Waits for the poll begun by start to finish, so the explicit polls below are not overlapping
    // with it.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.cli.isPolling(), 5000);

    // A 500 from /status keeps the previous list of two and the poll still counts as successful; a
    // 500 from /health makes the poll fail, marks the service unhealthy and clears the list.
    rig.writeScenario(QJsonObject{{"instances", QJsonArray()}, {"statusCode", 500}});
    QVERIFY(drive(rig.clock, rig.cli.poll()));
    QCOMPARE(rig.cli.instances().size(), 2);

    rig.writeScenario(QJsonObject{{"instances", twoInstances}, {"healthCode", 500}});
    QVERIFY(!drive(rig.clock, rig.cli.poll()));
    QVERIFY(!rig.cli.isHealthy());
    QVERIFY(rig.cli.instances().isEmpty());
    rig.stop();
}

void TestRemoteDevCliWithFakeCli::earlierChildsLateAnswersChangeNothing()
{
    Rig rig;
    rig.start(rig.invocation(QJsonObject{{"instances", twoInstances}}));
    QTRY_VERIFY_WITH_TIMEOUT(!rig.cli.isPolling(), 5000);
    // The first child answers its next health check late and badly.
    rig.writeScenario(QJsonObject{{"healthCode", 503}, {"healthDelayMs", 1500}});
    // Counting requests first lets the test wait for exactly one more, proving the late poll
    // reached child "a" before child "b" is started.
    const qsizetype before = fakeRemoteDevEvents(rig.recordPath(), u"request").size();
    QCoro::Task<bool> latePoll = rig.cli.poll();
    QCOMPARE(waitForFakeRemoteDevEvents(rig.recordPath(), u"request", before + 1, 5s).size(),
             before + 1);

    const RemoteDevCliInvocation second = rig.invocation(
        QJsonObject{{"instances", QJsonArray{twoInstances.first()}}, {"ignoreStdinClose", false}},
        false, QStringLiteral("b"));
    rig.start(second);
    QVERIFY(rig.cli.isRunning());

    // The late poll from the replaced child ends false, but it changes nothing: the service stays
    // connected and keeps child "b"'s list of one instance.
    QVERIFY(!test::runTask(std::move(latePoll), 10s));
    QVERIFY(rig.cli.isConnected());
    QCOMPARE(rig.cli.instances().size(), 1);
    rig.stop();
}

void TestRemoteDevCliWithFakeCli::chattyChildStaysHealthy()
{
    Rig rig;
    // Every request makes the child write 4 MiB to stdout and 1 MiB to stderr; four polls in a row
    // must still succeed and the child must still run.
    rig.start(rig.invocation(QJsonObject{{"stdoutBytes", 4 * 1024 * 1024},
                                         {"stderrBytes", 1024 * 1024},
                                         {"outputEveryRequest", true}}));
    for (int round = 0; round < 4; ++round) {
        QTRY_VERIFY_WITH_TIMEOUT(!rig.cli.isPolling(), 10000);
        QVERIFY(drive(rig.clock, rig.cli.poll()));
    }
    QVERIFY(rig.cli.isRunning());
    rig.stop();
}

void TestRemoteDevCliWithFakeCli::stopEscalatesAndEndsTheTree()
{
    Rig rig;
    // The child ignores both closed input and SIGTERM and starts a code-server child of its own,
    // so only the last stop step can end the tree.
    rig.start(rig.invocation(
        QJsonObject{{"ignoreStdinClose", true}, {"ignoreSigterm", true}, {"spawnChild", true}}));
    const QList<QJsonObject> spawned =
        waitForFakeRemoteDevEvents(rig.recordPath(), u"codeServer", 1, 10s);
    QCOMPARE(spawned.size(), 1);
    const qint64 codeServerPid = spawned.first().value("codeServerPid").toInteger();
    const qint64 cliPid = spawned.first().value("pid").toInteger();
    QVERIFY(processAlive(codeServerPid));

    bool stopped = false;
    // References come in as parameters, not captures, and both rig.cli and stopped outlive the
    // task; QCoro tasks start eagerly, so the stop begins right here and the flag is set only once
    // it returns.
    auto stopping = [](RemoteDevCliService &cli, bool &flag) -> QCoro::Task<> {
        co_await cli.stop();
        flag = true;
    }(rig.cli, stopped);

    QVERIFY(!waitForFakeRemoteDevEvents(rig.recordPath(), u"stdinClosed", 1, 10s).isEmpty());
    // Timeline on the manual clock: 19900 ms after input closed there is still no SIGTERM; 100 ms
    // later, at 20000 ms, SIGTERM arrives; the short real waits let anything that would fire show
    // up before the checks.
    rig.clock.advance(19900ms);
    QTest::qWait(300);
    QVERIFY(fakeRemoteDevEvents(rig.recordPath(), u"sigterm").isEmpty());
    rig.clock.advance(100ms);
    QVERIFY(!waitForFakeRemoteDevEvents(rig.recordPath(), u"sigterm", 1, 10s).isEmpty());
    // After SIGTERM, 1900 ms pass with the stop still pending and the CLI alive; the next 100 ms,
    // 2000 ms in all, bring the last step, which ends the CLI and its code-server.
    rig.clock.advance(1900ms);
    QTest::qWait(300);
    QVERIFY(!stopped);
    QVERIFY(processAlive(cliPid));
    rig.clock.advance(100ms);
    QTRY_VERIFY_WITH_TIMEOUT(stopped, 10000);
    // The last step ended the CLI and the code-server it started.
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(codeServerPid), 10000);
    QVERIFY(!rig.cli.hasProcess());
}

void TestRemoteDevCliWithFakeCli::actions()
{
    Rig rig;
    // An action before any start fails at once with the hint to start first.
    const QString whileStopped =
        failureOf([&] { drive(rig.clock, rig.cli.projectAction("a", "p", "start")); });
    QCOMPARE(whileStopped, "Remote-Entwicklung zuerst starten.");

    rig.start(rig.invocation({}));
    const core::Json reply =
        drive(rig.clock, rig.cli.projectAction("group/app one", "p-1", "start"));
    QVERIFY(reply.is_object());
    QList<QJsonObject> posts;
    for (const QJsonObject &event : fakeRemoteDevEvents(rig.recordPath(), u"request")) {
        if (event.value("method").toString() == "POST")
            posts << event;
    }
    QCOMPARE(posts.size(), 1);
    // The slug is percent-encoded as one path segment, "/" to %2F and space to %20, while the
    // child's decoded slug and the JSON body carrying projectId are checked separately.
    QCOMPARE(posts.first().value("target").toString(), "/projects/group%2Fapp%20one/start");
    QCOMPARE(posts.first().value("slug").toString(), "group/app one");
    QCOMPARE(posts.first().value("contentType").toString(), "application/json");
    QCOMPARE(posts.first().value("body").toObject(), QJsonObject({{"projectId", "p-1"}}));
    // The list was read again after the action: the stand-in now runs the project.
    QVERIFY(std::any_of(rig.cli.instances().begin(), rig.cli.instances().end(),
                        [](const core::Json &instance) {
                            return instance.value("projectSlug", std::string()) == "group/app one";
                        }));

    // A 409 with a text body is turned into a failure that ends with that body text.
    rig.writeScenario(QJsonObject{{"actionCode", 409}, {"actionBody", "port busy"}});
    const QString refused =
        failureOf([&] { drive(rig.clock, rig.cli.projectAction("a", "p", "stop")); });
    QCOMPARE(refused, "Projektaktion wurde vom Trelvix CLI abgelehnt: port busy");
    rig.stop();
}

void TestRemoteDevCliWithFakeCli::codeServerAvailable_data()
{
    // Only a literal "true" from the tools query counts as available; "false", unparsable output,
    // a failing call and a call hanging past the tools limit all give false.
    QTest::addColumn<QString>("tools");
    QTest::addColumn<bool>("available");
    QTest::newRow("true") << "true" << true;
    QTest::newRow("false") << "false" << false;
    QTest::newRow("garbage") << "garbage" << false;
    QTest::newRow("fails") << "fail" << false;
    QTest::newRow("hangs") << "hang" << false;
}

void TestRemoteDevCliWithFakeCli::codeServerAvailable()
{
    QFETCH(QString, tools);
    QFETCH(bool, available);
    Rig rig;
    // Found as ~/.local/bin/tq.
    QVERIFY(QDir(rig.dir.path()).mkpath(".local/bin"));
    // Symlinks the child program as ~/.local/bin/tq under the rig's HOME, since this query does
    // not go through Rig::invocation.
    QVERIFY(QFile::link(test::fakeRemoteDevCliProgram(), rig.path(".local/bin/tq")));
    rig.writeScenario(QJsonObject{{"tools", tools}, {"hangMs", 8000}});
    // Without an invocation to carry them, the scenario and record variables go into this
    // process's environment and are removed right after the call so later tests do not inherit
    // them.
    qputenv(test::kFakeRemoteDevScenarioVariable, rig.scenarioPath().toUtf8());
    qputenv(test::kFakeRemoteDevRecordVariable, rig.recordPath().toUtf8());
    const bool answer = test::runTask(rig.cli.codeServerAvailable(), 20s);
    qunsetenv(test::kFakeRemoteDevScenarioVariable);
    qunsetenv(test::kFakeRemoteDevRecordVariable);
    QCOMPARE(answer, available);
    // Exactly one tools event: the answer comes from a single call of the program.
    QCOMPARE(fakeRemoteDevEvents(rig.recordPath(), u"tools").size(), 1);
}

// Runs the tests with a QCoreApplication, since no widgets are needed.
QTEST_GUILESS_MAIN(TestRemoteDevCliWithFakeCli)
#include "tst_remote_dev_cli_with_fake_cli.moc"
