#pragma once

#include <QString>

#include <optional>

namespace quorrel::workspace {

struct WorkspaceProject;
struct WorkspaceRepository;

// The web addresses of a project and its repositories; none when a part they need is blank.
struct WorkspaceProjectGitlabUrls
{
    WorkspaceProjectGitlabUrls() = delete;

    // origin/projects/<id> on the platform's web app (the build setting CUSTOMER_FRONTEND_URL).
    static std::optional<QString> olmuthDashboardUrl(const WorkspaceProject &project,
                                                     const QString &webAppOrigin);
    // The project's group on GitLab: the canonical origin, "/" and the group path.
    static std::optional<QString> gitlabOrganizationDashboardUrl(const WorkspaceProject &project,
                                                                 const QString &gitlabWebOrigin);
    // The repository's own browser address when it has one, else the canonical origin, the
    // group path and the repository's name.
    static std::optional<QString> gitlabRepositoryBrowserUrl(const WorkspaceProject &project,
                                                             const QString &gitlabWebOrigin,
                                                             const WorkspaceRepository &repository);
    // Trimmed, every trailing "/" removed.
    static QString trimWebOrigin(const QString &origin);
};

// https://<canonical host>/<path> of a remote in any form parseGitRemote() reads; credentials of
// the remote never reach the address. None for no remote or one it cannot read.
std::optional<QString> gitlabBrowserUrlFromRemote(const std::optional<QString> &remote);

} // namespace quorrel::workspace
