#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quorrel::account {
struct ProjectCloneRepository;
} // namespace quorrel::account

namespace quorrel::workspace {

// Where a repository of a project goes inside the project folder. Ordinary repositories lie
// directly below it under their name; packages in "packages\<scope>\<category>\<name>". Paths
// keep "\" as separator; only the disk sees native ones.

// Trimmed, with every "\" and "/" turned into "-".
QString safePathSegment(const QString &text);
// The trimmed, non-empty parts of the path between "/" and "\" (case kept); empty when none.
QStringList gitlabPathSegments(const std::optional<QString> &gitlabPath);
// Component type exactly "package", or a GitLab path segment exactly "packages".
bool isPackageCloneRepository(const account::ProjectCloneRepository &repository);
// "open-source", "internal-share", "organization" or "project".
QString localPackageScope(const account::ProjectCloneRepository &repository);
QString localPackageCategory(const account::ProjectCloneRepository &repository);
// The repository's folder relative to the project folder ("\" separated); empty for an empty
// name.
QString localRepositoryRelativePath(const account::ProjectCloneRepository &repository);
// Whether every "\" separated part of the relative path may name a folder: a plain path segment
// that no program reads as an option and cmd.exe cannot expand (isUsableFolderSlug). A backend
// name such as "..", "--config=x" or "c:" fails, and nothing may be touched for it.
bool isSafeCloneRelativePath(const QString &relativePath);

// The trimmed group path; else "orgs-local/<organisation>/<project>" when both trimmed slugs
// are set; else empty.
QString resolveGitlabGroupPathForClone(const QString &groupPath, const QString &organizationSlug,
                                       const QString &projectSlug);
QString defaultGitlabGroupPath(const QString &organizationSlug, const QString &projectSlug);

} // namespace quorrel::workspace
