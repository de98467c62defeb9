#pragma once

// Qt first: moc cannot parse <concepts> (reached through the stream header) unless a Qt header
// came before it.
#include <QList>
#include <QString>

#include "gitlab_public_config.h"
#include "install_progress.h"
#include "project_asdf_versions.h"
#include "project_clone_loop.h"
#include "step_runners.h"

#include "core/async/lifetime_guard.h"

#include <QCoroTask>

#include <functional>

namespace quorrel::account {
struct ProjectCloneRepositoriesPayload;
struct UserProject;
} // namespace quorrel::account

namespace quorrel::core {
class AppLocalizations;
class RunningProcess;
} // namespace quorrel::core

namespace quorrel::workspace {

struct WorkspaceProject;

// The backend as the clone needs it; app/ serves it through the signed-in session.
class ProjectCloneBackend
{
public:
    virtual ~ProjectCloneBackend() = default;
    // Reloads the selected organisation's projects; the session's list afterwards (the old one
    // when the reload failed).
    virtual QCoro::Task<QList<account::UserProject>> refreshedProjects() = 0;
    // Throws account::BackendRequestException for an answer of the backend, other errors else.
    virtual QCoro::Task<account::ProjectCloneRepositoriesPayload>
    fetchProjectCloneRepositories(QString projectId) = 0;
};

// The operations a clone run calls, bound by the workspace service.
struct ProjectClonePipelineSeams
{
    using MessageCallback = std::function<void(const QString &)>;
    using CancelQuery = std::function<bool()>;

    ProjectCloneBackend *backend = nullptr; // none: every run fails at the repository list
    std::function<QCoro::Task<bool>()> gitCommandExists;
    // Never throws (the build's addresses when the backend has none).
    std::function<QCoro::Task<GitlabPublicConfig>()> loadGitlabConfig;
    std::function<QCoro::Task<int>(QString token, QString webOrigin, QString groupPath,
                                   QString projectFolder,
                                   QList<account::ProjectCloneRepository> repositories,
                                   ProjectCloneLoopCallbacks callbacks)>
        runCloneLoop;
    std::function<QCoro::Task<int>(AsdfStepCallbacks callbacks, QString projectFolder,
                                   const core::AppLocalizations &texts)>
        installAsdfVersions;
    std::function<QCoro::Task<bool>(MessageCallback onMessage, CancelQuery shouldCancel)>
        ensureZvCliInstalled;
    std::function<QCoro::Task<>(MessageCallback onLine, ProcessCallback onProcess)>
        ensureAgentPluginInstalled;
    std::function<QCoro::Task<>()> ensureWorkspaceGitHooksConfigured;
    std::function<QCoro::Task<int>(MessageCallback onLine, QString projectFolder)>
        linkLocalConfigurationEntries;
    // The editor extension into every available editor; its progress messages.
    std::function<QCoro::Task<>(MessageCallback onProgress)> installExtension;
    std::function<QCoro::Task<>(core::RunningProcess &process)> killProcessTree;
};

// Sets one project up on this computer: checks access, loads its repositories, clones or
// updates them, installs pinned tool versions, ensures the platform CLI with its AI skills and
// the Git hook, links local-configuration and installs the editor extension.
//
//     const ToolInstallSession session = pipeline.cloneProjectGroup(project, token, texts);
//     while (const auto record = co_await session.next()) show(*record);
//
// Every record carries the step list of that moment. The records end with one success or
// failure record, or after the one cancelled record. The seams' targets and the texts must
// outlive the pipeline; a run whose pipeline goes ends as failed.
class ProjectClonePipeline final
{
public:
    explicit ProjectClonePipeline(ProjectClonePipelineSeams seams);
    ~ProjectClonePipeline();
    ProjectClonePipeline(const ProjectClonePipeline &) = delete;
    ProjectClonePipeline &operator=(const ProjectClonePipeline &) = delete;

    ToolInstallSession cloneProjectGroup(WorkspaceProject project, QString token,
                                         const core::AppLocalizations &texts);

private:
    struct Run;
    QCoro::Task<> runGuarded(std::shared_ptr<Run> run);
    QCoro::Task<> runSteps(std::shared_ptr<Run> run);

    ProjectClonePipelineSeams m_seams;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::workspace
