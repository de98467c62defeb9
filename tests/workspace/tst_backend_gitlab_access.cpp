/*
 * Tests BackendGitlabAccess against the fixture backend of BackendTestBench, with a real
 * AuthSessionService signed in through a fake browser. ensureNativeAppGitToken must POST the host
 * name and hasLocalToken with the session's bearer exactly once, parse the reply into
 * NativeAppGitTokenResult, and turn failures into BackendRequestException or core::FormatError
 * with tokens masked. ensureGitlabPublicConfigLoaded must GET the GitLab addresses without
 * authorisation, keep the result, let overlapping callers share one request, outlive its object,
 * and fall back to the git API base URL build setting. init builds a fresh Fixture per test, and
 * cleanup checks every log record captured by a KxLogger listener for leaked tokens.
 */
#include "workspace/backend_gitlab_access.h"

#include "account/auth_session_service.h"
#include "account/backend_client.h"

#include "core/build_settings.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/logging/kx_logger.h"

#include "support/backend_test_bench.h"
#include "support/coro_test.h"

#include <nlohmann/json.hpp>
#include <QHostAddress>
#include <QSysInfo>
#include <QTcpServer>
#include <QTest>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::account;
using namespace quorrel::test;
using namespace quorrel::workspace;
using namespace std::chrono_literals;

// Lets FixtureReply serve as a QTest data column in the fallback rows.
Q_DECLARE_METATYPE(quorrel::test::FixtureReply)

namespace {

// Request paths the fixture server's log is filtered by when counting calls.
const QString kTokenPath = u"/my/gitlab-tokens/ensure-native-app"_s;
const QString kConfigPath = u"/auth/gitlab/config"_s;
// The host name the fixture's access reports; it shows up in the expected request bodies.
const QString kHostName = u"dev-pc-7"_s;

// A port on 127.0.0.1 that nobody listens on.
quint16 closedPort()
{
    // listen without a port lets the system pick a free one; the server closes when probe goes out
    // of scope, so the returned port has no listener.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// The address load needs no session.
class SignedOut final : public AccessTokenProvider
{
public:
    // Always answers with no token and no refresh, standing in for a session where a client is
    // pointed at a closed port.
    QCoro::Task<std::optional<QString>> validAccessToken() override { co_return std::nullopt; }
    bool canRefreshAfterUnauthorized() const override { return false; }
    QCoro::Task<std::optional<QString>> refreshedAccessToken() override { co_return std::nullopt; }
};

} // namespace

class TestBackendGitlabAccess final : public QObject
{
    Q_OBJECT

private:
    // A signed-in session on the fixture backend, as the program builds it.
    struct Fixture
    {
        BackendTestBench bench{BackendTestBench::Browser::Fake};
        AuthSessionService session{bench.http, bench.credentials, bench.preferences, bench.clock,
                                   *bench.browser};
        // The host-name function returns kHostName, so the request body is the same on every
        // machine.
        BackendGitlabAccess access{session.backend(), [] { return kHostName; }};

        FixtureHttpServer &server() { return bench.server(); }
        // Empty when the session holds no access token.
        QString bearer() const { return session.accessToken().value_or(QString()); }
        void signIn()
        {
            QVERIFY(runTask(session.startSignIn()));
            QVERIFY(!bearer().isEmpty());
            QVERIFY(session.hasRefreshToken());
            // Clears the sign-in's own requests so later counts only see the test's calls.
            server().clearRequests();
        }
    };

    // Rebuilt in init and reset in cleanup, so each test starts with a new backend, session and
    // access object.
    std::unique_ptr<Fixture> m_fixture;
    // Filled by the listener set in initTestCase for the whole run; init empties it before each
    // test.
    QList<core::LogRecord> m_logs;
    core::LogSubscription m_logSubscription;

    Fixture &fixture() { return *m_fixture; }

    // The build setting the fallback reads; "not-configured" when empty.
    static std::unique_ptr<core::BuildSettingsOverride> gitApiBaseUrl(const QString &value)
    {
        // An empty value is replaced by kNotConfigured; the tests keep the returned object in a
        // local for their whole body.
        return std::make_unique<core::BuildSettingsOverride>(core::BuildSettings::current().with(
            core::kGitApiBaseUrlKey, value.isEmpty() ? QString(core::kNotConfigured) : value));
    }

private slots:
    void initTestCase()
    {
        m_logSubscription =
            core::KxLogger::addListener([this](const core::LogRecord &record) { m_logs << record; });
    }

    void init()
    {
        m_logs.clear();
        m_fixture = std::make_unique<Fixture>();
    }

