/*
 * Tests the OIDC browser sign-in against a local fixture platform backend and a fake browser. It
 * covers the PKCE challenge, random strings, config parsing, the authorization address, the full
 * code exchange over a loopback redirect, and the failure paths. Each test gets a new backend,
 * fake browser and manual clock from init, while one network HTTP client serves every test. A
 * sign-in run opens the authorization address in the browser, listens on a loopback port for the
 * redirect, then posts the code and verifier to the token endpoint. Tests check both the outcome
 * and that the listening port is released afterwards.
 */
#include "account/backend_client.h"
#include "account/oidc_sign_in.h"

#include "core/errors.h"
#include "core/json.h"
#include "core/platform/http_client.h"
#include "core/platform/url_opener.h"

#include "support/coro_test.h"
#include "support/fake_browser.h"
#include "support/fixture_platform_backend.h"
#include "support/manual_clock.h"

#include <nlohmann/json.hpp>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

#include <functional>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::account;
using namespace quorrel::test;
using namespace std::chrono_literals;

namespace {

// The 66 URI unreserved characters: 26 + 26 letters, 10 digits and 4 punctuation marks.
const QString kUnreserved = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~"_s;

// True when every character is in the unreserved set; an empty text passes.
bool onlyUnreserved(const QString &text)
{
    for (const QChar c : text) {
        if (!kUnreserved.contains(c))
            return false;
    }
    return true;
}

// Fully decoded, so percent-encoded characters compare as plain text.
QString queryValue(const QUrl &url, const QString &key)
{
    return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded);
}

// Reads the loopback port from the redirect_uri parameter. QUrl::port() returns -1 when there is
// no port, which the cast turns into 65535.
quint16 redirectPort(const QUrl &authorizationAddress)
{
    return quint16(QUrl(queryValue(authorizationAddress, u"redirect_uri"_s)).port());
}

// Binding succeeds only when no listener holds the port. The probe closes when it leaves scope, so
// the check frees the port again.
bool portIsFree(quint16 port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, port);
}

// Lets a test act just before the browser gets the address.
class InterceptingOpener final : public core::UrlOpener
{
public:
    // Holds a reference to the wrapped opener, which must outlive this object.
    InterceptingOpener(core::UrlOpener &inner, std::function<void(const QUrl &)> before)
        : m_inner(inner)
        , m_before(std::move(before))
    {}
    // Runs the callback synchronously with the address before forwarding, then returns whatever
    // the wrapped opener reports.
    QCoro::Task<bool> openUrl(QUrl url) override
    {
        m_before(url);
        co_return co_await m_inner.openUrl(url);
    }

private:
    core::UrlOpener &m_inner;
    std::function<void(const QUrl &)> m_before;
};

} // namespace

class TestOidcSignIn : public QObject
{
    Q_OBJECT

private:
    // Fetches the client configuration from the fixture backend over real HTTP.
    OidcClientConfig loadConfig()
    {
        const core::HttpResponse response =
            runTask(m_http.send({.url = oidcConfigUrl(m_backend->backendUrl())}));
        return OidcClientConfig::fromJson(core::parseJsonObject(response.body));
    }

    // Returns the message of an exception of the given type. Other exception types propagate, and
    // a run that succeeds returns a marker text that no expected message equals.
    template <typename Exception> QString failureOf(QCoro::Task<core::Json> task)
    {
        try {
            runTask(std::move(task));
        } catch (const Exception &error) {
            return error.message();
        }
        return u"<no failure>"_s;
    }

    // Shared by all tests; the fixture objects below are recreated for each test.
    core::NetworkHttpClient m_http;
    std::unique_ptr<FixturePlatformBackend> m_backend;
    std::unique_ptr<FakeBrowser> m_browser;
    std::unique_ptr<ManualClock> m_clock;

private Q_SLOTS:
    void init()
    {
        m_backend = std::make_unique<FixturePlatformBackend>();
        m_browser = std::make_unique<FakeBrowser>(*m_backend);
        m_clock = std::make_unique<ManualClock>();
    }

    void cleanup()
    {
        // The browser is reset first because it was built from the backend.
        m_browser.reset();
        m_backend.reset();
    }

    void codeChallengeMatchesTheRfc7636Example()
    {
        // RFC 7636, appendix B.
        QCOMPARE(codeChallenge(u"dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"_s),
                 u"E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"_s);
    }

