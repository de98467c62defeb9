#pragma once

#include "executable_resolver.h"
#include "install_progress.h"
#include "step_runners.h"

#include "core/async/lifetime_guard.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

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

// How the token reaches one Git command that talks to the server, and nothing else: these
// options go before the command's name (an empty helper drops the user's own helpers, which
// would store the token; an inline helper answers "oauth2" and the token from the environment,
// only when Git asks for the GitLab host), and this environment goes to that one process (with
// no prompt and no askpass dialog). The token is in neither the arguments nor a file.
QStringList gitTokenCredentialArguments();
// host: as Git names it in a credential request, with ":port" when the address has one.
QMap<QString, QString> gitTokenCredentialEnvironment(const QString &host, const QString &token);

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
// configured.". A repository whose folder would not be a plain path below the project folder,
// or the folder of an earlier repository of the run (letter case ignored), fails with a line and
// is not touched. A clone that fails or is cancelled removes the folder it made. Each process
// handed to onProcessStarted lives until its step ends; hold it as a QPointer. The
// collaborators must outlive the loop.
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

    // remote set-url, fetch, checkout main, pull --ff-only through the Git step runner; the
    // first non-zero code. Only fetch and pull get the token (host: as from
    // gitTokenCredentialEnvironment). Each step is bounded by 2 h.
    QCoro::Task<int> syncExistingProjectRepository(QString git, QString token, QString host,
                                                   ProjectCloneLoopCallbacks callbacks,
                                                   QString remote, QString repositoryFolder);
    // Tracked changes; a status that fails or passes its 5 min limit counts as changes.
    // Untracked files do not.
    QCoro::Task<bool> gitRepositoryHasLocalChanges(QString git, QString repositoryFolder);

private:
    // The clone's exit code; none when it passed its limit. Throws core::ProcessError when Git
    // does not start.
    QCoro::Task<std::optional<int>> cloneRepository(QString git, QString token, QString host,
                                                    ProjectCloneLoopCallbacks callbacks,
                                                    QString remote, QString relativePath,
                                                    QString projectFolder);
    QChar separator() const;
    QString nativeRelativePath(const QString &relativePath) const;
    QString diskPath(const QString &folder, const QString &relativePath) const;
    static QString parentFolderOf(const QString &folder);
    void removeHalfClone(const QString &folder);

    GitTool &m_gitTool;
    GitWorkspaceSetup &m_gitSetup;
    core::ProcessRunner &m_runner;
    core::FileSystem &m_fileSystem;
    const core::Environment &m_environment;
    ExecutableSearchRules m_rules;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::workspace
