/*
 * Tests the crash-report path end to end: SentryBootstrap captures messages, exceptions and
 * install failures, and a local FixtureHttpServer records what actually arrives. Each test gets a
 * fresh server in init(), and the process-wide bootstrap is pointed at it. Every test then checks
 * the recorded requests, mostly by parsing their bodies into a CrashReportEnvelope. cleanup() puts
 * the default options back, so a test that reconfigures the bootstrap cannot leak into the next
 * one. The last test drives CrashReportDsn and CrashReportClient directly, to pin down how an
 * endpoint address becomes an envelope URL and an auth header.
 */
#include "core/app_version_info.h"
#include "core/errors.h"
#include "core/logging/crash_report_client.h"
#include "core/logging/quorrel_install_failure.h"
#include "core/logging/sentry_bootstrap.h"
#include "core/platform/http_client.h"
#include "support/coro_test.h"
#include "support/crash_report_envelope.h"
#include "support/fixture_http_server.h"

#include <nlohmann/json.hpp>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(quorrel::test::FixtureReply)

using namespace quorrel::core;
using namespace quorrel::test;
using namespace std::chrono_literals;

namespace {

// Parses a recorded body as an envelope. On failure it records the test failure but still returns
// an empty envelope, so the caller's later checks run on default values instead of crashing.
CrashReportEnvelope envelopeOf(const RecordedRequest &request)
{
    QString problem;
    const auto envelope = CrashReportEnvelope::parse(request.body, &problem);
    if (!envelope)
        QTest::qFail(qPrintable(QStringLiteral("not an envelope: ") + problem), __FILE__, __LINE__);
    return envelope.value_or(CrashReportEnvelope{});
}

// Builds text of exactly size characters from counting numbers with spaces between them. For size
// 5 the loop stops at "0 1 2 " (6 characters) and left(5) gives "0 1 2". Size 12 gives "0 1 2 3 4
// 5 " exactly, and size 0 gives an empty string.
QString repeatedText(qsizetype size)
{
    // Counting up, so that a cut in the wrong place shows.
    QString text;
    for (int i = 0; text.size() < size; ++i)
        text += QString::number(i) + QLatin1Char(' ');
    return text.left(size);
}

// Finds a local port that had a listener a moment ago and has none now: the probe takes any free
// port, and the port is closed again when the probe is destroyed on return.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

class SentryBootstrapTest : public QObject
{
    Q_OBJECT
private slots:
    // The version is set once for the whole run. Later checks expect "1.2.3+45" in the release but
    // only "1.2.3" in the client name of the auth header.
    void initTestCase() { AppVersionInfo::initializeFrom(QStringLiteral("1.2.3+45")); }

    // Each test gets its own server, so request counts start at zero. The bootstrap is pointed at
    // it before the test body runs.
    void init()
    {
        m_server = std::make_unique<FixtureHttpServer>();
        QVERIFY(m_server->isListening());
        sendCrashReportsTo(*m_server);
    }

    // Restores the default options before the server goes away, so a test that called configure()
    // cannot change the next one.
    void cleanup()
    {
        SentryBootstrap::configure(SentryBootstrap::defaultOptions());
        m_server.reset();
    }