    void cleanup()
    {
        // Neither the computer's GitLab token nor the bearer ever reach the log.
        const QString bearer = m_fixture->bearer();
        for (const core::LogRecord &record : std::as_const(m_logs)) {
            QVERIFY2(!record.message.contains(QLatin1StringView(
                         FixturePlatformBackend::nativeAppGitToken)),
                     qPrintable(record.message));
            QVERIFY(bearer.isEmpty() || !record.message.contains(bearer));
            // Also catches any other text with the GitLab token prefix, such as the glpat- values
            // in the rows.
            QVERIFY(!record.message.contains(u"glpat-"_s));
        }
        m_fixture.reset();
    }

    void tokenCallSendsTheBearerAndTheBody_data()
    {
        QTest::addColumn<bool>("hasLocalToken");
        QTest::addColumn<QByteArray>("body");
        // The body is compared byte for byte, so key order and spacing matter: hostname first,
        // then hasLocalToken.
        QTest::newRow("no local token")
            << false << QByteArray(R"({"hostname":"dev-pc-7","hasLocalToken":false})");
        QTest::newRow("local token") << true
                                     << QByteArray(R"({"hostname":"dev-pc-7","hasLocalToken":true})");
    }

    void tokenCallSendsTheBearerAndTheBody()
    {
        QFETCH(bool, hasLocalToken);
        QFETCH(QByteArray, body);
        fixture().signIn();

        const NativeAppGitTokenResult result =
            runTask(fixture().access.ensureNativeAppGitToken(hasLocalToken));
        // The values the fixture backend answers with by default.
        QCOMPARE(result.patName, u"quorrel-native-app"_s);
        QCOMPARE(result.action, u"created"_s);
        QCOMPARE(result.token,
                 std::optional<QString>(QLatin1StringView(FixturePlatformBackend::nativeAppGitToken)));

        const auto sent = fixture().server().requests("POST", kTokenPath);
        QCOMPARE(sent.size(), 1);
        // The session's token travels as a Bearer Authorization header.
        QCOMPARE(sent.first().header("Authorization"), "Bearer " + fixture().bearer().toUtf8());
        QCOMPARE(sent.first().header("Content-Type"), "application/json");
        QCOMPARE(sent.first().body, body);
    }

    void theMachineHostNameIsSentByDefault()
    {
        fixture().signIn();
        // Built without a host-name function, this access sends QSysInfo::machineHostName.
        BackendGitlabAccess access(fixture().session.backend());
        runTask(access.ensureNativeAppGitToken(false));
        const core::Json body =
            core::parseJsonObject(fixture().server().requests("POST", kTokenPath).last().body);
        QCOMPARE(core::requireString(body, "hostname"), QSysInfo::machineHostName());
    }

    // A refused bearer is not refreshed and the call is not sent again, though a refresh token
    // is held: a second call could make the backend prepare a second token.
    void anUnauthorisedTokenCallIsSentOnce()
    {
        fixture().signIn();
        // The fixture answers 401 for this bearer.
        fixture().bench.backend.rejectBearer(fixture().bearer());
        try {
            runTask(fixture().access.ensureNativeAppGitToken(false));
            QFAIL("a refused bearer must fail");
        } catch (const BackendRequestException &error) {
            QCOMPARE(error.message(), u"Unauthorized"_s);
            QCOMPARE(error.statusCode(), std::optional<int>(401));
        }
        // One POST and no refresh grant, though signIn proved a refresh token is held.
        QCOMPARE(fixture().server().requests("POST", kTokenPath).size(), 1);
        QVERIFY(fixture().bench.backend.refreshGrants().isEmpty());
    }

    void withoutASessionNothingIsSent()
    {
        // No signIn here: the call fails before any request, with no status code.
        try {
            runTask(fixture().access.ensureNativeAppGitToken(true));
            QFAIL("no session must fail");
        } catch (const BackendRequestException &error) {
            QCOMPARE(error.message(), u"Nicht angemeldet."_s);
            QVERIFY(!error.statusCode());
        }
        QVERIFY(fixture().server().requests("POST", kTokenPath).isEmpty());
    }

