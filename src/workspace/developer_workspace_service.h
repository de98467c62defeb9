#pragma once

#include "agent_plugin_install.h"
#include "code_server_docker.h"
#include "core/async/lifetime_guard.h"
#include "developer_tool_status.h"
#include "executable_resolver.h"
#include "git_tool.h"
#include "git_workspace_setup.h"
#include "gitlab_token_check.h"
#include "install_engine.h"
#include "installation_steps.h"
#include "managed_tool_versions.h"
#include "olmuth_extension_operations.h"
#include "olmuth_extension_service.h"
#include "project_asdf_versions.h"
#include "project_clone_loop.h"
#include "project_clone_pipeline.h"
#include "project_configuration_links.h"
#include "project_launch_tools.h"
#include "shared_probe_runner.h"
#include "step_runners.h"
#include "tool_check_runner.h"
#include "tool_checks.h"
#include "tool_status_cache.h"
#include "uninstall_engine.h"
#include "windows_container_steps.h"
#include "windows_docker_desktop_setup.h"
#include "windows_nvm.h"
#include "workspace_model.h"
#include "wsl_shell_service.h"
#include "zv_cli_auto_install.h"
#include "zv_cli_check.h"

#include "account/app_version_check.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QLatin1String>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quorrel::core {
class AppLocalizations;
class Clock;
class Environment;
class FileSystem;
class HttpClient;
class PlatformPaths;
class PreferencesStore;
class ProcessRunner;
} // namespace quorrel::core

namespace quorrel::account {
struct UserOrganization;
struct UserProject;
} // namespace quorrel::account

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

