/*
 * Finds, starts, watches and stops a long-running platform CLI child that serves remote
 * development over a local HTTP interface. remoteDevUpInvocation turns the inputs into a program,
 * arguments and environment. start stops any earlier child and launches the new one, then polls
 * /health and /status until the reply matches the invocation; only then does it schedule periodic
 * background polls. A generation counter, raised by every start and stop, marks the current child:
 * signal handlers, polls and timer callbacks compare the value they captured and drop results from
 * an earlier child. RemoteDevelopmentTunnelService forwards the CLI service's change notifications
 * and reduces its state to three values.
 */
#include "remote/remote_dev_cli.h"

#include "core/async/detached_task.h"
#include "core/errors.h"
#include "core/logging/kx_logger.h"
#include "core/platform/clock.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/http_client.h"
#include "core/platform/process_output.h"
#include "core/platform/process_runner.h"
#include "workspace/clocked_process_wait.h"

#include <nlohmann/json.hpp>

#include <QUrl>

#include <utility>

using namespace Qt::StringLiterals;

namespace quorrel::remote {

namespace {

// The health reply's "service" string must equal this exactly, or the answer counts as unexpected.
const QString expectedService = u"trelvix-cli-remote-dev"_s;
// These names are also read back from the invocation, and the health reply's ids are compared with
// their values.
const QString workspaceIdVariable = u"TQ_WORKSPACE_ID"_s;
const QString computerIdVariable = u"TQ_COMPUTER_ID"_s;
// When present among the arguments, readHealth counts the tunnel as connected without asking the
// reply.
const QString localOnlySwitch = u"--local-only"_s;

QString cliMissingText()
{
    return QString::fromUtf8("Trelvix CLI fehlt. Bitte unter Devtools installieren oder aktualisieren.");
}

QString startAbortedText()
{
    return kCliStartAbortedText.toString();
}

QString portText()
{
    return QString::fromUtf8("Trelvix CLI konnte den Remote-Entwicklungsdienst nicht starten. Bitte CLI "
                             "aktualisieren und Port 9400 prüfen.");
}

QString exitText(qint64 exitCode)
{
    return QString::fromUtf8("Trelvix Remote-Entwicklung wurde beendet (CLI-Code %1). Bitte die CLI "
                             "aktualisieren und erneut starten.")
        .arg(exitCode);
}

QString notRunningText()
{
    return QString::fromUtf8("Remote-Entwicklung zuerst starten.");
}

QString refusedText(const QByteArray &body)
{
    return QString::fromUtf8("Projektaktion wurde vom Trelvix CLI abgelehnt: ")
           + core::decodeUtf8OrLatin1(body);
}

// Built outside the coroutines that await them (GCC 12 and braced lists).
core::ProcessCommand startCommand(const RemoteDevCliInvocation &invocation)
{
    core::ProcessCommand command;
    command.program = invocation.executable;
    command.arguments = invocation.arguments;
    for (const auto &[name, value] : invocation.environment)
        command.environment.insert(name, value);
    // The CLI is a console program: on Windows only a console control event stops it politely.
    command.consoleControlStop = true;
    return command;
}

// The user's own copies of the CLI, in the order they are tried.
QStringList homeCandidates(const QString &home, const QString &suffix)
{
    // With home "/home/u" and an empty suffix this gives "/home/u/.local/bin/tq" and then
    // "/home/u/.local/bin/zv".
    return {home + u"/.local/bin/tq"_s + suffix, home + u"/.local/bin/zv"_s + suffix};
}

QStringList cliNames()
{
    return {u"tq"_s, u"zv"_s};
}

core::ProcessCommand whereCommand(const QString &name)
{
    // On success, where prints the matches one per line; only the first is used.
    return core::ProcessCommand{.program = u"where"_s, .arguments = {name}};
}

core::ProcessCommand toolsCommand(const QString &executable, std::chrono::milliseconds timeout)
{
    // Killed when the timeout passes, so a hanging CLI only makes the availability check answer
    // false.
    return core::ProcessCommand{.program = executable,
                                .arguments = {u"remote-dev"_s, u"tools"_s, u"--json"_s},
                                .timeout = timeout,
                                .onTimeout = core::TimeoutPolicy::Kill};
}

core::HttpRequest getRequest(QUrl url, std::chrono::milliseconds timeout)
{
    core::HttpRequest request;
    request.url = std::move(url);
    request.timeout = timeout;
    // Replies are capped at 4 MiB.
    request.maxBodyBytes = 4 * 1024 * 1024;
    return request;
}

core::HttpRequest actionRequest(QUrl url, const QString &projectId,
                                std::chrono::milliseconds timeout)
{
    core::Json body = core::Json::object();
    // The body is {"projectId": "<id>"}.
    body["projectId"] = core::toJsonString(projectId);
    core::HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.headers = {{"Content-Type", "application/json"}};
    request.body = core::dumpJson(body);
    request.timeout = timeout;
    request.maxBodyBytes = 4 * 1024 * 1024;
    return request;
}

QString stringOrEmpty(const core::Json &object, const char *key)
{
    const auto found = object.find(key);
    // A missing or non-string value reads as empty, which matches an absent environment variable
    // in readHealth's comparison.
    if (found == object.end() || !found->is_string())
        return {};
    return core::fromJsonString(found->get<std::string>());
}

} // namespace

std::optional<QString> RemoteDevCliInvocation::environmentValue(const QString &name) const
{
    // The first entry with that name wins.
    for (const auto &[key, value] : environment) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

RemoteDevCliInvocation remoteDevUpInvocation(const RemoteDevUpInputs &inputs)
{
    RemoteDevCliInvocation invocation;
    invocation.executable = inputs.executable;
    // The order is fixed, with the manifest path and listen address right after their options;
    // optional switches are appended at the end.
    invocation.arguments = {u"remote-dev"_s,     u"up"_s,         u"--manage"_s,
                            u"--stdio-lifetime"_s, u"--projects-file"_s, inputs.projectsManifestPath,
                            u"--listen"_s,        inputs.listenAddress};
    if (inputs.localOnly)
        invocation.arguments << localOnlySwitch;
    if (!inputs.desktopBridgeAddress.isEmpty())
        invocation.arguments << u"--native-sidecar"_s << inputs.desktopBridgeAddress;

    // All three values are trimmed, so an id of blanks only counts as empty.
    const QString token = inputs.agentToken.trimmed();
    const QString workspaceId = inputs.workspaceId.trimmed();
    const QString computerId = inputs.computerId.trimmed();
    auto &environment = invocation.environment;
    // The backend URL and both id variables are always set, even when empty; the context file is
    // set only when given and not empty.
    environment.append({u"TQ_BACKEND_URL"_s, inputs.backendUrl.trimmed()});
    if (inputs.userContextFilePath && !inputs.userContextFilePath->isEmpty())
        environment.append({u"TQ_USER_CONTEXT_FILE"_s, *inputs.userContextFilePath});
    environment.append({workspaceIdVariable, workspaceId});
    environment.append({computerIdVariable, computerId});
    // Each token variable carries the token only when its id is non-empty. With workspaceId "w1"
    // and an empty computerId, only TQ_WORKSPACE_AGENT_TOKEN holds the token, and
    // TQ_COMPUTER_AGENT_TOKEN is set to an empty string.
    environment.append({u"TQ_WORKSPACE_AGENT_TOKEN"_s, workspaceId.isEmpty() ? QString() : token});
    environment.append({u"TQ_COMPUTER_AGENT_TOKEN"_s, computerId.isEmpty() ? QString() : token});
    return invocation;
}

// Without an injected client, a NetworkHttpClient is created.
RemoteDevCliService::RemoteDevCliService(core::ProcessRunner &runner, core::FileSystem &fileSystem,
                                         core::Environment &environment, core::Clock &clock,
                                         workspace::ExecutableResolver &resolver,
                                         workspace::ExecutableSearchRules rules,
                                         std::unique_ptr<core::HttpClient> httpClient,
                                         RemoteDevCliLimits limits, QObject *parent)
    : core::ChangeNotifier(parent)
    , m_runner(runner)
    , m_fileSystem(fileSystem)
    , m_environment(environment)
    , m_clock(clock)
    , m_resolver(resolver)
    , m_rules(rules)
    , m_http(httpClient ? std::move(httpClient) : std::make_unique<core::NetworkHttpClient>())
    , m_limits(limits)
{}

RemoteDevCliService::~RemoteDevCliService()
{
    // The timer goes first so no poll is scheduled during teardown. The process is disconnected so
    // its finished signal cannot reach the handlers of a dying object.
    m_pollTimer.reset();
    if (m_process)
        m_process->disconnect(this);
}

// Tries the home copies, then the search path, then the executable resolver with "zv". When all
// fail it throws a StateError with the missing-CLI text, and it throws as well once the object is
// gone.
QCoro::Task<QString> RemoteDevCliService::resolveExecutable()
{
    const auto alive = m_lifetime.token();
    const bool windows = m_rules == workspace::ExecutableSearchRules::Windows;
    const QString suffix = windows ? u".exe"_s : QString();
    // HOME is preferred; USERPROFILE is used only when HOME is absent or empty.
    QString home = m_environment.value(u"HOME"_s).value_or(QString());
    if (home.isEmpty())
        home = m_environment.value(u"USERPROFILE"_s).value_or(QString());
    if (!home.isEmpty()) {
        const QStringList candidates = homeCandidates(home, suffix);
        for (const QString &candidate : candidates) {
            // A link in ~/.local/bin counts as the file it names.
            if (m_fileSystem.exists(candidate)
                && m_fileSystem.kind(candidate) != core::FileKind::Directory)
                co_return candidate;
        }
    }

    const QStringList names = cliNames();
    for (const QString &name : names) {
        if (windows) {
            const core::ProcessCommand command = whereCommand(name);
            const core::ProcessResult result = co_await m_runner.run(command);
            alive.throwIfGone();
            if (!result.succeeded())
                continue;
            const QString output = core::decodeUtf8OrLatin1(result.standardOutput);
            // Takes the first line and trims it, which also removes a trailing carriage return
            // from the where output.
            const QString first = output.section(u'\n', 0, 0).trimmed();
            if (!first.isEmpty())
                co_return first;
        } else if (const auto found =
                       workspace::findOnPosixSearchPath(m_fileSystem, m_environment, name)) {
            co_return *found;
        }
    }

    // Right after the program installed the CLI this process's PATH lacks it; the executable
    // resolution knows the install folders.
    const QString key = u"zv"_s;
    const std::optional<QString> resolved = co_await m_resolver.resolveExecutable(key);
    alive.throwIfGone();
    if (resolved && !resolved->isEmpty())
        co_return *resolved;
    throw core::StateError(cliMissingText());
}

QCoro::Task<> RemoteDevCliService::start(RemoteDevCliInvocation invocation)
{
    const auto alive = m_lifetime.token();
    // Same invocation, healthy and still running: nothing to restart.
    if (m_invocation && *m_invocation == invocation && m_healthy && m_process)
        co_return;

    // The previous child can take a while to end; a stop or another start meanwhile wins.
    const int stopping = m_generation + 1;
    co_await stop();
    alive.throwIfGone();
    if (m_generation != stopping)
        throw core::StateError(startAbortedText());

    // Raised again so the new child's generation differs from the stop's.
    const int generation = ++m_generation;
    m_invocation = invocation;
    m_lastError.reset();
    m_startFailure.reset();

    const core::ProcessCommand command = startCommand(invocation);
    std::unique_ptr<core::RunningProcess> process = m_runner.start(command);
    // Output is read so the child never blocks on a full pipe, and dropped.
    connect(process.get(), &core::RunningProcess::finished, this,
            [this, generation](const core::ProcessResult &result) {
                // The captured generation lets both handlers ignore a finish from a child that was
                // already replaced.
                if (result.outcome == core::ProcessOutcome::FailedToStart)
                    onFailedToStart(generation, result.errorText);
                else
                    onExited(generation, result.exitCode);
            });
    m_process = std::move(process);
    notifyChanged();

    // Passes while this generation still owns a process. A failure to launch becomes a
    // ProcessError; any other end becomes a StateError carrying the exit text, or the aborted
    // text. invocation is the coroutine's parameter, so the reference stays valid in its frame.
    const auto throwIfEnded = [this, generation, &invocation] {
        if (m_generation == generation && m_process)
            return;
        if (m_generation == generation && m_startFailure) {
            throw core::ProcessError(invocation.executable, invocation.arguments,
                                     *m_startFailure);
        }
        throw core::StateError(m_lastError.value_or(startAbortedText()));
    };
    // Up to startPolls attempts, with a wait of startPollWait between attempts. The periodic timer
    // is armed only after the first healthy answer.
    for (int attempt = 0; attempt < m_limits.startPolls; ++attempt) {
        throwIfEnded();
        const bool healthy = co_await poll();
        alive.throwIfGone();
        throwIfEnded();
        if (healthy) {
            m_pollTimer = m_clock.schedule(
                m_limits.pollInterval,
                [this, generation] {
                    // A tick from an earlier generation does nothing; the poll runs detached so
                    // the timer callback does not wait.
                    if (generation == m_generation)
                        core::detach(pollInBackground());
                },
                core::Clock::Repeat::Periodic);
            co_return;
        }
        co_await m_clock.sleep(m_limits.startPollWait);
        alive.throwIfGone();
    }

    // Stops only when no newer start or stop took over, so a child started meanwhile is left
    // running.
    if (m_generation == generation) {
        co_await stop();
        alive.throwIfGone();
    }
    throw core::StateError(portText());
}

void RemoteDevCliService::onFailedToStart(int generation, const QString &errorText)
{
    if (generation != m_generation)
        return;
    // Released and deleted later because this runs inside the handle's own finished signal.
    if (m_process)
        m_process.release()->deleteLater();
    // An empty error text is replaced, so throwIfEnded always has a message.
    m_startFailure = errorText.isEmpty() ? u"The platform CLI did not start."_s : errorText;
    core::KxLogger::warning(u"The platform CLI did not start: "_s + *m_startFailure);
    notifyChanged();
}

QCoro::Task<> RemoteDevCliService::pollInBackground()
{
    // Detached polls have no awaiting caller, so errors are logged and dropped here.
    try {
        co_await poll();
    } catch (...) {
        core::KxLogger::dropped(u"Remote-development poll"_s);
    }
}

void RemoteDevCliService::onExited(int generation, qint64 exitCode)
{
    if (generation != m_generation)
        return;
    // Let the handle go later: this runs inside its own finished() signal.
    if (m_process)
        m_process.release()->deleteLater();
    m_healthy = false;
    m_tunnelConnected = false;
    m_pollTimer.reset();
    // Kept for start's throwIfEnded, which throws it as the StateError message.
    m_lastError = exitText(exitCode);
    core::KxLogger::warning(u"The remote-development service ended with code %1."_s.arg(exitCode));
    notifyChanged();
}

QCoro::Task<> RemoteDevCliService::stop()
{
    const auto alive = m_lifetime.token();
    // Raised first, so pending handlers, polls and timer ticks see themselves as stale.
    ++m_generation;
    m_pollTimer.reset();
    // Moved into a local, so the wait below keeps its own handle even if a new start replaces
    // m_process.
    std::unique_ptr<core::RunningProcess> process = std::move(m_process);
    m_healthy = false;
    m_tunnelConnected = false;
    m_instances.clear();
    m_invocation.reset();
    if (process) {
        // Its finished signal no longer reaches onExited, whose generation check would drop it
        // anyway.
        process->disconnect(this);
        notifyChanged();
        if (process->isRunning()) {
            // Escalates in three steps: close input and wait stopWait, then terminate and wait
            // terminateWait, then kill the whole tree.
            process->closeStandardInput();
            auto ended = co_await workspace::waitOnClock(*process, m_clock, m_limits.stopWait);
            if (!ended) {
                process->terminate();
                ended = co_await workspace::waitOnClock(*process, m_clock, m_limits.terminateWait);
                // The CLI's code-server processes go with it.
                if (!ended)
                    process->killTree();
            }
        }
        // If the object is gone, the final notification is skipped.
        if (!alive)
            co_return;
    }
    notifyChanged();
}

QCoro::Task<bool> RemoteDevCliService::poll()
{
    // The mark belongs to one generation: a poll still waiting on an earlier child's answer
    // must not hold off the polls of the next one.
    if (m_pollingGeneration == m_generation || !m_process)
        co_return m_healthy;
    const int generation = m_generation;
    m_pollingGeneration = generation;
    const auto alive = m_lifetime.token();
    // Clears only its own mark, and only while the object lives, so a newer generation's mark
    // stays.
    const auto clearMark = [this, generation, &alive] {
        if (alive && m_pollingGeneration == generation)
            m_pollingGeneration.reset();
    };
    bool healthy = false;
    try {
        healthy = co_await pollOnce();
    } catch (...) {
        clearMark();
        throw;
    }
    clearMark();
    co_return healthy;
}

QCoro::Task<bool> RemoteDevCliService::pollOnce()
{
    const auto alive = m_lifetime.token();
    const int generation = m_generation;
    // Checked after each await: a reply for a replaced or stopped child changes no state.
    const auto stale = [this, generation, &alive] {
        return !alive || generation != m_generation || !m_process;
    };

    core::HttpResponse health;
    try {
        const core::HttpRequest request =
            getRequest(interfaceUrl("/health"), m_limits.requestTimeout);
        health = co_await m_http->send(request);
    } catch (const core::NetworkError &error) {
        if (stale())
            co_return false;
        core::KxLogger::warning(u"Remote-development health check failed: "_s + error.message());
        // A failed request keeps the last instance list; a non-200 status or an unexpected answer
        // clears it through markUnavailable.
        markRequestFailed();
        co_return false;
    }
    if (stale())
        co_return false;
    if (health.status != 200) {
        markUnavailable();
        co_return false;
    }
    switch (readHealth(health.body)) {
    case HealthAnswer::Unreadable:
        markRequestFailed();
        co_return false;
    case HealthAnswer::Unexpected:
        markUnavailable();
        co_return false;
    case HealthAnswer::Expected:
        break;
    }

    core::HttpResponse status;
    try {
        const core::HttpRequest request =
            getRequest(interfaceUrl("/status"), m_limits.requestTimeout);
        status = co_await m_http->send(request);
    } catch (const core::NetworkError &error) {
        if (stale())
            co_return false;
        core::KxLogger::warning(u"Remote-development status check failed: "_s + error.message());
        markRequestFailed();
        co_return false;
    }
    if (stale())
        co_return false;
    // A failed or non-200 /status reply still counts as healthy, since /health already matched;
    // only the instance list is left as it was.
    if (status.status == 200) {
        try {
            const core::Json reply = core::parseJsonObject(status.body);
            QList<core::Json> instances;
            const auto list = reply.find("instances");
            if (list != reply.end() && list->is_array()) {
                for (const core::Json &entry : *list) {
                    // Non-object entries are skipped; a missing or non-array "instances" gives an
                    // empty list.
                    if (entry.is_object())
                        instances.append(entry);
                }
            }
            m_instances = std::move(instances);
        } catch (const core::FormatError &) {
            core::KxLogger::dropped(u"Remote-development status reply"_s);
        }
    }
    notifyChanged();
    co_return true;
}

RemoteDevCliService::HealthAnswer RemoteDevCliService::readHealth(const QByteArray &body)
{
    core::Json reply;
    try {
        reply = core::parseJsonObject(body);
    } catch (const core::FormatError &) {
        core::KxLogger::dropped(u"Remote-development health reply"_s);
        return HealthAnswer::Unreadable;
    }
    // Without a current invocation there is nothing to match, so the answer is unexpected.
    if (!m_invocation || stringOrEmpty(reply, "service") != expectedService)
        return HealthAnswer::Unexpected;
    // The ids must equal the invocation's variables exactly; when a variable is absent or empty,
    // the reply's field must be missing, empty or not a string.
    if (stringOrEmpty(reply, "workspaceId")
            != m_invocation->environmentValue(workspaceIdVariable).value_or(QString())
        || stringOrEmpty(reply, "computerId")
               != m_invocation->environmentValue(computerIdVariable).value_or(QString()))
        return HealthAnswer::Unexpected;

    m_healthy = true;
    // Local-only runs count as connected whatever the reply says.
    if (m_invocation->arguments.contains(localOnlySwitch)) {
        m_tunnelConnected = true;
    } else {
        const auto tunnel = reply.find("tunnelConnected");
        // Only a JSON true counts; a missing field, a string "true" or a number reads as not
        // connected.
        m_tunnelConnected = tunnel != reply.end() && tunnel->is_boolean() && tunnel->get<bool>();
    }
    return HealthAnswer::Expected;
}

void RemoteDevCliService::markUnavailable()
{
    m_healthy = false;
    m_tunnelConnected = false;
    m_instances.clear();
    notifyChanged();
}

void RemoteDevCliService::markRequestFailed()
{
    m_healthy = false;
    m_tunnelConnected = false;
    notifyChanged();
}

QUrl RemoteDevCliService::interfaceUrl(const QByteArray &encodedPath) const
{
    return QUrl::fromEncoded("http://127.0.0.1:" + QByteArray::number(m_limits.port) + encodedPath,
                             QUrl::StrictMode);
}

QCoro::Task<core::Json> RemoteDevCliService::projectAction(QString projectSlug, QString projectId,
                                                           QString action)
{
    const auto alive = m_lifetime.token();
    // Requires a matched health answer and a running child.
    if (!m_healthy || !m_process)
        throw core::StateError(notRunningText());
    // Both parts are percent-encoded, so the slug "a/b" becomes "a%2Fb" and stays one path
    // segment.
    const QByteArray path = "/projects/" + QUrl::toPercentEncoding(projectSlug) + "/"
                            + QUrl::toPercentEncoding(action);
    const core::HttpRequest request =
        actionRequest(interfaceUrl(path), projectId, m_limits.actionTimeout);
    const core::HttpResponse response = co_await m_http->send(request);
    alive.throwIfGone();
    // Any non-success status throws, with the reply body in the message.
    if (!response.isSuccess())
        throw core::StateError(refusedText(response.body));
    // Refreshes health and instances before the reply is returned; a poll already running returns
    // at once.
    co_await poll();
    alive.throwIfGone();
    // The reply must be a JSON object, or parsing throws.
    co_return core::parseJsonObject(response.body);
}

QCoro::Task<bool> RemoteDevCliService::codeServerAvailable()
{
    const auto alive = m_lifetime.token();
    try {
        const QString executable = co_await resolveExecutable();
        alive.throwIfGone();
        const core::ProcessCommand command = toolsCommand(executable, m_limits.toolsTimeout);
        const core::ProcessResult result = co_await m_runner.run(command);
        if (!result.succeeded())
            co_return false;
        const core::Json reply = core::parseJsonObject(result.standardOutput);
        const auto available = reply.find("codeServerAvailable");
        co_return available != reply.end() && available->is_boolean() && available->get<bool>();
    } catch (...) {
        core::KxLogger::dropped(u"Code-server availability check"_s);
        co_return false;
    }
}

RemoteDevelopmentTunnelService::RemoteDevelopmentTunnelService(RemoteDevCliService &cli,
                                                               QObject *parent)
    : core::ChangeNotifier(parent)
    , m_cli(cli)
{
    // No state of its own; every change of the CLI service is passed on.
    connect(&cli, &RemoteDevCliService::changed, this, [this] { notifyChanged(); });
}

RemoteDevelopmentTunnelConnectionState RemoteDevelopmentTunnelService::connectionState() const
{
    // Connected is checked first, so it wins when both states hold.
    if (m_cli.isConnected())
        return RemoteDevelopmentTunnelConnectionState::connected;
    if (m_cli.isConnecting())
        return RemoteDevelopmentTunnelConnectionState::connecting;
    return RemoteDevelopmentTunnelConnectionState::disconnected;
}

} // namespace quorrel::remote
