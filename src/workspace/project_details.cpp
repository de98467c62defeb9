// The details of one project in DeveloperWorkspaceService: branch, local changes and GitLab
// address of every repository, read with Git once per repository.

#include "developer_workspace_service.h"
#include "workspace_project_urls.h"

#include "gitlab_public_config.h"

#include "core/async/concurrent_tasks.h"
#include "core/platform/file_system.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace quorrel::workspace {

namespace {

// At most this many repositories are read at once, each with three Git processes.
constexpr std::size_t detailsWorkers = 4;

// Built outside the coroutines: GCC 12 mishandles braced lists whose life spans a suspension.
std::vector<QStringList> gitMetadataQueries(const QString &path)
{
    // The order is relied on: readRepositoryGitMetadata reads output 0 as the branch, 1 as the
    // porcelain status and 2 as the origin URL.
    return {
        QStringList{QStringLiteral("-C"), path, QStringLiteral("rev-parse"),
                    QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD")},
        QStringList{QStringLiteral("-C"), path, QStringLiteral("status"),
                    QStringLiteral("--porcelain")},
        QStringList{QStringLiteral("-C"), path, QStringLiteral("remote"), QStringLiteral("get-url"),
                    QStringLiteral("origin")},
    };
}

} // namespace

// A project not marked needsClone but holding no repositories first gets its tree attached from
// workspaceRoot; an empty or missing root marks it needsClone instead, with no repositories.
QCoro::Task<WorkspaceProject>
DeveloperWorkspaceService::inspectProjectForDetails(WorkspaceProject project)
{
    const auto alive = m_lifetime.token();
    if (project.health != WorkspaceHealth::needsClone && project.repositories.isEmpty()) {
        if (project.workspaceRoot.isEmpty() || !m_files.exists(project.workspaceRoot))
            co_return project.copyWith({}, WorkspaceHealth::needsClone);
        project = co_await attachRepositoryTree(std::move(project));
        alive.throwIfGone();
    }
    // A project still without repositories comes back unchanged and no Git process starts.
    if (project.repositories.isEmpty())
        co_return project;
    std::function<QCoro::Task<WorkspaceRepository>(WorkspaceRepository)> read =
        [this](WorkspaceRepository repository) {
            return readRepositoryGitMetadata(std::move(repository));
        };
    // Copied because project is still needed afterwards for copyWith.
    QList<WorkspaceRepository> repositories = project.repositories;
    QList<WorkspaceRepository> details =
        co_await mapConcurrent(std::move(repositories), std::move(read));
    alive.throwIfGone();
    co_return project.copyWith(std::move(details));
}

QCoro::Task<WorkspaceRepository>
DeveloperWorkspaceService::readRepositoryGitMetadata(WorkspaceRepository repository)
{
    // Non-Git repositories pass through untouched and are not cached.
    if (!repository.isGitRepository)
        co_return repository;
    const auto alive = m_lifetime.token();
    // The cache is keyed by repository path; a hit skips all three Git runs, and this method only
    // ever adds entries, so a cached state is reused on later calls.
    auto cached = m_gitMetadata.constFind(repository.path);
    CachedGitMetadata entry;
    if (cached != m_gitMetadata.cend()) {
        entry = *cached;
    } else {
        std::vector<std::function<QCoro::Task<std::optional<QString>>()>> queries;
        for (QStringList &arguments : gitMetadataQueries(repository.path)) {
            queries.push_back([this, arguments = std::move(arguments)] {
                return m_resolver.runCommand(QStringLiteral("git"), arguments);
            });
        }
        // The limit equals the query count, so all three Git commands run at once.
        const std::size_t all = queries.size();
        const auto answers = co_await core::runConcurrently(std::move(queries), all);
        alive.throwIfGone();
        std::vector<std::optional<QString>> outputs;
        for (const auto &answer : answers) {
            // A present output is trimmed; a command that gave none stays empty.
            std::optional<QString> output = answer.get();
            if (output)
                output = output->trimmed();
            outputs.push_back(std::move(output));
        }
        // Nothing is cached when all three failed, so a later call tries Git again.
        if (!outputs[0] && !outputs[1] && !outputs[2])
            co_return repository; // no Git here: the next view asks again
        // A missing or empty branch output keeps the branch the repository already had.
        entry.branch = outputs[0] && !outputs[0]->isEmpty() ? *outputs[0] : repository.branch;
        // Any non-blank porcelain output counts as local changes; a failed status command counts
        // as none.
        entry.hasLocalChanges = outputs[1] && !outputs[1]->trimmed().isEmpty();
        entry.browserUrl = gitlabBrowserUrlFromRemote(outputs[2]);
        // When the remote yields no GitLab address, the address the repository already had is
        // kept.
        if (!entry.browserUrl)
            entry.browserUrl = repository.browserUrl;
        m_gitMetadata.insert(repository.path, entry);
    }
    // Only branch, local changes and browser address are replaced; every other field comes from
    // the input.
    WorkspaceRepository read = repository;
    read.branch = entry.branch;
    read.hasLocalChanges = entry.hasLocalChanges;
    read.browserUrl = entry.browserUrl;
    co_return read;
}

// Applies function to every item, at most detailsWorkers at a time, and returns the results in
// input order.
QCoro::Task<QList<WorkspaceRepository>> DeveloperWorkspaceService::mapConcurrent(
    QList<WorkspaceRepository> items,
    std::function<QCoro::Task<WorkspaceRepository>(WorkspaceRepository)> function)
{
    // An empty list returns at once without starting anything.
    if (items.isEmpty())
        co_return QList<WorkspaceRepository>();
    std::vector<std::function<QCoro::Task<WorkspaceRepository>()>> starts;
    starts.reserve(static_cast<std::size_t>(items.size()));
    for (const WorkspaceRepository &item : std::as_const(items))
        starts.push_back([function, item] { return function(item); });
    // For ten repositories four are read at once, each with three Git processes, so up to twelve
    // Git processes run together.
    const auto results = co_await core::runConcurrently(std::move(starts), detailsWorkers);
    QList<WorkspaceRepository> mapped;
    mapped.reserve(items.size());
    for (const auto &result : results)
        mapped.append(result.get()); // the first error in input order fails the call
    co_return mapped;
}

} // namespace quorrel::workspace