    void tokenCallErrors_data()
    {
        QTest::addColumn<int>("status");
        // Replaced with the real bearer before the reply is set, since the bearer is only known
        // after signIn.
        QTest::addColumn<QByteArray>("body");    // "BEARER" stands for the session's bearer
        QTest::addColumn<QString>("outcome");    // backend, format
        QTest::addColumn<QString>("message");    // of a BackendRequestException
        QTest::addColumn<int>("errorStatus");    // -1: none

        const QString unexpected = u"Unerwartete Backend-Antwort."_s;
        // A 2xx answer that is not a JSON object fails with the generic text and no status code.
        QTest::newRow("2xx list") << 200 << QByteArray("[]") << u"backend"_s << unexpected << -1;
        QTest::newRow("2xx empty") << 200 << QByteArray() << u"backend"_s << unexpected << -1;
        // Truncated JSON: the parser's text, which could quote the cut token, must not become the
        // message.
        QTest::newRow("2xx not json, parser text not shown")
            << 201 << QByteArray("{\"token\":\"glpat-cut") << u"backend"_s << unexpected << -1;
        QTest::newRow("2xx text") << 200 << QByteArray(R"("glpat-x")") << u"backend"_s
                                  << unexpected << -1;
        // A text message in an error body is used as it is, with the HTTP status kept.
        QTest::newRow("message") << 403 << QByteArray(R"({"message":"Kein Zugriff auf GitLab."})")
                                 << u"backend"_s << u"Kein Zugriff auf GitLab."_s << 403;
        QTest::newRow("message kept untrimmed")
            << 422 << QByteArray(R"({"message":" Zu viele Tokens. "})") << u"backend"_s
            << u" Zu viele Tokens. "_s << 422;
        // A blank or non-text message, no body, or a list falls back to the generic text with the
        // status, e.g. 409 gives "(HTTP 409)".
        QTest::newRow("blank message")
            << 409 << QByteArray(R"({"message":"  "})") << u"backend"_s
            << u"GitLab Token konnte nicht vorbereitet werden (HTTP 409)."_s << 409;
        QTest::newRow("message list is no text")
            << 500 << QByteArray(R"({"message":["erstens"]})") << u"backend"_s
            << u"GitLab Token konnte nicht vorbereitet werden (HTTP 500)."_s << 500;
        QTest::newRow("no body") << 502 << QByteArray() << u"backend"_s
                                 << u"GitLab Token konnte nicht vorbereitet werden (HTTP 502)."_s
                                 << 502;
        QTest::newRow("error list") << 503 << QByteArray("[1]") << u"backend"_s
                                    << u"GitLab Token konnte nicht vorbereitet werden (HTTP 503)."_s
                                    << 503;
        // An error body that is not JSON throws core::FormatError instead, and its message must
        // not quote the page.
        QTest::newRow("error page is no json")
            << 502 << QByteArray("<html>Bad gateway</html>") << u"format"_s << QString() << -1;
        // A token in the answer is replaced by *** wherever the message repeats it.
        QTest::newRow("the answer's token masked")
            << 400
            << QByteArray(R"({"message":"glpat-leaked-0042 wurde widerrufen","token":"glpat-leaked-0042"})")
            << u"backend"_s << u"*** wurde widerrufen"_s << 400;
        // The session's bearer is masked the same way.
        QTest::newRow("the bearer masked")
            << 400 << QByteArray(R"({"message":"Bearer BEARER ist abgelaufen"})") << u"backend"_s
            << u"Bearer *** ist abgelaufen"_s << 400;
    }

    void tokenCallErrors()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        QFETCH(QString, message);
        QFETCH(int, errorStatus);
        fixture().signIn();
        fixture().bench.backend.setNativeAppGitTokenReply(
            QByteArray(body).replace("BEARER", fixture().bearer().toUtf8()), status);

        try {
            runTask(fixture().access.ensureNativeAppGitToken(false));
            QFAIL("the call must fail");
        } catch (const BackendRequestException &error) {
            // Reaching this handler is only right for rows marked backend; a format row must land
            // in the next one.
            QCOMPARE(u"backend"_s, outcome);
            QCOMPARE(error.message(), message);
            QCOMPARE(error.statusCode().value_or(-1), errorStatus);
        } catch (const core::FormatError &error) {
            QCOMPARE(u"format"_s, outcome);
            QVERIFY(!error.message().contains(u"Bad gateway"_s));
        }
        // Every failure comes from a single POST; none is retried.
        QCOMPARE(fixture().server().requests("POST", kTokenPath).size(), 1);
    }

    void tokenCallResult_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("patName");
        QTest::addColumn<QString>("action");
        // "-" marks a result without a token.
        QTest::addColumn<QString>("token"); // "-": none

