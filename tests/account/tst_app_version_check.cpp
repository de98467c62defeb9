/*
 * Tests the update checks for the desktop program, its command-line tool and its editor extension.
 * Static helpers are checked through data-driven rows: version comparison, installer-name parsing,
 * asset choice, asset and manifest reading, and address trust. The services themselves run against
 * a local FixtureHttpServer, whose address is injected as the homepage base URL through a
 * BuildSettingsOverride. Each test gets a fresh server and override from init, with the program's
 * own version set to 0.26.1+209, and cleanup tears them down again. runTask drives each coroutine
 * check to its end, and LogCapture shows whether a failure logged exactly one error line and an
 * unusable answer logged none.
 */
#include "account/app_version_check.h"

#include "core/app_version_info.h"
#include "core/build_settings.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/logging/kx_logger.h"
#include "core/platform/http_client.h"

#include "support/coro_test.h"
#include "support/fixture_http_server.h"

#include <nlohmann/json.hpp>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::account;
using namespace quorrel::test;
using namespace std::chrono_literals;

// Registers the optional type with Qt's meta-type system, which QTest::addColumn and QFETCH need
// before a data column can hold it.
Q_DECLARE_METATYPE(std::optional<InstallerVersion>)

namespace {

// Paths that the tests route on the fixture server, one manifest per service; a test that routes
// none of them gets no answer the service can use.
const QString kAppManifestPath = u"/local-client-version.json"_s;
const QString kCliManifestPath = u"/zv-cli-version.json"_s;
const QString kPluginManifestPath = u"/vscode-plugin-version.json"_s;

// Builds a Windows asset with every field filled, so that it is usable as it stands (the "as it
// is" row); other tests change single keys of it.
core::Json asset(const char *arch, const char *fileName, const char *platform = "windows")
{
    return core::Json{{"platform", platform},
                      {"arch", arch},
                      {"installer_type", "exe"},
                      {"file_name", fileName},
                      {"url", "https://downloads.example.test/quorrel/setup.exe"},
                      {"sha256", "ABCDEF0123"},
                      {"size_bytes", 1024}};
}

// Serializes a manifest; assets defaults to an empty JSON array, so a manifest built without
// assets offers no installer.
QByteArray manifest(const char *version, int build, core::Json assets = core::Json::array())
{
    return core::dumpJson(core::Json{{"version", version}, {"build", build}, {"assets", assets}});
}

// Error records of the root logger while it lives.
class LogCapture final
{
public:
    LogCapture()
        : m_subscription(core::KxLogger::addListener(
              [this](const core::LogRecord &record) { m_records.append(record); }))
    {}
    // Keeps only Error-level messages, in the order they were logged; records of lower levels are
    // dropped here, not at capture.
    QStringList errors() const
    {
        QStringList messages;
        for (const core::LogRecord &record : m_records) {
            if (record.level == core::LogLevel::Error)
                messages << record.message;
        }
        return messages;
    }

private:
    QList<core::LogRecord> m_records;
    // Declared after m_records, so it is built after the list and destroyed before it, while the
    // listener lambda still appends to that list through this.
    core::LogSubscription m_subscription;
};

} // namespace

class TestAppVersionCheck : public QObject
{
    Q_OBJECT

private:
    // Recreated in every init, so route tables and request counts start empty for each test.
    std::unique_ptr<FixtureHttpServer> m_server;
    // Held by pointer so that cleanup can drop the override at a chosen point, before the server
    // whose address it carries goes away.
    std::unique_ptr<core::BuildSettingsOverride> m_settings;
    core::NetworkHttpClient m_http;

private slots:
    void init()
    {
        m_server = std::make_unique<FixtureHttpServer>();
        QVERIFY(m_server->isListening());
        // Points the homepage base URL at the local server, with a trailing slash added, so the
        // services fetch their manifests from the fixture.
        m_settings =
            std::make_unique<core::BuildSettingsOverride>(core::BuildSettings::current().with(
                core::kHomepageBaseUrlKey, m_server->baseUrl().toString() + u"/"_s));
        // The program's own version for most tests; for example it shows up as currentLabel
        // "0.26.1-209" in theInstallerNameWinsOverTheManifestVersion.
        core::AppVersionInfo::initializeFrom(u"0.26.1+209"_s);
    }

