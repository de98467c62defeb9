/*
 * Drives ToolInstallQueueService through install operations scripted by hand and checks how it
 * queues, runs, cancels, finishes and announces tasks. ScriptedOperation gives the queue a start
 * callback backed by a ToolInstallReporter, so each test decides when records arrive, when they
 * end and whether the producer vanishes. ChannelProbe records what the finishedTasks and
 * userActionRequired channels deliver to a context it owns. A manual clock fixes timestamps, init
 * installs a failure hook that counts calls and keeps the failed tasks, and cleanup removes it.
 * Most checks use QTRY_ because status changes and deliveries arrive through the event loop, not
 * inside the causing call.
 */
#include "core/logging/quorrel_install_failure.h"
#include "support/coro_test.h"
#include "support/manual_clock.h"
#include "workspace/tool_install_queue.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <stdexcept>

using namespace quorrel;
using namespace quorrel::workspace;

namespace {

using State = DeveloperToolInstallState;

// Builds the minimal status the queue keys tasks on: the executable as given plus an upper-cased
// name, so "git" gives the name "GIT".
DeveloperToolStatus toolStatus(const QString &executable)
{
    DeveloperToolStatus status;
    status.name = executable.toUpper();
    status.executable = executable;
    return status;
}

// The optional user action id is what makes the queue announce the task on userActionRequired, as
// userActionsAreAnnounced checks.
ToolInstallProgress record(const QString &message, State state,
                           std::optional<QString> userActionId = std::nullopt)
{
    ToolInstallProgress progress;
    progress.message = message;
    progress.state = state;
    progress.userActionId = std::move(userActionId);
    return progress;
}

// One install operation whose records the test sends by hand.
struct ScriptedOperation
{
    // Held in an optional so drop() can destroy the producer side while the queue still holds the
    // session returned by start().
    std::optional<ToolInstallReporter> reporter = ToolInstallReporter();
    // Counts how often the queue invoked the start callback; tests compare it with 0 to prove that
    // a queued, cancelled or absorbed request never ran.
    int starts = 0;
    // Counts cancel requests the session forwarded to the handler registered in start().
    int cancels = 0;
    // When false, start() registers no cancel handler, and the task then reports canCancel() as
    // false.
    bool cancellable = true;
    // Last record sent, so close() can end the records with that record's outcome.
    std::optional<ToolInstallProgress> lastSent;

    // The callback captures this, so the ScriptedOperation must outlive the moment the queue
    // starts the task.
    ToolInstallTask::StartOperation start()
    {
        return [this] {
            ++starts;
            // The handler is registered before the session is handed out, so a running task can
            // already be cancelled right after enqueue().
            if (cancellable)
                reporter->acceptCancel([this] { ++cancels; });
            // The queue consumes this session's records and its end, while the test keeps the
            // reporter to produce them.
            return reporter->session();
        };
    }
    void send(const ToolInstallProgress &progress)
    {
        // A copy is kept before reporting so that close() can later take its outcome.
        lastSent = progress;
        reporter->report(progress);
    }
    // Ends through finishToolInstall with a final record, which also lands in the task's log, as
    // the cancel tests check.
    void finish(const ToolInstallProgress &last) { finishToolInstall(*reporter, last); }
    // Ends the records without a last one of its own.
    void close()
    {
        // With nothing sent, the end carries a failed result; the "no records" row of the outcome
        // test relies on this.
        reporter->finish(lastSent ? lastSent->outcome()
                                  : core::OperationResult::failed(u"no records"_qs));
    }
    // The producer goes away without ending its operation.
    void drop() { reporter.reset(); }
};

// Collects what a channel delivers, with the receiving context owned here.
struct ChannelProbe
{
    // Owned through unique_ptr so a test can destroy the context mid-way, as
    // announcementsReachListenersOfTheMoment does with gone.
    std::unique_ptr<QObject> context = std::make_unique<QObject>();
    // Tasks in delivery order, with repeats kept, so tests can count announcements.
    QList<ToolInstallTaskPtr> received;

