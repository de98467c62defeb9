/*
 * Wraps a process runner so that, while at least one SharingScope is open, run() calls with equal
 * commands are served by one process. Each command is reduced to a key string, and the key maps to
 * a shared Probe. The Probe holds the shared task and, once the first run has finished, its
 * result. Callers that arrive during the run await the same task, and later callers get the stored
 * result. Closing the last scope empties the map.
 */
#include "shared_probe_runner.h"

#include "core/async/shared_task.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace quorrel::workspace {

namespace {

// Every field that can change what the process does or how long it may take.
QString probeKey(const core::ProcessCommand &command)
{
    // Arguments are joined with NUL and the parts with U+0001, so ["a b"] and ["a","b"] give
    // different keys ("a b" against "a\0b"). Standard input goes in as hex so that any bytes fit
    // in the string.
    QStringList parts{command.program, command.arguments.join(QChar(0)), command.nativeArguments,
                      command.replaceEnvironment ? QStringLiteral("replace") : QString(),
                      command.workingFolder, QString::fromLatin1(command.standardInput.toHex())};
    for (auto it = command.environment.cbegin(); it != command.environment.cend(); ++it)
        parts << it.key() + QLatin1Char('=') + it.value();
    // An empty timeout part means no limit; onTimeout enters as its enum number.
    parts << (command.timeout ? QString::number(command.timeout->count()) : QString())
          << QString::number(static_cast<int>(command.onTimeout));
    return parts.join(QChar(1));
}

} // namespace

struct SharedProbeRunner::Probe
{
    core::SharedTask<core::ProcessResult> task;
    std::optional<core::ProcessResult> answer;
};

SharedProbeRunner::SharingScope::SharingScope(SharedProbeRunner &runner)
    : m_runner(runner)
{
    ++m_runner.m_openScopes;
}

SharedProbeRunner::SharingScope::~SharingScope()
{
    // Nested scopes only count up, so answers survive until the outermost scope closes.
    if (--m_runner.m_openScopes == 0)
        m_runner.m_probes.clear(); // runs still under way keep their own entry alive
}

SharedProbeRunner::SharedProbeRunner(core::ProcessRunner &runner)
    : m_runner(runner)
{}

SharedProbeRunner::~SharedProbeRunner() = default;

QCoro::Task<core::ProcessResult> SharedProbeRunner::run(core::ProcessCommand command)
{
    // With no scope open, nothing is keyed, stored or counted.
    if (m_openScopes == 0)
        co_return co_await m_runner.run(std::move(command));
    const QString key = probeKey(command);
    // value() gives a null pointer for an unknown key, which starts a new Probe.
    std::shared_ptr<Probe> probe = m_probes.value(key);
    if (!probe) {
        probe = std::make_shared<Probe>();
        m_probes.insert(key, probe);
    }
    // A stored answer is returned without starting any process.
    if (probe->answer)
        co_return std::as_const(*probe->answer);
    // Only the caller that starts the shared task adds to the count; callers that join the running
    // task do not.
    const bool first = !probe->task.isRunning();
    if (first)
        ++m_processesRun;
    core::ProcessRunner &runner = m_runner;
    // The lambda holds its own copy of the command and refers to the underlying runner, not to
    // this object.
    std::function<QCoro::Task<core::ProcessResult>()> start = [&runner, command] {
        return runner.run(command);
    };
    core::ProcessResult result = co_await probe->task.run(std::move(start));
    // Only the first caller to finish stores its result; the answer of later callers does not
    // replace it.
    if (!probe->answer)
        probe->answer = result;
    co_return result;
}

std::unique_ptr<core::RunningProcess> SharedProbeRunner::start(core::ProcessCommand command)
{
    return m_runner.start(std::move(command));
}

bool SharedProbeRunner::startDetached(const core::ProcessCommand &command)
{
    return m_runner.startDetached(command);
}

} // namespace quorrel::workspace
