/*
 * Tests the tool check runner against a scripted catalogue whose inspections sleep on a manual
 * clock. Each test decides when every inspection ends, then reads off the order in which
 * inspections started and finished, how many ran at once and what was persisted. The progress
 * session is exercised first: its event stream, how inspection answers map to item states, persist
 * failures, cancel and a runner destroyed mid-run. The snapshot refreshes follow: which related
 * executables an install touches, and how full, single and related refreshes inspect, merge, order
 * and persist tool statuses. The last test runs the real service over its own Windows catalogue.
 */
#include "workspace/tool_check_runner.h"

#include "workspace/developer_workspace_service.h"

#include "workspace/tool_status_cache.h"

#include "core/errors.h"
#include "core/platform/http_client.h"
#include "core/platform/platform_paths.h"
#include "support/coro_test.h"
#include "support/fake_gitlab_access.h"
#include "support/manual_clock.h"
#include "support/memory_preferences_store.h"
#include "support/windows_test_computer.h"

#include <QCoreApplication>
#include <QTest>

#include <algorithm>
#include <exception>
#include <memory>

using namespace quorrel::workspace;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using quorrel::test::ManualClock;
using quorrel::test::runTask;

namespace {

// How a scripted inspection ends.
enum class Answer { installed, missing, zvUpdate, extensionUpdate, unavailableWithUpdate, throws };

// One catalogue entry. key becomes the entry's executable, latency is how long its inspection
// sleeps on the manual clock, and answer picks the status it reports or the error it throws.
struct ScriptedTool
{
    QString name;
    QString key;
    std::chrono::milliseconds latency = 10ms;
    Answer answer = Answer::installed;
};

// Keeps the data tables below short; answer defaults to an installed tool.
ScriptedTool scriptedTool(const QString &name, const QString &key,
                          std::chrono::milliseconds latency, Answer answer = Answer::installed)
{
    return ScriptedTool{name, key, latency, answer};
}

// A catalogue whose inspections wait on a manual clock, so the test decides when each ends, and a
// cache that records what it was given.
class ScriptedCatalogue
{
public:
    // Shared by every inspection and by drive and driveUntil, so no inspection ends until the test
    // advances this clock.
    ManualClock clock;
    QList<ScriptedTool> tools;
    QStringList started;  // keys, in the order their inspections began
    QStringList finished; // keys, in the order their inspections ended
    // Counts the inspections sleeping right now; maxRunning keeps the highest count seen, which
    // the tests read as the runner's concurrency.
    int running = 0;
    int maxRunning = 0;
    // One list per call of the persist seam, in call order.
    QList<QList<DeveloperToolStatus>> persisted;
    // Makes the persist seam throw before it records anything, so persisted stays empty on that
    // path.
    bool persistThrows = false;
    int catalogueBuilds = 0;

    // Builds the seams the runner calls. checkEntries ignores the Git identity and turns the
    // current tools list into entries, and each inspect lambda holds its own copy of its tool.
    // persistToolStatuses forwards to persist. Both lambdas capture this, so the catalogue must
    // outlive the runner.
    ToolCheckRunnerSeams seams()
    {
        return ToolCheckRunnerSeams{
            .checkEntries =
                [this](std::optional<GitIdentity>) {
                    ++catalogueBuilds;
                    QList<ToolCheckEntry> entries;
                    for (const ScriptedTool &tool : std::as_const(tools)) {
                        entries.append(ToolCheckEntry{
                            .displayName = tool.name,
                            .executable = tool.key,
                            .category = DeveloperToolCategory::ide,
                            .inspect = [this, tool] { return inspect(tool); }});
                    }
                    return entries;
                },
            .persistToolStatuses = [this](QList<DeveloperToolStatus> list) {
                return persist(std::move(list));
            }};
    }

    // The status a scripted tool reports, and also the value finishedStates expects. The version
    // label is "fresh " plus the key, which the refresh tests use to tell inspected entries from
    // kept ones. For throws this status is never delivered, because inspect throws first.
    static DeveloperToolStatus statusFor(const ScriptedTool &tool)
    {
        DeveloperToolStatus status;
        status.name = tool.name;
        status.executable = tool.key;
        status.category = DeveloperToolCategory::ide;
        status.installLabel = tool.name + u" installieren"_s;
        status.installed = tool.answer != Answer::missing;
        status.versionLabel = u"fresh "_s + tool.key;
        // Only the update and availability answers add metadata. unavailableWithUpdate sets both
        // flags so the runner's precedence between them can be checked.
        switch (tool.answer) {
        case Answer::zvUpdate:
            status.metadata.insert(tool_metadata::zvUpdate, u"true"_s);
            break;
        case Answer::extensionUpdate:
            status.metadata.insert(tool_metadata::extensionUpdate, u"true"_s);
            break;
        case Answer::unavailableWithUpdate:
            status.metadata.insert(tool_metadata::platformUnavailable, u"true"_s);
            status.metadata.insert(tool_metadata::zvUpdate, u"true"_s);
            break;
        default:
            break;
        }
        return status;
    }

