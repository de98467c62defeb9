/*
 * Starts child processes through QProcess and turns their end into a ProcessResult.
 * QProcessRunningProcess wraps one QProcess, buffers standard input until the start, forwards
 * output chunks as signals, and hands the QProcess to a reaper when released, so a running process
 * is never destroyed. RunningProcess::deliverFinished stores the result once and emits finished,
 * queued when the report would come from inside the constructor. QProcessRunner::run drives one
 * such process from a coroutine, collecting output and waiting on two Wakeup objects: one for the
 * end or the time limit, one for the end after a kill.
 */
#include "process_runner.h"

#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QProcessEnvironment>
#include <QTimer>

#include <QCoroSignal>

#include <coroutine>
#include <utility>

#if defined(Q_OS_WIN)
#include "core/logging/kx_logger.h"
#include "core/platform/win32/console_control.h"

#include <QDir>
#include <qt_windows.h>
#elif defined(Q_OS_UNIX)
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <signal.h>
#include <sys/types.h>
#endif

namespace quorrel::core {

qint64 windowsExitCode(int qprocessExitCode)
{
    // QProcess squeezes the DWORD into an int; undo that.
    return static_cast<qint64>(static_cast<quint32>(qprocessExitCode));
}

qint64 exitCodeFromNative(int qprocessExitCode)
{
#ifdef Q_OS_WIN
    return windowsExitCode(qprocessExitCode);
#else
    return qprocessExitCode;
#endif
}

bool isWindowsCrashCode(qint64 exitCode)
{
    constexpr qint64 qprocessKillCode = 0xF291;   // what QProcess::kill() makes the process return
    constexpr qint64 breakpointCode = 0x80000003; // STATUS_BREAKPOINT
    // The range runs from 0xC0000000 to 0xCFFFFFFF, e.g. 0xC0000005 for an access violation; a
    // plain exit code such as 1 is not a crash.
    return exitCode == qprocessKillCode || exitCode == breakpointCode ||
           (exitCode >= 0xC0000000LL && exitCode <= 0xCFFFFFFFLL);
}

bool isBatchFile(const QString &program)
{
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    QString name = program.section(separators, -1).toLower();
    // Windows drops trailing dots and blanks, so "setup.cmd." still names a batch file.
    while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    return name.endsWith(QLatin1String(".cmd")) || name.endsWith(QLatin1String(".bat"));
}

namespace {

// What only this computer's runner refuses; fakes stand in for Windows and take native lines.
std::optional<QString> hostRefusalToStart(const ProcessCommand &command)
{
    if (std::optional<QString> refusal = refusalToStart(command))
        return refusal;
#ifndef Q_OS_WIN
    if (!command.nativeArguments.isEmpty())
        return QStringLiteral("Native command lines exist only on Windows.");
#endif
    return std::nullopt;
}

void applyNativeArguments(QProcess &process, const ProcessCommand &command)
{
#ifdef Q_OS_WIN
    if (!command.nativeArguments.isEmpty())
        process.setNativeArguments(command.nativeArguments);
    if (command.consoleControlStop) {
        process.setCreateProcessArgumentsModifier(
            [](QProcess::CreateProcessArguments *arguments) {
                arguments->flags |= win32::consoleControlCreationFlags();
            });
    }
#else
    Q_UNUSED(process);
    Q_UNUSED(command);
#endif
}

} // namespace

std::optional<QString> refusalToStart(const ProcessCommand &command)
{
    // Any argument at all, plain or native, refuses the start; a batch file with none starts
    // normally.
    if (isBatchFile(command.program) &&
        (!command.arguments.isEmpty() || !command.nativeArguments.isEmpty())) {
        return QStringLiteral("The batch file %1 is not started with arguments: cmd.exe would "
                              "read them a second time.")
            .arg(command.program);
    }
    return std::nullopt;
}

RunningProcess::RunningProcess(QObject *parent)
    : QObject(parent)
{}

RunningProcess::~RunningProcess() = default;

QCoro::Task<ProcessResult> RunningProcess::waitForFinished(std::chrono::milliseconds limit)
{
    // Once finished was emitted, the stored result is returned at once, however often this is
    // awaited.
    if (!m_finishedEmitted) {
        const QPointer<RunningProcess> self(this);
        co_await qCoro(this, &RunningProcess::finished, limit);
        // The object may have gone meanwhile; then nothing of it can be read.
        if (!self || !self->m_finishedEmitted) {
            ProcessResult timedOut;
            timedOut.outcome = ProcessOutcome::TimedOut;
            timedOut.errorText =
                QStringLiteral("The process did not end within %1 ms").arg(limit.count());
            co_return timedOut;
        }
    }
    co_return std::as_const(*m_result);
}

void RunningProcess::deliverFinished(ProcessResult result, Delivery delivery)
{
    // A second delivery is a programming error; in release builds it is ignored, so the first
    // result stands.
    Q_ASSERT(!m_result);
    if (m_result)
        return;
    m_result = std::move(result);
    auto emitFinished = [this] {
        // Set inside the lambda rather than before it, so for queued delivery waitForFinished
        // still waits for the signal instead of returning early.
        m_finishedEmitted = true;
        // A copy: a receiver may delete this object while others still read the result.
        const ProcessResult copy = *m_result;
        emit finished(copy);
    };
    if (delivery == Delivery::Queued)
        QMetaObject::invokeMethod(this, emitFinished, Qt::QueuedConnection);
    else
        emitFinished();
}

namespace {

#if defined(Q_OS_WIN)

QString systemFolder()
{
    wchar_t buffer[MAX_PATH];
    const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
    // Zero means failure, and a length of MAX_PATH or more means the buffer was too small; both
    // fall back to the usual folder.
    if (length == 0 || length >= MAX_PATH)
        return QStringLiteral("C:\\Windows\\System32");
    return QString::fromWCharArray(buffer, int(length));
}

// taskkill knows the process tree; when it cannot start, hangs or leaves the process alive, the
// process itself is killed. taskkill deletes itself when it is done.
void killProcessTree(QProcess *process)
{
    const qint64 pid = process->processId();
    // A process without an id has nothing for taskkill to find, so it is killed directly.
    if (pid <= 0) {
        process->kill();
        return;
    }
    // Guarded, since the target may be deleted before taskkill reports back.
    QPointer<QProcess> target(process);
    auto *taskkill = new QProcess;
    auto killTarget = [target] {
        if (target && target->state() != QProcess::NotRunning)
            target->kill();
    };
    // Whatever taskkill's exit code, the target is killed if it is still alive.
    QObject::connect(taskkill, &QProcess::finished, taskkill, [taskkill, killTarget] {
        killTarget();
        taskkill->deleteLater();
    });
    QObject::connect(taskkill, &QProcess::errorOccurred, taskkill,
                     [taskkill, killTarget](QProcess::ProcessError error) {
                         // Only a failed start is handled here, since no finished signal follows
                         // it.
                         if (error != QProcess::FailedToStart)
                             return;
                         killTarget();
                         taskkill->deleteLater();
                     });
    // After ten seconds the target is killed, and so is taskkill, whose finished signal then
    // deletes it.
    QTimer::singleShot(std::chrono::seconds(10), taskkill, [taskkill, killTarget] {
        killTarget();
        taskkill->kill();
    });
    // A full path in the system folder is used, not a name looked up on PATH; /T takes the child
    // tree along and /F forces the end.
    taskkill->start(
        QDir::toNativeSeparators(QDir(systemFolder()).filePath(QStringLiteral("taskkill.exe"))),
        {QStringLiteral("/PID"), QString::number(pid), QStringLiteral("/T"), QStringLiteral("/F")});
}

#elif defined(Q_OS_LINUX)

QHash<qint64, QList<qint64>> childrenByParent()
{
    QHash<qint64, QList<qint64>> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        const QByteArray line = stat.readAll();
        const qsizetype nameEnd = line.lastIndexOf(')');
        if (nameEnd < 0)
            continue;
        // Example: for the line "42 (my (app)) S 1 ...", the text after the last ")" and its blank
        // is "S 1 ...", so fields[1] gives the parent id 1.
        const QList<QByteArray> fields = line.mid(nameEnd + 2).split(' ');
        if (fields.size() > 1)
            children[fields.at(1).toLongLong()].append(pid);
    }
    return children;
}

// Stops the tree from the top down so that nothing forks while it is walked, then kills it.
void killProcessTree(QProcess *process)
{
    const qint64 root = process->processId();
    if (root <= 0) {
        process->kill();
        return;
    }
    QSet<qint64> stopped{root};
    ::kill(pid_t(root), SIGSTOP);
    // Each round rereads /proc and stops descendants not seen before, since a child may have
    // forked before it was stopped. There are at most 20 rounds, ending early when a round finds
    // nobody new.
    for (int round = 0; round < 20; ++round) {
        const auto children = childrenByParent();
        QList<qint64> queue{root};
        bool foundNew = false;
        while (!queue.isEmpty()) {
            // The walk passes through stopped and unstopped pids alike, so grandchildren under an
            // already stopped child are still found.
            for (const qint64 child : children.value(queue.takeFirst())) {
                queue.append(child);
                if (!stopped.contains(child)) {
                    ::kill(pid_t(child), SIGSTOP);
                    stopped.insert(child);
                    foundNew = true;
                }
            }
        }
        if (!foundNew)
            break;
    }
    // SIGKILL is sent only after the whole set is stopped; a stopped process still dies on
    // SIGKILL.
    for (const qint64 pid : std::as_const(stopped))
        ::kill(pid_t(pid), SIGKILL);
}

#else

void killProcessTree(QProcess *process)
{
    process->kill();
}

#endif

// Keeps a QProcess that has lost its owner until the process ends, so that it is never destroyed
// while running (which would block and warn). Its output is read and thrown away meanwhile.
enum class Orphan { Kill, LeaveRunning };
void handToReaper(QProcess *process, Orphan orphan)
{
    // A process that is not running can be deleted now; no finished signal would come to do it.
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    // Reading keeps the pipes drained, so the child does not stall on a full pipe while it winds
    // down.
    QObject::connect(process, &QProcess::readyReadStandardOutput, process,
                     [process] { process->readAllStandardOutput(); });
    QObject::connect(process, &QProcess::readyReadStandardError, process,
                     [process] { process->readAllStandardError(); });
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart)
                             process->deleteLater();
                     });
    if (orphan == Orphan::Kill) {
        killProcessTree(process);
    } else {
        // A process left running gets end of input, so a program reading standard input can
        // finish.
        process->closeWriteChannel();
    }
}

