#include "developer_workspace_service.h"

#include "project_tool_requirements.h"

namespace quorrel::workspace {

DeveloperWorkspaceService::DeveloperWorkspaceService(core::ProcessRunner &processes,
                                                     core::FileSystem &files,
                                                     core::Environment &environment,
                                                     core::Clock &clock,
                                                     core::PreferencesStore &preferences,
                                                     core::HttpClient &http,
                                                     ExecutableSearchRules rules)
    : m_environment(environment)
    , m_preferences(preferences)
    , m_http(http)
    , m_resolver(processes, files, environment, clock, rules)
    , m_nvm(m_resolver, processes, files, environment, clock)
    , m_dockerDesktop(files, environment, processes, clock)
{}

QList<DeveloperToolStatus>
DeveloperWorkspaceService::missingToolsForProject(const DeveloperWorkspaceSnapshot &snapshot,
                                                  const WorkspaceProject &project) const
{
    return ProjectToolRequirements::missingToolsForProject(snapshot, project);
}

QCoro::Task<bool> DeveloperWorkspaceService::revealDockerDesktopOnWindows()
{
    const auto alive = m_lifetime.token();
    m_dockerDesktop.applyFirstRunSettings();
    const bool started = co_await startDockerDesktopOnWindows();
    if (!alive)
        co_return started;
    co_await m_dockerDesktop.focusWindow();
    co_return started;
}

QCoro::Task<bool> DeveloperWorkspaceService::startDockerDesktopOnWindows()
{
    const bool started =
        m_dockerDesktop.startVisible(windowsDockerDesktopExecutableCandidates(m_environment));
    if (started)
        co_await m_dockerDesktop.focusWindow();
    co_return started;
}

} // namespace quorrel::workspace
