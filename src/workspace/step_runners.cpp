/*
 * Runs the install engine's shell-script and winget steps, and ends a step's process tree on
 * cancel. Each run starts a process, hands it to the caller's process callback, then forwards
 * standard output and standard error line by line until the process exits. The winget runs also
 * keep the non-blank lines, so that winget's "already installed" codes and wording can be turned
 * into 0. Native winget goes through cmd.exe with checked and quoted arguments, and elevated
 * winget goes through PowerShell's Start-Process -Verb RunAs. A lifetime token lets a suspended
 * run notice that the StepRunners has gone.
 */
#include "step_runners.h"

#include "clocked_process_wait.h"

#include "executable_resolver.h"
#include "git_tool.h"
#include "probe_run.h"

#include "core/errors.h"
#include "core/logging/kx_logger.h"
#include "core/platform/command_shell.h"
#include "core/platform/file_system.h"
#include "core/platform/platform_paths.h"
#include "core/platform/process_output.h"
#include "core/platform/process_runner.h"
#include "core/shell/windows_system_programs.h"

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
const QString shellFolderPrefix = u"platform-app-shell-"_s;
const QString scriptFileName = u"/script.sh"_s;
const QString wingetProgram = u"winget"_s;
const QString alreadyInstalledOrNotUpgradable =
    u"Paket ist bereits installiert oder kann nicht über winget aktualisiert werden."_s;
const QString alreadyInstalledNoUpgrade =
    u"Paket ist bereits installiert (kein Upgrade erforderlich)."_s;
const QString uacHint =
    u"Bitte nur den UAC-Dialog (Ja) bestätigen – nicht ins Konsolenfenster klicken. Falls ein "
    u"schwarzes Fenster hängt: Enter oder Escape drücken. Die Installation kann mehrere Minuten "
    u"dauern."_s;

// Bounds only the taskkill probe; the step itself has no limit.
constexpr std::chrono::milliseconds taskkillTimeLimit = std::chrono::seconds(10);
// A step has no time limit; it waits in slices only because every single wait needs one.
constexpr std::chrono::milliseconds waitSlice = std::chrono::hours(1);

// winget's "already installed", "no applicable upgrade" and "update not applicable" results.
constexpr std::array<qint64, 5> wingetSuccessCodes = {0, 2316632107, 2316632161, 2316632143,
                                                      2316632333};
// Adding 2^32 to a negative code gives its unsigned 32-bit reading: -1978335189 + 4294967296 =
// 2316632107.
constexpr qint64 unsignedRange = 4294967296;

// What cmd.exe takes for its own even outside a block, so the argument goes in double quotes.
bool needsCommandShellQuotes(const QString &argument)
{
    // An empty argument must become "" or it would vanish from the command line.
    if (argument.isEmpty())
        return true;
    for (const QChar character : argument) {
        if (character.isSpace())
            return true;
        switch (character.unicode()) {
        case u'&':
        case u'|':
        case u'<':
        case u'>':
        case u'^':
            return true;
        default:
            break;
        }
    }
    return false;
}

// Backslashes before the closing quote are doubled, so winget's parser does not read that quote
// as an escaped one.
QString wingetArgumentText(const QString &argument)
{
    if (!needsCommandShellQuotes(argument))
        return argument;
    qsizetype trailingBackslashes = 0;
    while (trailingBackslashes < argument.size() &&
           argument.at(argument.size() - 1 - trailingBackslashes) == QLatin1Char('\\'))
        ++trailingBackslashes;
    return QLatin1Char('"') + argument + QString(trailingBackslashes, QLatin1Char('\\')) +
           QLatin1Char('"');
}

QString doubledApostrophes(QString text)
{
    // PowerShell's single-quoted strings escape an apostrophe by doubling it, so O'Neil turns into
    // O''Neil.
    return text.replace(QLatin1Char('\''), u"''"_s);
}