    void listen(ToolInstallTaskChannel &channel)
    {
        // Subscription is keyed on the context pointer; unsubscribe() takes the same pointer.
        channel.subscribe(context.get(),
                          [this](const ToolInstallTaskPtr &task) { received.append(task); });
    }
};

// Extracts the message texts in log order for whole-list comparisons.
QStringList logMessages(const ToolInstallTaskPtr &task)
{
    QStringList messages;
    for (const ToolInstallLogEntry &entry : task->log())
        messages.append(entry.message);
    return messages;
}

} // namespace

class TestToolInstallQueue final : public QObject
{
    Q_OBJECT

private:
    // Tests advance this clock, so init resets it to the same start time before each one.
    test::ManualClock m_clock{QDateTime(QDate(2026, 5, 4), QTime(10, 30), Qt::UTC)};
    // Failure hook invocations in the current test.
    int m_hookCalls = 0;
    // Tasks the failure hook received, in call order.
    QList<ToolInstallTaskPtr> m_hookTasks;

private slots:
    // Runs before each test; the failure hook is set globally, not on a queue, so every queue
    // created later in the test reports to it.
    void init()
    {
        m_clock.setNow(QDateTime(QDate(2026, 5, 4), QTime(10, 30), Qt::UTC));
        m_hookCalls = 0;
        m_hookTasks.clear();
        // The hook is a coroutine that finishes at once, so each failure only bumps the counter
        // and records the task.
        setToolInstallFailureHook([this](ToolInstallTaskPtr task) -> QCoro::Task<> {
            ++m_hookCalls;
            m_hookTasks.append(task);
            co_return;
        });
    }
    // Clearing the global hook keeps it from capturing this fixture once the test run is over.
    void cleanup() { setToolInstallFailureHook({}); }

    // Requests are matched by executable: a second request for a tool whose task is still running
    // or queued returns that task instead of adding one.
    void sameToolWhileActiveReturnsTheFirstTask()
    {
        ToolInstallQueueService queue(m_clock);
        ScriptedOperation first, second, third, dropped;
        const ToolInstallTaskPtr git =
            queue.enqueue(u"Git"_qs, first.start(), toolStatus(u"git"_qs));
        const ToolInstallTaskPtr docker =
            queue.enqueue(u"Docker"_qs, second.start(), toolStatus(u"docker"_qs));
        QCOMPARE(git->status(), ToolInstallTaskStatus::running);
        QCOMPARE(docker->status(), ToolInstallTaskStatus::queued);

        // Running and queued tasks both absorb a new request, an uninstall included.
        QCOMPARE(queue.enqueue(u"Git neu"_qs, dropped.start(), toolStatus(u"git"_qs), true), git);
        QCOMPARE(queue.enqueue(u"Docker neu"_qs, third.start(), toolStatus(u"docker"_qs)), docker);
        // Both duplicates were absorbed: two tasks remain, the first name is kept and the
        // duplicate's uninstall flag changed nothing.
        QCOMPARE(queue.tasks().size(), 2);
        QCOMPARE(docker->name(), u"Docker"_qs);
        QVERIFY(!git->isUninstall());
        // The lookup compares the executable exactly, so a different letter case finds nothing.
        QCOMPARE(queue.activeTaskFor(u"docker"_qs), docker);
        QVERIFY(!queue.activeTaskFor(u"Docker"_qs));

        first.finish(record(u"fertig"_qs, State::success));
        second.finish(record(u"fertig"_qs, State::success));
        // Ending one task and starting the next go through the event loop, hence QTRY.
        QTRY_COMPARE(queue.activeCount(), 0);
        // Absorbed requests never had their start callbacks invoked.
        QCOMPARE(dropped.starts, 0);
        QCOMPARE(third.starts, 0);
        QCOMPARE(second.starts, 1);

        // Once finished, a new request makes a new task.
        ScriptedOperation again;
        const ToolInstallTaskPtr gitAgain =
            queue.enqueue(u"Git"_qs, again.start(), toolStatus(u"git"_qs));
        // Once the first task for the executable has finished, a matching request creates a fresh
        // task and starts it.
        QVERIFY(gitAgain != git);
        QCOMPARE(queue.tasks().size(), 3);
        QCOMPARE(again.starts, 1);
        again.finish(record(u"fertig"_qs, State::success));
        QTRY_VERIFY(gitAgain->isFinished());
    }

