/*
 * Fakes process launching for tests. A test registers expectations: a program with exact arguments
 * or a predicate, optional native arguments, and a scripted reply. run, start and startDetached
 * first check core::refusalToStart, then take the first matching expectation in registration
 * order. Every call is logged, whether refused or not. A call with no match goes to the
 * unexpected-call handler. run delivers its scripted result after the scripted delay or the
 * command's time limit. start returns a FakeRunningProcess that replays its output on a timer, one
 * step per timer shot, until it finishes or is stopped.
 */
#include "fake_process_runner.h"

#include "core/platform/clock.h"

#include <QTest>

#include <QCoroTimer>

namespace quorrel::test {

using core::ProcessOutcome;
using core::ProcessResult;
using core::ProcessCommand;

namespace {

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString commandText(const QString &program, const QStringList &arguments)
{
    QStringList parts{quoted(program)};
    for (const QString &argument : arguments)
        parts.append(quoted(argument));
    return parts.join(QLatin1Char(' '));
}

QString kindText(FakeProcessRunner::CallKind kind)
{
    switch (kind) {
    case FakeProcessRunner::CallKind::Run:
        return QStringLiteral("run");
    case FakeProcessRunner::CallKind::Start:
        return QStringLiteral("start");
    case FakeProcessRunner::CallKind::StartDetached:
        return QStringLiteral("startDetached");
    }
    return {};
}

// Output goes into the result only when withOutput is set. run passes true, while a started
// process has already sent its output as signals and finishes with false. Joined chunks take
// precedence over standardOutput, so chunks "a" and "b" give "ab" whatever standardOutput holds.
ProcessResult resultOf(const ScriptedProcess &script, bool withOutput)
{
    ProcessResult result;
    result.outcome = script.outcome;
    result.exitCode = script.exitCode;
    result.errorText = script.errorText;
    if (withOutput) {
        result.standardOutput =
            script.outputChunks.isEmpty() ? script.standardOutput : script.outputChunks.join();
        result.standardError = script.standardError;
    }
    return result;
}

} // namespace

FakeRunningProcess::FakeRunningProcess(ScriptedProcess script, qint64 processId)
    : m_script(std::move(script))
    , m_processId(processId)
{
    // A script with a plain standardOutput and no chunks is replayed as one chunk, so step has a
    // single path for output.
    if (m_script.outputChunks.isEmpty() && !m_script.standardOutput.isEmpty())
        m_script.outputChunks.append(m_script.standardOutput);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &FakeRunningProcess::step);
    m_timer.start(m_script.delay);
}

std::unique_ptr<FakeRunningProcess> FakeRunningProcess::failedToStart(QString errorText)
{
    // The process gets id 0, and its first step reports the failed start with no output.
    ScriptedProcess script{.outcome = ProcessOutcome::FailedToStart, .exitCode = -1};
    script.errorText = std::move(errorText);
    return std::make_unique<FakeRunningProcess>(std::move(script), 0);
}

// Each timer shot does one thing: it emits the next stdout chunk, then stderr at most once, then
// finishes. For example, two chunks plus stderr take four steps: chunk, chunk, stderr, finish.
// Without stderr it takes three steps.
void FakeRunningProcess::step()
{
    if (m_script.outcome == ProcessOutcome::FailedToStart) {
        deliverFinished(resultOf(m_script, false));
        return;
    }
    if (m_nextChunk < m_script.outputChunks.size()) {
        const QByteArray chunk = m_script.outputChunks.at(m_nextChunk++);
        // The timer is restarted before the signal is emitted, so a slot that stops the process
        // during the signal also cancels this next step.
        m_timer.start(0);
        emit standardOutputReceived(chunk);
        return;
    }
    // m_nextChunk moves one past the chunk count here. This marks that stderr has had its turn, so
    // stderr is emitted only once.
    if (m_nextChunk == m_script.outputChunks.size()) {
        ++m_nextChunk;
        if (!m_script.standardError.isEmpty()) {
            m_timer.start(0);
            emit standardErrorReceived(m_script.standardError);
            return;
        }
    }
    // With runsUntilKilled, the process stays after its output until terminate, kill or killTree
    // ends it.
    if (!m_script.runsUntilKilled)
        deliverFinished(resultOf(m_script, false));
}

