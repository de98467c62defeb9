// The workspace snapshot of DeveloperWorkspaceService: tools, projects, their folders here.

#include "workspace_snapshot.h"

#include "developer_workspace_service.h"
#include "gitlab_access.h"
#include "workspace_model.h"

#include "account/account_models.h"
#include "core/async/detached_task.h"
#include "core/async/resume.h"
#include "core/logging/kx_logger.h"
#include "core/logging/stack_trace.h"
#include "core/path_names.h"
#include "core/platform/clock.h"
#include "core/platform/file_system.h"
#include "core/platform/preferences_store.h"

#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <coroutine>
#include <exception>
#include <utility>

namespace quorrel::workspace {

using core::KxLogger;

namespace {

// Folders below a "packages" folder are searched for their own ".git" folder instead of being
// taken whole.
const QLatin1String packagesFolderName{"packages"};
// A folder with this name is always taken as a repository folder and is never descended into.
const QLatin1String localConfigurationFolderName{"local-configuration"};
const QLatin1String gitFolderName{".git"};

// Backslashes become slashes and trailing slashes are dropped before the cut. For example,
// "C:\a\b\" gives "b", and "b" gives "b" because lastIndexOf returns -1.
QString lastSegment(const QString &path)
{
    QString slashed = path;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (slashed.endsWith(QLatin1Char('/')))
        slashed.chop(1);
    return slashed.mid(slashed.lastIndexOf(QLatin1Char('/')) + 1);
}

// Resumes the awaiting coroutine from the event loop, so that whatever waited gets its turn.
struct EventLoopTurn
{
    bool await_ready() const noexcept { return false; }
    // The handle goes to core::resumeLater instead of being resumed inline, so other queued events
    // run before the scan continues.
    void await_suspend(std::coroutine_handle<> handle) const { core::resumeLater(handle); }
    void await_resume() const noexcept {}
};

// This is a coroutine of its own so loadSnapshot can detach it and build the snapshot without
// waiting for the GitLab config.
QCoro::Task<> startGitlabConfigLoad(GitlabAccess &gitlab)
{
    co_await gitlab.ensureGitlabPublicConfigLoaded();
}

QString previewFailedMessage()
{
    return QString::fromUtf8("[Workspace] Projektvorschau konnte nicht angezeigt werden");
}

QString scanFailedMessage(const QString &slug)
{
    return QString::fromUtf8("[Workspace] Repository-Ordner von ") + slug +
           QString::fromUtf8(" konnten nicht gelesen werden");
}

} // namespace

// A slug must be one plain path segment with no '%'; otherwise no folder is derived from it.
bool isUsableFolderSlug(const QString &slug)
{
    return core::isPlainPathSegment(slug) && !slug.contains(QLatin1Char('%'));
}

// Returns the part below root with forward slashes. For example, root "C:\w\p" and path
// "C:\w\p\api\x" give "api/x"; a path outside root falls back to its last segment. The prefix test
// is case-sensitive.
QString repositoryRelativePath(const QString &root, const QString &path)
{
    QString slashedRoot = root;
    slashedRoot.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The appended slash stops root "/w/p" from matching "/w/project/x".
    if (!slashedRoot.endsWith(QLatin1Char('/')))
        slashedRoot.append(QLatin1Char('/'));
    QString slashedPath = path;
    slashedPath.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (slashedPath.startsWith(slashedRoot))
        return slashedPath.mid(slashedRoot.size());
    return lastSegment(path);
}

// Projects opened before come first, most recently opened first, then newer creation time, then
// the name compared case-insensitively. stable_sort keeps the input order on full ties.
void sortWorkspaceProjects(QList<WorkspaceProject> &projects)
{
    std::stable_sort(projects.begin(), projects.end(),
                     [](const WorkspaceProject &a, const WorkspaceProject &b) {
                         // Returns true when only a has an open time, so opened projects precede
                         // never-opened ones.
                         if (a.lastOpenedAt.has_value() != b.lastOpenedAt.has_value())
                             return a.lastOpenedAt.has_value();
                         if (a.lastOpenedAt && *a.lastOpenedAt != *b.lastOpenedAt)
                             return *a.lastOpenedAt > *b.lastOpenedAt;
                         if (a.createdAt != b.createdAt)
                             return a.createdAt > b.createdAt;
                         return a.name.toLower() < b.name.toLower();
                     });
}

// The result is local time with milliseconds and no zone, the form that parseLastOpenedTime reads
// back as local time.
QString formatLastOpenedTime(const QDateTime &localTime)
{
    return localTime.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

std::optional<QDateTime> parseLastOpenedTime(const QString &text)
{
    QString trimmed = text.trimmed();
    // Qt reads milliseconds only: longer fractions are cut to three digits first.
    const qsizetype dot = trimmed.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        qsizetype end = dot + 1;
        while (end < trimmed.size() && trimmed.at(end).isDigit())
            ++end;
        // Only fractions longer than three digits are cut. For example, ":05.123456" becomes
        // ":05.123", and any zone suffix after the digits stays.
        if (end - dot - 1 > 3)
            trimmed.remove(dot + 4, end - dot - 4);
    }
    const QDateTime time = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    // Unparsable text gives none, so loadProjectLastOpenedMap skips that project instead of
    // failing.
    if (!time.isValid())
        return std::nullopt;
    return time;
}

// Every entry with the same executable key is replaced, and the status is appended when none
// matched. Platform-hidden tools are then dropped, so a hidden tool patched in never shows.
QList<DeveloperToolStatus> toolsWithPatchedStatus(const QList<DeveloperToolStatus> &tools,
                                                  const DeveloperToolStatus &status)
{
    QList<DeveloperToolStatus> patched = tools;
    bool found = false;
    for (DeveloperToolStatus &tool : patched) {
        if (tool.executable == status.executable) {
            tool = status;
            found = true;
        }
    }
    if (!found)
        patched.append(status);
    return omitToolsHiddenOnPlatform(patched);
}

// The file system answers synchronously, so a scan gives the event loop a turn whenever it has
// held it for a slice.
class DeveloperWorkspaceService::ScanSlicer final
{
public:
    // The timer starts at construction, so the first slice counts from when the slicer is made.
    ScanSlicer() { m_sinceTurn.start(); }

