/*
 * Stands in for GitLab access through public fields that a test can overwrite. Both configuration
 * calls return config, and each token request adds to tokenCalls and returns answer.
 */
#pragma once

#include "workspace/gitlab_access.h"

#include <utility>

namespace quorrel::test {

// Fixed GitLab addresses and a fixed token answer in place of the backend's.
class FakeGitlabAccess final : public workspace::GitlabAccess
{
public:
    workspace::GitlabPublicConfig config{"https://gitlab.example.org",
                                         "https://gitlab.example.org/api/v4"};
    workspace::NativeAppGitTokenResult answer{"quorrel", "unchanged", std::nullopt};
    int tokenCalls = 0;

    QCoro::Task<workspace::GitlabPublicConfig> ensureGitlabPublicConfigLoaded() override
    {
        co_return std::as_const(config);
    }
    workspace::GitlabPublicConfig gitlabPublicConfig() const override { return config; }
    QCoro::Task<workspace::NativeAppGitTokenResult> ensureNativeAppGitToken(bool) override
    {
        // The bool argument is ignored. Every call is counted, so a test can check how often a
        // token was requested.
        ++tokenCalls;
        co_return std::as_const(answer);
    }
};

} // namespace quorrel::test
