/*
 * Brings up local remote development. start first sets up the session's backend address. It then
 * establishes an identity from either the workspace's token file or the computer registration. It
 * writes the projects manifest and, for local non-cloud access, a user-context file holding the
 * access token. Finally it starts the desktop bridge and the CLI supervisor. Each start captures
 * the stop counter m_stops and checks it after every await, so a stop in between aborts the start
 * with kCliStartAbortedText before it writes, binds or spawns anything more. After a successful
 * start, project changes schedule a manifest rewrite and a periodic timer refreshes the session
 * and the user-context file. Manifest writes pass one at a time through a shared gate, and both
 * files are rewritten only when their bytes change.
 */
#include "remote/workspace_agent_service.h"

#include "remote/remote_dev_cli.h"
#include "remote/remote_development_config.h"

#include "account/auth_session_service.h"
#include "account/backend_client.h"
#include "account/developer_computer_service.h"
#include "core/async/concurrent_tasks.h"
#include "core/async/detached_task.h"
#include "core/async/resume.h"
#include "core/errors.h"
#include "core/logging/kx_logger.h"
#include "core/path_names.h"
#include "core/platform/clock.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/http_client.h"
#include "core/workspace_context_service.h"
#include "workspace/gitlab_public_config.h"

#include <nlohmann/json.hpp>

#include <QUrl>

#include <array>
#include <coroutine>
#include <deque>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace quorrel::remote {

namespace texts = workspace_agent_texts;

// Lets one manifest write run at a time; the others wait in the order they came and each is
// handed the gate by the one before.
class WorkspaceAgentManifestGate final
{
public:
    // Stays true while the gate is handed from one writer to the next. It turns false only when a
    // writer leaves with nobody waiting.
    bool busy = false;
    // Suspended writers in arrival order; the front one is resumed next.
    std::deque<std::coroutine_handle<>> waiters;
};

namespace {

using Gate = WorkspaceAgentManifestGate;

// A free gate is taken at once without suspending. A busy one queues the coroutine. A resumed
// waiter does not set busy itself, because the handover left it true.
struct GateEntry
{
    std::shared_ptr<Gate> gate;
    bool await_ready() const noexcept
    {
        if (gate->busy)
            return false;
        gate->busy = true;
        return true;
    }
    void await_suspend(std::coroutine_handle<> handle) { gate->waiters.push_back(handle); }
    void await_resume() const noexcept {}
};

// Held while writing; hands the gate to the next writer when it goes.
class GateHold final
{
public:
    explicit GateHold(std::shared_ptr<Gate> gate)
        : m_gate(std::move(gate))
    {}
    GateHold(const GateHold &) = delete;
    GateHold &operator=(const GateHold &) = delete;
    // When no one waits, the gate is freed. Otherwise busy stays true and the front waiter, now
    // the owner, is resumed through core::resumeLater rather than inside this destructor.
    ~GateHold()
    {
        if (m_gate->waiters.empty()) {
            m_gate->busy = false;
            return;
        }
        const std::coroutine_handle<> next = m_gate->waiters.front();
        m_gate->waiters.pop_front();
        core::resumeLater(next);
    }

private:
    // Shared, so a writer that is still waiting or holding the gate keeps it alive on its own.
    std::shared_ptr<Gate> m_gate;
};

// Used as the first path segment of the agent configuration address, for example
// "<backend>/computer-agent/<id>/config".
const QString workspaceAgentKind = u"workspace-agent"_s;
const QString computerAgentKind = u"computer-agent"_s;
// The request header that carries the agent token of the matching kind.
const QByteArray workspaceAgentHeader = "X-Workspace-Agent-Token";
const QByteArray computerAgentHeader = "X-Computer-Agent-Token";
const QString listenPortSeparator = u":"_s;
// The first of these with a value gives the cloud overview address.
constexpr std::array<const char *, 3> overviewUrlKeys{"workspaceStartUrl", "overviewUrl",
                                                      "remoteDevelopmentBaseUrl"};

QString text(QStringView view)
{
    return view.toString();
}

core::Json textOrNull(const std::optional<QString> &value)
{
    // None becomes a JSON null, so the member is present with null rather than missing.
    if (!value)
        return nullptr;
    return core::toJsonString(*value);
}

// A member of another kind counts as absent.
std::optional<QString> stringMember(const core::Json &object, const char *key)
{
    // On a value that is not an object, nlohmann's find returns end(), so such a value also reads
    // as absent.
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return core::fromJsonString(found->get_ref<const std::string &>());
}

// User information in the authority of an address, however it is written: "user@",
// "user:pass@", percent-encoded letters or an encoded "@".
bool carriesUserInformation(const QString &address)
{
    const QString trimmed = address.trimmed();
    const QUrl url(trimmed);
    if (!url.userName().isEmpty() || !url.password().isEmpty())
        return true;
    const qsizetype schemeEnd = trimmed.indexOf(u"//"_s);
    if (schemeEnd < 0)
        return false;
    const qsizetype authorityStart = schemeEnd + 2;
    qsizetype authorityEnd = trimmed.size();
    for (const QChar end : {u'/', u'?', u'#', u'\\'}) {
        const qsizetype found = trimmed.indexOf(end, authorityStart);
        if (found >= 0 && found < authorityEnd)
            authorityEnd = found;
    }
    const QString authority = trimmed.mid(authorityStart, authorityEnd - authorityStart);
    return authority.contains(u'@') || authority.contains(u"%40"_s, Qt::CaseInsensitive);
}

// Every "cloneUrl" anywhere in the manifest.
void checkCloneUrls(const core::Json &value)
{
    // Walks every object and array at any depth. The first "cloneUrl" string with user information
    // throws, and the whole manifest is then refused. Values of other kinds are skipped.
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (it.key() == "cloneUrl" && it.value().is_string() &&
                carriesUserInformation(
                    core::fromJsonString(it.value().get_ref<const std::string &>())))
                throw core::StateError(text(texts::credentialsInCloneUrl));
            checkCloneUrls(it.value());
        }
    } else if (value.is_array()) {
        for (const core::Json &element : value)
            checkCloneUrls(element);
    }
}

