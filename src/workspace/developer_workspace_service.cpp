/*
 * Builds the workspace service out of its collaborators and hands most public calls straight to
 * one of them. The constructor creates each member in the order the header declares them, and many
 * members receive "seams": lambdas that capture this and call a sibling member later on. Probes,
 * path lookups and saved tool lists all go through the one SharedProbeRunner, ExecutableResolver
 * and ToolStatusCache the service owns, so the install, clone, Git set-up and tool check paths
 * share one probe cache and one saved status list. Work that awaits takes a lifetime token first,
 * so that it does not touch members once the service has been destroyed.
 */
#include "developer_workspace_service.h"

#include "gitlab_access.h"
#include "project_tool_requirements.h"
#include "uninstall_steps.h"

#include "account/account_models.h"
#include "account/project_clone_repositories.h"
#include "core/build_settings.h"

#include <utility>

namespace quorrel::workspace {

namespace {

// The default package address is what core::optionalEnvString yields, or an empty text when it
// yields none. The local package paths follow the same search rules as the resolver.
OlmuthExtensionSettings extensionSettings(ExecutableSearchRules rules)
{
    OlmuthExtensionSettings settings;
    settings.defaultPackageUrl = core::optionalEnvString().value_or(QString());
    settings.localPackagePaths = defaultOlmuthPackagePaths(rules);
    return settings;
}

// The executable key that the clone pipeline looks up through the shared resolver to learn whether
// Git can be found.
const QString gitKey = QStringLiteral("git");

// The clone waits for the extension install but reads only its progress.
QCoro::Task<> installExtensionForClone(OlmuthExtensionService &extension,
                                       OlmuthExtensionService::Report onProgress)
{
    // No editor list is passed (nullopt) rather than a list naming editors.
    const std::optional<QStringList> allEditors;
    auto installing = extension.installInAvailableEditors(allEditors, false, std::move(onProgress));
    co_await std::move(installing);
}

} // namespace

// Members are built in the header's declaration order, not in the order of this list. Each
// collaborator may take references only to members declared before it. The lambdas capture this
// and run only after construction, so they may call any member. workspaceMode is copied into the
// Git set-up options before it is moved into m_isWorkspaceRuntime, because m_gitSetup is declared
// first.
DeveloperWorkspaceService::DeveloperWorkspaceService(core::ProcessRunner &processes,
                                                     core::FileSystem &files,
                                                     core::Environment &environment,
                                                     const core::PlatformPaths &paths,
                                                     core::Clock &clock,
                                                     core::PreferencesStore &preferences,
                                                     core::HttpClient &http,
                                                     GitlabAccess &gitlab,
                                                     ExecutableSearchRules rules,
                                                     CodeServerControllerPort *codeServerController,
                                                     std::function<bool()> workspaceMode,
                                                     ProjectCloneBackend *cloneBackend)
    : m_processes(processes)
    , m_probes(processes)
    , m_files(files)
    , m_environment(environment)
    , m_clock(clock)
    , m_preferences(preferences)
    , m_http(http)
    , m_gitlab(gitlab)
    , m_resolver(m_probes, files, environment, clock, rules)
    , m_nvm(m_resolver, m_probes, files, environment, clock)
    , m_git(m_resolver, m_probes, files, environment, paths, clock)
    , m_gitSetup(m_git, gitlab, processes, files, paths,
                 GitWorkspaceSetup::Options{
                     // The Git scope names the root this service reports, whatever chose it.
                     .workspaceRootOverride = [this]() -> std::optional<QString> {
                         // The override reads the root on each call, so a root set later through
                         // setWorkspaceRoot is seen by Git's scope.
                         const QString root = workspaceRoot();
                         // An empty root becomes none instead of an empty path. Per the header, it
                         // is empty when neither a stored root nor a home folder is known.
                         if (root.isEmpty())
                             return std::nullopt;
                         return root;
                     },
                     .workspaceMode = workspaceMode,
                     .persistToolStatuses = [this](QList<DeveloperToolStatus> tools) {
                         // The Git set-up, the platform CLI install and the tool check all save
                         // through the same cache, so there is a single saved list and a single
                         // saved time.
                         return m_toolStatusCache.persistToolStatuses(std::move(tools));
                     }})
    , m_stepRunners(m_resolver, m_git, processes, files, environment, paths, clock)
    , m_zvCliVersionCheck(http)
    , m_zvCli(m_resolver, m_zvCliVersionCheck, files, environment, paths)
    , m_toolStatusCache(preferences, clock, rules)
    , m_codeServerDocker(m_probes, files, environment, clock, rules)
    , m_inspectors(m_resolver, m_codeServerDocker, files, environment)
    , m_extensionVersionCheck(http)
    , m_extension(m_resolver, m_codeServerDocker, m_probes, files, environment, paths, clock, http,
                  m_extensionVersionCheck, extensionSettings(rules), codeServerController)
    , m_extensionOperations(m_extension)
    , m_gitlabTokens(gitlab, http, clock)
    , m_dockerDesktop(files, environment, processes, clock)
    , m_installationSteps(m_resolver, m_nvm, m_zvCli, m_inspectors, files, environment)
    , m_wsl(processes, files, environment, clock)
    , m_containerSteps(m_wsl, m_dockerDesktop, m_codeServerDocker, m_inspectors, environment, clock)
    , m_installEngine(m_stepRunners, installEngineSeams(), rules)
    , m_agentPlugin(m_resolver, processes)
    , m_zvCliInstall(ZvCliAutoInstall::Collaborators{
          .installTool = [this](QString key) { return m_installEngine.installTool(std::move(key)); },
          .zvCliIsInstalled = [this] { return m_zvCli.zvCliIsInstalled(); },
          .inspectZvCli = [this] { return m_zvCli.inspectZvCli(); },
          .persistToolStatuses = [this](QList<DeveloperToolStatus> tools) {
              return m_toolStatusCache.persistToolStatuses(std::move(tools));
          },
          .ensureAgentPluginInstalled = [this](AgentPluginInstaller::MessageCallback onLine) {
              return m_agentPlugin.ensureAgentPluginInstalled(std::move(onLine));
          }})
    , m_launchTools(m_resolver, m_git, m_toolStatusCache, preferences, processes, files, environment)
    , m_cloneLoop(m_git, m_gitSetup, processes, files, environment, rules)
    , m_configurationLinks(files, processes, environment, rules)
    , m_asdfVersions(files,
                     [this](QString script, LineCallback onLine, ProcessCallback onProcess) {
                         // asdf version installs run as shell scripts through the shared step
                         // runners, which use the same resolver as every other step.
                         return m_stepRunners.runShellScript(std::move(script), std::move(onLine),
                                                             std::move(onProcess));
                     })
    , m_clonePipeline(clonePipelineSeams(cloneBackend))
    , m_paths(paths)
    , m_isWorkspaceRuntime(std::move(workspaceMode))
    // Managed tool versions.
    , m_managedToolVersions(m_resolver, m_nvm, m_probes, environment, clock)
    // Tool check with progress and tool status refreshes.
    , m_toolCheck(ToolCheckRunnerSeams{
          .checkEntries = [this](std::optional<GitIdentity> identity) {
              // The catalogue is rebuilt on each check so that the Git entry compares against the
              // identity of that check.
              return toolCheckEntries(std::move(identity));
          },
          .persistToolStatuses = [this](QList<DeveloperToolStatus> tools) {
              return m_toolStatusCache.persistToolStatuses(std::move(tools));
          },
          // A check may outlive the service: the scope is closed only while the runner is there.
          .shareProbes = [this]() -> std::shared_ptr<void> {
              // The token is taken before the scope is created. The deleter can then tell whether
              // the service, and with it m_probes, still exists when the last holder lets go.
              const auto alive = m_lifetime.token();
              // The returned pointer keeps the sharing scope open for as long as any part of the
              // check holds it.
              auto *scope = new SharedProbeRunner::SharingScope(m_probes);
              return std::shared_ptr<void>(scope, [alive](void *pointer) {
                  // If the service is gone, the scope's destructor is skipped and only its memory
                  // is freed, because that destructor would reach the destroyed m_probes.
                  if (alive)
                      delete static_cast<SharedProbeRunner::SharingScope *>(pointer);
                  else
                      ::operator delete(pointer);
              });
          }})
{}

QList<DeveloperToolStatus>
DeveloperWorkspaceService::missingToolsForProject(const DeveloperWorkspaceSnapshot &snapshot,
                                                  const WorkspaceProject &project) const
{
    // The check needs only the snapshot and the project, so a static helper does the work and no
    // member state is read.
    return ProjectToolRequirements::missingToolsForProject(snapshot, project);
}

QCoro::Task<QList<DeveloperToolStatus>>
DeveloperWorkspaceService::autoConfigureGitIfNeeded(QString email, QString accountLabel,
                                                    QString displayName,
                                                    QList<DeveloperToolStatus> tools)
{
    return m_gitSetup.autoConfigureGitIfNeeded(std::move(email), std::move(accountLabel),
                                               std::move(displayName), std::move(tools));
}

QCoro::Task<bool> DeveloperWorkspaceService::revealDockerDesktopOnWindows()
{
    // The token is taken before the first suspension, because the service may be destroyed while
    // Docker Desktop starts.
    const auto alive = m_lifetime.token();
    // The settings are written before the start, so Docker Desktop reads them when it launches. A
    // write failure throws here, before anything is started.
    m_dockerDesktop.applyFirstRunSettings();
    const bool started = co_await startDockerDesktopOnWindows(m_dockerDesktop, m_environment);
    // Once the service is gone, m_dockerDesktop is gone too. The window is not focused, but the
    // start result is still returned.
    if (!alive)
        co_return started;
    co_await m_dockerDesktop.focusWindow();
    co_return started;
}

ToolInstallSession DeveloperWorkspaceService::cloneProjectGroup(WorkspaceProject project,
                                                                QString token,
                                                                const core::AppLocalizations &texts)
{
    // The texts are passed by reference and must outlive the returned session.
    return m_clonePipeline.cloneProjectGroup(std::move(project), std::move(token), texts);
}

ToolInstallSession DeveloperWorkspaceService::installTool(QString executableKey)
{
    // A running install stays under the engine, which was built with the seams bound by
    // installEngineSeams.
    return m_installEngine.installTool(std::move(executableKey));
}

QCoro::Task<QList<DeveloperToolStatus>>
DeveloperWorkspaceService::autoInstallZvCliIfNeeded(QList<DeveloperToolStatus> tools)
{
    // Only the ZvCliAutoInstall member is involved. Its collaborators were bound in the
    // constructor, including the engine's installTool.
    return m_zvCliInstall.autoInstallZvCliIfNeeded(std::move(tools));
}

// Every seam is bound to a member that lives as long as the engine, which is declared after them.
InstallEngineSeams DeveloperWorkspaceService::installEngineSeams()
{
    // Called while m_installEngine is being constructed. The lambdas only store this, so members
    // are reached at call time, not now.
    InstallEngineSeams seams;
    seams.resolveSteps = [this](QString key) {
        return m_installationSteps.resolveInstallationSteps(std::move(key));
    };
    seams.resolveGitBash = [this] { return m_git.resolveGitBashExecutable(); };
    seams.toolIsInstalled = [this](QString key) { return m_resolver.toolIsInstalled(std::move(key)); };
    seams.windowsJavaIsAvailable = [this] { return m_installationSteps.windowsJavaIsAvailable(); };
    // Applied synchronously, with no progress callback, unlike the WSL and Docker ensure steps
    // below.
    seams.applyDockerFirstRunSettings = [this] { m_dockerDesktop.applyFirstRunSettings(); };
    seams.runWindowsWslEnsureStep = [this](LineCallback onLine) {
        return m_containerSteps.runWindowsWslEnsureStep(std::move(onLine));
    };
    seams.runWindowsDockerEnsureStep = [this](ActionLineCallback onLine) {
        return m_containerSteps.runWindowsDockerEnsureStep(std::move(onLine));
    };
    seams.runWindowsCodeServerDockerPullStep = [this](LineCallback onLine) {
        return m_containerSteps.runWindowsCodeServerDockerPullStep(std::move(onLine));
    };
    // The progress sink, the editor list and the cancel query are passed through unchanged to the
    // extension operations.
    seams.installOlmuthExtensionWithProgress = [this](InstallEngineSeams::ProgressSink sink,
                                                      QStringList editors,
                                                      InstallEngineSeams::CancelQuery cancelled) {
        return m_extensionOperations.installOlmuthExtensionWithProgress(
            std::move(sink), std::move(editors), std::move(cancelled));
    };
    return seams;
}

// Every seam is bound to a member declared before the pipeline.
ProjectClonePipelineSeams DeveloperWorkspaceService::clonePipelineSeams(ProjectCloneBackend *backend)
{
    ProjectClonePipelineSeams seams;
    // May be null, which is the constructor's default. The pipeline then fails each run when it
    // asks for the repository list.
    seams.backend = backend;
    seams.gitCommandExists = [this] { return m_resolver.commandExists(gitKey); };
    seams.loadGitlabConfig = [this] { return m_gitlab.ensureGitlabPublicConfigLoaded(); };
    seams.runCloneLoop = [this](QString token, QString webOrigin, QString groupPath,
                                QString projectFolder,
                                QList<account::ProjectCloneRepository> repositories,
                                ProjectCloneLoopCallbacks callbacks) {
        // The clone loop itself is native. The token and the origin reach it exactly as the
        // pipeline received them.
        return m_cloneLoop.cloneProjectGroupNative(std::move(token), std::move(webOrigin),
                                                   std::move(groupPath), std::move(projectFolder),
                                                   std::move(repositories), std::move(callbacks));
    };
    seams.installAsdfVersions = [this](AsdfStepCallbacks callbacks, QString projectFolder,
                                       const core::AppLocalizations &texts) {
        return m_asdfVersions.installClonedProjectAsdfVersions(std::move(callbacks),
                                                               std::move(projectFolder), texts);
    };
    // The same auto-install member as autoInstallZvCliIfNeeded, so both paths install the CLI with
    // the same collaborators.
    seams.ensureZvCliInstalled = [this](ProjectClonePipelineSeams::MessageCallback onMessage,
                                        ProjectClonePipelineSeams::CancelQuery shouldCancel) {
        return m_zvCliInstall.ensureZvCliInstalled(std::move(onMessage), std::move(shouldCancel));
    };
    seams.ensureAgentPluginInstalled = [this](ProjectClonePipelineSeams::MessageCallback onLine,
                                              ProcessCallback onProcess) {
        return m_agentPlugin.ensureAgentPluginInstalled(std::move(onLine), std::move(onProcess));
    };
    seams.ensureWorkspaceGitHooksConfigured = [this] {
        return m_gitSetup.ensureWorkspaceGitHooksConfigured();
    };
    seams.linkLocalConfigurationEntries = [this](ProjectClonePipelineSeams::MessageCallback onLine,
                                                 QString projectFolder) {
        return m_configurationLinks.linkLocalConfigurationEntries(std::move(onLine),
                                                                  std::move(projectFolder));
    };
    seams.installExtension = [this](ProjectClonePipelineSeams::MessageCallback onProgress) {
        // Goes through the wrapper above, so the pipeline gets a task without a value whatever the
        // install returns.
        return installExtensionForClone(m_extension, std::move(onProgress));
    };
    // Cancelling a clone stops the whole process tree through the step runners, not only the
    // direct child.
    seams.killProcessTree = [this](core::RunningProcess &process) {
        return m_stepRunners.killProcessTree(process);
    };
    return seams;
}

// Tool uninstall
bool DeveloperWorkspaceService::supportsToolUninstall(const QString &key) const
{
    // The namespace qualification calls the free function of the same name; an unqualified call
    // here would resolve to this member and recurse.
    return workspace::supportsToolUninstall(key);
}

ToolInstallSession DeveloperWorkspaceService::uninstallTool(QString executableKey)
{
    // m_uninstallEngine is built by its default member initializer in the header, after
    // m_managedToolVersions and before m_toolCheck.
    return m_uninstallEngine.uninstallTool(std::move(executableKey));
}

UninstallEngineSeams DeveloperWorkspaceService::uninstallEngineSeams()
{
    // Called from that initializer. Each lambda reaches its member only when the engine calls it.
    UninstallEngineSeams seams;
    seams.resolveGitBash = [this] { return m_git.resolveGitBashExecutable(); };
    seams.inspectTool = [this](QString key) {
        // No expected Git identity is given, so the re-inspection after a removal does not compare
        // Git's identity.
        return inspectSingleTool(std::move(key), std::nullopt);
    };
    seams.uninstallOlmuthExtension = [this] {
        return m_extensionOperations.uninstallOlmuthExtension();
    };
    return seams;
}

// Tool check with progress and tool status refreshes.
ToolCheckSession
DeveloperWorkspaceService::inspectToolsWithProgress(std::optional<GitIdentity> expectedGitIdentity)
{
    // The runner gets its entries through the checkEntries seam, with the expected identity passed
    // along. It shares probes through the lifetime-guarded scope built in the constructor.
    return m_toolCheck.inspectToolsWithProgress(std::move(expectedGitIdentity));
}

QCoro::Task<DeveloperWorkspaceSnapshot>
DeveloperWorkspaceService::refreshToolStatuses(DeveloperWorkspaceSnapshot snapshot,
                                               std::optional<GitIdentity> expectedGitIdentity)
{
    // The snapshot is moved in, and the runner returns a new snapshot rather than editing the
    // caller's.
    return m_toolCheck.refreshToolStatuses(std::move(snapshot), std::move(expectedGitIdentity));
}

QCoro::Task<DeveloperWorkspaceSnapshot>
DeveloperWorkspaceService::refreshSingleToolStatus(DeveloperWorkspaceSnapshot snapshot,
                                                   QString executable,
                                                   std::optional<GitIdentity> expectedGitIdentity)
{
    // Only the tool with this executable key is re-inspected; the rest of the snapshot is passed
    // on unchanged.
    return m_toolCheck.refreshSingleToolStatus(std::move(snapshot), std::move(executable),
                                               std::move(expectedGitIdentity));
}

QCoro::Task<DeveloperWorkspaceSnapshot> DeveloperWorkspaceService::refreshRelatedToolStatuses(
    DeveloperWorkspaceSnapshot snapshot, QString executable,
    std::optional<GitIdentity> expectedGitIdentity)
{
    // The executable names the installed tool; the runner decides which related keys are refreshed
    // with it.
    return m_toolCheck.refreshRelatedToolStatuses(std::move(snapshot), std::move(executable),
                                                  std::move(expectedGitIdentity));
}

QStringList DeveloperWorkspaceService::relatedExecutablesForInstall(
    const QString &executable, const QStringList &knownExecutables)
{
    // Static, so it can be asked without a service; it reads only the two lists it is given.
    return ToolCheckRunner::relatedExecutablesForInstall(executable, knownExecutables);
}

} // namespace quorrel::workspace
