/*
 * Runs tool checks through the catalogue entries and the cache supplied by the seams.
 * inspectToolsWithProgress builds a CheckRun with one pending item per entry, buffers the first
 * event and detaches runCheck. runCheck starts workerCount workers that claim items through a
 * shared cursor, then persists the results. The refreshes inspect all entries, one entry or a
 * related set, patch the snapshot's tool list through patchedTools and persist it. Every path
 * holds the probe sharing handle while it inspects, and checks a lifetime token after each wait,
 * so nothing is reported, persisted or returned once the runner has gone.
 */
#include "tool_check_runner.h"

#include "developer_workspace_service.h"
#include "tool_status_cache.h"

#include "core/async/concurrent_tasks.h"
#include "core/async/detached_task.h"
#include "core/errors.h"
#include "core/logging/kx_logger.h"

#include <QHash>
#include <QSet>

#include <exception>
#include <utility>
#include <vector>

namespace quorrel::workspace {

namespace {

using namespace Qt::StringLiterals;

// The version label of a tool whose inspection threw; it is the same text the inspectors give a
// tool they did not find.
constexpr QStringView notFoundLabel = u"Nicht gefunden";
// Appended to the display name to form the install label, so "Git" gives "Git installieren".
constexpr QStringView installSuffix = u" installieren";
// Keys with this prefix are grouped under asdf by relatedExecutablesForInstall.
constexpr QStringView asdfPluginPrefix = u"asdf-plugin-";

// The editors whose install or removal also changes what the editor extension reports.
bool isExtensionEditor(const QString &key)
{
    // Only exact matches count, so a key in other case or with a suffix is not an extension
    // editor.
    return key == "code"_L1 || key == "cursor"_L1 || key == "antigravity"_L1
           || key == "code-server"_L1;
}

// The tools Homebrew can install, whose change Homebrew's status may show.
bool isBrewInstallable(const QString &key)
{
    // Built once on the first call; a key in this set also puts the brew key into the keys
    // refreshed after a change.
    static const QSet<QString> keys{u"git"_s,    u"asdf"_s,        u"docker"_s, u"cursor"_s,
                                    u"chrome"_s, u"antigravity"_s, u"code"_s,   u"idea"_s,
                                    u"claude"_s, u"claude-desktop"_s, u"codex"_s,
                                    u"codex-desktop"_s, u"pod"_s, u"android-sdk"_s, u"xcode"_s};
    return keys.contains(key);
}

// What a check shows for a tool whose inspection failed: not installed, installable.
DeveloperToolStatus notFoundStatus(const ToolCheckEntry &entry)
{
    // Required is false and install is enabled, so the screens offer an install for a tool whose
    // check threw.
    DeveloperToolStatus status;
    status.name = entry.displayName;
    status.executable = entry.executable;
    status.category = entry.category;
    status.installLabel = entry.displayName + installSuffix.toString();
    status.installed = false;
    status.versionLabel = notFoundLabel.toString();
    status.installHint = entry.displayName;
    status.required = false;
    status.installEnabled = true;
    return status;
}

// Called from catch blocks, where std::current_exception yields the exception being handled; the
// text joins its type and message with ": ".
QString describeCurrentError()
{
    const core::ErrorDescription error = core::describeException(std::current_exception());
    return error.type + u": "_s + error.message;
}

// Linear search for the first entry with this key; the pointer points into entries and is valid
// only while that list lives unchanged.
const ToolCheckEntry *firstEntryFor(const QList<ToolCheckEntry> &entries, const QString &key)
{
    for (const ToolCheckEntry &entry : entries) {
        if (entry.executable == key)
            return &entry;
    }
    return nullptr;
}

} // namespace

// One running check. Owned by its body and shared with its workers; the workers interleave on
// the event loop, so the cursor and the items need no lock.
struct ToolCheckRunner::CheckRun
{
    // Feeds the caller's session; it is finished once, by the catalogue failure path or by
    // runCheck.
    ToolCheckReporter reporter;
    // Parallel to items: entry i is the entry of item i.
    QList<ToolCheckEntry> entries;
    QList<ToolCheckItem> items;
    // Only grows, and workers read and bump it before any wait, so no item is claimed twice.
    qsizetype cursor = 0; // the next unclaimed item
    // Held while the workers run so that entries share probes; runCheck resets it once they have
    // all ended.
    std::shared_ptr<void> probeSharing;

