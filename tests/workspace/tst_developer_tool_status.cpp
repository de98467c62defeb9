/*
 * Tests how DeveloperToolStatus reads and writes JSON, maps category names, derives flags from its
 * metadata and copies itself into wording facts. They also cover the GitLab helpers next to it:
 * origin and host canonicalisation, loading GitlabPublicConfig from JSON or from the build
 * setting, and parsing git remotes. Data-driven slots rely on QTest calling each `_data` function
 * first to fill a table. The matching slot then runs once per row and reads that row's values with
 * QFETCH. The two fromEnv tests build a BuildSettingsOverride before calling
 * GitlabPublicConfig::fromEnv.
 */
#include "core/build_settings.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/l10n/tool_status_facts.h"
#include "workspace/developer_tool_status.h"
#include "workspace/gitlab_public_config.h"

#include <nlohmann/json.hpp>
#include <QTest>

using namespace quorrel;
using namespace quorrel::workspace;
using core::Json;

namespace {

// Collects the keys in the order `items()` yields them. The expected lists below are not
// alphabetical, so these comparisons depend on Json keeping the order in which toJson inserted its
// keys.
std::vector<std::string> keysOf(const Json &object)
{
    std::vector<std::string> keys;
    for (const auto &item : object.items())
        keys.push_back(item.key());
    return keys;
}

} // namespace

class TestDeveloperToolStatus final : public QObject
{
    Q_OBJECT

private slots:
    // An empty object must give the defaults: category system, installEnabled true, every other
    // flag false and the optionals unset. toJson always writes the ten fixed keys and leaves out
    // executablePath, infoText and metadata while they are unset or empty.
    void emptyObjectReadsDefaultsAndWritesOnlyTheFixedKeys()
    {
        const DeveloperToolStatus status = DeveloperToolStatus::fromJson(Json::object());
        QVERIFY(status.name.isEmpty());
        QVERIFY(status.executable.isEmpty());
        QCOMPARE(status.category, DeveloperToolCategory::system);
        QVERIFY(!status.installed);
        QVERIFY(!status.required);
        QVERIFY(status.installEnabled);
        QVERIFY(!status.needsAttention);
        QVERIFY(!status.executablePath);
        QVERIFY(!status.infoText);
        QVERIFY(status.metadata.isEmpty());

        // Checking the key order separately gives a clearer failure than the byte comparison below
        // when only the order differs.
        const std::vector<std::string> expected{
            "name",         "executable",  "category", "installLabel",   "installed",
            "versionLabel", "installHint", "required", "installEnabled", "needsAttention"};
        QCOMPARE(keysOf(status.toJson()), expected);
        // dumpJson writes compact JSON with no spaces, so this comparison pins both the key order
        // and the exact default values.
        QCOMPARE(core::dumpJson(status.toJson()),
                 QByteArray(R"({"name":"","executable":"","category":"system","installLabel":"",)"
                            R"("installed":false,"versionLabel":"","installHint":"",)"
                            R"("required":false,"installEnabled":true,"needsAttention":false})"));
    }

    // A null member must read as if the key were missing rather than raise FormatError, unlike the
    // wrong-kind cases further down.
    void nullValuesReadAsAbsent()
    {
        // Older caches wrote null for unset members; they must keep loading.
        const Json json = core::parseJson(
            R"({"name":null,"category":null,"installed":null,"installEnabled":null,)"
            R"("executablePath":null,"infoText":null,"needsAttention":null,"metadata":null})");
        const DeveloperToolStatus status = DeveloperToolStatus::fromJson(json);
        // Comparing against a default-constructed status proves that every null fell back to the
        // member's default.
        QCOMPARE(status, DeveloperToolStatus{});
    }

