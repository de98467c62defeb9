#pragma once

#include "gitlab_access.h"

#include "core/async/lifetime_guard.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quorrel::core {
template <typename T> class SharedTask;
} // namespace quorrel::core

namespace quorrel::account {
class BackendClient;
}

namespace quorrel::workspace {

// GitlabAccess through the platform backend. The GitLab addresses are loaded once and kept for
// the object's life; callers that arrive while the load runs share it (one request). When the
// backend gives none, or incomplete ones, the build setting's are kept; without that setting an
// invalid empty configuration (logged).
//
// The backend client must outlive the object.
class BackendGitlabAccess final : public GitlabAccess
{
public:
    // The computer's name as the backend records it.
    using HostName = std::function<QString()>;

    // QSysInfo::machineHostName().
    static QString machineHostName();

    explicit BackendGitlabAccess(account::BackendClient &backend,
                                 HostName hostName = &BackendGitlabAccess::machineHostName);
    ~BackendGitlabAccess() override;
    BackendGitlabAccess(const BackendGitlabAccess &) = delete;
    BackendGitlabAccess &operator=(const BackendGitlabAccess &) = delete;

    QCoro::Task<GitlabPublicConfig> ensureGitlabPublicConfigLoaded() override;
    GitlabPublicConfig gitlabPublicConfig() const override;
    // Sends the host name and the flag; the answer read by NativeAppGitTokenResult::fromJson.
    QCoro::Task<NativeAppGitTokenResult> ensureNativeAppGitToken(bool hasLocalToken) override;

private:
    QCoro::Task<GitlabPublicConfig> loadGitlabPublicConfig();

    account::BackendClient &m_backend;
    HostName m_hostName;
    std::optional<GitlabPublicConfig> m_config;
    std::unique_ptr<core::SharedTask<GitlabPublicConfig>> m_load;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::workspace
