/*
 * Removes one tool through a detached coroutine that reports through a ToolInstallReporter held in
 * a shared Session. uninstallTool builds the session, routes the reporter's cancel to
 * requestCancel and detaches runGuarded, which wraps runSteps. runSteps checks for Git Bash when a
 * script step needs it, runs each step through runStep, which picks a shell script, an elevated
 * winget run or a plain winget run, and finally inspects the tool again. Session::current holds
 * the running process so that a cancel can kill its tree, and Session::cancelled silences every
 * later report. After each suspension the lifetime token is checked, so the coroutines stop when
 * the engine is gone.
 */
#include "uninstall_engine.h"

#include "clocked_process_wait.h"
#include "executable_resolver.h"
#include "uninstall_steps.h"

#include "core/async/detached_task.h"
#include "core/errors.h"
#include "core/logging/kx_logger.h"
#include "core/platform/process_output.h"
#include "core/platform/process_runner.h"

#include <QObject>
#include <QPointer>

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <utility>

namespace quorrel::workspace {

using namespace Qt::StringLiterals;

namespace {

// Built here, outside the coroutines: GCC 12 miscompiles string literals in their expressions.
const QString gitKey = u"git"_s;
const QString dockerKey = u"docker"_s;
const QString wingetProgram = u"winget"_s;

// A step has no time limit; it waits in slices only because every single wait needs one.
constexpr std::chrono::milliseconds waitSlice = std::chrono::hours(1);

// Only message and state are set; every other field keeps the default of ToolInstallProgress.
ToolInstallProgress record(const QString &message, DeveloperToolInstallState state)
{
    ToolInstallProgress progress;
    progress.message = message;
    progress.state = state;
    return progress;
}

ToolInstallProgress failure(const QString &message)
{
    return record(message, DeveloperToolInstallState::failure);
}

QString noStepsText(const QString &key)
{
    return u"Für \""_s + key + u"\" ist keine Deinstallation hinterlegt."_s;
}

QString failedStepText(const QString &label, qint64 code)
{
    return label + u" fehlgeschlagen (Exit-Code "_s + QString::number(code) + u")."_s;
}

QString unexpectedErrorText(const QString &reason)
{
    return u"Deinstallation fehlgeschlagen ("_s + reason + u")"_s;
}

bool needsGitBash(const QString &key, const QList<InstallStep> &steps)
{
    // Git and Docker never need the lookup. For any other key, a single step that has no winget id
    // and a non-blank script is enough. For example, a winget step plus a script step needs bash
    // for key "node" but not for key "git".
    if (key == gitKey || key == dockerKey)
        return false;
    return std::any_of(steps.cbegin(), steps.cend(), [](const InstallStep &step) {
        return !step.wingetId && !step.script.trimmed().isEmpty();
    });
}

// winget's wording, in English and German, for a package that is not there.
bool saysNotInstalled(const QString &output)
{
    static const std::array<QLatin1String, 3> phrases = {QLatin1String("no installed package"),
                                                         QLatin1String("no packages found"),
                                                         QLatin1String("nicht gefunden")};
    // The whole joined output is lower-cased, so a phrase in any case on any line matches; the
    // phrases themselves are all lower case for that reason.
    const QString lower = output.toLower();
    return std::any_of(phrases.cbegin(), phrases.cend(),
                       [&lower](QLatin1String phrase) { return lower.contains(phrase); });
}

QStringList wingetUninstallArguments(const QString &packageId,
                                     const std::optional<QString> &source)
{
    QStringList arguments{u"uninstall"_s, u"--id"_s, packageId, u"-e"_s,
                          u"--accept-source-agreements"_s};
    // An empty source counts as none, so no bare "--source" is passed. For example, id X with
    // source "winget" gives uninstall --id X -e --accept-source-agreements --source winget.
    if (source && !source->isEmpty())
        arguments << u"--source"_s << *source;
    return arguments;
}

// The run's lines forwarded and kept for the verdict: winget's success codes, and its wording for
// a package that is not there, count as 0.
QCoro::Task<qint64> runPackageManager(std::unique_ptr<core::RunningProcess> process,
                                      LineCallback onLine, ProcessCallback onProcess,
                                      QString program, QStringList arguments)
{
    auto running = runCapturingLines(std::move(process), onLine, std::move(onProcess),
                                     std::move(program), std::move(arguments));
    const CapturedRun run = co_await std::move(running);
    const qint64 code = normalizeWingetExitCode(run.exitCode);
    // The wording is consulted only for a non-zero normalized code, so a successful run never gets
    // the alreadyRemoved line, while a failing run whose output says the package is missing
    // becomes 0.
    if (code != 0 && saysNotInstalled(run.lines.join(QLatin1Char('\n')))) {
        if (onLine)
            onLine(uninstall_texts::alreadyRemoved.toString());
        co_return 0;
    }
    co_return code;
}

} // namespace

// Shared by the detached run and the cancel callback. The callback holds it only weakly, so the
// run's shared_ptr copies keep it alive, and a cancel after the run has released it does nothing.
struct UninstallEngine::Session
{
    QString key;
    ToolInstallReporter reporter;
    // The running script or package-manager process, for the cancel to end.
    QPointer<core::RunningProcess> current;
    bool cancelled = false;

