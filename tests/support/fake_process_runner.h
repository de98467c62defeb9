#pragma once

#include "core/platform/process_runner.h"

#include <QList>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace quorrel::core {
class Clock;
} // namespace quorrel::core

namespace quorrel::test {

// What a scripted process does. Written with designated initialisers:
//     {.exitCode = 1, .standardError = "fatal: not a git repository\n"}
struct ScriptedProcess
{
    core::ProcessOutcome outcome = core::ProcessOutcome::Exited;
    qint64 exitCode = 0;
    // run(): the whole output. start(): one chunk, unless outputChunks is given.
    QByteArray standardOutput{};
    QByteArray standardError{};
    // start(): the standard output in these chunks, one timer turn apart. run() joins them.
    QList<QByteArray> outputChunks{};
    QString errorText{};
    // How long the process runs before it ends (run) or before its output starts (start). A time
    // limit of the call shorter than this ends run() with TimedOut at the limit.
    std::chrono::milliseconds delay{0};
    // start(): the process ends only through terminate(), kill() or killTree().
    bool runsUntilKilled = false;
    // The exit code a process ended by terminate(), kill() or killTree() gets (1, as under
    // taskkill /F).
    qint64 killedExitCode = 1;
};

// A started scripted process. It records what the caller wrote and how it was stopped.
class FakeRunningProcess final : public core::RunningProcess
{
    Q_OBJECT
public:
    FakeRunningProcess(ScriptedProcess script, qint64 processId);
    // For a call nobody expected: finishes with FailedToStart.
    static std::unique_ptr<FakeRunningProcess> failedToStart(QString errorText);

    void write(const QByteArray &data) override;
    void closeStandardInput() override;
    void terminate() override;
    void kill() override;
    void killTree() override;
    qint64 processId() const override;

    const QByteArray &writtenInput() const { return m_writtenInput; }
    bool standardInputClosed() const { return m_standardInputClosed; }
    enum class Stop { None, Terminate, Kill, KillTree };
    Q_ENUM(Stop)
    Stop stoppedBy() const { return m_stoppedBy; }
    // Told how the process was stopped, also when nobody holds it any more afterwards.
    void setStopObserver(std::function<void(Stop)> observer)
    {
        m_stopObserver = std::move(observer);
    }

private:
    void step();
    void stop(Stop how);

    ScriptedProcess m_script;
    qint64 m_processId;
    QTimer m_timer;
    int m_nextChunk = 0;
    QByteArray m_writtenInput;
    bool m_standardInputClosed = false;
    Stop m_stoppedBy = Stop::None;
    std::function<void(Stop)> m_stopObserver;
};

// A ProcessRunner that records every call and answers from a script. A call that no expectation
// matches fails the running test (QTest::qFail, naming the program and arguments) and ends with
// FailedToStart. What core::refusalToStart() refuses is recorded and ends with FailedToStart
// without consulting the expectations, as the real runner does. Native command lines are taken
// as on Windows.
//
//     FakeProcessRunner runner;
//     runner.expect("git", {"--version"}).reply({.standardOutput = "git version 2.43.0\n"});
//     runner.expect("C:\\Windows\\System32\\where.exe", FakeProcessRunner::anyArguments())
//         .ignoringProgramCase().repeatedly().reply({.exitCode = 1});
//     ... run the code under test ...
//     QCOMPARE(runner.unconsumedExpectations(), QStringList());
class FakeProcessRunner final : public core::ProcessRunner
{
public:
    using ArgumentsMatcher = std::function<bool(const QStringList &)>;
    static ArgumentsMatcher anyArguments();

    class Expectation final
    {
    public:
        Expectation &ignoringProgramCase();
        // Matches any number of calls (at least one, for unconsumedExpectations()).
        Expectation &repeatedly();
        // Matches only commands with this native command line; without it, only commands
        // without one.
        Expectation &withNativeArguments(const QString &nativeArguments);
        Expectation &reply(ScriptedProcess reply);

    private:
        friend class FakeProcessRunner;
        bool matches(const core::ProcessCommand &command) const;
        QString description() const;

        QString m_program;
        std::optional<QStringList> m_arguments;
        ArgumentsMatcher m_matcher;
        QString m_nativeArguments;
        Qt::CaseSensitivity m_programCase = Qt::CaseSensitive;
        bool m_repeated = false;
        int m_uses = 0;
        ScriptedProcess m_reply;
    };

    enum class CallKind { Run, Start, StartDetached };
    struct Call
    {
        CallKind kind;
        core::ProcessCommand command;
    };

    FakeProcessRunner();
    ~FakeProcessRunner() override;

    // Expectations are matched in the order they were added; a used-up one is skipped.
    Expectation &expect(const QString &program, const QStringList &arguments);
    Expectation &expect(const QString &program, ArgumentsMatcher matcher);

    QCoro::Task<core::ProcessResult> run(core::ProcessCommand command) override;
    std::unique_ptr<core::RunningProcess> start(core::ProcessCommand command) override;
    // True unless the matching reply's outcome is FailedToStart.
    bool startDetached(const core::ProcessCommand &command) override;

    // Every call, expected or not, in order.
    const QList<Call> &calls() const { return m_calls; }
    // The processes start() made, while they live.
    QList<QPointer<FakeRunningProcess>> startedProcesses() const { return m_started; }
    // How started processes were stopped, in order, kept after the processes are gone.
    struct Stopped
    {
        QString program;
        FakeRunningProcess::Stop how;
    };
    QList<Stopped> stoppedProcesses() const { return *m_stopped; }
    // Descriptions of the expectations that no call used.
    QStringList unconsumedExpectations() const;

    // Counts the time limit of run() on this clock instead of in real time, so that a test on a
    // manual clock sees a process that passes its limit end when the clock passes it (and no
    // wait of the fake outlives the test).
    void countTimeLimitsOn(core::Clock &clock) { m_clock = &clock; }

    // Replaces the test failure on an unexpected call; for testing this fake itself.
    void setUnexpectedCallHandler(std::function<void(const QString &message)> handler);

private:
    Expectation *match(CallKind kind, const core::ProcessCommand &command);
    // Records a call the real runner would refuse; its reason, or none.
    std::optional<QString> refused(CallKind kind, const core::ProcessCommand &command);

    std::vector<std::unique_ptr<Expectation>> m_expectations;
    QList<Call> m_calls;
    QList<QPointer<FakeRunningProcess>> m_started;
    std::shared_ptr<QList<Stopped>> m_stopped = std::make_shared<QList<Stopped>>();
    std::function<void(const QString &)> m_unexpectedCallHandler;
    qint64 m_nextProcessId = 4000;
    core::Clock *m_clock = nullptr;
};

} // namespace quorrel::test
