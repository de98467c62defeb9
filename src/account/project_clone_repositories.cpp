/*
 * Turns the backend's clone-repository reply into plain values. Every text present is trimmed,
 * optional fields stay none when their key is absent, and the payload keeps only object entries
 * whose trimmed name is not empty. gitlabRepositoryPath() then chooses per repository between its
 * own path and one built from the group path.
 */
#include "project_clone_repositories.h"

#include <nlohmann/json.hpp>

namespace quorrel::account {

using core::Json;

namespace {

// Absent or null stays none; a present value is trimmed, so "  " becomes an empty text rather than
// none.
std::optional<QString> trimmedText(const Json &object, std::string_view key)
{
    std::optional<QString> value = core::optionalString(object, key);
    if (value)
        *value = value->trimmed();
    return value;
}

} // namespace

ProjectCloneRepository ProjectCloneRepository::fromJson(const Json &object)
{
    ProjectCloneRepository repository;
    // Name and source fall back to empty texts; the payload reader drops entries with an empty
    // name.
    repository.name = trimmedText(object, "name").value_or(QString());
    repository.source = trimmedText(object, "source").value_or(QString());
    repository.cloneUrl = trimmedText(object, "cloneUrl");
    repository.gitlabPath = trimmedText(object, "gitlabPath");
    repository.componentType = trimmedText(object, "componentType");
    repository.techStack = trimmedText(object, "techStack");
    repository.readAccessScope = trimmedText(object, "readAccessScope");
    return repository;
}

QString ProjectCloneRepository::gitlabRepositoryPath(const QString &groupPath) const
{
    // A blank gitlabPath counts as unset: with gitlabPath "  ", group path "team/tools" and name
    // "api" the result is "team/tools/api".
    const QString path = gitlabPath.value_or(QString()).trimmed();
    if (!path.isEmpty())
        return path;
    const QString group = groupPath.trimmed();
    if (!group.isEmpty())
        return group + QLatin1Char('/') + name;
    return name;
}

ProjectCloneRepositoriesPayload ProjectCloneRepositoriesPayload::fromJson(const Json &object)
{
    // The results are discarded; these calls only make a value of the wrong kind throw.
    core::optionalString(object, "organizationId");
    core::optionalString(object, "projectId");
    ProjectCloneRepositoriesPayload payload;
    payload.gitlabGroupPath = trimmedText(object, "gitlabGroupPath").value_or(QString());
    const auto it = object.find("repositories");
    // A missing or non-list "repositories" leaves the list empty instead of failing.
    if (it != object.end() && it->is_array()) {
        for (const Json &entry : *it) {
            if (!entry.is_object())
                continue;
            ProjectCloneRepository repository = ProjectCloneRepository::fromJson(entry);
            if (!repository.name.isEmpty())
                payload.repositories.append(std::move(repository));
        }
    }
    return payload;
}

} // namespace quorrel::account
