#pragma once

#include "account/project_clone_repositories.h"
#include "core/async/lifetime_guard.h"
#include "core/async/shared_task.h"
#include "core/json.h"
#include "workspace/workspace_model.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorrel::core {
class Clock;
class ClockTimer;
class Environment;
class FileSystem;
class HttpClient;
class WorkspaceContextService;
} // namespace quorrel::core

namespace quorrel::account {
class AuthSessionService;
class DeveloperComputerService;
} // namespace quorrel::account

namespace quorrel::remote {

class RemoteDevCliService;
class RemoteDevelopmentConfigService;
class WorkspaceAgentManifestGate;

// The fixed texts of a failed start, shared with the screens that show them.
namespace workspace_agent_texts {
inline constexpr QStringView accessMissing{u"Workspace-Agent-Zugang fehlt."};
inline constexpr QStringView computerNotSetUp{
    u"Remote-Entwicklung zuerst für diesen Computer einrichten."};
inline constexpr QStringView signInFirst{u"Bitte zuerst in Trelvix anmelden."};
inline constexpr QStringView credentialsInCloneUrl{
    u"Clone-URLs dürfen keine Zugangsdaten enthalten."};
// Without the roaming folder both files would land at the root of the file system.
inline constexpr QStringView configFolderUnknown{
    u"Der Trelvix-Konfigurationsordner ist unbekannt. Remote-Entwicklung kann nicht gestartet "
    u"werden."};
// Followed by the status and ").".
inline constexpr QStringView agentConfigUnavailable{
    u"Trelvix Agent-Konfiguration ist vorübergehend nicht verfügbar (HTTP "};
} // namespace workspace_agent_texts

// The file names below the platform tools' configuration folder.
inline constexpr QStringView kProjectsManifestFileName{u"remote-development-projects.json"};
inline constexpr QStringView kUserContextFolderName{u"remote-development-auth"};
inline constexpr QStringView kUserContextFileName{u"user.json"};

// The editor extension package the CLI offers to browsers of a local project.
inline constexpr QStringView kEditorExtensionPackageUrl{
    u"https://downloads.trelvix.com/releases/packages/zv-vscode/latest/zv-vscode.vsix"};

struct WorkspaceAgentLimits
{
    // After the last change of the projects, before the manifest is written again.
    std::chrono::milliseconds manifestDebounce{200};
    // How often the user-context file is renewed while remote development runs.
    std::chrono::milliseconds userContextRefresh{30000};
    std::chrono::milliseconds agentConfigTimeout{15000};
    // Clone repository lists fetched at once.
    int cloneListFetches = 4;
};

// The agent's hold on the desktop bridge: `start` binds (or answers the running bridge's
// address) and may throw; `dispose` closes it and is safe when nothing runs.
struct WorkspaceAgentDesktopBridge
{
    std::function<QString()> start;
    std::function<void()> dispose;
};

// Starts and stops local remote development as one unit: the identity this computer or cloud
// workspace serves under, the projects manifest the platform CLI reads, the user-context file
// of the local access modes, the desktop bridge and the CLI's remote-development service.
//
//     co_await agent.startIfNeeded(snapshot);      // workspace mode only
//     agent.updateLocalSnapshot(snapshot);         // rewrites the manifest 200 ms later
//     co_await agent.stopLocalRemoteDevelopment();
//
// Both files hold what other users must not read (the manifest is the backend's configuration,
// user.json the bearer): they are written owner-only, the auth folder is the user's alone, and
// neither their content nor the CLI's environment goes to a log or an error text.
//
// The session and the computer registration are looked up when a start first needs them, so
// that a local start of the program builds neither. Every collaborator must outlive the agent.
class WorkspaceAgentService final
{
public:
    WorkspaceAgentService(core::WorkspaceContextService &context,
                          RemoteDevelopmentConfigService &config, RemoteDevCliService &cli,
                          WorkspaceAgentDesktopBridge bridge,
                          std::function<account::AuthSessionService &()> session,
                          std::function<account::DeveloperComputerService &()> computers,
                          core::FileSystem &files, const core::Environment &environment,
                          core::Clock &clock, std::unique_ptr<core::HttpClient> http = {},
                          WorkspaceAgentLimits limits = {});
    ~WorkspaceAgentService();
    WorkspaceAgentService(const WorkspaceAgentService &) = delete;
    WorkspaceAgentService &operator=(const WorkspaceAgentService &) = delete;