    void messageReportReachesTheEnvelopeAddress()
    {
        QVERIFY(SentryBootstrap::enabled());
        QVERIFY(runTask(SentryBootstrap::captureMessage(QStringLiteral("Sync fehlgeschlagen"))));

        QCOMPARE(m_server->requests().size(), 1);
        const RecordedRequest request = m_server->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, crashReportEnvelopePath());
        // The client name carries the version without its "+45" part, unlike the release field
        // checked below.
        QCOMPARE(request.header("X-Sentry-Auth"),
                 QByteArray("Sentry sentry_version=7, sentry_key=0123456789abcdef0123456789abcdef, "
                            "sentry_client=trelvix-quorrel/1.2.3"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/x-sentry-envelope"));

        const CrashReportEnvelope envelope = envelopeOf(request);
        // The event id in the envelope header must be 32 lowercase hex digits. The event body must
        // repeat the same id.
        const QString eventId = requireString(envelope.header, "event_id");
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(eventId).hasMatch(),
                 qPrintable(eventId));
        QCOMPARE(requireString(envelope.header, "dsn"), crashReportDsnFor(*m_server));
        QVERIFY(QDateTime::fromString(requireString(envelope.header, "sent_at"), Qt::ISODateWithMs)
                    .isValid());
        QCOMPARE(requireString(envelope.itemHeader, "type"), QStringLiteral("event"));

        const Json &event = envelope.event;
        QCOMPARE(requireString(event, "event_id"), eventId);
        const QDateTime timestamp =
            QDateTime::fromString(requireString(event, "timestamp"), Qt::ISODateWithMs);
        QVERIFY(timestamp.isValid());
        // The timestamp must be written in UTC, not local time.
        QCOMPARE(timestamp.timeSpec(), Qt::UTC);
        QCOMPARE(requireString(event, "platform"), QStringLiteral("native"));
        QCOMPARE(requireString(event, "logger"), QStringLiteral("LocalClient"));
        QCOMPARE(requireString(event, "level"), QStringLiteral("info"));
        // The release joins the client name and the full version string, including the "+45"
        // suffix.
        QCOMPARE(requireString(event, "release"), QStringLiteral("trelvix-quorrel@1.2.3+45"));
        QCOMPARE(envelope.message(), QStringLiteral("Sync fehlgeschlagen"));
        QVERIFY(!optionalObject(event, "exception"));
        // The stack of the sender goes along with a message.
        QVERIFY(!envelope.extra("stack_trace").value_or(QString()).isEmpty());
        QVERIFY(!envelope.extra("kx_hint"));
    }

    // An empty hint is left out of the event, while a single space still counts as a hint and is
    // sent. A stack trace is attached only when one is passed in.
    void exceptionReport_data()
    {
        QTest::addColumn<QString>("hint");
        QTest::addColumn<std::optional<QString>>("stackTrace");
        QTest::newRow("hint") << QStringLiteral("Profil laden") << std::optional<QString>();
        QTest::newRow("empty hint") << QString() << std::optional<QString>();
        QTest::newRow("blank hint is still a hint")
            << QStringLiteral(" ") << std::optional<QString>();
        QTest::newRow("stack trace") << QStringLiteral("Profil laden")
                                     << std::optional<QString>(QStringLiteral("#0 main\n#1 start"));
    }

    // Unlike a message, an exception report carries no stack of its own. Its stack_trace extra
    // must match exactly what the caller passed, and be absent for nullopt.
    void exceptionReport()
    {
        QFETCH(QString, hint);
        QFETCH(std::optional<QString>, stackTrace);
        const auto error = std::make_exception_ptr(StateError(QStringLiteral("Kein Profil")));
        QVERIFY(runTask(SentryBootstrap::captureException(error, hint, stackTrace)));

        QCOMPARE(m_server->requests().size(), 1);
        const CrashReportEnvelope envelope = envelopeOf(m_server->requests().first());
        QCOMPARE(envelope.exceptionType(), QStringLiteral("StateError"));
        QCOMPARE(envelope.exceptionValue(), QStringLiteral("Kein Profil"));
        QCOMPARE(requireString(envelope.event, "level"), QStringLiteral("error"));
        QVERIFY(!envelope.message());
        // An empty QString means no kx_hint extra at all. Any other value, even " ", must come
        // back unchanged.
        QCOMPARE(envelope.extra("kx_hint"), hint.isEmpty() ? std::nullopt : std::optional(hint));
        QCOMPARE(envelope.extra("stack_trace"), stackTrace);
    }

    // Empty text and text made only of whitespace (spaces, tabs, line ends) count as blank.
    void blankMessageSendsNothing_data()
    {
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << QString();
        QTest::newRow("spaces") << QStringLiteral("   ");
        QTest::newRow("line ends and tabs") << QStringLiteral("\t\r\n ");
    }