    // Moves the clock on until the condition holds; bounded.
    template<typename Condition>
    void driveUntil(Condition condition)
    {
        // Each step moves the manual clock by 1 ms and lets queued events and resumed coroutines
        // run, so 5000 steps allow about 5 s of clock time. If the condition never holds, the loop
        // simply returns and the caller's own checks fail.
        for (int step = 0; step < 5000 && !condition(); ++step) {
            clock.advance(1ms);
            QCoreApplication::processEvents();
        }
    }

    // The task's result, the clock moved on while it waits; rethrows its error.
    template<typename T>
    T drive(QCoro::Task<T> task)
    {
        std::optional<T> result;
        std::exception_ptr error;
        bool done = false;
        // The wrapper coroutine stores either the value or the exception and then sets done,
        // giving the driving loop a flag to poll. It captures locals by reference, which holds
        // because drive does not return until driveUntil has stopped.
        const auto body = [&]() -> QCoro::Task<> {
            try {
                result.emplace(co_await task);
            } catch (...) {
                error = std::current_exception();
            }
            done = true;
        };
        // The wrapper task is kept in a local so its coroutine stays alive while the clock is
        // driven.
        auto driver = body();
        driveUntil([&] { return done; });
        // The error is checked before the timeout, because a task that threw has also set done.
        if (error)
            std::rethrow_exception(error);
        if (!done)
            throw quorrel::test::TaskTimedOut();
        return std::move(*result);
    }

private:
    // Records the start and the running count before sleeping, so a runner that claims a fourth
    // tool too early raises maxRunning. finished is appended even for throws, so a failed
    // inspection still counts as ended.
    QCoro::Task<DeveloperToolStatus> inspect(ScriptedTool tool)
    {
        started.append(tool.key);
        maxRunning = std::max(maxRunning, ++running);
        co_await clock.sleep(tool.latency);
        --running;
        finished.append(tool.key);
        if (tool.answer == Answer::throws)
            throw quorrel::core::StateError(u"probe crashed"_s);
        co_return statusFor(tool);
    }

    // Throwing before the append means a failed persist leaves no trace in persisted.
    QCoro::Task<> persist(QList<DeveloperToolStatus> list)
    {
        if (persistThrows)
            throw quorrel::core::StateError(u"disk full"_s);
        persisted.append(list);
        co_return;
    }
};

// The catalogue's keys with latencies that make later tools finish before earlier ones.
QList<ScriptedTool> nineteenTools()
{
    QList<ScriptedTool> tools;
    const QStringList keys = DeveloperWorkspaceService::toolCatalogueKeys();
    for (qsizetype i = 0; i < keys.size(); ++i) {
        // % and * bind left to right, so this is ((i*7)%5)*10. For i = 0..4 that gives 0, 2, 4, 1,
        // 3, so latencies of 10, 30, 50, 20 and 40 ms, repeating every five tools. With three
        // running, tool 2 starts at 0 and ends at 50 ms. Tool 3 starts at 10 ms, when tool 0 frees
        // a slot, and ends at 30 ms, earlier than tool 2.
        const auto latency = std::chrono::milliseconds(10 + (i * 7) % 5 * 10);
        tools.append(scriptedTool(u"Tool "_s + keys.at(i), keys.at(i), latency));
    }
    return tools;
}

// Every event of a session, once it has ended; bounded.
QList<ToolCheckProgress> drain(const ToolCheckSession &session)
{
    QList<ToolCheckProgress> events;
    // Stops at the first empty result, which marks the end of the stream. The 1000 cap and the 2 s
    // given to each call keep a stream that never ends from hanging the test.
    for (int i = 0; i < 1000; ++i) {
        const std::optional<ToolCheckProgress> event = runTask(session.next(), 2s);
        if (!event)
            break;
        events.append(*event);
    }
    return events;
}

// Relies on the declaration order of ToolCheckItemStatus: every value from installed onward counts
// as a finished state.
bool isFinal(ToolCheckItemStatus status)
{
    return status >= ToolCheckItemStatus::installed;
}

// The indices whose item changed from one event to the next.
QList<qsizetype> changedItems(const ToolCheckProgress &before, const ToolCheckProgress &after)
{
    // Loops over the later event's items, so the earlier event must have at least as many.
    QList<qsizetype> changed;
    for (qsizetype i = 0; i < after.items.size(); ++i) {
        if (!(before.items.at(i) == after.items.at(i)))
            changed.append(i);
    }
    return changed;
}

QStringList keysOf(const QList<DeveloperToolStatus> &tools)
{
    QStringList keys;
    for (const DeveloperToolStatus &tool : tools)
        keys.append(tool.executable);
    return keys;
}

// The "old " prefix marks entries a refresh kept untouched; inspected entries carry statusFor's
// "fresh " prefix instead.
DeveloperToolStatus oldStatus(const QString &key)
{
    DeveloperToolStatus status;
    status.name = key;
    status.executable = key;
    status.installed = true;
    status.versionLabel = u"old "_s + key;
    return status;
}

// A single project gives the tests something to check that refreshes carry through unchanged,
// along with the workspace root.
DeveloperWorkspaceSnapshot snapshotWith(const QStringList &keys)
{
    WorkspaceProject project;
    project.id = u"p1"_s;
    project.name = u"Shop"_s;
    QList<DeveloperToolStatus> tools;
    for (const QString &key : keys)
        tools.append(oldStatus(key));
    return DeveloperWorkspaceSnapshot{u"C:/Users/ada/workspace"_s, tools, {project}};
}

// The real service on a Windows computer in memory, where nothing is installed.
struct WindowsWorkspace : quorrel::test::WindowsTestComputer
{
    // Fixes the home path the service receives through paths.
    WindowsWorkspace() { paths.home = u"C:\\Users\\dev"_s; }

