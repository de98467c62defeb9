/*
 * Checks how an OperationReporter, which produces records and a final result, works with the
 * OperationSession it hands out, which a reader drains with co_await next() until it yields
 * nothing. The tests expect records to queue in order and the session to end only after finish.
 * Dropping a reporter ends the operation as failed with producerGoneReason(), adding the record
 * type's failedRecord when it has one. cancel runs the accepted handler at most once and never
 * after the end. Reports and finishes after the end are dropped and logged as "[Operation]"
 * warnings. Listener and WarningLog watch these through the event loop and the logger.
 */
#include "core/async/detached_task.h"
#include "core/async/operation.h"
#include "core/logging/kx_logger.h"
#include "support/coro_test.h"

#include <QTest>

using namespace quorrel::core;
using quorrel::test::processEventsFor;
using quorrel::test::runTask;
using namespace std::chrono_literals;

namespace {

// A record type whose failed record carries the reason.
struct Step
{
    QString text;
    bool failed = false;

    // The reporter appends this record when it goes away, so a Step listener sees the failure
    // reason as its last record, prefixed "failed: " by Listener.
    static std::optional<Step> failedRecord(const QString &reason) { return Step{reason, true}; }
    bool operator==(const Step &other) const = default;
};

// A record type that ends without a record of its own when its producer goes away.
struct Tick
{
    int value = 0;
    // Returning nullopt adds no closing record, so the session simply ends after the records
    // already queued, as aRecordTypeWithoutAFailedRecordJustEnds expects.
    static std::optional<Tick> failedRecord(const QString &) { return std::nullopt; }
};

// Reads a session to its end from the event loop, as a listener of a view would.
struct Listener
{
    QStringList seen;
    bool ended = false;

    void listen(OperationSession<Step> session)
    {
        // The coroutine takes the session by value and the listener by raw pointer, so the
        // listener must stay alive until ended is set; each test keeps it on the stack past its
        // QTRY_VERIFY. detach starts the task without anyone awaiting it.
        detach([](OperationSession<Step> running, Listener *self) -> QCoro::Task<> {
            // next() yields nullopt once the operation has ended and its queued records are
            // drained, which ends the loop and marks the listener ended.
            while (const std::optional<Step> step = co_await running.next())
                self->seen << (step->failed ? u"failed: "_qs : QString()) + step->text;
            self->ended = true;
        }(std::move(session), this));
    }
};

// The warnings the operation code logged while it lives.
struct WarningLog
{
    QStringList messages;
    // The lambda captures this and the subscription lives as long as the WarningLog, so only
    // warnings logged while a test's log is in scope are counted.
    LogSubscription subscription = KxLogger::addListener([this](const LogRecord &record) {
        if (record.level == LogLevel::Warning && record.message.startsWith(u"[Operation]"_qs))
            messages << record.message;
    });
};

} // namespace

class OperationTest : public QObject
{
    Q_OBJECT
private slots:
    void recordsArriveInOrderAndTheResultAfterThem()
    {
        OperationReporter<Step> reporter;
        const OperationSession<Step> session = reporter.session();
        Listener listener;
        listener.listen(session);
        reporter.report({u"download"_qs});
        reporter.report({u"verify"_qs});
        // Reported records alone do not finish the session or give it a result.
        QVERIFY(!session.isFinished());
        QVERIFY(!session.result());
        reporter.finish(OperationResult::succeeded());
        // finish sets the result at once, but the listener only drains on later event loop turns,
        // hence QTRY_VERIFY.
        QVERIFY(session.isFinished());
        QTRY_VERIFY(listener.ended);
        QCOMPARE(listener.seen, (QStringList{u"download"_qs, u"verify"_qs}));
        QCOMPARE(session.result(), std::optional(OperationResult::succeeded()));
    }

    void aProducerThatGoesAwayEndsTheOperationAsFailed_data()
    {
        QTest::addColumn<bool>("listenerWaits");
        // Both rows must give the same outcome, whether the listener is already awaiting next() or
        // starts reading after the reporter is gone.
        QTest::newRow("listener waiting") << true;
        QTest::newRow("listener reads later") << false;
    }

    void aProducerThatGoesAwayEndsTheOperationAsFailed()
    {
        QFETCH(bool, listenerWaits);
        WarningLog log;
        // Held in an optional so reset() can destroy the reporter mid-test, playing a producer
        // that goes away without finishing.
        auto reporter = std::make_optional<OperationReporter<Step>>();
        const OperationSession<Step> session = reporter->session();
        Listener listener;
        if (listenerWaits)
            listener.listen(session);
        reporter->report({u"download"_qs});
        // Gives an already waiting listener time to take "download" before the reporter goes.
        processEventsFor(10ms);

        // Destroying an unfinished reporter fails the operation with producerGoneReason(), appends
        // Step's failed record after "download", and logs one warning.
        reporter.reset();
        if (!listenerWaits)
            listener.listen(session);
        QTRY_VERIFY(listener.ended);
        QCOMPARE(listener.seen,
                 (QStringList{u"download"_qs, u"failed: "_qs + producerGoneReason()}));
        QCOMPARE(session.result(),
                 std::optional(OperationResult::failed(producerGoneReason())));
        QVERIFY(!session.canCancel());
        QCOMPARE(log.messages.size(), 1);
    }

