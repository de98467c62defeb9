/*
 * Tests the crash-report bootstrap against a local fixture HTTP server. With no DSN, run() only
 * runs the given task and installs nothing. With a DSN, it installs a message handler and an
 * uncaught-error handler that report errors and pass them to the handlers that were there before.
 * A child process shows that std::terminate still sends its fatal report and the one under way.
 * Because the hooks are process-wide and stay installed, the disabled rows run first, and
 * cleanup() restores the default options.
 */
#include "core/async/detached_task.h"
#include "core/async/uncaught_errors.h"
#include "core/errors.h"
#include "core/logging/sentry_bootstrap.h"
#include "support/coro_test.h"
#include "support/crash_report_envelope.h"
#include "support/fixture_http_server.h"
#include "support/test_child_path.h"

#include <QProcess>

#include <nlohmann/json.hpp>
#include <QCoroTimer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>

using namespace quorrel::core;
using namespace quorrel::test;
using namespace std::chrono_literals;

namespace {

// Stands in for a message handler that was installed before the crash reports started.
QStringList seenMessages;
// The handler in place before recordingHandler; messages are passed on to it so they still reach
// the test output.
QtMessageHandler testLibraryHandler = nullptr;

void recordingHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    seenMessages << message;
    if (testLibraryHandler)
        testLibraryHandler(type, context, message);
}

// Suspends on a single-shot QTimer kept in the coroutine frame; the caller is resumed by its
// timeout from the event loop.
QCoro::Task<> delay(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}

// Returns the first recorded request whose body parses as an envelope with this exception value;
// bodies that are not envelopes are skipped, and nullopt means none matched.
std::optional<CrashReportEnvelope> reportWithValue(const FixtureHttpServer &server,
                                                   const QString &value)
{
    for (const RecordedRequest &request : server.requests()) {
        auto envelope = CrashReportEnvelope::parse(request.body);
        if (envelope && envelope->exceptionValue() == value)
            return envelope;
    }
    return std::nullopt;
}

} // namespace

// The hooks are process-wide and stay once installed: the disabled cases run first.
class CrashReportHooksTest : public QObject
{
    Q_OBJECT
private slots:
    // Installed once: the crash-report hook, once in place, keeps it as the handler before it.
    void initTestCase() { testLibraryHandler = qInstallMessageHandler(recordingHandler); }
    // Puts the earlier handler back once all tests have run.
    void cleanupTestCase() { qInstallMessageHandler(testLibraryHandler); }

    void init()
    {
        seenMessages.clear();
        // A fresh server per test, so each test's request list starts empty.
        m_server = std::make_unique<FixtureHttpServer>();
        QVERIFY(m_server->isListening());
    }

    void cleanup()
    {
        setUncaughtErrorHandler({});
        // Back to the default options, so a test that sent reports to the server leaves no target
        // behind for the next test.
        SentryBootstrap::configure(SentryBootstrap::defaultOptions());
        m_server.reset();
    }

    void disabledRunInstallsNoHooks_data()
    {
        QTest::addColumn<QString>("dsn");
        // The sentinel, blank text and an empty string all count as no DSN.
        QTest::newRow("not-configured") << QStringLiteral("not-configured");
        QTest::newRow("blank") << QStringLiteral(" \t ");
        QTest::newRow("empty") << QString();
    }

    void disabledRunInstallsNoHooks()
    {
        QFETCH(QString, dsn);
        const auto http = std::make_shared<CountingHttpClient>();
        CrashReportOptions options = SentryBootstrap::defaultOptions();
        options.dsn = dsn;
        // A counting HTTP client: started staying 0 shows that nothing was sent.
        options.httpClient = http;
        SentryBootstrap::configure(options);
        QStringList uncaught;
        setUncaughtErrorHandler([&](std::exception_ptr error) {
            uncaught << describeException(error).message;
            return true;
        });

        bool ran = false;
        QVERIFY(runTask(SentryBootstrap::run([&]() -> QCoro::Task<> {
            co_await delay(1ms);
            ran = true;
        })));
        QVERIFY(ran);

        // Had run() installed its own message handler, reinstalling recordingHandler would return
        // that handler instead of recordingHandler itself.
        QVERIFY(qInstallMessageHandler(recordingHandler) == &recordingHandler);
        qCritical("Layout kaputt");
        // Reported directly; with no hook in between, it must reach the test's handler unchanged.
        reportUncaughtError(std::make_exception_ptr(StateError(QStringLiteral("spät"))));
        QCOMPARE(seenMessages, QStringList{QStringLiteral("Layout kaputt")});
        QCOMPARE(uncaught, QStringList{QStringLiteral("spät")});
        QCOMPARE(http->started, 0);
    }

