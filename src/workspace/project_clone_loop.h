#pragma once

#include "executable_resolver.h"
#include "install_progress.h"
#include "step_runners.h"

#include "core/async/lifetime_guard.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>

namespace quorrel::account {
struct ProjectCloneRepository;
} // namespace quorrel::account

namespace quorrel::core {
class Environment;
class FileSystem;
class ProcessRunner;
} // namespace quorrel::core

namespace quorrel::workspace {

class GitTool;
class GitWorkspaceSetup;

// What the clone loop tells its session while it works.
struct ProjectCloneLoopCallbacks
{
    LineCallback onLine;              // every log line, untrimmed
    ProcessCallback onProcessStarted; // every Git process, so that a cancel can end its tree
    std::function<void(const QString &relativePath)> onRepositoryStarted;
    std::function<void(const QString &relativePath, InstallProgressStepStatus status)>
        onRepositoryStatus;
    std::function<bool()> shouldCancel;
};

// Clones each repository of a project into the project folder, or brings an unchanged checkout
// up to date on main, one after another.
//
//     const int code = co_await loop.cloneProjectGroupNative(token, webOrigin, groupPath,
//                                                            projectFolder, repositories, callbacks);
//
// 0 when everything was cloned, updated or skipped for local changes; 127 without Git; 130 once
// cancelled; 1 after an unexpected error; else the exit code of the last failed repository. The
// token reaches Git per command, never its argument list, configuration, remote or a line. A web
// origin without host throws core::Error "GIT_API_BASE_URL or GitLab web origin must be
// configured.". The collaborators must outlive the loop.
class ProjectCloneLoop final
{
public:
    ProjectCloneLoop(GitTool &gitTool, GitWorkspaceSetup &gitSetup, core::ProcessRunner &runner,
                     core::FileSystem &fileSystem, const core::Environment &environment,
                     ExecutableSearchRules rules);
    ProjectCloneLoop(const ProjectCloneLoop &) = delete;
    ProjectCloneLoop &operator=(const ProjectCloneLoop &) = delete;

    QCoro::Task<int> cloneProjectGroupNative(QString token, QString webOrigin, QString groupPath,
                                             QString projectFolder,
                                             QList<account::ProjectCloneRepository> repositories,
                                             ProjectCloneLoopCallbacks callbacks);

    // remote set-url, fetch, checkout main, pull --ff-only; the first non-zero code.
    QCoro::Task<int> syncExistingProjectRepository(QString git, QString token, QString host,
                                                   ProjectCloneLoopCallbacks callbacks,
                                                   QString remote, QString repositoryFolder);
    // Tracked changes; a failing status counts as changes. Untracked files do not.
    QCoro::Task<bool> gitRepositoryHasLocalChanges(QString git, QString repositoryFolder);

private:
    GitTool &m_gitTool;
    GitWorkspaceSetup &m_gitSetup;
    core::ProcessRunner &m_runner;
    core::FileSystem &m_fileSystem;
    const core::Environment &m_environment;
    ExecutableSearchRules m_rules;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::workspace