    // Each row lists the states of the records sent before close(); the status follows the last
    // record that isn't running, else failure, so success, cancelled, running ends cancelled.
    void outcomeIsTheLastNonRunningState_data()
    {
        QTest::addColumn<QList<State>>("states");
        QTest::addColumn<ToolInstallTaskStatus>("status");
        QTest::newRow("success then running")
            << QList<State>{State::running, State::success, State::running}
            << ToolInstallTaskStatus::success;
        QTest::newRow("only running")
            << QList<State>{State::running, State::running} << ToolInstallTaskStatus::failure;
        QTest::newRow("no records") << QList<State>{} << ToolInstallTaskStatus::failure;
        QTest::newRow("success then cancelled")
            << QList<State>{State::success, State::cancelled, State::running}
            << ToolInstallTaskStatus::cancelled;
        QTest::newRow("cancelled then success")
            << QList<State>{State::cancelled, State::success} << ToolInstallTaskStatus::success;
        QTest::newRow("failure") << QList<State>{State::running, State::failure}
                                 << ToolInstallTaskStatus::failure;
    }
    void outcomeIsTheLastNonRunningState()
    {
        QFETCH(QList<State>, states);
        QFETCH(ToolInstallTaskStatus, status);
        ToolInstallQueueService queue(m_clock);
        ChannelProbe finished;
        finished.listen(queue.finishedTasks());
        ScriptedOperation operation;
        const ToolInstallTaskPtr task =
            queue.enqueue(u"Docker"_qs, operation.start(), toolStatus(u"docker"_qs));
        QVERIFY(task->canCancel());
        // Two minutes pass between start and end, so finishedAt lies two minutes after startedAt,
        // which keeps the enqueue time.
        m_clock.advance(std::chrono::minutes(2));
        for (int i = 0; i < states.size(); ++i)
            operation.send(record(QStringLiteral("Schritt %1").arg(i), states[i]));
        // close() adds no record, so the log holds exactly the records sent, which the size check
        // below relies on.
        operation.close();

        QTRY_VERIFY(task->isFinished());
        QCOMPARE(task->status(), status);
        QCOMPARE(task->log().size(), states.size());
        for (int i = 0; i < states.size(); ++i)
            QCOMPARE(task->log()[i].state, states[i]);
        QVERIFY(!task->canCancel());
        QCOMPARE(task->startedAt(),
                 std::optional<QDateTime>(QDateTime(QDate(2026, 5, 4), QTime(10, 30), Qt::UTC)));
        QCOMPARE(*task->finishedAt(), QDateTime(QDate(2026, 5, 4), QTime(10, 32), Qt::UTC));
        // finishedAt carries local time although the clock is UTC; the comparison above still
        // holds because QDateTime compares the instant.
        QCOMPARE(task->finishedAt()->timeSpec(), Qt::LocalTime);
        QTRY_COMPARE(finished.received.size(), 1);
        QCOMPARE(finished.received.first(), task);
        // The hook is for failures only.
        QCOMPARE(m_hookCalls, status == ToolInstallTaskStatus::failure ? 1 : 0);
        // hasFailedTasks mirrors whether a finished task ended in failure.
        QCOMPARE(queue.hasFailedTasks(), status == ToolInstallTaskStatus::failure);
        // Nothing is running or queued any more, so the queue no longer drains.
        QVERIFY(!queue.isDraining());
    }

