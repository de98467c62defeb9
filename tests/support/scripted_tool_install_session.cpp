/*
 * Wraps a ToolInstallReporter so that a test can play the install engine. The test hands session()
 * to the code under test, feeds it records with push, and ends the operation through either
 * finishWith or endWithoutFinalRecord. When the constructor allows cancelling, each cancel request
 * increments a counter that the callback shares with cancelCount.
 */
#include "support/scripted_tool_install_session.h"

namespace quorrel::test {

ScriptedToolInstallSession::ScriptedToolInstallSession(bool cancellable)
{
    if (cancellable)
        m_reporter.acceptCancel([cancels = m_cancels] { ++*cancels; });
}

workspace::ToolInstallSession ScriptedToolInstallSession::session() const
{
    return m_reporter.session();
}

void ScriptedToolInstallSession::push(workspace::ToolInstallProgress record)
{
    m_reporter.report(std::move(record));
}

void ScriptedToolInstallSession::finishWith(workspace::ToolInstallProgress last)
{
    workspace::finishToolInstall(m_reporter, std::move(last));
}

void ScriptedToolInstallSession::endWithoutFinalRecord()
{
    // The operation ends with a failed result, so a session that simply stops never reads as a
    // success.
    m_reporter.finish(core::OperationResult::failed(QStringLiteral("records stopped")));
}

bool ScriptedToolInstallSession::isFinished() const
{
    return m_reporter.isFinished();
}

workspace::ToolInstallProgress
ScriptedToolInstallSession::record(QString message, workspace::DeveloperToolInstallState state,
                                   QList<workspace::InstallProgressStep> steps,
                                   std::optional<QString> userActionId)
{
    workspace::ToolInstallProgress progress;
    progress.message = std::move(message);
    progress.state = state;
    progress.steps = std::move(steps);
    progress.userActionId = std::move(userActionId);
    return progress;
}

} // namespace quorrel::test