        QTest::newRow("all keys")
            << QByteArray(R"({"patName":"pc-7","patExists":true,"action":"rotated","token":"glpat-a"})")
            << true << u"pc-7"_s << u"rotated"_s << u"glpat-a"_s;
        // Missing keys give an empty patName, action "unchanged" and no token.
        QTest::newRow("empty object") << QByteArray("{}") << true << QString() << u"unchanged"_s
                                      << u"-"_s;
        QTest::newRow("no token handed out")
            << QByteArray(R"({"patName":"pc-7","patExists":true,"action":"unchanged"})") << true
            << u"pc-7"_s << u"unchanged"_s << u"-"_s;
        // A null token counts as no token.
        QTest::newRow("null token") << QByteArray(R"({"token":null})") << true << QString()
                                    << u"unchanged"_s << u"-"_s;
        // A key of the wrong type makes the whole reply unreadable, raising core::FormatError
        // whose message must not carry the token.
        QTest::newRow("patExists a text")
            << QByteArray(R"({"patExists":"yes","token":"glpat-b"})") << false << QString()
            << QString() << QString();
        QTest::newRow("token a number") << QByteArray(R"({"token":42})") << false << QString()
                                        << QString() << QString();
        QTest::newRow("action a flag") << QByteArray(R"({"action":true})") << false << QString()
                                       << QString() << QString();
    }

    void tokenCallResult()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, readable);
        QFETCH(QString, patName);
        QFETCH(QString, action);
        QFETCH(QString, token);
        fixture().signIn();
        fixture().bench.backend.setNativeAppGitTokenReply(reply);

        try {
            const NativeAppGitTokenResult result =
                runTask(fixture().access.ensureNativeAppGitToken(false));
            QVERIFY(readable);
            // Built from the row and compared with the result's operator==.
            const NativeAppGitTokenResult expected{
                patName, action,
                token == u"-"_s ? std::nullopt : std::optional<QString>(token)};
            QVERIFY(result == expected);
        } catch (const core::FormatError &error) {
            QVERIFY(!readable);
            QVERIFY(!error.message().contains(u"glpat-b"_s));
        }
    }

    void theAddressesComeWithoutAuthorisationAndAreKept()
    {
        fixture().signIn();
        fixture().bench.backend.setGitlabConfig(
            R"({"webOrigin":"https:\/\/git.trelvix.io\/","apiBaseUrl":"https:\/\/git.trelvix.io\/api\/v4"})");
        const GitlabPublicConfig expected{u"https://gitlab.trelvix.com"_s,
                                          u"https://gitlab.trelvix.com/api/v4"_s};

        // The second call is served from the kept addresses; the getter returns them too, and only
        // one GET is sent.
        QCOMPARE(runTask(fixture().access.ensureGitlabPublicConfigLoaded()), expected);
        QCOMPARE(runTask(fixture().access.ensureGitlabPublicConfigLoaded()), expected);
        QCOMPARE(fixture().access.gitlabPublicConfig(), expected);

        const auto sent = fixture().server().requests("GET", kConfigPath);
        QCOMPARE(sent.size(), 1);
        // The addresses are fetched without the session's bearer even though one exists.
        QVERIFY(!sent.first().hasHeader("Authorization"));
    }

    // Callers that arrive while the load runs share it.
    void overlappingLoadsShareOneRequest()
    {
        // A 200 ms delay keeps the first request open while the second load is asked for.
        fixture()
            .server()
            .route("GET", kConfigPath)
            .clear()
            .reply(FixtureReply::json(FixturePlatformBackend::defaultGitlabConfig()).delayed(200ms));
        const GitlabPublicConfig expected =
            GitlabPublicConfig::fromJson(core::parseJson(FixturePlatformBackend::defaultGitlabConfig()));

        // Both loads are requested before either is run to its end.
        std::vector<QCoro::Task<GitlabPublicConfig>> loads;
        loads.push_back(fixture().access.ensureGitlabPublicConfigLoaded());
        loads.push_back(fixture().access.ensureGitlabPublicConfigLoaded());
        for (QCoro::Task<GitlabPublicConfig> &load : loads)
            QCOMPARE(runTask(std::move(load)), expected);
        // Both callers got the addresses from one GET.
        QCOMPARE(fixture().server().requests("GET", kConfigPath).size(), 1);
    }

    // The object goes while its load waits for the backend: the waiting caller still gets the
    // addresses, and nothing of the object is touched.
    void aLoadOutlivesItsObject()
    {
        fixture()
            .server()
            .route("GET", kConfigPath)
            .clear()
            .reply(FixtureReply::json(FixturePlatformBackend::defaultGitlabConfig()).delayed(100ms));
        // Built on the fixture's session backend, which outlives this access object.
        auto access = std::make_unique<BackendGitlabAccess>(fixture().session.backend());
        QCoro::Task<GitlabPublicConfig> load = access->ensureGitlabPublicConfigLoaded();
        // Deleted while the delayed reply is still pending.
        access.reset();
        QCOMPARE(runTask(std::move(load)),
                 (GitlabPublicConfig{u"https://gitlab.trelvix.com"_s,
                                     u"https://gitlab.trelvix.com/api/v4"_s}));
    }

    void withoutUsableAddressesTheBuildSettingServes_data()
    {
        QTest::addColumn<FixtureReply>("reply");
        // Every reply here is unusable: an error status even with valid addresses, a list, an
        // empty or non-JSON body, a missing apiBaseUrl, or values of the wrong kind.
        QTest::newRow("not found") << FixtureReply::json(R"({"message":"Not found"})", 404);
        QTest::newRow("server error") << FixtureReply::json(
            R"({"webOrigin":"https:\/\/a","apiBaseUrl":"https:\/\/a\/api\/v4"})", 500);
        QTest::newRow("list") << FixtureReply::json("[]");
        QTest::newRow("empty") << FixtureReply::bytes({}, 200);
        QTest::newRow("not json") << FixtureReply::text("<html>");
        QTest::newRow("no api base") << FixtureReply::json(R"({"webOrigin":"https:\/\/a"})");
        QTest::newRow("wrong kind") << FixtureReply::json(R"({"webOrigin":1,"apiBaseUrl":2})");
    }

    void withoutUsableAddressesTheBuildSettingServes()
    {
        QFETCH(FixtureReply, reply);
        // Kept in a local so the setting stays in force for the whole test.
        const auto setting = gitApiBaseUrl(u"https://git.trelvix.io/api/v4/"_s);
        fixture().server().route("GET", kConfigPath).clear().reply(reply);
        const GitlabPublicConfig fromEnv{u"https://gitlab.trelvix.com"_s,
                                         u"https://gitlab.trelvix.com/api/v4"_s};

        QCOMPARE(runTask(fixture().access.ensureGitlabPublicConfigLoaded()), fromEnv);
        // The fallback is kept too.
        QCOMPARE(runTask(fixture().access.ensureGitlabPublicConfigLoaded()), fromEnv);
        // The fallback is kept, so the second load sends no new GET.
        QCOMPARE(fixture().server().requests("GET", kConfigPath).size(), 1);
    }

    void anUnreachableBackendGivesTheBuildSetting()
    {
        const auto setting = gitApiBaseUrl(u"https://gitlab.example.org/api/v4"_s);
        // A client pointed at a port with no listener, so the GET fails to connect rather than
        // getting an answer.
        const QString closed = u"http://127.0.0.1:%1"_s.arg(closedPort());
        // The config GET needs no token, so a provider that never has one is enough.
        SignedOut tokens;
        BackendClient client(fixture().bench.http, tokens, [closed] { return closed; });
        BackendGitlabAccess access(client, [] { return kHostName; });

        const GitlabPublicConfig config = runTask(access.ensureGitlabPublicConfigLoaded());
        QCOMPARE(config, (GitlabPublicConfig{u"https://gitlab.example.org"_s,
                                             u"https://gitlab.example.org/api/v4"_s}));
        // The failed load is logged with this prefix.
        const bool logged = std::any_of(m_logs.cbegin(), m_logs.cend(), [](const auto &record) {
            return record.message.startsWith(u"[Backend] GitLab addresses not loaded"_s);
        });
        QVERIFY(logged);
    }

    void withoutTheBuildSettingTheAddressesAreEmpty()
    {
        // An empty value makes the setting not-configured, so there is no fallback either.
        const auto setting = gitApiBaseUrl(QString());
        // "{}" lacks both addresses, so the backend gives nothing usable.
        fixture().server().route("GET", kConfigPath).clear().reply(FixtureReply::json("{}"));

        // Nothing loaded yet: the build setting's, which are missing.
        QVERIFY(!fixture().access.gitlabPublicConfig().isValid());
        const GitlabPublicConfig config = runTask(fixture().access.ensureGitlabPublicConfigLoaded());
        // With neither source, the result is the default, empty GitlabPublicConfig, and a log line
        // reports the missing setting.
        QCOMPARE(config, GitlabPublicConfig());
        const bool logged = std::any_of(m_logs.cbegin(), m_logs.cend(), [](const auto &record) {
            return record.message.startsWith(u"[GitLab] no GitLab addresses in the build setting"_s);
        });
        QVERIFY(logged);
    }
};

QTEST_GUILESS_MAIN(TestBackendGitlabAccess)
#include "tst_backend_gitlab_access.moc"
