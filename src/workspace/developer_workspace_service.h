#pragma once

#include "developer_tool_status.h"
#include "core/async/lifetime_guard.h"
#include "executable_resolver.h"
#include "code_server_docker.h"
#include "git_tool.h"
#include "git_workspace_setup.h"
#include "gitlab_token_check.h"
#include "olmuth_extension_operations.h"
#include "olmuth_extension_service.h"
#include "shared_probe_runner.h"
#include "step_runners.h"
#include "tool_checks.h"
#include "tool_status_cache.h"
#include "windows_docker_desktop_setup.h"
#include "windows_nvm.h"
#include "workspace_model.h"
#include "zv_cli_check.h"

#include "account/app_version_check.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quorrel::core {
class Clock;
class Environment;
class FileSystem;
class HttpClient;
class PlatformPaths;
class PreferencesStore;
class ProcessRunner;
} // namespace quorrel::core

namespace quorrel::workspace {

class CodeServerControllerPort;
class GitlabAccess;
struct DeveloperWorkspaceSnapshot;
struct WorkspaceProject;

// One tool the inventory knows: how it is named and grouped, and how it is inspected.
struct ToolCheckEntry
{
    QString displayName;
    QString executable;
    DeveloperToolCategory category = DeveloperToolCategory::system;
    std::function<QCoro::Task<DeveloperToolStatus>()> inspect;
};

// The one workspace service of the program, through which the windows reach the workspace's
// operations on this computer. It owns the program's one executable resolver, so every lookup
// shares one path cache, the probes and step runners that resolve through it, and the tool
// status cache. The collaborators must
// outlive the service, and the service every task it returned.
class DeveloperWorkspaceService final
{
public:
    DeveloperWorkspaceService(core::ProcessRunner &processes, core::FileSystem &files,
                              core::Environment &environment, const core::PlatformPaths &paths,
                              core::Clock &clock, core::PreferencesStore &preferences,
                              core::HttpClient &http, GitlabAccess &gitlab,
                              ExecutableSearchRules rules = hostExecutableSearchRules(),
                              CodeServerControllerPort *codeServerController = nullptr,
                              std::function<bool()> workspaceMode = {});
    DeveloperWorkspaceService(const DeveloperWorkspaceService &) = delete;
    DeveloperWorkspaceService &operator=(const DeveloperWorkspaceService &) = delete;

    ExecutableResolver &executableResolver() { return m_resolver; }
    WindowsNvm &windowsNvm() { return m_nvm; }
    GitTool &git() { return m_git; }
    GitWorkspaceSetup &gitSetup() { return m_gitSetup; }
    StepRunners &stepRunners() { return m_stepRunners; }
    ZvCliInspection &zvCli() { return m_zvCli; }
    CodeServerDockerService &codeServerDocker() { return m_codeServerDocker; }
    ToolInspectors &toolInspectors() { return m_inspectors; }
    OlmuthExtensionService &extensionService() { return m_extension; }
    OlmuthExtensionOperations &extension() { return m_extensionOperations; }
    GitlabTokenInspection &gitlabTokens() { return m_gitlabTokens; }

    // The executable keys of the tool catalogue, in its order.
    static QStringList toolCatalogueKeys();
    // Every tool of the catalogue, inspected at once; in catalogue order, without the tools hidden
    // on this platform, and kept as the tool status cache. An inspection that fails fails the
    // whole inventory once every inspection has ended; nothing is kept then. The Git entry
    // compares Git's identity with the expected one.
    QCoro::Task<QList<DeveloperToolStatus>>
    inspectTools(std::optional<GitIdentity> expectedGitIdentity);
    // The first catalogue entry with the key, inspected alone; none for a key the catalogue lacks.
    QCoro::Task<std::optional<DeveloperToolStatus>>
    inspectSingleTool(QString executable, std::optional<GitIdentity> expectedGitIdentity);

    // The tool status cache (see ToolStatusCache).
    QCoro::Task<> persistToolStatuses(QList<DeveloperToolStatus> tools);
    std::optional<QList<DeveloperToolStatus>> loadPersistedToolStatuses();
    QCoro::Task<bool> hasPersistedToolStatuses();

    // After a tool check: runs the Git identity session when Git needs it and patches Git's
    // status (see GitWorkspaceSetup); the same list when nothing was done.
    QCoro::Task<QList<DeveloperToolStatus>>
    autoConfigureGitIfNeeded(QString email, QString accountLabel, QString displayName,
                             QList<DeveloperToolStatus> tools);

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

    // The catalogue, its inspections bound to this service.
    QList<ToolCheckEntry> toolCheckEntries(std::optional<GitIdentity> expectedGitIdentity);

    core::ProcessRunner &m_processes;
    // Every probe goes through it, so that one inventory asks each question once.
    SharedProbeRunner m_probes;
    core::FileSystem &m_files;
    core::Environment &m_environment;
    core::Clock &m_clock;
    // Kept for the preferences the service reads later on.
    core::PreferencesStore &m_preferences;
    core::HttpClient &m_http;
    GitlabAccess &m_gitlab;
    ExecutableResolver m_resolver;
    WindowsNvm m_nvm;
    GitTool m_git;
    GitWorkspaceSetup m_gitSetup;
    StepRunners m_stepRunners;
    account::ZvCliVersionCheckService m_zvCliVersionCheck;
    ZvCliInspection m_zvCli;
    ToolStatusCache m_toolStatusCache;
    CodeServerDockerService m_codeServerDocker;
    ToolInspectors m_inspectors;
    account::VscodePluginVersionCheckService m_extensionVersionCheck;
    OlmuthExtensionService m_extension;
    OlmuthExtensionOperations m_extensionOperations;
    GitlabTokenInspection m_gitlabTokens;
    WindowsDockerDesktopSetup m_dockerDesktop;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::workspace
