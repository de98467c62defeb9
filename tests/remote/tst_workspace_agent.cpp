// The workspace agent over real parts: the session and computer registration against the loopback
// backend, the platform CLI's stand-in started through the real process runner and supervisor,
// real files in a temporary home. Timers and the supervisor's polls run on the manual clock.

#include "remote/workspace_agent_service.h"

#include "remote/desktop_bridge.h"
#include "remote/rdp_gateway_settings.h"
#include "remote/remote_dev_cli.h"
#include "remote/remote_development_config.h"

#include "account/auth_session_service.h"
#include "account/developer_computer_service.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/logging/kx_logger.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/platform_info.h"
#include "core/platform/platform_paths.h"
#include "core/platform/process_runner.h"
#include "core/platform/url_opener.h"
#include "core/workspace_context_service.h"
#include "workspace/executable_resolver.h"

#include "support/backend_test_bench.h"
#include "support/coro_test.h"
#include "support/failure_text.h"
#include "support/fake_remote_dev_cli_path.h"
#include "support/manual_clock_run.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::remote;
using namespace quorrel::test;
using namespace std::chrono_literals;

namespace {

const QString kAgentToken = u"agent-secret-c1-5f2e"_s;
const QString kWorkspaceToken = u"ws-agent-secret-77aa"_s;
const QString kProject = u"org-1-p1"_s;

// Golden texts are written with ' for ", so that they stay readable as ordinary literals.
QByteArray golden(QString text)
{
    return text.replace(u'\'', u'"').toUtf8();
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

int modeOf(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}

class NoOpener final : public core::UrlOpener
{
public:
    QCoro::Task<bool> openUrl(QUrl) override { co_return false; }
};

// The local file system, recording every file written through it.
class RecordingFileSystem final : public core::FileSystem
{
public:
    struct Write
    {
        QString path;
        QByteArray content;
    };
    QList<Write> writes;
    QList<QByteArray> contentsWrittenTo(const QString &path) const
    {
        QList<QByteArray> contents;
        for (const Write &write : writes) {
            if (write.path == path)
                contents.append(write.content);
        }
        return contents;
    }
    int writesTo(const QString &path) const { return int(contentsWrittenTo(path).size()); }

    bool exists(const QString &path) const override { return m_files.exists(path); }
    core::FileKind kind(const QString &path) const override { return m_files.kind(path); }
    QStringList list(const QString &folder) const override { return m_files.list(folder); }
    QCoro::Task<core::FolderWalk> walk(QString folder, core::WalkOptions options) const override
    {
        return m_files.walk(std::move(folder), std::move(options));
    }
    QByteArray readFile(const QString &path) const override { return m_files.readFile(path); }
    void writeFileAtomically(const QString &path, const QByteArray &content,
                             core::FileAccess access) override
    {
        m_files.writeFileAtomically(path, content, access);
        writes.append({path, content});
    }
    void createFolders(const QString &path) override { m_files.createFolders(path); }
    void remove(const QString &path) override { m_files.remove(path); }
    bool removeIfEmpty(const QString &folder) override { return m_files.removeIfEmpty(folder); }
    void copyFile(const QString &source, const QString &destination) override
    {
        m_files.copyFile(source, destination);
    }
    QString createTemporaryFolder(const QString &parent, const QString &prefix) override
    {
        return m_files.createTemporaryFolder(parent, prefix);
    }
    void createSymbolicLink(const QString &target, const QString &link) override
    {
        m_files.createSymbolicLink(target, link);
    }
    void createJunction(const QString &target, const QString &link) override
    {
        m_files.createJunction(target, link);
    }
    void createHardLink(const QString &existing, const QString &link) override
    {
        m_files.createHardLink(existing, link);
    }
    QString linkTarget(const QString &path) const override { return m_files.linkTarget(path); }
    void ensureOwnerOnlyFolder(const QString &path) override
    {
        m_files.ensureOwnerOnlyFolder(path);
    }

private:
    core::LocalFileSystem m_files;
};

// The real desktop bridge, counting how the agent drives it.
struct CountingBridge
{
    NativeRemoteDesktopSidecar *real = nullptr;
    int starts = 0;
    int disposes = 0;
    QString address;
    // Runs once the bridge is up, before the agent goes on.
    std::function<void()> afterStart;

    bool running() const { return real->isRunning(); }
    WorkspaceAgentDesktopBridge hooks()
    {
        return {[this] {
                    ++starts;
                    address = real->start();
                    if (afterStart)
                        afterStart();
                    return address;
                },
                [this] {
                    ++disposes;
                    real->dispose();
                }};
    }
};

// Runs the task while the clock moves and the child and the sockets get real time.
template <typename T> T drive(ManualClock &clock, QCoro::Task<T> task)
{
    return runMovingClock(clock, std::move(task), 250ms, 800, 40ms);
}

void drive(ManualClock &clock, QCoro::Task<> task)
{
    auto wrapped = [](QCoro::Task<> inner) -> QCoro::Task<bool> {
        co_await inner;
        co_return true;
    }(std::move(task));
    drive(clock, std::move(wrapped));
}

workspace::WorkspaceProject project(const QString &id, const QString &root,
                                    std::optional<QString> accessLevel = std::nullopt)
{
    workspace::WorkspaceProject value;
    value.id = id;
    value.name = u"Project of "_s + id;
    value.slug = id;
    value.workspaceRoot = root;
    value.accessLevel = std::move(accessLevel);
    return value;
}

workspace::WorkspaceRepository repository(const QString &name, const QString &relativePath)
{
    workspace::WorkspaceRepository value;
    value.name = name;
    value.relativePath = relativePath;
    return value;
}

workspace::DeveloperWorkspaceSnapshot snapshotOf(QList<workspace::WorkspaceProject> projects)
{
    workspace::DeveloperWorkspaceSnapshot snapshot;
    snapshot.projects = std::move(projects);
    return snapshot;
}

QString clonePath(const QString &projectId)
{
    return u"/my/local-app/projects/"_s + projectId + u"/clone-repositories"_s;
}

QByteArray cloneList(const QString &cloneUrl)
{
    return golden(
        u"{'gitlabGroupPath':'group','repositories':[{'name':'api','cloneUrl':'%1'}]}"_s.arg(
            cloneUrl));
}

// One agent with everything it talks to.
struct Rig
{
    enum class Mode { workspace, cloud, localhost, allInterfaces };

    explicit Rig(Mode mode, bool withRoaming = true)
        : mode(mode)
        , port(freeLoopbackPort())
        , environment({{u"HOME"_s, dir.filePath(u"home"_s)}, {u"PATH"_s, u"/nonexistent"_s}},
                      core::MemoryEnvironment::Names::CaseSensitive)
        , session(bench.http, bench.credentials, bench.preferences, bench.clock, opener)
        , computers(session, bench.preferences, bench.credentials, bench.clock, info, paths)
        , context(files, paths)
        , config(bench.preferences, info, accessOf(mode), port)
        , resolver(runner, files, environment, bench.clock, workspace::ExecutableSearchRules::Posix)
        , cli(runner, files, environment, bench.clock, resolver,
              workspace::ExecutableSearchRules::Posix, nullptr, cliLimits(port))
        , gateway(bench.preferences, bench.clock)
        , sidecar(gateway, config, bench.clock, bridgeLimits())
    {
        bridge.real = &sidecar;
        paths.roaming = withRoaming ? dir.filePath(u"roaming"_s) : QString();
        paths.home = dir.filePath(u"home"_s);
        paths.temporary = dir.filePath(u"tmp"_s);
        QDir().mkpath(paths.home + u"/.local/bin"_s);
        QFile::link(fakeRemoteDevCliProgram(), paths.home + u"/.local/bin/tq"_s);
        writeFakeRemoteDevScenario(scenarioPath(), QJsonObject());
        qputenv(kFakeRemoteDevRecordVariable, QFile::encodeName(recordPath()));
        qputenv(kFakeRemoteDevScenarioVariable, QFile::encodeName(scenarioPath()));

        FixtureHttpServer &server = bench.server();
        server.route("GET", clonePath(kProject))
            .reply(FixtureReply::json(golden(
                u"{'gitlabGroupPath':'group','repositories':[{'name':'api','source':'gitlab',"
                "'gitlabPath':'group/api','componentType':'backend','techStack':'go',"
                "'readAccessScope':'team'},{'name':'web','cloneUrl':"
                "'https://gitlab.trelvix.com/group/web.git'},{'name':'docs'}]}"_s)));
        server.route("GET", u"/computer-agent/c1/config"_s)
            .reply(FixtureReply::json(golden(
                u"{'publicHostname':'c1.gateway.example','overviewUrl':'https://c1.gateway.example/x'}"_s)));
        server.route("GET", u"/workspace-agent/ws-42/config"_s)
            .reply(FixtureReply::json(golden(
                u"{'projects':[{'projectId':'org-1-p1','projectSlug':'org-1-p1','repositories':"
                "[{'name':'api','cloneUrl':'https://gitlab.trelvix.com/group/api.git'}]},"
                "{'projectId':'p-remote','projectSlug':'remote-only','size':1.5},"
                "{'projectId':'p-given','projectSlug':'given','workspaceRoot':'~/elsewhere/given'},"
                "{'projectId':'p-bad','projectSlug':'-rf'},'not-an-object'],"
                "'workspaceStartUrl':null,'overviewUrl':'https://overview.example/ws',"
                "'remoteDevelopmentBaseUrl':'https://"
                "ignored.example','publicHostname':'ws-42.example',"
                "'extra':{'n':1}}"_s)));

        if (mode == Mode::workspace) {
            writeRoamingFile(u"olmuth/workspace-context.json"_s,
                             golden(u"{'workspacePlatformId':' ws-42 ','backendUrl':'%1'}"_s.arg(
                                 bench.backend.backendUrl())));
            writeRoamingFile(u"olmuth/workspace-agent.token"_s,
                             " " + kWorkspaceToken.toUtf8() + "\n");
        }
        if (mode == Mode::cloud) {
            bench.preferences.presetString(u"developer_computer_id"_s, u"c1"_s);
            runTask(bench.credentials.write(u"developer_computer_agent_token"_s, kAgentToken));
        }
        agent = std::make_unique<WorkspaceAgentService>(
            context, config, cli, bridge.hooks(),
            [this]() -> account::AuthSessionService & { return session; },
            [this]() -> account::DeveloperComputerService & { return computers; }, files,
            environment, bench.clock);
    }
    ~Rig()
    {
        if (cli.hasProcess())
            drive(bench.clock, cli.stop());
        agent.reset();
        qunsetenv(kFakeRemoteDevRecordVariable);
        qunsetenv(kFakeRemoteDevScenarioVariable);
    }

    static RemoteDevelopmentNetworkAccess accessOf(Mode mode)
    {
        switch (mode) {
        case Mode::localhost:
            return RemoteDevelopmentNetworkAccess::localhost;
        case Mode::allInterfaces:
            return RemoteDevelopmentNetworkAccess::allInterfaces;
        default:
            return RemoteDevelopmentNetworkAccess::cloud;
        }
    }
    // Nothing listens on the VNC port here.
    static DesktopBridgeLimits bridgeLimits()
    {
        DesktopBridgeLimits limits;
        limits.vncPort = freeLoopbackPort();
        return limits;
    }
    static RemoteDevCliLimits cliLimits(quint16 port)
    {
        RemoteDevCliLimits limits;
        limits.port = port;
        return limits;
    }

    void signIn()
    {
        bearer = FixturePlatformBackend::makeJwt(bench.clock.now().addSecs(3600));
        core::Json tokens = core::Json::object();
        tokens["accessToken"] = core::toJsonString(bearer);
        runTask(session.storeTokens(tokens));
        runTask(session.refreshSession());
        runTask(session.selectOrganization(u"org-1"_s));
    }
    void writeRoamingFile(const QString &name, const QByteArray &content)
    {
        const QString path = paths.roaming + u'/' + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QString home() const { return paths.home; }
    QString configFolder() const { return paths.roaming + u"/olmuth"_s; }
    QString manifestPath() const { return configFolder() + u"/remote-development-projects.json"_s; }
    QString userContextPath() const
    {
        return configFolder() + u"/remote-development-auth/user.json"_s;
    }
    QString recordPath() const { return dir.filePath(u"record.jsonl"_s); }
    QString scenarioPath() const { return dir.filePath(u"scenario.json"_s); }
    QList<QJsonObject> cliStarts() const { return fakeRemoteDevEvents(recordPath(), u"start"); }
    // Every CLI child started so far has ended and is gone.
    bool everyChildEnded() const
    {
        QSet<qint64> ended;
        for (const QJsonObject &exit : fakeRemoteDevEvents(recordPath(), u"exit"))
            ended.insert(exit.value(u"pid"_s).toInteger());
        for (const QJsonObject &start : cliStarts()) {
            const qint64 pid = start.value(u"pid"_s).toInteger();
            if (!ended.contains(pid) || ::kill(pid_t(pid), 0) == 0)
                return false;
        }
        return true;
    }
    // The backend answers this call only after a while, so that a start waits there.
    void delayReply(const QString &path, const QByteArray &body)
    {
        bench.server().route("GET", path).clear().reply(FixtureReply::json(body).delayed(700ms));
    }
    // The CLI's child listens and got its first health check; the clock moves on in the
    // supervisor's poll steps meanwhile.
    bool waitForHealthCheck()
    {
        if (waitForFakeRemoteDevEvents(recordPath(), u"listening").isEmpty())
            return false;
        const auto polled = [this] {
            for (const QJsonObject &request : fakeRemoteDevEvents(recordPath(), u"request")) {
                if (request.value(u"path"_s).toString() == u"/health"_s)
                    return true;
            }
            return false;
        };
        for (int step = 0; step < 40 && !polled(); ++step) {
            bench.clock.advance(250ms);
            QTest::qWait(40);
        }
        return polled();
    }
    // Lets the event loop run, on real time alone, until the condition holds or 10 s passed.
    static bool waitFor(const std::function<bool()> &condition)
    {
        for (int round = 0; round < 500 && !condition(); ++round)
            QTest::qWait(20);
        return condition();
    }

    // The local project of the session with two repository folders, and one the user may not
    // clone.
    workspace::DeveloperWorkspaceSnapshot localSnapshot() const
    {
        workspace::WorkspaceProject own = project(kProject, home() + u"/workspace/org-1-p1"_s);
        own.repositories = {repository(u"api"_s, u"services/api"_s), repository(u"web"_s, {})};
        return snapshotOf({own, project(u"p-foreign"_s, home() + u"/workspace/foreign"_s)});
    }

    void start() { drive(bench.clock, agent->startLocalRemoteDevelopment()); }
    void stop() { drive(bench.clock, agent->stopLocalRemoteDevelopment()); }
    // Lets the debounce pass and the rewrite it starts finish.
    void settle(std::chrono::milliseconds time)
    {
        bench.clock.advance(time);
        for (int round = 0; round < 40; ++round)
            QCoreApplication::processEvents();
    }

    QTemporaryDir dir;
    Mode mode;
    quint16 port;
    BackendTestBench bench;
    NoOpener opener;
    core::FixedPlatformInfo info;
    core::FixedPlatformPaths paths;
    RecordingFileSystem files;
    core::MemoryEnvironment environment;
    account::AuthSessionService session;
    account::DeveloperComputerService computers;
    core::WorkspaceContextService context;
    RemoteDevelopmentConfigService config;
    core::QProcessRunner runner;
    workspace::ExecutableResolver resolver;
    RemoteDevCliService cli;
    RdpGatewaySettings gateway;
    NativeRemoteDesktopSidecar sidecar;
    CountingBridge bridge;
    QString bearer;
    std::unique_ptr<WorkspaceAgentService> agent;
};

} // namespace

Q_DECLARE_METATYPE(Rig::Mode)

// Where a start is when the stop comes.
enum class StopPoint { backendReply, bridgeUp, cliReadiness };
Q_DECLARE_METATYPE(StopPoint)

class TestWorkspaceAgent : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void localManifestAndUserContext();
    void workspaceManifestAsReceived();
    void cliInvocationPerIdentity_data();
    void cliInvocationPerIdentity();
    void identityErrors_data();
    void identityErrors();
    void unknownConfigFolderWritesNothing();
    void snapshotsAreDebounced();
    void overlappingRewritesRunInTurn();
    void credentialsInCloneUrls_data();
    void credentialsInCloneUrls();
    void concurrentStartsJoin();
    void unchangedSecondStartKeepsTheChild();
    void cliFailureDisposesTheBridge();
    void stopRemovesTheUserContext();
    void userContextIsRefreshed();
    void networkAccessChangeRestarts();
    void stopDuringStart_data();
    void stopDuringStart();
    void startRightAfterAStopRunsAfresh();
    void accessChangeDuringAStartRestartsIt();
    void agentEndingDuringItsFirstStart();
};

void TestWorkspaceAgent::initTestCase()
{
    QVERIFY2(QFile::exists(fakeRemoteDevCliProgram()), "the CLI stand-in is not built");
}

void TestWorkspaceAgent::localManifestAndUserContext()
{
    Rig rig(Rig::Mode::localhost);
    rig.signIn();
    QStringList log;
    const core::LogSubscription subscription = core::KxLogger::addListener(
        [&log](const core::LogRecord &record) { log << record.message; });

    // Handed in while stopped: nothing is written until the start.
    rig.agent->updateLocalSnapshot(rig.localSnapshot());
    rig.settle(1s);
    QVERIFY(rig.files.writes.isEmpty());

    rig.start();
    QVERIFY(rig.agent->isRunning());
    QCOMPARE(rig.files.writesTo(rig.manifestPath()), 1);

    const QString root = rig.home() + u"/workspace/org-1-p1"_s;
    QCOMPARE(
        readBytes(rig.manifestPath()),
        golden(u"{'projects':[{'projectId':'org-1-p1','projectSlug':'org-1-p1',"
               "'projectName':'Project of org-1-p1','workspaceRoot':'%1','repositories':["
               "{'name':'api','source':'gitlab','cloneUrl':"
               "'https://gitlab.trelvix.com/group/api.git','gitlabPath':'group/api',"
               "'componentType':'backend','techStack':'go','readAccessScope':'team',"
               "'relativePath':'services/api'},"
               "{'name':'web','source':'','cloneUrl':'https://gitlab.trelvix.com/group/web.git',"
               "'gitlabPath':null,'componentType':null,'techStack':null,'readAccessScope':null},"
               "{'name':'docs','source':'','cloneUrl':"
               "'https://gitlab.trelvix.com/group/docs.git','gitlabPath':null,"
               "'componentType':null,'techStack':null,'readAccessScope':null}]}],"
               "'extensionVSIX':"
               "'https://downloads.trelvix.com/releases/packages/zv-vscode/latest/zv-vscode.vsix',"
               "'gitlabBaseUrl':'https://gitlab.trelvix.com','organizationName':'Org One',"
               "'organizationSlug':'org-one','userName':'Ada Lovelace','publicHostname':''}"_s.arg(
                   root)));
    QCOMPARE(readBytes(rig.userContextPath()),
             golden(u"{'backendUrl':'%1','accessToken':'%2'}"_s.arg(rig.bench.backend.backendUrl(),
                                                                    rig.bearer)));

    // Owner-only: the manifest is the backend's configuration, user.json holds the bearer.
    QCOMPARE(modeOf(rig.manifestPath()), 0600);
    QCOMPARE(modeOf(rig.userContextPath()), 0600);
    QCOMPARE(modeOf(rig.configFolder() + u"/remote-development-auth"_s), 0700);
    // No agent configuration in the local access modes.
    QCOMPARE(rig.bench.server().requests("GET", u"/computer-agent/c1/config"_s).size(), 0);

    for (const QString &line : log) {
        QVERIFY2(!line.contains(rig.bearer), qPrintable(line));
        QVERIFY2(!line.contains(u"group/api"_s), qPrintable(line));
    }
    rig.stop();
}

void TestWorkspaceAgent::workspaceManifestAsReceived()
{
    Rig rig(Rig::Mode::workspace);
    // The context file makes it a workspace; the local project lends its folder.
    workspace::WorkspaceProject local = project(kProject, u"/srv/projects/p1"_s);
    drive(rig.bench.clock, rig.agent->startIfNeeded(snapshotOf({local})));
    QVERIFY(rig.agent->isRunning());

    const QString home = rig.home();
    QCOMPARE(readBytes(rig.manifestPath()),
             golden(u"{'projects':[{'projectId':'org-1-p1','projectSlug':'org-1-p1','repositories':"
                    "[{'name':'api','cloneUrl':'https://gitlab.trelvix.com/group/api.git'}],"
                    "'workspaceRoot':'/srv/projects/p1'},"
                    "{'projectId':'p-remote','projectSlug':'remote-only','size':1.5,"
                    "'workspaceRoot':'%1/workspace/remote-only'},"
                    "{'projectId':'p-given','projectSlug':'given','workspaceRoot':"
                    "'%1/elsewhere/given'},'not-an-object'],"
                    "'workspaceStartUrl':null,'overviewUrl':'https://overview.example/ws',"
                    "'remoteDevelopmentBaseUrl':'https://ignored.example',"
                    "'publicHostname':'ws-42.example','extra':{'n':1}}"_s.arg(home)));
    QCOMPARE(modeOf(rig.manifestPath()), 0600);
    QVERIFY(!QFile::exists(rig.userContextPath()));

    const QList<RecordedRequest> requests =
        rig.bench.server().requests("GET", u"/workspace-agent/ws-42/config"_s);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().header("X-Workspace-Agent-Token"), kWorkspaceToken.toUtf8());
    QVERIFY(!requests.first().hasHeader("Authorization"));
    QCOMPARE(rig.config.cloudOverviewUrl().value_or(QString()), u"https://overview.example/ws"_s);
    QCOMPARE(rig.config.cloudPublicHostname().value_or(QString()), u"ws-42.example"_s);
    rig.stop();
}

