/*
 * Installs one developer tool per call to installTool, which builds a shared Session (key,
 * reporter, running process, cancelled flag) and starts runSteps under runGuarded without awaiting
 * it. runSteps resolves the steps through the seams, checks for Git Bash on every key but git, and
 * runs each step through runStep, which picks a seam or runner from the step's flags. It then
 * hands the exit code to judgeExitCode, whose Verdict continues, leaves the loop or ends. Editor
 * keys then get the extension installed before the success record. After every await the
 * coroutines test the lifetime token and the cancelled flag. A cancel only sets the flag, kills
 * the process and reports; the coroutine closes the session at its next check.
 */
#include "install_engine.h"

#include "executable_resolver.h"
#include "olmuth_extension_service.h"

#include "core/async/detached_task.h"
#include "core/async/uncaught_errors.h"
#include "core/errors.h"
#include "core/logging/kx_logger.h"
#include "core/platform/process_runner.h"

#include <QPointer>

#include <algorithm>
#include <exception>
#include <utility>

namespace quorrel::workspace {

using namespace Qt::StringLiterals;

namespace {

// Built here, outside the coroutines: GCC 12 miscompiles string literals in their expressions.
const QString gitKey = u"git"_s;
const QString dockerKey = u"docker"_s;
const QString codeServerKey = u"code-server"_s;
const QString dockerDesktopWingetId = u"Docker.DockerDesktop"_s;
const QString openJdkWingetId = u"Microsoft.OpenJDK.17"_s;
const QString openJdkSkipped = u"OpenJDK 17 wird übersprungen: Java ist bereits vorhanden."_s;
const QString extensionIntoCodeServer = u"Installiere Olmuth-Extension in Code-Server..."_s;
const QString extensionFromVsix = u"Installiere Olmuth-Extension aus VSIX..."_s;
const QString extensionFailed =
    u"Installation fehlgeschlagen: Olmuth-Extension konnte nicht installiert werden."_s;
const QString uacRefusedHint =
    u"Administratorrechte wurden nicht bestätigt (UAC abgebrochen). Bitte erneut versuchen und "
    u"den UAC-Dialog bestätigen."_s;
const QString dockerInstallerHint =
    u"Der Docker-Desktop-Installer ist fehlgeschlagen. Prüfen Sie WSL 2 (wsl --status), löschen "
    u"Sie ggf. C:\\ProgramData\\DockerDesktop und versuchen Sie es erneut oder nutzen Sie "
    u"„Manuell installieren“ im Entwickler-Setup."_s;

// Only looked at for the docker key, in dockerHint.
constexpr qint64 uacRefusedCode = 1223;
// The Docker Desktop installer's failure, as a signed and as an unsigned 32-bit value.
constexpr qint64 dockerInstallerFailedCode = -5;
// 4294967296 − 5 = 4294967291, so both readings of the same exit code pick the installer hint.
constexpr qint64 dockerInstallerFailedUnsigned = 4294967291;

// Builds one progress record; its step list stays empty, as install records carry none.
ToolInstallProgress record(const QString &message, DeveloperToolInstallState state,
                           std::optional<QString> userActionId = std::nullopt)
{
    ToolInstallProgress progress;
    progress.message = message;
    progress.state = state;
    progress.userActionId = std::move(userActionId);
    return progress;
}

// A failure record with no user action; finishWith turns it into a failed outcome carrying this
// message.
ToolInstallProgress failure(const QString &message)
{
    return record(message, DeveloperToolInstallState::failure);
}

// Used only when resolveSteps returns no steps: for these two keys an empty list means already set
// up and ends in success, for any other key it ends in failure.
ToolInstallProgress nothingToDo(const QString &key)
{
    if (key == u"nvm")
        return record(u"nvm-windows und Node.js sind bereits eingerichtet."_s,
                      DeveloperToolInstallState::success);
    if (key == u"android-sdk")
        return record(u"Android SDK ist bereits eingerichtet."_s,
                      DeveloperToolInstallState::success);
    // Example: key "foo" gives the failure text with "foo" in quotes.
    return failure(u"Für \""_s + key + u"\" ist keine Installation hinterlegt."_s);
}

// Their package-manager step is followed by an npm fallback that only runs when it is needed.
bool hasNpmFallback(const QString &key)
{
    // judgeExitCode uses this to decide whether a winget step's result skips or runs the npm step
    // that follows it.
    return key == u"claude" || key == u"codex";
}

bool isExtensionEditor(const QString &key)
{
    // These keys get the extension installed after their steps; code-server gets its own start
    // message.
    return key == u"code" || key == u"cursor" || key == u"antigravity" || key == codeServerKey;
}

bool touchesDockerDesktop(const InstallStep &step)
{
    // runSteps writes Docker Desktop's first-run settings before any such step; if that seam
    // throws, runGuarded ends the session with a failure.
    return step.ensureDockerRunning || step.wingetId == dockerDesktopWingetId;
}

QString startedText(const QString &label)
{
    // Example: label "Git" gives "Starte: Git".
    return install_texts::started.toString() + label;
}

QString toolFoundText(const QString &label)
{
    return label + u": Tool gefunden – npm-Fallback übersprungen."_s;
}

QString foundDespiteCodeText(const QString &label, qint64 code)
{
    return label + u": Tool wurde trotz Fehlercode "_s + QString::number(code) +
           u" gefunden – fahre fort."_s;
}

QString npmFallbackText(const QString &label, qint64 code)
{
    return label + u": winget fehlgeschlagen (Exit-Code "_s + QString::number(code) +
           u") – versuche npm-Fallback..."_s;
}

QString failedStepText(const QString &label, qint64 code)
{
    return u"Fehlgeschlagen bei: "_s + label + u" (Exit-Code "_s + QString::number(code) + u")"_s;
}

// The hint goes out as a running record just before the failure record, and only for the docker
// key; other keys and other codes give none.
std::optional<QString> dockerHint(const QString &key, qint64 code)
{
    if (key != dockerKey)
        return std::nullopt;
    if (code == uacRefusedCode)
        return uacRefusedHint;
    if (code == dockerInstallerFailedCode || code == dockerInstallerFailedUnsigned)
        return dockerInstallerHint;
    return std::nullopt;
}

bool anyLineFailed(const QStringList &lines)
{
    // One line per editor comes back from the extension install; any line with the failed word
    // fails the whole install, and an empty list counts as success.
    return std::any_of(lines.cbegin(), lines.cend(), [](const QString &line) {
        return line.contains(olmuth_texts::failedWord);
    });
}

} // namespace

// Owned through shared_ptr by the running coroutines; the cancel callback holds only a weak_ptr,
// so a cancel after the work ended finds nothing.
struct InstallEngine::Session
{
    // The executable key the steps were resolved for; also picks fallback, hint and extension
    // behaviour.
    QString key;
    // Each record goes through this reporter; it is finished once, by finishWith or
    // closeCancelled.
    ToolInstallReporter reporter;
    // The running script or package-manager process, for the cancel to end.
    QPointer<core::RunningProcess> current;
    // Set once by requestCancel; checked after every await, and stops all further running records.
    bool cancelled = false;