// The pointer points into the given list and stays valid only while that list is unchanged.
const workspace::WorkspaceProject *findProject(const QList<workspace::WorkspaceProject> &projects,
                                               const QString &id)
{
    for (const workspace::WorkspaceProject &project : projects) {
        if (project.id == id)
            return &project;
    }
    return nullptr;
}

core::Json repositoryEntry(const account::ProjectCloneRepository &repository,
                           const QString &groupPath, const workspace::WorkspaceProject &project)
{
    core::Json entry = core::Json::object();
    entry["name"] = core::toJsonString(repository.name);
    entry["source"] = core::toJsonString(repository.source);
    const QString cloneUrl = repository.cloneUrl.value_or(QString());
    entry["cloneUrl"] = core::toJsonString(
        !cloneUrl.isEmpty() ? cloneUrl
                            : u"https://"_s + workspace::currentGitlabHost + u'/' +
                                  repository.gitlabRepositoryPath(groupPath) + u".git"_s);
    entry["gitlabPath"] = textOrNull(repository.gitlabPath);
    entry["componentType"] = textOrNull(repository.componentType);
    entry["techStack"] = textOrNull(repository.techStack);
    entry["readAccessScope"] = textOrNull(repository.readAccessScope);
    // Only the first local repository with the same name and a non-empty relative path sets
    // "relativePath". Without one, the member is left out.
    for (const workspace::WorkspaceRepository &local : project.repositories) {
        if (local.name == repository.name && !local.relativePath.isEmpty()) {
            entry["relativePath"] = core::toJsonString(local.relativePath);
            break;
        }
    }
    return entry;
}

core::Json projectEntry(const workspace::WorkspaceProject &project,
                        const account::ProjectCloneRepositoriesPayload &payload)
{
    core::Json entry = core::Json::object();
    entry["projectId"] = core::toJsonString(project.id);
    entry["projectSlug"] = core::toJsonString(project.slug);
    entry["projectName"] = core::toJsonString(project.name);
    entry["workspaceRoot"] = core::toJsonString(project.workspaceRoot);
    core::Json repositories = core::Json::array();
    for (const account::ProjectCloneRepository &repository : payload.repositories)
        repositories.push_back(repositoryEntry(repository, payload.gitlabGroupPath, project));
    entry["repositories"] = std::move(repositories);
    return entry;
}