    // After the cancel nothing more is reported: its record was the last.
    void running(const QString &message)
    {
        if (!cancelled)
            reporter.report(record(message, DeveloperToolInstallState::running));
    }
    void forwardLine(const QString &line)
    {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            running(trimmed);
    }
    // After a cancel, requestCancel has already finished the reporter, so the outcome of a late
    // step is dropped here.
    void finishWith(ToolInstallProgress last)
    {
        if (!cancelled)
            finishToolInstall(reporter, std::move(last));
    }
};

UninstallEngine::UninstallEngine(StepRunners &runners, ExecutableResolver &resolver,
                                 core::ProcessRunner &processes, UninstallEngineSeams seams)
    : m_runners(runners)
    , m_resolver(resolver)
    , m_processes(processes)
    , m_seams(std::move(seams))
{}

UninstallEngine::~UninstallEngine() = default;

ToolInstallSession UninstallEngine::uninstallTool(QString executableKey)
{
    // The extension's key is checked before the platform, so it gets its own session on any
    // platform, but only when the seam is set; without the seam it is treated like any other key.
    if (executableKey == olmuthExtensionKey && m_seams.uninstallOlmuthExtension)
        return m_seams.uninstallOlmuthExtension();

    auto session = std::make_shared<Session>();
    session->key = std::move(executableKey);
    // The handle is taken before any work starts, so even the immediate Windows-only failure is
    // read through it.
    const ToolInstallSession handle = session->reporter.session();
    if (m_resolver.rules() != ExecutableSearchRules::Windows) {
        session->finishWith(failure(uninstall_texts::windowsOnly.toString()));
        return handle;
    }
    // The cancel callback captures only a weak session and a lifetime token, so a cancel after the
    // engine is destroyed, or after the session is released, returns without touching either.
    const std::weak_ptr<Session> weak = session;
    const core::LifetimeGuard::Token alive = m_lifetime.token();
    session->reporter.acceptCancel([this, weak, alive] {
        if (!alive)
            return;
        if (const std::shared_ptr<Session> current = weak.lock())
            requestCancel(*current);
    });
    // Detached, so uninstallTool returns before any step runs; runGuarded's copy of the session
    // keeps it alive until the run ends.
    core::detach(runGuarded(session));
    return handle;
}

// The records end here and now; the work notices the flag at its next step and stops without a
// word, whatever the killed process or a running inspection still answers.
void UninstallEngine::requestCancel(Session &session)
{
    // A second cancel, or one that comes after the outcome was reported, does nothing.
    if (session.cancelled || session.reporter.isFinished())
        return;
    session.cancelled = true;
    // The kill is detached, so the cancelled record goes out at once rather than after the tree
    // has ended; between steps current is null and nothing is killed.
    if (session.current)
        core::detach(m_runners.killProcessTree(*session.current));
    finishToolInstall(session.reporter, record(uninstall_texts::cancelled.toString(),
                                               DeveloperToolInstallState::cancelled));
}

QCoro::Task<> UninstallEngine::runSteps(std::shared_ptr<Session> session)
{
    // The token is checked after each await before the engine's members are used, because the
    // engine may be destroyed while this coroutine waits.
    const auto alive = m_lifetime.token();
    Session &state = *session;
    const QList<InstallStep> steps = resolveUninstallationSteps(state.key);
    if (steps.isEmpty()) {
        state.finishWith(failure(noStepsText(state.key)));
        co_return;
    }
    if (needsGitBash(state.key, steps)) {
        auto lookingUp = m_seams.resolveGitBash();
        const std::optional<QString> bash = co_await std::move(lookingUp);
        // A lookup that resolves after a cancel ends without any report, because the cancel
        // already closed the records.
        if (!alive || state.cancelled)
            co_return;
        if (!bash) {
            state.finishWith(failure(uninstall_texts::gitBashMissing.toString()));
            co_return;
        }
    }

    for (const InstallStep &step : steps) {
        // Checked before each step, so no new process starts after a cancel that lands between
        // steps.
        if (state.cancelled)
            co_return;
        state.running(uninstall_texts::started.toString() + step.label);
        auto running = runStep(session, step);
        const qint64 exitCode = co_await std::move(running);
        if (!alive)
            co_return;
        // Cleared after every step, so a cancel during the next label or during the final
        // inspection does not try to kill a process that has already finished.
        state.current.clear();
        if (state.cancelled)
            co_return;
        // The first non-zero code ends the run and skips the remaining steps. For example, with
        // steps A (exit 0) and B (exit 3), the outcome names B's label with Exit-Code 3.
        if (exitCode != 0) {
            state.finishWith(failure(failedStepText(step.label, exitCode)));
            co_return;
        }
    }

    if (state.cancelled)
        co_return;
    auto inspecting = m_seams.inspectTool(state.key);
    const std::optional<DeveloperToolStatus> status = co_await std::move(inspecting);
    if (!alive || state.cancelled)
        co_return;
    // No status, meaning the catalogue has no entry for the key, counts as removed; only an
    // inspection that still finds the tool installed turns the run into a failure.
    if (status && status->installed) {
        state.finishWith(failure(uninstall_texts::stillInstalled.toString()));
        co_return;
    }
    state.finishWith(record(uninstall_texts::done.toString(), DeveloperToolInstallState::success));
}

QCoro::Task<qint64> UninstallEngine::runStep(std::shared_ptr<Session> session, InstallStep step)
{
    // The callbacks capture a raw pointer, which the session parameter this coroutine holds keeps
    // valid while it awaits the step.
    Session *target = session.get();
    const LineCallback onLine = [target](const QString &line) { target->forwardLine(line); };
    const ProcessCallback onProcess = [target](core::RunningProcess &process) {
        target->current = &process;
    };
    // A step without a winget id runs its script; for a step with one, requiresElevation chooses
    // between the PowerShell route and a direct winget call.
    if (!step.wingetId) {
        auto scripting = m_runners.runShellScript(step.script, onLine, onProcess);
        co_return co_await std::move(scripting);
    }
    if (step.requiresElevation) {
        auto elevated = runElevatedWingetUninstall(step.label, onLine, onProcess, *step.wingetId,
                                                   step.wingetSource);
        co_return co_await std::move(elevated);
    }
    auto native = runNativeWingetUninstall(step.label, onLine, onProcess, *step.wingetId,
                                           step.wingetSource);
    co_return co_await std::move(native);
}

QCoro::Task<qint64> UninstallEngine::runNativeWingetUninstall(QString label, LineCallback onLine,
                                                              ProcessCallback onProcess,
                                                              QString packageId,
                                                              std::optional<QString> source)
{
    // The label goes out as the first line before winget starts; Session::forwardLine trims each
    // line and drops blank ones.
    if (onLine)
        onLine(label);
    const QStringList arguments = wingetUninstallArguments(packageId, source);
    std::unique_ptr<core::RunningProcess> process = m_runners.startWinget(arguments);
    auto running = runPackageManager(std::move(process), std::move(onLine), std::move(onProcess),
                                     wingetProgram, arguments);
    co_return co_await std::move(running);
}

QCoro::Task<qint64> UninstallEngine::runElevatedWingetUninstall(QString label, LineCallback onLine,
                                                                ProcessCallback onProcess,
                                                                QString packageId,
                                                                std::optional<QString> source)
{
    const auto alive = m_lifetime.token();
    if (onLine) {
        onLine(label);
        onLine(uninstall_texts::uacHint.toString());
    }
    auto resolving = m_resolver.resolveWindowsPowerShellExecutable();
    const QString powerShell = co_await std::move(resolving);
    // Checked after the PowerShell lookup, which may suspend for long enough that the engine is
    // destroyed; m_processes is used only after this check.
    alive.throwIfGone();
    const core::ProcessCommand command = elevatedWingetCommand(powerShell, packageId, source, true);
    std::unique_ptr<core::RunningProcess> process = m_processes.start(command);
    auto running = runPackageManager(std::move(process), std::move(onLine), std::move(onProcess),
                                     command.program, command.arguments);
    co_return co_await std::move(running);
}

// Whatever goes wrong still ends the records with its reason, unless a cancel ended them first.
QCoro::Task<> UninstallEngine::runGuarded(std::shared_ptr<Session> session)
{
    try {
        auto working = runSteps(session);
        co_await std::move(working);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        const QString reason = core::describeException(error).message;
        core::KxLogger::warning(u"[Uninstall] "_s + session->key + u": "_s + reason);
        // Any exception from runSteps, including one from a step, the bash lookup or the
        // inspection, is logged and becomes one failure record carrying describeException's
        // message; finishWith drops it if a cancel came first.
        session->finishWith(failure(unexpectedErrorText(reason)));
    }
}

} // namespace quorrel::workspace
