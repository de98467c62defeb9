#pragma once

// Qt first: moc cannot parse <concepts> (reached through the stream headers) unless a Qt header
// came before it.
#include <QList>
#include <QString>
#include <QStringList>

#include "core/async/lifetime_guard.h"
#include "developer_tool_status.h"
#include "tool_check_progress.h"
#include "workspace_model.h"

#include <QCoroTask>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace quorrel::workspace {

struct ToolCheckEntry;

// What the runner needs of the workspace service: its catalogue and its tool status cache.
struct ToolCheckRunnerSeams
{
    // The catalogue in its order, the Git entry comparing Git's identity with the given one.
    std::function<QList<ToolCheckEntry>(std::optional<GitIdentity>)> checkEntries;
    // Keeps the list as the tool status cache and the current tool list; may throw.
    std::function<QCoro::Task<>(QList<DeveloperToolStatus>)> persistToolStatuses;
    // Held while the runner inspects, so that entries asking the same probe question share one
    // process; none shares nothing. Releasing it must be safe after the service has gone.
    std::function<std::shared_ptr<void>()> shareProbes{};
};

// The tool-status side of the workspace service that the screens drive: the full check with
// per-tool progress (start-up, first-run view) and the refreshes the main window runs after a
// start, an install or a removal. It inspects nothing itself: every tool goes through its
// catalogue entry, every list it keeps goes through the cache seam.
//
//     const ToolCheckSession check = runner.inspectToolsWithProgress(identity);
//     while (const auto event = co_await check.next()) show(event->items);
//
// The seams must outlive the runner; a check still running when the runner goes ends without
// its done event and keeps nothing.
class ToolCheckRunner final
{
public:
    // Inspections a check runs at the same time.
    static constexpr std::size_t workerCount = 3;

    explicit ToolCheckRunner(ToolCheckRunnerSeams seams);
    ToolCheckRunner(const ToolCheckRunner &) = delete;
    ToolCheckRunner &operator=(const ToolCheckRunner &) = delete;

    // Starts a check of every catalogue entry and returns its events at once; the first one
    // (every tool pending) is already buffered. Each tool then shows checking and its finished
    // state, one event per change and at most three inspections at a time, results in the order
    // they arrive. A throwing inspection counts as "Nicht gefunden". Once all have ended, the
    // results without hidden tools are persisted and the done event follows; when that fails the
    // events end without it and the outcome is a failure. The check cannot be cancelled: what it
    // inspected is the cache of the next start.
    ToolCheckSession inspectToolsWithProgress(std::optional<GitIdentity> expectedGitIdentity);

    // The snapshot with a fresh inventory of the whole catalogue, every entry inspected at once;
    // persisted. The first failing inspection in catalogue order, or the persisting, fails it.
    QCoro::Task<DeveloperWorkspaceSnapshot>
    refreshToolStatuses(DeveloperWorkspaceSnapshot snapshot,
                        std::optional<GitIdentity> expectedGitIdentity);
    // The snapshot with the first entry of exactly this key inspected again and patched in (see
    // patchedTools); the same snapshot, nothing written, for a key the catalogue lacks.
    QCoro::Task<DeveloperWorkspaceSnapshot>
    refreshSingleToolStatus(DeveloperWorkspaceSnapshot snapshot, QString executable,
                            std::optional<GitIdentity> expectedGitIdentity);
    // After an install or removal succeeded: the related tools (relatedExecutablesForInstall)
    // inspected one after the other and patched in; keys without a catalogue entry are skipped,
    // and the list is persisted even when none had one.
    QCoro::Task<DeveloperWorkspaceSnapshot>
    refreshRelatedToolStatuses(DeveloperWorkspaceSnapshot snapshot, QString executable,
                               std::optional<GitIdentity> expectedGitIdentity);

    // The keys to inspect again after the tool with this key was installed or removed, in order
    // and without repeats; knownExecutables are the keys of the current tool list.
    static QStringList relatedExecutablesForInstall(const QString &executable,
                                                    const QStringList &knownExecutables);
    // The list with the status in place of every status of its key (appended when none has it),
    // hidden tools left out.
    static QList<DeveloperToolStatus> patchedTools(const QList<DeveloperToolStatus> &tools,
                                                   const DeveloperToolStatus &status);

private:
    struct CheckRun;

    QCoro::Task<> runCheck(std::shared_ptr<CheckRun> run);
    QCoro::Task<QList<DeveloperToolStatus>> inspectAll(std::optional<GitIdentity> identity);
    std::shared_ptr<void> shareProbes() const;

    ToolCheckRunnerSeams m_seams;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::workspace