QStringList wingetInstallArguments(const QString &packageId, const std::optional<QString> &source)
{
    QStringList arguments{u"install"_s,
                          u"--id"_s,
                          packageId,
                          u"-e"_s,
                          u"--accept-source-agreements"_s,
                          u"--accept-package-agreements"_s};
    // An empty source is treated like no source.
    if (source && !source->isEmpty())
        arguments << u"--source"_s << *source;
    return arguments;
}

core::ProcessCommand shellScriptCommand(const QString &bash, const QString &scriptPath,
                                        ExecutableSearchRules rules)
{
    core::ProcessCommand command{.program = bash, .arguments = {scriptPath}};
    if (rules == ExecutableSearchRules::Windows)
        command.arguments.prepend(u"-l"_s);
    return command;
}

core::ProcessCommand taskkillCommand(const core::Environment &environment, qint64 processId)
{
    return core::ProcessCommand{
        .program = core::windowsSystemRoot(environment) + u"\\System32\\taskkill.exe"_s,
        .arguments = {u"/PID"_s, QString::number(processId), u"/T"_s, u"/F"_s}};
}

core::ProcessError gitBashMissing()
{
    return core::ProcessError(u"bash"_s, {u"-l"_s}, u"Git Bash wurde nicht gefunden."_s, 127);
}

// The exit code of a process that ran; a process that never started is thrown.
qint64 exitCodeOf(const core::ProcessResult &result, const QString &program,
                  const QStringList &arguments)
{
    // Only a start failure throws, with code -1; any other outcome passes its exit code through as
    // it is.
    if (result.outcome == core::ProcessOutcome::FailedToStart) {
        const QString message = result.errorText.isEmpty()
                                    ? u"The process could not be started."_s
                                    : result.errorText;
        throw core::ProcessError(program, arguments, message, -1);
    }
    return result.exitCode;
}

void removeQuietly(core::FileSystem &fileSystem, const QString &folder)
{
    try {
        // A failed removal is only logged, so cleanup never replaces the step's own exit code or
        // exception.
        fileSystem.remove(folder);
    } catch (...) {
        core::KxLogger::dropped(u"[StepRunners] script folder not removed: "_s + folder);
    }
}

void logFolderLeftBehind(const QString &folder)
{
    core::KxLogger::warning(u"[StepRunners] script folder left behind: "_s + folder);
}

void logKillDropped()
{
    core::KxLogger::dropped(u"[StepRunners] process tree not killed"_s);
}

// Forwards both outputs line by line as they arrive until the process has ended; the last lines
// without a line ending follow once it has.
QCoro::Task<core::ProcessResult> forwardLinesUntilExit(core::RunningProcess &process,
                                                       LineCallback onLine)
{
    // Each stream has its own splitter, so a partial line on one stream is never joined with a
    // chunk from the other.
    core::OutputLineSplitter outputLines;
    core::OutputLineSplitter errorLines;
    const auto forward = [&onLine](const QStringList &lines) {
        if (!onLine)
            return;
        for (const QString &line : lines)
            onLine(line);
    };
    const auto onOutput = [&outputLines, &forward](const QByteArray &chunk) {
        forward(outputLines.push(chunk));
    };
    const auto onError = [&errorLines, &forward](const QByteArray &chunk) {
        forward(errorLines.push(chunk));
    };
    Connections connections;
    // The process is the context object, so the connections end at the latest with the process.
    connections.add(QObject::connect(&process, &core::RunningProcess::standardOutputReceived,
                                     &process, onOutput));
    connections.add(QObject::connect(&process, &core::RunningProcess::standardErrorReceived,
                                     &process, onError));
    // Each wait is bounded by the one-hour slice, so the loop keeps waiting until the process has
    // really ended.
    while (process.isRunning()) {
        auto waiting = process.waitForFinished(waitSlice);
        co_await std::move(waiting);
    }
    // The connections are cut before the final flush, so no chunk can reach a splitter after
    // finish() or after this frame is gone.
    connections.disconnectAll();
    forward(outputLines.finish());
    forward(errorLines.finish());
    // The result is read only after the process no longer runs.
    const core::ProcessResult result = *process.result();
    co_return result;
}

