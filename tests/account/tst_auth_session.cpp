/*
 * Exercises the account session service against a fixture HTTP backend, a memory credential store,
 * preferences and a controllable clock, all owned by a BackendTestBench that init builds fresh for
 * each test and cleanup tears down. Each test drives the service's coroutines through runTask,
 * then asserts on the service's state, on the requests the fixture recorded, and on what the
 * credential store and preferences hold. A log listener and a growing list of every token handed
 * out let cleanup check, after every test, that no token reached a log line, a logged error or the
 * preferences. Small helpers build token replies, project and organisation lists, fixed platform
 * paths, and an HTTP client that shortens request time limits.
 */
#include "account/auth_session_service.h"
#include "account/oidc_sign_in.h"

#include "core/errors.h"
#include "core/json.h"
#include "core/l10n/app_localizations.h"
#include "core/logging/kx_logger.h"
#include "core/platform/platform_paths.h"
#include "core/platform/url_opener.h"
#include "core/workspace_context_service.h"

#include "support/backend_test_bench.h"
#include "support/coro_test.h"
#include "support/fake_browser.h"
#include "support/memory_file_system.h"

#include "account/oidc_sign_in.h"

#include <nlohmann/json.hpp>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <vector>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::account;
using namespace quorrel::test;
using namespace std::chrono_literals;

namespace {

// Keys under which the service keeps the bearer, the refresh token, the id token and the session
// type; cleanup requires the three token keys to be absent from the preferences after every test.
const QString kAccessKey = u"platform_access_token"_s;
const QString kRefreshKey = u"platform_refresh_token"_s;
const QString kIdKey = u"platform_oidc_id_token"_s;
const QString kTypeKey = u"platform_session_type"_s;

// Records every address it is asked to open and always reports success, so sign-out tests can
// inspect the end-session address or assert that nothing was opened at all.
class RecordingOpener final : public core::UrlOpener
{
public:
    // Kept in call order; init builds a new opener for each test, so tests compare its size
    // against zero or one without clearing it first.
    QList<QUrl> opened;
    QCoro::Task<bool> openUrl(QUrl url) override
    {
        opened.append(url);
        co_return true;
    }
};

// Builds a JSON object whose fields are all strings, in the shape of a token endpoint reply;
// fields are assigned by name, so a repeated name keeps the last value. Example:
// tokens({{"id_token", t}}) yields {"id_token": t}.
core::Json tokens(std::initializer_list<std::pair<const char *, QString>> fields)
{
    core::Json object = core::Json::object();
    for (const auto &[name, value] : fields)
        object[name] = core::toJsonString(value);
    return object;
}

// One-element project list in the backend's format; the slug repeats the id and the timestamp is
// fixed, so two lists built here differ only where name or icon differ, which refreshProjects
// relies on.
QByteArray projectsJson(const QString &id, const QString &name, const QString &icon)
{
    core::Json project = core::Json::object();
    project["id"] = core::toJsonString(id);
    project["name"] = core::toJsonString(name);
    project["slug"] = core::toJsonString(id);
    project["createdAt"] = "2026-01-02T03:04:05Z";
    project["iconUrl"] = core::toJsonString(icon);
    core::Json list = core::Json::array();
    list.push_back(project);
    return core::dumpJson(list);
}

// Organisation list in the backend's format, where each id also serves as name and slug and every
// role is "member"; an empty id list yields an empty JSON array.
QByteArray organizationsJson(const QStringList &ids)
{
    core::Json list = core::Json::array();
    for (const QString &id : ids) {
        core::Json organization = core::Json::object();
        organization["id"] = core::toJsonString(id);
        organization["name"] = core::toJsonString(id);
        organization["slug"] = core::toJsonString(id);
        organization["role"] = "member";
        list.push_back(organization);
    }
    return core::dumpJson(list);
}

// The ids of the session's current projects in list order, for comparing against expected lists
// such as {"org-2-p1"}.
QStringList projectIds(const AuthSessionService &session)
{
    QStringList ids;
    for (const UserProject &project : session.projects())
        ids.append(project.id);
    return ids;
}

// Platform paths with constant folders, so workspaceBackendAddress can place the workspace context
// file at a path known in advance inside a memory file system.
class FixedPaths final : public core::PlatformPaths
{
public:
    QString roamingAppDataFolder() const override { return u"C:/Users/ada/AppData/Roaming"_s; }
    QString homeFolder() const override { return u"C:/Users/ada"_s; }
    QString temporaryFolder() const override { return u"C:/Temp"_s; }
    QString executableSuffix() const override { return u".exe"_s; }
};

// The real client with every request's total limit cut short, so a backend that never answers
// times out in a moment.
class ShortLimitHttpClient final : public core::HttpClient
{
public:
    // Keeps only a reference to the wrapped client, which must therefore outlive this one; here it
    // wraps the bench's client, which lives until cleanup.
    ShortLimitHttpClient(core::HttpClient &inner, std::chrono::milliseconds limit)
        : m_inner(inner)
        , m_limit(limit)
    {}
    QCoro::Task<core::HttpResponse> send(core::HttpRequest request) override
    {
        // Takes the smaller of the caller's limit and this one: with a 300 ms limit, a request
        // asking for 30 s gets 300 ms while one asking for 100 ms keeps its 100 ms.
        request.timeout = std::min(request.timeout, m_limit);
        return m_inner.send(std::move(request));
    }
    // Streams are passed on unchanged; only single requests sent through send get the shorter
    // limit.
    std::unique_ptr<core::HttpStream> stream(core::HttpRequest request,
                                             core::HttpStreamOptions options) override
    {
        return m_inner.stream(std::move(request), options);
    }

private:
    core::HttpClient &m_inner;
    std::chrono::milliseconds m_limit;
};

// What the backend does while a stored session is restored.
enum class RestoreTrouble {
    Unreachable,          // nothing listens at the address
    ServerError,          // "/auth/me" answers 500
    TimedOut,             // "/auth/me" never answers
    OrganizationsFail,    // "/auth/me" works, "/my/organizations" answers 503
    RefusedAfterRefresh,  // "/auth/me" answers 401 before and after a refresh
    RefreshTokenRefused,  // the bearer is refused and so is the refresh token
    Forbidden,            // "/auth/me" answers 403
    BlankBearer,          // the stored bearer is blank
};

// Awaits three calls that were started together and gives each one's error text ("" for
// success).
QCoro::Task<QStringList> awaitAll(std::vector<QCoro::Task<ProjectCloneRepositoriesPayload>> calls)
{
    // Awaiting in order only fixes the order of the results; a core::Error thrown by one call
    // becomes its message and the loop still awaits the remaining calls.
    QStringList outcomes;
    for (auto &call : calls) {
        try {
            co_await std::move(call);
            // An empty string marks success, so three successful calls compare equal to
            // QStringList(3, QString()).
            outcomes.append(QString());
        } catch (const core::Error &error) {
            outcomes.append(error.message());
        }
    }
    co_return outcomes;
}

} // namespace

// Registered so QFETCH can carry the enum as a data-driven column in
// restoreKeepsTheStoredSessionUnlessRefused.
Q_DECLARE_METATYPE(RestoreTrouble)
Q_DECLARE_METATYPE(quorrel::test::FixtureReply)

class TestAuthSession final : public QObject
{
    Q_OBJECT

private:
    // Rebuilt in init and destroyed in cleanup, so no routes, recorded requests, stored tokens or
    // clock changes carry over from one test to the next.
    std::unique_ptr<BackendTestBench> m_bench;
    // The service is given a reference to this opener in makeSession, so cleanup destroys the
    // service before the opener.
    std::unique_ptr<RecordingOpener> m_opener;
    std::unique_ptr<AuthSessionService> m_session;
    // Every record logged during the current test, appended by the listener installed in init and
    // scanned by cleanup for tokens.
    QList<core::LogRecord> m_logs;
    core::LogSubscription m_logSubscription;
    // Every token a test gave to the service or that the fixture issues; cleanup searches log
    // messages, logged errors and the serialized preferences for each of them.
    QStringList m_secrets;

    FixtureHttpServer &server() { return m_bench->server(); }

    // Three calls started together, before any of them is awaited.
    std::vector<QCoro::Task<ProjectCloneRepositoriesPayload>> startThree()
    {
        // Each call asks for a different project, so the three are separate requests; all three
        // tasks exist before any is awaited, which is what lets a due token be refreshed once
        // while all of them wait.
        std::vector<QCoro::Task<ProjectCloneRepositoriesPayload>> calls;
        for (const QString &id : {u"p1"_s, u"p2"_s, u"p3"_s})
            calls.push_back(m_session->fetchProjectCloneRepositories(id));
        return calls;
    }