    void blankMessageSendsNothing()
    {
        QFETCH(QString, message);
        QVERIFY(runTask(SentryBootstrap::captureMessage(message)));
        // Reports go out in order over one connection, so the marker arrives alone or not at all.
        QVERIFY(runTask(SentryBootstrap::captureMessage(QStringLiteral("marker"))));
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(envelopeOf(m_server->requests().first()).message(), QStringLiteral("marker"));
    }

    // The debug report is capped at 20000 characters. At exactly 20000 nothing is cut; at 20001
    // the first character is dropped; at 25000 the first 5000 go.
    void installFailure_data()
    {
        QTest::addColumn<qsizetype>("reportSize");
        QTest::addColumn<qsizetype>("sentSize");
        QTest::newRow("longer than the limit") << qsizetype(25000) << qsizetype(20000);
        QTest::newRow("exactly the limit") << qsizetype(20000) << qsizetype(20000);
        QTest::newRow("one over the limit") << qsizetype(20001) << qsizetype(20000);
        QTest::newRow("short") << qsizetype(12) << qsizetype(12);
        QTest::newRow("empty") << qsizetype(0) << qsizetype(0);
    }

    void installFailure()
    {
        QFETCH(qsizetype, reportSize);
        QFETCH(qsizetype, sentSize);
        // Counting text makes a cut in the wrong place visible. right() keeps the end of the
        // report, so the newest lines of a log survive the cap.
        const QString report = repeatedText(reportSize);
        QVERIFY(runTask(SentryBootstrap::captureInstallFailure(QStringLiteral("Node.js"), report,
                                                               QStringLiteral("node"))));

        QCOMPARE(m_server->requests().size(), 1);
        const CrashReportEnvelope envelope = envelopeOf(m_server->requests().first());
        const Json &event = envelope.event;
        QCOMPARE(envelope.exceptionType(), QStringLiteral("QuorrelInstallFailure"));
        QCOMPARE(
            envelope.exceptionValue(),
            QStringLiteral("Trelvix Quorrel: Installation fehlgeschlagen \u2013 Node.js (node)"));
        QCOMPARE(requireString(event, "level"), QStringLiteral("error"));
        // Fingerprint and tags use the executable name ("node"), not the display name ("Node.js").
        QCOMPARE(dumpJson(event.at("fingerprint")),
                 dumpJson(Json::array({"quorrel-install-failure", "node"})));
        QCOMPARE(dumpJson(event.at("tags")),
                 dumpJson(Json({{"support_topic", "install-failure"}, {"tool", "node"}})));
        const QString sent = requireString(
            requireObject(requireObject(event, "contexts"), "quorrel_install"), "debug_report");
        QCOMPARE(sent.size(), sentSize);
        QCOMPARE(sent, report.right(sentSize));
        QVERIFY(!envelope.extra("stack_trace"));
        QVERIFY(!envelope.extra("kx_hint"));
    }

    // The exception text joins the tool name and, in brackets, the executable, after a fixed
    // prefix and an en dash.
    void installFailureText()
    {
        const QuorrelInstallFailure failure(QStringLiteral("Git"), QStringLiteral("git"));
        QCOMPARE(failure.toolName(), QStringLiteral("Git"));
        QCOMPARE(failure.executable(), QStringLiteral("git"));
        const auto description = describeException(std::make_exception_ptr(failure));
        QCOMPARE(description.type, QStringLiteral("QuorrelInstallFailure"));
        QCOMPARE(description.message,
                 QStringLiteral("Trelvix Quorrel: Installation fehlgeschlagen \u2013 Git (git)"));
    }

    // The dsn "not-configured" counts even with blanks around it. A blank or empty dsn also turns
    // reporting off.
    void disabledEndpointSendsNothing_data()
    {
        QTest::addColumn<QString>("dsn");
        QTest::newRow("not-configured") << QStringLiteral("not-configured");
        QTest::newRow("not-configured with blanks") << QStringLiteral("  not-configured\n");
        QTest::newRow("blank") << QStringLiteral("   ");
        QTest::newRow("empty") << QString();
    }