// Steps 4 to 9 of both winget runs: capture the non-blank lines, wait, and read the exit code
// with winget's success codes and wording.
QCoro::Task<qint64> runWinget(std::unique_ptr<core::RunningProcess> process, LineCallback onLine,
                              ProcessCallback onProcess, QString program, QStringList arguments)
{
    auto running = runCapturingLines(std::move(process), onLine, std::move(onProcess),
                                     std::move(program), std::move(arguments));
    CapturedRun run = co_await std::move(running);
    QStringList &captured = run.lines;
    const qint64 exitCode = run.exitCode;
    // Exit 2316632107 normalizes to 0 and takes the second branch below, adding the "kein Upgrade"
    // line. Exit 1 with output containing "No available upgrade" takes the first branch. Exit 0
    // returns 0 with no added line.
    const qint64 normalized = normalizeWingetExitCode(exitCode);
    const auto report = [&captured, &onLine](const QString &line) {
        captured.append(line);
        if (onLine)
            onLine(line);
    };
    // The wording is checked only for a code that is still non-zero after normalization; the match
    // ignores letter case.
    if (normalized != 0 && wingetOutputIndicatesSuccess(captured.join(QLatin1Char('\n')))) {
        report(alreadyInstalledOrNotUpgradable);
        co_return 0;
    }
    if (exitCode != 0 && normalized == 0) {
        report(alreadyInstalledNoUpgrade);
        co_return 0;
    }
    co_return normalized;
}

} // namespace

QCoro::Task<CapturedRun> runCapturingLines(std::unique_ptr<core::RunningProcess> process,
                                           LineCallback onLine, ProcessCallback onProcess,
                                           QString program, QStringList arguments)
{
    CapturedRun run;
    // Lines are forwarded untrimmed but stored trimmed, and blank lines are forwarded without
    // being stored.
    LineCallback captureLine = [&run, &onLine](const QString &line) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            run.lines.append(trimmed);
        if (onLine)
            onLine(line);
    };
    if (onProcess)
        onProcess(*process);
    auto forwarding = forwardLinesUntilExit(*process, std::move(captureLine));
    const core::ProcessResult result = co_await std::move(forwarding);
    // This throws when the process never started, so no CapturedRun is returned in that case.
    run.exitCode = exitCodeOf(result, program, arguments);
    co_return run;
}

core::ProcessCommand elevatedWingetCommand(const QString &powerShell, const QString &packageId,
                                           const std::optional<QString> &source, bool uninstall)
{
    return core::ProcessCommand{
        .program = powerShell,
        .arguments = {u"-NoProfile"_s, u"-WindowStyle"_s, u"Hidden"_s, u"-Command"_s,
                      buildElevatedWingetPowerShellCommand(packageId, source, uninstall)}};
}

qint64 normalizeWingetExitCode(qint64 code)
{
    const auto isSuccessCode = [](qint64 candidate) {
        return std::find(wingetSuccessCodes.cbegin(), wingetSuccessCodes.cend(), candidate) !=
               wingetSuccessCodes.cend();
    };
    // A success code written as a negative 32-bit value also maps to 0.
    if (isSuccessCode(code) || (code < 0 && isSuccessCode(code + unsignedRange)))
        return 0;
    return code;
}

bool wingetOutputIndicatesSuccess(const QString &output)
{
    static const std::array<QLatin1String, 5> phrases = {
        QLatin1String("already installed"), QLatin1String("no available upgrade"),
        QLatin1String("no newer package versions"),
        QLatin1String("cannot be upgraded using winget"),
        QLatin1String("found an existing package already installed")};
    // All phrases are lower case, so lowering the output is enough for a case-insensitive match.
    const QString lower = output.toLower();
    return std::any_of(phrases.cbegin(), phrases.cend(),
                       [&lower](QLatin1String phrase) { return lower.contains(phrase); });
}