QProcessEnvironment environmentFor(const ProcessCommand &command)
{
    // With replaceEnvironment the environment starts from nothing: given {A=1}, the child sees
    // only A. Otherwise A=1 is added to, or overrides, the inherited one.
    QProcessEnvironment environment = command.replaceEnvironment
                                          ? QProcessEnvironment()
                                          : QProcessEnvironment::systemEnvironment();
    for (auto it = command.environment.cbegin(); it != command.environment.cend(); ++it)
        environment.insert(it.key(), it.value());
    return environment;
}

class QProcessRunningProcess final : public RunningProcess
{
public:
    explicit QProcessRunningProcess(const ProcessCommand &command)
        : m_process(new QProcess)
        , m_pendingInput(command.standardInput)
        , m_consoleControlStop(command.consoleControlStop)
    {
        m_process->setProgram(command.program);
        m_process->setArguments(command.arguments);
        applyNativeArguments(*m_process, command);
        if (!command.workingFolder.isEmpty())
            m_process->setWorkingDirectory(command.workingFolder);
        // Without either, QProcess keeps its default of inheriting this program's environment.
        if (command.replaceEnvironment || !command.environment.isEmpty())
            m_process->setProcessEnvironment(environmentFor(command));
        // Connections are made before any refusal or start, so an error reported from inside
        // start() reaches onError.
        connect(m_process, &QProcess::started, this, &QProcessRunningProcess::onStarted);
        connect(m_process, &QProcess::readyReadStandardOutput, this,
                &QProcessRunningProcess::readStandardOutput);
        connect(m_process, &QProcess::readyReadStandardError, this,
                &QProcessRunningProcess::readStandardError);
        connect(m_process, &QProcess::errorOccurred, this, &QProcessRunningProcess::onError);
        connect(m_process, &QProcess::finished, this, &QProcessRunningProcess::onFinished);
        if (std::optional<QString> refusal = hostRefusalToStart(command)) {
            ProcessResult result;
            result.outcome = ProcessOutcome::FailedToStart;
            result.errorText = std::move(*refusal);
            // Queued, because nobody has had a chance to connect to finished yet.
            deliverFinished(std::move(result), Delivery::Queued);
            return;
        }
        m_process->start();
    }

