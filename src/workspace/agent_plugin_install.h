#pragma once

#include "step_runners.h"

#include "core/async/lifetime_guard.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace quorrel::core {
class ProcessRunner;
} // namespace quorrel::core

namespace quorrel::workspace {

class ExecutableResolver;

// Installs the agent plug-in (the "KI-Skills") of the platform command-line tool by running its
// "agent install" command. The clone session runs it after the tool's install check, the
// start-up after installing the tool.
//
//     co_await agentPlugin.ensureAgentPluginInstalled([](const QString &line) { log(line); });
//
// The collaborators must outlive the object.
class AgentPluginInstaller final
{
public:
    using MessageCallback = std::function<void(const QString &)>;

    AgentPluginInstaller(ExecutableResolver &resolver, core::ProcessRunner &runner);

    // Runs the first of "trelvix", "zv", "tq" that resolves with "agent install". Sends the last
    // line of its output, and one line when it exits non-zero (killed included) or does not
    // start. A tool that cannot be found is silent. Never throws. The started process goes to
    // onProcess before it is waited for, so a caller that cancels can kill its tree; it lives
    // until this call completes. A run past ten minutes is killed.
    QCoro::Task<> ensureAgentPluginInstalled(MessageCallback onLine,
                                             ProcessCallback onProcess = {});

private:
    ExecutableResolver &m_resolver;
    core::ProcessRunner &m_runner;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::workspace