    bool cacheWritten() const
    {
        // The tests treat this preference key being present as proof that the service persisted
        // tool statuses.
        return preferences.contains(QLatin1String(ToolStatusCache::preferenceKey));
    }

    quorrel::core::FixedPlatformPaths paths;
    quorrel::test::MemoryPreferencesStore preferences;
    quorrel::core::NetworkHttpClient http;
    quorrel::test::FakeGitlabAccess gitlab;
    // Declared after the members it is built from, so those are constructed first. runner,
    // fileSystem, environment and clock come from the base class, which is constructed before any
    // member.
    DeveloperWorkspaceService service{runner, fileSystem,  environment, paths,
                                      clock,  preferences, http,        gitlab,
                                      ExecutableSearchRules::Windows};
};

} // namespace

// Registers the types used as QTest data columns so QFETCH can store and read them.
Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(quorrel::workspace::ToolCheckItemStatus)

class ToolCheckRunnerTest : public QObject
{
    Q_OBJECT

private slots:
    void checkShowsEveryToolPassThroughItsStates();
    void firstEventWaitsForALateListener();
    // Each slot ending in _data supplies the rows for the slot of the same name that follows it.
    void finishedStates_data();
    void finishedStates();
    void failingPersistEndsWithoutDoneEvent();
    void cancelLeavesTheCheckRunningToItsEnd();
    void runnerGoneEndsTheEventsWithoutKeepingAnything();

    void relatedExecutables_data();
    void relatedExecutables();
    void refreshRelated_data();
    void refreshRelated();
    void refreshSingle_data();
    void refreshSingle();
    void fullRefreshInspectsEverythingAtOnce();
    void refreshFailuresReachTheCaller_data();
    void refreshFailuresReachTheCaller();
    void theServiceRefreshesOverItsOwnCatalogue();
};

void ToolCheckRunnerTest::checkShowsEveryToolPassThroughItsStates()
{
    ScriptedCatalogue catalogue;
    catalogue.tools = nineteenTools();
    ToolCheckRunner runner(catalogue.seams());

    const ToolCheckSession session = runner.inspectToolsWithProgress(GitIdentity{});
    // The session reports no cancel support from the start.
    QVERIFY(!session.canCancel());
    catalogue.driveUntil([&] { return session.isFinished(); });
    QVERIFY(session.isFinished());
    QCOMPARE(session.result()->outcome, quorrel::core::OperationOutcome::Succeeded);

    const QList<ToolCheckProgress> events = drain(session);
    // 19 tools give 1 opening event with every item pending, 2 changes per tool (checking, then
    // finished) and 1 done event: 1 + 38 + 1 = 40.
    QCOMPARE(events.size(), 40);
    for (const ToolCheckItem &item : events.first().items)
        QCOMPARE(item.status, ToolCheckItemStatus::pending);
    QVERIFY(!events.first().done);
    QVERIFY(events.last().done);
    QCOMPARE(events.last().items.size(), events.first().items.size());
    for (qsizetype i = 0; i + 1 < events.size(); ++i)
        QCOMPARE(events.at(i).done, false);

    // One change per event: each item goes pending, checking, finished, in that order.
    QList<int> stage(19, 0);
    QStringList finishedInEvents;
    // Skips the opening event and the done event, comparing each event in between with the one
    // before it.
    for (qsizetype e = 1; e + 1 < events.size(); ++e) {
        const QList<qsizetype> changed = changedItems(events.at(e - 1), events.at(e));
        QCOMPARE(changed.size(), 1);
        const ToolCheckItem &item = events.at(e).items.at(changed.first());
        // stage counts how often an item has changed. At 0 the change must be to checking with no
        // result yet; at 1 it must be to a finished state that carries a result.
        if (stage[changed.first()] == 0) {
            QCOMPARE(item.status, ToolCheckItemStatus::checking);
            QVERIFY(!item.result);
        } else {
            QCOMPARE(stage[changed.first()], 1);
            QVERIFY(isFinal(item.status));
            QVERIFY(item.result);
            finishedInEvents.append(item.executable);
        }
        ++stage[changed.first()];
    }
    // The done event changes no item; it only sets done.
    QCOMPARE(events.last().items, events.at(events.size() - 2).items);

    // Claimed strictly in list order, three at a time, finished in the order they answered.
    QCOMPARE(catalogue.started, DeveloperWorkspaceService::toolCatalogueKeys());
    // started equals the catalogue keys only if the runner claims tools in list order. A
    // maxRunning of exactly 3 shows the limit was reached and never passed. finished differs from
    // started because of nineteenTools' uneven latencies.
    QCOMPARE(catalogue.maxRunning, 3);
    QCOMPARE(finishedInEvents, catalogue.finished);
    QVERIFY(catalogue.finished != catalogue.started);

    // Persisted once, exactly what the done event completes (without a persist there is no done
    // event, see failingPersistEndsWithoutDoneEvent).
    QCOMPARE(catalogue.persisted.size(), 1);
    // The done event's completed tools are what was persisted: one status per catalogue key, in
    // catalogue order rather than finishing order.
    QCOMPARE(catalogue.persisted.first(), events.last().completedTools());
    QCOMPARE(keysOf(events.last().completedTools()), DeveloperWorkspaceService::toolCatalogueKeys());
}

