/*
 * Turns backend JSON objects into the account value types, deciding key by key whether a missing
 * key throws, falls back to a default, or is read only to check its kind. Required texts go
 * through core::requireString and optional ones through the core optional readers; a few user
 * fields accept either of two key names through eitherKey. projectListsDiffer compares project
 * lists on the fields the views show only, and a computer registration derives its overview
 * address from its public host when the reply gives none.
 */
#include "account_models.h"

#include <nlohmann/json.hpp>
#include <QUrl>

namespace quorrel::account {

using core::Json;

namespace {

// The first key's value unless it is absent or null; then the second key's. A value of the
// wrong kind under the key that is read throws.
template <typename Reader>
auto eitherKey(const Json &object, std::string_view first, std::string_view second, Reader read)
{
    // The second key is read only when the first yields nothing; with "avatar_url" null and
    // "avatarUrl" "x", the result is "x".
    auto value = read(object, first);
    if (!value)
        value = read(object, second);
    return value;
}

QString optionalText(const Json &object, std::string_view key)
{
    // Whatever optionalString leaves empty becomes an empty QString instead of nullopt.
    return core::optionalString(object, key).value_or(QString());
}

QDateTime epoch()
{
    return QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
}

QDateTime readCreatedAt(const Json &object)
{
    // A missing key, a non-string value or text ISODateWithMs cannot parse all give the UTC epoch;
    // this reader never throws.
    const auto it = object.find("createdAt");
    if (it == object.end() || !it->is_string())
        return epoch();
    const QDateTime parsed = QDateTime::fromString(
        core::fromJsonString(it->get_ref<const std::string &>()), Qt::ISODateWithMs);
    return parsed.isValid() ? parsed : epoch();
}

bool sameForViews(const UserProject &a, const UserProject &b)
{
    // The time spec is compared on top of ==, because QDateTime equality compares instants: the
    // same instant in UTC and in local time counts as a change here.
    return a.id == b.id && a.name == b.name && a.slug == b.slug && a.description == b.description &&
           a.gitlabGroupPath == b.gitlabGroupPath && a.accessLevel == b.accessLevel &&
           a.createdAt == b.createdAt && a.createdAt.timeSpec() == b.createdAt.timeSpec();
}

} // namespace

AuthenticatedUser AuthenticatedUser::fromJson(const Json &object)
{
    // id and username must be present strings, but neither is stored.
    core::requireString(object, "id");
    core::requireString(object, "username");
    AuthenticatedUser user;
    user.email = core::requireString(object, "email");
    user.name = core::requireString(object, "name");
    user.avatarUrl = eitherKey(object, "avatar_url", "avatarUrl", core::optionalString);
    // Read only so that a reply of the wrong shape is refused; the Git token itself is fetched
    // by the Git set-up when it needs it.
    eitherKey(object, "gitlabTokenGitPreview", "gitAccessTokenPreview", core::optionalString);
    eitherKey(object, "hasGitlabTokenGit", "hasGitAccessToken", core::optionalBool);
    eitherKey(object, "gitlabUsername", "username", core::optionalString);
    eitherKey(object, "gitlabTokenGit", "gitAccessToken", core::optionalString);
    return user;
}

UserOrganization UserOrganization::fromJson(const Json &object)
{
    UserOrganization organization;
    organization.id = core::requireString(object, "id");
    organization.name = core::requireString(object, "name");
    organization.slug = core::requireString(object, "slug");
    organization.role = core::requireString(object, "role");
    // A missing projectCount reads as 0.
    organization.projectCount = core::optionalInt(object, "projectCount").value_or(0);
    organization.logoUrl = core::optionalString(object, "logoUrl");
    // Read only so that a description of the wrong kind is refused; nothing is kept.
    core::optionalString(object, "description");
    return organization;
}

UserProjectRepositoryMeta UserProjectRepositoryMeta::fromJson(const Json &object)
{
    UserProjectRepositoryMeta meta;
    meta.type = optionalText(object, "type");
    meta.name = optionalText(object, "name");
    meta.repositoryName = optionalText(object, "repositoryName");
    meta.techStack = optionalText(object, "techStack");
    return meta;
}

UserProject UserProject::fromJson(const Json &object)
{
    UserProject project;
    project.id = core::requireString(object, "id");
    project.name = core::requireString(object, "name");
    project.slug = core::requireString(object, "slug");
    project.description = optionalText(object, "description");
    project.gitlabGroupPath = optionalText(object, "gitlabGroupPath");
    project.accessLevel = core::optionalString(object, "accessLevel");
    project.createdAt = readCreatedAt(object);
    project.iconUrl = core::optionalString(object, "iconUrl");
    // A missing array leaves the list empty, and entries that are not objects are skipped, not
    // refused.
    if (const Json *repositories = core::optionalArray(object, "repositories")) {
        for (const Json &entry : *repositories) {
            if (entry.is_object())
                project.repositories.append(UserProjectRepositoryMeta::fromJson(entry));
        }
    }
    return project;
}

bool projectListsDiffer(const QList<UserProject> &before, const QList<UserProject> &after)
{
    // A length change alone decides; otherwise entries are compared pairwise in order, so the same
    // projects in a new order count as different.
    if (before.size() != after.size())
        return true;
    for (qsizetype i = 0; i < before.size(); ++i) {
        if (!sameForViews(before.at(i), after.at(i)))
            return true;
    }
    return false;
}

UserWorkspace UserWorkspace::fromJson(const Json &object)
{
    // Both values are trimmed, so "  abc " becomes "abc".
    return {optionalText(object, "id").trimmed(), optionalText(object, "organizationId").trimmed()};
}

DeveloperComputerRegistration DeveloperComputerRegistration::fromJson(const Json &reply)
{
    // A shared empty object lets a reply without "computer" go through the same reads and yield
    // empty fields.
    static const Json noComputer = Json::object();
    const Json *computer = core::optionalObject(reply, "computer");
    if (!computer)
        computer = &noComputer;
    DeveloperComputerRegistration registration;
    registration.id = optionalText(*computer, "id");
    // The token is the only field read from the top of the reply.
    registration.agentToken = optionalText(reply, "agentToken");
    registration.randomHostname = optionalText(*computer, "randomHostname");
    registration.publicHostname = optionalText(*computer, "publicHostname");
    registration.overviewUrl = optionalText(*computer, "overviewUrl");
    if (registration.overviewUrl.isEmpty())
        registration.overviewUrl = overviewUrlFor(registration.publicHostname);
    return registration;
}

QString DeveloperComputerRegistration::overviewUrlFor(const QString &publicHostname)
{
    if (publicHostname.isEmpty())
        return {};
    return QStringLiteral("https://") + publicHostname + QLatin1Char('/');
}

} // namespace quorrel::account