void TestWorkspaceAgent::cliInvocationPerIdentity_data()
{
    QTest::addColumn<Rig::Mode>("mode");
    QTest::addColumn<QString>("host");
    QTest::newRow("workspace") << Rig::Mode::workspace << u"127.0.0.1"_s;
    QTest::newRow("cloud") << Rig::Mode::cloud << u"127.0.0.1"_s;
    QTest::newRow("localhost") << Rig::Mode::localhost << u"127.0.0.1"_s;
    QTest::newRow("all interfaces") << Rig::Mode::allInterfaces << u"0.0.0.0"_s;
}

void TestWorkspaceAgent::cliInvocationPerIdentity()
{
    QFETCH(Rig::Mode, mode);
    QFETCH(QString, host);
    Rig rig(mode);
    rig.signIn();
    rig.agent->updateLocalSnapshot(rig.localSnapshot());
    rig.start();
    QVERIFY(rig.agent->isRunning());
    QCOMPARE(rig.bridge.starts, 1);

    const QList<QJsonObject> starts = rig.cliStarts();
    QCOMPARE(starts.size(), 1);
    QStringList arguments;
    for (const QJsonValue &argument : starts.first().value(u"arguments"_s).toArray())
        arguments << argument.toString();
    const bool local = mode == Rig::Mode::localhost || mode == Rig::Mode::allInterfaces;
    QStringList expected{u"remote-dev"_s,      u"up"_s,
                         u"--manage"_s,        u"--stdio-lifetime"_s,
                         u"--projects-file"_s, rig.manifestPath(),
                         u"--listen"_s,        host + u':' + QString::number(rig.port)};
    if (local)
        expected << u"--local-only"_s;
    expected << u"--native-sidecar"_s << rig.bridge.address;
    QCOMPARE(arguments, expected);

    QJsonObject environment{{u"TQ_BACKEND_URL"_s, rig.bench.backend.backendUrl()},
                            {u"TQ_WORKSPACE_ID"_s, QString()},
                            {u"TQ_COMPUTER_ID"_s, QString()},
                            {u"TQ_WORKSPACE_AGENT_TOKEN"_s, QString()},
                            {u"TQ_COMPUTER_AGENT_TOKEN"_s, QString()}};
    if (mode == Rig::Mode::workspace) {
        environment[u"TQ_WORKSPACE_ID"_s] = u"ws-42"_s;
        environment[u"TQ_WORKSPACE_AGENT_TOKEN"_s] = kWorkspaceToken;
    } else if (mode == Rig::Mode::cloud) {
        environment[u"TQ_COMPUTER_ID"_s] = u"c1"_s;
        environment[u"TQ_COMPUTER_AGENT_TOKEN"_s] = kAgentToken;
    } else {
        environment[u"TQ_USER_CONTEXT_FILE"_s] = rig.userContextPath();
    }
    QCOMPARE(starts.first().value(u"environment"_s).toObject(), environment);
    QCOMPARE(QFile::exists(rig.userContextPath()), local);

    if (mode == Rig::Mode::cloud) {
        const QList<RecordedRequest> requests =
            rig.bench.server().requests("GET", u"/computer-agent/c1/config"_s);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().header("X-Computer-Agent-Token"), kAgentToken.toUtf8());
        QVERIFY(
            readBytes(rig.manifestPath()).endsWith("\"publicHostname\":\"c1.gateway.example\"}"));
        QCOMPARE(rig.config.cloudOverviewUrl().value_or(QString()),
                 u"https://c1.gateway.example/x"_s);
    }
    rig.stop();
}

