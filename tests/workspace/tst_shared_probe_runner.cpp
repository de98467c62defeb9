/*
 * Checks SharedProbeRunner, which wraps a process runner so that, while a SharingScope is open,
 * run() calls with equal commands share one process and its result. A call made while an equal
 * command is still running joins it, and a later call in the scope gets the stored answer, whether
 * it failed or not. Commands that differ in any field run apart. Scopes nest, and the stored
 * answers are dropped when the outermost one closes. Outside any scope, and for start() at any
 * time, each call runs its own process.
 */
#include "workspace/shared_probe_runner.h"

#include "support/coro_test.h"
#include "support/fake_process_runner.h"

#include <QTest>

#include <chrono>

using namespace std::chrono_literals;
using quorrel::core::ProcessCommand;
using quorrel::core::ProcessResult;
using quorrel::test::FakeProcessRunner;
using quorrel::test::runTask;
using quorrel::workspace::SharedProbeRunner;

namespace {

// The probe most tests repeat; equal copies of it are what the runner shares.
ProcessCommand dockerInfo()
{
    return ProcessCommand{.program = "docker", .arguments = {"info", "--format", "{{.ServerVersion}}"}};
}

// Both tasks are started before either is awaited, as the inventory's entries run.
QList<ProcessResult> runTogether(SharedProbeRunner &shared, ProcessCommand first,
                                 ProcessCommand second)
{
    // Creating both tasks before awaiting either lets the second call arrive while the first is
    // still running.
    auto firstTask = shared.run(std::move(first));
    auto secondTask = shared.run(std::move(second));
    const ProcessResult a = runTask(std::move(firstTask));
    const ProcessResult b = runTask(std::move(secondTask));
    return {a, b};
}

} // namespace

class SharedProbeRunnerTest : public QObject
{
    Q_OBJECT
private slots:
    void overlappingAndLaterCallsShareOneProcess()
    {
        FakeProcessRunner runner;
        // The 30 ms delay keeps the first process running when the second call arrives.
        runner.expect("docker", {"info", "--format", "{{.ServerVersion}}"})
            .reply({.standardOutput = "28.2.2\n", .delay = 30ms});
        SharedProbeRunner shared(runner);
        const SharedProbeRunner::SharingScope scope(shared);

        const QList<ProcessResult> answers = runTogether(shared, dockerInfo(), dockerInfo());
        // This call starts after the first answer is in, so it shows that a stored result is
        // reused, not just a running process.
        const ProcessResult later = runTask(shared.run(dockerInfo()));

        QCOMPARE(runner.calls().size(), 1);
        // processesRun counts the processes the shared runner started: one for three calls here.
        QCOMPARE(shared.processesRun(), 1);
        for (const ProcessResult &answer : {answers[0], answers[1], later}) {
            QVERIFY(answer.succeeded());
            QCOMPARE(answer.standardOutput, QByteArray("28.2.2\n"));
        }
    }

    void commandsThatDifferAnywhereRunApart_data()
    {
        QTest::addColumn<int>("variant");
        QTest::newRow("arguments") << 0;
        QTest::newRow("environment") << 1;
        QTest::newRow("working folder") << 2;
        QTest::newRow("time limit") << 3;
        QTest::newRow("standard input") << 4;
    }
    void commandsThatDifferAnywhereRunApart()
    {
        QFETCH(int, variant);
        // Changing one field at a time shows that each field must be equal for two commands to
        // share.
        ProcessCommand other = dockerInfo();
        switch (variant) {
        case 0: other.arguments = QStringList{"--version"}; break;
        case 1: other.environment.insert("DOCKER_HOST", "tcp://127.0.0.1:1"); break;
        case 2: other.workingFolder = "/tmp"; break;
        case 3: other.timeout = 8s; break;
        case 4: other.standardInput = "y\n"; break;
        }
        FakeProcessRunner runner;
        // One repeatable expectation answers both commands whatever their arguments, so a refusal
        // to share shows as a second call.
        runner.expect("docker", FakeProcessRunner::anyArguments()).repeatedly().reply({.exitCode = 0});
        SharedProbeRunner shared(runner);
        const SharedProbeRunner::SharingScope scope(shared);

        runTogether(shared, dockerInfo(), other);

        QCOMPARE(runner.calls().size(), 2);
        QCOMPARE(shared.processesRun(), 2);
    }

    void aFailedAnswerIsSharedToo()
    {
        FakeProcessRunner runner;
        runner.expect("where", {"docker"}).reply({.exitCode = 1});
        SharedProbeRunner shared(runner);
        const SharedProbeRunner::SharingScope scope(shared);
        const ProcessCommand where{.program = "where", .arguments = {"docker"}};

        // Exit code 1 is stored and handed out again like a success.
        QCOMPARE(runTask(shared.run(where)).exitCode, 1);
        QCOMPARE(runTask(shared.run(where)).exitCode, 1);
        QCOMPARE(runner.calls().size(), 1);
    }

    void withoutAScopeEveryCallRunsAndAClosedScopeForgets()
    {
        FakeProcessRunner runner;
        runner.expect("where", {"docker"}).repeatedly().reply({.exitCode = 1});
        SharedProbeRunner shared(runner);
        const ProcessCommand where{.program = "where", .arguments = {"docker"}};

        runTask(shared.run(where));
        runTask(shared.run(where));
        // With no scope open, both calls reach the runner.
        QCOMPARE(runner.calls().size(), 2);
        {
            const SharedProbeRunner::SharingScope outer(shared);
            {
                const SharedProbeRunner::SharingScope inner(shared);
                runTask(shared.run(where));
            }
            runTask(shared.run(where)); // the outer scope still shares
        }
        // The inner and outer scopes together ran one process, so closing the inner scope kept the
        // answer.
        QCOMPARE(runner.calls().size(), 3);
        runTask(shared.run(where));
        // Once the outer scope has closed, the answer is gone and the command runs again.
        QCOMPARE(runner.calls().size(), 4);
    }

    void startedProcessesAreNeverShared()
    {
        FakeProcessRunner runner;
        runner.expect("docker", {"pull", "codercom/code-server:latest"}).repeatedly().reply({});
        SharedProbeRunner shared(runner);
        const SharedProbeRunner::SharingScope scope(shared);
        const ProcessCommand pull{.program = "docker", .arguments = {"pull", "codercom/code-server:latest"}};

        // start returns a handle to a running process instead of a result, and each call gets its
        // own.
        auto first = shared.start(pull);
        auto second = shared.start(pull);

        QVERIFY(first && second);
        QCOMPARE(runner.calls().size(), 2);
        // Started processes are not counted by processesRun.
        QCOMPARE(shared.processesRun(), 0);
    }
};

QTEST_GUILESS_MAIN(SharedProbeRunnerTest)
#include "tst_shared_probe_runner.moc"