    // With every member set, the three optional keys appear between installEnabled and
    // needsAttention, giving thirteen keys in all.
    void fullStatusRoundTrips()
    {
        DeveloperToolStatus status;
        status.name = QStringLiteral("Google Chrome");
        status.executable = QStringLiteral("chrome");
        status.category = DeveloperToolCategory::aiTerminal;
        status.installLabel = QStringLiteral("Google Chrome installieren");
        status.installed = true;
        status.versionLabel = QStringLiteral("131.0");
        status.installHint = QStringLiteral("Browser");
        status.required = true;
        status.installEnabled = false;
        // Presence, not content, decides whether the key is written: an engaged optional holding
        // an empty string still produces `"executablePath":""`.
        status.executablePath = QString(); // empty but present is written
        status.infoText = QStringLiteral("Ä info");
        status.needsAttention = true;
        status.metadata = {{QStringLiteral("manager"), QStringLiteral("nvm")}};

        const Json json = status.toJson();
        const std::vector<std::string> expected{
            "name",         "executable",     "category", "installLabel",   "installed",
            "versionLabel", "installHint",    "required", "installEnabled", "executablePath",
            "infoText",     "needsAttention", "metadata"};
        QCOMPARE(keysOf(json), expected);
        // Categories are stored as their name text, not as a number; a number is rejected in
        // wrongKindsFail.
        QCOMPARE(json["category"].get<std::string>(), std::string("aiTerminal"));
        // The round trip goes through text, so the non-ASCII infoText and the metadata map must
        // survive dumping and parsing unchanged.
        QCOMPARE(DeveloperToolStatus::fromJson(core::parseJson(core::dumpJson(json))), status);
    }