    void aRecordTypeWithoutAFailedRecordJustEnds()
    {
        auto reporter = std::make_optional<OperationReporter<Tick>>();
        const OperationSession<Tick> session = reporter->session();
        reporter->report({1});
        reporter->report({2});
        reporter.reset();
        // runTask drives the coroutine to completion; records 1 and 2, reported before the
        // reporter went, are still delivered, then next() yields nullopt.
        const auto values = runTask([](OperationSession<Tick> running) -> QCoro::Task<QList<int>> {
            QList<int> seen;
            while (const std::optional<Tick> tick = co_await running.next())
                seen << tick->value;
            co_return seen;
        }(session));
        QCOMPARE(values, (QList<int>{1, 2}));
        QCOMPARE(session.result()->outcome, OperationOutcome::Failed);
    }

    void movingAReporterKeepsItsOperation()
    {
        OperationReporter<Step> first;
        const OperationSession<Step> session = first.session();
        OperationReporter<Step> moved(std::move(first));
        { OperationReporter<Step> gone(std::move(first)); } // moved-from: ends nothing
        QVERIFY(!session.isFinished());
        moved.finish(OperationResult::cancelled());
        QCOMPARE(session.result(), std::optional(OperationResult::cancelled()));

        // Assigning over a running reporter lets go of its operation, which then fails.
        OperationReporter<Step> replaced;
        const OperationSession<Step> dropped = replaced.session();
        // Move-assigning drops the old operation, which ends as failed, while replaced now holds a
        // fresh, unfinished operation.
        replaced = OperationReporter<Step>();
        QCOMPARE(dropped.result()->outcome, OperationOutcome::Failed);
        QVERIFY(!replaced.session().isFinished());
    }

    void cancelAsksOnceAndNeverAfterTheEnd_data()
    {
        QTest::addColumn<bool>("cancellable");
        QTest::addColumn<bool>("endedBefore");
        QTest::addColumn<int>("calls");
        QTest::addColumn<int>("handlerRuns");
        QTest::addColumn<bool>("requested");
        // "three times" still runs the handler once; "after the end" and "not cancellable" run it
        // zero times and leave cancelRequested false.
        QTest::newRow("once") << true << false << 1 << 1 << true;
        QTest::newRow("three times") << true << false << 3 << 1 << true;
        QTest::newRow("after the end") << true << true << 2 << 0 << false;
        QTest::newRow("not cancellable") << false << false << 2 << 0 << false;
    }

    void cancelAsksOnceAndNeverAfterTheEnd()
    {
        QFETCH(bool, cancellable);
        QFETCH(bool, endedBefore);
        QFETCH(int, calls);
        QFETCH(int, handlerRuns);
        QFETCH(bool, requested);
        OperationReporter<Step> reporter;
        int runs = 0;
        if (cancellable)
            reporter.acceptCancel([&runs] { ++runs; });
        const OperationSession<Step> session = reporter.session();
        QCOMPARE(session.canCancel(), cancellable);
        if (endedBefore)
            reporter.finish(OperationResult::succeeded());
        for (int i = 0; i < calls; ++i)
            session.cancel();
        QCOMPARE(runs, handlerRuns);
        QCOMPARE(reporter.cancelRequested(), requested);
        if (!endedBefore)
            reporter.finish(OperationResult::cancelled());
        // Once the operation has ended, cancel neither runs the handler again nor keeps canCancel
        // true.
        session.cancel();
        QCOMPARE(runs, handlerRuns);
        QVERIFY(!session.canCancel());
    }

    void aCancelHandlerMayEndTheOperationAtOnce()
    {
        OperationReporter<Step> reporter;
        // The handler reports and finishes from inside cancel, so the second cancel finds the
        // operation ended and "stopped" is seen only once.
        reporter.acceptCancel([&reporter] {
            reporter.report({u"stopped"_qs});
            reporter.finish(OperationResult::cancelled());
        });
        const OperationSession<Step> session = reporter.session();
        Listener listener;
        listener.listen(session);
        session.cancel();
        session.cancel();
        QTRY_VERIFY(listener.ended);
        QCOMPARE(listener.seen, QStringList{u"stopped"_qs});
        QCOMPARE(session.result(), std::optional(OperationResult::cancelled()));
    }

    void recordsAndEndsAfterTheEndAreDroppedAndLogged()
    {
        WarningLog log;
        OperationReporter<Step> reporter;
        const OperationSession<Step> session = reporter.session();
        Listener listener;
        listener.listen(session);
        reporter.report({u"last"_qs});
        reporter.finish(OperationResult::failed(u"disk full"_qs));
        // This report and the next finish come after the end; each is dropped and logs one
        // warning, giving the count of 2.
        reporter.report({u"late"_qs});
        reporter.finish(OperationResult::succeeded());
        QTRY_VERIFY(listener.ended);
        // Extra event loop time so a late record would have reached the listener if it were
        // delivered.
        processEventsFor(10ms);
        QCOMPARE(listener.seen, QStringList{u"last"_qs});
        QCOMPARE(session.result(), std::optional(OperationResult::failed(u"disk full"_qs)));
        QCOMPARE(log.messages.size(), 2);
    }

    void anEmptySessionHasNothing()
    {
        // A default-constructed session has no operation: it is invalid, cannot cancel, has no
        // result, and cancel does nothing.
        const OperationSession<Step> session;
        QVERIFY(!session.isValid());
        QVERIFY(!session.canCancel());
        session.cancel();
        QVERIFY(!session.result());
        // next() on an empty session resolves to nullopt immediately.
        QVERIFY(!runTask(session.next()));
    }

    void outcomesHaveNamesForTheLog()
    {
        QCOMPARE(outcomeName(OperationOutcome::Succeeded), u"Succeeded"_qs);
        QCOMPARE(outcomeName(OperationOutcome::Failed), u"Failed"_qs);
        QCOMPARE(outcomeName(OperationOutcome::Cancelled), u"Cancelled"_qs);
    }
};

QTEST_GUILESS_MAIN(OperationTest)
#include "tst_operation.moc"
