#include "project_clone_loop.h"

#include "account/project_clone_repositories.h"
#include "core/errors.h"

namespace quorrel::workspace {

// Placeholder until the loop lands.
ProjectCloneLoop::ProjectCloneLoop(GitTool &gitTool, GitWorkspaceSetup &gitSetup,
                                   core::ProcessRunner &runner, core::FileSystem &fileSystem,
                                   const core::Environment &environment,
                                   ExecutableSearchRules rules)
    : m_gitTool(gitTool)
    , m_gitSetup(gitSetup)
    , m_runner(runner)
    , m_fileSystem(fileSystem)
    , m_environment(environment)
    , m_rules(rules)
{}

QCoro::Task<int> ProjectCloneLoop::cloneProjectGroupNative(QString, QString, QString, QString,
                                                           QList<account::ProjectCloneRepository>,
                                                           ProjectCloneLoopCallbacks)
{
    co_return 1;
}

QCoro::Task<int> ProjectCloneLoop::syncExistingProjectRepository(QString, QString, QString,
                                                                 ProjectCloneLoopCallbacks,
                                                                 QString, QString)
{
    co_return 1;
}

QCoro::Task<bool> ProjectCloneLoop::gitRepositoryHasLocalChanges(QString, QString)
{
    co_return true;
}

} // namespace quorrel::workspace
