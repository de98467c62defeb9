/*
 * Runs BackendClient against an in-process fixture backend and checks both the requests it sends
 * and the results or errors it returns. Each test slot starts with a fresh BackendTestBench, a
 * FakeTokens provider holding default values and a client aimed at the bench's backend address, so
 * routes and recorded requests never carry over between slots. A test first replaces routes on
 * server(), then drives a client coroutine to completion with runTask, then reads the server's
 * request log to check targets, headers and bodies. The data slots feed rows to the test slot of
 * the same name, and each row sets up one reply or token state.
 */
#include "account/backend_client.h"
#include "account/oidc_sign_in.h"

#include "core/errors.h"
#include "core/json.h"
#include "core/platform/http_client.h"

#include "support/backend_test_bench.h"
#include "support/coro_test.h"

#include <nlohmann/json.hpp>
#include <QTest>
#include <QUrlQuery>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::account;
using namespace quorrel::test;
using namespace std::chrono_literals;

// Registered so QTest data columns can hold these types, since addColumn and QFETCH need a Qt
// metatype for every column type.
Q_DECLARE_METATYPE(quorrel::test::FixtureReply)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The session's side of a request, reduced to what the client asks for.
class FakeTokens final : public AccessTokenProvider
{
public:
    // Sent as the bearer on each call; tests set it to an empty string, a blank string or nullopt
    // to check how the client treats a missing or blank bearer.
    std::optional<QString> token = u"bearer-token-one"_s;
    // Only its blankness matters: canRefreshAfterUnauthorized is true only when it holds something
    // besides whitespace, so "  " counts as no refresh token.
    QString refreshToken;
    // Becomes token on a refresh, so a test can tell the first request's bearer from the resent
    // one.
    QString nextToken = u"bearer-token-two"_s;
    // Counts refreshedAccessToken calls, which lets tests check that the client refreshes once or
    // not at all.
    int refreshes = 0;

    // Returns a copy of the current token and leaves the member as it is, so repeated calls see
    // the same value until a test or a refresh changes it.
    QCoro::Task<std::optional<QString>> validAccessToken() override
    {
        co_return std::as_const(token);
    }
    bool canRefreshAfterUnauthorized() const override { return !refreshToken.trimmed().isEmpty(); }
    QCoro::Task<std::optional<QString>> refreshedAccessToken() override
    {
        // The count rises and the token switches before the new value is returned, so a resend
        // after this call carries nextToken.
        ++refreshes;
        token = nextToken;
        co_return std::as_const(token);
    }
};

// Parses a recorded body so tests can compare JSON values instead of bytes, where member order or
// escaped slashes may differ from the expected text.
core::Json bodyOf(const RecordedRequest &request)
{
    return core::parseJson(request.body);
}

} // namespace

// Each private slot is one test; a slot ending in _data supplies rows for the slot of the same
// name.
class TestBackendClient final : public QObject
{
    Q_OBJECT

private:
    // Owns the fixture HTTP server, the fixture backend and the http client handed to
    // BackendClient; init rebuilds it for every slot.
    std::unique_ptr<BackendTestBench> m_bench;
    // Reassigned in place by init; tests change its fields after the client is built and expect
    // the client's requests to follow those changes.
    FakeTokens m_tokens;
    // Rebuilt by makeClient whenever a test needs a time limit other than the default.
    std::unique_ptr<BackendClient> m_client;

    FixtureHttpServer &server() { return m_bench->server(); }
    // The base address is read once and captured by value, so the callable the client uses to get
    // it returns the bench's address for as long as the client exists.
    void makeClient(std::chrono::milliseconds limit = BackendClient::defaultTimeLimit)
    {
        const QString base = m_bench->backend.backendUrl();
        m_client = std::make_unique<BackendClient>(
            m_bench->http, m_tokens, [base] { return base; }, limit);
    }

private slots:
    void init()
    {
        // The bench comes first because makeClient reads its backend address and http client; the
        // tokens go back to their defaults, so refreshes starts at 0.
        m_bench = std::make_unique<BackendTestBench>();
        m_tokens = FakeTokens();
        makeClient();
    }
    void cleanup()
    {
        // The client goes first because it was built over the bench's http client and address.
        m_client.reset();
        m_bench.reset();
    }

