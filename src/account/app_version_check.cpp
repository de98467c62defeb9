/*
 * Fetches version manifests from trusted addresses and decides whether the program, the ZV CLI or
 * the VS Code plugin has a newer release. Each check runs fetchManifest (address check, request,
 * JSON object), reads the manifest through a fromJson that accepts both snake_case and camelCase
 * keys and treats null as absent, then compares versions with compareSemver. For the program,
 * selectBestAsset picks the Windows installer for this processor, and its file name can override
 * the manifest's version. Every check logs any exception and returns none, so a failed check looks
 * the same as no update.
 */
#include "app_version_check.h"

#include "core/app_version_info.h"
#include "core/errors.h"
#include "core/logging/kx_logger.h"
#include "core/path_names.h"
#include "core/platform/http_client.h"
#include "core/platform_urls.h"

#include <nlohmann/json.hpp>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSysInfo>

#include <array>

using namespace Qt::StringLiterals;

namespace quorrel::account {

namespace {

// The index of each name is the value of its AppUpdateInstallerType, in both directions, so this
// order must follow the enumeration's order.
constexpr std::array installerTypeNames{"dmg", "exe", "deb", "unknown"};

// A decimal integer, surrounding blanks allowed; 0 for anything else.
qint64 decimalOrZero(const QString &text)
{
    bool ok = false;
    // toLongLong fails on "12x", on an empty text and on overflow, all of which give 0; " 42 "
    // gives 42.
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    return ok ? value : 0;
}

QString trimmedText(const core::Json &object, std::string_view key)
{
    // An absent or null key gives an empty text.
    return core::optionalString(object, key).value_or(QString()).trimmed();
}

// The first key unless it is absent or null, then the second.
std::optional<QString> textOfPair(const core::Json &object, std::string_view first,
                                  std::string_view second)
{
    // A present first key wins even when its text is empty, so the second key is only a fallback
    // for absence.
    if (auto value = core::optionalString(object, first))
        return value;
    return core::optionalString(object, second);
}

// An integer, or a decimal text; any other value counts as 0.
qint64 integerOrZero(const core::Json *value)
{
    if (!value)
        return 0;
    // Floating values such as 12.5 are not integers here and end as 0; the text "7" gives 7.
    if (value->is_number_integer())
        return value->get<qint64>();
    if (value->is_string())
        return decimalOrZero(core::fromJsonString(value->get_ref<const std::string &>()));
    return 0;
}

const core::Json *memberOrNull(const core::Json &object, std::string_view key)
{
    // A null member counts as absent, so "size_bytes": null still falls back to "sizeBytes" below.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

// The manifest object, or none for an answer other than 200 or a JSON value other than an
// object. Throws for an untrusted address, no answer, a time-out or a body that is not JSON.
QCoro::Task<std::optional<core::Json>> fetchManifest(core::HttpClient &http, QUrl url,
                                                     std::chrono::milliseconds timeout)
{
    // Checked before any request, so an untrusted address never reaches the network; the message
    // shows only the host.
    if (!isTrustedUpdateUrl(url))
        throw core::StateError(u"Version manifest address is not https: %1"_s.arg(url.host()));
    core::HttpRequest request;
    request.url = url;
    request.timeout = timeout;
    const core::HttpResponse response = co_await http.send(std::move(request));
    // A non-200 answer is not an error: callers see none and report no update.
    if (response.status != 200)
        co_return std::nullopt;
    core::Json value = core::parseJson(response.body);
    if (!value.is_object())
        co_return std::nullopt;
    co_return value;
}

// The text form of a manifest value as the label needs it; empty for none.
QString jsonText(const core::Json &value)
{
    // For build: the number 210 and the text "210" both give "210"; other values give their JSON
    // text.
    if (value.is_null())
        return {};
    if (value.is_string())
        return core::fromJsonString(value.get_ref<const std::string &>());
    return QString::fromUtf8(core::dumpJson(value));
}

} // namespace

QString installerTypeName(AppUpdateInstallerType type)
{
    // The enumeration value indexes the array directly, so it must be one of the four listed.
    return QString::fromLatin1(installerTypeNames[std::size_t(type)]);
}

AppUpdateInstallerType installerTypeFromName(const QString &name)
{
    for (std::size_t i = 0; i < installerTypeNames.size(); ++i) {
        // The comparison is exact and case-sensitive; callers lower-case the name first.
        if (name == QLatin1StringView(installerTypeNames[i]))
            return AppUpdateInstallerType(i);
    }
    return AppUpdateInstallerType::unknown;
}

bool isTrustedUpdateUrl(const QUrl &url)
{
    // A URL with no host, such as "https:/x", is rejected whatever its scheme.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == "https"_L1)
        return true;
    if (scheme != "http"_L1)
        return false;
    const QString host = url.host().toLower();
    return host == "localhost"_L1 || QHostAddress(host).isLoopback();
}

RemoteAppUpdateAsset RemoteAppUpdateAsset::fromJson(const core::Json &object)
{
    core::optionalString(object, "label"); // checked, not kept
    RemoteAppUpdateAsset asset;
    asset.platform = trimmedText(object, "platform").toLower();
    asset.arch = trimmedText(object, "arch").toLower();
    // Trimmed and lower-cased, so " EXE " becomes exe; an unrecognised name gives unknown, which
    // isUsable rejects.
    asset.installerType =
        installerTypeFromName(textOfPair(object, "installer_type", "installerType")
                                  .value_or(QString())
                                  .trimmed()
                                  .toLower());
    asset.fileName = textOfPair(object, "file_name", "fileName").value_or(QString()).trimmed();
    asset.url = trimmedText(object, "url");
    // Lower-cased so it can be compared with the lower-case digest of the downloaded file.
    asset.sha256 = trimmedText(object, "sha256").toLower();
    const core::Json *size = memberOrNull(object, "size_bytes");
    // "size_bytes" wins over "sizeBytes"; the text "1024" is accepted, and a missing size gives 0,
    // which makes the asset unusable.
    asset.sizeBytes = integerOrZero(size ? size : memberOrNull(object, "sizeBytes"));
    return asset;
}

bool RemoteAppUpdateAsset::isUsable() const
{
    // Every field is required, the size must be positive, and StrictMode parsing makes a malformed
    // address invalid, so it fails the trust check.
    return !platform.isEmpty() && !arch.isEmpty() && !fileName.isEmpty() && !url.isEmpty() &&
           !sha256.isEmpty() && installerType != AppUpdateInstallerType::unknown && sizeBytes > 0 &&
           core::isPlainFileName(fileName) && isTrustedUpdateUrl(QUrl(url, QUrl::StrictMode));
}

RemoteAppVersionInfo RemoteAppVersionInfo::fromJson(const core::Json &object)
{
    RemoteAppVersionInfo info;
    info.version = trimmedText(object, "version");
    info.build = integerOrZero(memberOrNull(object, "build"));
    info.versionLabel = trimmedText(object, "version_label");
    if (info.versionLabel.isEmpty())
        info.versionLabel = info.version + QLatin1Char('-') + QString::number(info.build);
    const auto assets = object.find("assets");
    // Assets that are not an array are ignored; non-object and unusable elements are dropped
    // silently, and the rest keep their order.
    if (assets != object.end() && assets->is_array()) {
        for (const core::Json &element : *assets) {
            if (!element.is_object())
                continue;
            RemoteAppUpdateAsset asset = RemoteAppUpdateAsset::fromJson(element);
            if (asset.isUsable())
                info.assets.append(std::move(asset));
        }
    }
    return info;
}

AppVersionCheckService::AppVersionCheckService(core::HttpClient &http, QString abiName,
                                               std::chrono::milliseconds timeout)
    : m_http(http)
    , m_abiName(abiName.isEmpty() ? currentAbiName() : std::move(abiName))
    , m_timeout(timeout)
{}

QCoro::Task<std::optional<AppVersionCheckResult>> AppVersionCheckService::checkVersionStatus()
{
    // Taken before the await so that, if the service is destroyed while the request runs, the
    // check returns none without touching members.
    const auto alive = m_lifetime.token();
    try {
        const std::optional<core::Json> manifest = co_await fetchManifest(
            m_http, core::platformLocalClientVersionManifestUri(), m_timeout);
        if (!alive || !manifest)
            co_return std::nullopt;
        const RemoteAppVersionInfo info = RemoteAppVersionInfo::fromJson(*manifest);
        // A manifest without a version is treated as no answer.
        if (info.version.isEmpty())
            co_return std::nullopt;

        const std::optional<RemoteAppUpdateAsset> asset = selectBestAsset(info.assets, m_abiName);
        QString latestVersion = info.version;
        qint64 latestBuild = info.build;
        QString latestLabel = info.versionLabel;
        if (asset) {
            // The installer's name wins over the manifest: "setup-0.27.1-215.exe" gives version
            // 0.27.1, build 215 and label "0.27.1-215".
            if (const auto fromName = versionFromInstallerName(asset->fileName)) {
                latestVersion = fromName->version;
                latestBuild = fromName->build;
                latestLabel =
                    fromName->version + QLatin1Char('-') + QString::number(fromName->build);
            }
        }
        // A non-numeric build text counts as 0, so with equal versions any positive latest build
        // is newer.
        const qint64 currentBuild = decimalOrZero(core::AppVersionInfo::buildNumber());
        AppVersionCheckResult result;
        result.currentLabel = core::AppVersionInfo::versionLabel();
        result.latestLabel = latestLabel;
        result.updateAvailable = isUpdateAvailable(currentBuild, core::AppVersionInfo::version(),
                                                   latestBuild, latestVersion);
        result.asset = asset;
        co_return result;
    } catch (...) {
        core::KxLogger::error(u"[AppVersionCheck] Version check failed"_s,
                              std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<AppVersionCheckResult>> AppVersionCheckService::checkForUpdate()
{
    std::optional<AppVersionCheckResult> result = co_await checkVersionStatus();
    // Unlike checkVersionStatus, this keeps a result only when it offers an update.
    if (result && !result->updateAvailable)
        result.reset();
    co_return result;
}

QString AppVersionCheckService::currentAbiName()
{
#if defined(Q_OS_WIN)
    const QString os = u"windows"_s;
#elif defined(Q_OS_MACOS)
    const QString os = u"macos"_s;
#else
    const QString os = u"linux"_s;
#endif
    QString arch = QSysInfo::buildCpuArchitecture();
    // "x86_64" becomes x64 and "i386" becomes ia32; others such as "arm64" stay as they are,
    // giving e.g. "windows_x64".
    if (arch == "x86_64"_L1)
        arch = u"x64"_s;
    else if (arch == "i386"_L1)
        arch = u"ia32"_s;
    return os + QLatin1Char('_') + arch;
}

std::optional<RemoteAppUpdateAsset>
AppVersionCheckService::selectBestAsset(const QList<RemoteAppUpdateAsset> &assets)
{
    return selectBestAsset(assets, currentAbiName());
}

std::optional<RemoteAppUpdateAsset>
AppVersionCheckService::selectBestAsset(const QList<RemoteAppUpdateAsset> &assets,
                                        const QString &abiName)
{
    // Only the Windows installer is offered, and only to a program running on Windows: on any
    // other system no asset fits, whatever its processor.
    if (abiName.section(QLatin1Char('_'), 0, 0) != "windows"_L1)
        return std::nullopt;
    QString key;
    // An ia32 program gets no asset, since neither key matches.
    if (abiName.contains("arm64"_L1))
        key = u"arm64"_s;
    else if (abiName.contains("x64"_L1))
        key = u"x64"_s;
    else
        return std::nullopt;
    // The first matching asset in manifest order wins.
    for (const RemoteAppUpdateAsset &asset : assets) {
        if (asset.platform == "windows"_L1 && asset.arch == key)
            return asset;
    }
    return std::nullopt;
}

std::optional<InstallerVersion>
AppVersionCheckService::versionFromInstallerName(const QString &fileName)
{
    static const QRegularExpression pattern(u"(\\d+\\.\\d+\\.\\d+)[.-](\\d+)"_s);
    const QRegularExpressionMatch match = pattern.match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    return InstallerVersion{match.captured(1), decimalOrZero(match.captured(2))};
}

int AppVersionCheckService::compareSemver(const QString &a, const QString &b)
{
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    // Missing parts count as 0, so "1.2" equals "1.2.0"; non-numeric parts also count as 0, so
    // "1.2.rc" equals "1.2.0". The result is -1, 0 or 1.
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qint64 x = i < left.size() ? decimalOrZero(left[i]) : 0;
        const qint64 y = i < right.size() ? decimalOrZero(right[i]) : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

bool AppVersionCheckService::isUpdateAvailable(qint64 currentBuild, const QString &currentVersion,
                                               qint64 latestBuild, const QString &latestVersion)
{
    // The version decides first: 0.28.0 build 1 beats 0.27.0 build 500. Builds decide only between
    // equal versions: 0.27.0 build 211 beats build 210.
    const int order = compareSemver(latestVersion, currentVersion);
    if (order != 0)
        return order > 0;
    return currentBuild < latestBuild;
}

RemoteZvCliVersionInfo RemoteZvCliVersionInfo::fromJson(const core::Json &object)
{
    core::optionalString(object, "updated_at"); // checked, not kept
    RemoteZvCliVersionInfo info;
    info.version = trimmedText(object, "version");
    // The build is kept as text; absent or null leaves it empty.
    if (const core::Json *build = memberOrNull(object, "build"))
        info.build = jsonText(*build);
    if (const auto label = core::optionalString(object, "version_label"))
        info.versionLabel = label->trimmed();
    return info;
}

QString RemoteZvCliVersionInfo::remoteLabel() const
{
    // The label wins; otherwise "1.4.0" with build "7" gives "1.4.0-7", and a build of "0" or
    // empty gives just "1.4.0".
    if (versionLabel && !versionLabel->isEmpty())
        return *versionLabel;
    const QString buildText = build.trimmed();
    if (!version.isEmpty() && !buildText.isEmpty() && buildText != "0"_L1)
        return version + QLatin1Char('-') + buildText;
    return version;
}

ZvCliVersionCheckService::ZvCliVersionCheckService(core::HttpClient &http,
                                                   std::chrono::milliseconds timeout)
    : m_http(http)
    , m_timeout(timeout)
{}

QCoro::Task<std::optional<ZvCliVersionCheckResult>>
ZvCliVersionCheckService::checkForUpdate(std::optional<QString> installedLabel)
{
    // With no installed label nothing is fetched.
    if (!installedLabel || installedLabel->isEmpty())
        co_return std::nullopt;
    try {
        const std::optional<core::Json> manifest =
            co_await fetchManifest(m_http, core::platformZvCliVersionManifestUri(), m_timeout);
        if (!manifest)
            co_return std::nullopt;
        const QString remote = RemoteZvCliVersionInfo::fromJson(*manifest).remoteLabel();
        if (remote.isEmpty() || !isUpdateAvailable(*installedLabel, remote))
            co_return std::nullopt;
        co_return ZvCliVersionCheckResult{*installedLabel, remote};
    } catch (...) {
        core::KxLogger::error(u"[ZvCliVersionCheck] Version check failed"_s,
                              std::current_exception());
    }
    co_return std::nullopt;
}

bool ZvCliVersionCheckService::isUpdateAvailable(const QString &installedLabel,
                                                 const QString &remoteLabel)
{
    if (installedLabel == remoteLabel)
        return false;
    const QStringList installed = installedLabel.split(QLatin1Char('-'));
    const QStringList remote = remoteLabel.split(QLatin1Char('-'));
    // With both labels in "version-build" form, equal versions compare builds ("1.4.0-7" to
    // "1.4.0-9" is an update); otherwise the versions alone decide.
    if (installed.size() == 2 && remote.size() == 2) {
        if (installed[0] == remote[0])
            return decimalOrZero(installed[1]) < decimalOrZero(remote[1]);
        return AppVersionCheckService::compareSemver(remote[0], installed[0]) > 0;
    }
    // Mixed forms compare whole labels: for "1.4.0" and "1.4.0-7" the last part "0-7" reads as 0,
    // so they are equal and no update is reported.
    return AppVersionCheckService::compareSemver(remoteLabel, installedLabel) > 0;
}

RemoteVscodePluginVersionInfo RemoteVscodePluginVersionInfo::fromJson(const core::Json &object)
{
    core::optionalString(object, "updated_at");   // checked, not kept
    core::optionalString(object, "download_url"); // checked, not kept
    return RemoteVscodePluginVersionInfo{trimmedText(object, "version")};
}

VscodePluginVersionCheckService::VscodePluginVersionCheckService(core::HttpClient &http,
                                                                 std::chrono::milliseconds timeout)
    : m_http(http)
    , m_timeout(timeout)
{}

QCoro::Task<std::optional<VscodePluginVersionCheckResult>>
VscodePluginVersionCheckService::checkForUpdate(std::optional<QString> installedVersion)
{
    if (!installedVersion || installedVersion->isEmpty())
        co_return std::nullopt;
    try {
        const std::optional<core::Json> manifest = co_await fetchManifest(
            m_http, core::platformVscodePluginVersionManifestUri(), m_timeout);
        if (!manifest)
            co_return std::nullopt;
        const QString remote = RemoteVscodePluginVersionInfo::fromJson(*manifest).version;
        // Below 1 means equal or older, so only a strictly newer remote version is reported.
        if (remote.isEmpty() ||
            AppVersionCheckService::compareSemver(remote, *installedVersion) < 1)
            co_return std::nullopt;
        co_return VscodePluginVersionCheckResult{*installedVersion, remote};
    } catch (...) {
        core::KxLogger::error(u"[VscodePluginVersionCheck] Version check failed"_s,
                              std::current_exception());
    }
    co_return std::nullopt;
}

} // namespace quorrel::account