QString statusFailureText(int status)
{
    // The status number and ")." follow the text, for example 503 gives the text followed by
    // "503).".
    return text(texts::agentConfigUnavailable) + QString::number(status) + u")."_s;
}

core::HttpRequest agentConfigRequest(const QString &backendUrl, const QString &kind,
                                     const QString &id, const QString &token,
                                     const QByteArray &header, std::chrono::milliseconds timeout)
{
    core::HttpRequest request;
    // The id goes through BackendClient::pathSegment before it joins the path. The token travels
    // only in the header, the request is marked as carrying a secret, and the reply body is capped
    // at BackendClient::maxReplyBytes.
    request.url = QUrl(backendUrl + u'/' + kind + u'/' + account::BackendClient::pathSegment(id) +
                       u"/config"_s);
    request.headers = {{header, token.toUtf8()}};
    request.timeout = timeout;
    request.carriesSecret = true;
    request.maxBodyBytes = account::BackendClient::maxReplyBytes;
    return request;
}

// The content of the user-context file: the backend address and the bearer access token.
core::Json userContextOf(const QString &backendUrl, const QString &accessToken)
{
    core::Json content = core::Json::object();
    content["backendUrl"] = core::toJsonString(backendUrl);
    content["accessToken"] = core::toJsonString(accessToken);
    return content;
}

RemoteDevUpInputs upInputs(const QString &token, const QString &backendUrl,
                           const QString &computerId, const QString &executable,
                           const QString &listenAddress, bool localOnly,
                           const QString &bridgeAddress, const QString &manifestPath,
                           const std::optional<QString> &userContextPath,
                           const QString &workspaceId)
{
    RemoteDevUpInputs inputs;
    inputs.agentToken = token;
    inputs.backendUrl = backendUrl;
    inputs.computerId = computerId;
    inputs.executable = executable;
    inputs.listenAddress = listenAddress;
    inputs.localOnly = localOnly;
    inputs.desktopBridgeAddress = bridgeAddress;
    inputs.projectsManifestPath = manifestPath;
    inputs.userContextFilePath = userContextPath;
    inputs.workspaceId = workspaceId;
    return inputs;
}

} // namespace

WorkspaceAgentService::WorkspaceAgentService(
    core::WorkspaceContextService &context, RemoteDevelopmentConfigService &config,
    RemoteDevCliService &cli, WorkspaceAgentDesktopBridge bridge,
    std::function<account::AuthSessionService &()> session,
    std::function<account::DeveloperComputerService &()> computers, core::FileSystem &files,
    const core::Environment &environment, core::Clock &clock,
    std::unique_ptr<core::HttpClient> http, WorkspaceAgentLimits limits)
    : m_context(context)
    , m_config(config)
    , m_cli(cli)
    , m_bridge(std::move(bridge))
    , m_session(std::move(session))
    , m_computers(std::move(computers))
    , m_files(files)
    , m_environment(environment)
    , m_clock(clock)
    , m_http(http ? std::move(http) : std::make_unique<core::NetworkHttpClient>())
    , m_limits(limits)
    , m_manifestGate(std::make_shared<Gate>())
{}

WorkspaceAgentService::~WorkspaceAgentService()
{
    // The timers go first, so no scheduled rewrite or refresh can start while the rest is torn
    // down.
    m_manifestTimer.reset();
    m_userContextTimer.reset();
    // A first start cut short by the agent's end would bring up a child and a bridge that
    // nobody could stop any more. What a finished start left running stays as it is.
    if (m_startInFlight.isRunning() && !m_started) {
        core::detach(m_cli.stop());
        if (m_bridge.dispose)
            m_bridge.dispose();
    }
}

bool WorkspaceAgentService::isRunning() const
{
    return m_cli.isRunning();
}

void WorkspaceAgentService::updateLocalSnapshot(
    const workspace::DeveloperWorkspaceSnapshot &snapshot)
{
    updateLocalProjects(snapshot.projects);
}

void WorkspaceAgentService::updateLocalProjects(const QList<workspace::WorkspaceProject> &projects)
{
    m_localProjects = projects;
    // Before the first successful start, only the list is kept; start writes the manifest from it.
    // Afterwards, each call replaces the held timer, which rewrites the manifest once
    // manifestDebounce has passed.
    if (!m_started)
        return;
    m_manifestTimer = m_clock.schedule(m_limits.manifestDebounce,
                                       [this] { core::detach(rewriteManifestInBackground()); });
}

