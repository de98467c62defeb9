/*
 * Value types for the workspace snapshot and helpers built on them. When a newer snapshot has
 * repositories without inspected Git details, preservingGitMetadataFrom carries those details over
 * from the previous snapshot. It matches projects by id, then repositories by path, and lets each
 * repository decide whether to take the older values. The free functions derive a project's health
 * from its checkout, turn an account project's repository entries into component descriptors and
 * decide whether a project may be cloned.
 */
#include "workspace_model.h"

#include "account/account_models.h"

#include <QHash>

namespace quorrel::workspace {

QString WorkspaceRepository::displayLabel() const
{
    // A blank relative path falls back to the name; a relative path is shown trimmed.
    const QString trimmed = relativePath.trimmed();
    return trimmed.isEmpty() ? name : trimmed;
}

bool WorkspaceRepository::hasInspectedGitMetadata() const
{
    if (browserUrl && !browserUrl->trimmed().isEmpty())
        return true;
    if (hasLocalChanges)
        return true;
    const QString trimmedBranch = branch.trimmed();
    // A non-blank browser URL, local changes or a branch name counts; a blank branch or either
    // placeholder label does not.
    return !trimmedBranch.isEmpty() && trimmedBranch != unknownBranchLabel &&
           trimmedBranch != notAGitRepoLabel;
}

WorkspaceRepository
WorkspaceRepository::preservingGitMetadataFrom(const WorkspaceRepository *previous) const
{
    // Keeps this repository as it is unless it lacks Git details and the previous one has them; a
    // null previous keeps it too.
    if (!previous || hasInspectedGitMetadata() || !previous->hasInspectedGitMetadata())
        return *this;
    // Name, path, existence and repository flag stay current; branch, browser URL and
    // local-changes flag come from the previous; the relative path only when this one's is empty.
    return WorkspaceRepository{
        .name = name,
        .path = path,
        .relativePath = relativePath.isEmpty() ? previous->relativePath : relativePath,
        .browserUrl = previous->browserUrl,
        .exists = exists,
        .isGitRepository = isGitRepository,
        .branch = previous->branch,
        .hasLocalChanges = previous->hasLocalChanges,
    };
}

WorkspaceProject WorkspaceProject::copyWith(QList<WorkspaceRepository> newRepositories,
                                            std::optional<WorkspaceHealth> newHealth) const
{
    WorkspaceProject copy = *this;
    copy.repositories = std::move(newRepositories);
    // Without a new health the copy keeps the old one.
    if (newHealth)
        copy.health = *newHealth;
    return copy;
}

WorkspaceProject WorkspaceProject::preservingGitMetadataFrom(const WorkspaceProject *previous) const
{
    if (!previous || previous->repositories.isEmpty())
        return *this;
    QHash<QString, const WorkspaceRepository *> previousByPath;
    // Matched by exact path; with duplicate paths in the previous list the later wins, and value()
    // gives null for an unmatched path, which leaves that repository unchanged.
    for (const WorkspaceRepository &repository : previous->repositories)
        previousByPath.insert(repository.path, &repository);
    QList<WorkspaceRepository> carried;
    carried.reserve(repositories.size());
    for (const WorkspaceRepository &repository : repositories)
        carried.append(repository.preservingGitMetadataFrom(previousByPath.value(repository.path)));
    // No health is passed, so the project keeps its own.
    return copyWith(std::move(carried));
}

std::optional<DeveloperToolStatus>
DeveloperWorkspaceSnapshot::toolByExecutable(const QString &executable) const
{
    for (const DeveloperToolStatus &tool : tools) {
        // The first tool with that executable is returned, as a copy.
        if (tool.executable == executable)
            return tool;
    }
    return std::nullopt;
}

DeveloperWorkspaceSnapshot DeveloperWorkspaceSnapshot::preservingGitMetadataFrom(
    const DeveloperWorkspaceSnapshot *previous) const
{
    if (!previous)
        return *this;
    // insert() replaces, so a later duplicate id wins.
    QHash<QString, const WorkspaceProject *> previousById;
    for (const WorkspaceProject &project : previous->projects)
        previousById.insert(project.id, &project);
    QList<WorkspaceProject> carried;
    carried.reserve(projects.size());
    for (const WorkspaceProject &project : projects)
        carried.append(project.preservingGitMetadataFrom(previousById.value(project.id)));
    // Root and tools come from this snapshot; only the projects take anything from the previous
    // one.
    return DeveloperWorkspaceSnapshot{workspaceRoot, tools, std::move(carried)};
}

bool GitIdentity::isConfigured() const
{
    return !name.trimmed().isEmpty() && !email.trimmed().isEmpty();
}

WorkspaceHealth workspaceHealthFromCheckout(const QList<WorkspaceRepository> &repositories)
{
    // An empty checkout and any folder that is not a Git repository both call for bootstrap.
    if (repositories.isEmpty())
        return WorkspaceHealth::needsBootstrap;
    for (const WorkspaceRepository &repository : repositories) {
        if (!repository.isGitRepository)
            return WorkspaceHealth::needsBootstrap;
    }
    return WorkspaceHealth::ready;
}

QList<ProjectComponentDescriptor> componentsFromUserProject(const account::UserProject &project)
{
    QList<ProjectComponentDescriptor> components;
    for (const account::UserProjectRepositoryMeta &entry : project.repositories) {
        // The repository name wins, then the entry name; entries with neither are skipped, a blank
        // tech stack becomes none, and a blank type stays an empty string.
        QString name = entry.repositoryName.trimmed();
        if (name.isEmpty())
            name = entry.name.trimmed();
        if (name.isEmpty())
            continue;
        const QString techStack = entry.techStack.trimmed();
        components.append(ProjectComponentDescriptor{
            .name = name,
            .type = entry.type.trimmed(),
            .techStack = techStack.isEmpty() ? std::nullopt : std::optional<QString>(techStack),
        });
    }
    return components;
}

bool canCloneWorkspaceProject(const WorkspaceProject &project,
                              const QList<account::UserProject> &userProjects)
{
    for (const account::UserProject &userProject : userProjects) {
        // The first account project with the same id decides, even when it has no access level and
        // the workspace project has one; only without a match does the project's own level count.
        if (userProject.id == project.id)
            return userProject.accessLevel.has_value();
    }
    return project.accessLevel.has_value();
}

} // namespace quorrel::workspace
