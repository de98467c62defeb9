#pragma once

#include "core/json.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace quorrel::account {

// The account values the backend hands out. All are immutable: a reload replaces them whole.
// Every fromJson() throws core::FormatError when a required key is missing or a key holds a
// value of the wrong kind.

// The signed-in user, from "/auth/me".
struct AuthenticatedUser
{
    QString email;
    QString name;
    std::optional<QString> avatarUrl;

    static AuthenticatedUser fromJson(const core::Json &object);
    bool operator==(const AuthenticatedUser &) const = default;
};

// An organisation of the signed-in user.
struct UserOrganization
{
    QString id;
    QString name;
    QString slug;
    QString role;
    qint64 projectCount = 0;
    std::optional<QString> logoUrl;

    static UserOrganization fromJson(const core::Json &object);
    bool operator==(const UserOrganization &) const = default;
};

// One repository entry of a project; absent texts read as empty.
struct UserProjectRepositoryMeta
{
    QString type;
    QString name;
    QString repositoryName;
    QString techStack;

    static UserProjectRepositoryMeta fromJson(const core::Json &object);
    bool operator==(const UserProjectRepositoryMeta &) const = default;
};

// A project of the selected organisation.
struct UserProject
{
    QString id;
    QString name;
    QString slug;
    QString description;
    QString gitlabGroupPath;
    std::optional<QString> accessLevel; // none: the user has no access level on the project
    QDateTime createdAt;                // the epoch (UTC) when the backend gives none we can read
    std::optional<QString> iconUrl;
    QList<UserProjectRepositoryMeta> repositories;

    static UserProject fromJson(const core::Json &object);
    bool operator==(const UserProject &) const = default;
};

// True when the lists differ in what the project views show: id, name, slug, description,
// group path, access level and creation time (instant and time-zone kind). Icons and
// repositories are left out, so a changed icon alone does not rebuild the views.
bool projectListsDiffer(const QList<UserProject> &before, const QList<UserProject> &after);

// An entry of "/my/workspaces"; absent texts read as empty, both trimmed.
struct UserWorkspace
{
    QString id;
    QString organizationId;

    static UserWorkspace fromJson(const core::Json &object);
};

// This computer's record at the backend for one organisation.
struct DeveloperComputerRegistration
{
    QString id;
    QString agentToken; // a secret: never logged, never in the preferences
    QString randomHostname;
    QString publicHostname;
    QString overviewUrl;

    // Reads the register reply: "agentToken" at the top, the rest from its "computer" object
    // (absent: all empty). An empty overview address falls back to overviewUrlFor().
    static DeveloperComputerRegistration fromJson(const core::Json &reply);
    // "https://" + host + "/", or empty for an empty host.
    static QString overviewUrlFor(const QString &publicHostname);
    bool operator==(const DeveloperComputerRegistration &) const = default;
};

} // namespace quorrel::account
