#pragma once

#include "core/deep_links/platform_app_deep_link.h"
#include "workspace/tool_install_queue.h"
#include "workspace/workspace_model.h"

#include <QCoroTask>

// The actions one part of the main window offers the others. Each part implements its own;
// callers and their tests hold only these.
namespace quorrel::main_window {

// The install flow (install/install_flow.h).
class ToolInstallRequests
{
public:
    virtual ~ToolInstallRequests() = default;
    // Runs the guards and queues the tool; the queued (or already active) task, null when
    // nothing was queued.
    virtual QCoro::Task<workspace::ToolInstallTaskPtr>
    installTool(workspace::DeveloperToolStatus tool, bool skipGitBashCheck = false) = 0;
    // True when Git Bash is present; otherwise offers to install Git and answers false.
    virtual QCoro::Task<bool> ensureGitBashForWindows() = 0;
};

// Completes once the task has finished (at once when it has).
QCoro::Task<> waitForInstall(workspace::ToolInstallTaskPtr task);

// The Git set-up and GitLab token dialogs (git_setup/git_setup.h).
class GitSetupActions
{
public:
    virtual ~GitSetupActions() = default;
    // Returns once the set-up dialog is closed and the Git status is patched.
    virtual QCoro::Task<> configureGit() = 0;
    virtual QCoro::Task<> showGitlabTokenInfo() = 0;
};

// Opening and cloning projects (projects/project_opening.h).
class ProjectActions
{
public:
    virtual ~ProjectActions() = default;
    virtual QCoro::Task<> openProjectWithDefaultTool(workspace::WorkspaceProject project) = 0;
    // The details dialog; returns when it is closed.
    virtual QCoro::Task<> openProjectDetails(workspace::WorkspaceProject project) = 0;
    // An open-with link: waits up to 25 s for a snapshot, then opens the project in the tool.
    virtual QCoro::Task<> openProjectFromDeepLink(core::PlatformAppDeepLink link) = 0;
};

} // namespace quorrel::main_window