    void randomStringsUseOnlyUnreservedCharacters()
    {
        // 4000 draws over 66 symbols make it near certain that every symbol occurs, so the loop
        // below catches a character range that stops short of the set's last entries.
        const QString text = generateRandomString(4000);
        QCOMPARE(text.size(), 4000);
        QVERIFY(onlyUnreserved(text));
        // All 66 characters can be drawn, the last ones of the set too.
        for (const QChar c : u"~_.-9Z"_s)
            QVERIFY2(text.contains(c), qPrintable(QString(c)));
        // Two independent 64-character draws should never match.
        QVERIFY(generateRandomString(64) != generateRandomString(64));
    }

    void configReadsTextsAndDefaultsTheScope()
    {
        // A null tokenUrl and a missing logoutUrl both read as empty text, and a missing scope
        // gets the default. A non-text clientId is a FormatError.
        const OidcClientConfig config = OidcClientConfig::fromJson(core::parseJsonObject(
            "{\"authorizeUrl\":\"https://id.example/a\",\"clientId\":\"c\",\"tokenUrl\":null}"));
        QCOMPARE(config.authorizeUrl, u"https://id.example/a"_s);
        QCOMPARE(config.clientId, u"c"_s);
        QCOMPARE(config.tokenUrl, QString());
        QCOMPARE(config.logoutUrl, QString());
        QCOMPARE(config.scope, u"openid profile email offline_access"_s);
        QVERIFY_THROWS_EXCEPTION(
            core::FormatError,
            OidcClientConfig::fromJson(core::parseJsonObject("{\"clientId\":42}")));
        // The config endpoint appends native=1 to the backend address.
        QCOMPARE(oidcConfigUrl(u"https://api.example"_s).toString(),
                 u"https://api.example/auth/oidc/config?native=1"_s);
    }

    void authorizationAddressReplacesTheQueryInOrder()
    {
        OidcClientConfig config;
        // The address already has a query and a trailing slash; the result keeps the slash but
        // drops the old query.
        config.authorizeUrl = u"https://id.example/authorize/?prompt=login&x=1"_s;
        // A space and an ampersand in the client id must survive encoding as a single value.
        config.clientId = u"client a&b"_s;
        config.scope = OidcClientConfig::defaultScope();
        const QUrl url = authorizationUrl(config, u"http://127.0.0.1:5000/auth/callback"_s,
                                          u"challenge"_s, u"state~1"_s);
        QCOMPARE(url.adjusted(QUrl::RemoveQuery).toString(), u"https://id.example/authorize/"_s);
        const QList<std::pair<QString, QString>> items =
            QUrlQuery(url).queryItems(QUrl::FullyDecoded);
        // Parameters must appear in this exact order, with nothing else left.
        const QList<std::pair<QString, QString>> expected{
            {u"client_id"_s, u"client a&b"_s},
            {u"redirect_uri"_s, u"http://127.0.0.1:5000/auth/callback"_s},
            {u"response_type"_s, u"code"_s},
            {u"scope"_s, u"openid profile email offline_access"_s},
            {u"code_challenge"_s, u"challenge"_s},
            {u"code_challenge_method"_s, u"S256"_s},
            {u"state"_s, u"state~1"_s},
        };
        QCOMPARE(items, expected);
    }

    void browserSignInExchangesTheCodeWithTheVerifier()
    {
        const OidcClientConfig config = loadConfig();
        OidcBrowserSignIn signIn(m_http, *m_browser, *m_clock);
        // Runs the whole flow: the fake browser follows the authorization address, the fixture
        // provider redirects to the loopback listener, and the client exchanges the code.
        const core::Json tokens = runTask(signIn.run(config));

        QCOMPARE(core::requireString(tokens, "refresh_token"), u"fixture-refresh-token"_s);
        QVERIFY(!core::requireString(tokens, "id_token").isEmpty());

        // The provider saw a well-formed request and the verifier of its challenge.
        QCOMPARE(m_browser->failure(), QString());
        QCOMPARE(m_browser->openedUrls().size(), 1);
        const QUrl opened = m_browser->openedUrls().first();
        QVERIFY(QRegularExpression(u"^http://127\\.0\\.0\\.1:\\d+/auth/callback$"_s)
                    .match(queryValue(opened, u"redirect_uri"_s))
                    .hasMatch());
        const QString challenge = queryValue(opened, u"code_challenge"_s);
        // An S256 challenge is a 32-byte SHA-256 digest in unpadded base64url, which is 43
        // characters.
        QCOMPARE(challenge.size(), 43);
        QVERIFY(!challenge.contains(u'='));
        const QString state = queryValue(opened, u"state"_s);
        QCOMPARE(state.size(), 32);
        QVERIFY(onlyUnreserved(state));

        const QList<FixturePlatformBackend::TokenExchange> exchanges = m_backend->tokenExchanges();
        QCOMPARE(exchanges.size(), 1);
        QVERIFY2(exchanges.first().accepted, qPrintable(exchanges.first().error));
        QCOMPARE(exchanges.first().grantType, u"authorization_code"_s);
        QCOMPARE(exchanges.first().redirectUri, queryValue(opened, u"redirect_uri"_s));
        // The verifier is 64 unreserved characters and hashes to the challenge the browser was
        // sent.
        QCOMPARE(exchanges.first().verifier.size(), 64);
        QVERIFY(onlyUnreserved(exchanges.first().verifier));
        QCOMPARE(codeChallenge(exchanges.first().verifier), challenge);
        const RecordedRequest tokenRequest =
            m_backend->server()
                .requests("POST", QString::fromLatin1(FixturePlatformBackend::tokenPath))
                .first();
        // The token request carries neither an Authorization header nor a client secret.
        QVERIFY(!tokenRequest.hasHeader("Authorization"));
        QVERIFY(
            !QUrlQuery(QString::fromLatin1(tokenRequest.body)).hasQueryItem(u"client_secret"_s));

        // The browser got the completion page, and the listener is gone.
        QTRY_VERIFY(m_browser->isDone());
        QCOMPARE(m_browser->pageStatus(), 200);
        QCOMPARE(m_browser->pageContentType(), "text/html; charset=utf-8");
        QVERIFY(m_browser->pageText().contains(u"<h1>Trelvix</h1>"_s));
        QVERIFY(m_browser->pageText().contains(
            u"<p>Die Anmeldung wurde abgeschlossen. Dieses Fenster kann jetzt geschlossen "
            "werden.</p>"_s));
        // The listener has closed by the time run returns.
        QVERIFY(portIsFree(redirectPort(opened)));
    }

