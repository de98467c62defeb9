/*
 * Runs code-server inside the Docker image through the docker command-line tool, and probes the
 * tool, its daemon and the image. Every public call copies the service's collaborators into a
 * Docker value and hands it to a free coroutine, so the task reads nothing from the service once
 * it has started. Each task resolves the executable first: the search path under Posix rules, or
 * known install paths and then where under Windows rules. Most tasks then ask the daemon with
 * docker info before inspecting, pulling or running. runOnce rewrites code-server's host paths
 * into volume mounts and waits on the clock, killing the process tree when the limit passes first.
 */
#include "code_server_docker.h"

#include "executable_candidates.h"
#include "probe_run.h"
#include "clocked_process_wait.h"

#include "core/async/resume.h"
#include "core/platform/clock.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/process_output.h"
#include "core/platform/process_runner.h"

#include <QList>
#include <QMetaObject>
#include <QRegularExpression>

#include <coroutine>
#include <memory>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace quorrel::workspace {

namespace {

// The collaborators, copied into every task so that no task reads the service again: callers
// make the service where they need it, and it may go before its tasks end.
struct Docker
{
    // The collaborators behind these pointers are not copied, so they must outlive every task that
    // holds them; only the service itself may go early.
    core::ProcessRunner *runner;
    core::FileSystem *fileSystem;
    const core::Environment *environment;
    core::Clock *clock;
    ExecutableSearchRules rules;
};

const QString cliMissingLine = u"Docker CLI nicht gefunden."_s;
const QString cliMissingError = u"Docker CLI nicht gefunden"_s;
const QString daemonDownText = u"Docker Desktop läuft nicht. Bitte Docker Desktop starten."_s;
const QString pullStartText = u"Lade codercom/code-server:latest \u2026"_s;
const QString pullReadyText = u"Docker-Image ist bereit."_s;
const QString pullTimedOutText = u"Docker pull hat das Zeitlimit überschritten."_s;

const QString extensionsMount = u"/extensions"_s;
const QString userDataMount = u"/userdata"_s;
const QString packageMount = u"/vsix"_s;
const QString workspaceFileMount = u"/workspace-root"_s;
const QString otherFileMount = u"/workspace-files"_s;
const QString folderMount = u"/home/coder/workspace"_s;

// Named once here: GCC 12 mishandles braced lists and literals inside coroutines.
const QStringList infoArguments{u"info"_s, u"--format"_s, u"{{.ServerVersion}}"_s};
// The image name comes from codeServerDockerImage, so inspect, pull and run all use the same image
// and tag.
const QStringList imageInspectArguments{u"image"_s, u"inspect"_s, QString(codeServerDockerImage)};
const QStringList pullArguments{u"pull"_s, QString(codeServerDockerImage)};
const QStringList versionArguments{u"--version"_s};
const QString dockerName = u"docker"_s;

bool isSeparator(QChar character)
{
    return character == QLatin1Char('/') || character == QLatin1Char('\\');
}

QStringList dockerCliCandidates(const core::Environment &environment)
{
    // The default install path comes first and is tried even when ProgramFiles points elsewhere.
    // The paths built from the environment follow, and an empty or unset variable adds nothing.
    QStringList candidates{u"C:\\Program Files\\Docker\\Docker\\resources\\bin\\docker.exe"_s};
    const QString programFiles = environment.value(u"ProgramFiles"_s).value_or(QString());
    if (!programFiles.isEmpty())
        candidates << programFiles + u"\\Docker\\Docker\\resources\\bin\\docker.exe"_s;
    const QString localAppData = environment.value(u"LOCALAPPDATA"_s).value_or(QString());
    if (!localAppData.isEmpty())
        candidates << localAppData + u"\\Docker\\resources\\bin\\docker.exe"_s;
    return candidates;
}

core::ProcessCommand whereDockerCommand()
{
    return core::ProcessCommand{.program = u"where"_s, .arguments = {u"docker"_s}};
}

core::ProcessCommand dockerCommand(const QString &docker, const QStringList &arguments)
{
    return core::ProcessCommand{.program = docker, .arguments = arguments};
}

core::ProcessError notStarted(const core::ProcessCommand &command,
                              const core::ProcessResult &result)
{
    return core::ProcessError(command.program, command.arguments,
                              u"Docker did not start: "_s + result.errorText);
}

// The last non-empty segment; a path without one is its own base name.
QString baseName(const QString &path)
{
    // Works on a copy with its separators unified. For example, "C:\x\pkg.vsix" gives "pkg.vsix"
    // and "C:\x\" gives "x". "/" alone has no segment and is returned as it is.
    const QStringList segments = QString(path)
                                     .replace(QLatin1Char('\\'), QLatin1Char('/'))
                                     .split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return segments.isEmpty() ? path : segments.last();
}

// The folder holding the path, its root kept whole ("C:\x" gives "C:\", "/x" gives "/"); "."
// for a bare name.
QString parentPath(const QString &path)
{
    QString trimmed = path;
    // Trailing separators are dropped first, but one character is always kept, so "/" stays "/".
    while (trimmed.size() > 1 && isSeparator(trimmed.back()))
        trimmed.chop(1);
    qsizetype separator = trimmed.size() - 1;
    while (separator >= 0 && !isSeparator(trimmed.at(separator)))
        --separator;
    if (separator < 0)
        return u"."_s;
    // Doubled separators before the last part are dropped with it, e.g. "a//b" gives "a".
    while (separator > 0 && isSeparator(trimmed.at(separator - 1)))
        --separator;
    // A separator at index 0 means a rooted path such as "/x", whose root is its first character.
    if (separator == 0)
        return trimmed.left(1);
    // A drive root: for "C:\x" the separator sits at index 2, just after "C:", so "C:\" is kept
    // rather than "C:".
    if (separator == 2 && trimmed.at(1) == QLatin1Char(':'))
        return trimmed.left(3);
    return trimmed.left(separator);
}

QString dockerVolumeHostPath(const QString &hostPath)
{
    // The host side of each -v is given with forward slashes, e.g. "C:\work" becomes "C:/work".
    return hostPath.trimmed().replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// Whether an argument names a host path that can be mounted: a drive or share path under
// Windows rules, an absolute path under Posix rules.
bool namesAbsolutePath(const QString &argument, ExecutableSearchRules rules)
{
    const QString trimmed = argument.trimmed();
    if (rules == ExecutableSearchRules::Posix)
        return trimmed.startsWith(QLatin1Char('/'));
    // Under Windows rules this is a drive letter followed by either separator, or a leading share
    // prefix of two backslashes. "C:x" and "x\y" count as relative and are left untouched.
    static const QRegularExpression drive(u"^[A-Za-z]:[\\\\/]"_s);
    return drive.match(trimmed).hasMatch() || trimmed.startsWith(u"\\\\"_s);
}

// The host folders of one run, each mounted once at the container path it got first.
class VolumeMap final
{
public:
    explicit VolumeMap(ExecutableSearchRules rules)
        : m_rules(rules)
    {}

    // The container path the folder is mounted at: its earlier one, else the given one.
    QString mount(const QString &hostFolder, const QString &containerPath)
    {
        // A folder that is already mapped keeps its first container path, so one host folder gives
        // a single -v pair even when several arguments name it.
        const QString key = keyOf(hostFolder);
        for (const Volume &volume : std::as_const(m_volumes)) {
            if (volume.key == key)
                return volume.containerPath;
        }
        m_volumes.append({key, hostFolder, containerPath});
        return containerPath;
    }

    QStringList dockerArguments() const
    {
        QStringList arguments;
        for (const Volume &volume : m_volumes)
            arguments << u"-v"_s
                      << dockerVolumeHostPath(volume.hostFolder) + QLatin1Char(':') +
                             volume.containerPath;
        return arguments;
    }

private:
    struct Volume
    {
        QString key;
        QString hostFolder;
        QString containerPath;
    };

    // One folder however it is spelled: separators and trailing ones do not count, nor, under
    // Windows rules, letter case.
    QString keyOf(const QString &hostFolder) const
    {
        QString key = dockerVolumeHostPath(hostFolder);
        // Trailing slashes are dropped except on a drive root. So "C:/work/" and "c:\work" share
        // one key, while "C:/" keeps its slash.
        while (key.size() > 1 && key.endsWith(QLatin1Char('/')) && !key.endsWith(u":/"_s))
            key.chop(1);
        return m_rules == ExecutableSearchRules::Windows ? key.toLower() : key;
    }

    ExecutableSearchRules m_rules;
    QList<Volume> m_volumes;
};

QString below(const QString &containerFolder, const QString &name)
{
    return containerFolder + QLatin1Char('/') + name;
}

// "run --rm", the volumes, the image and code-server's arguments rewritten to name the mounts.
QStringList dockerRunArguments(const core::FileSystem &fileSystem, ExecutableSearchRules rules,
                               const QStringList &arguments)
{
    VolumeMap volumes(rules);
    QStringList mapped;
    // A value flag takes the next argument as its value, so such a flag in the last position has
    // no value and is copied as it is.
    for (qsizetype index = 0; index < arguments.size(); ++index) {
        const QString &argument = arguments.at(index);
        const bool hasValue = index + 1 < arguments.size();
        if (hasValue && argument == QLatin1String("--extensions-dir")) {
            mapped << argument << volumes.mount(arguments.at(++index), extensionsMount);
            continue;
        }
        if (hasValue && argument == QLatin1String("--user-data-dir")) {
            mapped << argument << volumes.mount(arguments.at(++index), userDataMount);
            continue;
        }
        if (hasValue && argument == QLatin1String("--install-extension")) {
            const QString package = arguments.at(++index);
            // The package's folder is mounted and the file name appended to the mount path. For
            // example, "C:\dl\ext.vsix" gives "/vsix/ext.vsix" when that folder is mounted here
            // first.
            mapped << argument
                   << below(volumes.mount(parentPath(package), packageMount), baseName(package));
            continue;
        }
        // Flags, blank arguments and relative paths pass through unchanged; only absolute host
        // paths are looked up on disk.
        if (argument.startsWith(QLatin1Char('-')) || argument.trimmed().isEmpty() ||
            !namesAbsolutePath(argument, rules)) {
            mapped << argument;
            continue;
        }
        // followedFileKind decides between mounting the parent of a file and mounting the folder
        // itself; a path that is neither is passed on unchanged.
        const core::FileKind kind = followedFileKind(fileSystem, argument);
        if (kind == core::FileKind::File) {
            // A .code-workspace file and any other file get different mount points. Each is placed
            // below its folder's mount, which is reused if that folder was mounted before.
            const bool workspaceFile =
                argument.toLower().endsWith(QLatin1String(".code-workspace"));
            const QString folder = volumes.mount(
                parentPath(argument), workspaceFile ? workspaceFileMount : otherFileMount);
            mapped << below(folder, baseName(argument));
        } else if (kind == core::FileKind::Directory) {
            mapped << volumes.mount(argument, folderMount);
        } else {
            mapped << argument;
        }
    }
    // The volumes come before the image name and code-server's arguments after it, because Docker
    // passes the arguments that follow the image to the container's command.
    QStringList dockerArguments{u"run"_s, u"--rm"_s};
    dockerArguments << volumes.dockerArguments() << QString(codeServerDockerImage) << mapped;
    return dockerArguments;
}

// Sends the lines of one stream as they arrive, trimmed, empty ones left out.
class LineForwarder final
{
public:
    explicit LineForwarder(std::function<void(const QString &)> onLine)
        : m_onLine(std::move(onLine))
    {}

    void push(const QByteArray &chunk) { send(m_lines.push(chunk)); }
    void finish() { send(m_lines.finish()); }

private:
    void send(const QStringList &lines)
    {
        for (const QString &line : lines) {
            const QString trimmed = line.trimmed();
            if (!trimmed.isEmpty() && m_onLine)
                m_onLine(trimmed);
        }
    }

    // Each forwarder has its own splitter, which decodes with the system code page, so standard
    // output and standard error are never split together.
    core::OutputLineSplitter m_lines{core::decodeSystemCodePage};
    std::function<void(const QString &)> m_onLine;
};

void forwardLines(core::RunningProcess &process, const std::shared_ptr<LineForwarder> &output,
                  const std::shared_ptr<LineForwarder> &error, Connections &connections)
{
    connections.add(QObject::connect(&process, &core::RunningProcess::standardOutputReceived,
                                     &process,
                                     [output](const QByteArray &chunk) { output->push(chunk); }));
    connections.add(QObject::connect(&process, &core::RunningProcess::standardErrorReceived,
                                     &process,
                                     [error](const QByteArray &chunk) { error->push(chunk); }));
}

QCoro::Task<std::optional<QString>> resolveDocker(Docker docker)
{
    // Under Posix rules only the search path is consulted: there is no where probe and no
    // install-path candidate.
    if (docker.rules == ExecutableSearchRules::Posix)
        co_return findOnPosixSearchPath(*docker.fileSystem, *docker.environment, dockerName);
    const QStringList candidates = dockerCliCandidates(*docker.environment);
    for (const QString &candidate : candidates) {
        if (isExistingFile(*docker.fileSystem, candidate))
            co_return candidate;
    }
    // The where probe is the last resort. Only its first output line counts, and only when that
    // file exists.
    core::ProcessCommand command = whereDockerCommand();
    const core::ProcessResult result =
        co_await runProbe(*docker.runner, *docker.clock, std::move(command));
    // A where that does not succeed reads as not found, not as an error.
    if (!result.succeeded())
        co_return std::nullopt;
    const QString output = decodeConsoleOutput(result.standardOutput);
    const QString first = output.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (!first.isEmpty() && isExistingFile(*docker.fileSystem, first))
        co_return first;
    co_return std::nullopt;
}

QCoro::Task<bool> cliAvailable(Docker docker)
{
    const std::optional<QString> executable = co_await resolveDocker(docker);
    co_return executable.has_value();
}

QCoro::Task<bool> daemonAnswers(Docker docker, QString executable)
{
    core::ProcessCommand command = dockerCommand(executable, infoArguments);
    // The daemon probe uses daemonTimeLimit instead of the probe's default limit. Any result that
    // does not succeed reads as the daemon being down.
    const std::chrono::milliseconds limit = CodeServerDockerService::daemonTimeLimit;
    const core::ProcessResult result =
        co_await runProbe(*docker.runner, *docker.clock, std::move(command), limit);
    co_return result.succeeded();
}

QCoro::Task<bool> daemonReachable(Docker docker)
{
    const std::optional<QString> executable = co_await resolveDocker(docker);
    if (!executable)
        co_return false;
    co_return co_await daemonAnswers(docker, *executable);
}

QCoro::Task<bool> imagePresent(Docker docker, QString executable)
{
    core::ProcessCommand command = dockerCommand(executable, imageInspectArguments);
    // Copied before the command is moved into runProbe, so the error can still name the program
    // and its arguments.
    const core::ProcessCommand started = command;
    const core::ProcessResult result =
        co_await runProbe(*docker.runner, *docker.clock, std::move(command));
    // Only a tool that could not start is an error. A non-zero inspect exit means the image is
    // missing and gives false.
    if (result.outcome == core::ProcessOutcome::FailedToStart)
        throw notStarted(started, result);
    co_return result.succeeded();
}

QCoro::Task<bool> imageAvailable(Docker docker)
{
    const std::optional<QString> executable = co_await resolveDocker(docker);
    if (!executable)
        co_return false;
    co_return co_await imagePresent(docker, *executable);
}

// The checks run in order and stop at the first failure: executable, then daemon, then image.
QCoro::Task<bool> codeServerAvailable(Docker docker)
{
    const std::optional<QString> executable = co_await resolveDocker(docker);
    if (!executable)
        co_return false;
    const bool reachable = co_await daemonAnswers(docker, *executable);
    if (!reachable)
        co_return false;
    co_return co_await imagePresent(docker, *executable);
}

QCoro::Task<qint64> pull(Docker docker, std::function<void(const QString &)> onLine)
{
    // The lambda refers to the coroutine's own onLine, which lives as long as the frame does.
    const auto send = [&onLine](const QString &line) {
        if (onLine)
            onLine(line);
    };
    const std::optional<QString> executable = co_await resolveDocker(docker);
    if (!executable) {
        send(cliMissingLine);
        // The exit codes are 127 for a missing tool and 1 for a stopped daemon or a timed-out
        // pull; otherwise the process's own exit code is returned.
        co_return 127;
    }
    const bool reachable = co_await daemonAnswers(docker, *executable);
    if (!reachable) {
        send(daemonDownText);
        co_return 1;
    }
    send(pullStartText);

    core::ProcessCommand command = dockerCommand(*executable, pullArguments);
    const core::ProcessCommand started = command;
    const std::unique_ptr<core::RunningProcess> process = docker.runner->start(std::move(command));
    process->closeStandardInput();
    const auto output = std::make_shared<LineForwarder>(onLine);
    const auto error = std::make_shared<LineForwarder>(onLine);
    Connections connections;
    // Both streams go to the same onLine, each through its own forwarder.
    forwardLines(*process, output, error, connections);
    const std::chrono::milliseconds limit = CodeServerDockerService::pullTimeLimit;
    const std::optional<core::ProcessResult> result =
        co_await waitOnClock(*process, *docker.clock, limit);
    // On the time limit the connections go before the kill, so no output from the dying tree is
    // forwarded after the timed-out line.
    if (!result) {
        connections.disconnectAll();
        process->killTree();
        send(pullTimedOutText);
        co_return 1;
    }
    if (result->outcome == core::ProcessOutcome::FailedToStart)
        throw notStarted(started, *result);
    // The forwarders are flushed only when the process ended within the limit; the timed-out path
    // has already returned by this point.
    output->finish();
    error->finish();
    // A non-zero exit code is returned as it is, with no line of its own beyond docker's output.
    if (result->exitCode == 0)
        send(pullReadyText);
    co_return result->exitCode;
}

QCoro::Task<CodeServerRunResult> runOnce(Docker docker, QStringList arguments,
                                         std::chrono::milliseconds timeout)
{
    // A missing tool or a down daemon comes back as a result with an exit code and text, not as an
    // exception; only a timeout or a failed start throws.
    const std::optional<QString> executable = co_await resolveDocker(docker);
    if (!executable)
        co_return CodeServerRunResult{
            .exitCode = 127, .standardOutput = {}, .standardError = cliMissingError};
    const bool reachable = co_await daemonAnswers(docker, *executable);
    if (!reachable)
        co_return CodeServerRunResult{
            .exitCode = 1, .standardOutput = {}, .standardError = daemonDownText};

    // The caller's host paths become container paths, and the mounts they need are placed in front
    // of the image.
    const QStringList dockerArguments =
        dockerRunArguments(*docker.fileSystem, docker.rules, arguments);
    core::ProcessCommand command = dockerCommand(*executable, dockerArguments);
    const core::ProcessCommand started = command;
    const std::unique_ptr<core::RunningProcess> process = docker.runner->start(std::move(command));
    process->closeStandardInput();
    const auto output = std::make_shared<CollectedOutput>();
    Connections connections;
    collectOutput(*process, output, connections);
    const std::optional<core::ProcessResult> result =
        co_await waitOnClock(*process, *docker.clock, timeout);
    if (!result) {
        connections.disconnectAll();
        process->killTree();
        // The tree is killed before throwing, because waitOnClock leaves the process running when
        // the limit wins.
        throw CodeServerTimeoutError(timeout);
    }
    if (result->outcome == core::ProcessOutcome::FailedToStart)
        throw notStarted(started, *result);
    // Output is decoded with the system code page only now, from everything collected, so a
    // multi-byte character split across chunks stays whole.
    co_return CodeServerRunResult{
        .exitCode = result->exitCode,
        .standardOutput = core::decodeSystemCodePage(output->standardOutput),
        .standardError = core::decodeSystemCodePage(output->standardError)};
}

QCoro::Task<std::optional<QString>> version(Docker docker)
{
    const std::chrono::milliseconds limit = CodeServerDockerService::defaultRunTimeLimit;
    // Runs the image with --version through runOnce. This pays for the executable and daemon
    // checks and uses the default time limit, and a timeout or failed start throws from here.
    const CodeServerRunResult result = co_await runOnce(docker, versionArguments, limit);
    if (result.exitCode != 0)
        co_return std::nullopt;
    // A zero exit with blank output gives no version.
    const QString text = result.standardOutput.trimmed();
    if (text.isEmpty())
        co_return std::nullopt;
    co_return text;
}

} // namespace

// The message shows the limit in whole seconds, truncated: 90500 ms gives 90.
CodeServerTimeoutError::CodeServerTimeoutError(std::chrono::milliseconds timeout)
    : core::TimeoutError(
          u"Code-Server-Docker-Kommando hat das Zeitlimit von %1s überschritten."_s.arg(
              std::chrono::duration_cast<std::chrono::seconds>(timeout).count()))
    , m_timeout(timeout)
{}

CodeServerDockerService::CodeServerDockerService(core::ProcessRunner &runner,
                                                 core::FileSystem &fileSystem,
                                                 const core::Environment &environment,
                                                 core::Clock &clock, ExecutableSearchRules rules)
    : m_runner(runner)
    , m_fileSystem(fileSystem)
    , m_environment(environment)
    , m_clock(clock)
    , m_rules(rules)
{}

QCoro::Task<std::optional<QString>> CodeServerDockerService::resolveDockerExecutable() const
{
    // Each call builds a fresh Docker value from the current references; the task keeps the
    // pointers, not the service.
    return resolveDocker(Docker{&m_runner, &m_fileSystem, &m_environment, &m_clock, m_rules});
}

QCoro::Task<bool> CodeServerDockerService::isDockerCliAvailable() const
{
    return cliAvailable(Docker{&m_runner, &m_fileSystem, &m_environment, &m_clock, m_rules});
}

QCoro::Task<bool> CodeServerDockerService::isDockerDaemonReachable() const
{
    return daemonReachable(Docker{&m_runner, &m_fileSystem, &m_environment, &m_clock, m_rules});
}

QCoro::Task<bool> CodeServerDockerService::isImageAvailable() const
{
    return imageAvailable(Docker{&m_runner, &m_fileSystem, &m_environment, &m_clock, m_rules});
}

QCoro::Task<bool> CodeServerDockerService::isCodeServerAvailable() const
{
    return codeServerAvailable(Docker{&m_runner, &m_fileSystem, &m_environment, &m_clock, m_rules});
}

QCoro::Task<std::optional<QString>> CodeServerDockerService::readVersion() const
{
    return version(Docker{&m_runner, &m_fileSystem, &m_environment, &m_clock, m_rules});
}

QCoro::Task<qint64>
CodeServerDockerService::pullImage(std::function<void(const QString &)> onLine) const
{
    return pull(Docker{&m_runner, &m_fileSystem, &m_environment, &m_clock, m_rules},
                std::move(onLine));
}

QCoro::Task<CodeServerRunResult>
CodeServerDockerService::runEphemeral(QStringList arguments,
                                      std::chrono::milliseconds timeout) const
{
    // The arguments are moved into the task, which owns its copy while it runs.
    return runOnce(Docker{&m_runner, &m_fileSystem, &m_environment, &m_clock, m_rules},
                   std::move(arguments), timeout);
}

} // namespace quorrel::workspace