    void startThatThrowsBecomesAFailureRecord()
    {
        ToolInstallQueueService queue(m_clock);
        ChannelProbe finished;
        finished.listen(queue.finishedTasks());
        // The start callback throws instead of returning a session; the queue turns that into a
        // finished failure inside enqueue() itself.
        const ToolInstallTaskPtr task = queue.enqueue(
            u"Android SDK"_qs,
            []() -> ToolInstallSession { throw std::runtime_error("Paketquelle fehlt"); },
            toolStatus(u"android-sdk"_qs));

        QCOMPARE(task->status(), ToolInstallTaskStatus::failure);
        // The single log record is a fixed prefix followed by the exception's what() text.
        QCOMPARE(logMessages(task),
                 QStringList{u"Installation fehlgeschlagen: Paketquelle fehlt"_qs});
        QCOMPARE(task->log().first().state, State::failure);
        QCOMPARE(task->lastMessage(),
                 std::optional<QString>(u"Installation fehlgeschlagen: Paketquelle fehlt"_qs));
        QCOMPARE(m_hookCalls, 1);
        QCOMPARE(m_hookTasks.first(), task);
        // What the crash-report service gets for it is built from the task alone.
        const core::QuorrelInstallFailure failure(task->name(), task->tool().executable);
        // The message combines the task name and, in parentheses, the executable.
        QCOMPARE(
            failure.message(),
            u"Trelvix Quorrel: Installation fehlgeschlagen \u2013 Android SDK (android-sdk)"_qs);
        // Announced from the event loop, not from inside enqueue().
        QCOMPARE(finished.received.size(), 0);
        QTRY_COMPARE(finished.received.size(), 1);
        // Waiting a little longer proves the finished task is announced only once.
        test::processEventsFor(std::chrono::milliseconds(20));
        QCOMPARE(finished.received.size(), 1);
    }

    void failureHookIsOptional()
    {
        // With no hook set, a failure is still recorded and nothing else is called.
        setToolInstallFailureHook({});
        ToolInstallQueueService queue(m_clock);
        ScriptedOperation operation;
        const ToolInstallTaskPtr task =
            queue.enqueue(u"Git"_qs, operation.start(), toolStatus(u"git"_qs));
        operation.finish(record(u"kaputt"_qs, State::failure));
        QTRY_COMPARE(task->status(), ToolInstallTaskStatus::failure);
        QCOMPARE(m_hookCalls, 0);
    }

    // Every running record carrying a user action id announces the task again; a record without
    // one clears userActionId.
    void userActionsAreAnnounced()
    {
        ToolInstallQueueService queue(m_clock);
        ChannelProbe actions;
        actions.listen(queue.userActionRequired());
        ScriptedOperation operation;
        const ToolInstallTaskPtr task =
            queue.enqueue(u"Docker"_qs, operation.start(), toolStatus(u"docker"_qs));
        const QString confirm = u"docker-desktop-confirm"_qs;

        operation.send(record(u"Docker Desktop wartet"_qs, State::running, confirm));
        QTRY_COMPARE(task->log().size(), 1);
        QCOMPARE(task->userActionId(), std::optional<QString>(confirm));
        QTRY_COMPARE(actions.received.size(), 1);
        QCOMPARE(actions.received.first(), task);

        operation.send(record(u"Docker Desktop wartet noch"_qs, State::running, confirm));
        // The same id sent again yields a second announcement, not a deduplicated one.
        QTRY_COMPARE(actions.received.size(), 2);

        operation.send(record(u"Docker läuft"_qs, State::running));
        QTRY_COMPARE(task->log().size(), 3);
        // A record with no id resets the task's pending action.
        QVERIFY(!task->userActionId());
        operation.finish(record(u"fertig"_qs, State::success));
        QTRY_VERIFY(task->isFinished());
        test::processEventsFor(std::chrono::milliseconds(20));
        // Neither the record without an id nor the final record produced another announcement.
        QCOMPARE(actions.received.size(), 2);
    }