void ToolCheckRunnerTest::firstEventWaitsForALateListener()
{
    ScriptedCatalogue catalogue;
    catalogue.tools = nineteenTools();
    ToolCheckRunner runner(catalogue.seams());
    const ToolCheckSession session = runner.inspectToolsWithProgress(std::nullopt);

    // Nothing has run on the event loop or the clock yet.
    const std::optional<ToolCheckProgress> first = runTask(session.next(), 1s);
    QVERIFY(first);
    QCOMPARE(first->items.size(), 19);
    QVERIFY(!first->done);
    for (qsizetype i = 0; i < first->items.size(); ++i) {
        QCOMPARE(first->items.at(i).status, ToolCheckItemStatus::pending);
        // Items keep the catalogue's order and take their name and executable from its entries.
        QCOMPARE(first->items.at(i).executable, catalogue.tools.at(i).key);
        QCOMPARE(first->items.at(i).name, catalogue.tools.at(i).name);
    }
    catalogue.driveUntil([&] { return session.isFinished(); });
    // The 39 remaining events are the 38 state changes and the done event, so the opening event is
    // not sent a second time.
    QCOMPARE(drain(session).size(), 39);
}

void ToolCheckRunnerTest::finishedStates_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<ToolCheckItemStatus>("expected");
    QTest::newRow("installed") << Answer::installed << ToolCheckItemStatus::installed;
    QTest::newRow("not installed") << Answer::missing << ToolCheckItemStatus::missing;
    QTest::newRow("newer CLI") << Answer::zvUpdate << ToolCheckItemStatus::updateAvailable;
    QTest::newRow("newer extension")
        << Answer::extensionUpdate << ToolCheckItemStatus::updateAvailable;
    // Platform unavailability wins over the update flag set in the same status.
    QTest::newRow("unavailable beats update")
        << Answer::unavailableWithUpdate << ToolCheckItemStatus::unavailable;
    // A throwing inspection is shown as missing, not as an error state of its own.
    QTest::newRow("inspection throws") << Answer::throws << ToolCheckItemStatus::missing;
}

void ToolCheckRunnerTest::finishedStates()
{
    QFETCH(Answer, answer);
    QFETCH(ToolCheckItemStatus, expected);
    ScriptedCatalogue catalogue;
    // The scripted tool sits in the middle with the shortest latency, so it ends first while the
    // other two are still running, and its answer must not affect them.
    catalogue.tools = {scriptedTool(u"Git"_s, u"git"_s, 30ms),
                       scriptedTool(u"Trelvix CLI"_s, u"zv"_s, 10ms, answer),
                       scriptedTool(u"VS Code"_s, u"code"_s, 20ms)};
    ToolCheckRunner runner(catalogue.seams());
    const ToolCheckSession session = runner.inspectToolsWithProgress(std::nullopt);
    catalogue.driveUntil([&] { return session.isFinished(); });

    const QList<ToolCheckProgress> events = drain(session);
    // Three tools give the opening event, two changes each and the done event: 8 in all.
    QCOMPARE(events.size(), 1 + 2 * 3 + 1);
    const ToolCheckProgress &last = events.last();
    QVERIFY(last.done);
    QCOMPARE(last.items.at(1).status, expected);
    QCOMPARE(last.items.at(0).status, ToolCheckItemStatus::installed);
    QCOMPARE(last.items.at(2).status, ToolCheckItemStatus::installed);

    DeveloperToolStatus result = ScriptedCatalogue::statusFor(catalogue.tools.at(1));
    // A successful answer reaches the item exactly as statusFor built it. For throws, the runner
    // builds a not-found status from the entry alone: the install label is the display name plus "
    // installieren", and the install hint is the display name.
    if (answer == Answer::throws) {
        // What a failed inspection shows: not found, offered for install.
        result = DeveloperToolStatus{};
        result.name = u"Trelvix CLI"_s;
        result.executable = u"zv"_s;
        result.category = DeveloperToolCategory::ide;
        result.installLabel = u"Trelvix CLI installieren"_s;
        result.installed = false;
        result.versionLabel = u"Nicht gefunden"_s;
        result.installHint = u"Trelvix CLI"_s;
    }
    QCOMPARE(last.items.at(1).result, std::optional<DeveloperToolStatus>(result));
    // Even with one failed inspection, the check persists once, with the fallback status included.
    QCOMPARE(catalogue.persisted, QList<QList<DeveloperToolStatus>>{last.completedTools()});
}