// What a snapshot load may be given besides the projects; every field may stay empty.
struct SnapshotLoadOptions
{
    // Compared with Git's identity when the tools are inspected.
    std::optional<GitIdentity> expectedGitIdentity{};
    // Shown the projects before any folder is scanned; what it throws is logged and ignored.
    std::function<void(const DeveloperWorkspaceSnapshot &)> onPreview{};
    // Its tools are taken as they are, instead of the cache or an inventory.
    std::optional<DeveloperWorkspaceSnapshot> reuseToolsFrom{};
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
                              std::function<bool()> workspaceMode = {},
                              ProjectCloneBackend *cloneBackend = nullptr);
    DeveloperWorkspaceService(const DeveloperWorkspaceService &) = delete;
    DeveloperWorkspaceService &operator=(const DeveloperWorkspaceService &) = delete;

    static constexpr QLatin1String workspaceRootKey{"platform_workspace_root"};
    static constexpr QLatin1String lastOpenedKeyPrefix{"platform_project_last_opened_"};

    // Once, before the service is handed out: reads the stored root and re-applies the Git
    // hooks and scope when the workspace Git file exists. A failing re-application is logged;
    // the start goes on.
    QCoro::Task<> initialize();
    // In a cloud workspace: the stored root, else home/"workspace", stored and created. Decides
    // the folder layout for the life of the process.
    QCoro::Task<> ensureWorkspaceDefaults();
    // Stores the trimmed path as the root, or forgets the stored root when the path is blank or
    // the local default; re-applies the Git hooks and scope either way. Always true.
    QCoro::Task<bool> setWorkspaceRoot(QString path);

    // The stored root, else the default of the folder layout; empty when neither is known (no
    // user profile and no home folder).
    QString workspaceRoot() const;
    // home/"Documents"/"Trelvix" and home/"workspace"; empty when the home is unknown. The home
    // is USERPROFILE, else the home folder the Git set-up writes to.
    QString suggestedWorkspaceRoot() const;
    QString workspaceModeSuggestedRoot() const;

    // The tools and the organisation's projects joined with their folders here. onPreview sees
    // the projects before their folders are scanned. Without an organisation, or with a blank
    // slug, there are no projects and no folder is touched. A slug that cannot name a folder
    // lists its project without one (needsClone) and is logged.
    QCoro::Task<DeveloperWorkspaceSnapshot>
    loadSnapshot(std::optional<account::UserOrganization> organization,
                 QList<account::UserProject> projects, SnapshotLoadOptions options = {});
    // Stores now, in local time, as the project's last opening.
    QCoro::Task<> markProjectOpened(QString projectId);
    // The ids whose stored last opening reads as a time.
    QHash<QString, QDateTime> loadProjectLastOpenedMap(const QStringList &projectIds) const;
    // The snapshot with the tool in place of every entry of its key (appended when none),
    // hidden tools left out; the new list is kept as the tool status cache.
    QCoro::Task<DeveloperWorkspaceSnapshot>
    snapshotWithPatchedTool(DeveloperWorkspaceSnapshot snapshot, DeveloperToolStatus tool);
    // The project with the repository folders of its folder and the health they give; a
    // needsClone project as it is. A folder that cannot be read is logged and the project kept.
    QCoro::Task<WorkspaceProject> attachRepositoryTree(WorkspaceProject project);

    // The project's repositories with branch, local changes and GitLab address, read with Git
    // once per repository path and kept for the life of the service. A project whose folder is
    // gone becomes needsClone.
    QCoro::Task<WorkspaceProject> inspectProjectForDetails(WorkspaceProject project);
    // Unchanged when it is no Git repository or Git gives no answer at all (nothing kept then).
    QCoro::Task<WorkspaceRepository> readRepositoryGitMetadata(WorkspaceRepository repository);
    // The function applied to every item, at most four at a time, results in input order. The
    // first error fails the call once every running item has ended.
    static QCoro::Task<QList<WorkspaceRepository>>
    mapConcurrent(QList<WorkspaceRepository> items,
                  std::function<QCoro::Task<WorkspaceRepository>(WorkspaceRepository)> function);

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
    InstallationSteps &installationSteps() { return m_installationSteps; }
    WindowsContainerSteps &containerSteps() { return m_containerSteps; }
    AgentPluginInstaller &agentPlugin() { return m_agentPlugin; }
    ZvCliAutoInstall &zvCliInstall() { return m_zvCliInstall; }
    ProjectLaunchTools &launchTools() { return m_launchTools; }

    // Sets the project up in its folder: clones or updates its repositories, installs the
    // pinned tool versions, the platform CLI with its AI skills and the Git hook, links the
    // local configuration and installs the editor extension (see ProjectClonePipeline). The
    // texts must outlive the session. Without a clone backend every run fails at the
    // repository list.
    ToolInstallSession cloneProjectGroup(WorkspaceProject project, QString token,
                                         const core::AppLocalizations &texts);

    // Installs one tool by its executable key (see InstallEngine); on Windows only.
    ToolInstallSession installTool(QString executableKey);
    // After a fresh tool check: installs the platform CLI when it is missing, with its agent
    // plug-in, and keeps the list with the CLI's new status (see ZvCliAutoInstall).
    QCoro::Task<QList<DeveloperToolStatus>>
    autoInstallZvCliIfNeeded(QList<DeveloperToolStatus> tools);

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
    // When the statuses were last kept (local time); none before the first save.
    std::optional<QDateTime> toolStatusesSavedAt() const { return m_toolStatusCache.lastSavedAt(); }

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

    // Managed tool versions: what a manager lists as installed (see ManagedToolVersions).
    QCoro::Task<QStringList> loadManagedToolVersions(DeveloperToolStatus status)
    {
        return m_managedToolVersions.loadManagedToolVersions(std::move(status));
    }
    QCoro::Task<QStringList> loadAsdfPluginVersions(QString pluginName)
    {
        return m_managedToolVersions.loadAsdfPluginVersions(std::move(pluginName));
    }

    // Tool uninstall: whether the tool settings may offer a removal, and the removal itself
    // (see UninstallEngine; "olmuth-extension" is the editor extension's own session).
    bool supportsToolUninstall(const QString &key) const;
    ToolInstallSession uninstallTool(QString executableKey);

    // Tool check with progress and tool status refreshes (see ToolCheckRunner).
    ToolCheckSession inspectToolsWithProgress(std::optional<GitIdentity> expectedGitIdentity);
    QCoro::Task<DeveloperWorkspaceSnapshot>
    refreshToolStatuses(DeveloperWorkspaceSnapshot snapshot,
                        std::optional<GitIdentity> expectedGitIdentity);
    QCoro::Task<DeveloperWorkspaceSnapshot>
    refreshSingleToolStatus(DeveloperWorkspaceSnapshot snapshot, QString executable,
                            std::optional<GitIdentity> expectedGitIdentity);
    QCoro::Task<DeveloperWorkspaceSnapshot>
    refreshRelatedToolStatuses(DeveloperWorkspaceSnapshot snapshot, QString executable,
                               std::optional<GitIdentity> expectedGitIdentity);
    static QStringList relatedExecutablesForInstall(const QString &executable,
                                                    const QStringList &knownExecutables);

