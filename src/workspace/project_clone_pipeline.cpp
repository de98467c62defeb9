/*
 * Runs one project's local setup as a detached coroutine that streams progress records through a
 * ToolInstallReporter. cloneProjectGroup builds a shared CloneRun holding the project, the trimmed
 * token, the texts, the step list and a cancel flag, installs the cancel handler and detaches
 * runGuarded, which wraps runSteps. runSteps checks membership, Git and the token, loads the
 * repository list, then calls the seams in a fixed order: clone loop, asdf versions, CLI with
 * plug-in and hooks, configuration links, extension. Every callback given to a seam captures the
 * shared run, and after each await the worker checks the pipeline's lifetime token and the cancel
 * flag before it goes on.
 */
#include "project_clone_pipeline.h"

#include "clone_target_paths.h"
#include "project_clone_progress.h"
#include "workspace_model.h"

#include "account/account_models.h"
#include "account/backend_client.h"
#include "account/project_clone_repositories.h"
#include "core/async/detached_task.h"
#include "core/errors.h"
#include "core/l10n/app_localizations.h"
#include "core/logging/kx_logger.h"
#include "core/logging/stack_trace.h"
#include "core/platform/process_runner.h"

#include <QPointer>

#include <algorithm>
#include <exception>
#include <utility>

namespace quorrel::workspace {

using namespace Qt::StringLiterals;
using core::KxLogger;
using Status = InstallProgressStepStatus;
using State = DeveloperToolInstallState;

namespace {

// Built here, outside the coroutines: GCC 12 miscompiles string literals in their expressions.
const QString loadReposId = u"load-repos"_s;
const QString asdfId = u"asdf-tools"_s;
const QString zvCliId = u"zv-cli"_s;
const QString configLinksId = u"config-links"_s;
const QString extensionId = u"extension"_s;
// isRepoStep recognises repository steps by this prefix alone, and reconcileRepoSteps and
// anyRepoStepFailed rely on that test, so none of the fixed ids above may start with it.
const QString repoIdPrefix = u"repo:"_s;
// Sent as a running record just before the plug-in install; unlike the other step messages it does
// not come from the localized texts.
const QString installingSkills = u"Installiere Trelvix KI-Skills..."_s;

QString loadReposFailedLog(const QString &slug)
{
    return u"Repository-Liste für "_s + slug + u" konnte nicht geladen werden"_s;
}

QString cloneFailedLog(const QString &slug, const QString &relativePath)
{
    return u"Klonen von "_s + slug + u"/"_s + relativePath + u" fehlgeschlagen"_s;
}

QString unexpectedFailureLog(const QString &slug)
{
    return u"Projekt-Klon für "_s + slug + u" ist unerwartet fehlgeschlagen"_s;
}

QString noProjectFolderText(const QString &slug)
{
    return u"Projekt "_s + slug + u" hat keinen Projektordner."_s;
}

QString noBackendText()
{
    return u"Kein Backend für die Repository-Liste verbunden."_s;
}

InstallProgressStep step(const QString &id, const QString &label, Status status)
{
    InstallProgressStep made;
    made.id = id;
    made.label = label;
    made.status = status;
    return made;
}

bool isRepoStep(const InstallProgressStep &candidate)
{
    return candidate.id.startsWith(repoIdPrefix);
}

// Used by anyRepoStepFailed to turn a loop result of 0 into an overall code of 1 when a progress
// line marked some repository as failed.
bool isFailedRepoStep(const InstallProgressStep &candidate)
{
    return isRepoStep(candidate) && candidate.status == Status::failed;
}

// Distinct relative paths of the named repositories, in the backend's order. Two repositories on
// one path (ignoring case) share the first one's step: the loop refuses the later one itself.
QStringList distinctRelativePaths(const QList<account::ProjectCloneRepository> &repositories)
{
    QStringList paths;
    for (const account::ProjectCloneRepository &repository : repositories) {
        // A nameless repository gets no step, but it is still part of payload.repositories, which
        // goes to the clone loop unchanged.
        if (repository.name.isEmpty())
            continue;
        const QString relative = localRepositoryRelativePath(repository);
        // Example: "App", "app", "lib" give ["App", "lib"]; the second repository reports onto the
        // "App" step, which setRepoStep keeps once it is finished.
        if (relative.isEmpty() || paths.contains(relative, Qt::CaseInsensitive))
            continue;
        paths.append(relative);
    }
    return paths;
}

// Built only after the list has loaded, so the load step is already done; order is load, one step
// per path in backend order, asdf, CLI, configuration links, extension. Two paths give six steps.
QList<InstallProgressStep> loadedSteps(const QStringList &relativePaths,
                                       const core::AppLocalizations &texts)
{
    QList<InstallProgressStep> steps;
    steps.append(step(loadReposId, texts.local_clone_step_load_repos(), Status::done));
    for (const QString &relative : relativePaths)
        steps.append(step(repoStepId(relative), relative, Status::pending));
    steps.append(step(asdfId, texts.local_clone_step_asdf(), Status::pending));
    steps.append(step(zvCliId, texts.local_clone_step_zv_cli(), Status::pending));
    steps.append(step(configLinksId, texts.local_clone_step_config_links(), Status::pending));
    steps.append(step(extensionId, texts.local_clone_step_extension(), Status::pending));
    return steps;
}

// The state one run shares between its worker, its callbacks and its cancel.
struct CloneRun
{
    // Moved in once by cloneProjectGroup; runSteps holds a reference to it across awaits, which is
    // sound because the run is shared and never reassigns it.
    WorkspaceProject project;
    QString token;
    const core::AppLocalizations *texts = nullptr;
    ToolInstallReporter reporter;
    // Set only by the cancel handler; once true, send drops every record and the worker returns at
    // its next check.
    bool cancelled = false;
    // The Git, script or plug-in process that runs now, for the cancel to end.
    QPointer<core::RunningProcess> current;
    // Copied into every record, so each record shows the whole list as it stands at that moment.
    QList<InstallProgressStep> steps;
    // The distinct paths, handed to parseProjectCloneProgressLine so that a line can be matched to
    // its repository's step.
    QStringList relativePaths;

