/*
 * Holds the build settings as a key-to-text map, with a process-wide current copy that starts as
 * the compiled-in values and that BuildSettingsOverride swaps out for a scope. The require and
 * optional helpers read the current copy, treat the not-configured marker as empty, and throw
 * StateError for a required value that is missing or malformed.
 */
#include "build_settings.h"

#include "core/build_settings_values.h"
#include "errors.h"

#include <utility>

namespace quorrel::core {

namespace {

BuildSettings &currentSettings()
{
    // Built from the compiled values at first use; an override replaces it in place.
    static BuildSettings settings = BuildSettings::compiled();
    return settings;
}

} // namespace

BuildSettings::BuildSettings(QHash<QString, QString> values)
    : m_values(std::move(values))
{
}

BuildSettings BuildSettings::compiled()
{
    return BuildSettings({
        {kHomepageBaseUrlKey, QStringLiteral(QUORREL_HOMEPAGE_BASE_URL)},
        {kCustomerFrontendUrlKey, QStringLiteral(QUORREL_CUSTOMER_FRONTEND_URL)},
        {kGitApiBaseUrlKey, QStringLiteral(QUORREL_GIT_API_BASE_URL)},
        {kRemoteDevelopmentGatewayLocalPortKey,
         QStringLiteral(QUORREL_REMOTE_DEVELOPMENT_GATEWAY_LOCAL_PORT)},
        {kOlmuthVscodeVsixUrlKey, QStringLiteral(QUORREL_OLMUTH_VSCODE_VSIX_URL)},
        {kBackendBaseUrlKey, QStringLiteral(QUORREL_BACKEND_BASE_URL)},
        {kCrashReportDsnKey, QStringLiteral(QUORREL_CRASH_REPORT_DSN)},
        {kFormerApiHostKey, QStringLiteral(QUORREL_FORMER_API_HOST)},
        {kCurrentApiHostKey, QStringLiteral(QUORREL_CURRENT_API_HOST)},
        {kFormerWebHostsKey, QStringLiteral(QUORREL_FORMER_WEB_HOSTS)},
        {kAppUserModelIdKey, QStringLiteral(QUORREL_APP_USER_MODEL_ID)},
    });
}

BuildSettings BuildSettings::current()
{
    // Returns a copy, so a later override leaves settings already handed out unchanged.
    return currentSettings();
}

QString BuildSettings::raw(const QString &key) const
{
    // An unknown key gives an empty string.
    return m_values.value(key);
}

QString BuildSettings::configured(const QString &key) const
{
    const QString value = raw(key).trimmed();
    // The marker is compared after trimming, so it still counts when surrounded by spaces; any
    // other value comes back trimmed.
    return value == kNotConfigured ? QString() : value;
}

BuildSettings BuildSettings::with(const QString &key, const QString &value) const
{
    BuildSettings copy = *this;
    copy.m_values.insert(key, value);
    return copy;
}

// Keeps the replaced settings to restore them on destruction, so nested overrides restore
// correctly only when they end in reverse order.
BuildSettingsOverride::BuildSettingsOverride(BuildSettings settings)
    : m_previous(std::exchange(currentSettings(), std::move(settings)))
{
}

BuildSettingsOverride::~BuildSettingsOverride()
{
    currentSettings() = std::move(m_previous);
}

QString requireEnvString(const QString &key)
{
    const QString value = BuildSettings::current().configured(key);
    if (value.isEmpty()) {
        throw StateError(QStringLiteral("Required env ") + key
                         + QStringLiteral(" is not configured."));
    }
    return value;
}

QString requireEnvUrl(const QString &key)
{
    QString value = requireEnvString(key);
    if (value.endsWith(QLatin1Char('/')))
        value.chop(1);
    return value;
}

int requireEnvInt()
{
    const QString text = requireEnvString(kRemoteDevelopmentGatewayLocalPortKey);
    bool ok = false;
    // The text is already trimmed, so " 8080" parses, while "80x" throws.
    const int value = text.toInt(&ok, 10);
    if (!ok) {
        throw StateError(QStringLiteral("Required env ")
                         + QString(kRemoteDevelopmentGatewayLocalPortKey)
                         + QStringLiteral(" must be an integer."));
    }
    return value;
}

std::optional<QString> optionalEnvString()
{
    const QString value = BuildSettings::current().configured(kOlmuthVscodeVsixUrlKey);
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

} // namespace quorrel::core