void ToolCheckRunnerTest::failingPersistEndsWithoutDoneEvent()
{
    ScriptedCatalogue catalogue;
    catalogue.tools = nineteenTools();
    catalogue.persistThrows = true;
    ToolCheckRunner runner(catalogue.seams());
    const ToolCheckSession session = runner.inspectToolsWithProgress(std::nullopt);
    catalogue.driveUntil([&] { return session.isFinished(); });

    QVERIFY(session.isFinished());
    // The persist error surfaces as a failed outcome whose reason carries the thrown message.
    QCOMPARE(session.result()->outcome, quorrel::core::OperationOutcome::Failed);
    QVERIFY(session.result()->reason.contains(u"disk full"_s));
    const QList<ToolCheckProgress> events = drain(session);
    // This is the 40 events less the done event. All state changes went out before the persist
    // failed, so every item still reaches a finished state.
    QCOMPARE(events.size(), 39);
    for (const ToolCheckProgress &event : events)
        QVERIFY(!event.done);
    for (const ToolCheckItem &item : events.last().items)
        QVERIFY(isFinal(item.status));
}

// The check cannot be cancelled: a cancel neither cuts it short nor adds a record after the
// records it already sent, and the done event stays the last one.
void ToolCheckRunnerTest::cancelLeavesTheCheckRunningToItsEnd()
{
    ScriptedCatalogue catalogue;
    catalogue.tools = nineteenTools();
    ToolCheckRunner runner(catalogue.seams());
    const ToolCheckSession session = runner.inspectToolsWithProgress(std::nullopt);
    // The cancel arrives mid-run, once four inspections have ended.
    catalogue.driveUntil([&] { return catalogue.finished.size() >= 4; });
    QVERIFY(!session.canCancel());
    session.cancel();
    // A second cancel shows that repeated calls change nothing either.
    session.cancel();
    catalogue.driveUntil([&] { return session.isFinished(); });

    QCOMPARE(session.result()->outcome, quorrel::core::OperationOutcome::Succeeded);
    const QList<ToolCheckProgress> events = drain(session);
    // The full 40 events, all 19 inspections started and a single persist show the cancel was
    // ignored.
    QCOMPARE(events.size(), 40);
    QVERIFY(events.last().done);
    QCOMPARE(catalogue.started.size(), 19);
    QCOMPARE(catalogue.persisted.size(), 1);
}

void ToolCheckRunnerTest::runnerGoneEndsTheEventsWithoutKeepingAnything()
{
    ScriptedCatalogue catalogue;
    catalogue.tools = nineteenTools();
    // Held in a unique_ptr so it can be destroyed while inspections are still sleeping.
    auto runner = std::make_unique<ToolCheckRunner>(catalogue.seams());
    const ToolCheckSession session = runner->inspectToolsWithProgress(std::nullopt);
    catalogue.driveUntil([&] { return catalogue.finished.size() >= 2; });
    // Taken after two inspections have finished; with three running at a time, some of these keys
    // are still sleeping when the runner goes.
    const QStringList startedBefore = catalogue.started;
    runner.reset();
    catalogue.driveUntil([&] { return session.isFinished(); });

    QVERIFY(session.isFinished());
    // Losing the runner ends the session as failed. The stream stops after the events already
    // sent, with no done event, and nothing is persisted.
    QCOMPARE(session.result()->outcome, quorrel::core::OperationOutcome::Failed);
    const QList<ToolCheckProgress> events = drain(session);
    QVERIFY(!events.isEmpty());
    QVERIFY(!events.last().done);
    QCOMPARE(catalogue.started, startedBefore); // nothing new was inspected
    QVERIFY(catalogue.persisted.isEmpty());
}

