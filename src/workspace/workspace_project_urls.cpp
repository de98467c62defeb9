#include "workspace_project_urls.h"

#include "gitlab_public_config.h"
#include "workspace_model.h"

using namespace Qt::StringLiterals;

namespace quorrel::workspace {

namespace {

QString canonicalOrigin(const QString &origin)
{
    return WorkspaceProjectGitlabUrls::trimWebOrigin(canonicalizeGitlabWebOrigin(origin));
}

QString groupPathOf(const WorkspaceProject &project)
{
    return project.gitlabGroupPath.value_or(QString()).trimmed();
}

} // namespace

QString WorkspaceProjectGitlabUrls::trimWebOrigin(const QString &origin)
{
    QString trimmed = origin.trimmed();
    while (trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed;
}

std::optional<QString> WorkspaceProjectGitlabUrls::olmuthDashboardUrl(
    const WorkspaceProject &project, const QString &webAppOrigin)
{
    const QString origin = trimWebOrigin(webAppOrigin);
    const QString id = project.id.trimmed();
    if (origin.isEmpty() || id.isEmpty())
        return std::nullopt;
    return origin + u"/projects/"_s + id;
}

std::optional<QString> WorkspaceProjectGitlabUrls::gitlabOrganizationDashboardUrl(
    const WorkspaceProject &project, const QString &gitlabWebOrigin)
{
    const QString origin = canonicalOrigin(gitlabWebOrigin);
    const QString group = groupPathOf(project);
    if (origin.isEmpty() || group.isEmpty())
        return std::nullopt;
    return origin + QLatin1Char('/') + group;
}

std::optional<QString> WorkspaceProjectGitlabUrls::gitlabRepositoryBrowserUrl(
    const WorkspaceProject &project, const QString &gitlabWebOrigin,
    const WorkspaceRepository &repository)
{
    // An address already taken from the repository's remote is returned as it is, before the
    // origin is looked at. Only without one is an address built from the origin, the group path
    // and the folder name.
    const QString own = repository.browserUrl.value_or(QString()).trimmed();
    if (!own.isEmpty())
        return own;
    const QString origin = canonicalOrigin(gitlabWebOrigin);
    const QString group = groupPathOf(project);
    const QString name = repository.name.trimmed();
    if (origin.isEmpty() || group.isEmpty() || name.isEmpty())
        return std::nullopt;
    return origin + QLatin1Char('/') + group + QLatin1Char('/') + name;
}

std::optional<QString> gitlabBrowserUrlFromRemote(const std::optional<QString> &remote)
{
    if (!remote)
        return std::nullopt;
    const std::optional<GitRemote> parsed = parseGitRemote(*remote);
    if (!parsed)
        return std::nullopt;
    // The scheme is always https, whatever protocol the remote uses. Only the canonicalised host
    // and the parsed path are joined.
    return u"https://"_s + canonicalGitlabHostOf(parsed->host) + QLatin1Char('/') + parsed->path;
}

} // namespace quorrel::workspace
