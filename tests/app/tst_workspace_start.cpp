/*
 * Tests the workspace agent bootstrap that runs before any UI when the program starts in a cloud
 * workspace. The first tests drive bootstrapWorkspaceAgentBeforeUi over FakeStartupServices built
 * from a StartupFixture. They compare the recorded list of calls with the expected order for each
 * combination of platform id, token file, earlier sign-in and session outcome, and they check that
 * a failing step is logged once and then swallowed. The later tests use RealStart, which registers
 * the real singletons over a test platform in a temporary home and points the build settings at a
 * FixturePlatformBackend. This lets them check the requests that actually reach the backend, the
 * token file on disk and the session's state. A log listener added in init collects error records,
 * and cleanup cancels it and clears the tool-install failure hook and the brightness source.
 */
#include "startup_fakes.h"
#include "test_platform.h"

#include "app/register_singletons.h"
#include "app/startup/registry_startup_services.h"
#include "app/startup/workspace_start.h"

#include "account/auth_session_service.h"
#include "core/build_settings.h"
#include "core/errors.h"
#include "core/logging/kx_logger.h"
#include "core/service_registry.h"
#include "core/ui/app_colors.h"
#include "remote/workspace_agent_service.h"
#include "workspace/tool_install_queue.h"

#include "support/coro_test.h"
#include "support/fixture_platform_backend.h"

#include <nlohmann/json.hpp>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::test;

namespace {

// The text the bootstrap logs when one of its steps throws; every failure test expects exactly
// this message on the error record.
const QString kBootstrapFailed =
    u"[main] Workspace agent pre-UI bootstrap failed; StartupScreen may retry"_s;
// The device id as the fakes record it; it appears as the second argument of each expected
// exchange call.
const QString kDevice = u"DEV-PC-ada-local-client"_s;
// The token file under roaming/olmuth that the real tests write and later look for.
const QString kTokenFile = u"workspace-bootstrap.token"_s;

// The start over the real registry, session and files in a temporary home, against the fixture
// backend. The build settings name the given backend address, or the fixture's without one.
struct RealStart
{
    explicit RealStart(const QString &builtInBackend = {})
        : settings(core::BuildSettings::current()
                       .with(core::kBackendBaseUrlKey,
                             builtInBackend.isEmpty() ? backend.backendUrl() : builtInBackend)
                       .with(core::kCrashReportDsnKey, core::kNotConfigured))
    {}

    QString platformFile(const QString &name) const
    {
        return home.filePath(u"roaming/olmuth/"_s + name);
    }

    // Creates the platform folder if needed; returns false when the folder cannot be made, the
    // file cannot be opened, or fewer bytes are written than given.
    bool writePlatformFile(const QString &name, const QByteArray &content) const
    {
        if (!QDir().mkpath(home.filePath(u"roaming/olmuth"_s)))
            return false;
        QFile file(platformFile(name));
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }

    // The registration the program's start does, over a platform in the home folder.
    bool registerServices()
    {
        // bootstrap dereferences platform, so registerServices must run before it.
        platform = makeTestPlatform(handles, localPlatformOptions(home));
        return runTask(app::registerSingletons({}, *platform, registry));
    }

    bool bootstrap()
    {
        // Built over the same registry and platform, so the bootstrap sees the services that
        // registerServices put in.
        services = std::make_unique<app::RegistryStartupServices>(registry, *platform);
        return runTask(app::bootstrapWorkspaceAgentBeforeUi(*services));
    }

    QTemporaryDir home;
    FixturePlatformBackend backend;
    // Const and held for the object's lifetime, so the override covers registration, the bootstrap
    // and every check that follows.
    const core::BuildSettingsOverride settings;
    TestPlatformHandles handles;
    std::unique_ptr<app::AppPlatform> platform;
    core::ServiceRegistry registry;
    std::unique_ptr<app::RegistryStartupServices> services;
};

} // namespace

// The pre-UI bootstrap of a cloud workspace, first over the recording start-up ports (order of
// the steps, failures), then over the real registry, session and files against the fixture
// backend (the bootstrap token file in a temporary folder).
class TestWorkspaceStart final : public QObject
{
    Q_OBJECT

private:
    // Only records at error level; the listener drops everything else.
    QList<core::LogRecord> m_logs;
    // Kept so that cleanup can cancel this test's listener before the next test adds its own.
    core::LogSubscription m_subscription;

private slots:
    void init()
    {
        m_logs.clear();
        m_subscription = core::KxLogger::addListener([this](const core::LogRecord &record) {
            if (record.level == core::LogLevel::Error)
                m_logs.append(record);
        });
    }
    void cleanup()
    {
        m_subscription.cancel();
        // Clears the process-wide hook and brightness source so that nothing set during one test
        // carries over into the next.
        workspace::setToolInstallFailureHook({});
        core::AppColors::setSystemBrightnessSource(nullptr);
    }