    // Every committed snapshot of the main window comes here.
    void updateLocalSnapshot(const workspace::DeveloperWorkspaceSnapshot &snapshot);
    // While started, the manifest is rewritten once the projects rest for the debounce time;
    // a failed rewrite keeps the file as it was.
    void updateLocalProjects(const QList<workspace::WorkspaceProject> &projects);

    // Hands in the snapshot; in workspace mode starts remote development and waits for it.
    QCoro::Task<> startIfNeeded(std::optional<workspace::DeveloperWorkspaceSnapshot> snapshot);
    // Starts, or joins the start under way. A second start with unchanged inputs rewrites
    // nothing and keeps the bridge and the CLI's child. Throws what failed, and
    // kCliStartAbortedText when a stop came first.
    QCoro::Task<>
    startLocalRemoteDevelopment(std::optional<workspace::DeveloperWorkspaceSnapshot> snapshot = {});
    // Stops the CLI and the bridge, removes user.json and ends the computer's heartbeat; the
    // manifest stays. A start under way ends without leaving anything running.
    QCoro::Task<> stopLocalRemoteDevelopment();
    // Stops, then starts again when remote development had been started or was starting.
    QCoro::Task<> restartForNetworkAccessChange(workspace::DeveloperWorkspaceSnapshot snapshot);

    // The CLI's service is healthy and has a child.
    bool isRunning() const;
    // Started and not stopped since; stays true when the child ends by itself.
    bool isStarted() const { return m_started; }
    const QList<workspace::WorkspaceProject> &localProjects() const { return m_localProjects; }
    const WorkspaceAgentLimits &limits() const { return m_limits; }

private:
    // Who this computer serves remote development as, worked out at each start.
    struct Identity
    {
        bool workspaceMode = false;
        QString workspaceId;
        QString computerId;
        QString agentToken;
    };

    QCoro::Task<> start();
    QCoro::Task<Identity> establishIdentity();
    // Serialised: rewrites run one after the other, never through the same temporary file at
    // once. Returns the manifest's path.
    QCoro::Task<QString> writeManifest(Identity identity);
    QCoro::Task<core::Json> workspaceManifest(const Identity &identity);
    QCoro::Task<core::Json> localManifest(const Identity &identity);
    QCoro::Task<account::ProjectCloneRepositoriesPayload> cloneRepositories(QString projectId);
    QCoro::Task<core::Json> fetchAgentConfig(QString kind, QString id, QString token,
                                             QByteArray header);
    QCoro::Task<> applyGatewayConfig(core::Json agentConfig);
    // Writes nothing once a stop came after `stops` was taken.
    QCoro::Task<std::optional<QString>> writeLocalUserContext(int stops);
    QCoro::Task<> rewriteManifestInBackground();
    QCoro::Task<> refreshUserContextInBackground();

    QString configDirectory();
    QString manifestPath();
    // "~/" at the start becomes the home folder; none when the home folder is unknown.
    std::optional<QString> expandHome(const QString &path) const;

    core::WorkspaceContextService &m_context;
    RemoteDevelopmentConfigService &m_config;
    RemoteDevCliService &m_cli;
    WorkspaceAgentDesktopBridge m_bridge;
    std::function<account::AuthSessionService &()> m_session;
    std::function<account::DeveloperComputerService &()> m_computers;
    core::FileSystem &m_files;
    const core::Environment &m_environment;
    core::Clock &m_clock;
    std::unique_ptr<core::HttpClient> m_http;
    WorkspaceAgentLimits m_limits;

    QList<workspace::WorkspaceProject> m_localProjects;
    QHash<QString, account::ProjectCloneRepositoriesPayload> m_cloneRepositoryCache;
    std::unique_ptr<core::ClockTimer> m_manifestTimer;
    std::unique_ptr<core::ClockTimer> m_userContextTimer;
    std::optional<QString> m_userContextPath;
    std::optional<QByteArray> m_lastUserContextJson;
    std::optional<QString> m_manifestPath;
    std::optional<QByteArray> m_lastManifestJson;
    // The identity of the last successful start; rewrites while started use it.
    std::optional<Identity> m_identity;
    core::SharedTask<void> m_startInFlight;
    // Counts the stops: a start that sees it change was overtaken by one.
    int m_stops = 0;
    std::shared_ptr<WorkspaceAgentManifestGate> m_manifestGate;
    bool m_started = false;
    bool m_refreshingUserContext = false;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::remote