    // Only the first task runs; the rest stay queued in enqueue order and start one at a time as
    // each predecessor finishes.
    void tasksRunOneAfterAnotherInOrder()
    {
        ToolInstallQueueService queue(m_clock);
        ChannelProbe finished;
        finished.listen(queue.finishedTasks());
        ScriptedOperation fvm, hvm, pvm;
        const ToolInstallTaskPtr a = queue.enqueue(u"FVM"_qs, fvm.start(), toolStatus(u"fvm"_qs));
        const ToolInstallTaskPtr b = queue.enqueue(u"HVM"_qs, hvm.start(), toolStatus(u"hvm"_qs));
        const ToolInstallTaskPtr c = queue.enqueue(u"PVM"_qs, pvm.start(), toolStatus(u"pvm"_qs));
        QCOMPARE(queue.tasks(), (QList<ToolInstallTaskPtr>{a, b, c}));
        // activeCount includes queued tasks as well as the running one: one running plus two
        // queued gives 3.
        QCOMPARE(queue.activeCount(), 3);
        QVERIFY(queue.isDraining());
        QCOMPARE(a->status(), ToolInstallTaskStatus::running);

        // A queued task that is cancelled finishes at once and is never started.
        queue.cancel(c);
        // The status changes inside cancel(), but the announcement still arrives through the event
        // loop, as the QTRY below shows.
        QCOMPARE(c->status(), ToolInstallTaskStatus::cancelled);
        QVERIFY(c->finishedAt());
        QVERIFY(c->log().isEmpty());
        QCOMPARE(queue.activeCount(), 2);
        QTRY_COMPARE(finished.received, QList<ToolInstallTaskPtr>{c});

        fvm.send(record(u"läuft"_qs, State::running));
        QTRY_COMPARE(a->log().size(), 1);
        // The second task waits while the first is still running.
        QCOMPARE(hvm.starts, 0);
        fvm.finish(record(u"fertig"_qs, State::success));
        QTRY_COMPARE(b->status(), ToolInstallTaskStatus::running);
        QCOMPARE(a->status(), ToolInstallTaskStatus::success);
        QCOMPARE(hvm.starts, 1);
        hvm.finish(record(u"fertig"_qs, State::success));
        QTRY_VERIFY(!queue.isDraining());
        // The cancelled third task was skipped, so its callback never ran.
        QCOMPARE(pvm.starts, 0);
        // Announcements follow finishing order, so the cancelled task comes first.
        QCOMPARE(finished.received, (QList<ToolInstallTaskPtr>{c, a, b}));
        QCOMPARE(queue.activeCount(), 0);
    }

    // Cancelling a running task is forwarded once to the session's cancel handler; the status
    // changes only when the session ends.
    void cancellingARunningTaskAsksItsSession()
    {
        ToolInstallQueueService queue(m_clock);
        ScriptedOperation operation;
        const ToolInstallTaskPtr task =
            queue.enqueue(u"Git"_qs, operation.start(), toolStatus(u"git"_qs));
        queue.cancel(task);
        QCOMPARE(operation.cancels, 1);
        // The task finishes only when the session says so.
        QCOMPARE(task->status(), ToolInstallTaskStatus::running);
        operation.finish(record(u"Installation abgebrochen."_qs, State::cancelled));
        QTRY_COMPARE(task->status(), ToolInstallTaskStatus::cancelled);
        // After the end, cancel() no longer reaches the session.
        queue.cancel(task);
        QCOMPARE(operation.cancels, 1);
        QCOMPARE(m_hookCalls, 0);
    }