QCoro::Task<>
WorkspaceAgentService::startIfNeeded(std::optional<workspace::DeveloperWorkspaceSnapshot> snapshot)
{
    const auto alive = m_lifetime.token();
    if (snapshot)
        updateLocalSnapshot(*snapshot);
    const core::WorkspaceContext context = co_await m_context.load();
    alive.throwIfGone();
    // Outside a workspace nothing starts here. The snapshot was already applied above, so it is
    // not passed on.
    if (!context.isWorkspace())
        co_return;
    co_await startLocalRemoteDevelopment();
}

QCoro::Task<> WorkspaceAgentService::startLocalRemoteDevelopment(
    std::optional<workspace::DeveloperWorkspaceSnapshot> snapshot)
{
    if (snapshot)
        updateLocalSnapshot(*snapshot);
    std::function<QCoro::Task<>()> run = [this] { return start(); };
    // Every start request goes through m_startInFlight, which the destructor and
    // restartForNetworkAccessChange ask whether a start is under way.
    co_await m_startInFlight.run(std::move(run));
}

QCoro::Task<> WorkspaceAgentService::start()
{
    const auto alive = m_lifetime.token();
    // Each stop increments the counter, so a differing value here means a stop came after this
    // start began.
    const int stops = m_stops;
    // A stop while this start waited has undone what was there; the start goes no further,
    // so that nothing it would write, bind or spawn outlives that stop.
    const auto throwIfOvertaken = [this, stops, &alive] {
        alive.throwIfGone();
        if (m_stops != stops)
            throw core::StateError(text(kCliStartAbortedText));
    };
    account::AuthSessionService &session = m_session();
    co_await session.configureWorkspaceBackendUrl(m_context);
    throwIfOvertaken();
    // Read only after configureWorkspaceBackendUrl, so the session already has the workspace's
    // backend.
    const QString backendUrl = session.backendUrl().trimmed();

    const Identity identity = co_await establishIdentity();
    throwIfOvertaken();

    const QString manifest = co_await writeManifest(identity);
    throwIfOvertaken();
    const std::optional<QString> userContext = co_await writeLocalUserContext(stops);
    throwIfOvertaken();

    // The bridge starts only after both files are written, and it is the first thing here that the
    // catch block undoes. Without a start function the address is empty, which means no desktop
    // bridge.
    const QString bridgeAddress = m_bridge.start ? m_bridge.start() : QString();
    try {
        // The bridge's own start may have let a stop in.
        throwIfOvertaken();
        const QString executable = co_await m_cli.resolveExecutable();
        throwIfOvertaken();
        const RemoteDevelopmentNetworkAccess access = m_config.networkAccess();
        const QString listenAddress =
            m_config.bindAddress() + listenPortSeparator + QString::number(m_config.servicePort());
        // Every mode but cloud passes localOnly as true.
        const RemoteDevUpInputs inputs =
            upInputs(identity.agentToken, backendUrl, identity.computerId, executable,
                     listenAddress, access != RemoteDevelopmentNetworkAccess::cloud, bridgeAddress,
                     manifest, userContext, identity.workspaceId);
        const RemoteDevCliInvocation invocation = remoteDevUpInvocation(inputs);
        // A stop from here on reaches the child through the supervisor, whose start then fails.
        co_await m_cli.start(invocation);
        throwIfOvertaken();
    } catch (...) {
        // Without the CLI nothing runs: the bridge goes too, and an earlier start counts no more.
        // After a stop that stop has undone it all, and a later start may own the bridge.
        if (alive && m_stops == stops) {
            m_started = false;
            m_manifestTimer.reset();
            m_userContextTimer.reset();
            if (m_bridge.dispose)
                m_bridge.dispose();
        }
        throw;
    }

    // The identity kept here is what later manifest rewrites use.
    m_identity = identity;
    m_started = true;
    // The periodic refresh exists only when a user-context file was written, that is, for local
    // non-cloud access.
    if (userContext) {
        m_userContextTimer = m_clock.schedule(
            m_limits.userContextRefresh, [this] { core::detach(refreshUserContextInBackground()); },
            core::Clock::Repeat::Periodic);
    }
}

