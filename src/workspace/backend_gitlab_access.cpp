/*
 * Gets the GitLab addresses and the native app's git token through the backend client.
 * ensureGitlabPublicConfigLoaded returns the kept configuration, or joins the one shared load that
 * is running. loadGitlabPublicConfig asks the backend and falls back to the build setting through
 * configFromReply. It stores the result in m_config only while the object lives.
 * gitlabPublicConfig reads m_config without waiting and uses the build setting until a load has
 * stored a configuration.
 */
#include "backend_gitlab_access.h"

#include "account/backend_client.h"

#include "core/async/shared_task.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/logging/kx_logger.h"

#include <nlohmann/json.hpp>
#include <QSysInfo>

namespace quorrel::workspace {

using namespace Qt::StringLiterals;

namespace {

// The build setting's addresses; an invalid empty configuration when the setting is missing.
GitlabPublicConfig configFromBuildSetting()
{
    // A core::Error from fromEnv is logged and swallowed, so callers get the invalid default
    // configuration instead of an exception; other exceptions pass through.
    try {
        return GitlabPublicConfig::fromEnv();
    } catch (const core::Error &) {
        core::KxLogger::dropped(u"[GitLab] no GitLab addresses in the build setting"_s);
    }
    return {};
}

// Three cases fall back to the build setting: no reply, a reply that cannot be read, and a reply
// whose configuration is not valid. The unreadable case is logged as dropped and the incomplete
// one as a warning.
GitlabPublicConfig configFromReply(const std::optional<core::Json> &reply)
{
    if (!reply)
        return configFromBuildSetting();
    try {
        GitlabPublicConfig config = GitlabPublicConfig::fromJson(*reply);
        if (config.isValid())
            return config;
        core::KxLogger::warning(
            u"[GitLab] the backend's GitLab addresses are incomplete; the build setting's are used"_s);
    } catch (const core::Error &) {
        core::KxLogger::dropped(u"[GitLab] the backend's GitLab addresses are unreadable"_s);
    }
    return configFromBuildSetting();
}

} // namespace

QString BackendGitlabAccess::machineHostName()
{
    return QSysInfo::machineHostName();
}

BackendGitlabAccess::BackendGitlabAccess(account::BackendClient &backend, HostName hostName)
    : m_backend(backend)
    , m_hostName(std::move(hostName))
    , m_load(std::make_unique<core::SharedTask<GitlabPublicConfig>>())
{}

BackendGitlabAccess::~BackendGitlabAccess() = default;

QCoro::Task<GitlabPublicConfig> BackendGitlabAccess::ensureGitlabPublicConfigLoaded()
{
    if (m_config)
        co_return std::as_const(*m_config);
    const auto start = [this] { return loadGitlabPublicConfig(); };
    // The shared run outlives this object if need be; its result is all that is used here.
    const GitlabPublicConfig config = co_await m_load->run(start);
    co_return config;
}

QCoro::Task<GitlabPublicConfig> BackendGitlabAccess::loadGitlabPublicConfig()
{
    // Taken before the await. If the object goes while the backend is asked, the configuration is
    // still returned to the shared run's waiters, but nothing is written into the freed members.
    const auto alive = m_lifetime.token();
    const std::optional<core::Json> reply = co_await m_backend.fetchGitlabPublicConfig();
    const GitlabPublicConfig config = configFromReply(reply);
    if (alive)
        m_config = config;
    co_return config;
}

GitlabPublicConfig BackendGitlabAccess::gitlabPublicConfig() const
{
    return m_config ? *m_config : configFromBuildSetting();
}

QCoro::Task<NativeAppGitTokenResult> BackendGitlabAccess::ensureNativeAppGitToken(bool hasLocalToken)
{
    const QString hostName = m_hostName();
    const core::Json reply = co_await m_backend.ensureNativeAppGitToken(hostName, hasLocalToken);
    co_return NativeAppGitTokenResult::fromJson(reply);
}

} // namespace quorrel::workspace