    // A running task whose session registered no cancel handler ignores cancel() entirely, with no
    // change signal from the task or the queue.
    void cancellingASessionWithoutCancelChangesNothing()
    {
        ToolInstallQueueService queue(m_clock);
        ScriptedOperation removal;
        removal.cancellable = false;
        const ToolInstallTaskPtr task = queue.enqueue(u"Trelvix Extension"_qs, removal.start(),
                                                      toolStatus(u"olmuth-extension"_qs), true);
        QVERIFY(!task->canCancel());
        QSignalSpy taskChanges(task.get(), &core::ChangeNotifier::changed);
        QSignalSpy queueChanges(&queue, &core::ChangeNotifier::changed);
        queue.cancel(task);
        QCOMPARE(task->status(), ToolInstallTaskStatus::running);
        QCOMPARE(taskChanges.size(), 0);
        QCOMPARE(queueChanges.size(), 0);
        removal.finish(record(u"Extension-Deinstallation abgeschlossen."_qs, State::success));
        QTRY_COMPARE(task->status(), ToolInstallTaskStatus::success);
    }

    // When the reporter is destroyed without finishing, the task fails with an added record and
    // the next queued task starts anyway.
    void aSessionWhoseProducerWentAwayFailsAndTheQueueMovesOn()
    {
        ToolInstallQueueService queue(m_clock);
        ChannelProbe finished;
        finished.listen(queue.finishedTasks());
        ScriptedOperation lost, next;
        const ToolInstallTaskPtr docker =
            queue.enqueue(u"Docker"_qs, lost.start(), toolStatus(u"docker"_qs));
        const ToolInstallTaskPtr git = queue.enqueue(u"Git"_qs, next.start(), toolStatus(u"git"_qs));
        lost.send(record(u"Lade Docker Desktop..."_qs, State::running));
        QTRY_COMPARE(docker->log().size(), 1);
        QCOMPARE(git->status(), ToolInstallTaskStatus::queued);

        lost.drop();
        QTRY_COMPARE(docker->status(), ToolInstallTaskStatus::failure);
        // The queue appends its own failure record, built from a fixed prefix and
        // core::producerGoneReason(), after the records already received.
        QCOMPARE(logMessages(docker),
                 (QStringList{u"Lade Docker Desktop..."_qs,
                              u"Installation fehlgeschlagen: "_qs + core::producerGoneReason()}));
        QCOMPARE(docker->log().last().state, State::failure);
        QVERIFY(!docker->canCancel());
        // The vanished producer counts as a failure for the hook, once.
        QCOMPARE(m_hookTasks, QList<ToolInstallTaskPtr>{docker});

        // The next task is not held up by the one that never closed.
        QTRY_COMPARE(git->status(), ToolInstallTaskStatus::running);
        QCOMPARE(next.starts, 1);
        next.finish(record(u"Git installiert."_qs, State::success));
        QTRY_COMPARE(git->status(), ToolInstallTaskStatus::success);
        QTRY_COMPARE(finished.received, (QList<ToolInstallTaskPtr>{docker, git}));
        QTRY_VERIFY(!queue.isDraining());
    }

    // Repeated cancel() calls reach the session only once, and records sent after the end are
    // ignored.
    void cancellingAsksTheSessionOnceAndNotAfterItsEnd()
    {
        ToolInstallQueueService queue(m_clock);
        ScriptedOperation operation;
        const ToolInstallTaskPtr task =
            queue.enqueue(u"Git"_qs, operation.start(), toolStatus(u"git"_qs));
        queue.cancel(task);
        queue.cancel(task);
        queue.cancel(task);
        QCOMPARE(operation.cancels, 1);
        operation.finish(record(u"Installation abgebrochen."_qs, State::cancelled));
        QTRY_COMPARE(task->status(), ToolInstallTaskStatus::cancelled);
        // A record after the end reaches nobody and ends nothing.
        operation.send(record(u"zu spät"_qs, State::failure));
        // Gives a stray record time to arrive if the queue were still listening.
        test::processEventsFor(std::chrono::milliseconds(20));
        QCOMPARE(logMessages(task), QStringList{u"Installation abgebrochen."_qs});
        QCOMPARE(task->status(), ToolInstallTaskStatus::cancelled);
        QCOMPARE(m_hookCalls, 0);
    }