// Three outcomes. In a workspace, the platform id and a non-empty token read from the token file
// are required. Outside a workspace in cloud mode, the computer registration supplies id and
// token. Otherwise the identity stays empty, with no token and no ids.
QCoro::Task<WorkspaceAgentService::Identity> WorkspaceAgentService::establishIdentity()
{
    const auto alive = m_lifetime.token();
    const core::WorkspaceContext context = co_await m_context.load();
    alive.throwIfGone();
    Identity identity;
    if (context.isWorkspace()) {
        identity.workspaceMode = true;
        identity.workspaceId = context.workspacePlatformId().value_or(QString()).trimmed();
        if (identity.workspaceId.isEmpty())
            throw core::StateError(text(texts::accessMissing));
        const QString tokenPath = context.agentTokenPath().value_or(QString());
        // A missing file is a missing token; one that is there but cannot be read says why.
        if (!tokenPath.isEmpty() && m_files.exists(tokenPath))
            identity.agentToken = QString::fromUtf8(m_files.readFile(tokenPath)).trimmed();
        if (identity.agentToken.isEmpty())
            throw core::StateError(text(texts::accessMissing));
        co_return identity;
    }
    if (m_config.networkAccess() == RemoteDevelopmentNetworkAccess::cloud) {
        const std::optional<account::DeveloperComputerRegistration> registration =
            co_await m_computers().loadRegistration();
        alive.throwIfGone();
        // In cloud mode a computer without a registration cannot start.
        if (!registration)
            throw core::StateError(text(texts::computerNotSetUp));
        identity.computerId = registration->id;
        identity.agentToken = registration->agentToken;
    }
    co_return identity;
}

QString WorkspaceAgentService::configDirectory()
{
    const QString folder = m_computers().configDirectory();
    // A blank folder throws instead of letting files land relative to the working directory.
    if (folder.trimmed().isEmpty())
        throw core::StateError(text(texts::configFolderUnknown));
    return folder;
}

QString WorkspaceAgentService::manifestPath()
{
    // The path is built once and cached. A throwing lookup caches nothing, so the next call tries
    // again.
    if (!m_manifestPath)
        m_manifestPath = configDirectory() + u'/' + text(kProjectsManifestFileName);
    return *m_manifestPath;
}

QCoro::Task<QString> WorkspaceAgentService::writeManifest(Identity identity)
{
    const auto alive = m_lifetime.token();
    const std::shared_ptr<Gate> gate = m_manifestGate;
    GateEntry entry{gate};
    // The hold is made right after entry, so every exit from here on, thrown or returned, hands
    // the gate on.
    co_await entry;
    const GateHold hold(gate);
    alive.throwIfGone();

    const QString path = manifestPath();
    core::Json manifest;
    if (identity.workspaceMode)
        manifest = co_await workspaceManifest(identity);
    else
        manifest = co_await localManifest(identity);
    alive.throwIfGone();
    // A manifest with credentials in a clone address throws before anything reaches the disk.
    checkCloneUrls(manifest);
    const QByteArray content = core::dumpJson(manifest);
    // Identical bytes skip the write. The remembered content changes only after a write succeeds,
    // so a failed write is tried again the next time.
    if (content != m_lastManifestJson) {
        m_files.writeFileAtomically(path, content, core::FileAccess::OwnerOnly);
        m_lastManifestJson = content;
    }
    co_return path;
}