void TestWorkspaceAgent::identityErrors_data()
{
    QTest::addColumn<Rig::Mode>("mode");
    QTest::addColumn<QByteArray>("context"); // workspace mode: the context file
    QTest::addColumn<QByteArray>("token");   // workspace mode: the token file
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("failure");
    const QString accessMissing = workspace_agent_texts::accessMissing.toString();
    QTest::newRow("workspace without a platform id")
        << Rig::Mode::workspace << QByteArray("{\"workspacePlatformId\":\"  \"}")
        << QByteArray("token") << true << accessMissing;
    QTest::newRow("workspace with a blank token")
        << Rig::Mode::workspace << QByteArray("{\"workspacePlatformId\":\"ws-42\"}")
        << QByteArray(" \n") << true << accessMissing;
    QTest::newRow("cloud without a registration")
        << Rig::Mode::cloud << QByteArray() << QByteArray() << true
        << workspace_agent_texts::computerNotSetUp.toString();
    QTest::newRow("localhost signed out") << Rig::Mode::localhost << QByteArray() << QByteArray()
                                          << false << workspace_agent_texts::signInFirst.toString();
}

void TestWorkspaceAgent::identityErrors()
{
    QFETCH(Rig::Mode, mode);
    QFETCH(QByteArray, context);
    QFETCH(QByteArray, token);
    QFETCH(bool, signedIn);
    QFETCH(QString, failure);
    Rig rig(mode);
    if (mode == Rig::Mode::workspace) {
        rig.writeRoamingFile(u"olmuth/workspace-context.json"_s, context);
        rig.writeRoamingFile(u"olmuth/workspace-agent.token"_s, token);
    }
    if (mode == Rig::Mode::cloud) {
        rig.bench.preferences.presetString(u"developer_computer_id"_s, QString());
    }
    if (signedIn)
        rig.signIn();

    QCOMPARE(failureOf([&] { rig.start(); }), failure);
    QVERIFY(!rig.agent->isStarted());
    QVERIFY(rig.cliStarts().isEmpty());
    QCOMPARE(rig.bridge.starts, 0);
    QVERIFY(!QFile::exists(rig.userContextPath()));
    // Only the signed-out case gets as far as the manifest, which stays.
    QCOMPARE(QFile::exists(rig.manifestPath()), mode == Rig::Mode::localhost);
}