    // remove() ignores active tasks without notifying and drops finished ones with one change
    // signal.
    void removeTakesOnlyFinishedTasks()
    {
        ToolInstallQueueService queue(m_clock);
        ScriptedOperation running, done;
        const ToolInstallTaskPtr first =
            queue.enqueue(u"Git"_qs, done.start(), toolStatus(u"git"_qs));
        done.finish(record(u"fertig"_qs, State::success));
        QTRY_VERIFY(first->isFinished());
        const ToolInstallTaskPtr second =
            queue.enqueue(u"Docker"_qs, running.start(), toolStatus(u"docker"_qs));

        QSignalSpy changes(&queue, &core::ChangeNotifier::changed);
        queue.remove(second);
        QCOMPARE(queue.tasks().size(), 2);
        QCOMPARE(changes.size(), 0);
        queue.remove(first);
        QCOMPARE(queue.tasks(), QList<ToolInstallTaskPtr>{second});
        QCOMPARE(changes.size(), 1);

        running.finish(record(u"fertig"_qs, State::success));
        QTRY_VERIFY(second->isFinished());
    }

    // clearFinished() drops every finished task, whether success, failure or cancelled, keeps
    // running and queued ones in their order and notifies each time.
    void clearFinishedKeepsActiveTasksInOrder()
    {
        ToolInstallQueueService queue(m_clock);
        ScriptedOperation ok, bad, stopped, running;
        const auto success = queue.enqueue(u"Git"_qs, ok.start(), toolStatus(u"git"_qs));
        ok.finish(record(u"fertig"_qs, State::success));
        QTRY_VERIFY(success->isFinished());
        const auto failure = queue.enqueue(u"FVM"_qs, bad.start(), toolStatus(u"fvm"_qs));
        bad.finish(record(u"kaputt"_qs, State::failure));
        QTRY_VERIFY(failure->isFinished());
        const auto active = queue.enqueue(u"HVM"_qs, running.start(), toolStatus(u"hvm"_qs));
        const auto waiting = queue.enqueue(u"PVM"_qs, stopped.start(), toolStatus(u"pvm"_qs));
        ScriptedOperation later;
        // Cancelled while queued, so it counts as finished straight away.
        const auto cancelled = queue.enqueue(u"Docker"_qs, later.start(), toolStatus(u"docker"_qs));
        queue.cancel(cancelled);
        // True because the second task failed; clearing removes it, so the flag turns false.
        QVERIFY(queue.hasFailedTasks());

        QSignalSpy changes(&queue, &core::ChangeNotifier::changed);
        queue.clearFinished();
        QCOMPARE(queue.tasks(), (QList<ToolInstallTaskPtr>{active, waiting}));
        QVERIFY(!queue.hasFailedTasks());
        QCOMPARE(changes.size(), 1);
        queue.clearFinished();
        QCOMPARE(changes.size(), 2); // notifies also when nothing was removed

        running.finish(record(u"fertig"_qs, State::success));
        // The queued task left by the clear still starts once its predecessor ends.
        QTRY_COMPARE(waiting->status(), ToolInstallTaskStatus::running);
        stopped.finish(record(u"fertig"_qs, State::success));
        QTRY_VERIFY(!queue.isDraining());
    }

