#pragma once

#include "main_window/install/install_flow_controller.h"
#include "main_window/install/install_queue_views.h"
#include "main_window/main_window_actions.h"

#include <QObject>
#include <QSet>

#include <memory>

namespace quorrel::main_window {

struct MainWindowContext;

// The main window's side of installing: the request and its guards, the finished tasks with
// their re-checks and notifications, and the Docker Desktop confirmation. The decisions are
// InstallFlowController's; this binds them to the window's dialogs, snack bars and
// notifications. Without the program's install queue and workspace service (a bench) it
// queues nothing.
class InstallFlow final : public QObject, public ToolInstallRequests
{
    Q_OBJECT
public:
    explicit InstallFlow(const MainWindowContext &context, QObject *parent = nullptr);
    ~InstallFlow() override;

    // The Git set-up that installed Git needing attention opens; may stay null.
    void setGitSetup(GitSetupActions *git);

    QCoro::Task<workspace::ToolInstallTaskPtr> installTool(workspace::DeveloperToolStatus tool,
                                                           bool skipGitBashCheck = false) override;
    QCoro::Task<bool> ensureGitBashForWindows() override;

    // The executable keys being re-checked after an install; the set-up view shows them.
    QSet<QString> verifyingExecutables() const;
    // The task's details over the window; not waited for. Nothing without a queue.
    void openTaskDetails(const workspace::ToolInstallTaskPtr &task);
    // What the queue dialog and the task details reach outside the queue.
    InstallQueueViewServices queueViewServices() const;

signals:
    void verifyingChanged();

private:
    class Port;
    class Workspace;

    const MainWindowContext &m_context;
    std::unique_ptr<Port> m_port;
    std::unique_ptr<Workspace> m_workspace;
    std::unique_ptr<InstallFlowController> m_controller;
    GitSetupActions *m_git = nullptr;
};

} // namespace quorrel::main_window
