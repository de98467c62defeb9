#pragma once

#include "main_window/main_window_actions.h"

#include <QObject>
#include <QSet>

namespace quorrel::main_window {

struct MainWindowContext;

// The main window's side of installing: the request and its guards, the finished tasks with
// their re-checks and notifications, and the Docker Desktop confirmation.
// SEAM: the install-flow work replaces this with the full flow.
class InstallFlow final : public QObject, public ToolInstallRequests
{
    Q_OBJECT
public:
    explicit InstallFlow(const MainWindowContext &context, QObject *parent = nullptr);
    ~InstallFlow() override;

    // The Git set-up that installed Git needing attention opens; may stay null.
    void setGitSetup(GitSetupActions *git);

    QCoro::Task<workspace::ToolInstallTaskPtr>
    installTool(workspace::DeveloperToolStatus tool, bool skipGitBashCheck = false) override;
    QCoro::Task<bool> ensureGitBashForWindows() override;

    // The executable keys being re-checked after an install; the set-up view shows them.
    QSet<QString> verifyingExecutables() const;

signals:
    void verifyingChanged();

private:
    GitSetupActions *m_git = nullptr;
};

} // namespace quorrel::main_window