    // Counts change signals from one task: its start, each record, and its final status.
    void taskNotifiesOnEveryChange()
    {
        ToolInstallQueueService queue(m_clock);
        ScriptedOperation operation;
        ScriptedOperation blocker;
        // The blocker keeps the watched task queued, so the spy sees its switch to running.
        queue.enqueue(u"Git"_qs, blocker.start(), toolStatus(u"git"_qs));
        const ToolInstallTaskPtr task =
            queue.enqueue(u"Docker"_qs, operation.start(), toolStatus(u"docker"_qs));
        QSignalSpy changes(task.get(), &core::ChangeNotifier::changed);
        blocker.finish(record(u"fertig"_qs, State::success));
        QTRY_COMPARE(task->status(), ToolInstallTaskStatus::running);
        // Starting produces exactly one change.
        QCOMPARE(changes.size(), 1);
        operation.send(record(u"eins"_qs, State::running));
        QTRY_COMPARE(changes.size(), 2);
        operation.finish(record(u"zwei"_qs, State::failure));
        QTRY_COMPARE(task->status(), ToolInstallTaskStatus::failure);
        QCOMPARE(changes.size(), 4); // the record, then the status

        task->attachDebugReport(u"/tmp/report.txt"_qs);
        task->attachDebugReport(u"/tmp/report.txt"_qs);
        // Attaching the same path a second time adds no signal; only the first one counted.
        QCOMPARE(changes.size(), 5);
        QCOMPARE(task->debugReportPath(), std::optional<QString>(u"/tmp/report.txt"_qs));
        task->attachDebugReport(u"/tmp/other.txt"_qs);
        // A different path replaces the old one and notifies again.
        QCOMPARE(changes.size(), 6);

        // The flag starts false and just stores what setFinishHandled gives it.
        QVERIFY(!task->finishHandled());
        task->setFinishHandled(true);
        QVERIFY(task->finishHandled());
    }

    // An announcement reaches only the listeners subscribed both when it is made and when it is
    // delivered.
    void announcementsReachListenersOfTheMoment()
    {
        ToolInstallQueueService queue(m_clock);
        ChannelProbe early, late, gone;
        early.listen(queue.finishedTasks());
        gone.listen(queue.finishedTasks());
        ScriptedOperation blocker, waiting;
        const ToolInstallTaskPtr running =
            queue.enqueue(u"Git"_qs, blocker.start(), toolStatus(u"git"_qs));
        const ToolInstallTaskPtr queued =
            queue.enqueue(u"Docker"_qs, waiting.start(), toolStatus(u"docker"_qs));
        queue.cancel(queued); // announced here, delivered later

        // Listeners that come after the announcement or leave before delivery get nothing.
        late.listen(queue.finishedTasks());
        // Destroying the context ends its subscription before the pending delivery.
        gone.context.reset();
        QCOMPARE(early.received.size(), 0);
        QTRY_COMPARE(early.received, QList<ToolInstallTaskPtr>{queued});
        test::processEventsFor(std::chrono::milliseconds(20));
        QCOMPARE(late.received.size(), 0);
        QCOMPARE(gone.received.size(), 0);

        // Explicit unsubscribe by context stops further deliveries to early.
        queue.finishedTasks().unsubscribe(early.context.get());
        blocker.finish(record(u"fertig"_qs, State::success));
        // late subscribed before this announcement, so it now receives the finished task.
        QTRY_COMPARE(late.received, QList<ToolInstallTaskPtr>{running});
        test::processEventsFor(std::chrono::milliseconds(20));
        QCOMPARE(early.received.size(), 1);
        // The task cancelled while queued was never started, even after the blocker ended.
        QCOMPARE(waiting.starts, 0);
    }

    // statusText joins the enum's type name and value with a dot, e.g. queued gives
    // ToolInstallTaskStatus.queued.
    void statusTexts()
    {
        QCOMPARE(statusText(ToolInstallTaskStatus::queued), u"ToolInstallTaskStatus.queued"_qs);
        QCOMPARE(statusText(ToolInstallTaskStatus::cancelled),
                 u"ToolInstallTaskStatus.cancelled"_qs);
    }
};

// A GUI-less main still runs an event loop, which QTRY waits and the queued deliveries need.
QTEST_GUILESS_MAIN(TestToolInstallQueue)
#include "tst_tool_install_queue.moc"