    void stepsInOrder_data()
    {
        // stepsInOrder tests isNull, so a null string gives local mode with only the token file,
        // while "   " is a workspace whose id is blank.
        QTest::addColumn<QString>("platformId"); // null: local mode
        // The raw file content; nullopt means no token file at all.
        QTest::addColumn<std::optional<QByteArray>>("token");
        QTest::addColumn<bool>("signedInBefore");
        QTest::addColumn<bool>("bootstrapAccepted");
        QTest::addColumn<bool>("savedSessionRestores");
        QTest::addColumn<QStringList>("calls");
        // Only meaningful when a token is given: the expected existence of the file is
        // token.has_value() && tokenFileStays.
        QTest::addColumn<bool>("tokenFileStays");

        const QString configure = u"configureWorkspaceBackendUrl"_s;
        const QString exchange = u"restoreWorkspaceBootstrapSession(tok-1, %1)"_s.arg(kDevice);
        const QString select = u"selectOrganizationForWorkspacePlatformId(ws-42)"_s;
        const QString defaults = u"ensureWorkspaceDefaults"_s;
        const QString snapshot = u"loadSnapshot(org-1, 1 projects)"_s;
        // The agent start records the workspace root taken from the snapshot; the line
        // startWithout below is used when no snapshot was loaded.
        const QString startWithSnapshot = u"startIfNeeded(C:/Users/ada/workspace)"_s;
        const QString startWithout = u"startIfNeeded(none)"_s;
        const QString restore = u"restoreSession"_s;
        const auto token = [](const char *text) { return std::optional<QByteArray>(text); };

        // Without a platform id no step runs at all, and the token file is left in place.
        QTest::newRow("local mode: nothing")
            << QString() << token("tok-1") << false << true << true << QStringList() << true;
        // " tok-1\n" is still exchanged as tok-1, so the token is trimmed before the exchange;
        // once it is accepted, the file is deleted.
        QTest::newRow("token taken: file deleted")
            << u"ws-42"_s << token(" tok-1\n") << false << true << false
            << QStringList{configure, exchange, select, defaults, snapshot, startWithSnapshot}
            << false;
        // The refused exchange falls back to restoreSession, which also fails, so no organisation
        // is selected, no snapshot is loaded and the agent starts without a root.
        QTest::newRow("token refused: file stays, saved session tried")
            << u"ws-42"_s << token("tok-1") << false << false << false
            << QStringList{configure, exchange, restore, defaults, startWithout} << true;
        // A restored saved session leads to the same later steps as an accepted token, but the
        // file is kept because its own exchange failed.
        QTest::newRow("token refused, saved session restored")
            << u"ws-42"_s << token("tok-1") << false << false << true
            << QStringList{configure, exchange, restore,          select,
                           defaults,  snapshot, startWithSnapshot}
            << true;
        // A token that trims to nothing skips the exchange entirely and goes straight to the saved
        // session.
        QTest::newRow("blank token: no exchange, file stays")
            << u"ws-42"_s << token(" \t\r\n") << false << true << false
            << QStringList{configure, restore, defaults, startWithout} << true;
        // Already signed in with no token, so there is neither an exchange nor a restore; with no
        // token the file is expected to be absent whatever tokenFileStays says.
        QTest::newRow("no token file, signed in already")
            << u"ws-42"_s << std::optional<QByteArray>() << true << true << false
            << QStringList{configure, select, defaults, snapshot, startWithSnapshot} << false;
        // An id made only of spaces counts as no id: the exchange and snapshot still happen, but
        // no organisation is selected.
        QTest::newRow("blank platform id: no organisation chosen")
            << u"   "_s << token("tok-1") << false << true << false
            << QStringList{configure, exchange, defaults, snapshot, startWithSnapshot} << false;
    }
    void stepsInOrder()
    {
        QFETCH(QString, platformId);
        QFETCH(std::optional<QByteArray>, token);
        QFETCH(bool, signedInBefore);
        QFETCH(bool, bootstrapAccepted);
        QFETCH(bool, savedSessionRestores);
        QFETCH(QStringList, calls);
        QFETCH(bool, tokenFileStays);

        StartupFixture fixture;
        const QString tokenFile = StartupFixture::platformFile("workspace-bootstrap.token");
        if (platformId.isNull()) {
            if (token)
                fixture.files.addFile(tokenFile, *token);
        } else {
            fixture.enterWorkspace(platformId, token);
        }
        // These three flags script the fake session: whether it is already signed in, whether it
        // accepts the bootstrap token, and whether restoreSession succeeds.
        fixture.session.signedIn = signedInBefore;
        fixture.session.bootstrapAccepted = bootstrapAccepted;
        fixture.session.savedSessionRestores = savedSessionRestores;
        FakeStartupServices services(fixture);

        // The bootstrap must complete in every row, even when the token is refused and no session
        // comes back.
        QVERIFY(runTask(app::bootstrapWorkspaceAgentBeforeUi(services)));
        QCOMPARE(fixture.calls, calls);
        QCOMPARE(fixture.files.exists(tokenFile), token.has_value() && tokenFileStays);
        // No first-run preparation, no update, nothing on a screen: there is none yet.
        QCOMPARE(fixture.editorTrustsMade, 0);
        QVERIFY(fixture.view.statuses.isEmpty());
        // No row logs an error, because a refused token or a missing session is not treated as a
        // failure.
        QCOMPARE(m_logs.size(), 0);
    }

