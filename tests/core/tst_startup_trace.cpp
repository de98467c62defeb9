/*
 * Checks that startup tracing, while switched off, leaves every wrapped call untouched. Phase
 * calls do nothing, and measure hands back exactly what the wrapped callable returns or throws:
 * plain values, move-only values, references, void, and QCoro tasks. Task cases hand the returned
 * task to the test helper runTask, which drives it to completion and yields its result or rethrows
 * its exception.
 */
#include "core/errors.h"
#include "core/startup_trace.h"

#include "support/coro_test.h"

#include <QCoroTimer>
#include <QTest>

#include <memory>

using namespace quorrel::core;
using namespace std::chrono_literals;

class StartupTraceTest : public QObject
{
    Q_OBJECT
private slots:
    void recorderIsDisabled()
    {
        QVERIFY(!StartupTrace::isEnabled());
        // The static switch and the disabled recorder both report off, so the calls below run in
        // that state.
        QVERIFY(!StartupTraceRecorder::disabled().isEnabled());
        // Recording phases has no effect and no failure.
        StartupTrace::started(u"registry");
        StartupTrace::event(u"context loaded");
        StartupTrace::completed(u"registry");
        // Recording phases must not switch tracing on as a side effect.
        QVERIFY(!StartupTrace::isEnabled());
    }

    void plainResultsPassThrough()
    {
        int calls = 0;
        // The first call gives ++calls = 1, so 1 * 21 = 21; calls is then 1, which shows the
        // callable ran exactly once.
        QCOMPARE(StartupTrace::measure([&] { return ++calls * 21; }), 21);
        QCOMPARE(calls, 1);

        // A unique_ptr cannot be copied, so this result has to be moved out of measure.
        auto owned = StartupTrace::measure([] { return std::make_unique<QString>("moved"); });
        QCOMPARE(*owned, QStringLiteral("moved"));

        int target = 1;
        // The explicit int & return type checks that measure keeps references: the address must be
        // target's own, not that of a copy.
        int &reference = StartupTrace::measure([&]() -> int & { return target; });
        QCOMPARE(&reference, &target);

        // A void callable still runs, taking calls from 1 to 2.
        StartupTrace::measure([&] { ++calls; });
        QCOMPARE(calls, 2);
    }

    void plainExceptionsPassThrough()
    {
        try {
            // The lambda declares an int return, so measure's type is int; the thrown error must
            // reach the catch intact, with its message and exit code.
            StartupTrace::measure(
                []() -> int { throw ProcessError("git", {"--version"}, "failed", 3); });
            QFAIL("the exception was swallowed");
        } catch (const ProcessError &error) {
            QCOMPARE(error.message(), QStringLiteral("failed"));
            QCOMPARE(error.exitCode(), 3);
        }
    }

    void taskResultsPassThrough()
    {
        bool started = false;
        QCoro::Task<int> task = StartupTrace::measure([&]() -> QCoro::Task<int> {
            started = true;
            co_await QCoro::sleepFor(1ms);
            co_return 7;
        });
        // started is already true before the task is awaited, so the coroutine body has run up to
        // its first suspension when measure returns.
        QVERIFY(started);
        QCOMPARE(quorrel::test::runTask(std::move(task)), 7);

        bool finished = false;
        // finished is set only after the sleep, so it shows the wrapped task was awaited to its
        // end and not just started.
        QVERIFY(quorrel::test::runTask(StartupTrace::measure([&]() -> QCoro::Task<> {
            co_await QCoro::sleepFor(1ms);
            finished = true;
        })));
        QVERIFY(finished);
    }

    void taskExceptionsPassThrough()
    {
        // The throw comes after a suspension, so measure returns normally and the exception
        // surfaces only when runTask awaits the task.
        auto failing = StartupTrace::measure([]() -> QCoro::Task<QString> {
            co_await QCoro::sleepFor(1ms);
            throw TimeoutError(QStringLiteral("too slow"));
        });
        try {
            quorrel::test::runTask(std::move(failing));
            QFAIL("the exception was swallowed");
        } catch (const TimeoutError &error) {
            QCOMPARE(error.message(), QStringLiteral("too slow"));
        }
    }
};

QTEST_GUILESS_MAIN(StartupTraceTest)
#include "tst_startup_trace.moc"
