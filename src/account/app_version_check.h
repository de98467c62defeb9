#pragma once

// Qt first: moc cannot parse <concepts> (reached through the JSON header) unless a Qt header
// came before it.
#include <QList>
#include <QString>
#include <QUrl>

#include "core/async/lifetime_guard.h"
#include "core/json.h"

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace quorrel::core {
class HttpClient;
}

namespace quorrel::account {

// The kind of an installer the version manifest offers.
enum class AppUpdateInstallerType {
    dmg,
    exe,
    deb,
    unknown,
};

// "dmg", "exe", "deb", "unknown".
QString installerTypeName(AppUpdateInstallerType type);
// The type whose name equals the text exactly; unknown otherwise.
AppUpdateInstallerType installerTypeFromName(const QString &name);

// Whether an address may be used to fetch a manifest or an installer: https, or http to this
// computer's loopback address (local test servers).
bool isTrustedUpdateUrl(const QUrl &url);

// One downloadable installer of a release.
struct RemoteAppUpdateAsset
{
    QString platform; // trimmed, lower case
    QString arch;     // trimmed, lower case
    AppUpdateInstallerType installerType = AppUpdateInstallerType::unknown;
    QString fileName; // trimmed
    QString url;      // trimmed
    QString sha256;   // trimmed, lower case
    qint64 sizeBytes = 0;

    // Throws core::FormatError when a text key holds another kind of value.
    static RemoteAppUpdateAsset fromJson(const core::Json &object);
    // Every text filled, a known installer type, a size, a plain file name and a trusted
    // address; anything else is never downloaded.
    bool isUsable() const;
    bool operator==(const RemoteAppUpdateAsset &) const = default;
};

// The program's release manifest.
struct RemoteAppVersionInfo
{
    QString version;                    // trimmed; empty when absent
    qint64 build = 0;                   // a decimal text counts; anything else reads 0
    QString versionLabel;               // "<version>-<build>" when the manifest has none
    QList<RemoteAppUpdateAsset> assets; // only usable ones, in manifest order

    // Throws core::FormatError when a text key holds another kind of value.
    static RemoteAppVersionInfo fromJson(const core::Json &object);
    bool operator==(const RemoteAppVersionInfo &) const = default;
};

// What the program's check found; given also when no update is available.
struct AppVersionCheckResult
{
    QString currentLabel; // AppVersionInfo::versionLabel()
    QString latestLabel;
    bool updateAvailable = false;
    std::optional<RemoteAppUpdateAsset> asset; // the installer for this computer

    bool operator==(const AppVersionCheckResult &) const = default;
};

// A version and build read from an installer's file name ("…-0.27.0-210.exe").
struct InstallerVersion
{
    QString version;
    qint64 build = 0;

    bool operator==(const InstallerVersion &) const = default;
};

// Compares the program with its release manifest and picks the installer for this computer.
// Never fails: a failed fetch gives no result and one error log line; an answer other than 200
// or a body that is no JSON object gives no result silently.
//
//     if (const auto result = co_await versionCheck.checkForUpdate())
//         showVersionCheckResultDialog(window, *result);
class AppVersionCheckService final
{
public:
    static constexpr std::chrono::milliseconds defaultTimeout{8000};

    // `abiName` names the running program's processor as "<os>_<arch>" ("windows_x64",
    // "windows_arm64"); empty: this program's. The manifest request may take `timeout` in all.
    explicit AppVersionCheckService(core::HttpClient &http, QString abiName = {},
                                    std::chrono::milliseconds timeout = defaultTimeout);

    QCoro::Task<std::optional<AppVersionCheckResult>> checkVersionStatus();
    // The result only when an update is available.
    QCoro::Task<std::optional<AppVersionCheckResult>> checkForUpdate();

    // The running program's processor as "<os>_<arch>".
    static QString currentAbiName();
    // The first Windows asset for this program's processor; none when it does not run on
    // Windows.
    static std::optional<RemoteAppUpdateAsset>
    selectBestAsset(const QList<RemoteAppUpdateAsset> &assets);
    // The same for a given "<os>_<arch>": none unless the system is "windows"; the processor is
    // "arm64" when the name contains it, else "x64" when it contains that, else none.
    static std::optional<RemoteAppUpdateAsset>
    selectBestAsset(const QList<RemoteAppUpdateAsset> &assets, const QString &abiName);
    static std::optional<InstallerVersion> versionFromInstallerName(const QString &fileName);
    // Dot-separated parts as decimal integers (0 when a part is none); negative, 0 or positive.
    static int compareSemver(const QString &a, const QString &b);
    static bool isUpdateAvailable(qint64 currentBuild, const QString &currentVersion,
                                  qint64 latestBuild, const QString &latestVersion);

private:
    core::HttpClient &m_http;
    QString m_abiName;
    std::chrono::milliseconds m_timeout;
    core::LifetimeGuard m_lifetime;
};

// The platform command-line tool's manifest.
struct RemoteZvCliVersionInfo
{
    QString version;                     // trimmed; empty when absent
    QString build;                       // as the manifest has it: text, or any value's JSON
                                         // form; empty when absent or null
    std::optional<QString> versionLabel; // trimmed

    static RemoteZvCliVersionInfo fromJson(const core::Json &object);
    // The label to compare: versionLabel, else "<version>-<build>" for a real build, else
    // version.
    QString remoteLabel() const;
};

struct ZvCliVersionCheckResult
{
    QString localVersion;
    QString remoteVersion;

    bool operator==(const ZvCliVersionCheckResult &) const = default;
};

// Whether a newer platform command-line tool is published. Never fails (see
// AppVersionCheckService).
class ZvCliVersionCheckService final
{
public:
    explicit ZvCliVersionCheckService(
        core::HttpClient &http,
        std::chrono::milliseconds timeout = AppVersionCheckService::defaultTimeout);

    // A result only when an update is available; nothing is fetched without an installed label.
    QCoro::Task<std::optional<ZvCliVersionCheckResult>>
    checkForUpdate(std::optional<QString> installedLabel);

    // Labels "<version>-<build>" of one version compare by build; otherwise by version parts.
    static bool isUpdateAvailable(const QString &installedLabel, const QString &remoteLabel);

private:
    core::HttpClient &m_http;
    std::chrono::milliseconds m_timeout;
};

// The editor extension's manifest.
struct RemoteVscodePluginVersionInfo
{
    QString version; // trimmed; empty when absent

    static RemoteVscodePluginVersionInfo fromJson(const core::Json &object);
};

struct VscodePluginVersionCheckResult
{
    QString localVersion;
    QString remoteVersion;

    bool operator==(const VscodePluginVersionCheckResult &) const = default;
};

// Whether a newer editor extension is published. Never fails (see AppVersionCheckService).
class VscodePluginVersionCheckService final
{
public:
    explicit VscodePluginVersionCheckService(
        core::HttpClient &http,
        std::chrono::milliseconds timeout = AppVersionCheckService::defaultTimeout);

    // A result only when the published version is greater; nothing is fetched without an
    // installed version.
    QCoro::Task<std::optional<VscodePluginVersionCheckResult>>
    checkForUpdate(std::optional<QString> installedVersion);

private:
    core::HttpClient &m_http;
    std::chrono::milliseconds m_timeout;
};

} // namespace quorrel::account
