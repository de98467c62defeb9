/*
 * Holds the current workspace snapshot and drives its loading. ensureStarted() runs bootstrap
 * once: bootstrap checks, within a clock limit, whether tool statuses were persisted, and then
 * either marks a tool check as required or runs the initial load. Each load or restart takes an
 * increasing number from beginLoad(). A result or a failure is applied only if its number is newer
 * than the last one applied, so an older load that finishes late cannot overwrite a newer one.
 * Every state change goes through notify(), and paneKind() and showsProgressBar() derive what the
 * pane shows from the flags.
 */
#include "main_window/workspace_snapshot_holder.h"

#include "main_window/clock_limit.h"

#include "core/async/detached_task.h"
#include "core/errors.h"
#include "core/logging/kx_logger.h"

using namespace Qt::StringLiterals;

namespace quorrel::main_window {

namespace {

QString limitMessage(const QString &what, std::chrono::milliseconds limit)
{
    // Example: "The workspace load" with 5000 ms gives "The workspace load did not finish within
    // 5000 ms."
    return u"%1 did not finish within %2 ms."_s.arg(what).arg(limit.count());
}

} // namespace

WorkspaceSnapshotHolder::WorkspaceSnapshotHolder(WorkspaceSnapshotOperations operations,
                                                 core::Clock &clock, WorkspaceSnapshotLimits limits,
                                                 QObject *parent)
    : QObject(parent)
    , m_operations(std::move(operations))
    , m_clock(clock)
    , m_limits(limits)
{}

WorkspaceSnapshotHolder::~WorkspaceSnapshotHolder()
{
    // Marks the holder disposed while it is torn down, so notify() and the other guarded methods
    // do nothing from here on.
    m_isDisposed = true;
}

void WorkspaceSnapshotHolder::ensureStarted()
{
    // The start happens at most once and never after dispose().
    if (m_isStarted || m_isDisposed)
        return;
    m_isStarted = true;
    core::detach(bootstrap());
}

QCoro::Task<> WorkspaceSnapshotHolder::bootstrap()
{
    // Taken before the first await; after any await a false token means the holder is gone, and no
    // member may be touched.
    const auto alive = m_lifetime.token();
    bool hasCache = false;
    try {
        QCoro::Task<bool> check = m_operations.hasPersistedToolStatuses();
        const QString message = limitMessage(u"The tool status check"_s, m_limits.cacheCheck);
        QCoro::Task<bool> limited =
            withinClockLimit(m_clock, m_limits.cacheCheck, std::move(check), message);
        hasCache = co_await limited;
    } catch (...) {
        if (!alive || m_isDisposed) {
            core::KxLogger::dropped(u"[Workspace] the tool status check failed after the window"_s);
            co_return;
        }
        // No snapshot and a recorded error make paneKind() report failure, unless a restart is
        // running at the same time.
        recordFailure(u"[Workspace] the tool status check failed"_s);
        notify();
        co_return;
    }
    if (!alive || m_isDisposed)
        co_return;
    if (!hasCache) {
        // On a first run the tools must be checked; completeToolCheck() then starts the initial
        // load because no snapshot exists yet.
        setToolCheckRequired();
        co_return;
    }
    co_await runInitialLoad();
}

QCoro::Task<> WorkspaceSnapshotHolder::runInitialLoad()
{
    const auto alive = m_lifetime.token();
    if (m_isDisposed)
        co_return;
    // Numbered before the await, so a restart begun meanwhile gets a higher number and takes
    // precedence over this load.
    const quint64 load = beginLoad();
    // While this flag is set, paneKind() shows the spinner rather than the failure panel.
    m_isInitialLoading = true;
    notify();
    try {
        QCoro::Task<Snapshot> loading = m_operations.loadFullSnapshot();
        const QString message = limitMessage(u"The workspace load"_s, m_limits.initialLoad);
        QCoro::Task<Snapshot> limited =
            withinClockLimit(m_clock, m_limits.initialLoad, std::move(loading), message);
        Snapshot result = co_await limited;
        if (!alive)
            co_return;
        // commitLoaded() does not notify; the notify at the end reports the new snapshot and the
        // cleared flag as one change.
        commitLoaded(load, std::move(result));
    } catch (...) {
        if (!alive) {
            core::KxLogger::dropped(
                u"[Workspace] the first workspace load failed after the window"_s);
            co_return;
        }
        // A later load that was applied already stands; its success outranks this failure.
        if (!m_isDisposed && load > m_lastAppliedLoad)
            recordFailure(u"[Workspace] the first workspace load failed"_s);
        else
            core::KxLogger::dropped(u"[Workspace] a superseded workspace load failed"_s);
    }
    m_isInitialLoading = false;
    notify();
}

void WorkspaceSnapshotHolder::publishPartial(Snapshot snapshot)
{
    // A partial snapshot only fills an empty holder; once any snapshot exists, the partial one is
    // ignored.
    if (m_isDisposed || m_snapshot)
        return;
    m_snapshot = std::move(snapshot);
    m_error.reset();
    notify();
}

void WorkspaceSnapshotHolder::applySnapshot(Snapshot snapshot)
{
    if (m_isDisposed)
        return;
    m_snapshot = std::move(snapshot);
    syncWorkspaceAgent();
    notify();
}

quint64 WorkspaceSnapshotHolder::beginLoad()
{
    // Pre-increment makes each load number larger than every number handed out before it.
    return ++m_lastStartedLoad;
}

bool WorkspaceSnapshotHolder::applyLoadedSnapshot(quint64 load, Snapshot snapshot)
{
    // Example: with load 3 applied, a late result from load 2 is refused and returns false, while
    // load 4 is accepted.
    if (m_isDisposed || load <= m_lastAppliedLoad)
        return false;
    m_lastAppliedLoad = load;
    m_snapshot = std::move(snapshot);
    syncWorkspaceAgent();
    notify();
    return true;
}

bool WorkspaceSnapshotHolder::commitLoaded(quint64 load, Snapshot snapshot)
{
    if (m_isDisposed || load <= m_lastAppliedLoad) {
        core::KxLogger::info(u"[Workspace] a superseded workspace load was dropped"_s);
        return false;
    }
    m_lastAppliedLoad = load;
    // Git metadata from the snapshot already held carries over into the new one; the error is
    // cleared because a load succeeded.
    m_snapshot = snapshot.preservingGitMetadataFrom(m_snapshot ? &*m_snapshot : nullptr);
    m_error.reset();
    syncWorkspaceAgent();
    return true;
}

QCoro::Task<> WorkspaceSnapshotHolder::restart(bool quiet, bool refreshToolsOnly, bool reuseTools)
{
    const auto alive = m_lifetime.token();
    if (m_isDisposed)
        co_return;
    // Copied before the await, so the reload works from the snapshot as it stood when the restart
    // began.
    const std::optional<Snapshot> previous = m_snapshot;
    const quint64 load = beginLoad();
    ++m_runningRestarts;
    enum class Mode { toolsOnly, quietReuse, reload };
    Mode mode = Mode::reload;
    // Tools-only needs a previous snapshot; quiet reuse needs quiet, reuseTools and a previous
    // snapshot; every other case is a reload.
    if (refreshToolsOnly && previous)
        mode = Mode::toolsOnly;
    else if (quiet && reuseTools && previous)
        mode = Mode::quietReuse;
    if (quiet)
        m_isQuietRestart = true;
    // A quiet reuse leaves m_isRestarting unset, so neither spinner nor bar appears; a quiet
    // restart in another mode sets it, but showsProgressBar() still hides the bar.
    if (mode != Mode::quietReuse)
        m_isRestarting = true;
    notify();

    try {
        // In reload mode, reuseTools with a previous snapshot still loads while reusing the tools;
        // only the remaining cases run a full load.
        QCoro::Task<Snapshot> loading =
            mode == Mode::toolsOnly    ? m_operations.refreshSnapshotTools(*previous)
            : (reuseTools && previous) ? m_operations.loadSnapshotReusingTools(*previous)
                                       : m_operations.loadFullSnapshot();
        Snapshot result = co_await loading;
        if (!alive)
            co_return;
        commitLoaded(load, std::move(result));
    } catch (...) {
        if (!alive) {
            core::KxLogger::dropped(u"[Workspace] the workspace reload failed after the window"_s);
            co_return;
        }
        if (!m_isDisposed && load > m_lastAppliedLoad)
            recordFailure(u"[Workspace] the workspace reload failed"_s);
        else
            core::KxLogger::dropped(u"[Workspace] a superseded workspace reload failed"_s);
    }
    // Overlapping restarts share the flags; they stay until the last one ends.
    if (--m_runningRestarts == 0) {
        m_isRestarting = false;
        m_isQuietRestart = false;
    }
    notify();
}

void WorkspaceSnapshotHolder::requestToolCheck()
{
    if (m_isDisposed)
        return;
    setToolCheckRequired();
}

void WorkspaceSnapshotHolder::completeToolCheck(QList<workspace::DeveloperToolStatus> tools)
{
    if (m_isDisposed)
        return;
    // Cleared before the callback runs, so the callback reads the new value.
    m_toolCheckRequired = false;
    if (m_operations.onToolCheckRequiredChanged)
        m_operations.onToolCheckRequiredChanged();
    if (!m_snapshot) {
        notify();
        // With no snapshot yet, the first load starts now instead of a tool replacement.
        core::detach(runInitialLoad());
        return;
    }
    // The new snapshot copies only the root and the projects and takes the checked tools; any
    // field not set here keeps its default.
    Snapshot replaced;
    replaced.workspaceRoot = m_snapshot->workspaceRoot;
    replaced.projects = m_snapshot->projects;
    replaced.tools = std::move(tools);
    m_snapshot = std::move(replaced);
    notify();
}

void WorkspaceSnapshotHolder::dispose()
{
    if (m_isDisposed)
        return;
    m_isDisposed = true;
    // Dropping every receiver of changed() stops updates from reaching the views, on top of the
    // disposed check in notify().
    disconnect(this, &WorkspaceSnapshotHolder::changed, nullptr, nullptr);
}

WorkspacePaneKind WorkspaceSnapshotHolder::paneKind() const
{
    if (m_snapshot)
        return WorkspacePaneKind::content;
    // Without a snapshot the spinner stays while a load or a restart runs, or while no error has
    // been recorded, as before ensureStarted().
    if (m_isInitialLoading || m_isRestarting || !m_error)
        return WorkspacePaneKind::spinner;
    return WorkspacePaneKind::failure;
}

bool WorkspaceSnapshotHolder::showsProgressBar() const
{
    // The bar needs a snapshot on screen and a restart that is not quiet.
    return m_snapshot && m_isRestarting && !m_isQuietRestart;
}

void WorkspaceSnapshotHolder::syncWorkspaceAgent()
{
    // The agent is optional; an exception it throws is logged and does not stop the caller from
    // notifying.
    if (!m_operations.syncWorkspaceAgent || !m_snapshot)
        return;
    try {
        m_operations.syncWorkspaceAgent(*m_snapshot);
    } catch (...) {
        core::KxLogger::dropped(u"[Workspace] the workspace agent did not take the snapshot"_s);
    }
}

void WorkspaceSnapshotHolder::notify()
{
    if (!m_isDisposed)
        emit changed();
}

void WorkspaceSnapshotHolder::setToolCheckRequired()
{
    // Only the change from false to true notifies, so repeated requests emit once.
    if (m_toolCheckRequired)
        return;
    m_toolCheckRequired = true;
    notify();
    if (m_operations.onToolCheckRequiredChanged)
        m_operations.onToolCheckRequiredChanged();
}

void WorkspaceSnapshotHolder::recordFailure(const QString &context)
{
    // Must run inside a catch block, because it reads the exception currently being handled.
    const std::exception_ptr failure = std::current_exception();
    core::KxLogger::dropped(context, failure);
    m_error = core::describeException(failure).message;
}

} // namespace quorrel::main_window