void ToolCheckRunnerTest::relatedExecutables_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QStringList>("known");
    QTest::addColumn<QStringList>("expected");
    // The duplicate nodejs plug-in checks that the result lists each key once, in first-seen
    // order.
    const QStringList known{u"git"_s, u"asdf-plugin-nodejs"_s, u"code"_s, u"asdf-plugin-java"_s,
                            u"asdf-plugin-nodejs"_s};
    QTest::newRow("brew") << u"brew"_s << known << QStringList{u"brew"_s};
    // asdf pulls in brew first, then every known asdf plug-in.
    QTest::newRow("asdf and its plug-ins")
        << u"asdf"_s << known
        << QStringList{u"brew"_s, u"asdf"_s, u"asdf-plugin-nodejs"_s, u"asdf-plugin-java"_s};
    // Even with no known keys, asdf still brings brew.
    QTest::newRow("asdf alone") << u"asdf"_s << QStringList{} << QStringList{u"brew"_s, u"asdf"_s};
    QTest::newRow("extension") << u"olmuth-extension"_s << known
                               << QStringList{u"olmuth-extension"_s};
    QTest::newRow("asdf plug-in") << u"asdf-plugin-python"_s << known
                                  << QStringList{u"brew"_s, u"asdf"_s, u"asdf-plugin-python"_s};
    // The editors add the extension after themselves, behind brew.
    QTest::newRow("code") << u"code"_s << known
                          << QStringList{u"brew"_s, u"code"_s, u"olmuth-extension"_s};
    QTest::newRow("cursor") << u"cursor"_s << known
                            << QStringList{u"brew"_s, u"cursor"_s, u"olmuth-extension"_s};
    QTest::newRow("antigravity")
        << u"antigravity"_s << known
        << QStringList{u"brew"_s, u"antigravity"_s, u"olmuth-extension"_s};
    // code-server adds the extension but not brew.
    QTest::newRow("code-server without brew")
        << u"code-server"_s << known << QStringList{u"code-server"_s, u"olmuth-extension"_s};
    QTest::newRow("git") << u"git"_s << known << QStringList{u"brew"_s, u"git"_s};
    QTest::newRow("android-sdk") << u"android-sdk"_s << known
                                 << QStringList{u"brew"_s, u"android-sdk"_s};
    QTest::newRow("xcode") << u"xcode"_s << known << QStringList{u"brew"_s, u"xcode"_s};
    QTest::newRow("claude-desktop") << u"claude-desktop"_s << known
                                    << QStringList{u"brew"_s, u"claude-desktop"_s};
    // nvm and zv stand alone, like brew and the extension.
    QTest::newRow("nvm") << u"nvm"_s << known << QStringList{u"nvm"_s};
    QTest::newRow("zv") << u"zv"_s << known << QStringList{u"zv"_s};
    // Matching is case-sensitive: Git matches no rule and stands alone.
    QTest::newRow("case matters") << u"Git"_s << known << QStringList{u"Git"_s};
}

void ToolCheckRunnerTest::relatedExecutables()
{
    QFETCH(QString, executable);
    QFETCH(QStringList, known);
    QFETCH(QStringList, expected);
    // The runner's static and the service's static must agree on every row.
    QCOMPARE(ToolCheckRunner::relatedExecutablesForInstall(executable, known), expected);
    QCOMPARE(DeveloperWorkspaceService::relatedExecutablesForInstall(executable, known), expected);
}

void ToolCheckRunnerTest::refreshRelated_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QStringList>("catalogue");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("inspected");
    QTest::addColumn<QStringList>("after");
    // These are the Windows catalogue keys, which have no brew or asdf entry; the rows that need
    // those add them to a copy.
    const QStringList windows = DeveloperWorkspaceService::toolCatalogueKeys();
    const QStringList before{u"git"_s, u"cursor"_s, u"code"_s, u"olmuth-extension"_s};
    QTest::newRow("cursor, then the extension")
        << u"cursor"_s << windows << before
        << QStringList{u"cursor"_s, u"olmuth-extension"_s} << before;
    QTest::newRow("extension alone") << u"olmuth-extension"_s << windows << before
                                     << QStringList{u"olmuth-extension"_s} << before;
    // Related keys without a catalogue entry are skipped. Here that is both brew and asdf, so
    // nothing is inspected and the list stays as it was.
    QTest::newRow("asdf on Windows: nothing to inspect")
        << u"asdf"_s << windows << before << QStringList{} << before;
    // A key missing from the snapshot is appended after the existing entries.
    QTest::newRow("a new tool goes last")
        << u"idea"_s << windows << before << QStringList{u"idea"_s}
        << QStringList{u"git"_s, u"cursor"_s, u"code"_s, u"olmuth-extension"_s, u"idea"_s};
    QStringList withBrew = windows;
    withBrew.append(u"brew"_s);
    // brew is inspected first but appended at the end, because the snapshot had no brew entry.
    QTest::newRow("brew first where it has an entry")
        << u"code"_s << withBrew << before
        << QStringList{u"brew"_s, u"code"_s, u"olmuth-extension"_s}
        << QStringList{u"git"_s, u"cursor"_s, u"code"_s, u"olmuth-extension"_s, u"brew"_s};
    QStringList withAsdf = windows;
    withAsdf.append(u"asdf"_s);
    // asdf is inspected yet dropped from the result, even when the snapshot listed it first.
    QTest::newRow("asdf inspected but never kept")
        << u"asdf"_s << withAsdf << (QStringList{u"asdf"_s} + before)
        << QStringList{u"asdf"_s} << before;
}