    // After finish the reporter takes nothing more, so every sending method checks this first.
    bool closed() const { return reporter.isFinished(); }

    // Dropped once cancelled or finished: after the cancelled record only the close may follow.
    void send(const QString &message, State state)
    {
        if (cancelled || closed())
            return;
        ToolInstallProgress progress;
        progress.message = message;
        progress.state = state;
        progress.steps = steps;
        reporter.report(std::move(progress));
    }
    void running(const QString &message) { send(message, State::running); }
    // A message that is blank after trimming sends nothing, so blank tool output makes no empty
    // records.
    void runningTrimmed(const QString &message)
    {
        const QString trimmed = message.trimmed();
        if (!trimmed.isEmpty())
            running(trimmed);
    }
    // The last record (unless cancelled), then the end.
    void finishWith(const QString &message, State state)
    {
        // Never finishes twice: a run already closed, for example by a cancel, ignores a later
        // failure or success.
        if (closed())
            return;
        if (cancelled) {
            // No last record here: the cancel handler already sent the single cancelled record, so
            // only the close follows.
            reporter.finish(core::OperationResult::cancelled());
            return;
        }
        ToolInstallProgress last;
        last.message = message;
        last.state = state;
        last.steps = steps;
        finishToolInstall(reporter, std::move(last));
    }
    void closeCancelled()
    {
        if (!closed())
            reporter.finish(core::OperationResult::cancelled());
    }