    void theLaunchArgumentAloneMeansWorkspaceMode()
    {
        StartupFixture fixture;
        // Only the launch argument marks workspace mode here; no context file is written.
        fixture.context->parseLaunchArguments({u"--workspace-mode"_s});
        fixture.files.addFile(StartupFixture::platformFile("workspace-bootstrap.token"), "tok-1");
        FakeStartupServices services(fixture);
        QVERIFY(runTask(app::bootstrapWorkspaceAgentBeforeUi(services)));
        // Without a context file there is no platform id, so no organisation.
        QCOMPARE(fixture.calls,
                 (QStringList{u"configureWorkspaceBackendUrl"_s,
                              u"restoreWorkspaceBootstrapSession(tok-1, %1)"_s.arg(kDevice),
                              u"ensureWorkspaceDefaults"_s, u"loadSnapshot(org-1, 1 projects)"_s,
                              u"startIfNeeded(C:/Users/ada/workspace)"_s}));
    }

    void aFailureIsLoggedAndSwallowed_data()
    {
        QTest::addColumn<bool>("snapshotThrows");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("calls");
        // When the snapshot load throws, the sequence stops there, so the agent is never asked to
        // start.
        QTest::newRow("snapshot") << true << u"Projekte konnten nicht geladen werden."_s
                                  << QStringList{u"configureWorkspaceBackendUrl"_s,
                                                 u"ensureWorkspaceDefaults"_s,
                                                 u"loadSnapshot(org-1, 1 projects)"_s};
        // Here the snapshot loads and the agent start is the step that fails.
        QTest::newRow("remote development")
            << false << u"Workspace-Agent-Zugang fehlt."_s
            << QStringList{u"configureWorkspaceBackendUrl"_s, u"ensureWorkspaceDefaults"_s,
                           u"loadSnapshot(org-1, 1 projects)"_s,
                           u"startIfNeeded(C:/Users/ada/workspace)"_s};
    }
    void aFailureIsLoggedAndSwallowed()
    {
        QFETCH(bool, snapshotThrows);
        QFETCH(QString, error);
        QFETCH(QStringList, calls);
        StartupFixture fixture;
        // No platform id and no token, with the session already signed in, so neither an exchange
        // nor an organisation selection is recorded.
        fixture.enterWorkspace(QString(), std::nullopt);
        fixture.session.signedIn = true;
        fixture.workspace.snapshotThrows = snapshotThrows;
        // Exactly one of the two fakes fails in each row.
        fixture.remote.fails = !snapshotThrows;
        FakeStartupServices services(fixture);

        // Completes normally: the start goes on to the root view.
        QVERIFY(runTask(app::bootstrapWorkspaceAgentBeforeUi(services)));
        QCOMPARE(fixture.calls, calls);
        // The failure is logged exactly once, carrying the fixed message, the thrown error and a
        // non-empty stack trace.
        QCOMPARE(m_logs.size(), 1);
        const core::LogRecord &record = m_logs.first();
        QCOMPARE(record.message, kBootstrapFailed);
        QVERIFY(record.error);
        QCOMPARE(core::describeException(record.error).message, error);
        QVERIFY(record.stackTrace.has_value());
        QVERIFY(!record.stackTrace->isEmpty());
    }