void TestWorkspaceAgent::unknownConfigFolderWritesNothing()
{
    Rig rig(Rig::Mode::localhost, false);
    rig.signIn();
    rig.agent->updateLocalSnapshot(rig.localSnapshot());
    QCOMPARE(failureOf([&] { rig.start(); }),
             workspace_agent_texts::configFolderUnknown.toString());
    QVERIFY(rig.files.writes.isEmpty());
    QVERIFY(!QFile::exists(u"/remote-development-projects.json"_s));
    QVERIFY(!QFile::exists(u"/remote-development-auth"_s));
    QVERIFY(rig.cliStarts().isEmpty());
}

void TestWorkspaceAgent::snapshotsAreDebounced()
{
    Rig rig(Rig::Mode::localhost);
    rig.signIn();
    rig.agent->updateLocalSnapshot(rig.localSnapshot());
    rig.start();
    QCOMPARE(rig.files.writesTo(rig.manifestPath()), 1);

    // Two snapshots within the debounce time: one rewrite, with the later one.
    workspace::DeveloperWorkspaceSnapshot renamed = rig.localSnapshot();
    renamed.projects[0].name = u"First rename"_s;
    rig.agent->updateLocalSnapshot(renamed);
    rig.settle(150ms);
    renamed.projects[0].name = u"Second rename"_s;
    rig.agent->updateLocalSnapshot(renamed);
    rig.settle(150ms);
    QCOMPARE(rig.files.writesTo(rig.manifestPath()), 1);
    rig.settle(100ms);
    QCOMPARE(rig.files.writesTo(rig.manifestPath()), 2);
    QVERIFY(readBytes(rig.manifestPath()).contains("\"projectName\":\"Second rename\""));

    // The same projects again: nothing to write.
    rig.agent->updateLocalSnapshot(renamed);
    rig.settle(250ms);
    QCOMPARE(rig.files.writesTo(rig.manifestPath()), 2);

    // Stopped: snapshots are kept, not written.
    rig.stop();
    renamed.projects[0].name = u"After the stop"_s;
    rig.agent->updateLocalSnapshot(renamed);
    rig.settle(1s);
    QCOMPARE(rig.files.writesTo(rig.manifestPath()), 2);
    QCOMPARE(rig.agent->localProjects().first().name, u"After the stop"_s);
}