    // Skipped once the operation has ended.
    void emitProgress(bool done) const
    {
        // Each event copies the whole item list, so a listener always gets a full picture, not a
        // change.
        if (!reporter.isFinished())
            reporter.report(ToolCheckProgress{items, done});
    }

    // Each worker loops, claiming the next item until none is left or the runner has gone; with
    // workerCount workers, at most that many inspections run at once. The shared pointer keeps the
    // run alive while any worker still runs.
    static QCoro::Task<> work(std::shared_ptr<CheckRun> run, core::LifetimeGuard::Token alive)
    {
        while (alive && run->cursor < run->items.size()) {
            // Claimed before any wait: items go out strictly in list order, each once.
            const qsizetype index = run->cursor++;
            // Copied, not referenced, so the entry stays usable across the wait below.
            const ToolCheckEntry entry = run->entries.at(index);
            run->items[index] = ToolCheckItem{entry.displayName, entry.executable,
                                              ToolCheckItemStatus::checking, std::nullopt};
            run->emitProgress(false);

            std::optional<DeveloperToolStatus> status;
            // Both creating and awaiting the inspection sit inside the try, so a throw from either
            // becomes the not-found status instead of ending this worker.
            try {
                QCoro::Task<DeveloperToolStatus> inspection = entry.inspect();
                status = co_await std::move(inspection);
            } catch (...) {
                core::KxLogger::dropped(u"[ToolCheck] Inspection of "_s + entry.executable
                                        + u" failed; shown as not found"_s);
            }
            // The runner may have gone during the wait; the worker then leaves the item as
            // checking and reports nothing more.
            if (!alive)
                co_return;
            if (!status)
                status = notFoundStatus(entry);
            // Derived from the final status, whether inspected or the not-found fallback.
            const ToolCheckItemStatus finished = toolCheckItemStatusFor(*status);
            run->items[index] = ToolCheckItem{entry.displayName, entry.executable, finished,
                                              std::move(status)};
            run->emitProgress(false);
        }
    }
};

ToolCheckRunner::ToolCheckRunner(ToolCheckRunnerSeams seams)
    : m_seams(std::move(seams))
{}

std::shared_ptr<void> ToolCheckRunner::shareProbes() const
{
    // Without a shareProbes seam the handle is null, which shares nothing.
    return m_seams.shareProbes ? m_seams.shareProbes() : nullptr;
}

ToolCheckSession
ToolCheckRunner::inspectToolsWithProgress(std::optional<GitIdentity> expectedGitIdentity)
{
    // Shared because the detached runCheck and its workers keep using it after this function
    // returns.
    auto run = std::make_shared<CheckRun>();
    // Taken before anything is reported, so the session gets every event, and also the failure
    // when the catalogue throws.
    const ToolCheckSession session = run->reporter.session();
    try {
        run->entries = m_seams.checkEntries(std::move(expectedGitIdentity));
    } catch (...) {
        core::KxLogger::dropped(u"[ToolCheck] The catalogue could not be built"_s);
        // Finished before any event, so the session yields no items and only the failed outcome.
        run->reporter.finish(core::OperationResult::failed(describeCurrentError()));
        return session;
    }
    // One pending item per entry, in catalogue order, so item and entry indices match.
    for (const ToolCheckEntry &entry : std::as_const(run->entries))
        run->items.append(ToolCheckItem{entry.displayName, entry.executable,
                                        ToolCheckItemStatus::pending, std::nullopt});
    // Before the caller has the session: the first event waits in the buffer for it.
    run->emitProgress(false);
    // Detached: the session is the caller's only handle, and the task's shared pointer keeps the
    // run alive.
    core::detach(runCheck(std::move(run)));
    return session;
}

QCoro::Task<> ToolCheckRunner::runCheck(std::shared_ptr<CheckRun> run)
{
    // Once the runner is destroyed this token turns false; workers and this task then stop after
    // their current wait.
    const auto alive = m_lifetime.token();
    try {
        run->probeSharing = shareProbes();
        // All workers are created before any is awaited; awaiting them in turn only waits until
        // every one has ended.
        std::vector<QCoro::Task<>> workers;
        workers.reserve(workerCount);
        for (std::size_t i = 0; i < workerCount; ++i)
            workers.push_back(CheckRun::work(run, alive));
        for (QCoro::Task<> &worker : workers)
            co_await std::move(worker);
        // Released before persisting, so probe sharing ends as soon as no inspection runs.
        run->probeSharing.reset();
        if (!alive)
            co_return; // the run's reporter ends the events without the done event

        QList<DeveloperToolStatus> tools;
        // Items without a result are skipped; the list is the same as completedTools gives.
        for (const ToolCheckItem &item : std::as_const(run->items)) {
            if (item.result)
                tools.append(*item.result);
        }
        // Hidden tools appeared in the events but are not persisted.
        tools = omitToolsHiddenOnPlatform(tools);
        QCoro::Task<> persisting = m_seams.persistToolStatuses(std::move(tools));
        co_await std::move(persisting);
        if (!alive)
            co_return;
        // The done event goes out only after persisting succeeded, and always before the operation
        // finishes.
        run->emitProgress(true);
        run->reporter.finish(core::OperationResult::succeeded());
    } catch (...) {
        // The listener sees the events end without the done event; the log keeps the reason.
        const QString reason = describeCurrentError();
        core::KxLogger::dropped(u"[ToolCheck] The tool check ended without its result"_s);
        run->reporter.finish(core::OperationResult::failed(reason));
    }
}

QCoro::Task<QList<DeveloperToolStatus>>
ToolCheckRunner::inspectAll(std::optional<GitIdentity> identity)
{
    // Unlike the progressive check, every entry runs at once, because the concurrency limit equals
    // their count, and a throwing inspection is not replaced by a not-found status.
    const auto alive = m_lifetime.token();
    const std::shared_ptr<void> sharing = shareProbes();
    const QList<ToolCheckEntry> entries = m_seams.checkEntries(std::move(identity));
    std::vector<std::function<QCoro::Task<DeveloperToolStatus>()>> inspections;
    for (const ToolCheckEntry &entry : entries)
        inspections.push_back(entry.inspect);
    const std::size_t all = inspections.size();
    const auto results = co_await core::runConcurrently(std::move(inspections), all);
    // Throws if the runner went during the wait, so nothing is persisted or returned.
    alive.throwIfGone();

    QList<DeveloperToolStatus> tools;
    for (const auto &result : results)
        tools.append(result.get()); // the first failure in catalogue order fails the refresh
    tools = omitToolsHiddenOnPlatform(tools);
    QCoro::Task<> persisting = m_seams.persistToolStatuses(tools);
    co_await std::move(persisting);
    alive.throwIfGone();
    co_return tools;
}

QCoro::Task<DeveloperWorkspaceSnapshot>
ToolCheckRunner::refreshToolStatuses(DeveloperWorkspaceSnapshot snapshot,
                                     std::optional<GitIdentity> expectedGitIdentity)
{
    // Only the tool list changes; workspaceRoot and projects are copied from the given snapshot.
    QCoro::Task<QList<DeveloperToolStatus>> inventory = inspectAll(std::move(expectedGitIdentity));
    QList<DeveloperToolStatus> tools = co_await std::move(inventory);
    co_return DeveloperWorkspaceSnapshot{snapshot.workspaceRoot, std::move(tools),
                                         snapshot.projects};
}

QCoro::Task<DeveloperWorkspaceSnapshot>
ToolCheckRunner::refreshSingleToolStatus(DeveloperWorkspaceSnapshot snapshot, QString executable,
                                         std::optional<GitIdentity> expectedGitIdentity)
{
    const auto alive = m_lifetime.token();
    const QList<ToolCheckEntry> entries = m_seams.checkEntries(std::move(expectedGitIdentity));
    // Only the first entry with the key counts; for a key the catalogue lacks, the snapshot comes
    // back unchanged, without probe sharing or a write.
    const ToolCheckEntry *entry = firstEntryFor(entries, executable);
    if (!entry)
        co_return snapshot;
    const std::shared_ptr<void> sharing = shareProbes();
    QCoro::Task<DeveloperToolStatus> inspection = entry->inspect();
    const DeveloperToolStatus status = co_await std::move(inspection);
    alive.throwIfGone();

    // patchedTools replaces every status of this key and drops hidden tools before persisting.
    const QList<DeveloperToolStatus> tools = patchedTools(snapshot.tools, status);
    QCoro::Task<> persisting = m_seams.persistToolStatuses(tools);
    co_await std::move(persisting);
    alive.throwIfGone();
    co_return DeveloperWorkspaceSnapshot{snapshot.workspaceRoot, tools, snapshot.projects};
}

QCoro::Task<DeveloperWorkspaceSnapshot>
ToolCheckRunner::refreshRelatedToolStatuses(DeveloperWorkspaceSnapshot snapshot,
                                            QString executable,
                                            std::optional<GitIdentity> expectedGitIdentity)
{
    const auto alive = m_lifetime.token();
    // The current keys let relatedExecutablesForInstall find the asdf plugins already in the list.
    QStringList known;
    for (const DeveloperToolStatus &tool : std::as_const(snapshot.tools))
        known.append(tool.executable);
    const QStringList related = relatedExecutablesForInstall(executable, known);
    if (related.isEmpty())
        co_return snapshot;

    const QList<ToolCheckEntry> entries = m_seams.checkEntries(std::move(expectedGitIdentity));
    // Keeps only the first index of each key, matching the first-entry rule of
    // refreshSingleToolStatus.
    QHash<QString, qsizetype> entryByKey;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!entryByKey.contains(entries.at(i).executable))
            entryByKey.insert(entries.at(i).executable, i);
    }

    const std::shared_ptr<void> sharing = shareProbes();
    QList<DeveloperToolStatus> tools = snapshot.tools;
    // Inspected one after the other, in the order relatedExecutablesForInstall gives, each patched
    // in before the next starts; for an asdf plugin key that is brew, then asdf, then the plugin.
    for (const QString &key : related) {
        const auto found = entryByKey.constFind(key);
        if (found == entryByKey.cend())
            continue; // no entry on this platform (Homebrew and asdf on Windows)
        QCoro::Task<DeveloperToolStatus> inspection = entries.at(*found).inspect();
        const DeveloperToolStatus status = co_await std::move(inspection);
        // Throws if the runner went, so a partly patched list is never persisted.
        alive.throwIfGone();
        tools = patchedTools(tools, status);
    }
    // Needed when no key had an entry: patchedTools never ran, and this is the only step that
    // drops hidden tools.
    tools = omitToolsHiddenOnPlatform(tools);
    QCoro::Task<> persisting = m_seams.persistToolStatuses(tools);
    co_await std::move(persisting);
    alive.throwIfGone();
    co_return DeveloperWorkspaceSnapshot{snapshot.workspaceRoot, tools, snapshot.projects};
}