void FakeRunningProcess::write(const QByteArray &data)
{
    // Input is collected only while the process runs and before closeStandardInput; later writes
    // are dropped.
    if (isRunning() && !m_standardInputClosed)
        m_writtenInput.append(data);
}

void FakeRunningProcess::closeStandardInput()
{
    m_standardInputClosed = true;
}

void FakeRunningProcess::terminate()
{
    stop(Stop::Terminate);
}

void FakeRunningProcess::kill()
{
    stop(Stop::Kill);
}

void FakeRunningProcess::killTree()
{
    stop(Stop::KillTree);
}

qint64 FakeRunningProcess::processId() const
{
    return isRunning() ? m_processId : 0;
}

void FakeRunningProcess::stop(Stop how)
{
    // Stopping a process that has ended or never started does nothing, so the observer sees only
    // stops that took effect.
    if (!isRunning() || m_script.outcome == ProcessOutcome::FailedToStart)
        return;
    m_stoppedBy = how;
    if (m_stopObserver)
        m_stopObserver(how);
    m_timer.stop();
    ProcessResult result;
    // Every kind of stop ends as Crashed with the script's killedExitCode. The kind of stop is
    // kept only in m_stoppedBy and passed to the observer.
    result.outcome = ProcessOutcome::Crashed;
    result.exitCode = m_script.killedExitCode;
    // Like a real process, it ends later, not inside the call.
    deliverFinished(result, Delivery::Queued);
}

FakeProcessRunner::ArgumentsMatcher FakeProcessRunner::anyArguments()
{
    return [](const QStringList &) { return true; };
}

FakeProcessRunner::Expectation &FakeProcessRunner::Expectation::ignoringProgramCase()
{
    m_programCase = Qt::CaseInsensitive;
    return *this;
}

FakeProcessRunner::Expectation &FakeProcessRunner::Expectation::repeatedly()
{
    m_repeated = true;
    return *this;
}

FakeProcessRunner::Expectation &
FakeProcessRunner::Expectation::withNativeArguments(const QString &nativeArguments)
{
    m_nativeArguments = nativeArguments;
    return *this;
}

FakeProcessRunner::Expectation &FakeProcessRunner::Expectation::reply(ScriptedProcess reply)
{
    m_reply = std::move(reply);
    return *this;
}

bool FakeProcessRunner::Expectation::matches(const ProcessCommand &command) const
{
    // A one-shot expectation is spent after one use. A second identical call then falls through to
    // a later expectation or counts as unexpected.
    if (!m_repeated && m_uses > 0)
        return false;
    if (command.program.compare(m_program, m_programCase) != 0)
        return false;
    if (command.nativeArguments != m_nativeArguments)
        return false;
    // Native arguments must match exactly, including empty against empty. Exact arguments, when
    // given, take precedence over the predicate.
    return m_arguments ? *m_arguments == command.arguments : m_matcher(command.arguments);
}

QString FakeProcessRunner::Expectation::description() const
{
    const QString native =
        m_nativeArguments.isEmpty() ? QString() : QLatin1Char(' ') + m_nativeArguments;
    return m_arguments ? commandText(m_program, *m_arguments) + native
                       : quoted(m_program) + native + QStringLiteral(" (arguments by predicate)");
}

// By default an unmatched call fails the running test through QTest::qFail.
// setUnexpectedCallHandler replaces this handler, for example to collect the messages instead.
FakeProcessRunner::FakeProcessRunner()
    : m_unexpectedCallHandler(
          [](const QString &message) { QTest::qFail(qPrintable(message), __FILE__, __LINE__); })
{}

FakeProcessRunner::~FakeProcessRunner() = default;

FakeProcessRunner::Expectation &FakeProcessRunner::expect(const QString &program,
                                                          const QStringList &arguments)
{
    // Expectations are held by unique_ptr, so the returned reference stays valid when later expect
    // calls grow the list.
    auto &expectation = *m_expectations.emplace_back(std::make_unique<Expectation>());
    expectation.m_program = program;
    expectation.m_arguments = arguments;
    return expectation;
}

FakeProcessRunner::Expectation &FakeProcessRunner::expect(const QString &program,
                                                          ArgumentsMatcher matcher)
{
    auto &expectation = *m_expectations.emplace_back(std::make_unique<Expectation>());
    expectation.m_program = program;
    expectation.m_matcher = std::move(matcher);
    return expectation;
}

