#include "main_window/install/install_flow.h"

#include "core/logging/kx_logger.h"

namespace quorrel::main_window {

QCoro::Task<> waitForInstall(workspace::ToolInstallTaskPtr task)
{
    // SEAM: replaced by the install flow.
    Q_UNUSED(task);
    co_return;
}

InstallFlow::InstallFlow(const MainWindowContext &, QObject *parent)
    : QObject(parent)
{}

InstallFlow::~InstallFlow() = default;

void InstallFlow::setGitSetup(GitSetupActions *git)
{
    m_git = git;
}

QCoro::Task<workspace::ToolInstallTaskPtr>
InstallFlow::installTool(workspace::DeveloperToolStatus tool, bool)
{
    core::KxLogger::info(
        QStringLiteral("[Install] install requested for %1, not queued").arg(tool.executable));
    co_return workspace::ToolInstallTaskPtr();
}

QCoro::Task<bool> InstallFlow::ensureGitBashForWindows()
{
    co_return true;
}

QSet<QString> InstallFlow::verifyingExecutables() const
{
    return {};
}

} // namespace quorrel::main_window
