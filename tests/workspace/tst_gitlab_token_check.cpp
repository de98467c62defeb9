/*
 * Tests GitlabTokenInspection, which checks a GitLab personal access token against a local fixture
 * server and turns the outcome into a status with a German message. init() builds a fresh fixture
 * server, an access object with fixed addresses, a recording HTTP client over the real network
 * client, and a manual clock, then constructs the inspection from references to them.
 * serveGitlab() sets how the self-token route and the user route answer, and each test drives a
 * check to the end with runTask(). It then compares the status, the requests seen by the client
 * and the server, and the log. A logger listener collects every record, so cleanup() can fail any
 * test whose log contains a "glpat-" token.
 */
#include "workspace/gitlab_token_check.h"

#include "workspace/gitlab_access.h"

#include "core/errors.h"
#include "core/logging/kx_logger.h"
#include "core/platform/http_client.h"

#include "support/coro_test.h"
#include "support/fixture_http_server.h"
#include "support/manual_clock.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::test;
using namespace quorrel::workspace;
using namespace std::chrono_literals;

namespace {

// The only token the fixture accepts; every non-empty token in these tests begins with "glpat-",
// the text cleanup() looks for in the log.
const QString kToken = u"glpat-fixture-0123456789"_s;
// Queried first; the data rows show the user route is asked only when this query is refused with a
// 4xx status.
const QString kSelfPath = u"/api/v4/personal_access_tokens/self"_s;
const QString kUserPath = u"/api/v4/user"_s;
// Prefix of messages for checks that could not finish, as opposed to a token GitLab refused.
const QString kCheckFailed = u"GitLab konnte nicht geprüft werden: "_s;

// Fixed addresses in place of the backend's.
class FixedGitlabAccess final : public GitlabAccess
{
public:
    // What the inspection receives; init() points its API base at the fixture.
    GitlabPublicConfig config;
    // Counts loads, so a test can show the config is loaded even when there is no token to send.
    int loads = 0;

    QCoro::Task<GitlabPublicConfig> ensureGitlabPublicConfigLoaded() override
    {
        ++loads;
        co_return std::as_const(config);
    }
    GitlabPublicConfig gitlabPublicConfig() const override { return config; }
    // Not used by the token checks.
    QCoro::Task<NativeAppGitTokenResult> ensureNativeAppGitToken(bool) override
    {
        co_return NativeAppGitTokenResult();
    }
};

// The real client, keeping what each request asked for.
class RecordingHttpClient final : public core::HttpClient
{
public:
    // Requests as the inspection built them, so tests can check timeout, carriesSecret and
    // maxBodyBytes, which the fixture server cannot see.
    QList<core::HttpRequest> requests;

    QCoro::Task<core::HttpResponse> send(core::HttpRequest request) override
    {
        // Recorded before sending, so requests that time out or cannot connect are counted too.
        requests.append(request);
        co_return co_await m_http.send(std::move(request));
    }
    std::unique_ptr<core::HttpStream> stream(core::HttpRequest request,
                                             core::HttpStreamOptions options) override
    {
        return m_http.stream(std::move(request), options);
    }

private:
    core::NetworkHttpClient m_http;
};

// Listens on a free loopback port and returns its number; the probe closes on return, so nothing
// listens there and connections to it are refused unless another process takes the port meanwhile.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// GitLab's answers for one token: anything else carried in PRIVATE-TOKEN gets 401.
void serveGitlab(FixtureHttpServer &gitlab, int selfStatus, const QByteArray &selfBody,
                 int userStatus)
{
    // Status and body are captured by value, so the handlers stay usable after serveGitlab()
    // returns.
    const auto answer = [](int status, QByteArray body) {
        return [status, body](const RecordedRequest &request) {
            // Any other token gets 401 on both routes, which is how the "refused" rows produce two
            // rejected queries.
            if (request.header("PRIVATE-TOKEN") != kToken.toUtf8())
                return FixtureReply::json(R"({"message":"401 Unauthorized"})", 401);
            return FixtureReply::json(body, status);
        };
    };
    gitlab.route("GET", kSelfPath).clear().handle(answer(selfStatus, selfBody));
    // The user route's body is fixed; only its status differs between rows.
    gitlab.route("GET", kUserPath)
        .clear()
        .handle(answer(userStatus, R"({"id":7,"username":"ada"})"));
}

} // namespace