private:
    // What Git told about one repository path, once.
    struct CachedGitMetadata
    {
        QString branch;
        bool hasLocalChanges = false;
        std::optional<QString> browserUrl;
    };
    class ScanSlicer;

    bool isWorkspaceRuntime() const;
    QString homeFolder() const;
    // The folder of the layout for the slugs; none when the root is unknown or a slug cannot
    // name a folder (logged).
    std::optional<QString> projectFolderFor(const QString &root, const QString &organizationSlug,
                                            const QString &projectSlug) const;
    WorkspaceProject buildWorkspaceProject(const account::UserOrganization &organization,
                                           const account::UserProject &project, const QString &root,
                                           bool organizationSlugUsable,
                                           const QHash<QString, QDateTime> &lastOpened) const;
    QCoro::Task<QList<DeveloperToolStatus>> snapshotTools(const SnapshotLoadOptions &options);
    QCoro::Task<WorkspaceProject> scanProject(WorkspaceProject project, ScanSlicer &slicer);
    QCoro::Task<QStringList> findRepositoryFolders(QString projectFolder, ScanSlicer &slicer);
    WorkspaceRepository inspectRepositoryFolder(const QString &projectFolder,
                                                const QString &path) const;
    bool isFolder(const QString &path) const;
    QString join(const QString &folder, const QString &name) const;

    // The engine's seams, bound to the members declared before it.
    InstallEngineSeams installEngineSeams();
    // The clone's seams, bound to the members declared before the pipeline.
    ProjectClonePipelineSeams clonePipelineSeams(ProjectCloneBackend *backend);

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
    InstallationSteps m_installationSteps;
    WslShellService m_wsl;
    WindowsContainerSteps m_containerSteps;
    InstallEngine m_installEngine;
    AgentPluginInstaller m_agentPlugin;
    ZvCliAutoInstall m_zvCliInstall;
    ProjectLaunchTools m_launchTools;
    ProjectCloneLoop m_cloneLoop;
    ProjectConfigurationLinks m_configurationLinks;
    ProjectAsdfVersions m_asdfVersions;
    ProjectClonePipeline m_clonePipeline;
    const core::PlatformPaths &m_paths;
    std::function<bool()> m_isWorkspaceRuntime;
    std::optional<QString> m_rootOverride;
    bool m_workspaceModeDefaults = false;
    QHash<QString, CachedGitMetadata> m_gitMetadata;
    core::LifetimeGuard m_lifetime;
    // Managed tool versions.
    ManagedToolVersions m_managedToolVersions;

    // Tool uninstall; its seams bind to the members declared before it.
    UninstallEngineSeams uninstallEngineSeams();
    UninstallEngine m_uninstallEngine{m_stepRunners, m_resolver, m_processes,
                                      uninstallEngineSeams()};

    // Tool check with progress and tool status refreshes.
    ToolCheckRunner m_toolCheck;
};

} // namespace quorrel::workspace