    void enabledRunInstallsChainingHooks()
    {
        sendCrashReportsTo(*m_server);
        QStringList uncaught;
        setUncaughtErrorHandler([&](std::exception_ptr error) {
            uncaught << describeException(error).message;
            // Returns false, meaning not handled; the installed hook must still report the error
            // as handled (checked where the handler is called directly below).
            return false;
        });

        bool ran = false;
        QVERIFY(runTask(SentryBootstrap::run([&]() -> QCoro::Task<> {
            co_await delay(1ms);
            ran = true;
        })));
        QVERIFY(ran);

        // Framework hook: warnings only pass through, errors are reported and passed on.
        qWarning("nur eine Warnung");
        qCritical("Layout kaputt");
        // Both messages still reach the previous handler, but only the critical one becomes a
        // report, hence exactly one event id.
        QCOMPARE(seenMessages, (QStringList{QStringLiteral("nur eine Warnung"),
                                            QStringLiteral("Layout kaputt")}));
        QTRY_COMPARE_WITH_TIMEOUT(reportedEventIds(*m_server).size(), 1, 10000);
        const auto critical = reportWithValue(*m_server, QStringLiteral("Layout kaputt"));
        QVERIFY(critical);
        QCOMPARE(critical->exceptionType(), QStringLiteral("QtCritical"));
        QCOMPARE(requireString(critical->event, "level"), QStringLiteral("error"));
        // The report carries a non-empty stack_trace extra.
        QVERIFY(!critical->extra("stack_trace").value_or(QString()).isEmpty());

        // Platform hook: a detached task that threw is reported, passed on and handled, even
        // though the previous handler did not handle it.
        detach([]() -> QCoro::Task<> {
            co_await delay(1ms);
            throw StateError(QStringLiteral("spät"));
        }());
        QTRY_COMPARE_WITH_TIMEOUT(uncaught, QStringList{QStringLiteral("spät")}, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requests().size(), 2, 10000);
        const auto late = reportWithValue(*m_server, QStringLiteral("spät"));
        QVERIFY(late);
        QCOMPARE(late->exceptionType(), QStringLiteral("StateError"));
        // The hook handles the error itself, so no "Uncaught" line falls through to the message
        // handler.
        QVERIFY(!seenMessages.join(QLatin1Char('\n')).contains(QStringLiteral("Uncaught")));

        // Takes the installed handler out and calls it directly: it must return true although the
        // chained test handler returns false. It is then put back.
        UncaughtErrorHandler installed = setUncaughtErrorHandler({});
        QVERIFY(installed);
        QVERIFY(installed(std::make_exception_ptr(NetworkError(QStringLiteral("direkt")))));
        setUncaughtErrorHandler(installed);
        QTRY_VERIFY_WITH_TIMEOUT(reportWithValue(*m_server, QStringLiteral("direkt")), 10000);

        // Errors logged by Qt's own threads reach the service from the event loop.
        std::unique_ptr<QThread> thread(QThread::create([] { qCritical("aus einem Thread"); }));
        thread->start();
        // The thread is joined first; the report can only arrive afterwards, through the event
        // loop that the QTRY below spins.
        QVERIFY(thread->wait(10000));
        QTRY_VERIFY_WITH_TIMEOUT(reportWithValue(*m_server, QStringLiteral("aus einem Thread")),
                                 10000);

        // A second run does not stack the hooks: the message is passed on once.
        QVERIFY(runTask(SentryBootstrap::run([]() -> QCoro::Task<> { co_return; })));
        // Cleared so that the check below counts only this new message.
        seenMessages.clear();
        qCritical("noch einmal");
        QCOMPARE(seenMessages, QStringList{QStringLiteral("noch einmal")});
        QTRY_VERIFY_WITH_TIMEOUT(reportWithValue(*m_server, QStringLiteral("noch einmal")), 10000);
    }

