/*
 * Keeps three preferences in memory: the network access mode, the cloud public host name and the
 * cloud overview address. It derives every remote-development address from them. initialize reads
 * them from the preference store. Each setter updates the held value, notifies, then writes the
 * store. bindAddress and clientHost depend on the mode alone. overviewUrl, codeServerUrl and
 * serverDomainLabel all build on baseOverviewUrl. The static checks fail the build if two key
 * names differ from the computer registration's, so both sides always use the same keys.
 */
#include "remote_development_config.h"

#include "account/developer_computer_service.h"
#include "core/build_settings.h"
#include "core/errors.h"
#include "core/l10n/app_locale.h"
#include "core/logging/kx_logger.h"
#include "core/platform/platform_info.h"
#include "core/platform/preferences_store.h"

#include <QUrl>

#include <string_view>

using namespace Qt::StringLiterals;

namespace quorrel::remote {

// The computer registration stores these two under its own names.
static_assert(std::string_view(account::DeveloperComputerService::publicHostnameKey)
              == std::string_view(kPublicHostnameKey.data(), kPublicHostnameKey.size()));
// A mismatch stops compilation; the two services can never end up on different keys.
static_assert(std::string_view(account::DeveloperComputerService::overviewUrlKey)
              == std::string_view(kOverviewUrlKey.data(), kOverviewUrlKey.size()));

namespace {

// The bind address for every mode but allInterfaces, and the client host whenever no better host
// is known.
constexpr auto kLoopbackAddress = "127.0.0.1"_L1;
constexpr auto kAllInterfacesAddress = "0.0.0.0"_L1;

// Only the exact value names count; anything else (other letter case included) is cloud.
RemoteDevelopmentNetworkAccess parseStoredAccess(const std::optional<QString> &stored)
{
    // An absent value compares unequal to both names and so reads as cloud, as does "Localhost" or
    // " localhost".
    if (stored == u"localhost"_s)
        return RemoteDevelopmentNetworkAccess::localhost;
    if (stored == u"allInterfaces"_s)
        return RemoteDevelopmentNetworkAccess::allInterfaces;
    return RemoteDevelopmentNetworkAccess::cloud;
}

// A stored value of another type reads as absent: the computer registration writes these keys
// too, and a bad value there must not keep remote development from starting.
std::optional<QString> readStoredText(const core::PreferencesStore &preferences,
                                      const QString &key)
{
    try {
        return preferences.string(key);
    } catch (const core::Error &) {
        // Only the key goes into the log, never the stored value.
        core::KxLogger::dropped(u"[RemoteDevelopment] unreadable preference "_s + key);
        return std::nullopt;
    }
}

// Takes the trimmed value into the field (none when blank); true when that was a change. A
// held none differs from a blank value, so clearing an absent value still counts.
bool takeTrimmed(std::optional<QString> &field, const std::optional<QString> &value)
{
    // Examples: holding "h.example" and given " h.example " gives no change (false). Holding none
    // and given "" sets none again and returns true. Holding "a" and given none clears the field
    // and returns true.
    const QString trimmed = value.value_or(QString()).trimmed();
    if (field.has_value() && *field == trimmed)
        return false;
    field = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    return true;
}

QCoro::Task<> storeText(core::PreferencesStore &preferences, QString key,
                        std::optional<QString> value)
{
    // None removes the key instead of storing an empty string, so a later read sees it as absent.
    if (value)
        co_await preferences.setString(key, *value);
    else
        co_await preferences.remove(key);
}

// The check ignores case and one trailing dot, and matches a gateway host itself or any host below
// it. With a gateway "gw.example", "Dev.GW.example." matches but "evilgw.example" does not, since
// a dot must precede the gateway name.
bool isLocalGatewayHost(const QString &hostname)
{
    QString host = hostname.toLower();
    if (host.endsWith(u'.'))
        host.chop(1);
    for (const QLatin1String gateway : {currentLocalGatewayHost, formerLocalGatewayHost}) {
        if (host == gateway || host.endsWith(u'.' + QString(gateway)))
            return true;
    }
    return false;
}

QString withOverviewLanguage(const QString &url, const QString &language)
{
    const QString code = core::overviewLanguageCode(language);
    if (code.isEmpty())
        return url;
    if (url.endsWith(u'?') || url.endsWith(u'&'))
        return url + u"lang="_s + code;
    const QChar separator = url.contains(u'?') ? u'&' : u'?';
    return url + separator + u"lang="_s + code;
}

} // namespace

QString networkAccessName(RemoteDevelopmentNetworkAccess access)
{
    // cloud breaks out to the final return, so a value outside the enumerators also yields
    // "cloud".
    switch (access) {
    case RemoteDevelopmentNetworkAccess::localhost:
        return u"localhost"_s;
    case RemoteDevelopmentNetworkAccess::allInterfaces:
        return u"allInterfaces"_s;
    case RemoteDevelopmentNetworkAccess::cloud:
        break;
    }
    return u"cloud"_s;
}

RemoteDevelopmentConfigService::RemoteDevelopmentConfigService(
    core::PreferencesStore &preferences, const core::PlatformInfo &platform,
    RemoteDevelopmentNetworkAccess networkAccess, int servicePort, QObject *parent)
    : core::ChangeNotifier(parent)
    , m_preferences(preferences)
    , m_platform(platform)
    , m_networkAccess(networkAccess)
    , m_servicePort(servicePort)
{}

RemoteDevelopmentConfigService::~RemoteDevelopmentConfigService() = default;

// An absent or unreadable mode key reads as cloud, replacing whatever mode the constructor was
// given. All three reads finish before the task completes.
QCoro::Task<> RemoteDevelopmentConfigService::initialize()
{
    m_networkAccess = parseStoredAccess(readStoredText(m_preferences, kNetworkAccessKey));
    m_cloudPublicHostname = readStoredText(m_preferences, kPublicHostnameKey);
    m_cloudOverviewUrl = readStoredText(m_preferences, kOverviewUrlKey);
    co_return;
}

QCoro::Task<> RemoteDevelopmentConfigService::setNetworkAccess(
    RemoteDevelopmentNetworkAccess networkAccess)
{
    // An equal mode neither notifies nor writes. Otherwise listeners already see the new mode,
    // even if the write that follows fails.
    if (networkAccess == m_networkAccess)
        co_return;
    m_networkAccess = networkAccess;
    notifyChanged();
    const QString key = kNetworkAccessKey;
    const QString name = networkAccessName(networkAccess);
    co_await m_preferences.setString(key, name);
}

QCoro::Task<> RemoteDevelopmentConfigService::setCloudPublicHostname(
    std::optional<QString> hostname)
{
    if (!takeTrimmed(m_cloudPublicHostname, hostname))
        co_return;
    notifyChanged();
    const QString key = kPublicHostnameKey;
    // storeText takes this copy by value, so the value written is the one held now. A later change
    // of the field while this write waits cannot alter it.
    std::optional<QString> value = m_cloudPublicHostname;
    co_await storeText(m_preferences, key, std::move(value));
}

QCoro::Task<> RemoteDevelopmentConfigService::setCloudOverviewUrl(std::optional<QString> url)
{
    if (!takeTrimmed(m_cloudOverviewUrl, url))
        co_return;
    notifyChanged();
    const QString key = kOverviewUrlKey;
    std::optional<QString> value = m_cloudOverviewUrl;
    co_await storeText(m_preferences, key, std::move(value));
}

QString RemoteDevelopmentConfigService::bindAddress() const
{
    return m_networkAccess == RemoteDevelopmentNetworkAccess::allInterfaces
               ? QString(kAllInterfacesAddress)
               : QString(kLoopbackAddress);
}

// cloud falls back to the loopback address when the public host name is none or blank.
QString RemoteDevelopmentConfigService::clientHost() const
{
    switch (m_networkAccess) {
    case RemoteDevelopmentNetworkAccess::localhost:
        break;
    case RemoteDevelopmentNetworkAccess::allInterfaces:
        return m_platform.hostName();
    case RemoteDevelopmentNetworkAccess::cloud: {
        const QString hostname = m_cloudPublicHostname.value_or(QString()).trimmed();
        if (!hostname.isEmpty())
            return hostname;
        break;
    }
    }
    return kLoopbackAddress;
}

QString RemoteDevelopmentConfigService::overviewUrl(const QString &language) const
{
    return withOverviewLanguage(baseOverviewUrl(), language);
}

QString RemoteDevelopmentConfigService::codeServerUrl(int upstreamPort,
                                                      const QString &projectSlug) const
{
    QString base = baseOverviewUrl().trimmed();
    const QString slug = projectSlug.trimmed();
    if (base.isEmpty() || slug.isEmpty())
        return u"http://"_s + clientHost() + u':' + QString::number(upstreamPort) + u'/';
    if (!base.endsWith(u'/'))
        base += u'/';
    // As a URI component: only letters, digits and -_.!~*'() stay as they are.
    const QByteArray encoded = QUrl::toPercentEncoding(slug, "!*'()");
    return base + u"project/"_s + QString::fromLatin1(encoded) + u'/';
}

QString RemoteDevelopmentConfigService::serverDomainLabel() const
{
    const QUrl url(baseOverviewUrl());
    const QString scheme = url.scheme();
    QString label = scheme + u"://"_s + url.host();
    const int defaultPort = scheme == u"https"_s ? 443 : 80;
    const int port = url.port();
    if (port != -1 && port != defaultPort)
        label += u':' + QString::number(port);
    return label;
}

QString RemoteDevelopmentConfigService::baseOverviewUrl() const
{
    if (m_networkAccess == RemoteDevelopmentNetworkAccess::cloud) {
        const QString overview = m_cloudOverviewUrl.value_or(QString()).trimmed();
        if (!overview.isEmpty())
            return overview;
        const QString hostname = m_cloudPublicHostname.value_or(QString()).trimmed();
        if (!hostname.isEmpty())
            return fallbackCloudOverviewUrl(hostname);
    }
    return u"http://"_s + clientHost() + u':' + QString::number(m_servicePort) + u'/';
}

QString RemoteDevelopmentConfigService::fallbackCloudOverviewUrl(const QString &hostname) const
{
    if (isLocalGatewayHost(hostname)) {
        // Only these hosts need the build setting, so only they fail without it.
        const int gatewayPort = core::requireEnvInt();
        return u"https://"_s + hostname + u':' + QString::number(gatewayPort) + u'/';
    }
    return u"https://"_s + hostname + u'/';
}

} // namespace quorrel::remote