QString buildElevatedWingetPowerShellCommand(const QString &packageId,
                                             const std::optional<QString> &source, bool uninstall)
{
    const QString id = doubledApostrophes(packageId);
    const QString sourcePart = source && !source->isEmpty()
                                   ? u" --source '"_s + doubledApostrophes(*source) + u"'"_s
                                   : QString();
    // Uninstall leaves out --silent and the package agreements.
    const QString options =
        uninstall ? u"--disable-interactivity --accept-source-agreements"_s
                  : u"--silent --disable-interactivity --accept-source-agreements "
                    u"--accept-package-agreements"_s;
    const QString inner = u"winget "_s + (uninstall ? u"uninstall"_s : u"install"_s) +
                          u" -e --id '"_s + id + u"' "_s + options + sourcePart +
                          u"; exit $LASTEXITCODE"_s;
    // The inner command goes through doubledApostrophes a second time because it sits inside a
    // single-quoted -ArgumentList element. For example, an id O'X is 'O''X' in the inner command
    // and O''''X in the outer one. A null $p or any caught exception ends with 1223.
    return u"try { $p = Start-Process -FilePath 'powershell' -Verb RunAs -Wait -PassThru "
           u"-WindowStyle Hidden -ArgumentList '-NoProfile','-WindowStyle','Hidden','-Command','"_s +
           doubledApostrophes(inner) +
           u"'; if ($null -eq $p) { exit 1223 }; exit $p.ExitCode } catch { exit 1223 }"_s;
}

StepRunners::StepRunners(ExecutableResolver &resolver, GitTool &gitTool,
                         core::ProcessRunner &runner, core::FileSystem &fileSystem,
                         const core::Environment &environment, const core::PlatformPaths &paths,
                         core::Clock &clock)
    : m_resolver(resolver)
    , m_gitTool(gitTool)
    , m_runner(runner)
    , m_fileSystem(fileSystem)
    , m_environment(environment)
    , m_paths(paths)
    , m_clock(clock)
{}

QCoro::Task<qint64> StepRunners::runShellScript(QString script, LineCallback onLine,
                                                ProcessCallback onProcess)
{
    // The token is taken before the first suspension, so every later check sees whether the
    // runners still exist.
    const auto alive = m_lifetime.token();
    const std::optional<QString> bash = co_await m_gitTool.resolveGitBashExecutable();
    alive.throwIfGone();
    if (!bash)
        throw gitBashMissing();

    // The folder is created outside the try, so a failure here leaves nothing to remove.
    const QString folder =
        m_fileSystem.createTemporaryFolder(m_paths.temporaryFolder(), shellFolderPrefix);
    // The exception is held and rethrown only after the folder has been removed, so success and
    // failure share one cleanup path.
    std::exception_ptr failure;
    qint64 exitCode = -1;
    try {
        const QString scriptPath = folder + scriptFileName;
        m_fileSystem.writeFileAtomically(scriptPath, script.toUtf8());
        const core::ProcessCommand command =
            shellScriptCommand(*bash, scriptPath, m_resolver.rules());
        const std::unique_ptr<core::RunningProcess> process = m_runner.start(command);
        if (onProcess)
            onProcess(*process);
        auto forwarding = forwardLinesUntilExit(*process, std::move(onLine));
        const core::ProcessResult result = co_await std::move(forwarding);
        // Once the runners are gone, the file system may be gone too, so the folder stays and the
        // raw exit code is returned without the start-failure check.
        if (!alive) {
            logFolderLeftBehind(folder);
            co_return result.exitCode;
        }
        exitCode = exitCodeOf(result, command.program, command.arguments);
    } catch (...) {
        failure = std::current_exception();
    }
    removeQuietly(m_fileSystem, folder);
    if (failure)
        std::rethrow_exception(failure);
    co_return exitCode;
}