    void theStartUpSequenceRepeatsTheSteps()
    {
        StartupFixture fixture;
        fixture.enterWorkspace(u"ws-42"_s, QByteArray("tok-1"));
        fixture.workspace.persistedToolStatuses = true;
        FakeStartupServices services(fixture);
        QVERIFY(runTask(app::bootstrapWorkspaceAgentBeforeUi(services)));
        // Cleared so that the filters below count only calls made by the sequence run.
        fixture.calls.clear();

        // The start-up sequence repeats the workspace steps after the bootstrap has run and
        // finally routes to /home.
        auto sequence = fixture.sequence();
        QVERIFY(runTask(sequence->run()));
        // The token is gone by now, so no second exchange; the agent is asked to start again.
        QVERIFY(!fixture.calls.filter(u"restoreWorkspaceBootstrapSession"_s).size());
        QCOMPARE(fixture.calls.filter(u"configureWorkspaceBackendUrl"_s).size(), 1);
        QCOMPARE(fixture.calls.filter(u"selectOrganizationForWorkspacePlatformId(ws-42)"_s).size(),
                 1);
        QCOMPARE(fixture.calls.filter(u"startIfNeeded(C:/Users/ada/workspace)"_s).size(), 1);
        // The route is checked only after the fake view has run its pending frames.
        fixture.view.runFrames();
        QCOMPARE(fixture.view.routes, QStringList{u"/home"_s});
    }

    // --- The real parts -----------------------------------------------------------------------

    void overTheRealSession_data()
    {
        QTest::addColumn<QString>("platformId");
        QTest::addColumn<QByteArray>("token");
        // The number of POST requests to the exchange endpoint that the backend should see; it is
        // 0 when the token trims to nothing.
        QTest::addColumn<int>("exchanges");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("tokenFileStays");
        QTest::addColumn<QString>("organization"); // selected afterwards; empty: none
        // The trailing newline is trimmed, so the backend receives fixture-bootstrap-token and
        // accepts it; ws-42 maps to org-2, which is then selected.
        QTest::newRow("token taken") << u"ws-42"_s << QByteArray("fixture-bootstrap-token\n") << 1
                                     << true << false << u"org-2"_s;
        // The backend refuses the unknown token, and no credentials were stored for a restore, so
        // the session stays signed out and the file stays.
        QTest::newRow("token refused")
            << u"ws-42"_s << QByteArray("stale-token") << 1 << false << true << QString();
        QTest::newRow("blank token")
            << u"ws-42"_s << QByteArray("  \n") << 0 << false << true << QString();
        // Whatever the session chose itself: the first organisation.
        QTest::newRow("blank platform id")
            << u" "_s << QByteArray("fixture-bootstrap-token") << 1 << true << false << u"org-1"_s;
    }
    void overTheRealSession()
    {
        QFETCH(QString, platformId);
        QFETCH(QByteArray, token);
        QFETCH(int, exchanges);
        QFETCH(bool, signedIn);
        QFETCH(bool, tokenFileStays);
        QFETCH(QString, organization);

        // The built-in address leads nowhere: only the workspace's address reaches the backend.
        RealStart start(u"http://127.0.0.1:9"_s);
        QVERIFY(start.home.isValid());
        // Makes the /my/workspaces lookup answer ws-42 with org-2.
        start.backend.setWorkspaces(R"([{"id": "ws-42", "organizationId": "org-2"}])");
        // Both values are pasted into the JSON unescaped, which is why the rows only use ws-42 or
        // plain spaces as the id.
        QVERIFY(
            start.writePlatformFile(u"workspace-context.json"_s,
                                    u"{\"workspacePlatformId\": \"%1\", \"backendUrl\": \"%2\"}"_s
                                        .arg(platformId, start.backend.backendUrl())
                                        .toUtf8()));
        QVERIFY(start.writePlatformFile(kTokenFile, token));

        QVERIFY(start.registerServices());
        // Registration configures the address but calls nothing yet.
        QCOMPARE(start.backend.server().requests().size(), 0);
        QVERIFY(start.bootstrap());

        // Counts every exchange POST, so a retried exchange would show up as 2.
        QCOMPARE(pathsOf(start.backend, "POST").count(u"/auth/workspace-bootstrap/exchange"_s),
                 exchanges);
        QCOMPARE(QFile::exists(start.platformFile(kTokenFile)), tokenFileStays);
        auto &session = start.registry.get<account::AuthSessionService>();
        QCOMPARE(session.isSignedIn(), signedIn);
        if (exchanges == 1) {
            // exchangeBody returns the body of the first exchange request, which this block only
            // reads when exactly one exchange was made.
            const QJsonObject body = QJsonDocument::fromJson(exchangeBody(start.backend)).object();
            // The token is sent trimmed, so "fixture-bootstrap-token\n" arrives without its
            // newline.
            QCOMPARE(body.value(u"bootstrapToken"_s).toString(),
                     QString::fromUtf8(token).trimmed());
            // The id sent must equal what bootstrapDeviceId derives from this start's own platform
            // info and environment.
            QCOMPARE(body.value(u"deviceId"_s).toString(),
                     app::bootstrapDeviceId(start.platform->info(), start.platform->environment()));
        }
        // The workspace's organisation is looked up only for a signed-in session with an id.
        const bool lookedUp = signedIn && !platformId.trimmed().isEmpty();
        QCOMPARE(pathsOf(start.backend, "GET").count(u"/my/workspaces"_s), lookedUp ? 1 : 0);
        // value_or turns "no selection" into the empty string that the refused and blank-token
        // rows expect.
        QCOMPARE(session.selectedOrganizationId().value_or(QString()), organization);
        // Local remote development was asked for either way; without an agent token file it
        // cannot start, which the bootstrap logs and leaves to the start-up screen.
        QCOMPARE(m_logs.size(), 1);
        QCOMPARE(m_logs.first().message, kBootstrapFailed);
        QCOMPARE(core::describeException(m_logs.first().error).message,
                 remote::workspace_agent_texts::accessMissing.toString());
        // The failed agent start leaves the service stopped.
        QVERIFY(!start.registry.get<remote::WorkspaceAgentService>().isStarted());
    }