    // withStepStatus returns a new list; the result replaces the run's list in place.
    void setStep(const QString &id, Status status) { steps = withStepStatus(steps, id, status); }
    // Swaps each step with this id for the given list, keeping the order around it. An unknown id
    // leaves the list unchanged, and an empty replacement removes the step.
    void replaceStep(const QString &id, const QList<InstallProgressStep> &replacement)
    {
        QList<InstallProgressStep> rebuilt;
        for (const InstallProgressStep &existing : std::as_const(steps)) {
            if (existing.id == id)
                rebuilt.append(replacement);
            else
                rebuilt.append(existing);
        }
        steps = rebuilt;
    }
    // A repository's step, once finished, keeps its state: a later repository on the same path
    // (which the loop refuses) does not overwrite the outcome of the first.
    void setRepoStep(const QString &relativePath, Status status)
    {
        const QString id = repoStepId(relativePath);
        const auto found = std::find_if(steps.cbegin(), steps.cend(),
                                        [&id](const InstallProgressStep &s) { return s.id == id; });
        // A path that has no step, such as one the loader skipped, is ignored rather than added.
        if (found == steps.cend() || isFinishedStepStatus(found->status))
            return;
        setStep(id, status);
    }

    // The step is updated before the record is sent, so the record for a progress line already
    // carries the new status.
    void handleCloneLine(const QString &line)
    {
        const QString trimmed = line.trimmed();
        if (cancelled || trimmed.isEmpty())
            return;
        if (const std::optional<ProjectCloneProgressEvent> event =
                parseProjectCloneProgressLine(trimmed, relativePaths)) {
            setRepoStep(event->repositoryPath, event->status);
            // Failure lines are also sent to the log with the repository's slug path; the same
            // line still becomes a running record below.
            if (isProjectCloneFailureLogLine(trimmed))
                KxLogger::error(cloneFailedLog(project.slug, event->repositoryPath),
                                std::make_exception_ptr(core::Error(trimmed)));
        }
        running(trimmed);
    }