    // Destroying this object while the process runs kills the whole tree through the reaper.
    ~QProcessRunningProcess() override { release(Orphan::Kill); }

    void write(const QByteArray &data) override
    {
        // Input written before the start is kept and sent from onStarted; input written after the
        // process ended is dropped.
        if (!m_started)
            m_pendingInput.append(data);
        else if (m_process && m_process->state() == QProcess::Running)
            m_process->write(data);
    }

    void closeStandardInput() override
    {
        // A close requested early is carried out in onStarted, after any pending input has been
        // written.
        if (!m_started)
            m_closeInputWhenStarted = true;
        else if (m_process && m_process->state() == QProcess::Running)
            m_process->closeWriteChannel();
    }

    void terminate() override
    {
        if (!m_process || m_process->state() == QProcess::NotRunning)
            return;
#ifdef Q_OS_WIN
        if (m_consoleControlStop) {
            const qint64 pid = m_process->processId();
            // When the break cannot be sent, the warning below is logged and QProcess::terminate
            // is used instead.
            if (pid > 0 && win32::sendConsoleBreak(std::uint32_t(pid)))
                return;
            KxLogger::warning(QStringLiteral("[Process] CTRL+BREAK could not reach process %1 "
                                             "(%2); sending WM_CLOSE instead")
                                  .arg(pid)
                                  .arg(m_process->program()));
        }
#endif
        m_process->terminate();
    }