    void terminateSendsWhatItCan_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("value");
        QTest::newRow("throw out of a noexcept function")
            << QStringLiteral("noexcept") << QStringLiteral("StateError")
            << QStringLiteral("am Ende");
        QTest::newRow("throw out of a slot") << QStringLiteral("slot") << QStringLiteral("StateError")
                                             << QStringLiteral("am Ende");
        QTest::newRow("terminate without an exception")
            << QStringLiteral("plain") << QStringLiteral("Terminate")
            << QStringLiteral("std::terminate was called without an exception");
    }

    // A real child that ends through std::terminate: the report of what ended it and the one
    // still under way both reach the service before the process is gone.
    void terminateSendsWhatItCan()
    {
        QFETCH(QString, how);
        QFETCH(QString, type);
        QFETCH(QString, value);
        // The helper program's path comes from QUORREL_TEST_HELPERS; it is empty when the tests
        // run outside ctest.
        const QString program = testChildProgram();
        QVERIFY2(!program.isEmpty(), "QUORREL_TEST_HELPERS is not set (run through ctest)");
        sendCrashReportsTo(*m_server);

        QProcess child;
        // Only standard output is forwarded; standard error stays readable, so the check below can
        // find the earlier terminate handler's text.
        child.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        // The child gets its mode, a DSN that points at this fixture, and the way it should reach
        // std::terminate.
        child.start(program, {QStringLiteral("terminate"), crashReportDsnFor(*m_server), how});
        // The fixture answers from this event loop, so the wait must keep it turning.
        QTRY_COMPARE_WITH_TIMEOUT(child.state(), QProcess::NotRunning, 30000);
        // std::terminate ends the child abnormally, so a crash exit is expected rather than a
        // normal one.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QVERIFY2(child.readAllStandardError().contains("terminate"),
                 "the previous terminate handler did not run");

        const auto fatal = reportWithValue(*m_server, value);
        QVERIFY(fatal);
        QCOMPARE(fatal->exceptionType(), type);
        QCOMPARE(requireString(fatal->event, "level"), QStringLiteral("fatal"));
        QVERIFY(!fatal->extra("stack_trace").value_or(QString()).isEmpty());
        // Some request must carry the message the child had under way; otherwise the report in
        // flight was lost.
        bool earlier = false;
        for (const RecordedRequest &request : m_server->requests()) {
            const auto envelope = CrashReportEnvelope::parse(request.body);
            earlier = earlier || (envelope && envelope->message() == QStringLiteral("vor dem Ende"));
        }
        QVERIFY2(earlier, "the report under way was lost");
    }

    void failingServiceLeavesTheHooksQuiet_data()
    {
        QTest::addColumn<bool>("dropped");
        QTest::newRow("500") << false;
        QTest::newRow("dropped connection") << true;
    }

    // A failed post must make no noise of its own: through the hook it would report itself.
    void failingServiceLeavesTheHooksQuiet()
    {
        QFETCH(bool, dropped);
        sendCrashReportsTo(*m_server);
        // clear() drops the route's earlier replies, so every post gets the failure chosen by the
        // data row.
        m_server->route("POST", crashReportEnvelopePath())
            .clear()
            .reply(dropped ? FixtureReply::droppedAtOnce() : FixtureReply::bytes("no", 500));
        const auto error = std::make_exception_ptr(NetworkError(QStringLiteral("offline")));
        // Both capture calls still finish with a true result although the post failed.
        QVERIFY(runTask(SentryBootstrap::captureException(error, QStringLiteral("hint"))));
        QVERIFY(runTask(SentryBootstrap::captureMessage(QStringLiteral("message"))));
        // At least the two posts reached the server, so the failure really was met.
        QVERIFY(m_server->requests().size() >= 2);
        QCOMPARE(seenMessages, QStringList());
    }

private:
    // Recreated in init() and destroyed in cleanup() for every test.
    std::unique_ptr<FixtureHttpServer> m_server;
};

QTEST_GUILESS_MAIN(CrashReportHooksTest)
#include "tst_crash_report_hooks.moc"