FakeProcessRunner::Expectation *FakeProcessRunner::match(CallKind kind, const ProcessCommand &command)
{
    m_calls.append({kind, command});
    // The first match in registration order wins. A specific expectation must therefore be
    // registered before a broader predicate for the same program.
    for (const auto &expectation : m_expectations) {
        if (expectation->matches(command)) {
            ++expectation->m_uses;
            return expectation.get();
        }
    }
    const QString native =
        command.nativeArguments.isEmpty() ? QString() : QLatin1Char(' ') + command.nativeArguments;
    m_unexpectedCallHandler(
        QStringLiteral("Unexpected process call: %1 %2")
            .arg(kindText(kind), commandText(command.program, command.arguments) + native));
    return nullptr;
}

std::optional<QString> FakeProcessRunner::refused(CallKind kind, const ProcessCommand &command)
{
    std::optional<QString> refusal = core::refusalToStart(command);
    if (refusal)
        m_calls.append({kind, command});
    return refusal;
}

QCoro::Task<ProcessResult> FakeProcessRunner::run(ProcessCommand command)
{
    if (std::optional<QString> refusal = refused(CallKind::Run, command)) {
        ProcessResult result;
        result.outcome = ProcessOutcome::FailedToStart;
        result.errorText = *refusal;
        co_return result;
    }
    const Expectation *expectation = match(CallKind::Run, command);
    if (!expectation) {
        ProcessResult result;
        result.outcome = ProcessOutcome::FailedToStart;
        result.errorText = QStringLiteral("unexpected call");
        co_return result;
    }
    // Copied before the first suspension: the runner may be gone when the timer fires.
    const ScriptedProcess script = expectation->m_reply;
    // A reply slower than the command's limit ends as TimedOut after exactly the limit. For
    // example, a 500 ms delay with a 100 ms timeout waits 100 ms. When a clock is set, that clock
    // does the wait, so a test can advance it by hand.
    if (command.timeout && script.delay > *command.timeout) {
        if (m_clock)
            co_await m_clock->sleep(*command.timeout);
        else
            co_await QCoro::sleepFor(*command.timeout);
        ProcessResult result;
        result.outcome = ProcessOutcome::TimedOut;
        result.errorText =
            QStringLiteral("The time limit of %1 ms passed.").arg(command.timeout->count());
        co_return result;
    }
    // The scripted delay itself is waited on a real timer, not on the clock.
    if (script.delay.count() > 0)
        co_await QCoro::sleepFor(script.delay);
    co_return resultOf(script, true);
}

std::unique_ptr<core::RunningProcess> FakeProcessRunner::start(ProcessCommand command)
{
    if (std::optional<QString> refusal = refused(CallKind::Start, command))
        return FakeRunningProcess::failedToStart(*refusal);
    const Expectation *expectation = match(CallKind::Start, command);
    std::unique_ptr<FakeRunningProcess> process =
        expectation ? std::make_unique<FakeRunningProcess>(expectation->m_reply, m_nextProcessId++)
                    : FakeRunningProcess::failedToStart(QStringLiteral("unexpected call"));
    // The command's standard input becomes the process's first write.
    if (!command.standardInput.isEmpty())
        process->write(command.standardInput);
    process->setStopObserver(
        [stopped = m_stopped, program = command.program](FakeRunningProcess::Stop how) {
            stopped->append({program, how});
        });
    // The caller owns the process; the runner keeps only a raw pointer to it.
    m_started.append(process.get());
    return process;
}

bool FakeProcessRunner::startDetached(const ProcessCommand &command)
{
    if (refused(CallKind::StartDetached, command))
        return false;
    const Expectation *expectation = match(CallKind::StartDetached, command);
    // A detached start succeeds when an expectation matches and its reply is not a failed start.
    // The delay and output of the reply play no part.
    return expectation && expectation->m_reply.outcome != ProcessOutcome::FailedToStart;
}

QStringList FakeProcessRunner::unconsumedExpectations() const
{
    QStringList descriptions;
    for (const auto &expectation : m_expectations) {
        // An expectation used at least once counts as consumed, whether repeated or not. Only
        // unused expectations are listed, by their descriptions.
        if (expectation->m_uses == 0)
            descriptions.append(expectation->description());
    }
    return descriptions;
}

void FakeProcessRunner::setUnexpectedCallHandler(std::function<void(const QString &)> handler)
{
    m_unexpectedCallHandler = std::move(handler);
}

} // namespace quorrel::test