    void decodesReplies_data()
    {
        // Each row gives a fixture reply (status, content type, raw body) and the expected result:
        // a parsed name, a BackendRequestException with a message and a status, the generic
        // unexpected-response error, or a core::FormatError.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome"); // ok, backend, format, unexpected
        QTest::addColumn<QString>("text");    // the "name" read, or the error message
        QTest::addColumn<int>("errorStatus"); // -1: none

        const QByteArray json = "application/json";
        // With no charset named, the bytes are read as UTF-8, and the multibyte name must come out
        // as the expected text.
        QTest::newRow("utf-8 without charset")
            << 200 << json << QByteArray("{\"name\":\"M\xc3\xbcller \xe2\x82\xac\"}") << u"ok"_s
            << u"Müller €"_s << -1;
        // The same name in a single-byte encoding is read correctly when the content type names
        // its charset; the next row sends those bytes without a charset and gets a format error.
        QTest::newRow("latin-1 when named")
            << 200 << QByteArray("application/json; charset=ISO-8859-1")
            << QByteArray("{\"name\":\"M\xfcller\"}") << u"ok"_s << u"Müller"_s << -1;
        QTest::newRow("bytes that are not utf-8")
            << 200 << json << QByteArray("{\"name\":\"M\xfcller\"}") << u"format"_s << QString()
            << -1;
        // A string message becomes the error text, and the HTTP status is kept on the exception.
        QTest::newRow("message text") << 400 << json << QByteArray(R"({"message":"Kaputt."})")
                                      << u"backend"_s << u"Kaputt."_s << 400;
        // A message list gives its first entry; an empty list, a missing message or no body falls
        // back to the generic text with the status, e.g. 422 gives "Backend request failed with
        // status 422.".
        QTest::newRow("message list takes the first")
            << 409 << json << QByteArray(R"({"message":["erstens","zweitens"]})") << u"backend"_s
            << u"erstens"_s << 409;
        QTest::newRow("empty message list")
            << 422 << json << QByteArray(R"({"message":[]})") << u"backend"_s
            << u"Backend request failed with status 422."_s << 422;
        QTest::newRow("no message") << 500 << json << QByteArray(R"({"error":"x"})") << u"backend"_s
                                    << u"Backend request failed with status 500."_s << 500;
        QTest::newRow("error without body") << 503 << json << QByteArray() << u"backend"_s
                                            << u"Backend request failed with status 503."_s << 503;
        // The body is parsed before the status is looked at, so an HTML error page is a
        // FormatError with no status rather than a BackendRequestException carrying 502.
        QTest::newRow("error page is no json, parsed before the status")
            << 502 << QByteArray("text/html") << QByteArray("<html>Bad gateway</html>")
            << u"format"_s << QString() << -1;
        // getJson needs a JSON object on success: an empty body or an array gives the
        // unexpected-response error with no status.
        QTest::newRow("empty success for an object")
            << 200 << json << QByteArray() << u"unexpected"_s << QString() << -1;
        QTest::newRow("list for an object")
            << 200 << json << QByteArray("[1,2]") << u"unexpected"_s << QString() << -1;
        // Copying or writing such a value would overflow the stack.
        const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
        // Depth is rejected whether the deep value is the whole body, a member next to a valid
        // name, or the message of an error reply; each case is a format error, never a backend
        // error.
        QTest::newRow("100000-deep array") << 200 << json << deep << u"format"_s << QString() << -1;
        QTest::newRow("100000-deep member")
            << 200 << json << QByteArray(R"({"name":"M","x":)") + deep + "}" << u"format"_s
            << QString() << -1;
        QTest::newRow("100000-deep error body")
            << 500 << json << QByteArray(R"({"message":)") + deep + "}" << u"format"_s << QString()
            << -1;
        // 63 arrays inside the object, 64 levels in all, still parse, and the name beside them is
        // read.
        QTest::newRow("nested within the limit")
            << 200 << json
            << QByteArray(R"({"name":"M","x":)") + QByteArray(63, '[') + QByteArray(63, ']') + "}"
            << u"ok"_s << u"M"_s << -1;
    }

    void decodesReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        QFETCH(QString, text);
        QFETCH(int, errorStatus);
        // bytes() sends the row's body unchanged with the row's status, and the header sets the
        // content type under test.
        server()
            .route("GET", u"/probe"_s)
            .reply(FixtureReply::bytes(body, status).withHeader("Content-Type", contentType));