    void redirectThatConfirmsNothingFails_data()
    {
        QTest::addColumn<FakeBrowser::Behaviour>("behaviour");
        // A state that is off by one character and a callback without any query both count as
        // unconfirmed.
        QTest::newRow("state differs in one character") << FakeBrowser::Behaviour::WrongState;
        QTest::newRow("request without a query") << FakeBrowser::Behaviour::WithoutQuery;
    }

    void redirectThatConfirmsNothingFails()
    {
        QFETCH(FakeBrowser::Behaviour, behaviour);
        m_browser->setBehaviour(behaviour);
        OidcBrowserSignIn signIn(m_http, *m_browser, *m_clock);

        // The run fails before any token exchange, yet the browser still gets the completion page
        // with status 200 and the port is freed.
        QCOMPARE(failureOf<BackendRequestException>(signIn.run(loadConfig())),
                 u"Der Authentik-Login wurde nicht bestaetigt."_s);
        QTRY_VERIFY(m_browser->isDone());
        QCOMPARE(m_browser->pageStatus(), 200);
        QVERIFY(m_browser->pageText().contains(u"Die Anmeldung wurde abgeschlossen."_s));
        QCOMPARE(m_backend->tokenExchanges().size(), 0);
        QVERIFY(portIsFree(redirectPort(m_browser->openedUrls().first())));
    }

    void missingBrowserFailsAndFreesThePort()
    {
        // The opener reports failure, but the address is still recorded, which lets the test read
        // the port that was bound.
        m_browser->setBehaviour(FakeBrowser::Behaviour::CannotOpen);
        OidcBrowserSignIn signIn(m_http, *m_browser, *m_clock);
        QCOMPARE(failureOf<BackendRequestException>(signIn.run(loadConfig())),
                 u"Der Authentik-Login konnte nicht im Browser geoeffnet werden."_s);
        QVERIFY(portIsFree(redirectPort(m_browser->openedUrls().first())));
    }

    void noRedirectWithinTheLimitTimesOut()
    {
        m_browser->setBehaviour(FakeBrowser::Behaviour::NeverReturn);
        OidcBrowserSignIn signIn(m_http, *m_browser, *m_clock);
        // The run proceeds until it waits for the redirect, so the browser has the address before
        // the task is awaited.
        QCoro::Task<core::Json> task = signIn.run(loadConfig());
        QCOMPARE(m_browser->openedUrls().size(), 1);
        const quint16 port = redirectPort(m_browser->openedUrls().first());

        // One second short of the limit, the listener still holds the port. The final second
        // raises the timeout error, whose text names 180 seconds, and frees the port.
        m_clock->advance(OidcBrowserSignIn::redirectWaitLimit - 1s);
        processEventsFor(50ms);
        QVERIFY(!portIsFree(port)); // still waiting
        m_clock->advance(1s);
        QVERIFY(failureOf<BrowserSignInTimeoutError>(std::move(task)).contains(u"180 seconds"_s));
        QVERIFY(portIsFree(port));
        QCOMPARE(m_backend->tokenExchanges().size(), 0);
    }

