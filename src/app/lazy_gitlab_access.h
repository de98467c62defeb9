#pragma once

#include "session_project_clone_backend.h"

#include "workspace/gitlab_access.h"

#include <memory>

namespace quorrel::account {
class AuthSessionService;
}
namespace quorrel::core {
class ServiceRegistry;
}
namespace quorrel::workspace {
class BackendGitlabAccess;
}

namespace quorrel::app {

// The workspace service's way to GitLab through the session's backend client, made on first use,
// so that registering the workspace service builds no session (and no HTTP client) early. It
// also holds the clone's way to the session, so that it outlives the service like this does.
class LazyGitlabAccess final : public workspace::GitlabAccess
{
public:
    explicit LazyGitlabAccess(core::ServiceRegistry &registry);
    ~LazyGitlabAccess() override;

    QCoro::Task<workspace::GitlabPublicConfig> ensureGitlabPublicConfigLoaded() override;
    workspace::GitlabPublicConfig gitlabPublicConfig() const override;
    QCoro::Task<workspace::NativeAppGitTokenResult>
    ensureNativeAppGitToken(bool hasLocalToken) override;

    // The clone's repository lists and project reloads through the session.
    workspace::ProjectCloneBackend &cloneBackend() { return m_cloneBackend; }

private:
    workspace::BackendGitlabAccess &access() const;

    core::ServiceRegistry &m_registry;
    mutable std::unique_ptr<workspace::BackendGitlabAccess> m_access;
    SessionProjectCloneBackend m_cloneBackend;
};

} // namespace quorrel::app
