#pragma once

#include "main_window/main_window_actions.h"

#include <QObject>

namespace quorrel::main_window {

struct MainWindowContext;

// The Git set-up (identity session, set-up dialog with the token panel, the Git status patch)
// and the GitLab token dialog of the main window.
// SEAM: the Git set-up work replaces this.
class GitSetup final : public QObject, public GitSetupActions
{
    Q_OBJECT
public:
    explicit GitSetup(const MainWindowContext &context, QObject *parent = nullptr);
    ~GitSetup() override;

    QCoro::Task<> configureGit() override;
    QCoro::Task<> showGitlabTokenInfo() override;
};

} // namespace quorrel::main_window
