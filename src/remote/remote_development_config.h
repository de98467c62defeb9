#pragma once

#include "core/change_notifier.h"
#include "workspace/gitlab_public_config.h"

#include <QCoroTask>
#include <QLatin1String>
#include <QString>

#include <optional>

namespace quorrel::core {
class PlatformInfo;
class PreferencesStore;
} // namespace quorrel::core

namespace quorrel::remote {

// How the platform CLI's remote-development service is reached: from this computer only, from
// the local network, or through the platform's cloud workspace gateway.
enum class RemoteDevelopmentNetworkAccess { localhost, allInterfaces, cloud };

// "localhost", "allInterfaces" or "cloud": the stored form of the mode.
QString networkAccessName(RemoteDevelopmentNetworkAccess access);

// The local port of the platform CLI's remote-development service.
inline constexpr int kRemoteDevelopmentServicePort = 9400;

using workspace::currentLocalGatewayHost;
using workspace::formerLocalGatewayHost;

// Preference keys of the configuration. The computer registration writes the last two as well.
inline constexpr QLatin1String kNetworkAccessKey{"remote_development_network_access"};
inline constexpr QLatin1String kPublicHostnameKey{"developer_computer_public_hostname"};
inline constexpr QLatin1String kOverviewUrlKey{"developer_computer_overview_url"};

// The settings of remote development that outlive the process (network access mode, this
// computer's public host name in the cloud gateway, the cloud overview address) and every
// address derived from them. Notifies after each change; the remote-development section
// rebuilds then. A changed mode reaches the running service only through a restart.
//
// Setters change the value and notify first, then write; a failed write is the setter's error
// while the new value stays. The store and the platform information must outlive the service.
class RemoteDevelopmentConfigService final : public core::ChangeNotifier
{
    Q_OBJECT
public:
    RemoteDevelopmentConfigService(
        core::PreferencesStore &preferences, const core::PlatformInfo &platform,
        RemoteDevelopmentNetworkAccess networkAccess = RemoteDevelopmentNetworkAccess::cloud,
        int servicePort = kRemoteDevelopmentServicePort, QObject *parent = nullptr);
    ~RemoteDevelopmentConfigService() override;

    // Reads the three keys; a stored mode other than the exact value names reads as cloud.
    // Does not notify.
    QCoro::Task<> initialize();

    QCoro::Task<> setNetworkAccess(RemoteDevelopmentNetworkAccess networkAccess);
    // Trimmed; blank or none removes the key. A blank value while none is held still counts as
    // a change (notifies, removes).
    QCoro::Task<> setCloudPublicHostname(std::optional<QString> hostname);
    QCoro::Task<> setCloudOverviewUrl(std::optional<QString> url);

    RemoteDevelopmentNetworkAccess networkAccess() const { return m_networkAccess; }
    const std::optional<QString> &cloudPublicHostname() const { return m_cloudPublicHostname; }
    const std::optional<QString> &cloudOverviewUrl() const { return m_cloudOverviewUrl; }
    int servicePort() const { return m_servicePort; }

    // Where the service listens: "0.0.0.0" for the local network, else "127.0.0.1".
    QString bindAddress() const;
    // The host under which clients reach this computer.
    QString clientHost() const;
    // The start page of remote development, with "lang=" for a supported language (an empty or
    // unsupported one leaves the address as it is). Throws core::StateError when a gateway host
    // needs the gateway's local port and the build setting holds none.
    QString overviewUrl(const QString &language = QString()) const;
    // The address of one project's code-server: below the overview address when there is a
    // slug, else straight on the upstream port of the client host.
    QString codeServerUrl(int upstreamPort, const QString &projectSlug) const;
    // Scheme, "://" and host of the overview address, with the port only when it is not the
    // scheme's default.
    QString serverDomainLabel() const;

private:
    QString baseOverviewUrl() const;
    QString fallbackCloudOverviewUrl(const QString &hostname) const;

    core::PreferencesStore &m_preferences;
    const core::PlatformInfo &m_platform;
    RemoteDevelopmentNetworkAccess m_networkAccess;
    int m_servicePort;
    std::optional<QString> m_cloudPublicHostname;
    std::optional<QString> m_cloudOverviewUrl;
};

} // namespace quorrel::remote