    // The old service is destroyed before the backend address changes, and the new one is built on
    // the bench's shared client, credential store, preferences and clock, so tests can preset
    // stored tokens and then call this to have a service that starts from them.
    void makeSession(const QString &backendUrl)
    {
        m_session.reset();
        m_bench->pointBackendAt(backendUrl);
        m_session = std::make_unique<AuthSessionService>(
            m_bench->http, m_bench->credentials, m_bench->preferences, m_bench->clock, *m_opener);
    }

    // A JWT that expires that many seconds from the clock's now; remembered as a secret.
    QString jwt(qint64 seconds, bool platform = false)
    {
        // Example: with seconds = 10 the token expires ten seconds after the fixture clock's now,
        // which the refresh tests treat as due; platform adds the platform-session claim.
        const QString token =
            FixturePlatformBackend::makeJwt(m_bench->clock.now().addSecs(seconds), platform);
        m_secrets.append(token);
        return token;
    }

    // Records an opaque token for cleanup's leak checks and passes it through unchanged, so it can
    // be used inline when building token replies.
    QString secret(const QString &token)
    {
        m_secrets.append(token);
        return token;
    }

    // Signed in with an id token that is valid for an hour and a refresh token.
    void signIn(qint64 validFor = 3600)
    {
        // Storing the tokens only sets the session; the refresh that follows is what leaves the
        // user, the selected organisation and its projects loaded, which the tests after signIn
        // read.
        runTask(m_session->storeTokens(tokens(
            {{"id_token", jwt(validFor)}, {"refresh_token", secret(u"refresh-token-1"_s)}})));
        runTask(m_session->refreshSession());
    }

private slots:
    void initTestCase()
    {
        // The German localizations are chosen once for the whole run, because several tests
        // compare the exact localized error texts.
        core::AppLocalizations::setCurrent(*core::AppLocalizations::forLanguage(u"de"));
    }

    void init()
    {
        // A fresh bench and opener for every test, so the fixture backend starts with its default
        // user, organisations and projects.
        m_bench = std::make_unique<BackendTestBench>();
        m_opener = std::make_unique<RecordingOpener>();
        m_logs.clear();
        // The fixture's own refresh, bootstrap and platform session tokens count as secrets from
        // the start, since any test may pass them through the service.
        m_secrets = {u"fixture-refresh-token"_s, u"fixture-bootstrap-token"_s,
                     m_bench->backend.platformSessionToken()};
        // The listener captures this and stays registered until cleanup cancels it, before the
        // test object's members are torn down.
        m_logSubscription = core::KxLogger::addListener(
            [this](const core::LogRecord &record) { m_logs.append(record); });
        // The default service talks to the fixture backend; tests that need another address or
        // preset credentials call makeSession again.
        makeSession(m_bench->backend.backendUrl());
    }

    void cleanup()
    {
        // Whatever a test did: no secret went into a log line, the preferences file or an
        // address other than the provider's.
        m_secrets += m_bench->backend.refreshedTokens();
        // Empty entries are dropped because every text contains the empty string, which would make
        // each leak check fail.
        m_secrets.removeAll(QString());
        // The preferences as they would be written out, so a token kept under any key or value
        // would show up in this search.
        const QByteArray preferences = m_bench->preferences.toJson();
        for (const QString &secret : std::as_const(m_secrets)) {
            QVERIFY2(!preferences.contains(secret.toUtf8()), "a token reached the preferences");
            for (const core::LogRecord &record : std::as_const(m_logs)) {
                QVERIFY2(!record.message.contains(secret), qPrintable(record.message));
                // A record's attached error is described as well, since an exception message could
                // carry a token that the record's own message does not.
                if (record.error) {
                    const auto description = core::describeException(record.error);
                    QVERIFY2(!description.message.contains(secret), "a token reached a log error");
                }
            }
        }
        // Whatever a test did, the legacy token keys must not remain in the preferences, including
        // after a failed move to the credential store.
        for (const QString &key : {kAccessKey, kRefreshKey, kIdKey})
            QVERIFY2(!m_bench->preferences.contains(key), qPrintable(key));
        // Torn down in dependency order: the listener first, then the service before the opener
        // and bench it holds references to.
        m_logSubscription.cancel();
        m_session.reset();
        m_opener.reset();
        m_bench.reset();
    }

    // --- taking tokens ---------------------------------------------------------------------