QStringList ToolCheckRunner::relatedExecutablesForInstall(const QString &executable,
                                                          const QStringList &knownExecutables)
{
    QStringList keys;
    // Keeps the first-seen order and drops repeats, so a key added twice appears once.
    const auto add = [&keys](const QString &key) {
        if (!keys.contains(key))
            keys.append(key);
    };
    const QString brew = u"brew"_s;
    const QString asdf = u"asdf"_s;
    const QString extension = u"olmuth-extension"_s;

    // Examples: "asdf" with known keys "git" and "asdf-plugin-nodejs" gives brew, asdf,
    // asdf-plugin-nodejs; "cursor" gives brew, cursor, olmuth-extension; "code-server" gives
    // code-server, olmuth-extension; an unknown key "foo" gives just foo.
    if (executable == brew) {
        add(brew);
    } else if (executable == asdf) {
        add(brew);
        add(asdf);
        // Every plugin key in the current list is refreshed along with asdf.
        for (const QString &known : knownExecutables) {
            if (known.startsWith(asdfPluginPrefix))
                add(known);
        }
    } else if (executable == extension) {
        add(extension);
    } else if (executable.startsWith(asdfPluginPrefix)) {
        add(brew);
        add(asdf);
        add(executable);
    } else if (isExtensionEditor(executable)) {
        // Of the extension editors, only code-server leaves out the brew key.
        if (executable != "code-server"_L1)
            add(brew);
        add(executable);
        add(extension);
    } else {
        // A key outside the brew set refreshes only itself.
        if (isBrewInstallable(executable))
            add(brew);
        add(executable);
    }
    return keys;
}

QList<DeveloperToolStatus> ToolCheckRunner::patchedTools(const QList<DeveloperToolStatus> &tools,
                                                         const DeveloperToolStatus &status)
{
    // Works on a copy and replaces every entry with the same key, not just the first.
    QList<DeveloperToolStatus> patched = tools;
    bool found = false;
    for (DeveloperToolStatus &tool : patched) {
        if (tool.executable == status.executable) {
            tool = status;
            found = true;
        }
    }
    // A key not yet in the list is appended at the end.
    if (!found)
        patched.append(status);
    // Filtered after patching, so a status that is hidden on this platform leaves the list even
    // when it was just appended.
    return omitToolsHiddenOnPlatform(patched);
}

} // namespace quorrel::workspace