        // Reaching the comparisons after getJson is only correct for rows whose outcome is ok.
        try {
            const core::Json reply = runTask(m_client->getJson(u"/probe"_s));
            QCOMPARE(outcome, u"ok"_s);
            QCOMPARE(core::requireString(reply, "name"), text);
        } catch (const BackendRequestException &error) {
            // Holds only for rows expecting a BackendRequestException; for unexpected rows the
            // message is the fixed generic text and errorStatus is -1, so the exception must carry
            // no status.
            QCOMPARE(outcome, outcome == u"unexpected"_s ? u"unexpected"_s : u"backend"_s);
            QCOMPARE(error.message(),
                     outcome == u"unexpected"_s ? u"Unexpected backend response."_s : text);
            QCOMPARE(error.statusCode().value_or(-1), errorStatus);
        } catch (const core::FormatError &) {
            // A format error carries no status to check; only the row's outcome is compared.
            QCOMPARE(outcome, u"format"_s);
        }
    }

    void noContentIsNoObject()
    {
        // A 204 without a body fails because the update call needs an object back; the result is
        // the unexpected-response error with no status.
        server()
            .routePrefix("PATCH", u"/my/computers/"_s)
            .clear()
            .reply(FixtureReply::bytes({}, 204));
        try {
            runTask(m_client->updateDeveloperComputer(u"c1"_s, true));
            QFAIL("a 204 without body is no object");
        } catch (const BackendRequestException &error) {
            QCOMPARE(error.message(), u"Unexpected backend response."_s);
            QVERIFY(!error.statusCode());
        }
        // The reverse case: an object where fetchOrganizations needs a list also throws.
        server()
            .route("GET", u"/my/organizations"_s)
            .clear()
            .reply(FixtureReply::json(R"({"id":"o"})"));
        QVERIFY_THROWS_EXCEPTION(BackendRequestException, runTask(m_client->fetchOrganizations()));
    }

    void sendsBearerAndJsonHeaders()
    {
        // The first call uses the default token and succeeds; its request is checked below.
        runTask(m_client->fetchCurrentUser());
        m_tokens.token = QString(); // held but empty: still sent, and refused
        QVERIFY_THROWS_EXCEPTION(BackendRequestException, runTask(m_client->fetchCurrentUser()));
        // nullopt stands for signed out: the request goes without an Authorization header and the
        // fixture refuses it.
        m_tokens.token.reset();
        QVERIFY_THROWS_EXCEPTION(BackendRequestException, runTask(m_client->fetchCurrentUser()));

        // One request per call, in call order, so index 0, 1 and 2 match the three token states.
        const auto requests = server().requests("GET", u"/auth/me"_s);
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests.at(0).header("Authorization"), "Bearer bearer-token-one");
        QCOMPARE(requests.at(0).header("Content-Type"), "application/json");
        // Trimmed because an empty token yields "Bearer" with possibly a space after it.
        QCOMPARE(requests.at(1).header("Authorization").trimmed(), "Bearer");
        QVERIFY(!requests.at(2).hasHeader("Authorization"));
    }

    void unauthorisedIsResentOnceAfterARefresh_data()
    {
        // Trace of "resent with the new bearer": the refresh token is non-blank, the first bearer
        // gets 401, one refresh gives bearer-token-two, the resend succeeds, so 2 requests, 1
        // refresh, status 0. A blank refresh token means no refresh is tried and the 401 stands
        // after 1 request.
        QTest::addColumn<QString>("refreshToken");
        QTest::addColumn<bool>("secondAccepted");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("refreshes");
        QTest::addColumn<int>("status"); // of the failure; 0: success
        QTest::newRow("no refresh token") << QString() << true << 1 << 0 << 401;
        QTest::newRow("blank refresh token") << u"  "_s << true << 1 << 0 << 401;
        QTest::newRow("resent with the new bearer") << u"refresh-1"_s << true << 2 << 1 << 0;
        QTest::newRow("second 401 stands") << u"refresh-1"_s << false << 2 << 1 << 401;
    }

    void unauthorisedIsResentOnceAfterARefresh()
    {
        QFETCH(QString, refreshToken);
        QFETCH(bool, secondAccepted);
        QFETCH(int, requests);
        QFETCH(int, refreshes);
        QFETCH(int, status);
        m_tokens.refreshToken = refreshToken;
        // Every row's first request is refused, since the fixture rejects the default bearer.
        m_bench->backend.rejectBearer(u"bearer-token-one"_s);
        // With the second bearer also refused, the resend's 401 is final; the client does not
        // refresh a second time, so the count stays at 2 requests and 1 refresh.
        if (!secondAccepted)
            m_bench->backend.rejectBearer(u"bearer-token-two"_s);

        try {
            const AuthenticatedUser user = runTask(m_client->fetchCurrentUser());
            QCOMPARE(status, 0);
            QCOMPARE(user.email, u"ada@example.org"_s);
        } catch (const BackendRequestException &error) {
            // A missing status becomes 0, which no failing row expects, so a status-less error
            // fails the comparison.
            QCOMPARE(error.statusCode().value_or(0), status);
        }
        const auto sent = server().requests("GET", u"/auth/me"_s);
        QCOMPARE(sent.size(), requests);
        QCOMPARE(m_tokens.refreshes, refreshes);
        // Only when a resend happened: it must carry the refreshed bearer.
        if (requests == 2)
            QCOMPARE(sent.at(1).header("Authorization"), "Bearer bearer-token-two");
    }

    void idsAreOnePathSegment()
    {
        // GETs under /my/organizations/ answer an empty list so fetchProjects has something to
        // decode.
        server()
            .routePrefix("GET", u"/my/organizations/"_s)
            .clear()
            .reply(FixtureReply::json("[]"));
        // The ids hold a slash, a space, a query mark, a fragment mark, dot segments and edge
        // spaces.
        runTask(m_client->fetchProjects(u"a/b c?x#y"_s));
        runTask(m_client->reportProjectSetupTools(u" p/1 "_s, true, {}));
        runTask(m_client->fetchProjectCloneRepositories(u"../admin"_s));
        runTask(
            m_client->sendComputerHeartbeat(u"c/../x"_s, u"agent-secret-token"_s, u"1.0"_s, {}));

        const auto requests = server().requests();
        QCOMPARE(requests.size(), 4);
        // Each reserved character is percent-encoded within a single segment, e.g. "a/b c?x#y"
        // becomes a%2Fb%20c%3Fx%23y, so an id cannot add path segments, a query or a fragment.
        QCOMPARE(requests.at(0).target, "/my/organizations/a%2Fb%20c%3Fx%23y/projects");
        // Edge spaces are trimmed before encoding: " p/1 " gives p%2F1.
        QCOMPARE(requests.at(1).target, "/my/projects/p%2F1/setup-tools");
        // The dots stay but the slash is encoded, so "../admin" remains one segment and does not
        // climb the path.
        QCOMPARE(requests.at(2).target, "/my/local-app/projects/..%2Fadmin/clone-repositories");
        QCOMPARE(requests.at(3).target, "/computer-agent/c%2F..%2Fx/heartbeat");
    }

    void blankProjectIds()
    {
        try {
            // A blank id fails before any request, with the client's own message and no status.
            runTask(m_client->fetchProjectCloneRepositories(u"  "_s));
            QFAIL("a blank id must fail");
        } catch (const BackendRequestException &error) {
            QCOMPARE(error.message(), u"Projekt-ID fehlt."_s);
            QVERIFY(!error.statusCode());
        }
        // Here a blank id returns quietly instead of throwing; together with the call above, no
        // request reaches the server.
        runTask(m_client->reportProjectSetupTools(u" "_s, true, {}));
        QVERIFY(server().requests().isEmpty());

        // Surrounding spaces are trimmed, so " p1 " is accepted and the request path uses p1.
        const ProjectCloneRepositoriesPayload payload =
            runTask(m_client->fetchProjectCloneRepositories(u" p1 "_s));
        QCOMPARE(payload.gitlabGroupPath, u"group"_s);
        QCOMPARE(payload.repositories.size(), 1);
        QCOMPARE(server().requests().last().path,
                 u"/my/local-app/projects/p1/clone-repositories"_s);
    }

    void callBodies()
    {
        // The display name "  Ada PC " is sent trimmed, and the blank last argument adds no
        // member.
        const DeveloperComputerRegistration registration = runTask(
            m_client->registerDeveloperComputer(u"dev-1"_s, u"  Ada PC "_s, u"org-1"_s, u" "_s));
        QCOMPARE(registration.id, u"computer-1"_s);
        QCOMPARE(registration.overviewUrl, u"https://c1.example.org/"_s);
        const RecordedRequest reg = server().requests().last();
        QCOMPARE(reg.path, u"/my/organizations/org-1/computers/register"_s);
        // Compared byte for byte, so member order and the absence of other members are part of
        // what the backend receives.
        QCOMPARE(reg.body,
                 R"({"deviceId":"dev-1","displayName":"Ada PC","operatingSystem":"windows"})");

        // The update goes as PATCH carrying only the flag.
        runTask(m_client->updateDeveloperComputer(u"computer-1"_s, false));
        QCOMPARE(server().requests().last().method, "PATCH");
        QCOMPARE(server().requests().last().body, R"({"remoteDevEnabled":false})");

        // The heartbeat authenticates with the agent token in the body, not with a bearer header.
        runTask(m_client->sendComputerHeartbeat(u"computer-1"_s, u"agent-1"_s, u"2.0"_s, true));
        const RecordedRequest beat = server().requests().last();
        QVERIFY(!beat.hasHeader("Authorization"));
        QCOMPARE(
            beat.body,
            R"({"agentToken":"agent-1","version":"2.0","remoteDevEnabled":true,"operatingSystem":"windows"})");

        // ready comes first, then each tool as an object with id, name and status in that order.
        runTask(
            m_client->reportProjectSetupTools(u"p1"_s, false, {{u"git"_s, u"Git"_s, u"ready"_s}}));
        QCOMPARE(server().requests().last().body,
                 R"({"ready":false,"tools":[{"id":"git","name":"Git","status":"ready"}]})");

        // The address comes back padded and with escaped slashes; the client returns it unescaped
        // and trimmed.
        m_bench->backend.setRemoteDevelopmentSessionReply(
            R"({"establishUrl":"  https:\/\/r/e  "})");
        QCOMPARE(runTask(m_client->establishRemoteDevelopmentSession(u"https://back"_s)),
                 u"https://r/e"_s);
        // Compared as parsed JSON, since the sent body may or may not escape the slashes.
        QVERIFY(bodyOf(server().requests().last()) ==
                core::parseJson(R"({"returnUrl":"https:\/\/back"})"));
        // An address that is blank after trimming fails with the client's own message.
        m_bench->backend.setRemoteDevelopmentSessionReply(R"({"establishUrl":" "})");
        try {
            runTask(m_client->establishRemoteDevelopmentSession(u"https://back"_s));
            QFAIL("an empty address must fail");
        } catch (const BackendRequestException &error) {
            QCOMPARE(error.message(),
                     u"Remote-Entwicklungs-Session konnte nicht erstellt werden."_s);
        }
    }

    void signInCallsGoWithoutBearer()
    {
        const OidcClientConfig config = runTask(m_client->fetchOidcConfig());
        QCOMPARE(config.clientId, QString::fromLatin1(FixturePlatformBackend::clientId));
        const RecordedRequest request = server().requests().last();
        // The config is asked for with native=1, and neither this call nor the refresh carries a
        // bearer, though the content type is still JSON.
        QCOMPARE(request.target, "/auth/oidc/config?native=1");
        QVERIFY(!request.hasHeader("Authorization"));
        QCOMPARE(request.header("Content-Type"), "application/json");

        // A refresh token with +, / and = must reach the fixture unchanged, so these characters
        // survive the token request's encoding.
        const core::Json tokens = runTask(m_client->refreshTokens(config, u"fixture-refresh+/="_s));
        QVERIFY(tokens.contains("id_token"));
        QCOMPARE(m_bench->backend.refreshGrants(), QStringList{u"fixture-refresh+/="_s});
        QVERIFY(!server().requests().last().hasHeader("Authorization"));
    }

    void bootstrapExchange_data()
    {
        // Trace of the rows: only a 200 with a JSON object yields tokens; a refusal with a message
        // or an HTML page, an array or an empty body yields nullopt; only a 200 body that is not
        // JSON throws.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome"); // tokens, none, throws
        QTest::newRow("object") << 200 << QByteArray(R"({"accessToken":"a"})") << u"tokens"_s;
        QTest::newRow("refused") << 401 << QByteArray(R"({"message":"no"})") << u"none"_s;
        QTest::newRow("refused with a page") << 500 << QByteArray("<html>") << u"none"_s;
        QTest::newRow("list") << 200 << QByteArray("[]") << u"none"_s;
        QTest::newRow("empty") << 200 << QByteArray() << u"none"_s;
        QTest::newRow("not json") << 200 << QByteArray("token=a") << u"throws"_s;
    }

    void bootstrapExchange()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        // json() labels every body as JSON, even the HTML and form-like ones, so the outcome rests
        // on the bytes and the status alone.
        server()
            .route("POST", u"/auth/workspace-bootstrap/exchange"_s)
            .clear()
            .reply(FixtureReply::json(body, status));
        try {
            const auto tokens =
                runTask(m_client->exchangeWorkspaceBootstrap(u"boot-secret-1234"_s, u"dev"_s));
            QCOMPARE(tokens.has_value() ? u"tokens"_s : u"none"_s, outcome);
        } catch (const core::FormatError &error) {
            QCOMPARE(outcome, u"throws"_s);
            // The format error must not quote the body, which here is the token itself.
            QVERIFY(!error.message().contains(u"token=a"_s));
        }
        // Every row sent exactly the bootstrap token and the device id, with no bearer.
        const RecordedRequest request = server().requests().last();
        QVERIFY(!request.hasHeader("Authorization"));
        QVERIFY(bodyOf(request) ==
                core::parseJson(R"({"bootstrapToken":"boot-secret-1234","deviceId":"dev"})"));
    }

    // Every call that carries a secret, whichever way: a redirect that leaves the backend is
    // refused before the other server hears of it.
    void secretsStayWithTheBackendOnARedirect_data()
    {
        // Each row names the call to make and the method and path whose route answers with a
        // redirect.
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("bearer, GET") << u"current user"_s << QByteArray("GET") << u"/auth/me"_s;
        QTest::newRow("bearer, POST") << u"register"_s << QByteArray("POST")
                                      << u"/my/organizations/org-1/computers/register"_s;
        QTest::newRow("refresh token") << u"refresh"_s << QByteArray("POST")
                                       << QString::fromLatin1(FixturePlatformBackend::tokenPath);
        QTest::newRow("bootstrap token")
            << u"bootstrap"_s << QByteArray("POST") << u"/auth/workspace-bootstrap/exchange"_s;
        QTest::newRow("agent token")
            << u"heartbeat"_s << QByteArray("POST") << u"/computer-agent/computer-1/heartbeat"_s;
        QTest::newRow("bearer, GitLab token") << u"gitlab token"_s << QByteArray("POST")
                                              << u"/my/gitlab-tokens/ensure-native-app"_s;
    }

    void secretsStayWithTheBackendOnARedirect()
    {
        QFETCH(QString, call);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        // Fetched before the routes change, because refreshTokens needs the config and the config
        // route is never redirected.
        const OidcClientConfig config = runTask(m_client->fetchOidcConfig());
        // Stands for the foreign server; it would answer any request with an object, so only its
        // empty log shows it was never reached.
        FixtureHttpServer elsewhere;
        elsewhere.routePrefix("*", u"/"_s).reply(FixtureReply::json(R"({"id":"x"})"));
        // 307 keeps the method and the body, so a body secret would travel too.
        server()
            .route(method, path)
            .clear()
            .reply(FixtureReply::bytes({}, 307).withHeader(
                "Location", elsewhere.url(u"/collect"_s).toEncoded()));

        // The lambda captures nothing and takes its inputs as parameters, because a coroutine
        // copies its parameters into its frame, while captures would live in the lambda object
        // that is destroyed at the end of this statement, before the task runs.
        QCoro::Task<> task = [](BackendClient &client, QString call,
                                OidcClientConfig config) -> QCoro::Task<> {
            // Picks the call by the row's name; any name not matched runs the heartbeat.
            if (call == u"current user"_s)
                co_await client.fetchCurrentUser();
            else if (call == u"register"_s)
                co_await client.registerDeveloperComputer(u"dev-1"_s, {}, u"org-1"_s, {});
            else if (call == u"refresh"_s)
                co_await client.refreshTokens(config, u"refresh-secret-7"_s);
            else if (call == u"bootstrap"_s)
                co_await client.exchangeWorkspaceBootstrap(u"boot-secret-7"_s, u"dev-1"_s);
            else if (call == u"gitlab token"_s)
                co_await client.ensureNativeAppGitToken(u"dev-1"_s, false);
            else
                co_await client.sendComputerHeartbeat(u"computer-1"_s, u"agent-secret-7"_s,
                                                      u"2.0"_s, std::nullopt);
        }(*m_client, call, config);
        try {
            runTask(std::move(task));
            QFAIL("the redirect must be refused");
        } catch (const std::exception &error) {
            // Catching std::exception and then checking the type turns a wrong exception type into
            // a failed check instead of an exception escaping the test.
            QVERIFY(dynamic_cast<const core::NetworkError *>(&error));
            // The message names the backend's host and port, not the redirect target.
            QCOMPARE(QString::fromUtf8(error.what()),
                     u"Network request to 127.0.0.1:%1 failed: redirect to another server "
                     "refused."_s.arg(server().port()));
        }
        // One request to the redirecting route shows the client neither retried nor followed the
        // redirect back.
        QCOMPARE(server().requests(method, path).size(), 1);
        QVERIFY(elsewhere.requests().isEmpty());
    }

    void aRedirectWithinTheBackendKeepsTheBearer()
    {
        // A relative Location resolves on the same server.
        server()
            .route("GET", u"/auth/me"_s)
            .clear()
            .reply(FixtureReply::bytes({}, 302).withHeader("Location", "/auth/me-moved"));
        server()
            .route("GET", u"/auth/me-moved"_s)
            .reply(FixtureReply::json(
                R"({"id":"u1","username":"ada","email":"ada@example.org","name":"Ada"})"));

        QCOMPARE(runTask(m_client->fetchCurrentUser()).email, u"ada@example.org"_s);
        const auto moved = server().requests("GET", u"/auth/me-moved"_s);
        QCOMPARE(moved.size(), 1);
        // Within the same server the bearer travels with the followed request.
        QCOMPARE(moved.first().header("Authorization"), "Bearer bearer-token-one");
    }

    void aReplyOverTheLimitFails_data()
    {
        QTest::addColumn<FixtureReply>("reply");
        QTest::addColumn<bool>("fits");
        // A valid profile exactly as long as the limit allows, the name filling it up.
        const QByteArray start =
            "{\"id\":\"u1\",\"username\":\"ada\",\"email\":\"ada@example.org\",\"name\":\"";
        const QByteArray end = "\"}";
        // For a limit L, atLimit is the 62-byte start, L - 64 filler bytes and the 2-byte end, L
        // bytes in all; overLimit adds one filler byte, making L + 1.
        const QByteArray atLimit =
            start + QByteArray(BackendClient::maxReplyBytes - start.size() - end.size(), 'a') + end;
        const QByteArray overLimit =
            start + QByteArray(atLimit.size() - start.size() - end.size() + 1, 'a') + end;
        // Chunked in 256 KiB pieces, so no length header warns the client; it has to count bytes
        // as they arrive.
        QTest::newRow("at the limit, chunked")
            << FixtureReply::json(atLimit).chunked().inPieces(256 * 1024) << true;
        QTest::newRow("one byte over, chunked")
            << FixtureReply::json(overLimit).chunked().inPieces(256 * 1024) << false;
        // With a Content-Length the size is known up front; the error is the same.
        QTest::newRow("one byte over, with a length") << FixtureReply::json(overLimit) << false;
        // 512 MiB of filler, far beyond the limit, to check how much the server gets to send.
        QTest::newRow("far over, chunked")
            << FixtureReply::filler(512LL * 1024 * 1024, "application/json").chunked() << false;
    }

    void aReplyOverTheLimitFails()
    {
        QFETCH(FixtureReply, reply);
        QFETCH(bool, fits);
        server().route("GET", u"/auth/me"_s).clear().reply(reply);

        try {
            // The 60 s bound on runTask leaves room for the large bodies.
            const AuthenticatedUser user = runTask(m_client->fetchCurrentUser(), 60s);
            QVERIFY(fits);
            // The name is the whole body minus the 64 bytes of start and end, so equal sizes show
            // nothing was cut.
            QCOMPARE(user.name.size(), reply.body.size() - 64);
        } catch (const core::NetworkError &error) {
            QVERIFY(!fits);
            // The message names the host and port and the limit in bytes.
            QCOMPARE(error.message(),
                     u"Network request to 127.0.0.1:%1 failed: the answer is larger than "
                     "8388608 bytes."_s.arg(server().port()));
        }
        // Only for filler replies: less than a quarter of the filler sent shows the client stopped
        // taking the body well before its end.
        if (reply.fillerSize > 0)
            QVERIFY(server().fillerBytesSent() < reply.fillerSize / 4);
    }

    void hangingCallHitsTheTimeLimit()
    {
        // The client's limit is 300 ms, while runTask's 10 s bound only guards the test, so the
        // TimeoutError has to come from the client.
        makeClient(300ms);
        server().route("GET", u"/auth/me"_s).clear().reply(FixtureReply::noAnswer());
        QVERIFY_THROWS_EXCEPTION(core::TimeoutError, runTask(m_client->fetchCurrentUser(), 10s));
        // Reported as any unreachable backend.
        try {
            // The second hanging call is caught as a NetworkError, and its message must not carry
            // the bearer.
            runTask(m_client->fetchCurrentUser(), 10s);
        } catch (const core::NetworkError &error) {
            QVERIFY(!error.message().contains(u"bearer-token-one"_s));
        }
    }

    // The token call is the one bearer call without refresh and resend.
    void theGitlabTokenCallIsSentOnce_data()
    {
        QTest::addColumn<QString>("refreshToken");
        QTest::newRow("no refresh token") << QString();
        QTest::newRow("refresh token held") << u"refresh-1"_s;
    }

    void theGitlabTokenCallIsSentOnce()
    {
        QFETCH(QString, refreshToken);
        m_tokens.refreshToken = refreshToken;
        // The first bearer is refused; with or without a refresh token the 401 is returned as it
        // is, after one POST and no refresh.
        m_bench->backend.rejectBearer(u"bearer-token-one"_s);
        try {
            runTask(m_client->ensureNativeAppGitToken(u"dev-1"_s, true));
            QFAIL("a refused bearer must fail");
        } catch (const BackendRequestException &error) {
            QCOMPARE(error.statusCode(), std::optional<int>(401));
        }
        QCOMPARE(server().requests("POST", u"/my/gitlab-tokens/ensure-native-app"_s).size(), 1);
        QCOMPARE(m_tokens.refreshes, 0);
    }

    void theGitlabTokenCallNeedsABearer_data()
    {
        QTest::addColumn<std::optional<QString>>("token");
        QTest::newRow("signed out") << std::optional<QString>();
        // Signed out, empty and whitespace-only tokens all fail before any request with the
        // client's not-signed-in error, unlike fetchCurrentUser, which still sends an empty
        // bearer.
        QTest::newRow("empty") << std::optional<QString>(QString());
        QTest::newRow("blank") << std::optional<QString>(u" \t "_s);
    }

    void theGitlabTokenCallNeedsABearer()
    {
        QFETCH(std::optional<QString>, token);
        m_tokens.token = token;
        try {
            runTask(m_client->ensureNativeAppGitToken(u"dev-1"_s, true));
            QFAIL("no bearer must fail");
        } catch (const BackendRequestException &error) {
            QCOMPARE(error.message(), u"Nicht angemeldet."_s);
            QVERIFY(!error.statusCode());
        }
        QVERIFY(server().requests().isEmpty());
    }

    void theGitlabCallsHaveTheTimeLimit()
    {
        // Both GitLab routes never answer, so each call runs into the 300 ms limit.
        makeClient(300ms);
        server()
            .route("POST", u"/my/gitlab-tokens/ensure-native-app"_s)
            .clear()
            .reply(FixtureReply::noAnswer());
        server().route("GET", u"/auth/gitlab/config"_s).clear().reply(FixtureReply::noAnswer());
        QVERIFY_THROWS_EXCEPTION(core::TimeoutError,
                                 runTask(m_client->ensureNativeAppGitToken(u"dev-1"_s, true), 10s));
        // The address load gives none instead, so the caller takes the build setting's.
        QVERIFY(!runTask(m_client->fetchGitlabPublicConfig(), 10s));
        // The public config request is sent without a bearer.
        QVERIFY(!server().requests("GET", u"/auth/gitlab/config"_s).first().hasHeader(
            "Authorization"));
    }

    void errorTextsNeverCarrySecrets()
    {
        const QString bearer = u"bearer-token-one"_s;
        // A 403 whose message quotes the bearer in use.
        server()
            .route("GET", u"/auth/me"_s)
            .clear()
            .reply(FixtureReply::json(R"({"message":"Token bearer-token-one is not valid"})", 403));
        try {
            runTask(m_client->fetchCurrentUser());
            QFAIL("403 must fail");
        } catch (const BackendRequestException &error) {
            QVERIFY(!error.message().contains(bearer));
            // The bearer is replaced by *** and the rest of the text is kept.
            QCOMPARE(error.message(), u"Token *** is not valid"_s);
        }

        // A truncated token reply: the parser's text would quote what it read.
        server()
            .route("POST", QString::fromLatin1(FixturePlatformBackend::tokenPath))
            .clear()
            .reply(FixtureReply::json("{\"id_token\":\"eyJhbGciOi.secret-part"));
        // Fetched after the token route changes; the config route itself is untouched.
        const OidcClientConfig config = runTask(m_client->fetchOidcConfig());
        try {
            runTask(m_client->refreshTokens(config, u"refresh-secret-9"_s));
            QFAIL("a cut reply must fail");
        } catch (const core::Error &error) {
            QVERIFY(!error.message().contains(u"secret-part"_s));
            QVERIFY(!QString::fromUtf8(error.what()).contains(u"eyJhbGciOi"_s));
        }

        // A 400 whose message quotes the refresh token just sent, which must not reach the error
        // text.
        server()
            .route("POST", QString::fromLatin1(FixturePlatformBackend::tokenPath))
            .clear()
            .reply(FixtureReply::json(R"({"message":"unknown refresh-secret-9"})", 400));
        try {
            runTask(m_client->refreshTokens(config, u"refresh-secret-9"_s));
            QFAIL("400 must fail");
        } catch (const BackendRequestException &error) {
            QVERIFY(!error.message().contains(u"refresh-secret-9"_s));
        }
    }
};

// Creates a QCoreApplication rather than a GUI application and runs every slot of
// TestBackendClient.
QTEST_GUILESS_MAIN(TestBackendClient)
#include "tst_backend_client.moc"
