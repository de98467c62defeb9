#pragma once

#include "core/json.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorrel::account {

// One repository to clone. Optional texts are trimmed when present, so a blank value reads as
// an empty text rather than none.
struct ProjectCloneRepository
{
    QString name;   // trimmed; never empty inside a payload
    QString source; // trimmed; may be empty
    std::optional<QString> gitlabPath;
    std::optional<QString> cloneUrl;
    std::optional<QString> componentType;
    std::optional<QString> techStack;
    std::optional<QString> readAccessScope;

    // Throws core::FormatError when a key holds a value other than text.
    static ProjectCloneRepository fromJson(const core::Json &object);
    // The trimmed gitlabPath when set; else group path + "/" + name when the trimmed group
    // path is set; else the name.
    QString gitlabRepositoryPath(const QString &groupPath) const;
    bool operator==(const ProjectCloneRepository &) const = default;
};

// The backend's answer to the clone-repositories call of a project.
struct ProjectCloneRepositoriesPayload
{
    QString gitlabGroupPath; // trimmed; empty when absent
    QList<ProjectCloneRepository> repositories;

    // "repositories" is read only when it is a list: its objects become repositories (other
    // elements are skipped, nameless repositories dropped). "organizationId" and "projectId"
    // must be texts when present and are not kept. Throws core::FormatError on a wrong kind.
    static ProjectCloneRepositoriesPayload fromJson(const core::Json &object);
    bool operator==(const ProjectCloneRepositoriesPayload &) const = default;
};

} // namespace quorrel::account