class TestGitlabTokenInspection final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FixtureHttpServer> m_gitlab;
    std::unique_ptr<FixedGitlabAccess> m_access;
    std::unique_ptr<RecordingHttpClient> m_http;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<GitlabTokenInspection> m_inspection;
    // Cleared in init(), so cleanup() checks only the current test's records.
    QList<core::LogRecord> m_logs;
    // Holds the listener added once in initTestCase() for the whole run.
    core::LogSubscription m_logSubscription;

    // The web origin stays fixed, and every status's gitlabWebOrigin is compared with it; only the
    // API base varies.
    void useApiBase(const QString &apiBaseUrl)
    {
        m_access->config = GitlabPublicConfig{u"https://gitlab.example.org"_s, apiBaseUrl};
    }
    QString fixtureApiBase() const { return m_gitlab->url(u"/api/v4"_s).toString(); }

private slots:
    void initTestCase()
    {
        // Captures this, so records go into m_logs of the running test object.
        m_logSubscription =
            core::KxLogger::addListener([this](const core::LogRecord &record) { m_logs << record; });
    }

    void init()
    {
        m_logs.clear();
        m_gitlab = std::make_unique<FixtureHttpServer>();
        m_access = std::make_unique<FixedGitlabAccess>();
        m_http = std::make_unique<RecordingHttpClient>();
        m_clock = std::make_unique<ManualClock>();
        // Uses the default time limit; aHangingGitlabHitsTheLimit() replaces it with one of 300
        // ms.
        m_inspection = std::make_unique<GitlabTokenInspection>(*m_access, *m_http, *m_clock);
        useApiBase(fixtureApiBase());
    }

    void cleanup()
    {
        // Includes failures logged by withoutNetwork() and aHangingGitlabHitsTheLimit().
        for (const core::LogRecord &record : std::as_const(m_logs))
            QVERIFY2(!record.message.contains(u"glpat-"_s), qPrintable(record.message));
        // The inspection was built from references to the other four objects, so it goes first and
        // never outlives them.
        m_inspection.reset();
        m_clock.reset();
        m_http.reset();
        m_access.reset();
        m_gitlab.reset();
    }

    // Worked cases: whole days are rounded down (36 h gives "1 Tag"), under a day whole hours (3 h
    // 10 min gives "3 Stunden"), under an hour whole minutes (3599 s gives "59 Minuten"). Anything
    // from 0 to 59 s gives "1 Minute", and any negative span gives "abgelaufen".
    void remainingValidity_data()
    {
        QTest::addColumn<qint64>("seconds"); // from now to the expiry
        QTest::addColumn<QString>("label");
        QTest::newRow("36 hours") << qint64(36 * 3600) << u"1 Tag"_s;
        QTest::newRow("2 days 5 hours") << qint64((2 * 24 + 5) * 3600) << u"2 Tage"_s;
        QTest::newRow("3 hours 10 minutes") << qint64(3 * 3600 + 600) << u"3 Stunden"_s;
        QTest::newRow("1 hour") << qint64(3600) << u"1 Stunde"_s;
        QTest::newRow("59 minutes 59 seconds") << qint64(3599) << u"59 Minuten"_s;
        QTest::newRow("2 minutes") << qint64(120) << u"2 Minuten"_s;
        QTest::newRow("50 seconds") << qint64(50) << u"1 Minute"_s;
        QTest::newRow("now") << qint64(0) << u"1 Minute"_s;
        QTest::newRow("a second ago") << qint64(-1) << u"abgelaufen"_s;
        QTest::newRow("a day ago") << qint64(-24 * 3600) << u"abgelaufen"_s;
    }

    void remainingValidity()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, label);
        const QDateTime now = m_clock->now();
        // The label depends only on the span from now to the expiry.
        QCOMPARE(remainingValidityLabel(now.addSecs(seconds), now), label);
        // The same instant in another zone is the same expiry.
        QCOMPARE(remainingValidityLabel(now.addSecs(seconds).toOffsetFromUtc(5 * 3600), now),
                 label);
    }

    void tokenCheck_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("selfStatus");
        QTest::addColumn<QByteArray>("selfBody");
        QTest::addColumn<int>("userStatus");
        QTest::addColumn<bool>("hasToken");
        QTest::addColumn<bool>("isValid");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QDateTime>("expiresAt"); // null: none
        QTest::addColumn<int>("requests");

        // The manual clock stands at 2026-01-01 12:00 UTC.
        const QDateTime now = ManualClock().now();
        // 2026-01-02 15:30 UTC is 27 h 30 min after the clock's now, so the label is "1 Tag" and
        // the expected expiry is now plus 99000 s. The self query succeeds, so only one request is
        // made.
        QTest::newRow("valid with an expiry")
            << kToken << 200 << QByteArray(R"({"id":1,"expires_at":"2026-01-02T15:30:00.000Z"})")
            << 404 << true << true << u"Der GitLab Token ist noch 1 Tag gültig."_s
            << now.addSecs(27 * 3600 + 1800) << 1;
        // 15:10 is 3 h 10 min after 12:00, so hours are counted down to 3.
        QTest::newRow("valid with an expiry in hours")
            << kToken << 200 << QByteArray(R"({"expires_at":"2026-01-01T15:10:00Z"})") << 404
            << true << true << u"Der GitLab Token ist noch 3 Stunden gültig."_s
            << now.addSecs(3 * 3600 + 600) << 1;
        // The expected label is computed with remainingValidityLabel() itself, because the span to
        // local midnight depends on the machine's time zone.
        QTest::newRow("a date alone is midnight local time")
            << kToken << 200 << QByteArray(R"({"expires_at":"2026-01-10"})") << 404 << true
            << true
            << u"Der GitLab Token ist noch %1 gültig."_s.arg(remainingValidityLabel(
                   QDateTime(QDate(2026, 1, 10), QTime(0, 0), Qt::LocalTime), now))
            << QDateTime(QDate(2026, 1, 10), QTime(0, 0), Qt::LocalTime) << 1;
        // A null expiry means valid with no expiry and no extra sentence.
        QTest::newRow("valid without an expiry")
            << kToken << 200 << QByteArray(R"({"id":1,"expires_at":null})") << 404 << true << true
            << u"Der GitLab Token ist gültig."_s << QDateTime() << 1;
        // An expiry that does not parse as a date, like the number in the next row, counts as none
        // and does not make the check fail.
        QTest::newRow("unreadable expiry") << kToken << 200
                                           << QByteArray(R"({"expires_at":"soon"})") << 404 << true
                                           << true << u"Der GitLab Token ist gültig."_s
                                           << QDateTime() << 1;
        QTest::newRow("expiry of another kind")
            << kToken << 200 << QByteArray(R"({"expires_at":20260101})") << 404 << true << true
            << u"Der GitLab Token ist gültig."_s << QDateTime() << 1;
        // A refused self query falls back to the user query; its 200 makes the token valid, and
        // the message notes that no expiry was sent.
        QTest::newRow("self-query refused, user 200")
            << kToken << 401 << QByteArray(R"({"message":"401 Unauthorized"})") << 200 << true
            << true << u"Der GitLab Token ist gültig. Ein Ablaufdatum wurde nicht übermittelt."_s
            << QDateTime() << 2;
        QTest::newRow("self-query unknown, user 200")
            << kToken << 404 << QByteArray(R"({"message":"404 Not Found"})") << 200 << true << true
            << u"Der GitLab Token ist gültig. Ein Ablaufdatum wurde nicht übermittelt."_s
            << QDateTime() << 2;
        // The fixture refuses this token on both routes, so the token counts as present but
        // invalid.
        QTest::newRow("refused") << u"glpat-someone-elses-42"_s << 200 << QByteArray("{}") << 200
                                 << true << false
                                 << u"Der GitLab Token aus deinem Account ist ungültig oder abgelaufen."_s
                                 << QDateTime() << 2;
        // 403 and then 500 give the same invalid verdict as a refusal, not the "check failed"
        // prefix.
        QTest::newRow("user query fails too")
            << kToken << 403 << QByteArray("{}") << 500 << true << false
            << u"Der GitLab Token aus deinem Account ist ungültig oder abgelaufen."_s << QDateTime()
            << 2;
        // A 200 reply whose JSON is not an object makes the check fail at once, with no user
        // query. The array holds the token's text, and tokenCheck() confirms it is not echoed in
        // the message.
        QTest::newRow("self answer is no object")
            << kToken << 200 << QByteArray(R"(["glpat-fixture-0123456789"])") << 200 << true
            << false << kCheckFailed + u"Die Antwort von GitLab ist kein JSON-Objekt."_s
            << QDateTime() << 1;
        QTest::newRow("self answer is no json")
            << kToken << 200 << QByteArray("<html>") << 200 << true << false
            << kCheckFailed + u"Die Antwort von GitLab ist kein JSON-Objekt."_s << QDateTime()
            << 1;
        // Whitespace around the token is trimmed before it is sent; tokenCheck() compares the
        // header with the trimmed token.
        QTest::newRow("trimmed") << u"  "_s + kToken + u"\t"_s << 200 << QByteArray("{}") << 404
                                 << true << true << u"Der GitLab Token ist gültig."_s
                                 << QDateTime() << 1;
        // An empty or blank token means no token at all, and no request is made.
        QTest::newRow("empty token") << QString() << 200 << QByteArray("{}") << 200 << false
                                     << false
                                     << u"Auf diesem Rechner ist noch kein Git Token hinterlegt."_s
                                     << QDateTime() << 0;
        QTest::newRow("blank token") << u" \n "_s << 200 << QByteArray("{}") << 200 << false
                                     << false
                                     << u"Auf diesem Rechner ist noch kein Git Token hinterlegt."_s
                                     << QDateTime() << 0;
        // A line break would end the header and let the rest write headers of its own.
        QTest::newRow("token with a line break")
            << u"glpat-a\r\nX-Injected: 1"_s << 200 << QByteArray("{}") << 200 << true << false
            << kCheckFailed + u"Der Token enthält Steuerzeichen."_s << QDateTime() << 0;
    }

    void tokenCheck()
    {
        QFETCH(QString, token);
        QFETCH(int, selfStatus);
        QFETCH(QByteArray, selfBody);
        QFETCH(int, userStatus);
        QFETCH(bool, hasToken);
        QFETCH(bool, isValid);
        QFETCH(QString, message);
        QFETCH(QDateTime, expiresAt);
        QFETCH(int, requests);
        serveGitlab(*m_gitlab, selfStatus, selfBody, userStatus);

        // runTask() drives the coroutine to completion before the status is read.
        const GitConnectionStatus status = runTask(m_inspection->inspectGitToken(token));
        QCOMPARE(status.gitlabWebOrigin, u"https://gitlab.example.org"_s);
        QCOMPARE(status.hasToken, hasToken);
        QCOMPARE(status.isValid, isValid);
        QCOMPARE(status.message, message);
        // An invalid expected QDateTime stands for "no expiry".
        QCOMPARE(status.expiresAt.has_value(), expiresAt.isValid());
        if (expiresAt.isValid())
            QCOMPARE(*status.expiresAt, expiresAt);
        QCOMPARE(m_gitlab->requests().size(), requests);
        // The self query is made at most once: min(requests, 1) is 0 when nothing was sent and 1
        // otherwise, so any second request is the user query.
        QCOMPARE(m_gitlab->requests("GET", kSelfPath).size(), std::min(requests, 1));
        for (const RecordedRequest &request : m_gitlab->requests())
            QCOMPARE(request.header("PRIVATE-TOKEN"), token.trimmed().toUtf8());
        // The token never appears in the message; rows with an empty trimmed token are exempt from
        // this check.
        QVERIFY(!status.message.contains(token.trimmed()) || token.trimmed().isEmpty());
    }

    // A message passed by the caller replaces the default no-token message, and the config is
    // still loaded exactly once.
    void aMissingTokenMessageOfTheCaller()
    {
        const GitConnectionStatus status =
            runTask(m_inspection->inspectGitToken(QString(), u"Kein Token."_s));
        QCOMPARE(status.message, u"Kein Token."_s);
        QVERIFY(!status.hasToken);
        QCOMPARE(m_access->loads, 1);
    }

    // Each request of a check: the limit, the secret flag that keeps redirects on GitLab, a
    // reply cap.
    void everyRequestIsLimited()
    {
        // The self query is refused, so the fallback runs and both requests are recorded.
        serveGitlab(*m_gitlab, 401, "{}", 200);
        runTask(m_inspection->inspectGitToken(kToken));
        QCOMPARE(m_http->requests.size(), 2);
        for (const core::HttpRequest &request : std::as_const(m_http->requests)) {
            // 15 s is the limit when the constructor gets none.
            QCOMPARE(request.timeout, std::chrono::milliseconds(15s));
            QVERIFY(request.carriesSecret);
            QVERIFY(request.maxBodyBytes > 0);
        }
    }

    void aHangingGitlabHitsTheLimit()
    {
        // The 300 ms limit is passed to the constructor, and the self route is set never to
        // answer.
        m_inspection =
            std::make_unique<GitlabTokenInspection>(*m_access, *m_http, *m_clock, 300ms);
        m_gitlab->route("GET", kSelfPath).reply(FixtureReply::noAnswer());

        // The 10 s bound on runTask() makes the test fail rather than hang if the 300 ms limit is
        // not applied.
        const GitConnectionStatus status = runTask(m_inspection->inspectGitToken(kToken), 10s);
        QVERIFY(status.hasToken);
        QVERIFY(!status.isValid);
        // The timeout message names the host and port that were asked.
        QVERIFY2(status.message.startsWith(
                     kCheckFailed +
                     u"Network request to 127.0.0.1:%1 timed out"_s.arg(m_gitlab->port())),
                 qPrintable(status.message));
        QVERIFY(!status.expiresAt);
    }

    void withoutNetwork()
    {
        // Nothing listens on this port, so the connection fails.
        useApiBase(u"http://127.0.0.1:%1/api/v4"_s.arg(closedPort()));
        const GitConnectionStatus status = runTask(m_inspection->inspectGitToken(kToken));
        QVERIFY(status.hasToken);
        QVERIFY(!status.isValid);
        QVERIFY2(status.message.startsWith(kCheckFailed + u"Network request to 127.0.0.1:"_s),
                 qPrintable(status.message));
        // The network failure message does not contain the token.
        QVERIFY(!status.message.contains(kToken));
        // The failure is logged, without the token (checked in cleanup()).
        QVERIFY(std::any_of(m_logs.cbegin(), m_logs.cend(), [](const core::LogRecord &record) {
            return record.message.startsWith(u"[GitLab] token check failed"_s);
        }));
    }

    // The token travels only over https, or over http to this computer.
    void theApiBaseDecidesWhetherTheTokenIsSent_data()
    {
        QTest::addColumn<QString>("apiBase"); // "FIXTURE" stands for the fixture's host and port
        QTest::addColumn<QString>("refusal"); // empty: sent
        // Every non-https address here gets this refusal, unless it points at this computer.
        const QString notHttps = u"Die GitLab-API-Adresse ist keine HTTPS-Adresse."_s;
        QTest::newRow("http to another host") << u"http://gitlab.example.org/api/v4"_s << notHttps;
        QTest::newRow("http to a private address") << u"http://10.0.0.5/api/v4"_s << notHttps;
        QTest::newRow("http to a look-alike of localhost")
            << u"http://localhost.example.org/api/v4"_s << notHttps;
        QTest::newRow("another scheme") << u"ftp://gitlab.example.org/api/v4"_s << notHttps;
        // An https address with no host is refused as invalid, not as non-https.
        QTest::newRow("no host") << u"https:///api/v4"_s
                                 << u"Die GitLab-API-Adresse ist ungültig."_s;
        QTest::newRow("no address") << QString() << u"Die GitLab-API-Adresse fehlt."_s;
        // Loopback by IP or by name is accepted over http.
        QTest::newRow("http to 127.0.0.1") << u"http://FIXTURE/api/v4"_s << QString();
        QTest::newRow("http to loopback by name") << u"http://localhost:PORT/api/v4"_s << QString();
        // https is accepted even to a closed port; only the decision to send is tested, and a
        // recorded request shows it.
        QTest::newRow("https") << u"https://127.0.0.1:CLOSED/api/v4"_s << QString();
    }

    void theApiBaseDecidesWhetherTheTokenIsSent()
    {
        QFETCH(QString, apiBase);
        QFETCH(QString, refusal);
        serveGitlab(*m_gitlab, 200, "{}", 200);
        // FIXTURE, CLOSED and PORT are placeholders for the fixture's host and port, a closed
        // port, and the fixture's port.
        useApiBase(QString(apiBase)
                       .replace(u"FIXTURE"_s, u"127.0.0.1:%1"_s.arg(m_gitlab->port()))
                       .replace(u"CLOSED"_s, QString::number(closedPort()))
                       .replace(u"PORT"_s, QString::number(m_gitlab->port())));

        const GitConnectionStatus status = runTask(m_inspection->inspectGitToken(kToken));
        QVERIFY(status.hasToken);
        if (!refusal.isEmpty()) {
            QCOMPARE(status.message, kCheckFailed + refusal);
            QVERIFY(!status.isValid);
            // A refused address means nothing reached the client or the server.
            QVERIFY(m_http->requests.isEmpty());
            QVERIFY(m_gitlab->requests().isEmpty());
        } else {
            // An accepted address leads to at least one request and a message not about the
            // address.
            QVERIFY(!m_http->requests.isEmpty());
            QVERIFY(!status.message.contains(u"GitLab-API-Adresse"_s));
        }
    }

    void tokenDialogStatus_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("selfStatus");
        QTest::addColumn<QByteArray>("selfBody");
        QTest::addColumn<int>("userStatus");
        QTest::addColumn<bool>("hasToken");
        QTest::addColumn<bool>("good"); // tokenValid and readyForGit
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("expiry");

        const QString accepted =
            u"Der GitLab Token ist gültig und kann für Git sowie den Projekt-Clone verwendet werden."_s;
        // Unlike inspectGitToken(), this message says "GitLab Token", not "Git Token".
        QTest::newRow("no token") << QString() << 200 << QByteArray("{}") << 200 << false << false
                                  << u"Auf diesem Rechner ist noch kein GitLab Token hinterlegt."_s
                                  << false;
        QTest::newRow("accepted with an expiry")
            << kToken << 200 << QByteArray(R"({"expires_at":"2026-02-01T00:00:00Z"})") << 200
            << true << true << accepted << true;
        // A refused self query with an accepted user query is good for Git but carries no expiry.
        QTest::newRow("accepted by the user query")
            << kToken << 401 << QByteArray("{}") << 200 << true << true << accepted << false;
        QTest::newRow("refused") << u"glpat-someone-elses-42"_s << 200 << QByteArray("{}") << 200
                                 << true << false
                                 << u"Der GitLab Token aus deinem Account ist ungültig oder abgelaufen."_s
                                 << false;
        // A reply that is not a JSON object makes the check fail with the prefixed message.
        QTest::newRow("check failed")
            << kToken << 200 << QByteArray("[]") << 200 << true << false
            << kCheckFailed + u"Die Antwort von GitLab ist kein JSON-Objekt."_s << false;
    }

    void tokenDialogStatus()
    {
        QFETCH(QString, token);
        QFETCH(int, selfStatus);
        QFETCH(QByteArray, selfBody);
        QFETCH(int, userStatus);
        QFETCH(bool, hasToken);
        QFETCH(bool, good);
        QFETCH(QString, message);
        QFETCH(bool, expiry);
        serveGitlab(*m_gitlab, selfStatus, selfBody, userStatus);

        const GitlabCliConnectionStatus status =
            runTask(m_inspection->inspectGitlabCliConnection(token));
        QCOMPARE(status.hasToken, hasToken);
        QCOMPARE(status.tokenValid, good);
        // In every row, tokenValid and readyForGit have the same value.
        QCOMPARE(status.readyForGit, good);
        QCOMPARE(status.message, message);
        QCOMPARE(status.expiresAt.has_value(), expiry);
        if (expiry)
            QCOMPARE(*status.expiresAt, QDateTime(QDate(2026, 2, 1), QTime(0, 0), Qt::UTC));
    }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestGitlabTokenInspection)
#include "tst_gitlab_token_check.moc"