void TestWorkspaceAgent::overlappingRewritesRunInTurn()
{
    Rig rig(Rig::Mode::localhost);
    rig.signIn();
    rig.agent->updateLocalSnapshot(rig.localSnapshot());
    rig.start();

    // A second project whose clone list arrives late keeps the first rewrite waiting.
    rig.bench.server()
        .route("GET", clonePath(u"org-1-p2"_s))
        .reply(FixtureReply::json(cloneList(u"https://gitlab.trelvix.com/group/late.git"_s))
                   .delayed(400ms));
    workspace::DeveloperWorkspaceSnapshot two = rig.localSnapshot();
    two.projects.append(project(u"org-1-p2"_s, rig.home() + u"/workspace/p2"_s, u"developer"_s));
    rig.agent->updateLocalSnapshot(two);
    rig.settle(250ms);
    QTRY_COMPARE_WITH_TIMEOUT(rig.bench.server().requests("GET", clonePath(u"org-1-p2"_s)).size(),
                              1, 10000);

    // Meanwhile the second project goes again: that rewrite needs no backend, and must still
    // come after the first.
    rig.agent->updateLocalSnapshot(rig.localSnapshot());
    rig.settle(250ms);
    QTRY_COMPARE_WITH_TIMEOUT(rig.files.writesTo(rig.manifestPath()), 3, 10000);
    const QList<QByteArray> written = rig.files.contentsWrittenTo(rig.manifestPath());
    QVERIFY(written[1].contains("late.git"));
    QCOMPARE(written[2], written[0]);
    QCOMPARE(readBytes(rig.manifestPath()), written[0]);
    rig.stop();
}

