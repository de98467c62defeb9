/*
 * Runs the async helpers on a real Qt event loop: detached tasks and the uncaught-error hook,
 * SharedTask joining overlapping runs onto one piece of work, ProgressStream as a buffered queue
 * read by a coroutine, and LifetimeGuard tokens that let a coroutine see whether its object still
 * exists. Waits come from real single-shot timers through delay(). runTask drives a task to its
 * end, while the QTRY_ macros spin the loop for detached work. cleanup() clears the process-wide
 * error handler after each test, so one test's hook cannot catch another test's failures.
 */
#include "core/async/detached_task.h"
#include "core/async/lifetime_guard.h"
#include "core/async/progress_stream.h"
#include "core/async/shared_task.h"
#include "core/async/uncaught_errors.h"
#include "core/errors.h"
#include "support/coro_test.h"

#include <QCoroTimer>
#include <QTest>

#include <memory>
#include <optional>

using namespace quorrel::core;
using quorrel::test::processEventsFor;
using quorrel::test::runTask;
using namespace std::chrono_literals;

namespace {

// Suspends on a single-shot QTimer held in the coroutine frame, so the timer stays alive across
// the co_await and the caller is resumed by the timer's timeout from the event loop.
QCoro::Task<> delay(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}

// Counts its wake-ups into a counter of its own; a coroutine that wrote after the object's end
// would write into freed memory (and the address sanitizer build would stop there).
class Sleeper
{
public:
    explicit Sleeper(int &wakeUps)
        : m_wakeUps(&wakeUps)
    {}

    QCoro::Task<bool> sleepThenCount(std::chrono::milliseconds duration)
    {
        // The token is taken before the suspension, while the object surely lives; after the delay
        // `this` may be gone, and only the token can tell.
        const auto alive = m_lifetime.token();
        co_await delay(duration);
        // After the wait, only the token and locals are read; m_wakeUps is touched only while the
        // guard lives. In the destroyed-while-waiting row this returns false and the counter stays
        // 0.
        if (!alive)
            co_return false;
        ++*m_wakeUps;
        co_return true;
    }

private:
    // Points at a counter owned by the test, which outlives the Sleeper in both data rows.
    int *m_wakeUps;
    // Destroyed with the Sleeper, which turns the tokens it handed out false (see
    // tokenOutlivesItsGuard).
    LifetimeGuard m_lifetime;
};

} // namespace

