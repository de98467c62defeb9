#include "agent_plugin_install.h"

#include "clocked_process_wait.h"
#include "executable_resolver.h"

#include "core/errors.h"
#include "core/logging/kx_logger.h"
#include "core/platform/process_output.h"
#include "core/platform/process_runner.h"

#include <QStringList>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace quorrel::workspace {

using namespace Qt::StringLiterals;

namespace {

// Built here, outside the coroutine: GCC 12 miscompiles string literals in their expressions.
const QStringList candidateNames{u"trelvix"_s, u"zv"_s, u"tq"_s};
const QString exitFailedText =
    u"KI-Skills konnten nicht installiert werden (trelvix agent install)."_s;
const QString droppedContext = u"[AgentPlugin] agent install failed"_s;

// The command has no limit of its own; this one only keeps a hung tool from waiting forever.
constexpr std::chrono::milliseconds agentInstallTimeLimit = std::chrono::minutes(10);
// How long a tree killed at the limit may take to report its end.
constexpr std::chrono::milliseconds killedEndLimit = std::chrono::seconds(10);

QString failedText(const QString &reason)
{
    return u"KI-Skills konnten nicht installiert werden ("_s + reason + u")."_s;
}

core::ProcessCommand agentInstallCommand(const QString &executable)
{
    return core::ProcessCommand{.program = executable, .arguments = {u"agent"_s, u"install"_s}};
}

void logKilledAtLimit()
{
    core::KxLogger::warning(u"[AgentPlugin] agent install passed its time limit and was killed"_s);
}

// Waits for the started process and hands back its result with both outputs. A process that
// passes the limit is killed with its tree and reads as TimedOut, as under ProcessRunner::run().
QCoro::Task<core::ProcessResult> waitWithLimit(core::RunningProcess &process,
                                               std::shared_ptr<CollectedOutput> output)
{
    auto waiting = process.waitForFinished(agentInstallTimeLimit);
    core::ProcessResult result = co_await std::move(waiting);
    if (result.outcome == core::ProcessOutcome::TimedOut && process.isRunning()) {
        logKilledAtLimit();
        process.killTree();
        auto ending = process.waitForFinished(killedEndLimit);
        co_await std::move(ending);
        result.outcome = core::ProcessOutcome::TimedOut;
        result.exitCode = -1;
    }
    result.standardOutput = output->standardOutput;
    result.standardError = output->standardError;
    co_return result;
}

// The part after the last line break of both outputs joined and trimmed; none when blank.
std::optional<QString> lastOutputLine(const core::ProcessResult &result)
{
    const QString joined = (core::decodeUtf8OrLatin1(result.standardOutput) + u'\n' +
                            core::decodeUtf8OrLatin1(result.standardError))
                               .trimmed();
    if (joined.isEmpty())
        return std::nullopt;
    return joined.mid(joined.lastIndexOf(u'\n') + 1);
}

// A callback that throws must not turn this into a failure of the caller.
void send(const AgentPluginInstaller::MessageCallback &onLine, const QString &text)
{
    if (!onLine)
        return;
    try {
        onLine(text);
    } catch (...) {
        core::KxLogger::dropped(u"[AgentPlugin] message callback failed"_s);
    }
}

} // namespace

AgentPluginInstaller::AgentPluginInstaller(ExecutableResolver &resolver,
                                           core::ProcessRunner &runner)
    : m_resolver(resolver)
    , m_runner(runner)
{}

QCoro::Task<> AgentPluginInstaller::ensureAgentPluginInstalled(MessageCallback onLine,
                                                               ProcessCallback onProcess)
{
    const auto alive = m_lifetime.token();
    try {
        std::optional<QString> executable;
        for (const QString &name : candidateNames) {
            auto resolving = m_resolver.resolveToolPath(name);
            const std::optional<QString> path = co_await std::move(resolving);
            if (!alive)
                co_return;
            if (path && !path->trimmed().isEmpty()) {
                executable = path;
                break;
            }
        }
        if (!executable)
            co_return;
        const core::ProcessCommand command = agentInstallCommand(*executable);
        const std::unique_ptr<core::RunningProcess> process = m_runner.start(command);
        // As under run(): a tool that asks for input gets its end at once instead of waiting.
        process->closeStandardInput();
        const auto output = std::make_shared<CollectedOutput>();
        Connections connections;
        collectOutput(*process, output, connections);
        if (onProcess)
            onProcess(*process);
        auto waiting = waitWithLimit(*process, output);
        const core::ProcessResult result = co_await std::move(waiting);
        connections.disconnectAll();
        if (!alive)
            co_return;
        if (result.outcome == core::ProcessOutcome::FailedToStart) {
            send(onLine, failedText(result.errorText));
            co_return;
        }
        if (const std::optional<QString> line = lastOutputLine(result))
            send(onLine, *line);
        if (!result.succeeded())
            send(onLine, exitFailedText);
    } catch (...) {
        core::KxLogger::dropped(droppedContext);
        send(onLine, failedText(core::describeException(std::current_exception()).message));
    }
}

} // namespace quorrel::workspace