    void cleanup()
    {
        m_settings.reset();
        m_server.reset();
        // Clears the version so that a test that sets its own, such as 0.26.0+208, leaves nothing
        // behind for the next one.
        core::AppVersionInfo::resetForTesting();
    }

    // Parts compare as numbers, so 1.2.9 is below 1.2.10. A missing part counts as 0. A part with
    // a dash or letters reads 0, so "3-45" equals 0, and "1.2.3beta" becomes 1.2.0, which is below
    // 1.2.1. Blanks around parts are ignored, so " 1 . 3 " reads 1.3.
    void comparesVersionsPartByPart_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("sign");
        QTest::newRow("equal") << u"1.2.3"_s << u"1.2.3"_s << 0;
        QTest::newRow("patch lower") << u"1.2.9"_s << u"1.2.10"_s << -1;
        QTest::newRow("minor higher") << u"1.10.0"_s << u"1.9.99"_s << 1;
        QTest::newRow("missing part counts 0") << u"1.2"_s << u"1.2.0"_s << 0;
        QTest::newRow("extra part decides") << u"1.2.0.1"_s << u"1.2"_s << 1;
        QTest::newRow("dash part reads 0") << u"1.2.3-45"_s << u"1.2.0"_s << 0;
        QTest::newRow("letters read 0") << u"1.2.3beta"_s << u"1.2.1"_s << -1;
        QTest::newRow("blanks around parts") << u" 1 . 3 "_s << u"1.2"_s << 1;
        QTest::newRow("empty text") << QString() << u"0.0.1"_s << -1;
    }

    void comparesVersionsPartByPart()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, sign);
        const int order = AppVersionCheckService::compareSemver(a, b);
        // Only the sign of the result is checked; for example an order of 7 gives (1) - (0) = 1.
        QCOMPARE((order > 0) - (order < 0), sign);
        // Swapping the arguments must flip the sign, so each row also checks the reverse
        // comparison.
        const int reverse = AppVersionCheckService::compareSemver(b, a);
        QCOMPARE((reverse > 0) - (reverse < 0), -sign);
    }

    // The version decides first and the build breaks ties only. A latest 0.27.0 build 1 beats a
    // current 0.26.1 build 300, while a latest 0.26.9 build 999 loses to a current 0.27.0 build 1.
    void decidesUpdateByVersionThenBuild_data()
    {
        QTest::addColumn<qint64>("currentBuild");
        QTest::addColumn<QString>("currentVersion");
        QTest::addColumn<qint64>("latestBuild");
        QTest::addColumn<QString>("latestVersion");
        QTest::addColumn<bool>("available");
        QTest::newRow("newer version, lower build")
            << 300LL << u"0.26.1"_s << 1LL << u"0.27.0"_s << true;
        QTest::newRow("same version, newer build")
            << 209LL << u"0.26.1"_s << 210LL << u"0.26.1"_s << true;
        QTest::newRow("same version and build")
            << 208LL << u"0.26.0"_s << 208LL << u"0.26.0"_s << false;
        QTest::newRow("older version, newer build")
            << 1LL << u"0.27.0"_s << 999LL << u"0.26.9"_s << false;
    }

    void decidesUpdateByVersionThenBuild()
    {
        QFETCH(qint64, currentBuild);
        QFETCH(QString, currentVersion);
        QFETCH(qint64, latestBuild);
        QFETCH(QString, latestVersion);
        QFETCH(bool, available);
        QCOMPARE(AppVersionCheckService::isUpdateAvailable(currentBuild, currentVersion,
                                                           latestBuild, latestVersion),
                 available);
    }

    void readsVersionFromInstallerName_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<std::optional<InstallerVersion>>("expected");
        QTest::newRow("dash") << u"trelvix-quorrel-setup-0.27.0-210.exe"_s
                              << std::optional(InstallerVersion{u"0.27.0"_s, 210});
        QTest::newRow("dot") << u"setup_1.2.3.45_x64.exe"_s
                             << std::optional(InstallerVersion{u"1.2.3"_s, 45});
        QTest::newRow("first match wins")
            << u"a-1.0.0-1-2.0.0-2.exe"_s << std::optional(InstallerVersion{u"1.0.0"_s, 1});
        QTest::newRow("no build") << u"setup-0.27.0.exe"_s << std::optional<InstallerVersion>();
        QTest::newRow("two parts") << u"setup-0.27-210.exe"_s << std::optional<InstallerVersion>();
    }

    void readsVersionFromInstallerName()
    {
        QFETCH(QString, fileName);
        QFETCH(std::optional<InstallerVersion>, expected);
        QCOMPARE(AppVersionCheckService::versionFromInstallerName(fileName), expected);
    }

    // The asset list puts two Windows x64 installers around an arm64 one. The "x64" row must get
    // x64-first.exe, so the earliest match wins. "windows_arm64_x64" gives arm64, so arm64 is
    // looked for first. ABI names without a Windows prefix get nothing, even where a Linux x64
    // asset exists.
    void selectsTheFirstWindowsAssetForTheProcessor_data()
    {
        QTest::addColumn<QString>("abiName");
        QTest::addColumn<QString>("expectedFile"); // empty: none
        QTest::newRow("x64") << u"windows_x64"_s << u"x64-first.exe"_s;
        QTest::newRow("arm64") << u"windows_arm64"_s << u"arm64.exe"_s;
        QTest::newRow("arm64 wins over x64 in the name")
            << u"windows_arm64_x64"_s << u"arm64.exe"_s;
        QTest::newRow("ia32 has no key") << u"windows_ia32"_s << QString();
        QTest::newRow("empty name") << QString() << QString();
        // The processor alone must not pick a Windows installer elsewhere, not even a Linux one.
        QTest::newRow("linux x64") << u"linux_x64"_s << QString();
        QTest::newRow("linux arm64") << u"linux_arm64"_s << QString();
        QTest::newRow("macos arm64") << u"macos_arm64"_s << QString();
        QTest::newRow("no system") << u"x64"_s << QString();
    }

    void selectsTheFirstWindowsAssetForTheProcessor()
    {
        QFETCH(QString, abiName);
        QFETCH(QString, expectedFile);
        QList<RemoteAppUpdateAsset> assets;
        // The element type of the braced list is deduced from its first std::tuple, so the later
        // brace rows become tuples of the same three C strings.
        for (const auto &[platform, arch, file] : {std::tuple{"macos", "arm64", "mac-arm64.dmg"},
                                                   {"linux", "x64", "linux.deb"},
                                                   {"windows", "x64", "x64-first.exe"},
                                                   {"windows", "arm64", "arm64.exe"},
                                                   {"windows", "x64", "x64-second.exe"}}) {
            assets << RemoteAppUpdateAsset::fromJson(asset(arch, file, platform));
        }
        const auto chosen = AppVersionCheckService::selectBestAsset(assets, abiName);
        // When no asset is chosen, the result compares as an empty name, which matches the rows
        // whose expectedFile is empty.
        QCOMPARE(chosen ? chosen->fileName : QString(), expectedFile);
    }

    // Only the system prefix is checked in general; on x86_64 builds, everything after the first
    // underscore must be exactly x64.
    void namesThisProgramsProcessor()
    {
        const QString name = AppVersionCheckService::currentAbiName();
        QVERIFY2(name.startsWith("linux_"_L1) || name.startsWith("windows_"_L1) ||
                     name.startsWith("macos_"_L1),
                 qPrintable(name));
        if (QSysInfo::buildCpuArchitecture() == "x86_64"_L1)
            QCOMPARE(name.section(QLatin1Char('_'), 1), u"x64"_s);
    }

    // Platform, arch and sha256 are trimmed and lowercased, while url and file name are only
    // trimmed. A null snake_case key falls back to its camelCase form, so installer_type null
    // yields installerType " EXE " and then exe. A size given as text " 2048 " is read as 2048. An
    // extra label key does not stop the asset from being usable.
    void readsAnAssetByItsRules()
    {
        const RemoteAppUpdateAsset read = RemoteAppUpdateAsset::fromJson(core::parseJsonObject(
            R"({"platform": " Windows ", "arch": "X64", "installer_type": null,)"
            R"( "installerType": " EXE ", "fileName": " setup-0.27.0-210.exe ",)"
            R"( "url": " https://downloads.example.test/setup.exe ", "sha256": " ABC123 ",)"
            R"( "size_bytes": " 2048 ", "label": "Windows installer"})"));
        QCOMPARE(read.platform, u"windows"_s);
        QCOMPARE(read.arch, u"x64"_s);
        QCOMPARE(read.installerType, AppUpdateInstallerType::exe);
        QCOMPARE(read.fileName, u"setup-0.27.0-210.exe"_s);
        QCOMPARE(read.url, u"https://downloads.example.test/setup.exe"_s);
        QCOMPARE(read.sha256, u"abc123"_s);
        QCOMPARE(read.sizeBytes, 2048);
        QVERIFY(read.isUsable());
    }

    // A text field holding another JSON type throws FormatError rather than being skipped. In the
    // last row, the snake_case key is present as a list, which throws even though the camelCase
    // key is valid, so only null falls through to the second key.
    void rejectsAssetTextsOfAnotherKind_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("url a number") << QByteArray(R"({"url": 5})");
        QTest::newRow("label an object") << QByteArray(R"({"label": {}})");
        QTest::newRow("first of a pair a list")
            << QByteArray(R"({"file_name": [], "fileName": "a.exe"})");
    }

    void rejectsAssetTextsOfAnotherKind()
    {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(core::FormatError,
                                 RemoteAppUpdateAsset::fromJson(core::parseJsonObject(json)));
    }

    // Each row replaces one key of the default asset. The size must be positive digits. An exe or
    // a deb type is accepted and msi is not. The digest must not be blank after trimming, and the
    // platform must be present. Plain http is accepted only for a loopback address, and file
    // addresses are refused. The file name must be a bare name: no separator, drive prefix, "..",
    // control character, trailing dot or device name, though blanks inside are fine.
    void decidesWhetherAnAssetIsUsable_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value"); // JSON text
        QTest::addColumn<bool>("usable");
        QTest::newRow("as it is") << QString() << QString() << true;
        QTest::newRow("size as digits") << u"size_bytes"_s << u"\"512\""_s << true;
        QTest::newRow("size 0") << u"size_bytes"_s << u"0"_s << false;
        QTest::newRow("size not digits") << u"size_bytes"_s << u"\"big\""_s << false;
        QTest::newRow("type msi") << u"installer_type"_s << u"\"msi\""_s << false;
        QTest::newRow("type deb") << u"installer_type"_s << u"\"deb\""_s << true;
        QTest::newRow("no digest") << u"sha256"_s << u"\"  \""_s << false;
        QTest::newRow("no platform") << u"platform"_s << u"null"_s << false;
        QTest::newRow("http elsewhere")
            << u"url"_s << u"\"http://downloads.example.test/a.exe\""_s << false;
        QTest::newRow("http loopback") << u"url"_s << u"\"http://127.0.0.1:8080/a.exe\""_s << true;
        QTest::newRow("file address") << u"url"_s << u"\"file:///C:/setup.exe\""_s << false;
        QTest::newRow("name with folder")
            << u"file_name"_s << u"\"..\\\\..\\\\Startup\\\\a.exe\""_s << false;
        QTest::newRow("name with slash") << u"file_name"_s << u"\"sub/a.exe\""_s << false;
        QTest::newRow("name with drive") << u"file_name"_s << u"\"C:a.exe\""_s << false;
        QTest::newRow("name dot dot") << u"file_name"_s << u"\"..\""_s << false;
        QTest::newRow("name control") << u"file_name"_s << u"\"a\\u0007.exe\""_s << false;
        QTest::newRow("name trailing dot") << u"file_name"_s << u"\"a.exe.\""_s << false;
        QTest::newRow("device name") << u"file_name"_s << u"\"NUL.exe\""_s << false;
        QTest::newRow("name with blanks inside")
            << u"file_name"_s << u"\"Quorrel Setup 1.exe\""_s << true;
    }

    void decidesWhetherAnAssetIsUsable()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, usable);
        core::Json object = asset("x64", "setup-0.27.0-210.exe");
        // An empty key leaves the asset unchanged; otherwise the value is parsed as JSON, so
        // "null", 0 and quoted text keep their JSON types.
        if (!key.isEmpty())
            object[key.toStdString()] = core::parseJson(value.toUtf8());
        QCOMPARE(RemoteAppUpdateAsset::fromJson(object).isUsable(), usable);
    }

    // In the first manifest, version and the text build "12" are trimmed and parsed. versionLabel
    // is built as version-build, here 0.27.0-12. Non-object entries 7 and "text", and the
    // incomplete Windows object, are all dropped, leaving one asset. In the second manifest, a
    // fractional build reads 0, a missing version reads empty, the trimmed version_label is kept,
    // and an assets object instead of a list gives no assets.
    void readsTheManifestByItsRules()
    {
        const RemoteAppVersionInfo info = RemoteAppVersionInfo::fromJson(core::parseJsonObject(
            R"({"version": " 0.27.0 ", "build": "12",)"
            R"( "assets": [7, "text", {"platform": "windows"},)"
            R"( {"platform": "windows", "arch": "x64", "installer_type": "exe",)"
            R"( "file_name": "a.exe", "url": "https://d.example.test/a.exe",)"
            R"( "sha256": "ab", "size_bytes": 1}]})"));
        QCOMPARE(info.version, u"0.27.0"_s);
        QCOMPARE(info.build, 12);
        QCOMPARE(info.versionLabel, u"0.27.0-12"_s);
        QCOMPARE(info.assets.size(), 1);
        QCOMPARE(info.assets.first().fileName, u"a.exe"_s);

        const RemoteAppVersionInfo other = RemoteAppVersionInfo::fromJson(core::parseJsonObject(
            R"({"build": 2.5, "version_label": " 1.0 beta ", "assets": {"a": 1}})"));
        QCOMPARE(other.version, QString());
        QCOMPARE(other.build, 0);
        QCOMPARE(other.versionLabel, u"1.0 beta"_s);
        QVERIFY(other.assets.isEmpty());
    }

    // The chosen asset's name, 0.26.1-210, replaces the manifest's 0.27.0 build 3 as the latest
    // label. An update is offered because the version matches 0.26.1 and build 210 is above 209.
    // The check makes a single GET.
    void theInstallerNameWinsOverTheManifestVersion()
    {
        core::Json assets = core::Json::array();
        assets.push_back(asset("x64", "trelvix-quorrel-0.26.1-210.exe"));
        m_server->route("GET", kAppManifestPath)
            .reply(FixtureReply::json(manifest("0.27.0", 3, assets)));
        AppVersionCheckService service(m_http, u"windows_x64"_s);

        const auto result = runTask(service.checkForUpdate());
        QVERIFY(result);
        QCOMPARE(result->currentLabel, u"0.26.1-209"_s);
        QCOMPARE(result->latestLabel, u"0.26.1-210"_s);
        QVERIFY(result->updateAvailable);
        QVERIFY(result->asset);
        QCOMPARE(result->asset->fileName, u"trelvix-quorrel-0.26.1-210.exe"_s);
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_server->requests().first().method, QByteArray("GET"));
    }

    // The only asset is arm64 while the ABI is x64, so no asset is chosen and the name 0.26.9-1 is
    // never read. The label then comes from the manifest, 0.26.0-208, which equals the current
    // one.
    void noAssetForThisProcessorUsesTheManifestLabel()
    {
        core::AppVersionInfo::initializeFrom(u"0.26.0+208"_s);
        core::Json assets = core::Json::array();
        assets.push_back(asset("arm64", "trelvix-quorrel-0.26.9-1.exe"));
        m_server->route("GET", kAppManifestPath)
            .reply(FixtureReply::json(manifest("0.26.0", 208, assets)));
        AppVersionCheckService service(m_http, u"windows_x64"_s);

        const auto status = runTask(service.checkVersionStatus());
        QVERIFY(status);
        // checkVersionStatus reports even when nothing is newer: both labels 0.26.0-208, no
        // update, no asset. checkForUpdate gives nullopt in that same case.
        QCOMPARE(*status, (AppVersionCheckResult{u"0.26.0-208"_s, u"0.26.0-208"_s, false, {}}));
        QCOMPARE(runTask(service.checkForUpdate()), std::optional<AppVersionCheckResult>());
    }

    void aLinuxProgramIsOfferedNoInstaller_data()
    {
        QTest::addColumn<QString>("abiName"); // empty: this program's own
        QTest::newRow("linux x64") << u"linux_x64"_s;
        QTest::newRow("linux arm64") << u"linux_arm64"_s;
        // The row for the test program's own ABI is added only off Windows, where no Windows exe
        // may be offered.
        if (!AppVersionCheckService::currentAbiName().startsWith("windows_"_L1))
            QTest::newRow("this program") << QString();
    }

    // The deb asset is usable but is never chosen for a Linux ABI. A result still comes back,
    // because 0.27.0 build 3 is newer than 0.26.1 build 209.
    void aLinuxProgramIsOfferedNoInstaller()
    {
        QFETCH(QString, abiName);
        core::Json assets = core::Json::array();
        assets.push_back(asset("x64", "trelvix-quorrel-0.26.1-210.exe"));
        assets.push_back(asset("arm64", "trelvix-quorrel-0.26.1-210-arm64.exe"));
        core::Json deb = asset("x64", "trelvix-quorrel-0.26.1-210.deb", "linux");
        deb["installer_type"] = "deb";
        assets.push_back(deb);
        m_server->route("GET", kAppManifestPath)
            .reply(FixtureReply::json(manifest("0.27.0", 3, assets)));
        AppVersionCheckService service(m_http, abiName);

        const auto result = runTask(service.checkForUpdate());
        QVERIFY(result);
        QVERIFY(!result->asset);
        // Without an installer the manifest's own version counts, not an installer's name.
        QCOMPARE(result->latestLabel, u"0.27.0-3"_s);
        QVERIFY(result->updateAvailable);
        QCOMPARE(m_server->requests().size(), 1);
    }

    // A 404, an empty 204, a JSON list and a manifest without version all yield nullopt with no
    // error log, after exactly one request.
    void unusableAnswersGiveNothingWithoutALogLine_data()
    {
        QTest::addColumn<FixtureReply>("reply");
        QTest::newRow("404") << FixtureReply::json(manifest("9.0.0", 1), 404);
        QTest::newRow("204") << FixtureReply::bytes({}, 204);
        QTest::newRow("a JSON list") << FixtureReply::json("[1, 2]");
        QTest::newRow("no version") << FixtureReply::json(R"({"build": 5})");
    }

    void unusableAnswersGiveNothingWithoutALogLine()
    {
        QFETCH(FixtureReply, reply);
        m_server->route("GET", kAppManifestPath).reply(reply);
        AppVersionCheckService service(m_http, u"windows_x64"_s);
        LogCapture log;
        QCOMPARE(runTask(service.checkVersionStatus()), std::optional<AppVersionCheckResult>());
        QCOMPARE(log.errors(), QStringList());
        QCOMPARE(m_server->requests().size(), 1);
    }

    // A time-out, a body that is not JSON, an asset field of the wrong type and a dropped
    // connection each yield nullopt and exactly one error line.
    void failuresGiveNothingAndOneLogLine_data()
    {
        QTest::addColumn<FixtureReply>("reply");
        QTest::newRow("slower than the limit")
            << FixtureReply::json(manifest("9.0.0", 1)).delayed(3s);
        QTest::newRow("not JSON") << FixtureReply::text("<html>maintenance</html>");
        QTest::newRow("asset text of another kind")
            << FixtureReply::json(R"({"version": "9.0.0", "assets": [{"url": 1}]})");
        QTest::newRow("dropped connection") << FixtureReply::droppedAtOnce();
    }

    void failuresGiveNothingAndOneLogLine()
    {
        QFETCH(FixtureReply, reply);
        m_server->route("GET", kAppManifestPath).reply(reply);
        // The built program allows 8 s; a shorter limit keeps the time-out row quick.
        QCOMPARE(AppVersionCheckService::defaultTimeout, 8000ms);
        AppVersionCheckService service(m_http, u"windows_x64"_s, 400ms);
        LogCapture log;
        QCOMPARE(runTask(service.checkForUpdate()), std::optional<AppVersionCheckResult>());
        QCOMPARE(log.errors(), QStringList{u"[AppVersionCheck] Version check failed"_s});
    }

    void refusesAManifestAddressWithoutHttps()
    {
        // This nested override replaces the base URL set in init for this scope only; a plain http
        // address on a non-loopback host makes the check fail with one log line.
        const core::BuildSettingsOverride insecure(core::BuildSettings::current().with(
            core::kHomepageBaseUrlKey, u"http://www.example.test"_s));
        AppVersionCheckService service(m_http, u"windows_x64"_s);
        LogCapture log;
        QCOMPARE(runTask(service.checkVersionStatus()), std::optional<AppVersionCheckResult>());
        QCOMPARE(log.errors(), QStringList{u"[AppVersionCheck] Version check failed"_s});
    }

    void decidesTheUpdateAddressesThatAreTrusted_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("https") << u"https://www.example.test/a.json"_s << true;
        QTest::newRow("http") << u"http://www.example.test/a.json"_s << false;
        QTest::newRow("http 127.0.0.1") << u"http://127.0.0.1:9/a.json"_s << true;
        QTest::newRow("http localhost") << u"http://localhost/a.json"_s << true;
        QTest::newRow("http ::1") << u"http://[::1]:9/a.json"_s << true;
        QTest::newRow("file") << u"file:///etc/passwd"_s << false;
        QTest::newRow("ftp") << u"ftp://www.example.test/a.json"_s << false;
        QTest::newRow("no host") << u"https:///a.json"_s << false;
    }

    void decidesTheUpdateAddressesThatAreTrusted()
    {
        QFETCH(QString, url);
        QFETCH(bool, trusted);
        QCOMPARE(isTrustedUpdateUrl(QUrl(url)), trusted);
    }

    // The part before the dash is compared first, then the build after it as a number, so 1.4.0-12
    // beats 1.4.0-9. A label without a build, 1.4.0, is below 1.5.0-1. A build that is not a
    // number makes 1.4.0-x older than 1.4.0-1.
    void comparesCommandLineToolLabels_data()
    {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("remote");
        QTest::addColumn<bool>("available");
        QTest::newRow("lower remote build") << u"1.4.0-12"_s << u"1.4.0-9"_s << false;
        QTest::newRow("higher remote build") << u"1.4.0-9"_s << u"1.4.0-12"_s << true;
        QTest::newRow("whole labels") << u"1.4.0"_s << u"1.5.0-1"_s << true;
        QTest::newRow("equal") << u"1.4.0-9"_s << u"1.4.0-9"_s << false;
        QTest::newRow("newer first part") << u"1.4.0-90"_s << u"1.5.0-1"_s << true;
        QTest::newRow("older first part") << u"1.5.0-1"_s << u"1.4.0-90"_s << false;
        QTest::newRow("build not a number") << u"1.4.0-x"_s << u"1.4.0-1"_s << true;
    }

    void comparesCommandLineToolLabels()
    {
        QFETCH(QString, installed);
        QFETCH(QString, remote);
        QFETCH(bool, available);
        QCOMPARE(ZvCliVersionCheckService::isUpdateAvailable(installed, remote), available);
    }

    // A non-blank, trimmed version_label wins. Otherwise the label is version-build when the build
    // is above 0, whether given as a number or as trimmed digits such as " 17 ". A build of 0, "0"
    // or none gives the bare version, and no version gives empty text even with a build.
    void buildsTheCommandLineToolLabel_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("label");
        QTest::newRow("label wins")
            << QByteArray(R"({"version": "1.0.0", "build": 3, "version_label": " 1.0.0-x "})")
            << u"1.0.0-x"_s;
        QTest::newRow("empty label")
            << QByteArray(R"({"version": "1.0.0", "build": 3, "version_label": ""})")
            << u"1.0.0-3"_s;
        QTest::newRow("text build")
            << QByteArray(R"({"version": "1.0.0", "build": " 17 "})") << u"1.0.0-17"_s;
        QTest::newRow("build 0") << QByteArray(R"({"version": "1.0.0", "build": 0})") << u"1.0.0"_s;
        QTest::newRow("build \"0\"")
            << QByteArray(R"({"version": "1.0.0", "build": "0"})") << u"1.0.0"_s;
        QTest::newRow("no build") << QByteArray(
                                         R"({"version": "1.0.0", "updated_at": "2026-01-01"})")
                                  << u"1.0.0"_s;
        QTest::newRow("nothing") << QByteArray(R"({"build": 4})") << QString();
    }

    void buildsTheCommandLineToolLabel()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, label);
        QCOMPARE(RemoteZvCliVersionInfo::fromJson(core::parseJsonObject(json)).remoteLabel(),
                 label);
    }

    // Both labelled calls fetch the manifest: 1.4.0-9 is offered 1.4.0-12, and 1.4.0-12 gets
    // nullopt. A missing or empty installed label returns nullopt without a request, so the count
    // stays at 2.
    void checksTheCommandLineTool()
    {
        m_server->route("GET", kCliManifestPath)
            .reply(FixtureReply::json(R"({"version": "1.4.0", "build": 12})"));
        ZvCliVersionCheckService service(m_http);
        QCOMPARE(runTask(service.checkForUpdate(u"1.4.0-9"_s)),
                 std::optional(ZvCliVersionCheckResult{u"1.4.0-9"_s, u"1.4.0-12"_s}));
        QCOMPARE(runTask(service.checkForUpdate(u"1.4.0-12"_s)),
                 std::optional<ZvCliVersionCheckResult>());
        QCOMPARE(m_server->requests().size(), 2);

        QCOMPARE(runTask(service.checkForUpdate(std::nullopt)),
                 std::optional<ZvCliVersionCheckResult>());
        QCOMPARE(runTask(service.checkForUpdate(QString())),
                 std::optional<ZvCliVersionCheckResult>());
        QCOMPARE(m_server->requests().size(), 2);
    }

    void commandLineToolFailuresAreLogged()
    {
        // A reply that is not JSON yields nullopt and one error line carrying the tool's own log
        // prefix.
        m_server->route("GET", kCliManifestPath).reply(FixtureReply::text("not json"));
        ZvCliVersionCheckService service(m_http);
        LogCapture log;
        QCOMPARE(runTask(service.checkForUpdate(u"1.0.0"_s)),
                 std::optional<ZvCliVersionCheckResult>());
        QCOMPARE(log.errors(), QStringList{u"[ZvCliVersionCheck] Version check failed"_s});
    }

    // The extension's versions compare part by part, so 1.2.10 is newer than 1.2.9. An empty
    // remote version offers nothing and logs no error.
    void checksTheEditorExtension_data()
    {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("remote");
        QTest::addColumn<bool>("available");
        QTest::newRow("older remote") << u"1.2.10"_s << u"1.2.9"_s << false;
        QTest::newRow("equal") << u"1.2.9"_s << u"1.2.9"_s << false;
        QTest::newRow("newer remote") << u"1.2.9"_s << u"1.2.10"_s << true;
        QTest::newRow("empty remote") << u"1.2.9"_s << QString() << false;
    }

    void checksTheEditorExtension()
    {
        QFETCH(QString, installed);
        QFETCH(QString, remote);
        QFETCH(bool, available);
        // The empty remote row serializes "version" as an empty JSON string.
        m_server->route("GET", kPluginManifestPath)
            .reply(FixtureReply::json(
                core::dumpJson(core::Json{{"version", remote.toStdString()},
                                          {"updated_at", "2026-01-01"},
                                          {"download_url", "https://d.example.test/x.vsix"}})));
        VscodePluginVersionCheckService service(m_http);
        LogCapture log;
        const auto result = runTask(service.checkForUpdate(installed));
        QCOMPARE(result.has_value(), available);
        if (result)
            QCOMPARE(*result, (VscodePluginVersionCheckResult{installed, remote}));
        QCOMPARE(log.errors(), QStringList());
    }

    void editorExtensionNeedsAnInstalledVersion()
    {
        VscodePluginVersionCheckService service(m_http);
        // Without an installed version, the check returns before any request; no route is set yet,
        // and the server records no request.
        QCOMPARE(runTask(service.checkForUpdate(std::nullopt)),
                 std::optional<VscodePluginVersionCheckResult>());
        QCOMPARE(m_server->requests().size(), 0);

        // A download_url that is a number makes the reply a failure, yielding nullopt and one
        // error line.
        m_server->route("GET", kPluginManifestPath)
            .reply(FixtureReply::json(R"({"version": "2.0.0", "download_url": 3})"));
        LogCapture log;
        QCOMPARE(runTask(service.checkForUpdate(u"1.0.0"_s)),
                 std::optional<VscodePluginVersionCheckResult>());
        QCOMPARE(log.errors(), QStringList{u"[VscodePluginVersionCheck] Version check failed"_s});
    }
};

// Runs the tests under a non-GUI application object; the moc include below is needed because this
// Q_OBJECT class is declared in the .cpp file.
QTEST_GUILESS_MAIN(TestAppVersionCheck)
#include "tst_app_version_check.moc"