void TestWorkspaceAgent::credentialsInCloneUrls_data()
{
    QTest::addColumn<Rig::Mode>("mode");
    QTest::addColumn<QString>("cloneUrl");
    QTest::newRow("user and password")
        << Rig::Mode::localhost << u"https://ada:secret@gitlab.trelvix.com/group/x.git"_s;
    QTest::newRow("token as user")
        << Rig::Mode::localhost << u"https://glpat-abc123@gitlab.trelvix.com/group/x.git"_s;
    QTest::newRow("percent-encoded user")
        << Rig::Mode::localhost << u"https://%61da%3Asecret@gitlab.trelvix.com/group/x.git"_s;
    QTest::newRow("encoded at sign")
        << Rig::Mode::localhost << u"https://oauth2%40gitlab.trelvix.com/group/x.git"_s;
    QTest::newRow("upper-case scheme, blanks")
        << Rig::Mode::localhost << u"  HTTPS://token@gitlab.trelvix.com/group/x.git"_s;
    QTest::newRow("workspace configuration")
        << Rig::Mode::workspace << u"https://oauth2:glpat-1@gitlab.trelvix.com/group/x.git"_s;
}

void TestWorkspaceAgent::credentialsInCloneUrls()
{
    QFETCH(Rig::Mode, mode);
    QFETCH(QString, cloneUrl);
    Rig rig(mode);
    rig.signIn();
    rig.agent->updateLocalSnapshot(rig.localSnapshot());
    rig.start();
    const QByteArray before = readBytes(rig.manifestPath());
    QVERIFY(!before.isEmpty());
    rig.stop();

    if (mode == Rig::Mode::workspace) {
        rig.bench.server()
            .route("GET", u"/workspace-agent/ws-42/config"_s)
            .clear()
            .reply(FixtureReply::json(
                golden(u"{'projects':[{'projectId':'x','projectSlug':'x','repositories':"
                       "[{'name':'x','cloneUrl':'%1'}]}]}"_s.arg(cloneUrl))));
    } else {
        rig.bench.server()
            .route("GET", clonePath(u"org-1-p2"_s))
            .reply(FixtureReply::json(cloneList(cloneUrl)));
        workspace::DeveloperWorkspaceSnapshot two = rig.localSnapshot();
        two.projects.append(
            project(u"org-1-p2"_s, rig.home() + u"/workspace/p2"_s, u"developer"_s));
        rig.agent->updateLocalSnapshot(two);
    }
    QCOMPARE(failureOf([&] { rig.start(); }),
             workspace_agent_texts::credentialsInCloneUrl.toString());
    QCOMPARE(readBytes(rig.manifestPath()), before);
    QVERIFY(!rig.agent->isStarted());
    QCOMPARE(rig.cliStarts().size(), 1);
}

void TestWorkspaceAgent::concurrentStartsJoin()
{
    Rig rig(Rig::Mode::cloud);
    rig.signIn();
    rig.agent->updateLocalSnapshot(rig.localSnapshot());
    auto both = [](WorkspaceAgentService &agent) -> QCoro::Task<> {
        QCoro::Task<> first = agent.startLocalRemoteDevelopment();
        QCoro::Task<> second = agent.startLocalRemoteDevelopment();
        co_await first;
        co_await second;
    };
    drive(rig.bench.clock, both(*rig.agent));
    QVERIFY(rig.agent->isRunning());
    QCOMPARE(rig.cliStarts().size(), 1);
    QCOMPARE(rig.bridge.starts, 1);
    QCOMPARE(rig.files.writesTo(rig.manifestPath()), 1);
    QCOMPARE(rig.bench.server().requests("GET", u"/computer-agent/c1/config"_s).size(), 1);
    rig.stop();
}

void TestWorkspaceAgent::unchangedSecondStartKeepsTheChild()
{
    Rig rig(Rig::Mode::localhost);
    rig.signIn();
    rig.agent->updateLocalSnapshot(rig.localSnapshot());
    rig.start();
    const RemoteDevCliInvocation invocation = rig.cli.invocation().value();
    const int generation = rig.cli.generation();
    const QString bridgeAddress = rig.bridge.address;
    QVERIFY(bridgeAddress.startsWith(u"http://127.0.0.1:"_s));
    QVERIFY(invocation.arguments.contains(bridgeAddress));

    rig.start();
    QVERIFY(rig.agent->isRunning());
    QCOMPARE(rig.cliStarts().size(), 1);
    QCOMPARE(rig.cli.generation(), generation);
    QCOMPARE(rig.cli.invocation().value(), invocation);
    QVERIFY(rig.bridge.running());
    QCOMPARE(rig.bridge.address, bridgeAddress);
    QCOMPARE(rig.bridge.disposes, 0);
    QCOMPARE(rig.files.writesTo(rig.manifestPath()), 1);
    QCOMPARE(rig.files.writesTo(rig.userContextPath()), 1);
    // The clone list came from the cache.
    QCOMPARE(rig.bench.server().requests("GET", clonePath(kProject)).size(), 1);
    rig.stop();
}

