#pragma once

#include "developer_tool_status.h"
#include "core/async/lifetime_guard.h"
#include "windows_docker_desktop_setup.h"

#include <QCoroTask>
#include <QList>

namespace quorrel::core {
class Clock;
class Environment;
class FileSystem;
class ProcessRunner;
} // namespace quorrel::core

namespace quorrel::workspace {

struct DeveloperWorkspaceSnapshot;
struct WorkspaceProject;

// The one workspace service of the program, through which the windows reach the workspace's
// operations on this computer.
class DeveloperWorkspaceService final
{
public:
    DeveloperWorkspaceService(core::FileSystem &files, const core::Environment &environment,
                              core::ProcessRunner &processes, core::Clock &clock);

    // The project's required tools that are neither installed nor have an update available.
    QList<DeveloperToolStatus> missingToolsForProject(const DeveloperWorkspaceSnapshot &snapshot,
                                                      const WorkspaceProject &project) const;

    // Brings Docker Desktop forward while an install waits for the user to confirm something in
    // it: merges its first-run settings, starts it visibly, focuses its window once more.
    // Whether it was started; a failure to write its settings throws.
    QCoro::Task<bool> revealDockerDesktopOnWindows();

private:
    // Starts Docker Desktop from its known places and, when it started, focuses it.
    QCoro::Task<bool> startDockerDesktopOnWindows();

    const core::Environment &m_environment;
    WindowsDockerDesktopSetup m_dockerDesktop;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::workspace
