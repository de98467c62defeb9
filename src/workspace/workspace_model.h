#pragma once

#include "developer_tool_status.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace quorrel::account {
struct UserProject;
}

namespace quorrel::workspace {

// The values the workspace service, the install queue and the main window pass between them.
// All are immutable: a change makes a new value (copyWith, preservingGitMetadataFrom).

enum class WorkspaceHealth {
    ready,          // every repository folder is a Git repository
    needsClone,     // the project folder does not exist
    needsBootstrap, // the folder exists but holds no repository or a folder without ".git"
};

// One component of a project as the backend lists it.
struct ProjectComponentDescriptor
{
    QString name; // never empty
    QString type; // trimmed, may be empty
    std::optional<QString> techStack;

    bool operator==(const ProjectComponentDescriptor &other) const = default;
};

// One repository folder found in a project folder.
struct WorkspaceRepository
{
    QString name;                      // last segment of the folder path
    QString path;                      // absolute, as listed
    QString relativePath;              // below the project folder, forward slashes; else the name
    std::optional<QString> browserUrl; // none until Git metadata was read
    bool exists = false;
    bool isGitRepository = false;
    QString branch; // "unknown branch" or "not a git repo" until Git was asked
    bool hasLocalChanges = false;

    // The trimmed relative path, or the name when that is empty.
    QString displayLabel() const;
    // True when Git was asked about this folder: a browser address, local changes or a real
    // branch name.
    bool hasInspectedGitMetadata() const;
    // Takes the Git metadata of the previous scan of the same folder when this scan has none
    // and the previous one had it; this value otherwise.
    [[nodiscard]] WorkspaceRepository
    preservingGitMetadataFrom(const WorkspaceRepository *previous) const;

    bool operator==(const WorkspaceRepository &other) const = default;
};

inline constexpr QLatin1String unknownBranchLabel{"unknown branch"};
inline constexpr QLatin1String notAGitRepoLabel{"not a git repo"};

// One backend project of the selected organisation joined with its local folder.
struct WorkspaceProject
{
    QString id;
    QString name;
    QString slug;
    QString organizationName;
    QString organizationSlug;
    QString workspaceRoot; // the project's own folder; empty when its slugs name none: nothing
                           // may be cloned into or opened there
    WorkspaceHealth health = WorkspaceHealth::needsClone;
    QString description;
    std::optional<QString> accessLevel; // none when the user is no member
    QDateTime createdAt;
    std::optional<QDateTime> lastOpenedAt;
    std::optional<QString> gitlabGroupPath;
    QList<WorkspaceRepository> repositories;
    QList<ProjectComponentDescriptor> components;

    // A copy with the repositories replaced and, when given, the health.
    [[nodiscard]] WorkspaceProject copyWith(QList<WorkspaceRepository> repositories,
                                            std::optional<WorkspaceHealth> health = {}) const;
    // Each repository takes Git metadata from the previous project's repository of the same
    // path; this project when there is no previous one or it has no repositories.
    [[nodiscard]] WorkspaceProject
    preservingGitMetadataFrom(const WorkspaceProject *previous) const;

    bool operator==(const WorkspaceProject &other) const = default;
};

// What the main window shows and refreshes; replaced whole by every load.
struct DeveloperWorkspaceSnapshot
{
    QString workspaceRoot;
    QList<DeveloperToolStatus> tools; // catalogue order, without hidden tools
    QList<WorkspaceProject> projects;

    // The first tool with exactly this executable key.
    std::optional<DeveloperToolStatus> toolByExecutable(const QString &executable) const;
    // Each project takes Git metadata from the previous snapshot's project of the same id (the
    // later one when ids repeat); this snapshot when there is no previous one.
    [[nodiscard]] DeveloperWorkspaceSnapshot
    preservingGitMetadataFrom(const DeveloperWorkspaceSnapshot *previous) const;

    bool operator==(const DeveloperWorkspaceSnapshot &other) const = default;
};

// The user's Git identity.
struct GitIdentity
{
    QString name;
    QString email;

    // Both, trimmed, are non-empty.
    bool isConfigured() const;
    bool operator==(const GitIdentity &other) const = default;
};

// ready when there are repositories and all are Git repositories; needsBootstrap otherwise.
// Only for projects whose folder exists.
WorkspaceHealth workspaceHealthFromCheckout(const QList<WorkspaceRepository> &repositories);

// One component per repository entry: the trimmed repository name (else the trimmed name), the
// trimmed type and the trimmed tech stack (none when empty); nameless entries are dropped.
QList<ProjectComponentDescriptor> componentsFromUserProject(const account::UserProject &project);

// Whether the user may clone the project: by the access level of the session's entry with the
// same id, else by the project's own access level.
bool canCloneWorkspaceProject(const WorkspaceProject &project,
                              const QList<account::UserProject> &userProjects);

} // namespace quorrel::workspace
