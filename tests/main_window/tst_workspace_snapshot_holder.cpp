/*
 * Exercises WorkspaceSnapshotHolder against scripted operations: every load or cache check the
 * holder asks for is recorded with a pending result that the test resolves or fails by hand, and a
 * ManualClock fires the 15000 ms cache-check and 45000 ms first-load limits only when advanced.
 * settle() pumps the event loop so resumed coroutines and queued events finish before each
 * assertion. init builds the clock and operations before the holder, which takes both. cleanup
 * destroys the holder first, because the operation lambdas capture ScriptedOperations by pointer
 * and the holder uses the clock.
 */
#include "main_window/workspace_snapshot_holder.h"

#include "core/errors.h"
#include "core/logging/kx_logger.h"

#include "main_window/pending_result.h"
#include "support/manual_clock.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <deque>
#include <memory>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::main_window;
using namespace quorrel::test;
using namespace std::chrono_literals;
using Snapshot = workspace::DeveloperWorkspaceSnapshot;

namespace {

// Each snapshot gets toolCount tools numbered from 0 and exactly one project "p1", so snapshots
// differ only by root and tool count. For example, toolCount 3 gives "Tool 0".."Tool 2" with
// executables "tool-0".."tool-2".
Snapshot snapshotNamed(const QString &root, int toolCount = 1)
{
    Snapshot snapshot;
    snapshot.workspaceRoot = root;
    for (int i = 0; i < toolCount; ++i) {
        workspace::DeveloperToolStatus tool;
        tool.name = u"Tool %1"_s.arg(i);
        tool.executable = u"tool-%1"_s.arg(i);
        snapshot.tools.append(tool);
    }
    workspace::WorkspaceProject project;
    project.id = u"p1"_s;
    project.name = u"Project one"_s;
    snapshot.projects.append(project);
    return snapshot;
}

// Lets resumed coroutines and queued events run; bounded.
void settle()
{
    // Each round may resume a coroutine whose continuation queues more events, so one pass is not
    // enough. The fixed bound of 20 keeps a test from spinning forever if something keeps
    // requeuing.
    for (int round = 0; round < 20; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The holder's operations, each call waiting for the test to answer it.
struct ScriptedOperations
{
    // Records which of the three load operations the holder chose, so restartModes can compare it
    // with its expected kind.
    enum class Kind { full, reusing, tools };
    struct Call
    {
        Kind kind;
        // The snapshot handed to a reusing or tools-only load; nullopt for a full load.
        std::optional<Snapshot> previous;
        // Stays pending until the test calls resolve or fail on it, which is what lets a test hold
        // a load open across clock advances or later restarts.
        PendingResult<Snapshot> result;
    };

    // A deque keeps references to existing calls valid when more are pushed, so front() and at(0)
    // stay usable while later loads arrive.
    std::deque<Call> calls;
    // One entry per cache check; resolving it with true or false answers whether persisted tool
    // statuses exist.
    std::deque<PendingResult<bool>> cacheChecks;
    // Counts every onToolCheckRequiredChanged notification, both when a check becomes required and
    // when it is completed.
    int toolCheckChanges = 0;
    // Every snapshot handed to syncWorkspaceAgent, in order; tests compare it to see exactly which
    // commits reached the agent.
    QList<Snapshot> agentSnapshots;
    // When set, syncWorkspaceAgent throws a StateError instead of recording, so the holder's
    // handling of a failing agent can be observed.
    bool agentThrows = false;
    // Filled by the holder's preview while the first full load runs.
    WorkspaceSnapshotHolder *holder = nullptr;

    // Every lambda captures this, so the ScriptedOperations must outlive the holder that owns
    // these operations.
    WorkspaceSnapshotOperations make()
    {
        WorkspaceSnapshotOperations operations;
        operations.loadFullSnapshot = [this] { return start(Kind::full, std::nullopt); };
        operations.loadSnapshotReusingTools = [this](Snapshot previous) {
            return start(Kind::reusing, std::move(previous));
        };
        operations.refreshSnapshotTools = [this](Snapshot previous) {
            return start(Kind::tools, std::move(previous));
        };
        operations.hasPersistedToolStatuses = [this] {
            // The check is queued before its task is handed out, so the test sees it in
            // cacheChecks as soon as the holder asks.
            cacheChecks.emplace_back();
            return cacheChecks.back().task();
        };
        operations.onToolCheckRequiredChanged = [this] { ++toolCheckChanges; };
        operations.syncWorkspaceAgent = [this](const Snapshot &snapshot) {
            if (agentThrows)
                throw core::StateError(u"agent is gone"_s);
            agentSnapshots.append(snapshot);
        };
        return operations;
    }

    // Appends the call first, then returns the task of that entry's result; the holder's load
    // completes only when the test answers this entry.
    QCoro::Task<Snapshot> start(Kind kind, std::optional<Snapshot> previous)
    {
        calls.push_back(Call{kind, std::move(previous), {}});
        return calls.back().result.task();
    }
};

} // namespace

// Each test slot gets a fresh clock, operation script and holder from init, and cleanup tears them
// down in dependency order.
class TestWorkspaceSnapshotHolder : public QObject
{
    Q_OBJECT

    std::unique_ptr<ManualClock> m_clock;
    // Held by unique_ptr so init and cleanup control construction and destruction order, and one
    // test can destroy the holder early.
    std::unique_ptr<ScriptedOperations> m_ops;
    std::unique_ptr<WorkspaceSnapshotHolder> m_holder;

    // Dereferences without a check, so it must not be used after m_holder is reset.
    WorkspaceSnapshotHolder &holder() { return *m_holder; }

    // A holder started with a tool status cache and its first load answered.
    void startShowing(const Snapshot &first)
    {
        // Brings the holder to a shown snapshot: start asks for the cache check, answering true
        // starts exactly one full load, and answering that commits first.
        holder().ensureStarted();
        settle();
        QCOMPARE(m_ops->cacheChecks.size(), size_t(1));
        m_ops->cacheChecks.front().resolve(true);
        settle();
        QCOMPARE(m_ops->calls.size(), size_t(1));
        m_ops->calls.front().result.resolve(first);
        settle();
        QCOMPARE(holder().snapshot(), first);
        QVERIFY(!holder().isInitialLoading());
        // Both limits' timers went with the answers.
        QCOMPARE(m_clock->activeTimerCount(), 0);
        // Cleared so the caller's front() and at(0) refer to its own loads and agentSnapshots
        // counts only its own commits.
        m_ops->calls.clear();
        m_ops->agentSnapshots.clear();
    }

private Q_SLOTS:
    void init()
    {
        m_clock = std::make_unique<ManualClock>();
        m_ops = std::make_unique<ScriptedOperations>();
        // The holder is built last because it takes the operations made from m_ops and a reference
        // to the clock.
        m_holder = std::make_unique<WorkspaceSnapshotHolder>(m_ops->make(), *m_clock);
    }
    void cleanup()
    {
        // The holder goes first, then settle lets any coroutine resumed by its destruction finish
        // before the operations and clock it referenced are destroyed.
        m_holder.reset();
        settle();
        m_ops.reset();
        m_clock.reset();
    }

    // Without a tool status cache the holder requires a tool check and starts no load until the
    // check is completed.
    void withoutCacheTheToolCheckIsRequiredAndNothingLoads()
    {
        QSignalSpy changes(&holder(), &WorkspaceSnapshotHolder::changed);
        holder().ensureStarted();
        // A second ensureStarted adds nothing: only one cache check is recorded.
        holder().ensureStarted();
        settle();
        QCOMPARE(m_ops->cacheChecks.size(), size_t(1));
        QVERIFY(holder().isStarted());
        QCOMPARE(holder().paneKind(), WorkspacePaneKind::spinner);

        m_ops->cacheChecks.front().resolve(false);
        settle();
        QVERIFY(holder().toolCheckRequired());
        QCOMPARE(m_ops->toolCheckChanges, 1);
        QVERIFY(m_ops->calls.empty());
        // Only checks that changed fired at least once; the exact number of emissions is not
        // pinned.
        QVERIFY(changes.count() >= 1);

        // Asking again while one is required changes nothing.
        holder().requestToolCheck();
        QCOMPARE(m_ops->toolCheckChanges, 1);

        // Completing it without a snapshot starts the first load.
        holder().completeToolCheck(snapshotNamed(u"ignored"_s, 3).tools);
        settle();
        QVERIFY(!holder().toolCheckRequired());
        QCOMPARE(m_ops->toolCheckChanges, 2);
        QVERIFY(holder().isInitialLoading());
        QCOMPARE(m_ops->calls.size(), size_t(1));
        QCOMPARE(m_ops->calls.front().kind, ScriptedOperations::Kind::full);
        const Snapshot loaded = snapshotNamed(u"C:/work"_s);
        m_ops->calls.front().result.resolve(loaded);
        settle();
        QCOMPARE(holder().snapshot(), loaded);
        QCOMPARE(m_ops->agentSnapshots, QList<Snapshot>{loaded});
        QCOMPARE(holder().paneKind(), WorkspacePaneKind::content);
    }

    // The cache check fails after exactly 15000 ms: at 14999 ms there is no error, and one more
    // millisecond sets an error naming the limit.
    void theCacheCheckEndsAfterFifteenSeconds()
    {
        holder().ensureStarted();
        settle();
        m_clock->advance(14999ms);
        settle();
        QVERIFY(!holder().error());
        QCOMPARE(holder().paneKind(), WorkspacePaneKind::spinner);

        m_clock->advance(1ms);
        settle();
        QVERIFY(holder().error());
        QVERIFY(holder().error()->contains(u"15000 ms"_s));
        QCOMPARE(holder().paneKind(), WorkspacePaneKind::failure);
        // A timed-out cache check shows the failure pane; it does not fall back to requiring a
        // tool check, so the notification count stays 0.
        QVERIFY(!holder().toolCheckRequired());
        QCOMPARE(m_ops->toolCheckChanges, 0);

        // The late answer starts nothing.
        m_ops->cacheChecks.front().resolve(true);
        settle();
        QVERIFY(m_ops->calls.empty());
        QCOMPARE(holder().paneKind(), WorkspacePaneKind::failure);
    }

    // The first full load fails after exactly 45000 ms, the same way as the cache-check limit.
    void theFirstLoadEndsAfterFortyFiveSeconds()
    {
        holder().ensureStarted();
        settle();
        m_ops->cacheChecks.front().resolve(true);
        settle();
        QVERIFY(holder().isInitialLoading());
        m_clock->advance(44999ms);
        settle();
        QVERIFY(holder().isInitialLoading());
        QVERIFY(!holder().error());

        m_clock->advance(1ms);
        settle();
        QVERIFY(!holder().isInitialLoading());
        QVERIFY(holder().error()->contains(u"45000 ms"_s));
        QCOMPARE(holder().paneKind(), WorkspacePaneKind::failure);

        // The load went on in the background; what it gives now is dropped.
        m_ops->calls.front().result.resolve(snapshotNamed(u"late"_s));
        settle();
        QVERIFY(!holder().snapshot());
        QVERIFY(m_ops->agentSnapshots.isEmpty());
        // Both limits' timers are gone once the timeout has fired and the late result was dropped.
        QCOMPARE(m_clock->activeTimerCount(), 0);
    }

    // A preview published during the first load is shown at once, without settling, and survives
    // the first load's timeout.
    void aPartialSnapshotStaysWhenTheFirstLoadTimesOut()
    {
        holder().ensureStarted();
        settle();
        m_ops->cacheChecks.front().resolve(true);
        settle();
        const Snapshot partial = snapshotNamed(u"partial"_s);
        holder().publishPartial(partial);
        QCOMPARE(holder().snapshot(), partial);
        QCOMPARE(holder().paneKind(), WorkspacePaneKind::content);
        // Once one is shown, later previews are ignored.
        holder().publishPartial(snapshotNamed(u"second preview"_s));
        QCOMPARE(holder().snapshot(), partial);

        // 45s is exactly the limit, so this advance alone triggers the timeout.
        m_clock->advance(45s);
        settle();
        QCOMPARE(holder().snapshot(), partial);
        QVERIFY(holder().error());
        // An error is set, but the pane stays on content because a preview is shown, and no
        // progress bar appears.
        QCOMPARE(holder().paneKind(), WorkspacePaneKind::content);
        QVERIFY(!holder().showsProgressBar());
        // Previews are not the agent's business.
        QVERIFY(m_ops->agentSnapshots.isEmpty());
    }

    // Inputs are withSnapshot, quiet, refreshToolsOnly and reuseTools; the remaining columns are
    // the expected load kind, the flags and pane while it runs. "quiet tools only" sets both
    // refreshToolsOnly and reuseTools and still expects a tools-only load. Without a snapshot, the
    // last two rows fall back to a full load behind a spinner. "quiet reuse" is the only row where
    // isRestarting stays false.
    void restartModes_data()
    {
        QTest::addColumn<bool>("withSnapshot");
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<bool>("refreshToolsOnly");
        QTest::addColumn<bool>("reuseTools");
        QTest::addColumn<int>("expectedKind");
        QTest::addColumn<bool>("quietWhileRunning");
        QTest::addColumn<bool>("restartingWhileRunning");
        QTest::addColumn<int>("paneWhileRunning");

        // Kinds and panes are stored as int in the table and cast back for comparison.
        const int full = int(ScriptedOperations::Kind::full);
        const int reusing = int(ScriptedOperations::Kind::reusing);
        const int tools = int(ScriptedOperations::Kind::tools);
        const int content = int(WorkspacePaneKind::content);
        const int spinner = int(WorkspacePaneKind::spinner);
        QTest::newRow("reload") << true << false << false << false << full << false << true
                                << content;
        QTest::newRow("quiet reload")
            << true << true << false << false << full << true << true << content;
        QTest::newRow("reload reusing tools")
            << true << false << false << true << reusing << false << true << content;
        QTest::newRow("quiet reuse")
            << true << true << false << true << reusing << true << false << content;
        QTest::newRow("tools only")
            << true << false << true << false << tools << false << true << content;
        QTest::newRow("quiet tools only")
            << true << true << true << true << tools << true << true << content;
        QTest::newRow("tools only without a snapshot loads fully")
            << false << false << true << false << full << false << true << spinner;
        QTest::newRow("quiet reuse without a snapshot loads fully")
            << false << true << false << true << full << true << true << spinner;
    }

    // Runs one restart per table row, checks which load it started and the flags while it runs,
    // then resolves it and checks the commit.
    void restartModes()
    {
        QFETCH(bool, withSnapshot);
        QFETCH(bool, quiet);
        QFETCH(bool, refreshToolsOnly);
        QFETCH(bool, reuseTools);
        QFETCH(int, expectedKind);
        QFETCH(bool, quietWhileRunning);
        QFETCH(bool, restartingWhileRunning);
        QFETCH(int, paneWhileRunning);

        const Snapshot first = snapshotNamed(u"first"_s);
        // Without a snapshot the holder is never started, so the restart itself starts the load.
        if (withSnapshot)
            startShowing(first);

        // Records (isQuietRestart, isRestarting) at each changed emission. Exactly two are
        // expected: one when the restart begins and one when it commits with both flags false.
        QList<std::pair<bool, bool>> flagsSeen;
        connect(&holder(), &WorkspaceSnapshotHolder::changed, this, [&] {
            flagsSeen.append({holder().isQuietRestart(), holder().isRestarting()});
        });
        const QCoro::Task<> restart = holder().restart(quiet, refreshToolsOnly, reuseTools);
        settle();
        QCOMPARE(m_ops->calls.size(), size_t(1));
        QCOMPARE(int(m_ops->calls.front().kind), expectedKind);
        // Reusing and tools-only loads receive the shown snapshot as their previous one.
        if (withSnapshot && expectedKind != int(ScriptedOperations::Kind::full))
            QCOMPARE(m_ops->calls.front().previous, first);
        QCOMPARE(holder().isQuietRestart(), quietWhileRunning);
        QCOMPARE(holder().isRestarting(), restartingWhileRunning);
        QCOMPARE(int(holder().paneKind()), paneWhileRunning);
        // The bar shows only over a shown snapshot during a non-quiet restart. For example,
        // "reload" gives true && true && !false = true, while "quiet reuse" gives false because
        // isRestarting is false.
        QCOMPARE(holder().showsProgressBar(),
                 withSnapshot && restartingWhileRunning && !quietWhileRunning);

        const Snapshot second = snapshotNamed(u"second"_s, 2);
        m_ops->calls.front().result.resolve(second);
        settle();
        QCOMPARE(holder().snapshot(), second);
        QVERIFY(!holder().isQuietRestart());
        QVERIFY(!holder().isRestarting());
        QCOMPARE(m_ops->agentSnapshots, QList<Snapshot>{second});
        const QList<std::pair<bool, bool>> expectedFlags{
            {quietWhileRunning, restartingWhileRunning}, {false, false}};
        QCOMPARE(flagsSeen, expectedFlags);
    }

    // A failed reload keeps the shown snapshot and content pane, and stores the failure's message
    // as the error.
    void aFailedReloadKeepsTheShownSnapshot()
    {
        const Snapshot first = snapshotNamed(u"first"_s);
        startShowing(first);
        const QCoro::Task<> restart = holder().restart();
        settle();
        m_ops->calls.front().result.fail(core::NetworkError(u"no answer"_s));
        settle();
        QCOMPARE(holder().snapshot(), first);
        QCOMPARE(holder().error(), u"no answer"_s);
        QCOMPARE(holder().paneKind(), WorkspacePaneKind::content);

        // The next commit clears the failure.
        const QCoro::Task<> again = holder().restart();
        settle();
        // back(), not front(): the failed restart's call stays in the list, so the new load is the
        // second entry.
        m_ops->calls.back().result.resolve(snapshotNamed(u"third"_s));
        settle();
        QVERIFY(!holder().error());
    }

    // With no snapshot, a failed first load shows the failure pane even when the failure's message
    // is empty.
    void aFailureWithoutSnapshotShowsTheFailurePanel()
    {
        holder().ensureStarted();
        settle();
        m_ops->cacheChecks.front().resolve(true);
        settle();
        m_ops->calls.front().result.fail(core::StateError(QString()));
        settle();
        QCOMPARE(holder().paneKind(), WorkspacePaneKind::failure);
        QCOMPARE(holder().error(), QString());

        // The failure panel's reload: a spinner while it runs, the snapshot afterwards.
        const QCoro::Task<> restart = holder().restart();
        settle();
        QCOMPARE(holder().paneKind(), WorkspacePaneKind::spinner);
        m_ops->calls.back().result.resolve(snapshotNamed(u"loaded"_s));
        settle();
        QCOMPARE(holder().paneKind(), WorkspacePaneKind::content);
    }

    // Two overlapping restarts; the newer one (quiet, reusing tools) finishes first.
    void anOlderLoadNeverReplacesALaterOne()
    {
        startShowing(snapshotNamed(u"first"_s));
        const QCoro::Task<> older = holder().restart();
        const QCoro::Task<> newer = holder().restart(true, false, true);
        settle();
        QCOMPARE(m_ops->calls.size(), size_t(2));

        const Snapshot newerResult = snapshotNamed(u"newer"_s);
        m_ops->calls.at(1).result.resolve(newerResult);
        settle();
        QCOMPARE(holder().snapshot(), newerResult);
        // The older one still runs: its flags stay.
        QVERIFY(holder().isRestarting());

        // The older result arrives after the newer one was committed, so it is dropped: no commit
        // and no agent sync.
        m_ops->calls.at(0).result.resolve(snapshotNamed(u"older"_s));
        settle();
        QCOMPARE(holder().snapshot(), newerResult);
        QCOMPARE(m_ops->agentSnapshots, QList<Snapshot>{newerResult});
        QVERIFY(!holder().isRestarting());
        QVERIFY(!holder().isQuietRestart());
    }

    // A failure from an older restart that ends after a newer success sets no error.
    void anOlderFailureDoesNotOutrankALaterSuccess()
    {
        startShowing(snapshotNamed(u"first"_s));
        const QCoro::Task<> older = holder().restart();
        const QCoro::Task<> newer = holder().restart();
        settle();
        m_ops->calls.at(1).result.resolve(snapshotNamed(u"newer"_s));
        settle();
        m_ops->calls.at(0).result.fail(core::NetworkError(u"old failure"_s));
        settle();
        QVERIFY(!holder().error());
    }

    // beginLoad hands out increasing numbers. applyLoadedSnapshot accepts a number only while no
    // later-numbered load has been applied. Here second is applied first, so first returns false.
    void numberedResultsApplyOnlyWhileNoLaterOneWasApplied()
    {
        startShowing(snapshotNamed(u"first"_s));
        const quint64 first = holder().beginLoad();
        const quint64 second = holder().beginLoad();
        QVERIFY(second > first);
        const Snapshot secondResult = snapshotNamed(u"second"_s);
        QVERIFY(holder().applyLoadedSnapshot(second, secondResult));
        QVERIFY(!holder().applyLoadedSnapshot(first, snapshotNamed(u"stale"_s)));
        QCOMPARE(holder().snapshot(), secondResult);

        // A restart started before the applied load loses too.
        const QCoro::Task<> restart = holder().restart();
        const quint64 third = holder().beginLoad();
        settle();
        QVERIFY(holder().applyLoadedSnapshot(third, snapshotNamed(u"third"_s)));
        m_ops->calls.back().result.resolve(snapshotNamed(u"restart"_s));
        settle();
        QCOMPARE(holder().snapshot()->workspaceRoot, u"third"_s);
    }

    // After dispose, every entry point is inert: the resolved load, applySnapshot, publishPartial,
    // completeToolCheck and requestToolCheck change nothing, emit nothing and sync no agent.
    void afterDisposeEveryResultIsDropped()
    {
        startShowing(snapshotNamed(u"first"_s));
        const QCoro::Task<> restart = holder().restart();
        settle();
        // The spy is attached after the restart began, so it counts only emissions after dispose.
        QSignalSpy changes(&holder(), &WorkspaceSnapshotHolder::changed);
        holder().dispose();
        QVERIFY(holder().isDisposed());

        m_ops->calls.front().result.resolve(snapshotNamed(u"after dispose"_s));
        settle();
        holder().applySnapshot(snapshotNamed(u"applied after dispose"_s));
        holder().publishPartial(snapshotNamed(u"preview after dispose"_s));
        holder().completeToolCheck({});
        holder().requestToolCheck();
        QCOMPARE(holder().snapshot()->workspaceRoot, u"first"_s);
        QVERIFY(m_ops->agentSnapshots.isEmpty());
        QCOMPARE(changes.count(), 0);
        QCOMPARE(m_ops->toolCheckChanges, 0);
    }

    // A first load that ends after dispose commits nothing, so no snapshot ever appears.
    void theFirstLoadEndingAfterDisposeCommitsNothing()
    {
        holder().ensureStarted();
        settle();
        m_ops->cacheChecks.front().resolve(true);
        settle();
        holder().dispose();
        m_ops->calls.front().result.resolve(snapshotNamed(u"late"_s));
        settle();
        QVERIFY(!holder().snapshot());
        QVERIFY(m_ops->agentSnapshots.isEmpty());
    }

    // The holder is destroyed while its restart is still pending; resolving the load afterwards
    // must reach neither the destroyed holder nor the agent.
    void aLoadOutlivingTheHolderTouchesNothing()
    {
        const QCoro::Task<> restart = holder().restart();
        settle();
        // After this reset holder() must not be called; cleanup's reset on the empty pointer does
        // nothing.
        m_holder.reset();
        m_ops->calls.front().result.resolve(snapshotNamed(u"late"_s));
        settle();
        QVERIFY(m_ops->agentSnapshots.isEmpty());
    }

    // The rescan reports the same repository with its branch replaced, no local changes and no
    // browser URL. The committed snapshot keeps the earlier inspected repository unchanged.
    void aCommittedReloadKeepsInspectedGitMetadata()
    {
        Snapshot first = snapshotNamed(u"first"_s);
        workspace::WorkspaceRepository inspected;
        inspected.name = u"api"_s;
        inspected.path = u"C:/work/acme/p1/api"_s;
        inspected.exists = true;
        inspected.isGitRepository = true;
        inspected.branch = u"main"_s;
        inspected.hasLocalChanges = true;
        inspected.browserUrl = u"https://git.example/acme/api"_s;
        first.projects[0].repositories = {inspected};
        startShowing(first);

        Snapshot rescanned = first;
        workspace::WorkspaceRepository plain = inspected;
        plain.branch = u"unknown branch"_s;
        plain.hasLocalChanges = false;
        plain.browserUrl.reset();
        rescanned.projects[0].repositories = {plain};
        const QCoro::Task<> restart = holder().restart();
        settle();
        m_ops->calls.front().result.resolve(rescanned);
        settle();
        QCOMPARE(holder().snapshot()->projects[0].repositories[0], inspected);
    }

    // Requesting a check over a shown snapshot leaves the snapshot alone. Completing it replaces
    // only the tools, here four of them, keeping projects and root. No load starts and the agent
    // is not synced.
    void completingACheckOverASnapshotReplacesItsTools()
    {
        const Snapshot first = snapshotNamed(u"first"_s, 1);
        startShowing(first);
        holder().requestToolCheck();
        QVERIFY(holder().toolCheckRequired());
        QCOMPARE(holder().snapshot(), first);

        const QList<workspace::DeveloperToolStatus> checked = snapshotNamed(u"x"_s, 4).tools;
        holder().completeToolCheck(checked);
        QVERIFY(!holder().toolCheckRequired());
        QCOMPARE(holder().snapshot()->tools, checked);
        QCOMPARE(holder().snapshot()->projects, first.projects);
        QCOMPARE(holder().snapshot()->workspaceRoot, first.workspaceRoot);
        QVERIFY(m_ops->calls.empty());
        QVERIFY(m_ops->agentSnapshots.isEmpty());
    }

    // A throwing agent sync is caught and logged as exactly one warning carrying the exception
    // text, and the snapshot is still committed.
    void aFailingWorkspaceAgentIsLoggedAndTheCommitStands()
    {
        QList<core::LogRecord> warnings;
        // The subscription is held in a local so the listener stays registered for the whole test.
        const core::LogSubscription subscription =
            core::KxLogger::addListener([&](const core::LogRecord &record) {
                if (record.level == core::LogLevel::Warning)
                    warnings.append(record);
            });
        startShowing(snapshotNamed(u"first"_s));
        m_ops->agentThrows = true;
        const Snapshot applied = snapshotNamed(u"applied"_s);
        holder().applySnapshot(applied);
        QCOMPARE(holder().snapshot(), applied);
        QCOMPARE(warnings.size(), 1);
        QVERIFY(warnings.front().message.contains(u"agent is gone"_s));
    }
};

// A GUI-less QCoreApplication is enough and provides the event loop that settle() pumps.
QTEST_GUILESS_MAIN(TestWorkspaceSnapshotHolder)
#include "tst_workspace_snapshot_holder.moc"
