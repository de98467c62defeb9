#include "agent_plugin_install.h"

#include "executable_resolver.h"

#include "core/errors.h"
#include "core/logging/kx_logger.h"
#include "core/platform/process_output.h"
#include "core/platform/process_runner.h"

#include <QStringList>

#include <chrono>
#include <exception>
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

QString failedText(const QString &reason)
{
    return u"KI-Skills konnten nicht installiert werden ("_s + reason + u")."_s;
}

core::ProcessCommand agentInstallCommand(const QString &executable)
{
    return core::ProcessCommand{.program = executable,
                                .arguments = {u"agent"_s, u"install"_s},
                                .timeout = agentInstallTimeLimit,
                                .onTimeout = core::TimeoutPolicy::Kill};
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

QCoro::Task<> AgentPluginInstaller::ensureAgentPluginInstalled(MessageCallback onLine)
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
        auto running = m_runner.run(command);
        const core::ProcessResult result = co_await std::move(running);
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