QCoro::Task<qint64> StepRunners::runNativeWingetInstall(QString label, LineCallback onLine,
                                                        ProcessCallback onProcess,
                                                        QString packageId,
                                                        std::optional<QString> source)
{
    if (onLine)
        onLine(label);
    const QStringList arguments = wingetInstallArguments(packageId, source);
    // startWinget may throw before any process exists; the label has already been sent by then.
    std::unique_ptr<core::RunningProcess> process = startWinget(arguments);
    auto running = runWinget(std::move(process), std::move(onLine), std::move(onProcess),
                             wingetProgram, arguments);
    co_return co_await std::move(running);
}

QCoro::Task<qint64> StepRunners::runElevatedWingetInstall(QString label, LineCallback onLine,
                                                          ProcessCallback onProcess,
                                                          QString packageId,
                                                          std::optional<QString> source)
{
    const auto alive = m_lifetime.token();
    if (onLine) {
        onLine(label);
        onLine(uacHint);
    }
    // Resolving may suspend, so the lifetime check must follow it before any member is used.
    const QString powerShell = co_await m_resolver.resolveWindowsPowerShellExecutable();
    alive.throwIfGone();
    const core::ProcessCommand command = elevatedWingetCommand(powerShell, packageId, source);
    std::unique_ptr<core::RunningProcess> process = m_runner.start(command);
    auto running = runWinget(std::move(process), std::move(onLine), std::move(onProcess),
                             command.program, command.arguments);
    co_return co_await std::move(running);
}

std::unique_ptr<core::RunningProcess> StepRunners::startWinget(const QStringList &arguments)
{
    QStringList parts{u"winget"_s};
    // The error message counts arguments from 1.
    for (qsizetype index = 0; index < arguments.size(); ++index) {
        const QString &argument = arguments.at(index);
        // The check runs on the raw argument before any quoting, and one unsafe argument stops the
        // whole command.
        if (!core::isCommandShellSafe(argument))
            throw core::ProcessError(
                u"winget"_s, arguments,
                u"Argument %1 of the winget command line holds a character cmd.exe would not "
                u"take literally (%, \", CR, LF or NUL)."_s.arg(index + 1));
        parts.append(wingetArgumentText(argument));
    }
    core::ProcessCommand command;
    // The whole line goes into nativeArguments with no argument list, so cmd.exe receives the
    // quotes exactly as built here.
    command.program = core::windowsCommandShellPath(m_environment);
    // /s drops the outer pair of quotes again and leaves the line inside exactly as written;
    // /v:off keeps '!' literal where delayed expansion is on by default.
    command.nativeArguments =
        u"/d /v:off /s /c \""_s + parts.join(QLatin1Char(' ')) + QLatin1Char('"');
    return m_runner.start(std::move(command));
}

QCoro::Task<> StepRunners::killProcessTree(core::RunningProcess &process)
{
    try {
        // A process that has already ended is left alone, including on Posix.
        if (!process.isRunning())
            co_return;
        if (m_resolver.rules() != ExecutableSearchRules::Windows) {
            process.killTree();
            co_return;
        }
        // The step that owns the process may delete it once taskkill has ended it.
        const QPointer<core::RunningProcess> target(&process);
        const core::ProcessCommand command = taskkillCommand(m_environment, process.processId());
        // runProbe bounds taskkill by the clock, so a hung taskkill cannot hold up the cancel.
        const core::ProcessResult result =
            co_await runProbe(m_runner, m_clock, command, taskkillTimeLimit);
        // Whatever taskkill's exit code says, it ran to its end; only one that could not start,
        // hung or crashed leaves the process to kill() here.
        if (result.outcome == core::ProcessOutcome::Exited)
            co_return;
        // The QPointer is null if the owning step has deleted the process during the wait.
        if (target && target->isRunning())
            target->kill();
    } catch (...) {
        logKillDropped();
    }
}

} // namespace quorrel::workspace