    void disabledEndpointSendsNothing()
    {
        QFETCH(QString, dsn);
        CrashReportOptions options = SentryBootstrap::defaultOptions();
        options.dsn = dsn;
        // A real network client replaces the fixture one, so the only way to reach the server is
        // the dsn.
        options.httpClient = std::make_shared<NetworkHttpClient>();
        SentryBootstrap::configure(options);
        QVERIFY(!SentryBootstrap::enabled());

        const auto error = std::make_exception_ptr(StateError(QStringLiteral("x")));
        QVERIFY(runTask(SentryBootstrap::captureMessage(QStringLiteral("message"))));
        QVERIFY(runTask(SentryBootstrap::captureException(error, QStringLiteral("hint"))));
        QVERIFY(runTask(SentryBootstrap::captureInstallFailure(
            QStringLiteral("Git"), QStringLiteral("log"), QStringLiteral("git"))));

        // After re-pointing at the server, the marker must be the single request. That shows none
        // of the three calls above was held back and sent later.
        sendCrashReportsTo(*m_server);
        QVERIFY(runTask(SentryBootstrap::captureMessage(QStringLiteral("marker"))));
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(envelopeOf(m_server->requests().first()).message(), QStringLiteral("marker"));
    }

    // Each pattern gets the server's port through %1, so a report would reach the server if any of
    // these were accepted.
    void unparsableEndpointSendsNothing_data()
    {
        QTest::addColumn<QString>("dsnPattern");
        QTest::newRow("no key") << QStringLiteral("http://127.0.0.1:%1/1234567890123456");
        QTest::newRow("no project")
            << QStringLiteral("http://0123456789abcdef0123456789abcdef@127.0.0.1:%1/");
        QTest::newRow("other scheme")
            << QStringLiteral("ftp://0123456789abcdef0123456789abcdef@127.0.0.1:%1/1");
        QTest::newRow("no address") << QStringLiteral("crash reports on %1");
    }

    void unparsableEndpointSendsNothing()
    {
        QFETCH(QString, dsnPattern);
        CrashReportOptions options = SentryBootstrap::defaultOptions();
        options.dsn = dsnPattern.arg(m_server->port());
        options.httpClient = std::make_shared<NetworkHttpClient>();
        SentryBootstrap::configure(options);
        // Configured, so enabled; the client simply has nowhere to send to.
        QVERIFY(SentryBootstrap::enabled());
        QVERIFY(runTask(SentryBootstrap::captureMessage(QStringLiteral("message"))));
        QVERIFY(runTask(SentryBootstrap::captureInstallFailure(
            QStringLiteral("Git"), QStringLiteral("log"), QStringLiteral("git"))));

        sendCrashReportsTo(*m_server);
        QVERIFY(runTask(SentryBootstrap::captureMessage(QStringLiteral("marker"))));
        // Only the marker arrives, so neither of the two reports above was sent anywhere the
        // server could see.
        QCOMPARE(m_server->requests().size(), 1);
    }

    // The server answers the envelope POST with a 307 pointing at a second server. The second
    // server must receive nothing at all, not even a request without the auth header.
    void theAuthHeaderIsNotHandedToAnotherServerOnARedirect()
    {
        FixtureHttpServer elsewhere;
        elsewhere.routePrefix("*", QStringLiteral("/")).reply(FixtureReply::bytes({}, 200));
        m_server->route("POST", crashReportEnvelopePath())
            .clear()
            .reply(FixtureReply::bytes({}, 307).withHeader(
                "Location", elsewhere.url(QStringLiteral("/collect")).toEncoded()));

        QVERIFY(runTask(SentryBootstrap::captureMessage(QStringLiteral("one"))));

        QCOMPARE(m_server->requests("POST", crashReportEnvelopePath()).size(), 1);
        QVERIFY(elsewhere.requests().isEmpty());
    }

    // Error statuses, connections dropped before or during the answer, and a port where nobody
    // listens all stand for a failing service.
    void failingServiceChangesNothing_data()
    {
        QTest::addColumn<FixtureReply>("reply");
        QTest::addColumn<bool>("reachesServer");
        QTest::newRow("500") << FixtureReply::bytes("boom", 500) << true;
        QTest::newRow("429") << FixtureReply::bytes({}, 429) << true;
        QTest::newRow("dropped at once") << FixtureReply::droppedAtOnce() << true;
        QTest::newRow("dropped mid-answer")
            << FixtureReply::text(QByteArray(100, 'x')).droppedAfter(10) << true;
        QTest::newRow("nobody listening") << FixtureReply() << false;
    }