    // Category lookup is exact and case-sensitive. Any text that is not an exact category name,
    // including `IDE`, `aiapp` and the empty string, falls back to system instead of failing.
    void categoryNames_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<DeveloperToolCategory>("category");
        QTest::newRow("system") << "system" << DeveloperToolCategory::system;
        QTest::newRow("remoteDevelopment")
            << "remoteDevelopment" << DeveloperToolCategory::remoteDevelopment;
        QTest::newRow("asdfPlugin") << "asdfPlugin" << DeveloperToolCategory::asdfPlugin;
        QTest::newRow("versionManager")
            << "versionManager" << DeveloperToolCategory::versionManager;
        QTest::newRow("mobile") << "mobile" << DeveloperToolCategory::mobile;
        QTest::newRow("aiApp") << "aiApp" << DeveloperToolCategory::aiApp;
        QTest::newRow("aiTerminal") << "aiTerminal" << DeveloperToolCategory::aiTerminal;
        QTest::newRow("ide") << "ide" << DeveloperToolCategory::ide;
        QTest::newRow("other letter case") << "IDE" << DeveloperToolCategory::system;
        QTest::newRow("camel case differs") << "aiapp" << DeveloperToolCategory::system;
        QTest::newRow("unknown") << "spaceship" << DeveloperToolCategory::system;
        QTest::newRow("empty") << "" << DeveloperToolCategory::system;
    }
    void categoryNames()
    {
        QFETCH(QString, text);
        QFETCH(DeveloperToolCategory, category);
        Json json = Json::object();
        json["category"] = core::toJsonString(text);
        QCOMPARE(DeveloperToolStatus::fromJson(json).category, category);
        // The reverse mapping is checked only where it is defined. For the fallback rows,
        // developerToolCategoryName(system) gives `system`, not the text that was read.
        if (category != DeveloperToolCategory::system || text == QLatin1String("system"))
            QCOMPARE(developerToolCategoryName(category), text);
    }

    // Each row puts a value of the wrong JSON kind under a known key. Reading must throw
    // FormatError rather than fall back, unlike unknown category text.
    void wrongKindsFail_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("number as name") << QByteArray(R"({"name":5})");
        QTest::newRow("text as flag") << QByteArray(R"({"installed":"true"})");
        QTest::newRow("number as category") << QByteArray(R"({"category":3})");
        QTest::newRow("flag as path") << QByteArray(R"({"executablePath":true})");
        QTest::newRow("list as info") << QByteArray(R"({"infoText":["a"]})");
    }
    void wrongKindsFail()
    {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(core::FormatError,
                                 DeveloperToolStatus::fromJson(core::parseJson(json)));
    }

    // Scalar metadata values are stored as their JSON text: 1 becomes `1`, true becomes `true` and
    // null becomes `null`, while strings lose their quotes.
    void metadataValuesBecomeText()
    {
        const DeveloperToolStatus status = DeveloperToolStatus::fromJson(
            core::parseJson(R"({"metadata":{"count":1,"flag":true,"none":null,"text":"x"}})"));
        const ToolMetadata expected{{QStringLiteral("count"), QStringLiteral("1")},
                                    {QStringLiteral("flag"), QStringLiteral("true")},
                                    {QStringLiteral("none"), QStringLiteral("null")},
                                    {QStringLiteral("text"), QStringLiteral("x")}};
        QCOMPARE(status.metadata, expected);

        // Metadata that is a list instead of an object is ignored and yields an empty map, not a
        // FormatError.
        const DeveloperToolStatus fromList =
            DeveloperToolStatus::fromJson(core::parseJson(R"({"metadata":["a","b"]})"));
        QVERIFY(fromList.metadata.isEmpty());
    }

    // An update counts as available when either zv_update or extension_update is exactly lowercase
    // `true`. A true extension key wins even when zv_update says `false`, and `TRUE` or `True`
    // does not count.
    void updateAvailable_data()
    {
        QTest::addColumn<QString>("zvUpdate");
        QTest::addColumn<QString>("extensionUpdate");
        QTest::addColumn<bool>("expected");
        QTest::newRow("neither") << QString() << QString() << false;
        QTest::newRow("zv") << "true" << QString() << true;
        QTest::newRow("zv false, extension true") << "false"
                                                  << "true" << true;
        QTest::newRow("capitals in zv") << "TRUE" << QString() << false;
        QTest::newRow("capitals in extension") << QString() << "True" << false;
    }
    void updateAvailable()
    {
        QFETCH(QString, zvUpdate);
        QFETCH(QString, extensionUpdate);
        QFETCH(bool, expected);
        DeveloperToolStatus status;
        // A null QString in a row means the key is left out entirely, which isNull tells apart
        // from an empty value.
        if (!zvUpdate.isNull())
            status.metadata.insert(QStringLiteral("zv_update"), zvUpdate);
        if (!extensionUpdate.isNull())
            status.metadata.insert(QStringLiteral("extension_update"), extensionUpdate);
        QCOMPARE(status.hasUpdateAvailable(), expected);
    }

    // Only the exact lowercase text `true` marks the platform as unavailable; a missing key or
    // `True` leaves it false.
    void platformUnavailableOnlyForTrue()
    {
        DeveloperToolStatus status;
        QVERIFY(!status.platformUnavailable());
        status.metadata.insert(QStringLiteral("platformUnavailable"), QStringLiteral("True"));
        QVERIFY(!status.platformUnavailable());
        status.metadata.insert(QStringLiteral("platformUnavailable"), QStringLiteral("true"));
        QVERIFY(status.platformUnavailable());
    }

    // The facts copy the visible status fields one for one. installed stays at its default false,
    // and platformUnavailable is derived from the metadata rather than copied as text.
    void wordingFactsCarryTheStatus()
    {
        DeveloperToolStatus status;
        status.name = QStringLiteral("Trelvix CLI");
        status.executable = QStringLiteral("zv");
        status.installLabel = QStringLiteral("zv CLI aktualisieren");
        status.versionLabel = QStringLiteral("1.2.0");
        status.installHint = QStringLiteral("hint");
        status.infoText = QStringLiteral("info");
        status.metadata = {{QStringLiteral("platformUnavailable"), QStringLiteral("true")},
                           {QStringLiteral("zv_update"), QStringLiteral("true")}};
        const core::ToolStatusFacts facts = status.toToolStatusFacts();
        QCOMPARE(facts.name, status.name);
        QCOMPARE(facts.executable, status.executable);
        QCOMPARE(facts.installLabel, status.installLabel);
        QCOMPARE(facts.installed, false);
        QCOMPARE(facts.versionLabel, status.versionLabel);
        QCOMPARE(facts.installHint, status.installHint);
        QCOMPARE(facts.infoText, status.infoText);
        QCOMPARE(facts.metadata, status.metadata);
        QVERIFY(facts.platformUnavailable);
    }

    // Canonicalisation trims surrounding blanks and strips trailing slashes, even when they
    // alternate with blanks. If the text parses as an address on the former host, matched
    // regardless of letter case, that host is swapped for the current one. User, port, path,
    // query, fragment and percent escapes are kept. Text without a scheme, and addresses on other
    // hosts, are only trimmed. Input of just blanks and a slash becomes empty.
    void canonicalisesGitlabOrigins_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("expected");
        QTest::newRow("former host with port, path and slashes")
            << "  https://git.trelvix.io:8443/group/api/v4///  "
            << "https://gitlab.trelvix.com:8443/group/api/v4";
        QTest::newRow("former host in capitals") << "http://GIT.Trelvix.IO/"
                                                 << "http://gitlab.trelvix.com";
        QTest::newRow("other host only trimmed") << " https://gitlab.example.org/x// "
                                                 << "https://gitlab.example.org/x";
        QTest::newRow("current host unchanged") << "https://gitlab.trelvix.com"
                                                << "https://gitlab.trelvix.com";
        QTest::newRow("no address") << "git.trelvix.io/"
                                    << "git.trelvix.io";
        QTest::newRow("blank") << "  / "
                               << "";
        QTest::newRow("blank before a trailing slash") << "https://gitlab.example.org/x /"
                                                       << "https://gitlab.example.org/x";
        QTest::newRow("slashes and blanks alternate") << " https://git.trelvix.io/x/ / /\t"
                                                      << "https://gitlab.trelvix.com/x";
        QTest::newRow("escapes kept when the host moves")
            << "https://git.trelvix.io/my%20group/sub%2Fgroup/"
            << "https://gitlab.trelvix.com/my%20group/sub%2Fgroup";
        QTest::newRow("user, port, query and fragment kept")
            << "https://ada@git.trelvix.io:8443/a%20b?x=%41#f%20g"
            << "https://ada@gitlab.trelvix.com:8443/a%20b?x=%41#f%20g";
        QTest::newRow("escapes of another host kept") << "https://gitlab.example.org/my%20group"
                                                      << "https://gitlab.example.org/my%20group";
    }
    void canonicalisesGitlabOrigins()
    {
        QFETCH(QString, origin);
        QFETCH(QString, expected);
        QCOMPARE(canonicalizeGitlabWebOrigin(origin), expected);
    }

    // Reuses the same rows to check that canonicalisation is idempotent: a canonical origin maps
    // to itself.
    void secondCanonicalisationChangesNothing_data() { canonicalisesGitlabOrigins_data(); }
    void secondCanonicalisationChangesNothing()
    {
        QFETCH(QString, origin);
        const QString once = canonicalizeGitlabWebOrigin(origin);
        QCOMPARE(canonicalizeGitlabWebOrigin(once), once);
    }

    // The host helper trims blanks and replaces the former host, matched regardless of letter
    // case, with the current one. Any other host comes back trimmed, with its letter case kept.
    void canonicalHosts()
    {
        QCOMPARE(canonicalGitlabHostOf(QStringLiteral(" Git.Trelvix.io ")),
                 QStringLiteral("gitlab.trelvix.com"));
        QCOMPARE(canonicalGitlabHostOf(QStringLiteral(" GitLab.Example.org ")),
                 QStringLiteral("GitLab.Example.org"));
    }

    // fromJson canonicalises webOrigin on load and reads a null apiBaseUrl as an empty string,
    // which makes the config invalid. A webOrigin that is not a string throws FormatError.
    void gitlabConfigFromJsonAndBuildSetting()
    {
        const GitlabPublicConfig fromJson = GitlabPublicConfig::fromJson(
            core::parseJson("{\"webOrigin\":\"https://git.trelvix.io/\",\"apiBaseUrl\":null}"));
        QCOMPARE(fromJson.webOrigin, QStringLiteral("https://gitlab.trelvix.com"));
        QCOMPARE(fromJson.apiBaseUrl, QString());
        QVERIFY(!fromJson.isValid());
        QVERIFY_THROWS_EXCEPTION(
            core::FormatError, GitlabPublicConfig::fromJson(core::parseJson(R"({"webOrigin":1})")));

        // The override feeds fromEnv an API base URL on the former host with a trailing slash.
        // Both the slash and the host are corrected, and the web origin comes out as that URL
        // without its path.
        const core::BuildSettingsOverride settings(core::BuildSettings().with(
            QString(core::kGitApiBaseUrlKey), QStringLiteral("https://git.trelvix.io/api/v4/")));
        const GitlabPublicConfig fromEnv = GitlabPublicConfig::fromEnv();
        QCOMPARE(fromEnv.apiBaseUrl, QStringLiteral("https://gitlab.trelvix.com/api/v4"));
        QCOMPARE(fromEnv.webOrigin, QStringLiteral("https://gitlab.trelvix.com"));
        QVERIFY(fromEnv.isValid());
    }

    // When the build setting holds the kNotConfigured marker, fromEnv throws StateError instead of
    // returning an invalid config.
    void gitlabConfigNeedsTheBuildSetting()
    {
        const core::BuildSettingsOverride settings(core::BuildSettings().with(
            QString(core::kGitApiBaseUrlKey), QString(core::kNotConfigured)));
        QVERIFY_THROWS_EXCEPTION(core::StateError, GitlabPublicConfig::fromEnv());
    }

    // Remotes in scp form, https or ssh address form all give a host and a path. User, port,
    // trailing slashes, a `.git` suffix, a slash left in front of it, and any query or fragment
    // are dropped, while percent escapes stay. No result is returned when no host is found or when
    // the path is empty after stripping.
    void parsesGitRemotes_data()
    {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("path");
        QTest::newRow("scp form") << "git@gitlab.trelvix.com:orgs/acme/app.git"
                                  << "gitlab.trelvix.com"
                                  << "orgs/acme/app";
        QTest::newRow("https") << "https://gitlab.trelvix.com/orgs/acme/app.git/"
                               << "gitlab.trelvix.com"
                               << "orgs/acme/app";
        QTest::newRow("ssh address") << "ssh://git@host.example:22/a/b"
                                     << "host.example"
                                     << "a/b";
        QTest::newRow("slash before .git") << "https://h/x/.git"
                                           << "h"
                                           << "x";
        QTest::newRow("slash before .git in scp form") << "git@h:group/x/.git/"
                                                       << "h"
                                                       << "group/x";
        QTest::newRow("escapes kept") << "https://h/my%20group/app.git?ref=1#top"
                                      << "h"
                                      << "my%20group/app";
        QTest::newRow("only .git") << "https://h/.git" << QString() << QString();
        QTest::newRow("no path") << "https://gitlab.trelvix.com/" << QString() << QString();
        QTest::newRow("no host") << "/srv/repo.git" << QString() << QString();
    }
    void parsesGitRemotes()
    {
        QFETCH(QString, remote);
        QFETCH(QString, host);
        QFETCH(QString, path);
        const std::optional<GitRemote> parsed = parseGitRemote(remote);
        // An empty expected host marks the rows where parsing must return no value at all.
        if (host.isEmpty()) {
            QVERIFY(!parsed);
            return;
        }
        QVERIFY(parsed);
        QCOMPARE(parsed->host, host);
        QCOMPARE(parsed->path, path);
    }
};

// The test runs without a GUI application object. The moc include is needed because the Q_OBJECT
// class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestDeveloperToolStatus)
#include "tst_developer_tool_status.moc"
