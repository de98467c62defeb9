#include "main_window/git_setup/git_setup.h"

#include "core/logging/kx_logger.h"

namespace quorrel::main_window {

GitSetup::GitSetup(const MainWindowContext &, QObject *parent)
    : QObject(parent)
{}

GitSetup::~GitSetup() = default;

QCoro::Task<> GitSetup::configureGit()
{
    core::KxLogger::info(QStringLiteral("[Git] set-up not available yet"));
    co_return;
}

QCoro::Task<> GitSetup::showGitlabTokenInfo()
{
    co_return;
}

} // namespace quorrel::main_window
