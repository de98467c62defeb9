/*
 * Puts off building the GitLab access until one of its three calls first needs it, then forwards
 * every call to that one instance.
 */
#include "lazy_gitlab_access.h"

#include "account/auth_session_service.h"
#include "core/service_registry.h"
#include "workspace/backend_gitlab_access.h"

namespace quorrel::app {

// The clone backend gets a lambda that fetches the session service from the registry when the
// lambda is called; it holds the registry by reference, so the registry must outlive this object.
LazyGitlabAccess::LazyGitlabAccess(core::ServiceRegistry &registry)
    : m_registry(registry)
    , m_cloneBackend([&registry]() -> account::AuthSessionService & {
        return registry.get<account::AuthSessionService>();
    })
{}

LazyGitlabAccess::~LazyGitlabAccess() = default;

workspace::BackendGitlabAccess &LazyGitlabAccess::access() const
{
    // Built at most once; the mutable pointer lets the const getter create it, and the session
    // service is fetched from the registry only at this first call.
    if (!m_access)
        m_access = std::make_unique<workspace::BackendGitlabAccess>(
            m_registry.get<account::AuthSessionService>().backend());
    return *m_access;
}

QCoro::Task<workspace::GitlabPublicConfig> LazyGitlabAccess::ensureGitlabPublicConfigLoaded()
{
    return access().ensureGitlabPublicConfigLoaded();
}

workspace::GitlabPublicConfig LazyGitlabAccess::gitlabPublicConfig() const
{
    return access().gitlabPublicConfig();
}

QCoro::Task<workspace::NativeAppGitTokenResult>
LazyGitlabAccess::ensureNativeAppGitToken(bool hasLocalToken)
{
    return access().ensureNativeAppGitToken(hasLocalToken);
}

} // namespace quorrel::app
