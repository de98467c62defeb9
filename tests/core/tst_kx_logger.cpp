/*
 * Tests KxLogger, a static logging front end whose records reach in-process listeners and whose
 * errors are sent as crash-report envelopes over HTTP. init starts a fresh FixtureHttpServer for
 * every test and points crash reporting at it with sendCrashReportsTo; cleanup puts the default
 * options back before the server is destroyed. Listeners stay registered as long as their
 * LogSubscription lives or until it is cancelled. countPosts swaps in a CountingHttpClient, so a
 * test can check synchronously how many requests were started, while delivered envelopes are
 * polled at the server.
 */
#include "core/errors.h"
#include "core/logging/kx_logger.h"
#include "core/logging/sentry_bootstrap.h"
#include "core/platform/http_client.h"
#include "support/coro_test.h"
#include "support/crash_report_envelope.h"
#include "support/fixture_http_server.h"

#include <QTest>

#include <memory>
#include <stdexcept>

using namespace quorrel::core;
using namespace quorrel::test;

class KxLoggerTest : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_server = std::make_unique<FixtureHttpServer>();
        QVERIFY(m_server->isListening());
        sendCrashReportsTo(*m_server);
    }

    void cleanup()
    {
        // Defaults are restored before the server is released, so the next test starts from the
        // standard configuration.
        SentryBootstrap::configure(SentryBootstrap::defaultOptions());
        m_server.reset();
    }

    void recordsReachListeners()
    {
        QList<LogRecord> records;
        {
            // The subscription ends at the closing brace, so the message logged after the block
            // must not arrive, leaving exactly three records.
            const LogSubscription subscription =
                KxLogger::addListener([&](const LogRecord &record) { records << record; });
            KxLogger::info(QStringLiteral("gestartet"));
            KxLogger::warning(QStringLiteral("langsam"));
            const auto error = std::make_exception_ptr(StateError(QStringLiteral("kaputt")));
            // The exception pointer and the stack-trace text are carried into the record
            // unchanged; describeException later unpacks the exception's message.
            KxLogger::error(QStringLiteral("fehlgeschlagen"), error, QStringLiteral("#0 main"));
        }
        KxLogger::info(QStringLiteral("after the subscription ended"));

        QCOMPARE(records.size(), 3);
        const QList<int> levels{int(records[0].level), int(records[1].level),
                                int(records[2].level)};
        // Levels are compared as ints in call order: info 800, warning 900, error 1000.
        QCOMPARE(levels, (QList<int>{800, 900, 1000}));
        for (const LogRecord &record : records)
            QCOMPARE(record.loggerName, QStringLiteral("LocalClient"));
        QCOMPARE(records[0].message, QStringLiteral("gestartet"));
        QVERIFY(!records[0].error);
        QCOMPARE(records[2].message, QStringLiteral("fehlgeschlagen"));
        QCOMPARE(describeException(records[2].error).message, QStringLiteral("kaputt"));
        QCOMPARE(records[2].stackTrace, QStringLiteral("#0 main"));
        QVERIFY(records[2].time.isValid());
    }

    void droppedNamesContextKindAndText_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        // kind picks what the catch block sees: 0 a StateError, 1 a std::runtime_error, 2 a thrown
        // int. The text is context, type and message, or just UnknownError when the exception is
        // neither.
        QTest::newRow("program error") << 0 << QStringLiteral("[Shell] open failed: StateError: kaputt");
        QTest::newRow("standard exception")
            << 1 << QStringLiteral("[Shell] open failed: std::runtime_error: weg");
        QTest::newRow("anything else") << 2 << QStringLiteral("[Shell] open failed: UnknownError");
    }
    void droppedNamesContextKindAndText()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        const auto http = countPosts();
        QList<LogRecord> records;
        const LogSubscription subscription =
            KxLogger::addListener([&](const LogRecord &record) { records << record; });
        try {
            if (kind == 0)
                throw StateError(QStringLiteral("kaputt"));
            if (kind == 1)
                throw std::runtime_error("weg");
            throw 42;
        } catch (...) {
            // dropped gets only a text, yet the record holds an exception, so it picks up the
            // exception being handled and must be called from inside a catch block.
            KxLogger::dropped(QStringLiteral("[Shell] open failed"));
        }
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().level, LogLevel::Warning);
        QCOMPARE(records.first().message, message);
        QVERIFY(records.first().error);
        // A dropped failure is no crash: nothing goes to the service.
        QCOMPARE(http->started, 0);
    }

    void failingListenerDoesNotReachTheCaller()
    {
        int calls = 0;
        // A listener that throws must neither propagate out of warning nor stop the next listener;
        // a count of 2 shows both ran.
        const LogSubscription failing = KxLogger::addListener([&](const LogRecord &) {
            ++calls;
            throw std::runtime_error("listener bug");
        });
        const LogSubscription counting = KxLogger::addListener([&](const LogRecord &) { ++calls; });
        KxLogger::warning(QStringLiteral("one"));
        QCOMPARE(calls, 2);
    }

    void cancelledSubscriptionHearsNothing()
    {
        int calls = 0;
        LogSubscription subscription = KxLogger::addListener([&](const LogRecord &) { ++calls; });
        // The listener moves with the subscription; cancelling the moved-to object unregisters it,
        // so only the first message counts.
        LogSubscription moved = std::move(subscription);
        KxLogger::info(QStringLiteral("one"));
        moved.cancel();
        KxLogger::info(QStringLiteral("two"));
        QCOMPARE(calls, 1);
    }

    void initializeIsIdempotent()
    {
        int calls = 0;
        const LogSubscription subscription =
            KxLogger::addListener([&](const LogRecord &) { ++calls; });
        // A second initialize must not make a message reach a listener twice.
        KxLogger::initialize();
        KxLogger::initialize();
        KxLogger::info(QStringLiteral("once"));
        QCOMPARE(calls, 1);
    }

    void errorBecomesAReport_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("withError");
        QTest::addColumn<QString>("expectedMessage"); // empty: an exception report
        QTest::addColumn<std::optional<QString>>("expectedHint");
        // Without an error the message is reported as a message event; with an error the exception
        // is the event, and a non-empty message moves to the extra field kx_hint, which stays
        // absent when the message is empty.
        QTest::newRow("message only")
            << QStringLiteral("Sync fehlgeschlagen") << false
            << QStringLiteral("Sync fehlgeschlagen") << std::optional<QString>();
        QTest::newRow("message and error")
            << QStringLiteral("Sync fehlgeschlagen") << true << QString()
            << std::optional<QString>(QStringLiteral("Sync fehlgeschlagen"));
        QTest::newRow("empty message and error")
            << QString() << true << QString() << std::optional<QString>();
    }

    void errorBecomesAReport()
    {
        QFETCH(QString, message);
        QFETCH(bool, withError);
        QFETCH(QString, expectedMessage);
        QFETCH(std::optional<QString>, expectedHint);
        const std::exception_ptr error =
            withError ? std::make_exception_ptr(NetworkError(QStringLiteral("offline"))) : nullptr;
        KxLogger::error(message, error);

        // Reports are sent in the background, so the test polls up to 10 seconds for exactly one
        // event id at the server.
        QTRY_COMPARE_WITH_TIMEOUT(reportedEventIds(*m_server).size(), 1, 10000);
        const auto envelope = CrashReportEnvelope::parse(m_server->requests().first().body);
        QVERIFY(envelope);
        if (expectedMessage.isEmpty()) {
            QCOMPARE(envelope->exceptionType(), QStringLiteral("NetworkError"));
            QCOMPARE(envelope->exceptionValue(), QStringLiteral("offline"));
            QVERIFY(!envelope->message());
        } else {
            QCOMPARE(envelope->message(), expectedMessage);
            QVERIFY(envelope->exceptionType().isEmpty());
        }
        QCOMPARE(envelope->extra("kx_hint"), expectedHint);
    }

    void blankErrorMessageSendsNothing()
    {
        const auto http = countPosts();
        // A message of only spaces counts as blank and starts no request, while marker starts
        // exactly one, counted before error returns.
        KxLogger::error(QStringLiteral("   "));
        QCOMPARE(http->started, 0);
        KxLogger::error(QStringLiteral("marker"));
        QCOMPARE(http->started, 1);
        QTRY_COMPARE_WITH_TIMEOUT(reportedEventIds(*m_server).size(), 1, 10000);
        const auto envelope = CrashReportEnvelope::parse(m_server->requests().first().body);
        QVERIFY(envelope);
        QCOMPARE(envelope->message(), QStringLiteral("marker"));
    }

    void errorDoesNotWaitForTheService()
    {
        // clear drops earlier replies on the envelope route and noAnswer makes the server never
        // reply, so error must return without waiting for the request.
        m_server->route("POST", crashReportEnvelopePath()).clear().reply(FixtureReply::noAnswer());
        KxLogger::error(QStringLiteral("Service hängt"));
        // Back here with the request not even sent; the service never answers it.
        QCOMPARE(m_server->requests().size(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(reportedEventIds(*m_server).size(), 1, 10000);
        // The request still arrives later and carries a parseable envelope.
        QVERIFY(CrashReportEnvelope::parse(m_server->requests().first().body));
    }

    void disabledEndpointReportsNothing()
    {
        const auto http = std::make_shared<CountingHttpClient>();
        CrashReportOptions options = SentryBootstrap::defaultOptions();
        // With a dsn that is not an endpoint, neither the message form nor the exception form
        // starts a request on the injected client.
        options.dsn = QStringLiteral("not-configured");
        options.httpClient = http;
        SentryBootstrap::configure(options);
        KxLogger::error(QStringLiteral("nicht gesendet"));
        KxLogger::error(QStringLiteral("auch nicht"),
                        std::make_exception_ptr(StateError(QStringLiteral("x"))));
        QCOMPARE(http->started, 0);
    }

private:
    // Each call installs a new counting client for the current server, so its count starts at zero
    // for the calling test.
    std::shared_ptr<CountingHttpClient> countPosts()
    {
        auto http = std::make_shared<CountingHttpClient>();
        sendCrashReportsTo(*m_server, http);
        return http;
    }

    // Created in init and released in cleanup, so each test gets a fresh request log.
    std::unique_ptr<FixtureHttpServer> m_server;
};

QTEST_GUILESS_MAIN(KxLoggerTest)
#include "tst_kx_logger.moc"