void TestWorkspaceAgent::cliFailureDisposesTheBridge()
{
    Rig rig(Rig::Mode::localhost);
    rig.signIn();
    QVERIFY(writeFakeRemoteDevScenario(rig.scenarioPath(), QJsonObject{{u"exitCode"_s, 7}}));
    QCOMPARE(failureOf([&] { rig.start(); }),
             u"Trelvix Remote-Entwicklung wurde beendet (CLI-Code 7). Bitte die CLI "
             "aktualisieren und erneut starten."_s);
    QVERIFY(!rig.agent->isStarted());
    QCOMPARE(rig.bridge.starts, 1);
    QCOMPARE(rig.bridge.disposes, 1);
    QVERIFY(!rig.bridge.running());
    // What was written before stays.
    QVERIFY(QFile::exists(rig.manifestPath()));
    QVERIFY(QFile::exists(rig.userContextPath()));
}

void TestWorkspaceAgent::stopRemovesTheUserContext()
{
    Rig rig(Rig::Mode::localhost);
    rig.signIn();
    rig.start();
    QVERIFY(QFile::exists(rig.userContextPath()));

    rig.stop();
    QVERIFY(!rig.cli.hasProcess());
    QVERIFY(!rig.agent->isStarted());
    QVERIFY(!QFile::exists(rig.userContextPath()));
    QVERIFY(QFile::exists(rig.manifestPath()));
    QCOMPARE(rig.bridge.disposes, 1);
    QVERIFY(!rig.bridge.running());
    QVERIFY(!rig.computers.isHeartbeatRunning());

    // The same content, written again.
    rig.start();
    QCOMPARE(rig.files.writesTo(rig.userContextPath()), 2);
    QVERIFY(QFile::exists(rig.userContextPath()));
    QCOMPARE(rig.files.writesTo(rig.manifestPath()), 1);
    rig.stop();
}

void TestWorkspaceAgent::userContextIsRefreshed()
{
    Rig rig(Rig::Mode::localhost);
    rig.signIn();
    rig.start();
    const qsizetype accountLoads = rig.bench.server().requests("GET", u"/auth/me"_s).size();

    // A new bearer arrives; the next refresh writes it.
    const QString renewed = FixturePlatformBackend::makeJwt(rig.bench.clock.now().addSecs(7200));
    core::Json tokens = core::Json::object();
    tokens["accessToken"] = core::toJsonString(renewed);
    runTask(rig.session.storeTokens(tokens));
    rig.settle(29s);
    QVERIFY(!readBytes(rig.userContextPath()).contains(renewed.toUtf8()));
    rig.settle(1s);
    QTRY_VERIFY_WITH_TIMEOUT(readBytes(rig.userContextPath()).contains(renewed.toUtf8()), 10000);
    QVERIFY(rig.bench.server().requests("GET", u"/auth/me"_s).size() > accountLoads);
    QCOMPARE(modeOf(rig.userContextPath()), 0600);

    // Stopped: no more refreshes.
    rig.stop();
    const qsizetype loadsAtStop = rig.bench.server().requests("GET", u"/auth/me"_s).size();
    rig.settle(90s);
    QCOMPARE(rig.bench.server().requests("GET", u"/auth/me"_s).size(), loadsAtStop);
    QVERIFY(!QFile::exists(rig.userContextPath()));
}

void TestWorkspaceAgent::networkAccessChangeRestarts()
{
    Rig rig(Rig::Mode::localhost);
    rig.signIn();
    rig.start();
    drive(rig.bench.clock,
          rig.config.setNetworkAccess(RemoteDevelopmentNetworkAccess::allInterfaces));
    drive(rig.bench.clock, rig.agent->restartForNetworkAccessChange(rig.localSnapshot()));
    QVERIFY(rig.agent->isRunning());
    QCOMPARE(rig.agent->localProjects().size(), 2);
    const QList<QJsonObject> starts = rig.cliStarts();
    QCOMPARE(starts.size(), 2);
    const QJsonArray arguments = starts.last().value(u"arguments"_s).toArray();
    QVERIFY(arguments.contains(QJsonValue(u"0.0.0.0:"_s + QString::number(rig.port))));

    // Not started: the change starts nothing.
    rig.stop();
    drive(rig.bench.clock, rig.agent->restartForNetworkAccessChange(rig.localSnapshot()));
    QVERIFY(!rig.agent->isStarted());
    QVERIFY(!rig.cli.hasProcess());
    QCOMPARE(rig.cliStarts().size(), 2);
}

void TestWorkspaceAgent::stopDuringStart_data()
{
    QTest::addColumn<Rig::Mode>("mode");
    QTest::addColumn<StopPoint>("point");
    QTest::newRow("clone list pending") << Rig::Mode::localhost << StopPoint::backendReply;
    QTest::newRow("agent configuration pending") << Rig::Mode::cloud << StopPoint::backendReply;
    QTest::newRow("bridge up, CLI not spawned") << Rig::Mode::localhost << StopPoint::bridgeUp;
    QTest::newRow("CLI not ready, local") << Rig::Mode::localhost << StopPoint::cliReadiness;
    QTest::newRow("CLI not ready, workspace") << Rig::Mode::workspace << StopPoint::cliReadiness;
}

