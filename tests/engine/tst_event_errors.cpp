// Errors that escape an event handler or a slot of the engine's application: the application's
// hook reports them as uncaught errors, and the event loop goes on.
#include "engine_test_support.h"

#include "app/engine/event_errors.h"

#include "core/async/uncaught_errors.h"
#include "core/errors.h"
#include "core/logging/sentry_bootstrap.h"

#include "support/coro_test.h"
#include "support/crash_report_envelope.h"
#include "support/fixture_http_server.h"

#include <QApplication>
#include <QEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <memory>
#include <stdexcept>

using namespace quorrel;
using namespace quorrel::test;

namespace {

// The three kinds of throw the reports tell apart: a core error, a standard exception, and a value
// that is not an exception at all.
enum class Thrown { programError, standardException, somethingElse };

// Every case throws; the last throw keeps the function from returning for a value outside the
// enum's three cases.
[[noreturn]] void throwKind(Thrown kind)
{
    switch (kind) {
    case Thrown::programError:
        throw core::StateError(QStringLiteral("im Ereignis"));
    case Thrown::standardException:
        throw std::runtime_error("im Ereignis");
    case Thrown::somethingElse:
        throw 42;
    }
    throw 0;
}

// Throws from its own event handler for the events of one type.
class ThrowingReceiver final : public QObject
{
public:
    // Only events of this user type throw; all other events take QObject's usual path.
    static constexpr QEvent::Type throwingType = QEvent::Type(QEvent::User + 7);
    Thrown kind = Thrown::programError;
    // Counts throwing events that reached the handler, so a test can tell the handler ran before
    // its throw.
    int delivered = 0;

    // For throwingType it counts the event, then throws instead of returning.
    bool event(QEvent *event) override
    {
        if (event->type() != throwingType)
            return QObject::event(event);
        ++delivered;
        throwKind(kind);
    }
};

// Parses every recorded request body as a crash report and returns the first whose exception type
// matches; bodies that do not parse are skipped, and nullopt comes back when none match.
std::optional<CrashReportEnvelope> reportOfType(const FixtureHttpServer &server, const QString &type)
{
    for (const RecordedRequest &request : server.requests()) {
        auto envelope = CrashReportEnvelope::parse(request.body);
        if (envelope && envelope->exceptionType() == type)
            return envelope;
    }
    return std::nullopt;
}

} // namespace

class EventErrorsTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // main lets the engine make the application object; QPushButton needs it to be a
        // QApplication.
        QVERIFY2(qobject_cast<QApplication *>(QCoreApplication::instance()),
                 "the engine made no application object");
        m_server = std::make_unique<FixtureHttpServer>();
        QVERIFY(m_server->isListening());
        sendCrashReportsTo(*m_server);
        // As the program starts: crash reports first, then the application hands its event
        // errors to the uncaught-error hook.
        QVERIFY(runTask(core::SentryBootstrap::run([]() -> QCoro::Task<> { co_return; })));
        // Installs the application's hook, so later event and slot errors go to the uncaught-error
        // handler and from there to the fixture server.
        app::reportEventErrorsAsUncaught();
    }

    // Forgets earlier reports, so reportOfType sees only those of the current test.
    void init() { m_server->clearRequests(); }

    // Rows cover a timer slot, a posted event, a sent event and a button click. Core errors report
    // their type name, std::runtime_error its class name, and a thrown non-exception UnknownError
    // with an empty value.
    void errorsOfEventsReachTheCrashReports_data()
    {
        QTest::addColumn<QString>("delivery");
        QTest::addColumn<Thrown>("kind");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("value");
        const struct
        {
            const char *delivery;
            Thrown kind;
            const char *type;
            const char *value;
        } rows[] = {
            {"timer slot", Thrown::programError, "StateError", "im Ereignis"},
            {"timer slot", Thrown::standardException, "std::runtime_error", "im Ereignis"},
            {"posted event", Thrown::programError, "StateError", "im Ereignis"},
            {"posted event", Thrown::somethingElse, "UnknownError", ""},
            {"sent event", Thrown::standardException, "std::runtime_error", "im Ereignis"},
            {"button click", Thrown::programError, "StateError", "im Ereignis"},
        };
        for (const auto &row : rows)
            QTest::addRow("%s, %s", row.delivery, row.type)
                << QString::fromLatin1(row.delivery) << row.kind << QString::fromLatin1(row.type)
                << QString::fromUtf8(row.value);
    }

    void errorsOfEventsReachTheCrashReports()
    {
        QFETCH(QString, delivery);
        QFETCH(Thrown, kind);
        QFETCH(QString, type);
        QFETCH(QString, value);
        ThrowingReceiver receiver;
        receiver.kind = kind;
        QPushButton button(QStringLiteral("Los"));
        // Connected in every row, but only the button row clicks it.
        connect(&button, &QPushButton::clicked, &receiver, [kind] { throwKind(kind); });

        bool sentReturned = false;
        if (delivery == QLatin1String("timer slot")) {
            // A zero-delay single shot runs the throwing lambda later, from the event loop, with
            // receiver as context.
            QTimer::singleShot(0, &receiver, [kind] { throwKind(kind); });
        } else if (delivery == QLatin1String("posted event")) {
            // postEvent takes ownership of the heap event; the throw happens when the loop
            // delivers it.
            QCoreApplication::postEvent(&receiver, new QEvent(ThrowingReceiver::throwingType));
        } else if (delivery == QLatin1String("sent event")) {
            QEvent event(ThrowingReceiver::throwingType);
            // The sender gets "not handled" back and goes on.
            QVERIFY(!QCoreApplication::sendEvent(&receiver, &event));
            sentReturned = true;
            QCOMPARE(receiver.delivered, 1);
        } else {
            // The button is shown and exposed before it is clicked.
            button.show();
            QVERIFY(QTest::qWaitForWindowExposed(&button));
            QTest::mouseClick(&button, Qt::LeftButton);
        }

        // The report travels over HTTP, so the test waits up to 10 s for it to arrive.
        QTRY_VERIFY_WITH_TIMEOUT(reportOfType(*m_server, type), 10000);
        const auto report = reportOfType(*m_server, type);
        QCOMPARE(report->exceptionValue(), value);
        // Errors from events are reported at level "error".
        QCOMPARE(core::requireString(report->event, "level"), QStringLiteral("error"));
        // In the sent-event row, the sendEvent call came back instead of ending the test.
        QVERIFY(delivery != QLatin1String("sent event") || sentReturned);

        // The loop goes on: later events are delivered as usual.
        bool later = false;
        QTimer::singleShot(0, &receiver, [&later] { later = true; });
        QTRY_VERIFY_WITH_TIMEOUT(later, 10000);
    }

    // Another hook in the chain sees the error too, after the report.
    void previousHandlerStillHearsTheError()
    {
        QStringList heard;
        // setUncaughtErrorHandler returns the previous handler; swapping in an empty one hands
        // back the reporting hook so it can be wrapped.
        core::UncaughtErrorHandler reporting = core::setUncaughtErrorHandler({});
        QVERIFY(reporting);
        // The wrapper records each message, then passes the error on to the reporting hook.
        core::setUncaughtErrorHandler([&heard, reporting](std::exception_ptr error) {
            heard << core::describeException(error).message;
            return reporting(error);
        });
        ThrowingReceiver receiver;
        QCoreApplication::postEvent(&receiver, new QEvent(ThrowingReceiver::throwingType));
        QTRY_COMPARE_WITH_TIMEOUT(heard, QStringList{QStringLiteral("im Ereignis")}, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(reportOfType(*m_server, QStringLiteral("StateError")), 10000);
        // Restores the reporting hook for the tests that follow.
        core::setUncaughtErrorHandler(reporting);
    }

    // Without the application's hook the engine still keeps running and says what happened.
    void withoutTheHookTheConsoleHearsIt()
    {
        // Clears the engine's event-error callback, so the engine falls back to a critical log
        // line.
        qe_set_event_error_callback(nullptr, nullptr);
        ThrowingReceiver receiver;
        // Declared before the send, so the expected critical message does not fail the test.
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression("^qengine: an event handler threw .*: im Ereignis$"));
        QEvent event(ThrowingReceiver::throwingType);
        QVERIFY(!QCoreApplication::sendEvent(&receiver, &event));
        QCOMPARE(receiver.delivered, 1);
        // Reinstalls the application's hook.
        app::reportEventErrorsAsUncaught();
    }

private:
    std::unique_ptr<FixtureHttpServer> m_server;
};

int main(int argc, char **argv)
{
    // The engine makes the application object, as it does in the program.
    const ProjectForTest project;
    // Created before qExec, since the engine makes the application object the test needs.
    QeEngine *engine = qe_engine_create(project.get());
    // Without an engine no test can run, so main exits with 1.
    if (!engine) {
        std::fputs("the engine could not be created\n", stderr);
        return 1;
    }
    int result = 0;
    {
        // The inner scope destroys the test object and its fixture server before the engine goes.
        EventErrorsTest test;
        result = QTest::qExec(&test, argc, argv);
    }
    qe_engine_destroy(engine);
    return result;
}

#include "tst_event_errors.moc"