// Turns the workspace-agent configuration into the manifest. Each project's folder is taken from
// the matching local project first, then from the configuration's own "workspaceRoot", then from
// "~/workspace/<slug>". It is then expanded against the home folder. For example, slug "api" with
// HOME "/home/u" gives "/home/u/workspace/api".
QCoro::Task<core::Json> WorkspaceAgentService::workspaceManifest(const Identity &identity)
{
    const auto alive = m_lifetime.token();
    const QString kind = workspaceAgentKind;
    core::Json config = co_await fetchAgentConfig(kind, identity.workspaceId, identity.agentToken,
                                                  workspaceAgentHeader);
    alive.throwIfGone();

    if (const auto projects = config.find("projects");
        projects != config.end() && projects->is_array()) {
        core::Json kept = core::Json::array();
        for (core::Json &project : *projects) {
            // Entries that are not objects stay in the list unchanged.
            if (!project.is_object()) {
                kept.push_back(std::move(project));
                continue;
            }
            const QString id = stringMember(project, "projectId").value_or(QString());
            const workspace::WorkspaceProject *local = findProject(m_localProjects, id);
            QString root = local ? local->workspaceRoot : QString();
            if (root.isEmpty())
                root = stringMember(project, "workspaceRoot").value_or(QString());
            if (root.isEmpty()) {
                const QString slug = stringMember(project, "projectSlug").value_or(QString());
                // The slug becomes one folder below ~/workspace.
                if (!core::isPlainPathSegment(slug)) {
                    core::KxLogger::warning(
                        u"[WorkspaceAgent] Project %1 left out: its slug names no folder."_s.arg(
                            id));
                    // Only this project is dropped from the list; the rest of the manifest is
                    // still written.
                    continue;
                }
                root = u"~/workspace/"_s + slug;
            }
            const std::optional<QString> expanded = expandHome(root);
            if (!expanded) {
                core::KxLogger::warning(
                    u"[WorkspaceAgent] Project %1 left out: the home folder is unknown."_s.arg(id));
                continue;
            }
            project["workspaceRoot"] = core::toJsonString(*expanded);
            kept.push_back(std::move(project));
        }
        *projects = std::move(kept);
    }
    // The whole configuration, with the rewritten project list, becomes the manifest. Its gateway
    // addresses are also stored in the settings.
    co_await applyGatewayConfig(config);
    alive.throwIfGone();
    co_return config;
}

QCoro::Task<core::Json> WorkspaceAgentService::localManifest(const Identity &identity)
{
    const auto alive = m_lifetime.token();
    account::AuthSessionService &session = m_session();

    QList<workspace::WorkspaceProject> projects;
    for (const workspace::WorkspaceProject &project : m_localProjects) {
        // Projects the session does not allow to be cloned are left out without a log line.
        if (!workspace::canCloneWorkspaceProject(project, session.projects()))
            continue;
        // Without a folder of its own nothing may be cloned for the project.
        if (project.workspaceRoot.trimmed().isEmpty()) {
            core::KxLogger::warning(
                u"[WorkspaceAgent] Project %1 left out: it has no folder."_s.arg(project.id));
            continue;
        }
        projects.append(project);
    }

    std::vector<std::function<QCoro::Task<account::ProjectCloneRepositoriesPayload>()>> fetches;
    for (const workspace::WorkspaceProject &project : projects) {
        const QString id = project.id;
        // The id is captured by value because the lambda runs later, inside runConcurrently.
        fetches.push_back([this, id] { return cloneRepositories(id); });
    }
    // A limit of zero or less still allows one fetch at a time.
    const std::size_t inFlight = std::size_t(std::max(1, m_limits.cloneListFetches));
    const auto payloads = co_await core::runConcurrently(std::move(fetches), inFlight);
    alive.throwIfGone();

    core::Json list = core::Json::array();
    // Each payload is read by the same index as its project, so the two lists line up.
    for (qsizetype i = 0; i < projects.size(); ++i)
        list.push_back(projectEntry(projects[i], payloads[std::size_t(i)].get()));

    const std::optional<account::UserOrganization> organization = session.selectedOrganization();
    core::Json manifest = core::Json::object();
    manifest["projects"] = std::move(list);
    manifest["extensionVSIX"] = core::toJsonString(text(kEditorExtensionPackageUrl));
    manifest["gitlabBaseUrl"] = core::toJsonString(u"https://"_s + workspace::currentGitlabHost);
    manifest["organizationName"] =
        core::toJsonString(organization ? organization->name : QString());
    manifest["organizationSlug"] =
        core::toJsonString(organization ? organization->slug : QString());
    manifest["userName"] = core::toJsonString(session.user() ? session.user()->name : QString());
    // Starts as the stored public host name. In cloud mode with a computer id, the computer-agent
    // reply replaces it, even with an empty value.
    manifest["publicHostname"] =
        core::toJsonString(m_config.cloudPublicHostname().value_or(QString()));

    if (m_config.networkAccess() == RemoteDevelopmentNetworkAccess::cloud &&
        !identity.computerId.isEmpty()) {
        const QString kind = computerAgentKind;
        const core::Json config = co_await fetchAgentConfig(
            kind, identity.computerId, identity.agentToken, computerAgentHeader);
        alive.throwIfGone();
        co_await applyGatewayConfig(config);
        alive.throwIfGone();
        manifest["publicHostname"] =
            core::toJsonString(stringMember(config, "publicHostname").value_or(QString()));
    }
    co_return manifest;
}

