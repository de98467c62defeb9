#pragma once

#include "core/async/lifetime_guard.h"
#include "workspace/workspace_model.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace quorrel::core {
class Clock;
}

namespace quorrel::main_window {

// The operations the holder loads with; the main window makes them over the session and the
// workspace service, each reading the session when it runs.
struct WorkspaceSnapshotOperations
{
    using Snapshot = workspace::DeveloperWorkspaceSnapshot;
    std::function<QCoro::Task<Snapshot>()> loadFullSnapshot;
    std::function<QCoro::Task<Snapshot>(Snapshot)> loadSnapshotReusingTools;
    std::function<QCoro::Task<Snapshot>(Snapshot)> refreshSnapshotTools;
    std::function<QCoro::Task<bool>()> hasPersistedToolStatuses;
    std::function<void()> onToolCheckRequiredChanged;
    // Every committed snapshot goes here (the workspace agent); failures are logged and dropped.
    std::function<void(const Snapshot &)> syncWorkspaceAgent;
};

struct WorkspaceSnapshotLimits
{
    std::chrono::milliseconds cacheCheck{15000};
    std::chrono::milliseconds initialLoad{45000};
};

// What the section pane of the projects, remote-development and set-up sections shows.
enum class WorkspacePaneKind { spinner, failure, content };

// The main window's current workspace snapshot: decides at start whether a first-run tool check
// must run, loads the first snapshot within its limits, shows a partial one meanwhile, reloads on
// request and keeps the inspected Git metadata across reloads. Each change replaces the whole
// snapshot and emits changed().
class WorkspaceSnapshotHolder final : public QObject
{
    Q_OBJECT
public:
    using Snapshot = workspace::DeveloperWorkspaceSnapshot;

    WorkspaceSnapshotHolder(WorkspaceSnapshotOperations operations, core::Clock &clock,
                            WorkspaceSnapshotLimits limits = {}, QObject *parent = nullptr);
    ~WorkspaceSnapshotHolder() override;

    void ensureStarted();
    void publishPartial(Snapshot snapshot);
    void applySnapshot(Snapshot snapshot);
    // Loads are numbered when they start, so that a slower older one cannot replace the result
    // of a later one: beginLoad() gives the number, applyLoadedSnapshot() applies the result
    // like applySnapshot() only while no later-started load was applied, and never after
    // dispose(). True when applied.
    quint64 beginLoad();
    bool applyLoadedSnapshot(quint64 load, Snapshot snapshot);
    // Never throws; a failure ends in error().
    QCoro::Task<> restart(bool quiet = false, bool refreshToolsOnly = false,
                          bool reuseTools = false);
    void requestToolCheck();
    void completeToolCheck(QList<workspace::DeveloperToolStatus> tools);
    void dispose();

    const std::optional<Snapshot> &snapshot() const { return m_snapshot; }
    // The text form of the last failure; none when no failure is recorded.
    const std::optional<QString> &error() const { return m_error; }
    bool isQuietRestart() const { return m_isQuietRestart; }
    bool isInitialLoading() const { return m_isInitialLoading; }
    bool isRestarting() const { return m_isRestarting; }
    bool isStarted() const { return m_isStarted; }
    bool toolCheckRequired() const { return m_toolCheckRequired; }
    bool isDisposed() const { return m_isDisposed; }

    WorkspacePaneKind paneKind() const;
    // The 2-pixel bar across the pane's top: a visible restart over a shown snapshot.
    bool showsProgressBar() const;

signals:
    void changed();

private:
    QCoro::Task<> bootstrap();
    QCoro::Task<> runInitialLoad();
    // Applies a load's result with the Git metadata of the current snapshot; false when a
    // later-started load was applied already or the holder is disposed.
    bool commitLoaded(quint64 load, Snapshot snapshot);
    void syncWorkspaceAgent();
    void notify();
    void setToolCheckRequired();
    void recordFailure(const QString &context);

    WorkspaceSnapshotOperations m_operations;
    core::Clock &m_clock;
    WorkspaceSnapshotLimits m_limits;
    std::optional<Snapshot> m_snapshot;
    std::optional<QString> m_error;
    bool m_isQuietRestart = false;
    bool m_isInitialLoading = false;
    bool m_isRestarting = false;
    bool m_isStarted = false;
    bool m_toolCheckRequired = false;
    bool m_isDisposed = false;
    quint64 m_lastStartedLoad = 0;
    quint64 m_lastAppliedLoad = 0;
    int m_runningRestarts = 0;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::main_window
