#pragma once

#include <QHash>
#include <QLatin1StringView>
#include <QString>

#include <optional>

namespace quorrel::core {

// Keys of the build-time settings. A key the program does not know reads as empty.
inline constexpr QLatin1StringView kHomepageBaseUrlKey{"HOMEPAGE_BASE_URL"};
inline constexpr QLatin1StringView kCustomerFrontendUrlKey{"CUSTOMER_FRONTEND_URL"};
inline constexpr QLatin1StringView kGitApiBaseUrlKey{"GIT_API_BASE_URL"};
inline constexpr QLatin1StringView kRemoteDevelopmentGatewayLocalPortKey{
    "REMOTE_DEVELOPMENT_GATEWAY_LOCAL_PORT"};
inline constexpr QLatin1StringView kOlmuthVscodeVsixUrlKey{"OLMUTH_VSCODE_VSIX_URL"};
// Compiled in and read by the code that owns them, never through the require* lookups.
inline constexpr QLatin1StringView kBackendBaseUrlKey{"BACKEND_BASE_URL"};
inline constexpr QLatin1StringView kCrashReportDsnKey{"CRASH_REPORT_DSN"};
inline constexpr QLatin1StringView kFormerApiHostKey{"FORMER_API_HOST"};
inline constexpr QLatin1StringView kCurrentApiHostKey{"CURRENT_API_HOST"};
// The hosts of the former web domain, separated by ";".
inline constexpr QLatin1StringView kFormerWebHostsKey{"FORMER_WEB_HOSTS"};
inline constexpr QLatin1StringView kAppUserModelIdKey{"APP_USER_MODEL_ID"};

// Marks a setting that was left unset; it counts as empty everywhere, blanks around it included.
inline constexpr QLatin1StringView kNotConfigured{"not-configured"};

// The build-time settings, key → text. The process reads the current set, which is the compiled
// one unless a test put its own in place with BuildSettingsOverride.
class BuildSettings final
{
public:
    BuildSettings() = default;
    explicit BuildSettings(QHash<QString, QString> values);

    // The values fixed when the program was built (the CMake cache).
    static BuildSettings compiled();
    static BuildSettings current();

    // The value as written; empty for an unknown key.
    QString raw(const QString &key) const;
    // The value trimmed; empty when it is empty or the sentinel.
    QString configured(const QString &key) const;
    [[nodiscard]] BuildSettings with(const QString &key, const QString &value) const;

private:
    QHash<QString, QString> m_values;
};

// Puts a set of settings in place for its lifetime and restores the previous one (tests only).
class BuildSettingsOverride final
{
public:
    explicit BuildSettingsOverride(BuildSettings settings);
    ~BuildSettingsOverride();
    BuildSettingsOverride(const BuildSettingsOverride &) = delete;
    BuildSettingsOverride &operator=(const BuildSettingsOverride &) = delete;

private:
    BuildSettings m_previous;
};

// The current setting, trimmed. Throws StateError "Required env <key> is not configured." when
// it is empty or the sentinel.
QString requireEnvString(const QString &key);
// requireEnvString without one trailing "/".
QString requireEnvUrl(const QString &key);
// REMOTE_DEVELOPMENT_GATEWAY_LOCAL_PORT as a decimal integer.
int requireEnvInt();
// OLMUTH_VSCODE_VSIX_URL trimmed; none when empty or the sentinel.
std::optional<QString> optionalEnvString();

} // namespace quorrel::core