    // Each capture must still complete with true and throw nothing, whatever the service does.
    void failingServiceChangesNothing()
    {
        QFETCH(FixtureReply, reply);
        QFETCH(bool, reachesServer);
        m_server->route("POST", crashReportEnvelopePath()).clear().reply(reply);
        // The case where nobody listens swaps the dsn for one aimed at a port that was just
        // closed, built from the same key and project.
        if (!reachesServer) {
            CrashReportOptions options = SentryBootstrap::defaultOptions();
            options.dsn = QStringLiteral("http://%1@127.0.0.1:%2/%3")
                              .arg(QLatin1String(crashReportKey))
                              .arg(closedPort())
                              .arg(QLatin1String(crashReportProject));
            options.httpClient = std::make_shared<NetworkHttpClient>();
            SentryBootstrap::configure(options);
        }

        const auto error = std::make_exception_ptr(NetworkError(QStringLiteral("offline")));
        bool threw = false;
        try {
            QVERIFY(runTask(SentryBootstrap::captureMessage(QStringLiteral("one"))));
            QVERIFY(runTask(SentryBootstrap::captureException(error, QStringLiteral("two"))));
            QVERIFY(runTask(SentryBootstrap::captureInstallFailure(
                QStringLiteral("Git"), QStringLiteral("log"), QStringLiteral("git"))));
        } catch (...) {
            threw = true;
        }
        QVERIFY(!threw);
        // Qt sends a request again once when a kept-alive connection closes without an answer.
        if (reachesServer)
            QVERIFY(m_server->requests().size() >= 3);
        else
            QCOMPARE(m_server->requests().size(), 0);
    }

    void endpointAddress_data()
    {
        QTest::addColumn<QString>("dsn");
        QTest::addColumn<QString>("envelopeUrl");
        QTest::addColumn<QString>("key");
        QTest::newRow("hosted")
            << QStringLiteral("https://0123456789abcdef0123456789abcdef@o4501.ingest.example.io/"
                              "4507654321012345")
            << QStringLiteral("https://o4501.ingest.example.io/api/4507654321012345/envelope/")
            << QStringLiteral("0123456789abcdef0123456789abcdef");
        QTest::newRow("port and blanks")
            << QStringLiteral("  http://abc@127.0.0.1:9000/77 \n")
            << QStringLiteral("http://127.0.0.1:9000/api/77/envelope/") << QStringLiteral("abc");
        QTest::newRow("path prefix")
            << QStringLiteral("https://abc@reports.example/relay/42/")
            << QStringLiteral("https://reports.example/relay/api/42/envelope/")
            << QStringLiteral("abc");
    }

    void endpointAddress()
    {
        QFETCH(QString, dsn);
        QFETCH(QString, envelopeUrl);
        QFETCH(QString, key);
        // The stored text is the trimmed dsn, so the blanks in "port and blanks" do not survive.
        const auto parsed = CrashReportDsn::parse(dsn);
        QVERIFY(parsed);
        QCOMPARE(parsed->envelopeUrl.toString(), envelopeUrl);
        QCOMPARE(parsed->publicKey, key);
        QCOMPARE(parsed->text, dsn.trimmed());

        // Default-constructed options are used here, not defaultOptions(), so only the dsn and the
        // client affect the result.
        CrashReportOptions options;
        options.dsn = dsn;
        options.httpClient = std::make_shared<NetworkHttpClient>();
        const CrashReportClient client(options);
        QVERIFY(client.canSend());
        QCOMPARE(client.authHeader(), "Sentry sentry_version=7, sentry_key=" + key.toUtf8() +
                                          ", sentry_client=trelvix-quorrel/1.2.3");
    }

private:
    std::unique_ptr<FixtureHttpServer> m_server;
};

QTEST_GUILESS_MAIN(SentryBootstrapTest)
#include "tst_sentry_bootstrap.moc"