QCoro::Task<account::ProjectCloneRepositoriesPayload>
WorkspaceAgentService::cloneRepositories(QString projectId)
{
    const auto alive = m_lifetime.token();
    // A cached list is returned without a request. Only a successful fetch is cached, so a failure
    // is retried the next time.
    if (const auto cached = m_cloneRepositoryCache.constFind(projectId);
        cached != m_cloneRepositoryCache.constEnd())
        co_return *cached;
    account::ProjectCloneRepositoriesPayload payload =
        co_await m_session().fetchProjectCloneRepositories(projectId);
    alive.throwIfGone();
    m_cloneRepositoryCache.insert(projectId, payload);
    co_return payload;
}

QCoro::Task<core::Json> WorkspaceAgentService::fetchAgentConfig(QString kind, QString id,
                                                                QString token, QByteArray header)
{
    const auto alive = m_lifetime.token();
    const QString backendUrl = m_session().backendUrl().trimmed();
    const core::HttpRequest request =
        agentConfigRequest(backendUrl, kind, id, token, header, m_limits.agentConfigTimeout);
    const core::HttpResponse response = co_await m_http->send(request);
    alive.throwIfGone();
    // Every status other than 200 throws, and the exception carries the status.
    if (response.status != 200)
        throw account::BackendRequestException(statusFailureText(response.status), response.status);
    co_return core::parseJsonObject(response.body);
}

QCoro::Task<> WorkspaceAgentService::applyGatewayConfig(core::Json agentConfig)
{
    const auto alive = m_lifetime.token();
    for (const char *key : overviewUrlKeys) {
        const auto found = agentConfig.find(key);
        if (found == agentConfig.end() || found->is_null())
            continue;
        // The first value set decides, an empty one included.
        const std::optional<QString> url = stringMember(agentConfig, key);
        if (url && !url->isEmpty()) {
            co_await m_config.setCloudOverviewUrl(url);
            alive.throwIfGone();
        }
        break;
    }
    const std::optional<QString> hostname = stringMember(agentConfig, "publicHostname");
    // An empty or non-string public host name leaves the stored one as it is.
    if (hostname && !hostname->isEmpty())
        co_await m_config.setCloudPublicHostname(hostname);
}

QCoro::Task<std::optional<QString>> WorkspaceAgentService::writeLocalUserContext(int stops)
{
    const auto alive = m_lifetime.token();
    const core::WorkspaceContext context = co_await m_context.load();
    alive.throwIfGone();
    // Stopped meanwhile: the file is gone and stays gone.
    if (m_stops != stops)
        co_return std::nullopt;
    // A workspace or cloud access writes no file. The none returned here also means start
    // schedules no refresh.
    if (context.isWorkspace() || m_config.networkAccess() == RemoteDevelopmentNetworkAccess::cloud)
        co_return std::nullopt;

    account::AuthSessionService &session = m_session();
    const QString token = session.accessToken().value_or(QString()).trimmed();
    // Local access without a sign-in cannot start.
    if (token.isEmpty())
        throw core::StateError(text(texts::signInFirst));

    const QString folder = configDirectory() + u'/' + text(kUserContextFolderName);
    // The bearer lives here: the folder is this user's alone, made so when missing.
    m_files.ensureOwnerOnlyFolder(folder);
    const QString path = folder + u'/' + text(kUserContextFileName);
    const QByteArray content = core::dumpJson(userContextOf(session.backendUrl().trimmed(), token));
    // The path is remembered before the write. The stop removes the file only once
    // m_lastUserContextJson shows that a write succeeded.
    m_userContextPath = path;
    if (content != m_lastUserContextJson) {
        m_files.writeFileAtomically(path, content, core::FileAccess::OwnerOnly);
        m_lastUserContextJson = content;
    }
    co_return path;
}

