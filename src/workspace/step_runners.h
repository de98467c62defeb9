#pragma once

#include "core/async/lifetime_guard.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace quorrel::core {
class Clock;
class Environment;
class FileSystem;
class PlatformPaths;
class ProcessRunner;
struct ProcessCommand;
class RunningProcess;
} // namespace quorrel::core

namespace quorrel::workspace {

class ExecutableResolver;
class GitTool;

// One line of a step's output, untrimmed and without its line ending.
using LineCallback = std::function<void(const QString &)>;
// The process a step started, handed over before its first line is read so that the caller can
// end it (killProcessTree) while the step waits for it.
using ProcessCallback = std::function<void(core::RunningProcess &)>;

// winget's "already installed" and "no applicable upgrade" codes (also as negative 32-bit
// values) read as 0; any other code is returned unchanged.
qint64 normalizeWingetExitCode(qint64 code);
// Whether winget's output says the package is there already or cannot be upgraded, in any
// letter case.
bool wingetOutputIndicatesSuccess(const QString &output);
// The PowerShell command that runs winget elevated through Start-Process -Verb RunAs and ends
// with winget's exit code, or with 1223 when the elevation is refused or fails. Apostrophes of
// the id and source are doubled, and those of the inner command once more.
QString buildElevatedWingetPowerShellCommand(const QString &packageId,
                                             const std::optional<QString> &source,
                                             bool uninstall = false);

// What a package-manager run printed and how it ended.
struct CapturedRun
{
    qint64 exitCode = -1;
    QStringList lines; // the non-blank lines of both outputs, trimmed, in arrival order
};

// Hands the started process to onProcess, forwards both of its outputs line by line as they
// arrive until it has ended, and keeps the non-blank lines. A process that never started is
// thrown as core::ProcessError for the program and arguments.
QCoro::Task<CapturedRun> runCapturingLines(std::unique_ptr<core::RunningProcess> process,
                                           LineCallback onLine, ProcessCallback onProcess,
                                           QString program, QStringList arguments);

// PowerShell hidden, running buildElevatedWingetPowerShellCommand().
core::ProcessCommand elevatedWingetCommand(const QString &powerShell, const QString &packageId,
                                           const std::optional<QString> &source,
                                           bool uninstall = false);

// The runners of the install engine's script and package-manager steps, and the kill of a
// step's process tree on cancel.
//
//     const qint64 code = co_await runners.runShellScript(script, onLine,
//         [&](core::RunningProcess &process) { current = &process; });
//     ... on cancel: co_await runners.killProcessTree(*current);
//
// Each run forwards the lines of standard output and standard error, decoded as UTF-8 (a line
// that is no valid UTF-8 as Latin-1), in the order they arrive, and ends with the exit code as
// the runner reports it (on Windows the unsigned 32-bit value, 2316632107 for 0x8A15002B); the
// caller decides what it means. The runs have no time limit: a step ends by itself or through
// killProcessTree(). A process that does not start is thrown as core::ProcessError. The objects
// passed in must outlive the runners; a run still waiting when they go returns its exit code
// and touches nothing more.
class StepRunners final
{
public:
    StepRunners(ExecutableResolver &resolver, GitTool &gitTool, core::ProcessRunner &runner,
                core::FileSystem &fileSystem, const core::Environment &environment,
                const core::PlatformPaths &paths, core::Clock &clock);
    StepRunners(const StepRunners &) = delete;
    StepRunners &operator=(const StepRunners &) = delete;

    // Writes the script to script.sh in a new "platform-app-shell-" folder below the temporary
    // folder and runs it with Git Bash ("-l" and the script under Windows rules; under Posix
    // rules the bash on PATH with the script alone, since a login profile may reset PATH). The
    // folder is removed on every path. Throws core::ProcessError for "bash" ["-l"] with code 127
    // when there is no Git Bash.
    QCoro::Task<qint64> runShellScript(QString script, LineCallback onLine,
                                       ProcessCallback onProcess);

    // `winget install --id <id> -e` with the agreements accepted (and "--source" when given),
    // through startWinget(). The label is the first line. A code that normalizeWingetExitCode()
    // or the output's wording turns into success gives 0 and one line saying so.
    QCoro::Task<qint64> runNativeWingetInstall(QString label, LineCallback onLine,
                                               ProcessCallback onProcess, QString packageId,
                                               std::optional<QString> source);
    // The same through buildElevatedWingetPowerShellCommand() in Windows PowerShell (its fixed
    // place when no lookup finds it), after the label and a line about the UAC dialog.
    QCoro::Task<qint64> runElevatedWingetInstall(QString label, LineCallback onLine,
                                                 ProcessCallback onProcess, QString packageId,
                                                 std::optional<QString> source);

    // Starts "cmd.exe /d /v:off /s /c "winget <arguments>"" (cmd.exe by its full path). An
    // argument is put in double quotes when it is empty or holds white space, &, |, <, > or ^.
    // Throws core::ProcessError for "winget" and the arguments, and starts nothing, when an
    // argument holds what cmd.exe would not take literally even in quotes (", %, CR, LF, NUL).
    std::unique_ptr<core::RunningProcess> startWinget(const QStringList &arguments);

    // Windows rules: `taskkill /PID <id> /T /F`, bounded by 10 s on the clock; when it cannot
    // start or passes the limit, the process itself is killed. taskkill's exit code is not
    // looked at. Posix rules: the runner's own process-group kill. Never throws; a process
    // that has ended, or ends meanwhile, is left alone.
    QCoro::Task<> killProcessTree(core::RunningProcess &process);

private:
    ExecutableResolver &m_resolver;
    GitTool &m_gitTool;
    core::ProcessRunner &m_runner;
    core::FileSystem &m_fileSystem;
    const core::Environment &m_environment;
    const core::PlatformPaths &m_paths;
    core::Clock &m_clock;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::workspace
