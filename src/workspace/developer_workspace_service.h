#pragma once

#include "developer_tool_status.h"
#include "core/async/lifetime_guard.h"
#include "executable_resolver.h"
#include "windows_docker_desktop_setup.h"
#include "windows_nvm.h"

#include <QCoroTask>
#include <QList>

namespace quorrel::core {
class Clock;
class Environment;
class FileSystem;
class HttpClient;
class PreferencesStore;
class ProcessRunner;
} // namespace quorrel::core

namespace quorrel::workspace {

struct DeveloperWorkspaceSnapshot;
struct WorkspaceProject;

// The one workspace service of the program, through which the windows reach the workspace's
// operations on this computer. It owns the program's one executable resolver, so every lookup
// shares one path cache, and the nvm probes that resolve through it. The collaborators must
// outlive the service, and the service every task it returned.
class DeveloperWorkspaceService final
{
public:
    DeveloperWorkspaceService(core::ProcessRunner &processes, core::FileSystem &files,
                              core::Environment &environment, core::Clock &clock,
                              core::PreferencesStore &preferences, core::HttpClient &http,
                              ExecutableSearchRules rules = hostExecutableSearchRules());
    DeveloperWorkspaceService(const DeveloperWorkspaceService &) = delete;
    DeveloperWorkspaceService &operator=(const DeveloperWorkspaceService &) = delete;

    ExecutableResolver &executableResolver() { return m_resolver; }
    WindowsNvm &windowsNvm() { return m_nvm; }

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

    core::Environment &m_environment;
    // Kept for the version checks and preferences the service reads later on.
    core::PreferencesStore &m_preferences;
    core::HttpClient &m_http;
    ExecutableResolver m_resolver;
    WindowsNvm m_nvm;
    WindowsDockerDesktopSetup m_dockerDesktop;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::workspace
