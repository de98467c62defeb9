/*
 * Maps a project's clone repositories to folders relative to the project folder and checks those
 * paths. A repository that is not a package gets its name made safe. A package goes under
 * packages, then a scope, then a category. The scope comes from the read access or the first
 * GitLab path segment, and the category from the tech stack or the segment after packages.
 * isSafeCloneRelativePath is the separate check a produced path must pass, and the group path
 * helpers fill in a default GitLab group.
 */
#include "clone_target_paths.h"

#include "workspace_snapshot.h"

#include "account/project_clone_repositories.h"

#include <QHash>

#include <algorithm>

namespace quorrel::workspace {

namespace {

// Tech stack values are matched as trimmed, case-sensitive keys. An unknown stack becomes its own
// made-safe category, e.g. "Rust/Crate" gives "Rust-Crate".
const QHash<QString, QString> &categoryByTechStack()
{
    static const QHash<QString, QString> table{
        {QStringLiteral("dart-package"), QStringLiteral("dart-package")},
        {QStringLiteral("docker-image"), QStringLiteral("docker")},
        {QStringLiteral("npm"), QStringLiteral("npm")},
        {QStringLiteral("go"), QStringLiteral("go")},
        {QStringLiteral("pypi"), QStringLiteral("pypi")},
        {QStringLiteral("terraform-module"), QStringLiteral("terraform-modules")},
        {QStringLiteral("terraform-provider"), QStringLiteral("terraform-provider")},
        {QStringLiteral("qcow2-image"), QStringLiteral("qcow2-image")},
        {QStringLiteral("generic-repo"), QStringLiteral("generic-repo")},
    };
    return table;
}

// Keys are compared after trimming and lowering, and spelling variants collapse, e.g. "public" and
// "open-source" both give "open-source". An unknown value falls through to the path rule.
const QHash<QString, QString> &scopeByReadAccess()
{
    static const QHash<QString, QString> table{
        {QStringLiteral("public"), QStringLiteral("open-source")},
        {QStringLiteral("open-source"), QStringLiteral("open-source")},
        {QStringLiteral("system"), QStringLiteral("internal-share")},
        {QStringLiteral("internal-share"), QStringLiteral("internal-share")},
        {QStringLiteral("organization"), QStringLiteral("organization")},
        {QStringLiteral("organisation"), QStringLiteral("organization")},
        {QStringLiteral("project"), QStringLiteral("project")},
    };
    return table;
}

const QString packagesFolder = QStringLiteral("packages");

} // namespace

QString safePathSegment(const QString &text)
{
    QString segment = text.trimmed();
    // Only separators are replaced; ".." or a leading "-" survive here and are left to
    // isSafeCloneRelativePath.
    segment.replace(QLatin1Char('\\'), QLatin1Char('-'));
    segment.replace(QLatin1Char('/'), QLatin1Char('-'));
    return segment;
}

QStringList gitlabPathSegments(const std::optional<QString> &gitlabPath)
{
    if (!gitlabPath || gitlabPath->trimmed().isEmpty())
        return {};
    QString path = *gitlabPath;
    // Backslashes become slashes first, so "a\b/ c " splits into "a", "b" and "c". Empty parts
    // from doubled separators are dropped.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList segments;
    for (const QString &part : path.split(QLatin1Char('/'))) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty())
            segments.append(trimmed);
    }
    return segments;
}

bool isPackageCloneRepository(const account::ProjectCloneRepository &repository)
{
    if (repository.componentType == QLatin1String("package"))
        return true;
    // The match is exact and case-sensitive: a segment "Packages" does not make a repository a
    // package.
    return gitlabPathSegments(repository.gitlabPath).contains(packagesFolder);
}

QString localPackageScope(const account::ProjectCloneRepository &repository)
{
    if (repository.readAccessScope) {
        const auto hit = scopeByReadAccess().constFind(repository.readAccessScope->trimmed().toLower());
        if (hit != scopeByReadAccess().constEnd())
            return *hit;
    }
    const QStringList segments = gitlabPathSegments(repository.gitlabPath);
    if (segments.isEmpty())
        return QStringLiteral("project");
    // A prefix match on the lowered first segment, e.g. "Open-Source-Tools/x" gives "open-source".
    // Anything else, organisation paths included, gives "project".
    const QString first = segments.first().toLower();
    if (first.startsWith(QLatin1String("open-source")))
        return QStringLiteral("open-source");
    if (first.startsWith(QLatin1String("internal-share")))
        return QStringLiteral("internal-share");
    return QStringLiteral("project");
}

QString localPackageCategory(const account::ProjectCloneRepository &repository)
{
    if (repository.techStack && !repository.techStack->trimmed().isEmpty()) {
        const QString stack = repository.techStack->trimmed();
        const auto hit = categoryByTechStack().constFind(stack);
        return hit != categoryByTechStack().constEnd() ? *hit : safePathSegment(stack);
    }
    const QStringList segments = gitlabPathSegments(repository.gitlabPath);
    // Takes the segment right after the first "packages". For example, "grp/packages/npm/lib"
    // gives "npm", while "grp/packages" with nothing after it gives "misc".
    const qsizetype at = segments.indexOf(packagesFolder);
    if (at < 0 || at + 1 >= segments.size())
        return QStringLiteral("misc");
    return safePathSegment(segments.at(at + 1));
}

QString localRepositoryRelativePath(const account::ProjectCloneRepository &repository)
{
    const QString safeName = safePathSegment(repository.name);
    // A blank name keeps its raw text and never gets the packages prefix.
    if (safeName.isEmpty())
        return repository.name;
    if (!isPackageCloneRepository(repository))
        return safeName;
    // For example, a package "lib" with public read access and tech stack "npm" gives
    // packages\open-source\npm\lib.
    return QStringList{packagesFolder, localPackageScope(repository),
                       localPackageCategory(repository), safeName}
        .join(QLatin1Char('\\'));
}

bool isSafeCloneRelativePath(const QString &relativePath)
{
    if (relativePath.isEmpty())
        return false;
    // An empty segment, as from a doubled or trailing separator, is also passed to
    // isUsableFolderSlug.
    const QStringList segments = relativePath.split(QLatin1Char('\\'));
    return std::all_of(segments.cbegin(), segments.cend(), isUsableFolderSlug);
}

QString resolveGitlabGroupPathForClone(const QString &groupPath, const QString &organizationSlug,
                                       const QString &projectSlug)
{
    const QString trimmed = groupPath.trimmed();
    if (!trimmed.isEmpty())
        return trimmed;
    const QString organization = organizationSlug.trimmed();
    const QString project = projectSlug.trimmed();
    // A default is built only when both slugs are non-empty after trimming; if either is missing,
    // the group path is empty.
    if (organization.isEmpty() || project.isEmpty())
        return {};
    return defaultGitlabGroupPath(organization, project);
}

QString defaultGitlabGroupPath(const QString &organizationSlug, const QString &projectSlug)
{
    return QStringLiteral("orgs-local/") + organizationSlug + QLatin1Char('/') + projectSlug;
}

} // namespace quorrel::workspace
