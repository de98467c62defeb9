#pragma once

#include "core/async/lifetime_guard.h"
#include "core/change_notifier.h"
#include "core/json.h"
#include "core/platform/http_client.h"
#include "workspace/executable_resolver.h"

// Its interface hands out JSON values, so its users need the whole type.
#include <nlohmann/json.hpp>

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace quorrel::core {
class Clock;
class ClockTimer;
class Environment;
class FileSystem;
class ProcessRunner;
class RunningProcess;
} // namespace quorrel::core

namespace quorrel::remote {

// The failure of a start that a stop or a later start overtook.
inline constexpr QStringView kCliStartAbortedText{u"CLI-Start wurde abgebrochen."};

// How the platform CLI's remote-development service is started. Compared field by field; the
// environment keeps its insertion order and is laid over this program's own, its entries win.
// The environment carries the agent tokens: it goes to the child and nowhere else (no log line,
// no error text).
struct RemoteDevCliInvocation
{
    QString executable;
    QStringList arguments;
    QList<std::pair<QString, QString>> environment;

    bool operator==(const RemoteDevCliInvocation &) const = default;
    // The value of a variable, or none.
    std::optional<QString> environmentValue(const QString &name) const;
};

struct RemoteDevUpInputs
{
    QString agentToken;
    QString backendUrl;
    QString computerId;
    QString executable;
    QString listenAddress; // "127.0.0.1:9400"
    bool localOnly = false;
    QString desktopBridgeAddress; // empty: no desktop bridge
    QString projectsManifestPath;
    std::optional<QString> userContextFilePath;
    QString workspaceId;
};

// The `remote-dev up` call for these inputs.
RemoteDevCliInvocation remoteDevUpInvocation(const RemoteDevUpInputs &inputs);

// The limits of the supervisor; the defaults are the service's own.
struct RemoteDevCliLimits
{
    quint16 port = 9400;
    std::chrono::milliseconds requestTimeout{2000};
    int startPolls = 60;
    std::chrono::milliseconds startPollWait{250};
    std::chrono::milliseconds pollInterval{2000};
    std::chrono::milliseconds stopWait{20000};
    std::chrono::milliseconds terminateWait{2000};
    std::chrono::milliseconds toolsTimeout{15000};
    std::chrono::milliseconds actionTimeout{30000};
};

// Supervises the one `remote-dev up` child of the platform CLI: starts it, waits until its local
// interface answers for the expected workspace and computer, polls it, forwards project actions
// and stops it in escalating steps (closed input, terminate, tree kill).
//
//     co_await cli.start(remoteDevUpInvocation(inputs));   // returns once healthy
//     const core::Json reply = co_await cli.projectAction(slug, id, "start");
//     co_await cli.stop();
//
// Every start and stop takes a new generation; an exit or an answer that belongs to an earlier
// one changes nothing. Anyone on this computer may answer on the port, so only the expected
// service with the expected ids counts, and nothing secret is sent there.
class RemoteDevCliService final : public core::ChangeNotifier
{
    Q_OBJECT
public:
    RemoteDevCliService(core::ProcessRunner &runner, core::FileSystem &fileSystem,
                        core::Environment &environment, core::Clock &clock,
                        workspace::ExecutableResolver &resolver,
                        workspace::ExecutableSearchRules rules =
                            workspace::hostExecutableSearchRules(),
                        std::unique_ptr<core::HttpClient> httpClient = {},
                        RemoteDevCliLimits limits = {}, QObject *parent = nullptr);
    ~RemoteDevCliService() override;

    // The platform CLI's path: the user's ~/.local/bin copies, then `where` (a PATH search under
    // Posix rules), then the executable resolution's "zv". Throws StateError when none is found.
    QCoro::Task<QString> resolveExecutable();

    // Starts the child and completes once it is healthy. Equal invocations while healthy start
    // nothing. Throws the process error, the exit message or the port message, and
    // kCliStartAbortedText when a stop or a later start came first.
    QCoro::Task<> start(RemoteDevCliInvocation invocation);
    // Stops the child, if any; never fails on the child's account.
    QCoro::Task<> stop();
    // One health and status check; true when the service is healthy.
    QCoro::Task<bool> poll();
    // "start" or "stop" for one project's code-server; the reply object. Throws StateError while
    // not running, StateError with the reply body when refused, and the time-out.
    QCoro::Task<core::Json> projectAction(QString projectSlug, QString projectId, QString action);
    // Whether the CLI can run code-server here; every failure reads false.
    QCoro::Task<bool> codeServerAvailable();

    bool isHealthy() const { return m_healthy; }
    bool hasProcess() const { return m_process != nullptr; }
    bool isRunning() const { return m_healthy && hasProcess(); }
    bool isTunnelConnected() const { return m_tunnelConnected; }
    bool isConnected() const { return m_healthy && hasProcess() && m_tunnelConnected; }
    bool isConnecting() const { return hasProcess() && !m_tunnelConnected; }
    int generation() const { return m_generation; }
    bool isPolling() const { return m_pollingGeneration == m_generation; }
    // The "instances" of the last status answer; empty after a stop.
    const QList<core::Json> &instances() const { return m_instances; }
    const std::optional<QString> &lastError() const { return m_lastError; }
    const std::optional<RemoteDevCliInvocation> &invocation() const { return m_invocation; }
    const RemoteDevCliLimits &limits() const { return m_limits; }

private:
    enum class HealthAnswer { Expected, Unexpected, Unreadable };
    QCoro::Task<bool> pollOnce();
    HealthAnswer readHealth(const QByteArray &body);
    void markUnavailable();
    void markRequestFailed();
    void onExited(int generation, qint64 exitCode);
    void onFailedToStart(int generation, const QString &errorText);
    QCoro::Task<> pollInBackground();
    QUrl interfaceUrl(const QByteArray &encodedPath) const;

    core::ProcessRunner &m_runner;
    core::FileSystem &m_fileSystem;
    core::Environment &m_environment;
    core::Clock &m_clock;
    workspace::ExecutableResolver &m_resolver;
    workspace::ExecutableSearchRules m_rules;
    std::unique_ptr<core::HttpClient> m_http;
    RemoteDevCliLimits m_limits;

    std::unique_ptr<core::RunningProcess> m_process;
    std::unique_ptr<core::ClockTimer> m_pollTimer;
    std::optional<RemoteDevCliInvocation> m_invocation;
    bool m_healthy = false;
    bool m_tunnelConnected = false;
    std::optional<int> m_pollingGeneration; // a poll is under way for this generation
    int m_generation = 0;
    QList<core::Json> m_instances;
    std::optional<QString> m_lastError;
    std::optional<QString> m_startFailure;
    core::LifetimeGuard m_lifetime;
};

// The state of the cloud tunnel as the main window shows it. `reconnecting` is never derived.
enum class RemoteDevelopmentTunnelConnectionState { connected, connecting, disconnected, reconnecting };

// Mirrors the supervisor as a tunnel state; notifies on every change of the supervisor.
class RemoteDevelopmentTunnelService final : public core::ChangeNotifier
{
    Q_OBJECT
public:
    explicit RemoteDevelopmentTunnelService(RemoteDevCliService &cli, QObject *parent = nullptr);

    RemoteDevelopmentTunnelConnectionState connectionState() const;
    bool isConnected() const { return m_cli.isConnected(); }

private:
    RemoteDevCliService &m_cli;
};

} // namespace quorrel::remote