class AsyncTest : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { setUncaughtErrorHandler({}); }

    void detachedFailureReachesTheHook()
    {
        QStringList seen;
        // The hook returns true to mark the error as handled.
        setUncaughtErrorHandler([&](std::exception_ptr error) {
            seen << describeException(error).message;
            return true;
        });
        detach([]() -> QCoro::Task<> {
            co_await delay(5ms);
            throw StateError(QStringLiteral("late failure"));
        }());
        // The task throws only after its 5ms delay, so nothing has reached the hook right after
        // detach(); QTRY_COMPARE then spins the event loop until the failure arrives.
        QVERIFY(seen.isEmpty());
        QTRY_COMPARE(seen, QStringList{QStringLiteral("late failure")});
    }

    void detachedTaskRunsToTheEnd()
    {
        bool finished = false;
        // The flag is passed as a parameter rather than captured, so the reference lives in the
        // coroutine frame; a capture would live in the temporary lambda object, which is gone once
        // this full expression ends.
        detach([](bool &flag) -> QCoro::Task<> {
            co_await delay(5ms);
            flag = true;
        }(finished));
        QTRY_VERIFY(finished);
    }

    void sharedTaskStartsTheWorkOnce()
    {
        SharedTask<int> shared;
        int starts = 0;
        auto work = [&]() -> QCoro::Task<int> {
            ++starts;
            co_await delay(20ms);
            co_return 7;
        };
        // All three run() calls happen before the first co_await, while the first run is still in
        // its 20ms delay, so the second and third join it. The sum 7 + 7 + 7 = 21 together with
        // starts == 1 shows one shared run.
        auto all = [&]() -> QCoro::Task<int> {
            auto a = shared.run(work);
            auto b = shared.run(work);
            auto c = shared.run(work);
            // Sampled before any await; if it were false the result would be -1, and the
            // comparison with 21 would fail.
            const bool running = shared.isRunning();
            co_return running ? (co_await a) + (co_await b) + (co_await c) : -1;
        };
        QCOMPARE(runTask(all()), 21);
        QCOMPARE(starts, 1);
        QVERIFY(!shared.isRunning());
        // Once the shared run has ended, a new run() starts the work again, so starts climbs to 2.
        QCOMPARE(runTask(shared.run(work)), 7);
        QCOMPARE(starts, 2);
    }

    void sharedTaskHandsTheSameErrorToEveryWaiter()
    {
        SharedTask<void> shared;
        int starts = 0;
        auto work = [&]() -> QCoro::Task<> {
            ++starts;
            co_await delay(10ms);
            throw NetworkError(QStringLiteral("offline"));
        };
        // Each waiter catches the NetworkError itself. Both returning "offline" while starts stays
        // 1 shows that the single failure is rethrown to every joined waiter.
        auto waiter = [&]() -> QCoro::Task<QString> {
            try {
                co_await shared.run(work);
            } catch (const NetworkError &e) {
                co_return e.message();
            }
            co_return QString();
        };
        auto both = [&]() -> QCoro::Task<QStringList> {
            auto first = waiter();
            auto second = waiter();
            QStringList messages;
            messages << co_await first;
            messages << co_await second;
            co_return messages;
        };
        QCOMPARE(runTask(both()), (QStringList{QStringLiteral("offline"), QStringLiteral("offline")}));
        QCOMPARE(starts, 1);
    }

    void everyWaiterGetsTheWholeValue()
    {
        SharedTask<QString> shared;
        // The second waiter must also receive the full "token", not a value left empty by the
        // first waiter.
        auto work = []() -> QCoro::Task<QString> {
            co_await delay(5ms);
            co_return QStringLiteral("token");
        };
        auto both = [&]() -> QCoro::Task<QStringList> {
            auto first = shared.run(work);
            auto second = shared.run(work);
            QStringList values;
            values << co_await first;
            values << co_await second;
            co_return values;
        };
        QCOMPARE(runTask(both()), (QStringList{QStringLiteral("token"), QStringLiteral("token")}));
    }

    void forgottenRunEndsForItsOwnWaiters()
    {
        SharedTask<int> shared;
        int starts = 0;
        auto work = [&]() -> QCoro::Task<int> {
            // The first run gets number 1 and a 10ms wait, the second gets number 2 and 60ms, so
            // the forgotten run ends well before the new one.
            const int number = ++starts;
            co_await delay(number == 1 ? 10ms : 60ms);
            co_return number;
        };
        auto all = [&]() -> QCoro::Task<QList<int>> {
            auto first = shared.run(work);
            // forget() lets go of the running task: isRunning turns false at once (value 0), yet
            // first still completes with 1 for its own waiter.
            shared.forget();
            QList<int> values;
            values << (shared.isRunning() ? -1 : 0);
            auto second = shared.run(work);
            // joined starts no work; it attaches to second's run, so both yield 2 and starts stays
            // 2.
            auto joined = shared.run(work);
            values << co_await first;
            // The forgotten run ended; the one after it is still under way.
            values << (shared.isRunning() ? 1 : 0);
            values << co_await second;
            values << co_await joined;
            co_return values;
        };
        // Trace: 0 after forget, 1 from first, 1 because second is still in its 60ms wait, then 2
        // and 2.
        QCOMPARE(runTask(all()), (QList<int>{0, 1, 1, 2, 2}));
        QCOMPARE(starts, 2);
        QVERIFY(!shared.isRunning());
    }

    void sharedTaskThatCompletesAtOnce()
    {
        SharedTask<QString> shared;
        // Work that finishes without ever suspending must still leave shared idle afterwards.
        auto work = []() -> QCoro::Task<QString> { co_return QStringLiteral("ready"); };
        QCOMPARE(runTask(shared.run(work)), QStringLiteral("ready"));
        QVERIFY(!shared.isRunning());
    }

    void streamBuffersUntilTheListenerReads()
    {
        // The pushes and close() come before any reader exists; the stream buffers them, so next()
        // yields 1, then 2, then an empty optional that ends the loop.
        auto stream = std::make_shared<ProgressStream<int>>();
        stream->push(1);
        stream->push(2);
        stream->close();
        // The shared_ptr is taken by value, so the coroutine frame keeps the stream alive while it
        // reads.
        auto drain = [](std::shared_ptr<ProgressStream<int>> s) -> QCoro::Task<QList<int>> {
            QList<int> seen;
            while (auto record = co_await s->next())
                seen << *record;
            co_return seen;
        };
        QCOMPARE(runTask(drain(stream)), (QList<int>{1, 2}));
    }

    void streamResumesItsListenerFromTheEventLoop()
    {
        auto stream = std::make_shared<ProgressStream<QString>>();
        QStringList seen;
        bool ended = false;
        detach([](std::shared_ptr<ProgressStream<QString>> s, QStringList &out,
                  bool &done) -> QCoro::Task<> {
            while (auto record = co_await s->next())
                out << *record;
            done = true;
        }(stream, seen, ended));
        stream->push(QStringLiteral("a"));
        // Not delivered inside push(): the producer's call finishes first.
        QVERIFY(seen.isEmpty());
        stream->push(QStringLiteral("b"));
        QTRY_COMPARE(seen, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        // Buffered records are delivered, but the loop keeps waiting for more until close(); only
        // then does next() give no record and set done.
        QVERIFY(!ended);
        stream->close();
        QTRY_VERIFY(ended);
    }

    void streamOutlivesItsProducer()
    {
        auto drain = []() -> QCoro::Task<int> {
            auto stream = std::make_shared<ProgressStream<int>>();
            // The producer holds only a weak_ptr, so the stream's life depends on the reader
            // alone; lock() gives nothing once the reader's stream is gone.
            detach([](std::weak_ptr<ProgressStream<int>> weak) -> QCoro::Task<> {
                co_await delay(5ms);
                if (auto s = weak.lock()) {
                    s->push(3);
                    s->close();
                }
            }(stream));
            int sum = 0;
            while (auto record = co_await stream->next())
                sum += *record;
            co_return sum;
        };
        QCOMPARE(runTask(drain()), 3);
    }

    void coroutineSeesWhetherItsObjectLives_data()
    {
        QTest::addColumn<bool>("destroyWhileWaiting");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("wakeUps");
        QTest::newRow("object lives") << false << true << 1;
        QTest::newRow("object destroyed while waiting") << true << false << 0;
    }

    void coroutineSeesWhetherItsObjectLives()
    {
        QFETCH(bool, destroyWhileWaiting);
        QFETCH(bool, result);
        QFETCH(int, wakeUps);
        int counted = 0;
        auto sleeper = std::make_unique<Sleeper>(counted);
        auto task = sleeper->sleepThenCount(5ms);
        // The task must be suspended in its delay, so the reset below happens mid-wait and not
        // after the count.
        QVERIFY(!task.isReady());
        if (destroyWhileWaiting)
            sleeper.reset();
        // runTask owns the coroutine frame; with the Sleeper destroyed, the coroutine still
        // resumes, and then it reads only its token.
        QCOMPARE(runTask(std::move(task)), result);
        QCOMPARE(counted, wakeUps);
    }

    void tokenOutlivesItsGuard()
    {
        // Held outside the block so the token outlives the guard that issued it.
        std::optional<LifetimeGuard::Token> token;
        {
            const LifetimeGuard guard;
            token = guard.token();
            QVERIFY(bool(*token));
        }
        // Once the guard's scope has ended, the token tests false.
        QVERIFY(!*token);
    }

    void copiedGuardHasALifetimeOfItsOwn()
    {
        auto original = std::make_unique<LifetimeGuard>();
        // A copied guard has its own lifetime: destroying the original turns only the original's
        // tokens false, and the copy's token stays true.
        const LifetimeGuard copy = *original;
        const auto ofOriginal = original->token();
        const auto ofCopy = copy.token();
        original.reset();
        QVERIFY(!ofOriginal);
        QVERIFY(bool(ofCopy));
    }
};

QTEST_GUILESS_MAIN(AsyncTest)
#include "tst_async.moc"