    void kill() override
    {
        if (m_process && m_process->state() != QProcess::NotRunning)
            m_process->kill();
    }

    void killTree() override
    {
        if (m_process && m_process->state() != QProcess::NotRunning)
            killProcessTree(m_process);
    }

    // Returns 0 once the QProcess has been handed away.
    qint64 processId() const override { return m_process ? m_process->processId() : 0; }

    // Lets the process end by itself; this object reports nothing more. For run()'s time limit.
    void abandon() { release(Orphan::LeaveRunning); }

private:
    void release(Orphan orphan)
    {
        if (!m_process)
            return;
        QProcess *process = std::exchange(m_process, nullptr);
        // Disconnected first, so nothing the reaper triggers reaches this object again.
        QObject::disconnect(process, nullptr, this, nullptr);
        handToReaper(process, orphan);
    }

    void onStarted()
    {
        m_started = true;
        if (!m_pendingInput.isEmpty())
            m_process->write(std::exchange(m_pendingInput, {}));
        if (m_closeInputWhenStarted)
            m_process->closeWriteChannel();
    }

    void readStandardOutput()
    {
        const QByteArray chunk = m_process->readAllStandardOutput();
        if (!chunk.isEmpty())
            emit standardOutputReceived(chunk);
    }

    void readStandardError()
    {
        const QByteArray chunk = m_process->readAllStandardError();
        if (!chunk.isEmpty())
            emit standardErrorReceived(chunk);
    }

    void onError(QProcess::ProcessError error)
    {
        // Crashes arrive through finished(); read and write errors are not the end.
        if (error != QProcess::FailedToStart)
            return;
        ProcessResult result;
        result.outcome = ProcessOutcome::FailedToStart;
        result.exitCode = -1;
        result.errorText = m_process->errorString();
        // QProcess may report this from inside start(), before anyone could connect.
        deliverFinished(std::move(result), Delivery::Queued);
    }

    void onFinished(int exitCode, QProcess::ExitStatus status)
    {
        // Receivers of the last chunks may delete this object.
        QPointer<QProcessRunningProcess> alive(this);
        // Reading both channels here catches output that arrived with the end and was not yet
        // signalled.
        readStandardOutput();
        if (alive)
            readStandardError();
        if (!alive)
            return;
        ProcessResult result;
        result.exitCode = exitCodeFromNative(exitCode);
#ifdef Q_OS_WIN
        // On Windows, CrashExit alone is not enough: only a code isWindowsCrashCode accepts, e.g.
        // 0xC0000005, makes a crash, while exit code 1 gives Exited.
        const bool crashed = status == QProcess::CrashExit && isWindowsCrashCode(result.exitCode);
#else
        const bool crashed = status == QProcess::CrashExit;
#endif
        result.outcome = crashed ? ProcessOutcome::Crashed : ProcessOutcome::Exited;
        if (crashed)
            result.errorText = m_process->errorString();
        // Delivered directly: this runs from QProcess's own signal, after callers could connect.
        deliverFinished(std::move(result));
    }

    QProcess *m_process; // owned; handed to the reaper when this object goes first
    QByteArray m_pendingInput;
    [[maybe_unused]] bool m_consoleControlStop; // read on Windows only
    bool m_started = false;
    bool m_closeInputWhenStarted = false;
};

// Resumes the one coroutine waiting on it, once. Awaited through wait(): the awaiter may be
// copied into the coroutine frame, so it only points here.
class Wakeup final
{
public:
    Wakeup() = default;
    Wakeup(const Wakeup &) = delete;
    Wakeup &operator=(const Wakeup &) = delete;

