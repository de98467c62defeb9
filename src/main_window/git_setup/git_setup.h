#pragma once

#include "main_window/main_window_actions.h"

#include <QObject>

#include <memory>

namespace quorrel::main_window {

class GitSetupFlow;
class GitSetupWorkspace;
struct MainWindowContext;

// The Git set-up (identity session, set-up dialog with the token panel, the Git status patch)
// and the GitLab token dialog of the main window.
class GitSetup final : public QObject, public GitSetupActions
{
    Q_OBJECT
public:
    // On the host's workspace service and GitLab access; without them the actions only log.
    explicit GitSetup(const MainWindowContext &context, QObject *parent = nullptr);
    GitSetup(const MainWindowContext &context, std::shared_ptr<GitSetupWorkspace> workspace,
             QObject *parent = nullptr);
    ~GitSetup() override;

    QCoro::Task<> configureGit() override;
    QCoro::Task<> showGitlabTokenInfo() override;
    QCoro::Task<> patchGitToolInSnapshot();

private:
    class WindowPort;

    std::unique_ptr<WindowPort> m_port;
    std::unique_ptr<GitSetupFlow> m_flow;
};

} // namespace quorrel::main_window