QCoro::Task<> WorkspaceAgentService::rewriteManifestInBackground()
{
    const auto alive = m_lifetime.token();
    // Without the identity of a successful start, no rewrite happens.
    if (!m_identity)
        co_return;
    try {
        const Identity identity = *m_identity;
        co_await writeManifest(identity);
    } catch (...) {
        // After the service is gone, the failure is not even logged.
        if (alive)
            core::KxLogger::dropped(u"[WorkspaceAgent] Manifest rewrite failed"_s);
    }
}

QCoro::Task<> WorkspaceAgentService::refreshUserContextInBackground()
{
    // Overlapping timer ticks cause no second refresh while one is under way.
    if (m_refreshingUserContext)
        co_return;
    m_refreshingUserContext = true;
    const auto alive = m_lifetime.token();
    try {
        // A failed session refresh still lets the file be rewritten from the current session.
        co_await m_session().refreshSession();
    } catch (...) {
        core::KxLogger::dropped(u"[WorkspaceAgent] Account refresh failed"_s);
    }
    if (!alive)
        co_return;
    try {
        // Stopped meanwhile: the file is gone and stays gone.
        const int stops = m_stops;
        // Once stopped, no file is written again. writeLocalUserContext also compares the counter
        // after its own await.
        if (m_started)
            co_await writeLocalUserContext(stops);
    } catch (...) {
        core::KxLogger::dropped(u"[WorkspaceAgent] User context refresh failed"_s);
    }
    // The flag is a member, so it is touched only while the service still exists.
    if (alive)
        m_refreshingUserContext = false;
}

QCoro::Task<> WorkspaceAgentService::stopLocalRemoteDevelopment()
{
    // A start under way ends at its next step; a start after this stop runs afresh.
    ++m_stops;
    // The pending start is forgotten, so the next start request runs anew instead of joining it.
    m_startInFlight.forget();
    m_started = false;
    m_manifestTimer.reset();
    m_userContextTimer.reset();
    // All undone before the child's end is awaited, so that a start meanwhile keeps what it
    // sets up.
    if (m_userContextPath && m_lastUserContextJson) {
        try {
            m_files.remove(*m_userContextPath);
        } catch (...) {
            core::KxLogger::dropped(u"[WorkspaceAgent] Could not remove the user context"_s);
        }
        m_lastUserContextJson.reset();
    }
    // The bridge, the heartbeat and the files are all undone before the await below, so a start
    // that begins during that await does not lose what it sets up.
    if (m_bridge.dispose)
        m_bridge.dispose();
    try {
        m_computers().stopPeriodicHeartbeat();
    } catch (...) {
        core::KxLogger::dropped(u"[WorkspaceAgent] Could not end the heartbeat"_s);
    }
    // The child's stop comes last. The supervisor's own start, if one is waiting, fails because of
    // it.
    co_await m_cli.stop();
}

QCoro::Task<>
WorkspaceAgentService::restartForNetworkAccessChange(workspace::DeveloperWorkspaceSnapshot snapshot)
{
    const auto alive = m_lifetime.token();
    // A start under way counts as started: the stop ends it, and it comes back with the new
    // access instead of being lost.
    const bool wasStarted = m_started || m_startInFlight.isRunning();
    // The new snapshot is applied only after the stop, so no rewrite is scheduled for the old run.
    co_await stopLocalRemoteDevelopment();
    alive.throwIfGone();
    updateLocalSnapshot(snapshot);
    if (wasStarted)
        co_await startLocalRemoteDevelopment();
}

std::optional<QString> WorkspaceAgentService::expandHome(const QString &path) const
{
    // Only a "~/" prefix is expanded. "~", "~user/x" and absolute paths come back unchanged.
    if (!path.startsWith(u"~/"_s))
        return path;
    // HOME wins over USERPROFILE. When both are empty, the caller drops the project. With HOME
    // "/home/u", "~/a/b" gives "/home/u/a/b".
    QString home = m_environment.value(u"HOME"_s).value_or(QString());
    if (home.isEmpty())
        home = m_environment.value(u"USERPROFILE"_s).value_or(QString());
    if (home.isEmpty())
        return std::nullopt;
    return home + u'/' + path.mid(2);
}

} // namespace quorrel::remote