    void spareConnectionWithoutRequestDoesNotEndTheWait()
    {
        // Browsers open connections ahead of need; only a request ends the wait.
        QTcpSocket spare;
        // Connects a socket to the loopback port before the browser opens the address; the sign-in
        // must keep waiting until the real request arrives.
        InterceptingOpener opener(*m_browser, [&](const QUrl &address) {
            spare.connectToHost(QHostAddress::LocalHost, redirectPort(address));
        });
        OidcBrowserSignIn signIn(m_http, opener, *m_clock);
        const core::Json tokens = runTask(signIn.run(loadConfig()));
        QVERIFY(tokens.contains("access_token"));
        QCOMPARE(m_backend->tokenExchanges().size(), 1);
    }

    void refusedCodeKeepsSecretsOutOfTheError()
    {
        // A provider that repeats what it got in its error message.
        m_backend->server()
            .route("POST", QString::fromLatin1(FixturePlatformBackend::tokenPath))
            .clear()
            .handle([](const RecordedRequest &request) {
                // Echoes the posted code and verifier back in a 400 error message.
                const QUrlQuery form(QString::fromLatin1(request.body));
                const QByteArray message =
                    "code " + form.queryItemValue(u"code"_s, QUrl::FullyDecoded).toUtf8() +
                    " and verifier " +
                    form.queryItemValue(u"code_verifier"_s, QUrl::FullyDecoded).toUtf8() +
                    " refused";
                return FixtureReply::json("{\"message\":\"" + message + "\"}", 400);
            });
        OidcBrowserSignIn signIn(m_http, *m_browser, *m_clock);
        std::optional<BackendRequestException> failure;
        try {
            runTask(signIn.run(loadConfig()));
        } catch (const BackendRequestException &error) {
            failure = error;
        }
        QVERIFY(failure);
        QCOMPARE(failure->statusCode(), 400);
        // Reads back the code and verifier actually sent, so the check looks for those real values
        // in the error text.
        const QUrlQuery form(QString::fromLatin1(
            m_backend->server()
                .requests("POST", QString::fromLatin1(FixturePlatformBackend::tokenPath))
                .first()
                .body));
        const QString code = form.queryItemValue(u"code"_s, QUrl::FullyDecoded);
        const QString verifier = form.queryItemValue(u"code_verifier"_s, QUrl::FullyDecoded);
        QVERIFY(!code.isEmpty() && !verifier.isEmpty());
        QVERIFY2(!failure->message().contains(code), qPrintable(failure->message()));
        QVERIFY2(!failure->message().contains(verifier), qPrintable(failure->message()));
    }

    void theCodeIsNotHandedToAnotherServerOnARedirect()
    {
        FixtureHttpServer elsewhere;
        // Any request that reaches this second server would be recorded here.
        elsewhere.routePrefix("*", u"/"_s).reply(FixtureReply::json(R"({"id_token":"x"})"));
        const QString tokenPath = QString::fromLatin1(FixturePlatformBackend::tokenPath);
        // The token endpoint answers with a 307 that points at the other server.
        m_backend->server()
            .route("POST", tokenPath)
            .clear()
            .reply(FixtureReply::bytes({}, 307).withHeader("Location",
                                                           elsewhere.url(u"/token"_s).toEncoded()));
        OidcBrowserSignIn signIn(m_http, *m_browser, *m_clock);

        // The client refuses to follow the redirect to another host, and the error names the
        // original host and port.
        const QString message = failureOf<core::NetworkError>(signIn.run(loadConfig()));

        QCOMPARE(message, u"Network request to 127.0.0.1:%1 failed: redirect to another server "
                          "refused."_s.arg(m_backend->server().port()));
        // Exactly one token POST, to the backend, and none elsewhere.
        QCOMPARE(m_backend->server().requests("POST", tokenPath).size(), 1);
        QVERIFY(elsewhere.requests().isEmpty());
    }

    void unreachableProviderIsANetworkFailure()
    {
        OidcClientConfig config = loadConfig();
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        // Points the token endpoint at a closed port that refuses connections, so the code
        // exchange fails as a network error.
        config.tokenUrl = u"http://127.0.0.1:%1/token"_s.arg(closed.serverPort());
        closed.close();
        OidcBrowserSignIn signIn(m_http, *m_browser, *m_clock);
        const QString message = failureOf<core::NetworkError>(signIn.run(config));
        QVERIFY(message.startsWith(u"Network request to 127.0.0.1"_s));
    }
};

QTEST_GUILESS_MAIN(TestOidcSignIn)
#include "tst_oidc_sign_in.moc"