void TestWorkspaceAgent::stopDuringStart()
{
    QFETCH(Rig::Mode, mode);
    QFETCH(StopPoint, point);
    Rig rig(mode);
    rig.signIn();
    rig.agent->updateLocalSnapshot(rig.localSnapshot());
    const int timersBefore = rig.bench.clock.activeTimerCount();
    const bool local = mode == Rig::Mode::localhost;

    const QString pending =
        mode == Rig::Mode::cloud ? u"/computer-agent/c1/config"_s : clonePath(kProject);
    if (point == StopPoint::backendReply) {
        rig.delayReply(pending, mode == Rig::Mode::cloud
                                    ? golden(u"{'publicHostname':'c1.gateway.example'}"_s)
                                    : cloneList(u"https://gitlab.trelvix.com/group/api.git"_s));
    }
    if (point == StopPoint::cliReadiness)
        QVERIFY(
            writeFakeRemoteDevScenario(rig.scenarioPath(), QJsonObject{{u"healthCode"_s, 503}}));
    std::optional<QCoro::Task<>> stopping;
    if (point == StopPoint::bridgeUp) {
        rig.bridge.afterStart = [&rig, &stopping] {
            if (!stopping)
                stopping.emplace(rig.agent->stopLocalRemoteDevelopment());
        };
    }

    QCoro::Task<QString> first = outcomeOf(rig.agent->startLocalRemoteDevelopment());
    switch (point) {
    case StopPoint::backendReply:
        QVERIFY(
            Rig::waitFor([&] { return rig.bench.server().requests("GET", pending).size() == 1; }));
        rig.stop();
        break;
    case StopPoint::bridgeUp:
        break;
    case StopPoint::cliReadiness:
        QVERIFY(rig.waitForHealthCheck());
        rig.stop();
        break;
    }
    QCOMPARE(drive(rig.bench.clock, std::move(first)), kCliStartAbortedText.toString());
    if (stopping)
        drive(rig.bench.clock, std::move(*stopping));
    rig.bridge.afterStart = nullptr;

    // Nothing of the start is left: no child came up after the stop, and the one that had
    // come up is gone.
    const qsizetype startsAtStop = point == StopPoint::cliReadiness ? 1 : 0;
    const int bridgeStartsAtStop = point == StopPoint::backendReply ? 0 : 1;
    rig.settle(90s);
    QCOMPARE(rig.cliStarts().size(), startsAtStop);
    QVERIFY(rig.everyChildEnded());
    QVERIFY(!rig.cli.hasProcess());
    QVERIFY(!rig.agent->isRunning());
    QVERIFY(!rig.agent->isStarted());
    QCOMPARE(rig.bridge.starts, bridgeStartsAtStop);
    QVERIFY(!rig.bridge.running());
    QVERIFY(!QFile::exists(rig.userContextPath()));
    QCOMPARE(rig.bench.clock.activeTimerCount(), timersBefore);

    // The next start is an ordinary one.
    QVERIFY(writeFakeRemoteDevScenario(rig.scenarioPath(), QJsonObject()));
    rig.start();
    QVERIFY(rig.agent->isRunning());
    QVERIFY(rig.agent->isStarted());
    QCOMPARE(rig.cliStarts().size(), startsAtStop + 1);
    QCOMPARE(rig.bridge.starts, bridgeStartsAtStop + 1);
    QVERIFY(rig.bridge.running());
    QVERIFY(rig.cli.invocation().value().arguments.contains(rig.bridge.address));
    QCOMPARE(QFile::exists(rig.userContextPath()), local);
    rig.stop();
    QVERIFY(rig.everyChildEnded());
    QVERIFY(!rig.bridge.running());
}

namespace {

// A local start that waits for the backend's clone list, which the test answers later.
QCoro::Task<QString> startHeldAtTheCloneList(Rig &rig)
{
    rig.signIn();
    rig.agent->updateLocalSnapshot(rig.localSnapshot());
    rig.delayReply(clonePath(kProject), cloneList(u"https://gitlab.trelvix.com/group/api.git"_s));
    return outcomeOf(rig.agent->startLocalRemoteDevelopment());
}

} // namespace

void TestWorkspaceAgent::startRightAfterAStopRunsAfresh()
{
    Rig rig(Rig::Mode::localhost);
    QCoro::Task<QString> first = startHeldAtTheCloneList(rig);
    QVERIFY(Rig::waitFor(
        [&] { return rig.bench.server().requests("GET", clonePath(kProject)).size() == 1; }));
    rig.stop();

    // The overtaken start still waits for the backend; the new one does not join it.
    QCOMPARE(drive(rig.bench.clock, outcomeOf(rig.agent->startLocalRemoteDevelopment())),
             noFailure());
    QCOMPARE(drive(rig.bench.clock, std::move(first)), kCliStartAbortedText.toString());
    QVERIFY(rig.agent->isRunning());
    QVERIFY(rig.agent->isStarted());
    QCOMPARE(rig.cliStarts().size(), 1);
    QCOMPARE(rig.bridge.starts, 1);
    QVERIFY(rig.bridge.running());
    QVERIFY(QFile::exists(rig.userContextPath()));
    rig.stop();
    QVERIFY(rig.everyChildEnded());
}

void TestWorkspaceAgent::accessChangeDuringAStartRestartsIt()
{
    Rig rig(Rig::Mode::localhost);
    QCoro::Task<QString> first = startHeldAtTheCloneList(rig);
    QVERIFY(Rig::waitFor(
        [&] { return rig.bench.server().requests("GET", clonePath(kProject)).size() == 1; }));

    drive(rig.bench.clock,
          rig.config.setNetworkAccess(RemoteDevelopmentNetworkAccess::allInterfaces));
    drive(rig.bench.clock, rig.agent->restartForNetworkAccessChange(rig.localSnapshot()));
    QCOMPARE(drive(rig.bench.clock, std::move(first)), kCliStartAbortedText.toString());
    QVERIFY(rig.agent->isRunning());
    // One child only, with the new access.
    const QList<QJsonObject> starts = rig.cliStarts();
    QCOMPARE(starts.size(), 1);
    const QJsonArray arguments = starts.first().value(u"arguments"_s).toArray();
    QVERIFY(arguments.contains(QJsonValue(u"0.0.0.0:"_s + QString::number(rig.port))));
    rig.stop();
    QVERIFY(rig.everyChildEnded());
}

void TestWorkspaceAgent::agentEndingDuringItsFirstStart()
{
    Rig rig(Rig::Mode::localhost);
    rig.signIn();
    QVERIFY(writeFakeRemoteDevScenario(rig.scenarioPath(), QJsonObject{{u"healthCode"_s, 503}}));
    QCoro::Task<QString> first = outcomeOf(rig.agent->startLocalRemoteDevelopment());
    QVERIFY(rig.waitForHealthCheck());
    QVERIFY(rig.bridge.running());

    rig.agent.reset();
    QVERIFY(!rig.bridge.running());
    QCOMPARE(waitForFakeRemoteDevEvents(rig.recordPath(), u"exit", 1).size(), 1);
    QVERIFY(drive(rig.bench.clock, std::move(first)) != noFailure());
    QTRY_VERIFY_WITH_TIMEOUT(rig.everyChildEnded(), 10000);
    QVERIFY(!rig.cli.hasProcess());
    QCOMPARE(rig.cliStarts().size(), 1);
}

QTEST_GUILESS_MAIN(TestWorkspaceAgent)
#include "tst_workspace_agent.moc"