    // This is true once 4 ms have passed since the last turn. loadSnapshot shares one slicer
    // between its build and scan loops, so the budget spans both.
    bool due() const { return m_sinceTurn.elapsed() >= slice.count(); }
    void turned() { m_sinceTurn.restart(); }

private:
    static constexpr std::chrono::milliseconds slice{4};
    QElapsedTimer m_sinceTurn;
};

// Works in two phases. It first builds each project from backend data and the existence of its
// folder alone, sorts them and hands them to onPreview. It then scans every existing project
// folder for repositories and returns that snapshot. After each await the lifetime token is
// checked, so a destroyed service ends the load.
QCoro::Task<DeveloperWorkspaceSnapshot>
DeveloperWorkspaceService::loadSnapshot(std::optional<account::UserOrganization> organization,
                                        QList<account::UserProject> projects,
                                        SnapshotLoadOptions options)
{
    const auto alive = m_lifetime.token();
    // The GitLab config load runs detached; the snapshot never waits for it.
    core::detach(startGitlabConfigLoad(m_gitlab));
    // Taken once: the snapshot keeps this root even when it changes during the load.
    const QString root = workspaceRoot();

    QList<DeveloperToolStatus> tools = co_await snapshotTools(options);
    alive.throwIfGone();

    QStringList ids;
    for (const account::UserProject &project : std::as_const(projects))
        ids.append(project.id);
    const QHash<QString, QDateTime> lastOpened = loadProjectLastOpenedMap(ids);

    // Without an organization, or with a blank slug, the snapshot carries tools but no projects.
    if (!organization || organization->slug.trimmed().isEmpty())
        co_return DeveloperWorkspaceSnapshot{root, tools, {}};
    // The load goes on: every project gets an empty folder and stays needsClone.
    if (root.isEmpty())
        KxLogger::error(QString::fromUtf8("[Workspace] Benutzerordner unbekannt; die Projekte "
                                          "bleiben ohne Ordner"));

    const QString organizationSlug = organization->slug.trimmed();
    const bool organizationSlugUsable = isUsableFolderSlug(organizationSlug);
    // Workspace mode leaves the organization slug out of folder paths, so the error is logged only
    // outside it.
    if (!organizationSlugUsable && !root.isEmpty() && !m_workspaceModeDefaults)
        KxLogger::error(QString::fromUtf8("[Workspace] Organisations-Slug \"") + organizationSlug +
                        QString::fromUtf8("\" taugt nicht als Ordnername; die Projekte bleiben "
                                          "ohne Ordner"));

    ScanSlicer slicer;
    QList<WorkspaceProject> built;
    built.reserve(projects.size());
    for (const account::UserProject &project : std::as_const(projects)) {
        built.append(buildWorkspaceProject(*organization, project, root, organizationSlugUsable,
                                           lastOpened));
        // This yields only when a slice has run out, so a short list is built without a pause.
        if (slicer.due()) {
            co_await EventLoopTurn{};
            alive.throwIfGone();
            slicer.turned();
        }
    }
    sortWorkspaceProjects(built);

    // Exceptions from the preview callback are logged and swallowed, so the scan still runs.
    if (options.onPreview) {
        try {
            options.onPreview(DeveloperWorkspaceSnapshot{root, tools, built});
        } catch (...) {
            KxLogger::error(previewFailedMessage(), std::current_exception(),
                            core::currentStackTrace());
        }
    }

    QList<WorkspaceProject> scanned;
    scanned.reserve(built.size());
    for (const WorkspaceProject &project : std::as_const(built)) {
        // Projects are scanned one after another in sorted order. scanProject catches its own
        // errors, so one bad folder does not end the load.
        WorkspaceProject result = co_await scanProject(project, slicer);
        alive.throwIfGone();
        scanned.append(std::move(result));
    }
    sortWorkspaceProjects(scanned);
    co_return DeveloperWorkspaceSnapshot{root, tools, scanned};
}

QCoro::Task<QList<DeveloperToolStatus>>
DeveloperWorkspaceService::snapshotTools(const SnapshotLoadOptions &options)
{
    // Reusing a previous snapshot's tools skips both the cache and inspection; the list is still
    // filtered for hidden tools.
    if (options.reuseToolsFrom)
        co_return omitToolsHiddenOnPlatform(options.reuseToolsFrom->tools);
    std::optional<QList<DeveloperToolStatus>> persisted;
    // In a cloud workspace the computer may have changed under the cache: always inspect.
    if (!isWorkspaceRuntime())
        persisted = loadPersistedToolStatuses();
    // A cached list ends the lookup here. Only without one are the tools inspected, against the
    // expected Git identity.
    if (persisted)
        co_return omitToolsHiddenOnPlatform(*persisted);
    const std::optional<GitIdentity> expected = options.expectedGitIdentity;
    QList<DeveloperToolStatus> inspected = co_await inspectTools(expected);
    co_return omitToolsHiddenOnPlatform(inspected);
}

std::optional<QString> DeveloperWorkspaceService::projectFolderFor(
    const QString &root, const QString &organizationSlug, const QString &projectSlug) const
{
    // An empty root gives no folder without logging here; loadSnapshot has already logged it.
    if (root.isEmpty())
        return std::nullopt;
    if (!isUsableFolderSlug(projectSlug)) {
        KxLogger::error(QString::fromUtf8("[Workspace] Projekt-Slug \"") + projectSlug +
                        QString::fromUtf8("\" taugt nicht als Ordnername; das Projekt bleibt "
                                          "ohne Ordner"));
        return std::nullopt;
    }
    // Workspace mode uses <root>/<project>, otherwise <root>/<organization>/<project>. For
    // example, root "/h/w", organization "org" and project "app" give "/h/w/org/app".
    if (m_workspaceModeDefaults)
        return join(root, projectSlug);
    if (!isUsableFolderSlug(organizationSlug))
        return std::nullopt;
    return join(join(root, organizationSlug), projectSlug);
}

WorkspaceProject DeveloperWorkspaceService::buildWorkspaceProject(
    const account::UserOrganization &organization, const account::UserProject &project,
    const QString &root, bool organizationSlugUsable,
    const QHash<QString, QDateTime> &lastOpened) const
{
    const QString organizationSlug = organization.slug.trimmed();
    std::optional<QString> folder;
    // Without a usable organization slug outside workspace mode, no folder is looked up and
    // workspaceRoot stays empty.
    if (organizationSlugUsable || m_workspaceModeDefaults)
        folder = projectFolderFor(root, organizationSlug, project.slug);
    // Only existence is checked here. An existing folder starts as ready until scanProject judges
    // its repositories; a missing one is needsClone.
    const bool exists = folder && m_files.exists(*folder);

    WorkspaceProject built;
    built.id = project.id;
    built.name = project.name;
    built.slug = project.slug;
    built.organizationName = organization.name;
    built.organizationSlug = organizationSlug;
    built.workspaceRoot = folder.value_or(QString());
    built.health = exists ? WorkspaceHealth::ready : WorkspaceHealth::needsClone;
    built.description = project.description.trimmed();
    built.accessLevel = project.accessLevel;
    built.createdAt = project.createdAt;
    if (const auto found = lastOpened.constFind(project.id); found != lastOpened.cend())
        built.lastOpenedAt = *found;
    // A blank group path stays none, so the GitLab address builders return none for this project.
    if (!project.gitlabGroupPath.trimmed().isEmpty())
        built.gitlabGroupPath = project.gitlabGroupPath;
    built.components = componentsFromUserProject(project);
    return built;
}

// Scans one project with a fresh slicer, for use outside loadSnapshot's shared loop.
QCoro::Task<WorkspaceProject> DeveloperWorkspaceService::attachRepositoryTree(WorkspaceProject project)
{
    ScanSlicer slicer;
    co_return co_await scanProject(std::move(project), slicer);
}

QCoro::Task<WorkspaceProject> DeveloperWorkspaceService::scanProject(WorkspaceProject project,
                                                                     ScanSlicer &slicer)
{
    // A project that needs cloning or has no folder is returned unchanged, with no file-system
    // access.
    if (project.health == WorkspaceHealth::needsClone || project.workspaceRoot.isEmpty())
        co_return project;
    const auto alive = m_lifetime.token();
    try {
        const QString folder = project.workspaceRoot;
        const QStringList found = co_await findRepositoryFolders(folder, slicer);
        alive.throwIfGone();
        QList<WorkspaceRepository> repositories;
        repositories.reserve(found.size());
        for (const QString &path : found)
            repositories.append(inspectRepositoryFolder(folder, path));
        const WorkspaceHealth health = workspaceHealthFromCheckout(repositories);
        co_return project.copyWith(std::move(repositories), health);
    } catch (...) {
        // When the service is gone this throws instead of logging. Otherwise the project is
        // returned as built, with its existence-based health and no repositories.
        alive.throwIfGone();
        KxLogger::error(scanFailedMessage(project.slug), std::current_exception(),
                        core::currentStackTrace());
    }
    co_return project;
}

QCoro::Task<QStringList> DeveloperWorkspaceService::findRepositoryFolders(QString projectFolder,
                                                                          ScanSlicer &slicer)
{
    const auto alive = m_lifetime.token();
    struct Pending
    {
        QString path;
        bool belowPackages = false;
    };
    QStringList found;
    // Depth first, one folder at a time, in listing order.
    QList<Pending> stack;
    stack.append(Pending{projectFolder, false});
    while (!stack.isEmpty()) {
        const Pending current = stack.takeLast();
        const QStringList names = m_files.list(current.path);
        QList<Pending> descend;
        for (const QString &entry : names) {
            const QString path = join(current.path, entry);
            // Links are neither followed nor taken.
            if (m_files.kind(path) != core::FileKind::Directory)
                continue;
            const QString name = lastSegment(path);
            // Hidden folders, ".git" among them, are never taken or searched.
            if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
                continue;
            if (name == localConfigurationFolderName) {
                found.append(path);
                continue;
            }
            // Only the path below the project counts: a root inside some "packages" folder
            // must not turn every project folder into a package tree.
            if (current.belowPackages || name == packagesFolderName) {
                // For example, "packages/web/.git" makes "packages/web" a repository, while
                // "packages/libs" without ".git" is searched, so "packages/libs/core" can be
                // taken.
                if (isFolder(join(path, gitFolderName)))
                    found.append(path);
                else
                    descend.append(Pending{path, true});
                continue;
            }
            // Any other visible subfolder of the project folder is taken as a repository without
            // checking for ".git", and its contents are not searched.
            found.append(path);
        }
        // The entries are pushed in reverse, so takeLast pops them in listing order.
        for (qsizetype i = descend.size() - 1; i >= 0; --i)
            stack.append(descend.at(i));
        if (slicer.due()) {
            co_await EventLoopTurn{};
            alive.throwIfGone();
            slicer.turned();
        }
    }
    // The result is sorted by relative path, so repository order does not depend on the order the
    // file system lists entries.
    std::sort(found.begin(), found.end(), [&projectFolder](const QString &a, const QString &b) {
        return repositoryRelativePath(projectFolder, a) < repositoryRelativePath(projectFolder, b);
    });
    co_return found;
}

WorkspaceRepository DeveloperWorkspaceService::inspectRepositoryFolder(const QString &projectFolder,
                                                                       const QString &path) const
{
    WorkspaceRepository repository;
    repository.name = lastSegment(path);
    repository.path = path;
    repository.relativePath = repositoryRelativePath(projectFolder, path);
    repository.exists = m_files.exists(path);
    repository.isGitRepository = isFolder(join(path, gitFolderName));
    // Cached Git metadata is keyed by absolute path. Without an entry, the branch holds a
    // placeholder label that hasInspectedGitMetadata() does not count as real.
    if (const auto cached = m_gitMetadata.constFind(path); cached != m_gitMetadata.cend()) {
        repository.branch = cached->branch;
        repository.hasLocalChanges = cached->hasLocalChanges;
        repository.browserUrl = cached->browserUrl;
    } else {
        repository.branch = repository.isGitRepository ? QString(unknownBranchLabel)
                                                       : QString(notAGitRepoLabel);
    }
    return repository;
}

bool DeveloperWorkspaceService::isFolder(const QString &path) const
{
    return m_files.kind(path) == core::FileKind::Directory;
}

QString DeveloperWorkspaceService::join(const QString &folder, const QString &name) const
{
    return m_git.joinPath(folder, name);
}

QCoro::Task<> DeveloperWorkspaceService::markProjectOpened(QString projectId)
{
    // The key is the prefix plus the raw project id, the same key loadProjectLastOpenedMap reads.
    const QString key = lastOpenedKeyPrefix + projectId;
    const QString value = formatLastOpenedTime(m_clock.now().toLocalTime());
    co_await m_preferences.setString(key, value);
}

QHash<QString, QDateTime>
DeveloperWorkspaceService::loadProjectLastOpenedMap(const QStringList &projectIds) const
{
    QHash<QString, QDateTime> times;
    for (const QString &id : projectIds) {
        const std::optional<QString> stored = m_preferences.string(lastOpenedKeyPrefix + id);
        if (!stored)
            continue;
        if (const std::optional<QDateTime> time = parseLastOpenedTime(*stored))
            times.insert(id, *time);
    }
    return times;
}

QCoro::Task<DeveloperWorkspaceSnapshot>
DeveloperWorkspaceService::snapshotWithPatchedTool(DeveloperWorkspaceSnapshot snapshot,
                                                   DeveloperToolStatus tool)
{
    const auto alive = m_lifetime.token();
    // The patched list is persisted to the tool-status cache before the snapshot is returned; root
    // and projects are carried over unchanged.
    QList<DeveloperToolStatus> tools = toolsWithPatchedStatus(snapshot.tools, tool);
    co_await m_toolStatusCache.persistToolStatuses(tools);
    alive.throwIfGone();
    co_return DeveloperWorkspaceSnapshot{snapshot.workspaceRoot, tools, snapshot.projects};
}

} // namespace quorrel::workspace