    void localModeTouchesNothing()
    {
        // With no override address, the fixture backend is the built-in one, so any request the
        // start made would reach it and be counted.
        RealStart start;
        QVERIFY(start.home.isValid());
        // A token file without a context: no workspace, so the file means nothing.
        QVERIFY(start.writePlatformFile(kTokenFile, "fixture-bootstrap-token"));

        QVERIFY(start.registerServices());
        QVERIFY(start.bootstrap());

        QCOMPARE(start.backend.server().requests().size(), 0);
        QVERIFY(QFile::exists(start.platformFile(kTokenFile)));
        // The session was not even built: the one client is the workspace service's own.
        QCOMPARE(start.handles.httpClientsMade, 1);
        QVERIFY(!start.registry.get<remote::WorkspaceAgentService>().isStarted());
        QCOMPARE(m_logs.size(), 0);
    }

    void aBrokenBackendIsLoggedAndSwallowed()
    {
        RealStart start;
        QVERIFY(start.home.isValid());
        // The exchange works, loading the account afterwards does not.
        start.backend.setUser("<html>Bad Gateway</html>");
        // An empty context object still makes this a workspace start, with no platform id and the
        // backend address taken from the build settings.
        QVERIFY(start.writePlatformFile(u"workspace-context.json"_s, "{}"));
        QVERIFY(start.writePlatformFile(kTokenFile, "fixture-bootstrap-token"));

        QVERIFY(start.registerServices());
        QVERIFY(start.bootstrap());

        // Only the last error record is checked in detail; any earlier ones are allowed.
        QVERIFY(!m_logs.isEmpty());
        QCOMPARE(m_logs.last().message, kBootstrapFailed);
        QVERIFY(m_logs.last().error);
        // The exchange did not count as done, so the start-up screen tries the file again.
        QVERIFY(QFile::exists(start.platformFile(kTokenFile)));
        // The agent was not asked: its failure would be the one logged.
        QVERIFY(core::describeException(m_logs.last().error).message !=
                remote::workspace_agent_texts::accessMissing.toString());
        QVERIFY(!start.registry.get<remote::WorkspaceAgentService>().isStarted());
    }

private:
    // Every recorded path for the given method, in the order received; duplicates are kept so the
    // counts stay meaningful.
    static QStringList pathsOf(const FixturePlatformBackend &backend, const QByteArray &method)
    {
        QStringList paths;
        for (const RecordedRequest &request : backend.server().requests()) {
            if (request.method == method)
                paths.append(request.path);
        }
        return paths;
    }

    // Returns the body of the first exchange request, or an empty array when none was made.
    static QByteArray exchangeBody(const FixturePlatformBackend &backend)
    {
        for (const RecordedRequest &request : backend.server().requests()) {
            if (request.path == u"/auth/workspace-bootstrap/exchange"_s)
                return request.body;
        }
        return {};
    }
};

// Runs without a GUI application, since these tests only drive the services, the files and the
// HTTP clients.
QTEST_GUILESS_MAIN(TestWorkspaceStart)
#include "tst_workspace_start.moc"