    // Dropped once cancelled: after the cancelled record only the close may follow.
    void running(const QString &message, std::optional<QString> userActionId = std::nullopt)
    {
        // Lines still coming from a process being killed are dropped here, so none follow the
        // cancelled record.
        if (cancelled)
            return;
        reporter.report(record(message, DeveloperToolInstallState::running,
                               std::move(userActionId)));
    }
    void forwardLine(const QString &line, const std::optional<QString> &userActionId)
    {
        // Blank and whitespace-only output lines are never reported.
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            running(trimmed, userActionId);
    }
    // Reports the last record and finishes the reporter with the outcome its state names.
    void finishWith(ToolInstallProgress last) { finishToolInstall(reporter, std::move(last)); }
    // The cancelled record was reported when the cancel came.
    void closeCancelled() { reporter.finish(core::OperationResult::cancelled()); }
};

// The runners are held by reference and must outlive the engine; the seams are moved in and kept.
InstallEngine::InstallEngine(StepRunners &runners, InstallEngineSeams seams,
                             ExecutableSearchRules rules)
    : m_runners(runners)
    , m_seams(std::move(seams))
    , m_rules(rules)
{}

// Coroutines test their m_lifetime token after every await and return without touching the engine
// when it reads false.
InstallEngine::~InstallEngine() = default;

ToolInstallSession InstallEngine::installTool(QString executableKey)
{
    // The session is shared so the coroutine keeps it alive until it returns, even after
    // installTool has.
    auto session = std::make_shared<Session>();
    session->key = std::move(executableKey);
    // The handle is taken first so that even the Windows-only failure below reaches the caller.
    const ToolInstallSession handle = session->reporter.session();
    // Under any other rules the session ends at once with one failure record, and no cancel is
    // accepted.
    if (m_rules != ExecutableSearchRules::Windows) {
        session->finishWith(failure(install_texts::windowsOnly.toString()));
        return handle;
    }
    // The cancel callback may fire after the work ended or the engine is gone; the weak pointer
    // and the token cover both.
    const std::weak_ptr<Session> weak = session;
    const core::LifetimeGuard::Token alive = m_lifetime.token();
    session->reporter.acceptCancel([this, weak, alive] {
        if (!alive)
            return;
        if (const std::shared_ptr<Session> current = weak.lock())
            requestCancel(*current);
    });
    // runGuarded receives its own shared_ptr, which keeps the Session alive for the whole detached
    // run.
    core::detach(runGuarded(runSteps(session), session));
    return handle;
}

void InstallEngine::requestCancel(Session &session)
{
    // A second cancel, or one after the end, does nothing.
    if (session.cancelled || session.reporter.isFinished())
        return;
    // Set before the kill so output from the dying process is already dropped by running.
    session.cancelled = true;
    // Not awaited: the step that owns the process returns once the tree has gone.
    if (session.current)
        core::detach(m_runners.killProcessTree(*session.current));
    // The cancelled record goes out now; the reporter is finished later by closeCancelled in the
    // coroutine.
    session.reporter.report(
        record(install_texts::cancelled.toString(), DeveloperToolInstallState::cancelled));
}

// Drives one session from step lookup to its last record; each await is followed by the token
// check and the cancel check, in that order.
QCoro::Task<> InstallEngine::runSteps(std::shared_ptr<Session> session)
{
    // Taken before the first await so it reflects the engine as it was when the work began.
    const auto alive = m_lifetime.token();
    Session &state = *session;
    auto resolving = m_seams.resolveSteps(state.key);
    const QList<InstallStep> steps = co_await std::move(resolving);
    // A gone engine means no further record from here.
    if (!alive)
        co_return;
    if (state.cancelled) {
        state.closeCancelled();
        co_return;
    }
    if (steps.isEmpty()) {
        state.finishWith(nothingToDo(state.key));
        co_return;
    }
    // Every tool but Git itself is set up from Git Bash, or needs it afterwards.
    if (state.key != gitKey) {
        auto lookingUp = m_seams.resolveGitBash();
        const std::optional<QString> bash = co_await std::move(lookingUp);
        if (!alive)
            co_return;
        if (state.cancelled) {
            state.closeCancelled();
            co_return;
        }
        // Without Git Bash no script step can run, so the session fails before the first step.
        if (!bash) {
            state.finishWith(failure(install_texts::gitBashMissing.toString()));
            co_return;
        }
    }

    // Steps run strictly one after another in the order resolveSteps returned.
    for (const InstallStep &step : steps) {
        if (state.cancelled) {
            state.closeCancelled();
            co_return;
        }
        // Written before the step starts, so the installer sees the settings on its first run.
        if (touchesDockerDesktop(step))
            m_seams.applyDockerFirstRunSettings();
        // Each step announces itself, then its output lines follow as running records.
        state.running(startedText(step.label));
        auto running = runStep(session, step);
        const qint64 exitCode = co_await std::move(running);
        if (!alive)
            co_return;
        // Cleared after the step so a later cancel does not try to kill a process that has already
        // ended.
        state.current.clear();
        if (state.cancelled) {
            state.closeCancelled();
            co_return;
        }
        auto judging = judgeExitCode(session, step, exitCode);
        const Verdict verdict = co_await std::move(judging);
        // judgeExitCode has already finished or closed the session, or the engine is gone.
        if (verdict == Verdict::ended)
            co_return;
        // Skips the remaining steps, the npm fallback, but the extension install and the success
        // record below still run.
        if (verdict == Verdict::leaveLoop)
            break;
    }

    if (state.cancelled) {
        state.closeCancelled();
        co_return;
    }
    // Runs only after every step passed or the loop was left.
    if (isExtensionEditor(state.key)) {
        state.running(state.key == codeServerKey ? extensionIntoCodeServer : extensionFromVsix);
        Session *target = &state;
        // The target pointer stays valid while this frame holds session across the await. State is
        // forced to running so the extension's own end records never end this session, and running
        // drops them after a cancel.
        const InstallEngineSeams::ProgressSink sink = [target](ToolInstallProgress progress) {
            progress.state = DeveloperToolInstallState::running;
            target->running(progress.message, progress.userActionId);
        };
        // Lets the extension install poll the cancel flag, since it is not killed through current.
        const InstallEngineSeams::CancelQuery cancelled = [target] { return target->cancelled; };
        // A one-element list holding the key.
        const QStringList editors(state.key);
        auto installing = m_seams.installOlmuthExtensionWithProgress(sink, editors, cancelled);
        const QStringList lines = co_await std::move(installing);
        if (!alive)
            co_return;
        if (state.cancelled) {
            state.closeCancelled();
            co_return;
        }
        // Any failed line fails the whole install, even though all steps succeeded.
        if (anyLineFailed(lines)) {
            state.finishWith(failure(extensionFailed));
            co_return;
        }
    }
    // Reached only when nothing failed and no cancel came.
    state.finishWith(record(install_texts::done.toString(), DeveloperToolInstallState::success));
}

// Checks the step's flags in a fixed order and runs the first that matches: Docker ensure,
// code-server image pull, WSL ensure, script (no winget id), elevated winget, native winget. Only
// the script and winget runners get onProcess, so only their processes can be killed by a cancel.
QCoro::Task<qint64> InstallEngine::runStep(std::shared_ptr<Session> session, InstallStep step)
{
    Session *target = session.get();
    const LineCallback onLine = [target](const QString &line) {
        target->forwardLine(line, std::nullopt);
    };
    const ProcessCallback onProcess = [target](core::RunningProcess &process) {
        target->current = &process;
    };
    // Only the Docker ensure step passes a user action id with its lines, so the user can be asked
    // to confirm Docker Desktop.
    if (step.ensureDockerRunning) {
        const ActionLineCallback onActionLine =
            [target](const QString &line, const std::optional<QString> &userActionId) {
                target->forwardLine(line, userActionId);
            };
        auto ensuring = m_seams.runWindowsDockerEnsureStep(onActionLine);
        co_return co_await std::move(ensuring);
    }
    if (step.pullCodeServerImage) {
        auto pulling = m_seams.runWindowsCodeServerDockerPullStep(onLine);
        co_return co_await std::move(pulling);
    }
    if (step.ensureWslBackend) {
        auto ensuring = m_seams.runWindowsWslEnsureStep(onLine);
        co_return co_await std::move(ensuring);
    }
    // A step with no winget id runs its script in Git Bash.
    if (!step.wingetId) {
        auto scripting = m_runners.runShellScript(step.script, onLine, onProcess);
        co_return co_await std::move(scripting);
    }
    // Elevated installs go through a separate runner; UAC refusals come back as exit codes, which
    // dockerHint explains for docker.
    if (step.requiresElevation) {
        auto elevated = m_runners.runElevatedWingetInstall(step.label, onLine, onProcess,
                                                           *step.wingetId, step.wingetSource);
        co_return co_await std::move(elevated);
    }
    auto native = m_runners.runNativeWingetInstall(step.label, onLine, onProcess, *step.wingetId,
                                                   step.wingetSource);
    co_return co_await std::move(native);
}

// Turns a step's exit code into next, leaveLoop or ended; ended means the session was finished or
// closed here, or the engine is gone.
QCoro::Task<InstallEngine::Verdict>
InstallEngine::judgeExitCode(std::shared_ptr<Session> session, InstallStep step, qint64 exitCode)
{
    const auto alive = m_lifetime.token();
    Session &state = *session;
    // After each lookup: a gone engine leaves the end to the reporter, a cancel closes.
    const auto interrupted = [&alive, &state] {
        if (!alive)
            return true;
        if (state.cancelled)
            state.closeCancelled();
        return state.cancelled;
    };

    // Exit code 0: scripts and keys without an npm fallback go on at once.
    if (exitCode == 0) {
        // For claude or codex a successful winget step is confirmed by a lookup, so a tool that
        // winget did not put on the PATH still gets the npm step.
        if (!step.wingetId || !hasNpmFallback(state.key))
            co_return Verdict::next;
        auto looking = m_seams.toolIsInstalled(state.key);
        const bool found = co_await std::move(looking);
        if (interrupted())
            co_return Verdict::ended;
        // Example: codex winget exits 0 but the tool is not found, so the next step, the npm
        // fallback, runs.
        if (!found)
            co_return Verdict::next;
        state.running(toolFoundText(step.label));
        co_return Verdict::leaveLoop;
    }

    // A failed OpenJDK install is no failure when Java is already there; the step is skipped with
    // a message.
    if (step.wingetId == openJdkWingetId) {
        auto asking = m_seams.windowsJavaIsAvailable();
        const bool javaThere = co_await std::move(asking);
        if (interrupted())
            co_return Verdict::ended;
        if (javaThere) {
            state.running(openJdkSkipped);
            co_return Verdict::next;
        }
    }
    // Any other failed winget step: the tool may have been installed anyway, so a lookup decides.
    if (step.wingetId) {
        auto looking = m_seams.toolIsInstalled(state.key);
        const bool found = co_await std::move(looking);
        if (interrupted())
            co_return Verdict::ended;
        // Example: claude winget exits 1 but the tool is found, so the npm fallback is skipped via
        // leaveLoop; for other keys the next step runs.
        if (found) {
            state.running(foundDespiteCodeText(step.label, exitCode));
            co_return hasNpmFallback(state.key) ? Verdict::leaveLoop : Verdict::next;
        }
        // Not found but a fallback exists: the next step, npm, tries instead.
        if (hasNpmFallback(state.key)) {
            state.running(npmFallbackText(step.label, exitCode));
            co_return Verdict::next;
        }
    }
    // Failed script steps come straight here. Example: key docker with exit code 1223 reports the
    // UAC hint, then the failure.
    if (const std::optional<QString> hint = dockerHint(state.key, exitCode))
        state.running(*hint);
    // Finishes the session with the failing step's label and code; nothing more runs.
    state.finishWith(failure(failedStepText(step.label, exitCode)));
    co_return Verdict::ended;
}

// An error nobody expected still gives the session a last record with its reason, so the queue's
// log and debug report say why; the error itself goes on to the program's uncaught-error hook.
QCoro::Task<> InstallEngine::runGuarded(QCoro::Task<> work, std::shared_ptr<Session> session)
{
    // Any exception thrown from runSteps or the seams it awaits lands here.
    try {
        co_await std::move(work);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // A throw after a cancel still ends as cancelled, since the cancelled record was already
        // reported.
        if (session->cancelled) {
            session->closeCancelled();
        } else {
            const QString reason = core::describeException(error).message;
            // The failure record carries the exception's message as its reason.
            if (const std::optional<ToolInstallProgress> last =
                    ToolInstallProgress::failedRecord(reason))
                session->finishWith(*last);
        }
        // Reported after the session is ended, so the session's consumer never waits on it.
        core::reportUncaughtError(error);
    }
}

} // namespace quorrel::workspace
