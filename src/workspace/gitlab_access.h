#pragma once

#include "gitlab_public_config.h"

#include <nlohmann/json_fwd.hpp>

#include <QCoroTask>
#include <QString>

#include <optional>

namespace quorrel::workspace {

// The backend's answer to preparing this computer's GitLab token.
struct NativeAppGitTokenResult
{
    QString patName;             // the token's name on GitLab; empty when absent
    QString action;              // what the backend did; "unchanged" when absent
    std::optional<QString> token; // only when the backend hands one out

    // "patExists" is read as an optional flag and not kept; a wrong kind throws
    // core::FormatError.
    static NativeAppGitTokenResult fromJson(const nlohmann::ordered_json &object);

    bool operator==(const NativeAppGitTokenResult &other) const = default;
};

// What the Git set-up needs of the backend: the GitLab addresses and the computer's GitLab
// token. The lower layers declare it; the workspace service gives the backend's implementation.
class GitlabAccess
{
public:
    virtual ~GitlabAccess() = default;
    // The GitLab addresses, loaded once and kept (the build setting's when the backend has none);
    // never throws.
    virtual QCoro::Task<GitlabPublicConfig> ensureGitlabPublicConfigLoaded() = 0;
    // The addresses already loaded, else the build setting's; loads nothing.
    virtual GitlabPublicConfig gitlabPublicConfig() const = 0;
    // Asks the backend to prepare the computer's GitLab token; refusals throw
    // account::BackendRequestException.
    virtual QCoro::Task<NativeAppGitTokenResult> ensureNativeAppGitToken(bool hasLocalToken) = 0;
};

} // namespace quorrel::workspace
