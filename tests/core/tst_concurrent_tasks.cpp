/*
 * Tests runConcurrently. It takes task factories and a limit, keeps at most that many tasks
 * running, starts the next factory as soon as one ends, and returns one ConcurrentResult per input
 * in input order, each holding a value or the error that its start or its task threw. The tasks()
 * helper records starts and in-flight counts in a shared Flight, so the tests can check the limit
 * and the start order.
 */
#include "core/async/concurrent_tasks.h"
#include "core/errors.h"
#include "support/coro_test.h"

#include <QTest>
#include <QCoroTimer>
#include <QTimer>

using namespace quorrel::core;
using quorrel::test::runTask;
using namespace std::chrono_literals;

namespace {

QCoro::Task<> delay(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}

// Counts the tasks under way and the most that ever were.
struct Flight
{
    // now rises when a task begins and falls when its delay ends; most keeps the peak, which the
    // tests compare with the limit.
    int now = 0;
    int most = 0;
    QList<int> started;
};

// Task i waits longer the earlier it comes, so tasks end in the reverse of their order.
std::vector<std::function<QCoro::Task<QString>()>> tasks(int count, Flight &flight,
                                                         std::optional<int> throwing,
                                                         std::optional<int> failingStart)
{
    std::vector<std::function<QCoro::Task<QString>()>> starts;
    for (int i = 0; i < count; ++i) {
        starts.push_back([i, count, &flight, throwing,
                          failingStart]() -> QCoro::Task<QString> {
            // Thrown by the factory itself before any task exists, which exercises a failing
            // start.
            if (failingStart == i)
                throw StateError(u"no start %1"_qs.arg(i));
            // An immediately called lambda that takes everything as parameters, so the values and
            // the Flight reference live in the coroutine frame and not in the factory's closure.
            return [](int index, int total, Flight &f,
                      std::optional<int> fails) -> QCoro::Task<QString> {
                f.started << index;
                f.most = std::max(f.most, ++f.now);
                // Task i waits 2 * (count - i) ms: with 7 tasks, task 0 waits 14ms and task 6
                // waits 2ms.
                co_await delay(std::chrono::milliseconds(2 * (total - index)));
                --f.now;
                if (fails == index)
                    throw StateError(u"failed %1"_qs.arg(index));
                co_return u"result %1"_qs.arg(index);
            }(i, count, flight, throwing);
        });
    }
    return starts;
}

QStringList describe(const std::vector<ConcurrentResult<QString>> &results)
{
    QStringList lines;
    for (const ConcurrentResult<QString> &result : results) {
        try {
            // get() rethrows a stored error, which becomes an "error: ..." line.
            lines << result.get();
        } catch (const Error &error) {
            lines << u"error: "_qs + error.message();
        }
    }
    return lines;
}

} // namespace

// Registers std::optional<int> with Qt's meta-type system so it can be a QTest data column.
Q_DECLARE_METATYPE(std::optional<int>)

class ConcurrentTasksTest : public QObject
{
    Q_OBJECT
private slots:
    void runsAtMostKAndKeepsTheInputOrder_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("mostInFlight");
        QTest::newRow("tool check: 7 tasks, 3 at once") << 7 << 3 << 3;
        QTest::newRow("project details: 9 tasks, 4 at once") << 9 << 4 << 4;
        QTest::newRow("fewer tasks than the limit") << 2 << 4 << 2;
        QTest::newRow("one at a time") << 4 << 1 << 1;
        // A limit of 0 behaves like 1, so the tasks run one at a time.
        QTest::newRow("a limit of 0 counts as 1") << 3 << 0 << 1;
    }

    void runsAtMostKAndKeepsTheInputOrder()
    {
        QFETCH(int, count);
        QFETCH(int, limit);
        QFETCH(int, mostInFlight);
        Flight flight;
        const auto results = runTask(runConcurrently(
            tasks(count, flight, std::nullopt, std::nullopt), std::size_t(limit)));
        QStringList expected;
        QList<int> order;
        for (int i = 0; i < count; ++i) {
            expected << u"result %1"_qs.arg(i);
            order << i;
        }
        // Later tasks finish sooner, yet the results come back in input order.
        QCOMPARE(describe(results), expected);
        QCOMPARE(flight.most, mostInFlight);
        QCOMPARE(flight.now, 0);
        // Started in input order, each as soon as a place was free.
        QCOMPARE(flight.started, order);
    }

    void aFailingTaskKeepsItsErrorAndStopsNothing_data()
    {
        QTest::addColumn<std::optional<int>>("throwing");
        QTest::addColumn<std::optional<int>>("failingStart");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("task throws")
            << std::optional<int>(1) << std::optional<int>()
            << QStringList{u"result 0"_qs, u"error: failed 1"_qs, u"result 2"_qs, u"result 3"_qs,
                           u"result 4"_qs};
        QTest::newRow("start throws")
            << std::optional<int>() << std::optional<int>(3)
            << QStringList{u"result 0"_qs, u"result 1"_qs, u"result 2"_qs, u"error: no start 3"_qs,
                           u"result 4"_qs};
    }

    void aFailingTaskKeepsItsErrorAndStopsNothing()
    {
        QFETCH(std::optional<int>, throwing);
        QFETCH(std::optional<int>, failingStart);
        QFETCH(QStringList, expected);
        Flight flight;
        // With 5 tasks and a limit of 2, a throw in task 1 or a failed start of task 3 stops
        // nothing else; each result keeps its own slot.
        const auto results = runTask(runConcurrently(tasks(5, flight, throwing, failingStart), 2));
        QCOMPARE(describe(results), expected);
        for (std::size_t i = 0; i < results.size(); ++i)
            QCOMPARE(results[i].succeeded(), expected[qsizetype(i)].startsWith(u"result"_qs));
        // The peak is still 2: a failed start never adds to the in-flight count.
        QCOMPARE(flight.most, 2);
    }

    void emptyInputGivesNoResults()
    {
        // No factories give an empty result list.
        const auto results = runTask(
            runConcurrently(std::vector<std::function<QCoro::Task<QString>()>>{}, 3));
        QVERIFY(results.empty());
    }
};

QTEST_GUILESS_MAIN(ConcurrentTasksTest)
#include "tst_concurrent_tasks.moc"
