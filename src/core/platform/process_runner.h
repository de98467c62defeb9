#pragma once

#include <QByteArray>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace quorrel::core {

// What a time limit does to a process that passes it.
enum class TimeoutPolicy {
    LeaveRunning, // the caller gets its answer at once; the process ends by itself later
    Kill,         // the process and everything it started are killed
};

// One child process to start: a program with its arguments, never a shell command line.
struct ProcessCommand
{
    QString program{};
    QStringList arguments{};
    // Windows only: text laid verbatim after the program and the quoted arguments on the command
    // line, for programs that parse it their own way (cmd.exe). Built by commandShellCommand()
    // (command_shell.h), never by hand. Elsewhere a command that has it does not start.
    QString nativeArguments{};
    // Laid over this program's environment, or over nothing when replaceEnvironment is set.
    QMap<QString, QString> environment{};
    bool replaceEnvironment = false;
    QString workingFolder{}; // empty: this program's working folder
    QByteArray standardInput{};
    std::optional<std::chrono::milliseconds> timeout{}; // only ProcessRunner::run() honours it
    TimeoutPolicy onTimeout = TimeoutPolicy::Kill;
    // Windows only, for console programs started with ProcessRunner::start(): the child leads a
    // process group of its own and RunningProcess::terminate() sends it CTRL+BREAK, since a
    // console program never sees WM_CLOSE. Off by default because such a child no longer gets
    // the Ctrl+C typed in this program's console. Elsewhere it changes nothing.
    bool consoleControlStop = false;
};

// How a child process ended.
enum class ProcessOutcome {
    Exited, // it ended by itself; exitCode holds its exit code
    // A signal or an exception ended it, also kill() and killTree() on Linux. On Windows a
    // process that taskkill ended reads Exited with code 1.
    Crashed,
    // The time limit of ProcessRunner::run() passed, or that of RunningProcess::waitForFinished(),
    // which leaves the process running.
    TimedOut,
    FailedToStart, // the program is missing, not executable, or the working folder is wrong
};

struct ProcessResult
{
    ProcessOutcome outcome = ProcessOutcome::FailedToStart;
    // The exit code as the operating system gave it; on Windows the unsigned 32-bit value, so
    // 0x8A15002B reads 2316632107. -1 when the process never started or was left running.
    qint64 exitCode = -1;
    // Raw bytes; see process_output.h for turning them into text. Empty for started processes,
    // whose output goes out through RunningProcess's signals instead.
    QByteArray standardOutput{};
    QByteArray standardError{};
    QString errorText{}; // why it failed to start, crashed or timed out, for logs
    bool succeeded() const { return outcome == ProcessOutcome::Exited && exitCode == 0; }
};

// Why a runner must not start the command, or none. A batch file (.cmd, .bat) given arguments
// is refused: cmd.exe reads its command line a second time and would expand or split what the
// arguments hold. Batch files with arguments run through commandShellCommand() instead.
std::optional<QString> refusalToStart(const ProcessCommand &command);
// Whether the program names a batch file (.cmd or .bat, in any case, trailing dots and blanks
// ignored as Windows ignores them).
bool isBatchFile(const QString &program);

// The exit code QProcess reports for a Windows process, as the DWORD Windows gave it.
qint64 windowsExitCode(int qprocessExitCode);
// The exit code QProcess reports, as this operating system gave it (windowsExitCode on Windows).
qint64 exitCodeFromNative(int qprocessExitCode);
// Whether a Windows exit code means the process crashed. QProcess calls every code from
// 0x80000000 to 0xCFFFFFFF a crash, which would take the failure codes of installers and package
// managers (0x8A15002B) for crashes; only NTSTATUS errors, the breakpoint trap and QProcess's own
// kill code count here.
bool isWindowsCrashCode(qint64 exitCode);

// A started child process whose output streams out while it runs.
//
//     auto process = runner.start(command);
//     connect(process.get(), &RunningProcess::standardOutputReceived, this, &X::onChunk);
//     const ProcessResult result = co_await process->waitForFinished(std::chrono::minutes(5));
//
// finished() is emitted exactly once on every path, failure to start included, and always from
// the event loop, never inside start() or a method called here. Destroying the object while its
// process runs kills the process (tree) without blocking; it is reaped in the background.
class RunningProcess : public QObject
{
    Q_OBJECT
public:
    ~RunningProcess() override;

    // Standard input; both may be called before the process has started.
    virtual void write(const QByteArray &data) = 0;
    virtual void closeStandardInput() = 0;
    // Asks politely (SIGTERM; on Windows WM_CLOSE, or CTRL+BREAK for a command with
    // consoleControlStop, falling back to WM_CLOSE when the event cannot be sent).
    virtual void terminate() = 0;
    // Ends the process at once, but not what it started.
    virtual void kill() = 0;
    // Ends the process and all its descendants (taskkill /T /F on Windows).
    virtual void killTree() = 0;
    // The operating system's id of the process; 0 when it is not running.
    virtual qint64 processId() const = 0;

    // True until the process has ended (or failed to start).
    bool isRunning() const { return !m_result.has_value(); }
    // The result once the process has ended.
    const std::optional<ProcessResult> &result() const { return m_result; }
    // Completes with the result when finished() is emitted, or at once when it was. When the
    // limit passes first it completes with a TimedOut result and leaves the process running: the
    // caller decides whether to kill it, and may wait again. The object must live until then.
    QCoro::Task<ProcessResult> waitForFinished(std::chrono::milliseconds limit);

signals:
    void standardOutputReceived(const QByteArray &chunk);
    void standardErrorReceived(const QByteArray &chunk);
    void finished(const quorrel::core::ProcessResult &result);

protected:
    explicit RunningProcess(QObject *parent = nullptr);
    // Implementations end through these so that finished() comes exactly once.
    enum class Delivery { Now, Queued };
    void deliverFinished(ProcessResult result, Delivery delivery = Delivery::Now);

private:
    std::optional<ProcessResult> m_result;
    bool m_finishedEmitted = false;
};

// Runs child processes. Every service that starts a program takes one of these; tests give a
// FakeProcessRunner (tests/support) instead.
class ProcessRunner
{
public:
    virtual ~ProcessRunner() = default;
    // Every method refuses what refusalToStart() names: run() and start() end with FailedToStart,
    // startDetached() gives false.
    //
    // Runs the program to its end: writes the standard input and closes it, collects both outputs.
    // Never throws; how it ended is in the result. With a time limit it ends with TimedOut and
    // what was collected so far, killing the process tree or leaving the process to end by itself.
    virtual QCoro::Task<ProcessResult> run(ProcessCommand command) = 0;
    // Starts the program and streams its output; its standard input is written but
    // stays open. The time limit is not used here.
    virtual std::unique_ptr<RunningProcess> start(ProcessCommand command) = 0;
    // Starts a program that outlives this one; standard input and time limit are not used.
    // True when it started.
    virtual bool startDetached(const ProcessCommand &command) = 0;
};

// The real runner on QProcess. Nothing here blocks the event loop.
class QProcessRunner final : public ProcessRunner
{
public:
    QCoro::Task<ProcessResult> run(ProcessCommand command) override;
    std::unique_ptr<RunningProcess> start(ProcessCommand command) override;
    bool startDetached(const ProcessCommand &command) override;
};

} // namespace quorrel::core

Q_DECLARE_METATYPE(quorrel::core::ProcessResult)