void ToolCheckRunnerTest::refreshRelated()
{
    QFETCH(QString, executable);
    QFETCH(QStringList, catalogue);
    QFETCH(QStringList, before);
    QFETCH(QStringList, inspected);
    QFETCH(QStringList, after);

    ScriptedCatalogue scripted;
    // Every key gets the same latency and an installed answer, so only the start order and the
    // labels tell the cases apart.
    for (const QString &key : catalogue)
        scripted.tools.append(scriptedTool(key, key, 20ms));
    ToolCheckRunner runner(scripted.seams());
    const DeveloperWorkspaceSnapshot snapshot = snapshotWith(before);

    const DeveloperWorkspaceSnapshot refreshed = scripted.drive(
        runner.refreshRelatedToolStatuses(snapshot, executable, GitIdentity{}));

    QCOMPARE(scripted.started, inspected);
    // A maximum of one running means related tools are inspected one after another, in the order
    // relatedExecutablesForInstall lists them.
    QVERIFY(scripted.maxRunning <= 1); // one after the other
    QCOMPARE(keysOf(refreshed.tools), after);
    QCOMPARE(refreshed.workspaceRoot, snapshot.workspaceRoot);
    QCOMPARE(refreshed.projects, snapshot.projects);
    // Only inspected keys get fresh labels; every other entry is the snapshot's own.
    for (const DeveloperToolStatus &tool : refreshed.tools) {
        const bool fresh = inspected.contains(tool.executable);
        QCOMPARE(tool.versionLabel, (fresh ? u"fresh "_s : u"old "_s) + tool.executable);
    }
    // Persisted exactly once with the merged list, including rows where nothing was inspected.
    QCOMPARE(scripted.persisted, QList<QList<DeveloperToolStatus>>{refreshed.tools});
}

void ToolCheckRunnerTest::refreshSingle_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    // code appears twice so one row can check that every entry of a key is replaced.
    const QStringList before{u"git"_s, u"code"_s, u"zv"_s, u"code"_s};
    // A key without a catalogue entry, including one that differs only in case, leaves the
    // snapshot alone.
    QTest::newRow("no entry: same snapshot") << u"nvm-nodejs"_s << before << QStringList{};
    QTest::newRow("no entry for another case") << u"CODE"_s << before << QStringList{};
    // Both code entries come back fresh, yet a single inspection runs; the keys and their order
    // stay the same.
    QTest::newRow("every status of the key replaced") << u"code"_s << before << before;
    QTest::newRow("appended when missing")
        << u"idea"_s << before << (before + QStringList{u"idea"_s});
}

void ToolCheckRunnerTest::refreshSingle()
{
    QFETCH(QString, executable);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);

    ScriptedCatalogue scripted;
    for (const QString &key : DeveloperWorkspaceService::toolCatalogueKeys())
        scripted.tools.append(scriptedTool(key, key, 20ms));
    ToolCheckRunner runner(scripted.seams());
    const DeveloperWorkspaceSnapshot snapshot = snapshotWith(before);

    const DeveloperWorkspaceSnapshot refreshed =
        scripted.drive(runner.refreshSingleToolStatus(snapshot, executable, std::nullopt));

    // No entry means no inspection and no persist, and the snapshot comes back field for field.
    if (after.isEmpty()) {
        QVERIFY(scripted.started.isEmpty());
        QVERIFY(scripted.persisted.isEmpty());
        QCOMPARE(refreshed.workspaceRoot, snapshot.workspaceRoot);
        QCOMPARE(refreshed.tools, snapshot.tools);
        QCOMPARE(refreshed.projects, snapshot.projects);
        return;
    }
    // Exactly one inspection, even when the key appears twice in the snapshot.
    QCOMPARE(scripted.started, QStringList{executable});
    QCOMPARE(keysOf(refreshed.tools), after);
    for (const DeveloperToolStatus &tool : refreshed.tools) {
        const bool fresh = tool.executable == executable;
        QCOMPARE(tool.versionLabel, (fresh ? u"fresh "_s : u"old "_s) + tool.executable);
    }
    QCOMPARE(refreshed.projects, snapshot.projects);
    QCOMPARE(scripted.persisted, QList<QList<DeveloperToolStatus>>{refreshed.tools});
}

