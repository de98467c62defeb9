#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QLatin1String>
#include <QString>

#include <optional>

namespace quorrel::workspace {

// The platform's GitLab moved host once; addresses of the former host still turn up in caches,
// backend answers and clones, and are rewritten to the current one.
inline constexpr QLatin1String currentGitlabHost{"gitlab.trelvix.com"};
inline constexpr QLatin1String formerGitlabHost{"git.trelvix.io"};

// The gateway of the platform's local workspace environment, under the current domain and the
// former one. Hosts under them are reached on the gateway's local port, not on 443.
inline constexpr QLatin1String currentLocalGatewayHost{"workspaces.local.trelvix.com"};
inline constexpr QLatin1String formerLocalGatewayHost{"workspaces.local.trelvix.io"};

// The GitLab addresses, canonicalised.
struct GitlabPublicConfig
{
    QString webOrigin;  // no trailing slash
    QString apiBaseUrl; // ends in "/api/v4" when built from the build setting

    bool isValid() const { return !webOrigin.isEmpty() && !apiBaseUrl.isEmpty(); }

    // Optional texts "webOrigin" and "apiBaseUrl" (empty when absent), canonicalised; a wrong
    // kind throws core::FormatError.
    static GitlabPublicConfig fromJson(const nlohmann::ordered_json &object);
    // From the build setting GIT_API_BASE_URL; throws core::StateError when it is not set.
    static GitlabPublicConfig fromEnv();

    bool operator==(const GitlabPublicConfig &other) const = default;
};

// Trimmed, trailing "/" removed, the former GitLab host replaced by the current one (scheme,
// port and path kept). Texts that are no address with a host are only trimmed and stripped.
QString canonicalizeGitlabWebOrigin(const QString &origin);
// The current GitLab host for the former one (compared trimmed, case-insensitively); any other
// host trimmed, its letter case kept.
QString canonicalGitlabHostOf(const QString &host);

struct GitRemote
{
    QString host;
    QString path; // without leading and trailing "/" and without a trailing ".git"

    bool operator==(const GitRemote &other) const = default;
};

// Host and path of "git@host:group/repo.git" or of an address with a host; none when either
// is empty.
std::optional<GitRemote> parseGitRemote(const QString &remote);

} // namespace quorrel::workspace