    struct Awaiter
    {
        Wakeup *wakeup;
        // An earlier fire means no suspension, so a wake-up that comes before the wait is not
        // lost.
        bool await_ready() const noexcept { return wakeup->m_fired; }
        // Only the handle is kept, for one waiter at a time.
        void await_suspend(std::coroutine_handle<> waiter) noexcept { wakeup->m_waiter = waiter; }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{this}; }

    bool fired() const { return m_fired; }
    void fire()
    {
        if (m_fired)
            return;
        m_fired = true;
        // The handle is cleared before resuming, since the coroutine may run to its end and
        // destroy this object inside resume().
        if (auto waiter = std::exchange(m_waiter, {}))
            waiter.resume();
    }

private:
    bool m_fired = false;
    std::coroutine_handle<> m_waiter;
};

struct DeleteLater
{
    // Deletion waits for the event loop, so an object still inside its own signal emission is not
    // destroyed under it.
    void operator()(QObject *object) const { object->deleteLater(); }
};

} // namespace

QCoro::Task<ProcessResult> QProcessRunner::run(ProcessCommand command)
{
    // Declared first so that it goes last: the connections below capture the locals.
    QObject context;
    QByteArray standardOutput;
    QByteArray standardError;
    Wakeup endedOrLate;
    Wakeup endedAfterKill;
    QTimer limit;
    // Deleted later: its last signal may be what resumes this coroutine.
    const std::unique_ptr<QProcessRunningProcess, DeleteLater> process(
        new QProcessRunningProcess(command));

    QObject::connect(process.get(), &RunningProcess::standardOutputReceived, &context,
                     [&standardOutput](const QByteArray &chunk) { standardOutput += chunk; });
    QObject::connect(process.get(), &RunningProcess::standardErrorReceived, &context,
                     [&standardError](const QByteArray &chunk) { standardError += chunk; });
    // One wake-up per emission: the coroutine may end, and its locals go, inside fire().
    QObject::connect(process.get(), &RunningProcess::finished, &context, [&] {
        // The time limit stops at the end, so a process that ended in time never also counts as
        // late.
        limit.stop();
        if (!endedOrLate.fired())
            endedOrLate.fire();
        else
            endedAfterKill.fire();
    });
    // run sends only command.standardInput, which is written on start and then followed by end of
    // input.
    process->closeStandardInput();
    // Without a timeout, only the process's end fires endedOrLate.
    if (command.timeout) {
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &context, [&] { endedOrLate.fire(); });
        limit.start(*command.timeout);
    }
    co_await endedOrLate.wait();

    ProcessResult result;
    // A stored result means the end came first; none means the limit fired first.
    if (process->result()) {
        result = *process->result();
    } else {
        result.outcome = ProcessOutcome::TimedOut;
        result.errorText =
            QStringLiteral("The time limit of %1 ms passed.").arg(command.timeout->count());
        if (command.onTimeout == TimeoutPolicy::Kill) {
            // After killTree the coroutine waits for the finished signal the kill brings, so the
            // exit code is real and the output complete.
            process->killTree();
            co_await endedAfterKill.wait();
            // Only exitCode is taken over; the outcome stays TimedOut.
            result.exitCode = process->result()->exitCode;
        } else {
            // Once abandoned, the process runs on under the reaper, and its end is no longer
            // reported here.
            process->abandon();
        }
    }
    // This is the output collected so far; after abandon, any later output is read and thrown away
    // by the reaper.
    result.standardOutput = std::move(standardOutput);
    result.standardError = std::move(standardError);
    co_return result;
}

std::unique_ptr<RunningProcess> QProcessRunner::start(ProcessCommand command)
{
    return std::make_unique<QProcessRunningProcess>(command);
}

bool QProcessRunner::startDetached(const ProcessCommand &command)
{
    // A refused command starts nothing and reports only false; the reason is not returned.
    if (hostRefusalToStart(command))
        return false;
    QProcess process;
    process.setProgram(command.program);
    process.setArguments(command.arguments);
    applyNativeArguments(process, command);
    if (!command.workingFolder.isEmpty())
        process.setWorkingDirectory(command.workingFolder);
    if (command.replaceEnvironment || !command.environment.isEmpty())
        process.setProcessEnvironment(environmentFor(command));
    // The detached child reads from the null device, never from this program's input.
    process.setStandardInputFile(QProcess::nullDevice());
    // startDetached leaves the child unsupervised: no result or output comes back, only whether it
    // started.
    return process.startDetached();
}

} // namespace quorrel::core
