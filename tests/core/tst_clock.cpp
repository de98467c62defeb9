/*
 * Tests the Clock abstraction. ManualClock fires scheduled timers only when advance() moves its
 * time, in due-time order, with now() set to each timer's due time while its callback runs.
 * SystemClock sleeps in real time and reports UTC. schedule() returns a handle that owns the
 * timer, and stopping or destroying it prevents later calls.
 */
#include "core/async/detached_task.h"
#include "core/platform/clock.h"
#include "support/coro_test.h"
#include "support/manual_clock.h"

#include <QTest>

using namespace quorrel::core;
using quorrel::test::ManualClock;
using namespace std::chrono_literals;

class ClockTest : public QObject
{
    Q_OBJECT
private slots:
    void manualTimersFireInTimeOrderAtTheirDueTime()
    {
        ManualClock clock;
        const QDateTime start = clock.now();
        QStringList fired;
        // late is scheduled first, but the 30s timer must still fire first; each callback records
        // the seconds since start at the moment it runs.
        auto late = clock.schedule(300s, [&] { fired << QStringLiteral("late@") + QString::number(start.secsTo(clock.now())); });
        auto early = clock.schedule(30s, [&] { fired << QStringLiteral("early@") + QString::number(start.secsTo(clock.now())); });
        clock.advance(29s);
        QVERIFY(fired.isEmpty());
        // A single 400s advance passes both due times: they fire at 30 and 300, and the clock ends
        // at 29 + 400 = 429 seconds.
        clock.advance(400s);
        QCOMPARE(fired, (QStringList{QStringLiteral("early@30"), QStringLiteral("late@300")}));
        QCOMPARE(start.secsTo(clock.now()), 429);
        QVERIFY(!early->isActive());
    }

    void periodicTimerRepeatsUntilStopped()
    {
        ManualClock clock;
        int beats = 0;
        auto heartbeat = clock.schedule(30s, [&] { ++beats; }, Clock::Repeat::Periodic);
        // 95s covers beats at 30, 60 and 90 seconds, hence 3.
        clock.advance(95s);
        QCOMPARE(beats, 3);
        heartbeat->stop();
        clock.advance(60s);
        QCOMPARE(beats, 3);
        QCOMPARE(clock.activeTimerCount(), 0);
    }

    void destroyingTheHandleStopsTheTimer()
    {
        ManualClock clock;
        int calls = 0;
        // The handle is dropped at once, so the timer never fires.
        clock.schedule(1s, [&] { ++calls; }).reset();
        clock.advance(2s);
        QCOMPARE(calls, 0);
    }

    void timerMayStopItselfAndScheduleAnother()
    {
        ManualClock clock;
        std::unique_ptr<ClockTimer> self, next;
        int nextCalls = 0;
        // The callback destroys its own periodic timer and schedules another from inside its
        // firing. advance() must survive this, and the new one-shot timer fires once within the
        // remaining 4s.
        self = clock.schedule(1s, [&] {
            self.reset();
            next = clock.schedule(1s, [&] { ++nextCalls; });
        }, Clock::Repeat::Periodic);
        clock.advance(5s);
        QCOMPARE(nextCalls, 1);
    }

    void sleepOnTheManualClockTakesNoRealTime()
    {
        ManualClock clock;
        bool woke = false;
        detach([](Clock &c, bool &flag) -> QCoro::Task<> {
            co_await c.sleep(300s);
            flag = true;
        }(clock, woke));
        // A sleep on the manual clock ends only when advance() reaches its due time: nothing at
        // 299s, woken at exactly 300s.
        clock.advance(299s);
        QVERIFY(!woke);
        clock.advance(1s);
        QVERIFY(woke);
    }

    void systemClockSleeps()
    {
        SystemClock clock;
        const QDateTime before = clock.now();
        QVERIFY(quorrel::test::runTask(clock.sleep(20ms)));
        QVERIFY(clock.now() >= before);
        // SystemClock reports its time in UTC.
        QCOMPARE(clock.now().timeSpec(), Qt::UTC);
    }
};

QTEST_GUILESS_MAIN(ClockTest)
#include "tst_clock.moc"