    // After the loop: what it left running failed when it failed, else finished; what it never
    // reached was skipped.
    void reconcileRepoSteps(int loopResult)
    {
        // Example: the loop returns 1 with repository steps done, running, pending; they become
        // done, failed, skipped. With 0 the running one would become done.
        QList<InstallProgressStep> rebuilt;
        for (InstallProgressStep existing : std::as_const(steps)) {
            if (isRepoStep(existing)) {
                if (existing.status == Status::running)
                    existing.status = loopResult != 0 ? Status::failed : Status::done;
                else if (existing.status == Status::pending)
                    existing.status = Status::skipped;
            }
            rebuilt.append(existing);
        }
        steps = rebuilt;
    }
    bool anyRepoStepFailed() const
    {
        return std::any_of(steps.cbegin(), steps.cend(), isFailedRepoStep);
    }
};

// The callbacks hold the run, so that a seam still calling after the worker left finds it.
ProcessCallback processCallback(const std::shared_ptr<CloneRun> &run)
{
    // Only a pointer is kept; since current is a QPointer it reads as null once the process object
    // is gone, and the cancel handler checks it before use.
    return [run](core::RunningProcess &process) { run->current = &process; };
}

std::function<bool()> cancelQuery(const std::shared_ptr<CloneRun> &run)
{
    return [run] { return run->cancelled; };
}

ProjectClonePipelineSeams::MessageCallback trimmedMessages(const std::shared_ptr<CloneRun> &run)
{
    return [run](const QString &message) { run->runningTrimmed(message); };
}

ProjectClonePipelineSeams::MessageCallback plainMessages(const std::shared_ptr<CloneRun> &run)
{
    return [run](const QString &message) { run->running(message); };
}

ProjectCloneLoopCallbacks loopCallbacks(const std::shared_ptr<CloneRun> &run)
{
    ProjectCloneLoopCallbacks callbacks;
    callbacks.onLine = [run](const QString &line) { run->handleCloneLine(line); };
    callbacks.onProcessStarted = processCallback(run);
    callbacks.onRepositoryStarted = [run](const QString &relativePath) {
        run->setRepoStep(relativePath, Status::running);
    };
    callbacks.onRepositoryStatus = [run](const QString &relativePath, Status status) {
        run->setRepoStep(relativePath, status);
    };
    callbacks.shouldCancel = cancelQuery(run);
    return callbacks;
}

AsdfStepCallbacks asdfCallbacks(const std::shared_ptr<CloneRun> &run)
{
    // By position: the record sender's member name collides with Qt's keyword macro.
    return AsdfStepCallbacks{
        cancelQuery(run),
        [run](const QString &message, State state) { run->send(message, state); },
        processCallback(run),
        [run](const QString &id, const QList<InstallProgressStep> &steps) {
            run->replaceStep(id, steps);
        },
        [run](const QString &id, Status status) { run->setStep(id, status); },
    };
}

// Before the list loads, only the load step exists, shown as running.
QList<InstallProgressStep> startingSteps(const core::AppLocalizations &texts)
{
    return {step(loadReposId, texts.local_clone_step_load_repos(), Status::running)};
}

} // namespace

// Run is defined here over CloneRun so that the header can name it without the anonymous struct.
struct ProjectClonePipeline::Run : CloneRun
{};

ProjectClonePipeline::ProjectClonePipeline(ProjectClonePipelineSeams seams)
    : m_seams(std::move(seams))
{}

ProjectClonePipeline::~ProjectClonePipeline() = default;

// Returns the session at once; all work happens in the detached task, which owns the run through
// the shared pointer.
ToolInstallSession ProjectClonePipeline::cloneProjectGroup(WorkspaceProject project, QString token,
                                                           const core::AppLocalizations &texts)
{
    auto run = std::make_shared<Run>();
    run->project = std::move(project);
    // A token that is only whitespace becomes empty and later ends the run with the token-missing
    // failure.
    run->token = token.trimmed();
    run->texts = &texts;
    const ToolInstallSession handle = run->reporter.session();
    // The cancel handler holds the run weakly and the lifetime token, so it neither keeps the run
    // alive nor touches this pipeline once it is gone.
    const std::weak_ptr<Run> weak = run;
    const core::LifetimeGuard::Token alive = m_lifetime.token();
    run->reporter.acceptCancel([this, weak, alive] {
        if (!alive)
            return;
        const std::shared_ptr<Run> state = weak.lock();
        // Repeated cancels, and a cancel after the last record, do nothing.
        if (!state || state->cancelled || state->closed())
            return;
        state->cancelled = true;
        // Not awaited: the step that owns the process returns once the tree has gone.
        if (state->current && state->current->isRunning()) {
            // The seam, when bound, ends the tree asynchronously; without it the process's own
            // killTree is used.
            if (m_seams.killProcessTree)
                core::detach(m_seams.killProcessTree(*state->current));
            else
                state->current->killTree();
        }
        // Sent directly through the reporter, since send now drops records; it carries the steps
        // as they were when cancelled, and runGuarded closes the stream later.
        ToolInstallProgress cancelledRecord;
        cancelledRecord.message = state->texts->local_clone_cancelled();
        cancelledRecord.state = State::cancelled;
        cancelledRecord.steps = state->steps;
        state->reporter.report(std::move(cancelledRecord));
    });
    core::detach(runGuarded(run));
    return handle;
}

// An error nobody expected still ends the run with its record (unless cancelled) and the log.
QCoro::Task<> ProjectClonePipeline::runGuarded(std::shared_ptr<Run> run)
{
    // A throw from runSteps, including the StateError for a missing project folder, becomes the
    // incomplete failure record, or a cancelled close when the run was cancelled.
    try {
        co_await runSteps(run);
    } catch (...) {
        KxLogger::error(unexpectedFailureLog(run->project.slug), std::current_exception(),
                        core::currentStackTrace());
        run->finishWith(run->texts->local_clone_incomplete(), State::failure);
    }
    // A worker that left early because the pipeline went leaves the end to the reporter.
    if (run->cancelled)
        run->closeCancelled();
}

QCoro::Task<> ProjectClonePipeline::runSteps(std::shared_ptr<Run> run)
{
    // After every await a false token means the pipeline was destroyed, so the worker returns
    // without touching the seams again.
    const auto alive = m_lifetime.token();
    CloneRun &state = *run;
    const std::shared_ptr<CloneRun> shared = run;
    const core::AppLocalizations &texts = *state.texts;
    const WorkspaceProject &project = state.project;

    QList<account::UserProject> userProjects;
    // Without a backend the project list stays empty, and canCloneWorkspaceProject decides on that
    // empty list.
    if (m_seams.backend) {
        auto refreshing = m_seams.backend->refreshedProjects();
        userProjects = co_await std::move(refreshing);
        if (!alive || state.cancelled)
            co_return;
    }
    if (!canCloneWorkspaceProject(project, userProjects)) {
        // These early failures come before any step list is set, so their record carries no steps.
        state.finishWith(texts.local_clone_membership_required_body(project.name),
                         State::failure);
        co_return;
    }

    auto checkingGit = m_seams.gitCommandExists();
    const bool gitExists = co_await std::move(checkingGit);
    if (!alive || state.cancelled)
        co_return;
    if (!gitExists) {
        state.finishWith(texts.local_clone_git_required(), State::failure);
        co_return;
    }
    if (state.token.isEmpty()) {
        state.finishWith(texts.local_clone_git_token_missing(), State::failure);
        co_return;
    }
    // Nothing may be cloned into a folder the project's slugs cannot name.
    if (project.workspaceRoot.trimmed().isEmpty())
        throw core::StateError(noProjectFolderText(project.slug));

    // From here on every record shows at least the load step.
    state.steps = startingSteps(texts);
    state.running(texts.local_clone_loading_repos());

    account::ProjectCloneRepositoriesPayload payload;
    std::optional<QString> loadFailure;
    try {
        if (!m_seams.backend)
            throw core::StateError(noBackendText());
        auto fetching = m_seams.backend->fetchProjectCloneRepositories(project.id);
        payload = co_await std::move(fetching);
    } catch (const account::BackendRequestException &error) {
        KxLogger::error(loadReposFailedLog(project.slug), std::current_exception(),
                        core::currentStackTrace());
        loadFailure = error.message();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        KxLogger::error(loadReposFailedLog(project.slug), error, core::currentStackTrace());
        loadFailure = texts.local_clone_load_repos_failed(core::describeException(error).message);
    }
    // A cancel during the fetch wins over a load failure: nothing more is reported and runGuarded
    // closes the stream.
    if (!alive || state.cancelled)
        co_return;
    if (loadFailure) {
        state.setStep(loadReposId, Status::failed);
        state.finishWith(*loadFailure, State::failure);
        co_return;
    }

    state.relativePaths = distinctRelativePaths(payload.repositories);
    // Also reached when every repository was nameless or had no usable path.
    if (state.relativePaths.isEmpty()) {
        state.setStep(loadReposId, Status::failed);
        state.finishWith(texts.local_clone_no_repositories(), State::failure);
        co_return;
    }
    // Replaces the whole list, so the load step now shows done.
    state.steps = loadedSteps(state.relativePaths, texts);

    auto loadingConfig = m_seams.loadGitlabConfig();
    const GitlabPublicConfig gitlab = co_await std::move(loadingConfig);
    if (!alive || state.cancelled)
        co_return;
    // The count is of distinct paths, not of repositories in the payload.
    state.running(texts.local_clone_progress(int(state.relativePaths.size()),
                                             payload.gitlabGroupPath));
    const QString groupPath = resolveGitlabGroupPathForClone(
        payload.gitlabGroupPath, project.organizationSlug, project.slug);

    const ProjectCloneLoopCallbacks callbacks = loopCallbacks(shared);
    const QString token = state.token;
    const QString webOrigin = gitlab.webOrigin;
    const QString projectFolder = project.workspaceRoot;
    const QList<account::ProjectCloneRepository> repositories = payload.repositories;
    auto cloning = m_seams.runCloneLoop(token, webOrigin, groupPath, projectFolder, repositories,
                                        callbacks);
    const int loopResult = co_await std::move(cloning);
    // The loop's process has ended, so current is cleared before the cancel check; a later cancel
    // then has no process to kill.
    if (!alive)
        co_return;
    state.current.clear();
    if (state.cancelled)
        co_return;

    // Example: the loop returns 0 but a line marked one repository failed, so resultCode is 1; a
    // loop result of 128 is kept as 128.
    state.reconcileRepoSteps(loopResult);
    int resultCode = 0;
    if (loopResult != 0)
        resultCode = loopResult;
    else if (state.anyRepoStepFailed())
        resultCode = 1;

    // Tool versions are installed even when cloning failed; a non-zero asdf code replaces the
    // earlier one.
    const AsdfStepCallbacks asdf = asdfCallbacks(shared);
    auto installingVersions = m_seams.installAsdfVersions(asdf, projectFolder, texts);
    const int asdfResult = co_await std::move(installingVersions);
    if (!alive)
        co_return;
    state.current.clear();
    if (state.cancelled)
        co_return;
    if (asdfResult != 0)
        resultCode = asdfResult;

    // A CLI that fails to install only adds a running message: the plug-in is skipped, the hooks
    // are still configured and the step still ends done.
    state.setStep(zvCliId, Status::running);
    state.running(texts.local_clone_install_zv_cli());
    const ProjectClonePipelineSeams::MessageCallback trimmed = trimmedMessages(shared);
    const ProjectClonePipelineSeams::CancelQuery shouldCancel = cancelQuery(shared);
    auto ensuringCli = m_seams.ensureZvCliInstalled(trimmed, shouldCancel);
    const bool cliInstalled = co_await std::move(ensuringCli);
    if (!alive)
        co_return;
    if (!cliInstalled && !state.cancelled)
        state.running(texts.local_clone_zv_cli_failed());
    if (cliInstalled && !state.cancelled) {
        state.running(installingSkills);
        const ProcessCallback onProcess = processCallback(shared);
        auto installingPlugin = m_seams.ensureAgentPluginInstalled(trimmed, onProcess);
        co_await std::move(installingPlugin);
        if (!alive)
            co_return;
        state.current.clear();
    }
    if (!state.cancelled) {
        auto hooking = m_seams.ensureWorkspaceGitHooksConfigured();
        co_await std::move(hooking);
        if (!alive)
            co_return;
    }
    // Skipped when cancelled, though records are dropped by then; the cancelled record already
    // showed the state at the cancel.
    state.setStep(zvCliId, state.cancelled ? Status::skipped : Status::done);

    if (state.cancelled)
        co_return;
    state.setStep(configLinksId, Status::running);
    state.running(texts.local_clone_config_links());
    auto linking = m_seams.linkLocalConfigurationEntries(trimmed, projectFolder);
    const int linksResult = co_await std::move(linking);
    if (!alive)
        co_return;
    // A failed link keeps the run going to the extension but makes the final record a failure.
    if (linksResult != 0) {
        state.setStep(configLinksId, Status::failed);
        resultCode = linksResult;
    } else {
        state.setStep(configLinksId, Status::done);
    }

    if (state.cancelled)
        co_return;
    // The extension seam reports no result, so its step ends done unless the run was cancelled
    // meanwhile.
    state.setStep(extensionId, Status::running);
    state.running(texts.local_clone_install_extension());
    const ProjectClonePipelineSeams::MessageCallback plain = plainMessages(shared);
    auto installingExtension = m_seams.installExtension(plain);
    co_await std::move(installingExtension);
    if (!alive || state.cancelled)
        co_return;
    state.setStep(extensionId, Status::done);

    // Any non-zero code from the loop, a failed repository, asdf or the links makes the last
    // record the incomplete failure.
    if (resultCode == 0)
        state.finishWith(texts.local_clone_success(), State::success);
    else
        state.finishWith(texts.local_clone_incomplete(), State::failure);
}

} // namespace quorrel::workspace