void ToolCheckRunnerTest::fullRefreshInspectsEverythingAtOnce()
{
    ScriptedCatalogue scripted;
    scripted.tools = nineteenTools();
    // The asdf entry at index 3 makes 20 tools. A maxRunning of 20 shows a full refresh starts
    // every inspection at once, without the three-at-a-time limit of the progress check.
    scripted.tools.insert(3, scriptedTool(u"asdf"_s, u"asdf"_s, 10ms));
    ToolCheckRunner runner(scripted.seams());
    const DeveloperWorkspaceSnapshot snapshot = snapshotWith({u"git"_s, u"brew"_s});

    const DeveloperWorkspaceSnapshot refreshed =
        scripted.drive(runner.refreshToolStatuses(snapshot, std::nullopt));

    QCOMPARE(scripted.maxRunning, 20);
    // The result follows the catalogue's keys, not the snapshot's: git is replaced, brew is
    // dropped because it has no entry, and the inspected asdf is not kept.
    QCOMPARE(keysOf(refreshed.tools), DeveloperWorkspaceService::toolCatalogueKeys());
    QCOMPARE(refreshed.workspaceRoot, snapshot.workspaceRoot);
    QCOMPARE(refreshed.projects, snapshot.projects);
    QCOMPARE(scripted.persisted, QList<QList<DeveloperToolStatus>>{refreshed.tools});
}

void ToolCheckRunnerTest::refreshFailuresReachTheCaller_data()
{
    QTest::addColumn<int>("operation"); // 0 full, 1 single, 2 related
    QTest::addColumn<bool>("inspectionThrows");
    for (int operation = 0; operation < 3; ++operation) {
        // Row names combine the operation with where the failure happens, for example "full
        // inspection" and "full persisting".
        const QByteArray name = QByteArrayList{"full", "single", "related"}.at(operation);
        QTest::newRow((name + " inspection").constData()) << operation << true;
        QTest::newRow((name + " persisting").constData()) << operation << false;
    }
}

void ToolCheckRunnerTest::refreshFailuresReachTheCaller()
{
    QFETCH(int, operation);
    QFETCH(bool, inspectionThrows);
    ScriptedCatalogue scripted;
    for (const QString &key : DeveloperWorkspaceService::toolCatalogueKeys())
        scripted.tools.append(scriptedTool(key, key, 10ms));
    // The single and related refreshes below target this key, so every operation reaches the
    // throwing inspection.
    if (inspectionThrows)
        scripted.tools[15].answer = Answer::throws; // code-server
    else
        scripted.persistThrows = true;
    ToolCheckRunner runner(scripted.seams());
    const DeveloperWorkspaceSnapshot snapshot = snapshotWith({u"git"_s});

    // Returns the refresh task that the row's operation number selects.
    const auto start = [&]() -> QCoro::Task<DeveloperWorkspaceSnapshot> {
        if (operation == 0)
            return runner.refreshToolStatuses(snapshot, std::nullopt);
        if (operation == 1)
            return runner.refreshSingleToolStatus(snapshot, u"code-server"_s, std::nullopt);
        return runner.refreshRelatedToolStatuses(snapshot, u"code-server"_s, std::nullopt);
    };
    // The StateError from either seam reaches the caller, and nothing is persisted. An inspection
    // failure stops before persisting, and a persist failure throws before recording anything.
    QVERIFY_THROWS_EXCEPTION(quorrel::core::StateError, scripted.drive(start()));
    QVERIFY(scripted.persisted.isEmpty());
}

// The service's catalogue on Windows: a key it lacks and the keys it has no entry for there.
void ToolCheckRunnerTest::theServiceRefreshesOverItsOwnCatalogue()
{
    // The service's own catalogue runs against an in-memory Windows computer on which nothing is
    // installed.
    WindowsWorkspace computer;
    const DeveloperWorkspaceSnapshot snapshot = snapshotWith({u"git"_s, u"code"_s});

    // nvm-nodejs has no entry here: the same tools come back, the cache stays unwritten and no
    // process runs.
    const DeveloperWorkspaceSnapshot same = runTask(
        computer.service.refreshSingleToolStatus(snapshot, u"nvm-nodejs"_s, std::nullopt));
    QCOMPARE(same.tools, snapshot.tools);
    QCOMPARE(same.projects, snapshot.projects);
    QVERIFY(!computer.cacheWritten());
    QVERIFY(computer.runner.calls().isEmpty());

    // Homebrew and asdf have no entry on Windows: nothing is inspected, the list is kept.
    const DeveloperWorkspaceSnapshot kept = runTask(
        computer.service.refreshRelatedToolStatuses(snapshot, u"asdf"_s, std::nullopt));
    QCOMPARE(kept.tools, snapshot.tools);
    QCOMPARE(kept.workspaceRoot, snapshot.workspaceRoot);
    QVERIFY(computer.runner.calls().isEmpty());
    // Unlike the single refresh without an entry, the related refresh persists its list even
    // though nothing was inspected, and the service loads that list back unchanged.
    QVERIFY(computer.cacheWritten());
    QCOMPARE(computer.service.loadPersistedToolStatuses(),
             std::optional<QList<DeveloperToolStatus>>(snapshot.tools));
}

// Runs the test object without a GUI application; the moc include supplies the meta-object code
// for the Q_OBJECT class declared in this file.
QTEST_GUILESS_MAIN(ToolCheckRunnerTest)
#include "tst_tool_check_runner.moc"