    void storeTokens_data()
    {
        // Each row gives a token reply, an optional session type from the caller, and what should
        // end up as bearer, stored refresh token, stored id token and session type.
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<int>("givenType");  // -1 none, 0 oidc, 1 platform
        QTest::addColumn<QString>("bearer"); // empty: the call fails
        QTest::addColumn<QString>("refresh");
        QTest::addColumn<QString>("storedId"); // empty: none stored
        QTest::addColumn<QString>("type");

        // Token-shaped strings for id and access tokens, plus a fixture JWT with the platform
        // claim, so one row shows the claim choosing the platform type when no id token is
        // present.
        const QString id = u"eyJpZA.aWQ.id-token-value"_s;
        const QString access = u"eyJhYw.YWM.access-token-value"_s;
        const QString platform = FixturePlatformBackend::makeJwt(
            QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC), true);
        auto json = [](std::initializer_list<std::pair<const char *, QString>> fields) {
            return core::dumpJson(tokens(fields));
        };
        // When both are present the id token becomes the bearer and is also stored as the id
        // token, and the reply's refresh token replaces the earlier "r-old".
        QTest::newRow("id token is the bearer")
            << json({{"id_token", id}, {"access_token", access}, {"refresh_token", u"r-new"_s}})
            << -1 << id << u"r-new"_s << id << u"oidc"_s;
        // The reply has no refresh token, so the earlier session's "r-old" is expected to stay in
        // the store.
        QTest::newRow("platform claim without id token")
            << json({{"accessToken", platform}}) << -1 << platform << u"r-old"_s << QString()
            << u"platform"_s;
        QTest::newRow("access token without claim")
            << json({{"access_token", access}}) << -1 << access << u"r-old"_s << QString()
            << u"oidc"_s;
        // A whitespace-only id token counts as missing, and the access token is expected to be
        // trimmed before it becomes the bearer.
        QTest::newRow("blank id token, trimmed access token")
            << json({{"id_token", u"  "_s}, {"access_token", u" "_s + access + u" "_s}}) << -1
            << access << u"r-old"_s << QString() << u"oidc"_s;
        // A null snake_case refresh token is expected to give way to the camelCase one, which is
        // trimmed to "r-camel".
        QTest::newRow("camel-case refresh token")
            << QByteArray("{\"access_token\":\"" + access.toLatin1() +
                          "\",\"refresh_token\":null,\"refreshToken\":\" r-camel \"}")
            << -1 << access << u"r-camel"_s << QString() << u"oidc"_s;
        // The caller's type wins: an id token alone would give "oidc", but the given platform type
        // is what is stored.
        QTest::newRow("type given by the caller")
            << json({{"id_token", id}}) << 1 << id << u"r-old"_s << id << u"platform"_s;
        // Only a refresh token and no bearer: the call must throw, and the earlier session must
        // stay untouched.
        QTest::newRow("no token at all") << json({{"refresh_token", u"r-x"_s}}) << -1 << QString()
                                         << u"r-old"_s << QString() << QString();
    }

    void storeTokens()
    {
        QFETCH(QByteArray, response);
        QFETCH(int, givenType);
        QFETCH(QString, bearer);
        QFETCH(QString, refresh);
        QFETCH(QString, storedId);
        QFETCH(QString, type);
        // An earlier session: only its refresh token matters here.
        runTask(m_session->storeTokens(
            tokens({{"access_token", u"old-bearer"_s}, {"refresh_token", u"r-old"_s}})));
        // Counting the credential store's calls lets the failing row prove that a rejected reply
        // wrote nothing at all, not even a partial update.
        const int writesBefore = int(m_bench->credentials.calls().size());

        std::optional<SessionType> given;
        // -1 leaves the type empty so the service picks it from the reply; 1 maps to Platform and
        // 0 to Oidc.
        if (givenType >= 0)
            given = givenType == 1 ? SessionType::Platform : SessionType::Oidc;
        try {
            runTask(m_session->storeTokens(core::parseJson(response), given));
            QVERIFY(!bearer.isEmpty());
        } catch (const BackendRequestException &error) {
            QVERIFY(bearer.isEmpty());
            QCOMPARE(error.message(), u"OIDC-Tokenantwort ohne JWT."_s);
            QCOMPARE(m_session->accessToken(), u"old-bearer"_s);
            QCOMPARE(m_bench->credentials.calls().size(), writesBefore);
            return;
        }
        QCOMPARE(m_session->accessToken(), bearer);
        QVERIFY(m_session->hasRefreshToken());
        const auto entries = m_bench->credentials.entries();
        QCOMPARE(entries.value(kAccessKey), bearer);
        QCOMPARE(entries.value(kRefreshKey), refresh);
        QCOMPARE(entries.value(kIdKey), storedId);
        // The session type lives in the preferences rather than the credential store, unlike the
        // three tokens.
        QCOMPARE(m_bench->preferences.string(kTypeKey), type);
    }

    void jwtPayloads()
    {
        // The expiry is read from the token's exp claim and must equal the fixture clock's now
        // plus 100 s; only the token made with the platform flag counts as a platform session.
        const QString token = jwt(100, true);
        QCOMPARE(AuthSessionService::jwtExp(token), m_bench->clock.now().addSecs(100));
        QVERIFY(AuthSessionService::jwtHasPlatformSession(token));
        QVERIFY(!AuthSessionService::jwtHasPlatformSession(jwt(100)));
        // An opaque string, an undecodable middle part and a non-numeric exp each give no expiry,
        // and a platformSession claim given as the text "true" is not taken as a platform session.
        QVERIFY(!AuthSessionService::jwtExp(u"opaque"_s));
        QVERIFY(!AuthSessionService::jwtExp(u"a.%%%.c"_s));
        QVERIFY(!AuthSessionService::jwtExp(FixturePlatformBackend::makeJwt(R"({"exp":"soon"})")));
        QVERIFY(!AuthSessionService::jwtHasPlatformSession(
            FixturePlatformBackend::makeJwt(R"({"platformSession":"true"})")));
    }

    // --- refresh --------------------------------------------------------------------------

    void refreshesAheadOfExpiry_data()
    {
        // Rows on either side of a 300 s margin: with 299 s left the request is preceded by one
        // refresh, with 301 s left the stored bearer is sent as it is.
        QTest::addColumn<int>("secondsLeft");
        QTest::addColumn<int>("refreshes");
        QTest::newRow("299 s left") << 299 << 1;
        QTest::newRow("301 s left") << 301 << 0;
    }

    void refreshesAheadOfExpiry()
    {
        QFETCH(int, secondsLeft);
        QFETCH(int, refreshes);
        // signIn supplies the refresh token; the following storeTokens swaps in a bearer with the
        // row's lifetime while keeping that refresh token.
        signIn();
        const QString bearer = jwt(secondsLeft);
        runTask(m_session->storeTokens(tokens({{"id_token", bearer}})));
        runTask(m_session->fetchProjectCloneRepositories(u"p1"_s));

        QCOMPARE(m_bench->backend.refreshGrants().size(), refreshes);
        // The last bearer the backend saw belongs to the clone-repositories request, so it shows
        // whether the refreshed token or the stored one was used.
        const QString sent = m_bench->backend.bearersSeen().last();
        QCOMPARE(sent, refreshes ? m_bench->backend.refreshedTokens().last() : bearer);
        if (refreshes) {
            // The grant used the stored refresh token, and both the new bearer and the fixture's
            // rotated refresh token replaced the old ones in the credential store.
            QCOMPARE(m_bench->backend.refreshGrants().first(), u"refresh-token-1"_s);
            QCOMPARE(m_bench->credentials.entries().value(kAccessKey), sent);
            QCOMPARE(m_bench->credentials.entries().value(kRefreshKey),
                     u"fixture-refresh-token-1"_s);
        }
    }

    void concurrentRequestsShareOneRefresh()
    {
        // A bearer due in 10 s makes all three calls need a refresh; clearing the recorded
        // requests leaves only this test's traffic for the checks below.
        signIn();
        runTask(m_session->storeTokens(tokens({{"id_token", jwt(10)}})));
        server().clearRequests();

        const QStringList outcomes = runTask(awaitAll(startThree()));
        QCOMPARE(outcomes, QStringList(3, QString()));
        // Exactly one refresh grant although three calls needed it, and each call then sent the
        // same refreshed token.
        QCOMPARE(m_bench->backend.refreshGrants().size(), 1);
        QCOMPARE(m_bench->backend.bearersSeen(),
                 QStringList(3, m_bench->backend.refreshedTokens().first()));
    }

    void failedRefreshFailsEveryWaiter()
    {
        // The fixture refuses the only refresh token, so the single shared refresh fails and every
        // waiting call must fail with its message.
        signIn();
        runTask(m_session->storeTokens(tokens({{"id_token", jwt(10)}})));
        m_bench->backend.refuseRefreshToken(u"refresh-token-1"_s);

        const QStringList outcomes = runTask(awaitAll(startThree()));
        QCOMPARE(outcomes, QStringList(3, u"Refresh token expired"_s));
        QCOMPARE(m_bench->backend.refreshGrants().size(), 1);
        // No call went on to the clone-repositories endpoint after the refresh failed.
        QCOMPARE(server().requests("GET", u"/my/local-app/projects/p1/clone-repositories"_s).size(),
                 0);
        // A refused refresh does not sign out.
        QVERIFY(m_session->isSignedIn());
    }

    void unauthorisedIsResentAfterOneRefresh()
    {
        // A bearer without an expiry is refreshed only when the backend refuses it.
        runTask(m_session->storeTokens(tokens({{"access_token", secret(u"opaque-bearer-1"_s)},
                                               {"refresh_token", secret(u"refresh-token-1"_s)}})));
        // The bearer has no expiry to read, so the service only learns it is stale from the 401 on
        // the first "/auth/me".
        m_bench->backend.rejectBearer(u"opaque-bearer-1"_s);
        runTask(m_session->refreshSession());

        QVERIFY(m_session->isSignedIn());
        QCOMPARE(m_bench->backend.refreshGrants().size(), 1);
        const QStringList bearers = m_bench->backend.bearersSeen();
        QCOMPARE(bearers.first(), u"opaque-bearer-1"_s);
        // After the refused first request, every later request carried the refreshed token, and
        // "/auth/me" was asked twice: once refused, once after the refresh.
        QCOMPARE(bearers.mid(1),
                 QStringList(bearers.size() - 1, m_bench->backend.refreshedTokens().first()));
        QCOMPARE(server().requests("GET", u"/auth/me"_s).size(), 2);
    }

    void platformSessionIsResentWithoutRefresh()
    {
        // A platform bearer with a refresh token; the stored type is checked first so the rest of
        // the test is known to run as a platform session.
        const QString bearer = jwt(3600, true);
        runTask(m_session->storeTokens(
            tokens({{"accessToken", bearer}, {"refreshToken", secret(u"refresh-token-1"_s)}})));
        QCOMPARE(m_bench->preferences.string(kTypeKey), u"platform"_s);
        m_bench->backend.rejectBearer(bearer);
        try {
            runTask(m_session->fetchProjectCloneRepositories(u"p1"_s));
            QFAIL("the refused bearer must fail");
        } catch (const BackendRequestException &error) {
            QCOMPARE(error.statusCode(), 401);
        }
        // The refused request is expected to be sent twice with the same bearer and then to fail
        // with 401, with no refresh grant at all.
        QCOMPARE(server().requests("GET", u"/my/local-app/projects/p1/clone-repositories"_s).size(),
                 2);
        QVERIFY(m_bench->backend.refreshGrants().isEmpty());
    }

    void expiredSessionWithoutRefreshTokenSignsOut()
    {
        // An id token due in 10 s and no refresh token: the fetch must fail before any request,
        // clear the tokens and the store, emit changed and open no sign-out address.
        runTask(m_session->storeTokens(tokens({{"id_token", jwt(10)}})));
        QSignalSpy changes(m_session.get(), &AuthSessionService::changed);
        try {
            runTask(m_session->fetchProjectCloneRepositories(u"p1"_s));
            QFAIL("the expired session must fail");
        } catch (const BackendRequestException &error) {
            QCOMPARE(error.message(), u"Die Authentik-Session ist abgelaufen."_s);
        }
        QVERIFY(!m_session->accessToken());
        QVERIFY(m_bench->credentials.entries().isEmpty());
        QVERIFY(changes.count() >= 1);
        QVERIFY(server().requests().isEmpty());
        QVERIFY(m_opener->opened.isEmpty());
    }

    // --- restore ----------------------------------------------------------------------------

    void restoreLoadsTheAccount()
    {
        // Tokens are preset in the credential store before the service is built, so restoreSession
        // starts from them and loads the user, the first organisation and its projects.
        m_bench->credentials = MemoryCredentialStore(QMap<QString, QString>{
            {kAccessKey, jwt(3600)}, {kRefreshKey, secret(u"refresh-token-1"_s)}});
        makeSession(m_bench->backend.backendUrl());
        runTask(m_session->restoreSession());
        QVERIFY(m_session->isRestored());
        QVERIFY(m_session->isSignedIn());
        QCOMPARE(m_session->user()->name, u"Ada Lovelace"_s);
        QCOMPARE(m_session->selectedOrganizationId(), u"org-1"_s);
        QCOMPARE(projectIds(*m_session), QStringList{u"org-1-p1"_s});
        // Restore must end with the busy flag cleared, not just with the data loaded.
        QVERIFY(!m_session->isBusy());
    }

    void restoreKeepsTheStoredSessionUnlessRefused_data()
    {
        // Failures that say nothing about the tokens (unreachable backend, server error, time-out,
        // failing organisation list) keep them for the next start; explicit refusals erase them.
        QTest::addColumn<RestoreTrouble>("trouble");
        QTest::addColumn<bool>("kept");
        QTest::newRow("backend unreachable") << RestoreTrouble::Unreachable << true;
        QTest::newRow("server error") << RestoreTrouble::ServerError << true;
        QTest::newRow("time-out") << RestoreTrouble::TimedOut << true;
        QTest::newRow("organisations fail") << RestoreTrouble::OrganizationsFail << true;
        QTest::newRow("401 after a refresh") << RestoreTrouble::RefusedAfterRefresh << false;
        QTest::newRow("refresh token refused") << RestoreTrouble::RefreshTokenRefused << false;
        QTest::newRow("403") << RestoreTrouble::Forbidden << false;
        QTest::newRow("blank bearer") << RestoreTrouble::BlankBearer << false;
    }

    void restoreKeepsTheStoredSessionUnlessRefused()
    {
        QFETCH(RestoreTrouble, trouble);
        QFETCH(bool, kept);
        // The blank bearer is whitespace only and is not recorded as a secret; every other row
        // gets a valid JWT that lasts an hour.
        const QString bearer = trouble == RestoreTrouble::BlankBearer ? u"  "_s : jwt(3600);
        const QMap<QString, QString> stored{{kAccessKey, bearer},
                                            {kRefreshKey, secret(u"refresh-token-1"_s)},
                                            {kIdKey, secret(u"id-token-1"_s)}};
        m_bench->credentials = MemoryCredentialStore(stored);
        runTask(m_bench->preferences.setString(kTypeKey, u"oidc"_s));

        // The backend heals for the next start.
        bool healthy = false;
        // Builds a route handler that answers with the failure until healthy turns true and with
        // the normal body after that; the flag is captured by reference so the same routes serve
        // the second start below.
        const auto failingUntilHealed = [&healthy](FixtureReply failure, QByteArray body) {
            return [&healthy, failure, body](const RecordedRequest &) {
                return healthy ? FixtureReply::json(body) : failure;
            };
        };
        // A 401 reply used for every "/auth/me" in the refused-after-refresh row, so the request
        // also fails after the refresh.
        const FixtureReply unauthorised = FixtureReply::json(R"({"message":"Unauthorized"})", 401);
        QString deadUrl;
        {
            // A server started and destroyed inside this block leaves an address at which nothing
            // listens.
            FixtureHttpServer gone;
            deadUrl = gone.baseUrl().toString();
        }
        switch (trouble) {
        case RestoreTrouble::Unreachable:
            // Only this row points the service away from the fixture backend; the second start
            // below points it back.
            makeSession(deadUrl);
            break;
        case RestoreTrouble::ServerError:
            server().route("GET", u"/auth/me"_s).clear().handle(failingUntilHealed(
                FixtureReply::json(R"({"message":"Wartung"})", 500),
                FixturePlatformBackend::defaultUser()));
            break;
        case RestoreTrouble::TimedOut:
            server().route("GET", u"/auth/me"_s).clear().handle(failingUntilHealed(
                FixtureReply::noAnswer(), FixturePlatformBackend::defaultUser()));
            break;
        case RestoreTrouble::OrganizationsFail:
            server().route("GET", u"/my/organizations"_s).clear().handle(failingUntilHealed(
                FixtureReply::json(R"({"message":"Wartung"})", 503),
                FixturePlatformBackend::defaultOrganizations()));
            break;
        case RestoreTrouble::RefusedAfterRefresh:
            // Every "/auth/me" answers 401, which is why exactly one refresh grant with the stored
            // refresh token is expected below.
            server().route("GET", u"/auth/me"_s).clear().reply(unauthorised);
            break;
        case RestoreTrouble::RefreshTokenRefused:
            // The bearer is refused so a refresh is attempted, and the refresh token is refused
            // too.
            m_bench->backend.rejectBearer(bearer);
            m_bench->backend.refuseRefreshToken(u"refresh-token-1"_s);
            break;
        case RestoreTrouble::Forbidden:
            server().route("GET", u"/auth/me"_s).clear().reply(
                FixtureReply::json(R"({"message":"Forbidden"})", 403));
            break;
        case RestoreTrouble::BlankBearer:
            break;
        }
        // A 300 ms limit makes the never-answering "/auth/me" fail quickly; only the time-out row
        // uses it, through a second service sharing the bench's store, preferences, clock and
        // opener.
        ShortLimitHttpClient shortLimit(m_bench->http, 300ms);
        std::unique_ptr<AuthSessionService> timed;
        AuthSessionService *session = m_session.get();
        if (trouble == RestoreTrouble::TimedOut) {
            timed = std::make_unique<AuthSessionService>(shortLimit, m_bench->credentials,
                                                         m_bench->preferences, m_bench->clock,
                                                         *m_opener);
            session = timed.get();
        }

        QSignalSpy changes(session, &AuthSessionService::changed);
        runTask(session->restoreSession());
        // Every row must end restored but signed out, with no token or user in memory, not busy,
        // with changed emitted and no sign-out address opened.
        QVERIFY(session->isRestored());
        QVERIFY(!session->accessToken());
        QVERIFY(!session->user());
        QVERIFY(!session->isSignedIn());
        QVERIFY(!session->isBusy());
        QVERIFY(m_opener->opened.isEmpty());
        QVERIFY(changes.count() >= 1);
        if (trouble == RestoreTrouble::RefusedAfterRefresh)
            QCOMPARE(m_bench->backend.refreshGrants(), QStringList{u"refresh-token-1"_s});
        // Refused rows: the stored tokens and the session type are gone, so the next start finds
        // no session.
        if (!kept) {
            QVERIFY(m_bench->credentials.entries().isEmpty());
            QVERIFY(!m_bench->preferences.contains(kTypeKey));
            return;
        }
        // Kept rows: the store must equal the preset map exactly, so nothing was rewritten or
        // partly erased.
        QCOMPARE(m_bench->credentials.entries(), stored);
        QCOMPARE(m_bench->preferences.string(kTypeKey), u"oidc"_s);

        // The next start restores the kept session.
        timed.reset();
        healthy = true;
        makeSession(m_bench->backend.backendUrl());
        runTask(m_session->restoreSession());
        QVERIFY(m_session->isSignedIn());
        QCOMPARE(m_session->accessToken(), bearer);
        QCOMPARE(m_session->user()->name, u"Ada Lovelace"_s);
    }

    void restoreWithoutTokensOnlyMarksRestored()
    {
        // With nothing stored, restore only marks the session restored and sends no request.
        runTask(m_session->restoreSession());
        QVERIFY(m_session->isRestored());
        QVERIFY(!m_session->accessToken());
        QVERIFY(server().requests().isEmpty());
    }

    void tokensLeftInPreferencesMoveToTheCredentialStore_data()
    {
        // Tokens left in the preferences move to the credential store; when the store already
        // holds an access token, that one is kept while the refresh and id tokens still come from
        // the preferences.
        QTest::addColumn<bool>("alsoInCredentialStore");
        QTest::newRow("only in the preferences") << false;
        QTest::newRow("in both: the credential store wins") << true;
    }

    void tokensLeftInPreferencesMoveToTheCredentialStore()
    {
        QFETCH(bool, alsoInCredentialStore);
        const QString oldBearer = jwt(3600);
        const QString newBearer = jwt(7200);
        // Legacy tokens and an unrelated setting are preset, so the test can show the move removes
        // only the token keys.
        m_bench->preferences.presetString(kAccessKey, oldBearer);
        m_bench->preferences.presetString(kRefreshKey, secret(u"legacy-refresh-1"_s));
        m_bench->preferences.presetString(kIdKey, secret(u"legacy-id-token-1"_s));
        m_bench->preferences.presetString(u"unrelated_setting"_s, u"kept"_s);
        if (alsoInCredentialStore) {
            m_bench->credentials =
                MemoryCredentialStore(QMap<QString, QString>{{kAccessKey, newBearer}});
            makeSession(m_bench->backend.backendUrl());
        }

        runTask(m_session->restoreSession());
        QVERIFY(m_session->isSignedIn());
        const QString expected = alsoInCredentialStore ? newBearer : oldBearer;
        QCOMPARE(m_session->accessToken(), expected);
        // The first request the backend saw already carried the chosen bearer, so the legacy one
        // was never sent when the store had a newer one.
        QCOMPARE(m_bench->backend.bearersSeen().first(), expected);
        const auto entries = m_bench->credentials.entries();
        QCOMPARE(entries.value(kAccessKey), expected);
        QCOMPARE(entries.value(kRefreshKey), u"legacy-refresh-1"_s);
        QCOMPARE(entries.value(kIdKey), u"legacy-id-token-1"_s);
        for (const QString &key : {kAccessKey, kRefreshKey, kIdKey})
            QVERIFY(!m_bench->preferences.contains(key));
        QCOMPARE(m_bench->preferences.string(u"unrelated_setting"_s), u"kept"_s);
    }

    void legacyTokenLeavesThePreferencesEvenWhenTheMoveFails()
    {
        // The credential store refuses writes, so the move cannot complete; the legacy token must
        // still leave the preferences, the session works from memory for this run, and the failure
        // is logged.
        m_bench->preferences.presetString(kAccessKey, jwt(3600));
        m_bench->credentials.failOn(MemoryCredentialStore::Operation::Write);
        runTask(m_session->restoreSession());
        QVERIFY(!m_bench->preferences.contains(kAccessKey));
        QVERIFY(m_session->isSignedIn()); // for this run
        QVERIFY(!m_logs.isEmpty());
    }

    // --- organisations and projects ------------------------------------------------------------

    void selectOrganization()
    {
        signIn();
        // After signIn the first organisation is selected; clearing the recorded requests leaves
        // only the selection traffic below.
        QCOMPARE(m_session->selectedOrganization()->name, u"Org One"_s);
        QSignalSpy changes(m_session.get(), &AuthSessionService::changed);
        server().clearRequests();

        // Selecting the organisation already selected emits no change and sends no request.
        runTask(m_session->selectOrganization(u"org-1"_s));
        QCOMPARE(changes.count(), 0);
        QVERIFY(server().requests().isEmpty());

        // A real switch emits changed once and loads the new organisation's projects.
        runTask(m_session->selectOrganization(u"org-2"_s));
        QCOMPARE(changes.count(), 1);
        QCOMPARE(projectIds(*m_session), QStringList{u"org-2-p1"_s});

        server()
            .route("GET", u"/my/organizations/org-3/projects"_s)
            .reply(FixtureReply::json(R"({"message":"Kein Zugriff"})", 403));
        // A refused project list throws the reply's message, yet the selection moves to the
        // unlisted organisation, changed is emitted once more and the previous projects stay.
        try {
            runTask(m_session->selectOrganization(u"org-3"_s));
            QFAIL("the refused list must fail");
        } catch (const BackendRequestException &error) {
            QCOMPARE(error.message(), u"Kein Zugriff"_s);
        }
        QCOMPARE(changes.count(), 2);
        QCOMPARE(m_session->selectedOrganizationId(), u"org-3"_s);
        QVERIFY(!m_session->selectedOrganization()); // not in the list
        QCOMPARE(projectIds(*m_session), QStringList{u"org-2-p1"_s});
    }

    void refreshOrganizations()
    {
        signIn();
        // org-2 is selected and recorded requests cleared, so the request count below shows what
        // each refresh sends.
        runTask(m_session->selectOrganization(u"org-2"_s));
        server().clearRequests();

        // Still listed: the projects are not reloaded.
        runTask(m_session->refreshOrganizations());
        QCOMPARE(server().requests().size(), 1);
        QCOMPARE(m_session->selectedOrganizationId(), u"org-2"_s);

        // Gone: the first organisation is selected and its projects loaded.
        m_bench->backend.setOrganizations(organizationsJson({u"org-5"_s, u"org-1"_s}));
        runTask(m_session->refreshOrganizations());
        QCOMPARE(m_session->selectedOrganizationId(), u"org-5"_s);
        QCOMPARE(projectIds(*m_session), QStringList{u"org-5-p1"_s});

        // An empty list leaves no selection and no projects.
        m_bench->backend.setOrganizations("[]");
        runTask(m_session->refreshOrganizations());
        QVERIFY(!m_session->selectedOrganizationId());
        QVERIFY(m_session->projects().isEmpty());
    }

    void refreshSessionKeepsAListedSelection()
    {
        signIn();
        runTask(m_session->selectOrganization(u"org-2"_s));
        // A refresh of the whole session keeps a selection that is still listed and otherwise
        // falls back to the first listed organisation, loading its projects.
        runTask(m_session->refreshSession());
        QCOMPARE(m_session->selectedOrganizationId(), u"org-2"_s);
        m_bench->backend.setOrganizations(organizationsJson({u"org-7"_s}));
        runTask(m_session->refreshSession());
        QCOMPARE(m_session->selectedOrganizationId(), u"org-7"_s);
        QCOMPARE(projectIds(*m_session), QStringList{u"org-7-p1"_s});
    }

    void refreshProjects_data()
    {
        // Rows give the new project reply and status, the expected return value and change count,
        // the icon afterwards and the error message set.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("notifications");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("error");
        // Unchanged lists and icon-only changes return false and emit nothing even though the icon
        // is updated; a rename returns true with one change.
        QTest::newRow("unchanged") << projectsJson(u"p"_s, u"P"_s, u"a.png"_s) << 200 << false << 0
                                   << u"a.png"_s << QString();
        QTest::newRow("icon only") << projectsJson(u"p"_s, u"P"_s, u"b.png"_s) << 200 << false << 0
                                   << u"b.png"_s << QString();
        QTest::newRow("renamed") << projectsJson(u"p"_s, u"Q"_s, u"a.png"_s) << 200 << true << 1
                                 << u"a.png"_s << QString();
        // A backend error also returns true with one change, keeps the old project list and sets
        // the reply's message as the error.
        QTest::newRow("backend error") << QByteArray(R"({"message":"Wartung"})") << 503 << true << 1
                                       << u"a.png"_s << u"Wartung"_s;
    }

    void refreshProjects()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(bool, result);
        QFETCH(int, notifications);
        QFETCH(QString, icon);
        QFETCH(QString, error);
        // The initial list is set before signIn so the session loads "P" with "a.png"; only
        // afterwards is the row's reply installed.
        m_bench->backend.setProjects(u"org-1"_s, projectsJson(u"p"_s, u"P"_s, u"a.png"_s));
        signIn();
        if (status == 200)
            m_bench->backend.setProjects(u"org-1"_s, reply);
        else
            server()
                .route("GET", u"/my/organizations/org-1/projects"_s)
                .reply(FixtureReply::json(reply, status));

        QSignalSpy changes(m_session.get(), &AuthSessionService::changed);
        QCOMPARE(runTask(m_session->refreshProjectsForSelectedOrganization()), result);
        QCOMPARE(changes.count(), notifications);
        QCOMPARE(m_session->projects().first().iconUrl, icon);
        QCOMPARE(m_session->errorMessage().value_or(QString()), error);
    }

    void refreshProjectsWhenUnreachable()
    {
        signIn();
        server()
            .route("GET", u"/my/organizations/org-1/projects"_s)
            .reply(FixtureReply::droppedAtOnce());
        QVERIFY(runTask(m_session->refreshProjectsForSelectedOrganization()));
        QCOMPARE(m_session->errorMessage(), u"Die Verbindung zum Backend unter "_s +
                                                m_bench->backend.backendUrl() +
                                                u" konnte nicht hergestellt werden."_s);
        QCOMPARE(projectIds(*m_session), QStringList{u"org-1-p1"_s});
    }

    void refreshProjectsWithoutSession()
    {
        // Without a session there is nothing to refresh; signed in with an empty organisation list
        // there is no selection and still nothing to refresh.
        QVERIFY(!runTask(m_session->refreshProjectsForSelectedOrganization()));
        m_bench->backend.setOrganizations("[]");
        signIn();
        QVERIFY(!m_session->selectedOrganizationId());
        QVERIFY(!runTask(m_session->refreshProjectsForSelectedOrganization()));
    }

    void quickSwitchDropsTheEarlierList()
    {
        signIn();
        // The second organisation's projects arrive 400 ms late, so the switch back to the first
        // completes while the earlier switch is still waiting.
        server()
            .route("GET", u"/my/organizations/org-2/projects"_s)
            .reply(FixtureReply::json(projectsJson(u"slow"_s, u"Slow"_s, {})).delayed(400ms));

        auto toSecond = m_session->selectOrganization(u"org-2"_s);
        auto backToFirst = m_session->selectOrganization(u"org-1"_s);
        // The later selection is awaited first; the earlier one then finishes with the delayed
        // list, which must not replace the selection or the projects.
        runTask(std::move(backToFirst));
        runTask(std::move(toSecond));

        QCOMPARE(m_session->selectedOrganizationId(), u"org-1"_s);
        QCOMPARE(projectIds(*m_session), QStringList{u"org-1-p1"_s});
    }

    void refreshOfAnOrganizationLeftIsDropped()
    {
        signIn();
        server()
            .route("GET", u"/my/organizations/org-1/projects"_s)
            .reply(FixtureReply::json(projectsJson(u"late"_s, u"Late"_s, {})).delayed(400ms));
        auto refresh = m_session->refreshProjectsForSelectedOrganization();
        runTask(m_session->selectOrganization(u"org-2"_s));
        QVERIFY(!runTask(std::move(refresh)));
        QCOMPARE(projectIds(*m_session), QStringList{u"org-2-p1"_s});
    }

    void workspaceOrganization_data()
    {
        // Rows give the backend's workspace list, the id asked for, the expected return value and
        // the selection afterwards.
        QTest::addColumn<QByteArray>("workspaces");
        QTest::addColumn<QString>("workspaceId");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("selected");
        // Ids and organisation ids are trimmed before matching, so " w1" finds the entry " w1 "
        // and selects "org-2".
        QTest::newRow("match")
            << QByteArray(
                   R"([{"id":"w0","organizationId":"org-1"},{"id":" w1 ","organizationId":" org-2 "}])")
            << u" w1"_s << true << u"org-2"_s;
        // A workspace without an organisation, no matching id, a blank id and a body that is not a
        // list all return false and keep "org-1" selected.
        QTest::newRow("no organisation")
            << QByteArray(R"([{"id":"w1"}])") << u"w1"_s << false << u"org-1"_s;
        QTest::newRow("no match") << QByteArray(R"([{"id":"w2","organizationId":"org-2"}])")
                                  << u"w1"_s << false << u"org-1"_s;
        QTest::newRow("blank id") << QByteArray("[]") << u" "_s << false << u"org-1"_s;
        QTest::newRow("not a list") << QByteArray("{}") << u"w1"_s << false << u"org-1"_s;
    }

    void workspaceOrganization()
    {
        QFETCH(QByteArray, workspaces);
        QFETCH(QString, workspaceId);
        QFETCH(bool, result);
        QFETCH(QString, selected);
        signIn();
        m_bench->backend.setWorkspaces(workspaces);
        // Logs from signIn are cleared so only this call's records are counted; only the row whose
        // body is not a list should log, with the call's failure message.
        m_logs.clear();
        QCOMPARE(runTask(m_session->selectOrganizationForWorkspacePlatformId(workspaceId)), result);
        QCOMPARE(m_session->selectedOrganizationId(), selected);
        const bool failed = QTest::currentDataTag() == QByteArray("not a list");
        QCOMPARE(!m_logs.isEmpty(), failed);
        if (failed)
            QCOMPARE(m_logs.first().message,
                     u"[AuthSession] selectOrganizationForWorkspacePlatformId failed"_s);
    }

    // --- workspace bootstrap --------------------------------------------------------------------

    void bootstrapExchangeAccepted()
    {
        // The bootstrap token is exchanged for the fixture's platform session token, which becomes
        // the bearer, is stored, and sets the session type to platform.
        QVERIFY(runTask(m_session->restoreWorkspaceBootstrapSession(u"fixture-bootstrap-token"_s,
                                                                    u"host-user"_s)));
        QVERIFY(m_session->isRestored());
        QVERIFY(m_session->isSignedIn());
        QCOMPARE(m_session->accessToken(), m_bench->backend.platformSessionToken());
        QCOMPARE(m_bench->preferences.string(kTypeKey), u"platform"_s);
        QCOMPARE(m_bench->credentials.entries().value(kAccessKey),
                 m_bench->backend.platformSessionToken());
        const RecordedRequest exchange =
            server().requests("POST", u"/auth/workspace-bootstrap/exchange"_s).first();
        // The exchange carries no Authorization header and sends a JSON body.
        QVERIFY(!exchange.hasHeader("Authorization"));
        QCOMPARE(exchange.header("Content-Type"), "application/json");

        // A platform session is never refreshed by the program, even when due.
        m_bench->clock.setNow(QDateTime::currentDateTimeUtc().addSecs(3500));
        runTask(m_session->fetchProjectCloneRepositories(u"p1"_s));
        QVERIFY(m_bench->backend.refreshGrants().isEmpty());
    }

    void bootstrapExchangeRefused_data()
    {
        // Rows: a 401 for an unknown token and a reply that is a JSON array return false; a body
        // that is not JSON and an object without a token throw.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("throws");
        QTest::newRow("refused") << 401 << QByteArray() << false;
        QTest::newRow("no object") << 200 << QByteArray("[]") << false;
        QTest::newRow("not json") << 200 << QByteArray("oops") << true;
        QTest::newRow("object without token") << 200 << QByteArray("{}") << true;
    }

    void bootstrapExchangeRefused()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, throws);
        // The 401 row comes from the fixture expecting another bootstrap token; the other rows
        // replace the exchange route's reply.
        if (status == 401)
            m_bench->backend.setBootstrapToken(u"another-token"_s);
        else
            server()
                .route("POST", u"/auth/workspace-bootstrap/exchange"_s)
                .clear()
                .reply(FixtureReply::json(body, status));
        try {
            QVERIFY(!runTask(m_session->restoreWorkspaceBootstrapSession(
                u"fixture-bootstrap-token"_s, u"host-user"_s)));
            QVERIFY(!throws);
        } catch (const core::Error &) {
            QVERIFY(throws);
        }
        // In every row the session stays unrestored, with no token in memory and nothing stored.
        QVERIFY(!m_session->isRestored());
        QVERIFY(!m_session->accessToken());
        QVERIFY(m_bench->credentials.entries().isEmpty());
    }

    void bootstrapExchangeUnreachable()
    {
        // A dropped connection is expected to surface as a NetworkError rather than a false
        // result, and the session stays unrestored.
        server()
            .route("POST", u"/auth/workspace-bootstrap/exchange"_s)
            .clear()
            .reply(FixtureReply::droppedAtOnce());
        QVERIFY_THROWS_EXCEPTION(core::NetworkError,
                                 runTask(m_session->restoreWorkspaceBootstrapSession(
                                     u"fixture-bootstrap-token"_s, u"host-user"_s)));
        QVERIFY(!m_session->isRestored());
    }

    // --- sign-out ----------------------------------------------------------------------------

    void logoutOpensTheEndSessionAddressWithTheIdToken()
    {
        // The OIDC config's logout address is given its own query, with a stale client_id, so the
        // test can see which items the service keeps, replaces and adds.
        core::Json config = core::parseJson(m_bench->backend.defaultOidcConfig());
        config["logoutUrl"] = core::toJsonString(
            m_bench->backend.server().url(u"/oidc/end-session/?post=1&client_id=old"_s).toString());
        m_bench->backend.setOidcConfig(core::dumpJson(config));
        signIn();
        const QString idToken = m_bench->credentials.entries().value(kIdKey);
        QVERIFY(!idToken.isEmpty());
        QSignalSpy changes(m_session.get(), &AuthSessionService::changed);

        runTask(m_session->logout());
        QCOMPARE(m_opener->opened.size(), 1);
        const QUrl address = m_opener->opened.first();
        QCOMPARE(address.path(), u"/oidc/end-session/"_s);
        const QUrlQuery query(address);
        // The existing "post" item survives, client_id appears exactly once with the fixture's
        // client id, and id_token_hint carries the stored id token.
        QCOMPARE(query.queryItemValue(u"post"_s), u"1"_s);
        QCOMPARE(query.allQueryItemValues(u"client_id"_s),
                 QStringList{QString::fromLatin1(FixturePlatformBackend::clientId)});
        QCOMPARE(query.queryItemValue(u"id_token_hint"_s, QUrl::FullyDecoded), idToken);

        // Sign-out also clears the user, organisations, projects and selection in memory and in
        // the store, and emits changed exactly once.
        QVERIFY(!m_session->accessToken());
        QVERIFY(!m_session->user());
        QVERIFY(m_session->organizations().isEmpty());
        QVERIFY(m_session->projects().isEmpty());
        QVERIFY(!m_session->selectedOrganizationId());
        QVERIFY(m_bench->credentials.entries().isEmpty());
        QVERIFY(!m_bench->preferences.contains(kTypeKey));
        QCOMPARE(changes.count(), 1);
    }

    void logoutNeverHintsWithTheAccessToken()
    {
        // A bootstrap session has no id token, so the end-session address must carry no hint and
        // must not contain the platform token anywhere.
        QVERIFY(runTask(m_session->restoreWorkspaceBootstrapSession(u"fixture-bootstrap-token"_s,
                                                                    u"host-user"_s)));
        runTask(m_session->logout());
        QCOMPARE(m_opener->opened.size(), 1);
        const QUrl address = m_opener->opened.first();
        QVERIFY(!QUrlQuery(address).hasQueryItem(u"id_token_hint"_s));
        QVERIFY(!address.toString().contains(m_bench->backend.platformSessionToken()));
    }

    void logoutWhenUnreachable()
    {
        signIn();
        // With the OIDC config unreachable, sign-out still clears the session and the store but
        // opens no address.
        server().route("GET", u"/auth/oidc/config"_s).clear().reply(FixtureReply::droppedAtOnce());
        runTask(m_session->logout());
        QVERIFY(!m_session->accessToken());
        QVERIFY(m_bench->credentials.entries().isEmpty());
        QVERIFY(m_opener->opened.isEmpty());
    }

    void quietLogoutMakesNoCall()
    {
        signIn();
        server().clearRequests();
        // A quiet sign-out sends no request, opens no browser and still clears the credential
        // store.
        runTask(m_session->logout(false));
        QVERIFY(server().requests().isEmpty());
        QVERIFY(m_opener->opened.isEmpty());
        QVERIFY(m_bench->credentials.entries().isEmpty());
    }

    void signOutWinsOverAHeldStep_data()
    {
        // Each row holds a different step of the session reload: the token refresh, the user, the
        // organisation list, or the projects.
        QTest::addColumn<QString>("heldPath");
        QTest::newRow("token refresh") << QString::fromLatin1(FixturePlatformBackend::tokenPath);
        QTest::newRow("user") << u"/auth/me"_s;
        QTest::newRow("organisations") << u"/my/organizations"_s;
        QTest::newRow("projects") << u"/my/organizations/org-1/projects"_s;
    }

    void signOutWinsOverAHeldStep()
    {
        QFETCH(QString, heldPath);
        signIn();
        // Due, so the reload refreshes the tokens first.
        runTask(m_session->storeTokens(tokens({{"id_token", jwt(10)}})));
        m_bench->backend.setUser(
            R"({"id":"u2","username":"grace","email":"grace@example.org","name":"Grace Hopper"})");

        // The sign-out comes while the fixture holds the step: it has the request and has not
        // answered yet.
        std::optional<QCoro::Task<>> signOut;
        QObject context;
        // The connection is scoped to context, so the handler holding references to locals is
        // disconnected when the test returns.
        connect(&server(), &FixtureHttpServer::requestReceived, &context,
                [&](const RecordedRequest &request) {
                    // The first request for the held path starts a quiet sign-out; the guard keeps
                    // it to a single sign-out.
                    if (request.path == heldPath && !signOut)
                        signOut.emplace(m_session->logout(false));
                });
        // The interrupted reload throws a StateError, the sign-out completes, and only the one
        // refresh grant was made.
        QVERIFY_THROWS_EXCEPTION(core::StateError, runTask(m_session->refreshSession()));
        QVERIFY(signOut);
        QVERIFY(runTask(std::move(*signOut)));
        QCOMPARE(m_bench->backend.refreshGrants().size(), 1);

        // Nothing from the interrupted reload may survive the sign-out, in memory or in the
        // credential store and preferences.
        QVERIFY(!m_session->accessToken());
        QVERIFY(!m_session->hasRefreshToken());
        QVERIFY(!m_session->user());
        QVERIFY(m_session->organizations().isEmpty());
        QVERIFY(m_session->projects().isEmpty());
        QVERIFY(!m_session->selectedOrganizationId());
        QVERIFY(!m_session->isBusy());
        QVERIFY(m_bench->credentials.entries().isEmpty());
        QVERIFY(!m_bench->preferences.contains(kTypeKey));

        // The next start finds no session.
        makeSession(m_bench->backend.backendUrl());
        // A new service then restores nothing and sends no request, so the reload did not store
        // tokens after the sign-out.
        server().clearRequests();
        runTask(m_session->restoreSession());
        QVERIFY(!m_session->isSignedIn());
        QVERIFY(server().requests().isEmpty());
    }

    void aRequestWaitingForAHeldRefreshFailsAfterSignOut()
    {
        signIn();
        runTask(m_session->storeTokens(tokens({{"id_token", jwt(10)}})));
        std::optional<QCoro::Task<>> signOut;
        QObject context;
        // A quiet sign-out starts as soon as the fixture receives the token refresh that the due
        // bearer triggers.
        connect(&server(), &FixtureHttpServer::requestReceived, &context,
                [&](const RecordedRequest &request) {
                    if (request.path == QLatin1StringView(FixturePlatformBackend::tokenPath))
                        signOut.emplace(m_session->logout(false));
                });
        server().clearRequests();
        // The fetch waiting for that refresh fails with a StateError and never reaches the
        // clone-repositories endpoint.
        QVERIFY_THROWS_EXCEPTION(core::StateError,
                                 runTask(m_session->fetchProjectCloneRepositories(u"p1"_s)));
        QVERIFY(signOut);
        runTask(std::move(*signOut));
        QVERIFY(server().requests("GET", u"/my/local-app/projects/p1/clone-repositories"_s)
                    .isEmpty());
        QVERIFY(!m_session->accessToken());
        QVERIFY(m_bench->credentials.entries().isEmpty());
    }

    void theUserStandsWhenTheOrganisationsFail_data()
    {
        // The organisation list fails either with a 503 or with a dropped connection.
        QTest::addColumn<FixtureReply>("organizations");
        QTest::newRow("server error")
            << FixtureReply::json(R"({"message":"Wartung"})", 503);
        QTest::newRow("connection dropped") << FixtureReply::droppedAtOnce();
    }

    void theUserStandsWhenTheOrganisationsFail()
    {
        QFETCH(FixtureReply, organizations);
        signIn();
        QCOMPARE(m_session->user()->name, u"Ada Lovelace"_s);
        const QList<UserOrganization> before = m_session->organizations();
        m_bench->backend.setUser(
            R"({"id":"u2","username":"grace","email":"grace@example.org","name":"Grace Hopper"})");
        // The user is changed and the organisation list made to fail, so the refresh loads the new
        // user and then fails.
        server().route("GET", u"/my/organizations"_s).clear().reply(organizations);

        QSignalSpy changes(m_session.get(), &AuthSessionService::changed);
        // The refresh throws, yet the new user is kept, the session stays signed in and not busy,
        // and the earlier organisations and selection remain.
        QVERIFY_THROWS_EXCEPTION(core::Error, runTask(m_session->refreshSession()));
        QCOMPARE(m_session->user()->name, u"Grace Hopper"_s);
        QVERIFY(m_session->isSignedIn());
        QVERIFY(!m_session->isBusy());
        QCOMPARE(m_session->organizations().size(), before.size());
        QCOMPARE(m_session->selectedOrganizationId(), u"org-1"_s);
        QVERIFY(changes.count() >= 2);
    }

    void signInWithoutOrganisationsStillHoldsTheUser()
    {
        // Signs in through the fake browser while the organisation list answers 503: sign-in
        // returns false with the reply's message, but the user is signed in and the tokens are
        // stored.
        FakeBrowser browser(m_bench->backend);
        AuthSessionService session(m_bench->http, m_bench->credentials, m_bench->preferences,
                                   m_bench->clock, browser);
        server().route("GET", u"/my/organizations"_s).clear().reply(
            FixtureReply::json(R"({"message":"Wartung"})", 503));
        QVERIFY(!runTask(session.startSignIn()));
        QCOMPARE(session.errorMessage(), u"Wartung"_s);
        QVERIFY(session.isSignedIn());
        QCOMPARE(session.user()->name, u"Ada Lovelace"_s);
        QVERIFY(session.organizations().isEmpty());
        QVERIFY(!m_bench->credentials.entries().value(kAccessKey).isEmpty());
        // The stored values come from the fixture's token reply, so they join the secrets for
        // cleanup's checks.
        m_secrets << m_bench->credentials.entries().values();
    }

    // --- sign-in ------------------------------------------------------------------------------

    void browserSignIn_data()
    {
        // Rows give the fake browser's behaviour and the localized error expected, empty when
        // sign-in should succeed.
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<QString>("error"); // empty: signed in
        QTest::newRow("confirmed") << int(FakeBrowser::Behaviour::FollowRedirect) << QString();
        QTest::newRow("other state") << int(FakeBrowser::Behaviour::WrongState)
                                     << u"Der Authentik-Login wurde nicht bestaetigt."_s;
        QTest::newRow("no browser")
            << int(FakeBrowser::Behaviour::CannotOpen)
            << u"Der Authentik-Login konnte nicht im Browser geoeffnet werden."_s;
    }

    void browserSignIn()
    {
        QFETCH(int, behaviour);
        QFETCH(QString, error);
        FakeBrowser browser(m_bench->backend, FakeBrowser::Behaviour(behaviour));
        AuthSessionService session(m_bench->http, m_bench->credentials, m_bench->preferences,
                                   m_bench->clock, browser);
        QSignalSpy changes(&session, &AuthSessionService::changed);

        // The result, the signed-in state and the error message must agree, and the busy flag must
        // be cleared in every case.
        const bool signedIn = runTask(session.startSignIn());
        QCOMPARE(signedIn, error.isEmpty());
        QCOMPARE(session.isSignedIn(), error.isEmpty());
        QCOMPARE(session.errorMessage().value_or(QString()), error);
        QVERIFY(!session.isBusy());
        QVERIFY(changes.count() >= 2);
        if (signedIn) {
            // On success the fixture's id token becomes the bearer and is stored as the id token,
            // with the fixture's refresh token and the oidc type; both tokens join the secrets.
            const core::Json reply = core::parseJson(m_bench->backend.tokenReply());
            const QString idToken = core::requireString(reply, "id_token");
            m_secrets << idToken << core::requireString(reply, "access_token");
            QCOMPARE(session.accessToken(), idToken);
            QCOMPARE(m_bench->credentials.entries().value(kIdKey), idToken);
            QCOMPARE(m_bench->credentials.entries().value(kRefreshKey), u"fixture-refresh-token"_s);
            QCOMPARE(m_bench->preferences.string(kTypeKey), u"oidc"_s);
            QCOMPARE(session.selectedOrganizationId(), u"org-1"_s);
        } else {
            // A failed sign-in stores nothing.
            QVERIFY(m_bench->credentials.entries().isEmpty());
        }
    }

    void serviceGoneWhileSignInWaits()
    {
        FakeBrowser browser(m_bench->backend, FakeBrowser::Behaviour::NeverReturn);
        auto session = std::make_unique<AuthSessionService>(
            m_bench->http, m_bench->credentials, m_bench->preferences, m_bench->clock, browser);
        // The sign-in waits on a browser that never returns; the service is destroyed once the
        // browser has opened.
        auto task = session->startSignIn();
        QTRY_COMPARE(browser.openedUrls().size(), 1);
        session.reset();
        // The browser wait then ends in failure; the sign-in sees its service gone and stops.
        m_bench->clock.advance(OidcBrowserSignIn::redirectWaitLimit + std::chrono::seconds(1));
        QVERIFY(!runTask(std::move(task)));
    }

    void aBrowserThatNeverReturnsSaysTheSignInWasNotCompleted()
    {
        FakeBrowser browser(m_bench->backend, FakeBrowser::Behaviour::NeverReturn);
        AuthSessionService session(m_bench->http, m_bench->credentials, m_bench->preferences,
                                   m_bench->clock, browser);
        QCoro::Task<bool> signIn = session.startSignIn();
        // The test waits until the browser has opened and the wait timer is armed, so that
        // advancing the clock reaches that timer.
        QTRY_COMPARE(browser.openedUrls().size(), 1);
        QTRY_VERIFY(m_bench->clock.activeTimerCount() > 0);
        QVERIFY(session.isBusy());

        // Advancing by exactly the wait limit ends the sign-in with the localized message, which
        // does not name the backend address.
        m_bench->clock.advance(OidcBrowserSignIn::redirectWaitLimit);
        QVERIFY(!runTask(std::move(signIn)));
        QCOMPARE(session.errorMessage(), u"Die Anmeldung im Browser wurde nicht rechtzeitig "
                                         "abgeschlossen. Bitte versuche es erneut."_s);
        QVERIFY(!session.errorMessage()->contains(m_bench->backend.backendUrl()));
        QVERIFY(!session.isBusy());
        QVERIFY(!session.isSignedIn());
        // No token exchange was attempted and nothing was stored.
        QVERIFY(m_bench->backend.tokenExchanges().isEmpty());
        QVERIFY(m_bench->credentials.entries().isEmpty());
    }

    void signInWithUnreachableBackend()
    {
        QString deadUrl;
        {
            // The dead address comes from a server that no longer exists; sign-in must fail before
            // any browser opens, with an error naming that address.
            FixtureHttpServer gone;
            deadUrl = gone.baseUrl().toString();
        }
        makeSession(deadUrl);
        QVERIFY(!runTask(m_session->startSignIn()));
        QCOMPARE(m_session->errorMessage(), u"Die Verbindung zum Backend unter "_s + deadUrl +
                                                u" konnte nicht hergestellt werden."_s);
        QVERIFY(m_opener->opened.isEmpty());
    }

    // --- the rest ---------------------------------------------------------------------------

    void keepingTokensFailsQuietlyWithoutTheSecret()
    {
        // Every write to the credential store fails with the given message; sign-in still succeeds
        // from memory and exactly one log record carries that message.
        m_bench->credentials.failOn(MemoryCredentialStore::Operation::Write,
                                    u"Credential store locked."_s);
        signIn();
        QVERIFY(m_session->isSignedIn());
        QCOMPARE(m_logs.size(), 1);
        QVERIFY(m_logs.first().message.contains(u"Credential store locked."_s));
    }

    void workspaceBackendAddress_data()
    {
        QTest::addColumn<bool>("workspaceMode");
        QTest::newRow("workspace") << true;
        QTest::newRow("local") << false;
    }

    void workspaceBackendAddress()
    {
        QFETCH(bool, workspaceMode);
        // The service starts on a built-in address; in workspace mode the context file's
        // backendUrl is expected to replace it, while without the file it stays.
        const QString builtIn = u"http://127.0.0.1:9"_s;
        makeSession(builtIn);
        MemoryFileSystem files;
        FixedPaths paths;
        core::Json context = core::Json::object();
        context["backendUrl"] = core::toJsonString(m_bench->backend.backendUrl());
        // The context file sits under the fixed roaming folder, where the workspace context
        // service looks for it.
        files.addFile(u"C:/Users/ada/AppData/Roaming/olmuth/workspace-context.json"_s,
                      core::dumpJson(context));
        core::WorkspaceContextService contextService(files, paths);
        if (workspaceMode)
            contextService.parseLaunchArguments({u"--workspace-mode"_s});
        else
            files.remove(u"C:/Users/ada/AppData/Roaming/olmuth/workspace-context.json"_s);

        runTask(m_session->configureWorkspaceBackendUrl(contextService));
        QCOMPARE(m_session->backendUrl(), workspaceMode ? m_bench->backend.backendUrl() : builtIn);
    }

    void mediaAddresses_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        // Relative and rooted paths are joined under the base path with surrounding spaces
        // trimmed, file and https addresses pass through unchanged, and a blank or missing path
        // gives an empty string.
        const QString base = u"http://127.0.0.1:9/api/"_s;
        QTest::newRow("relative") << base << u"media/logo.png"_s
                                  << u"http://127.0.0.1:9/api/media/logo.png"_s;
        QTest::newRow("rooted") << base << u" /media/logo.png "_s
                                << u"http://127.0.0.1:9/api/media/logo.png"_s;
        QTest::newRow("file") << base << u"file:///c/logo.png"_s << u"file:///c/logo.png"_s;
        QTest::newRow("https") << base << u"https://cdn/x.png"_s << u"https://cdn/x.png"_s;
        QTest::newRow("blank") << base << u"  "_s << QString();
    }

    void mediaAddresses()
    {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        makeSession(base);
        QCOMPARE(m_session->resolveBackendMediaUrl(path), expected);
        QCOMPARE(m_session->resolveBackendMediaUrl(std::nullopt), QString());
    }
};

// Runs the slots without a GUI, calling init before and cleanup after each test function.
QTEST_GUILESS_MAIN(TestAuthSession)
#include "tst_auth_session.moc"
