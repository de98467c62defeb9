/*
 * Checks the start-up step that fills a service registry with the program's singletons, run
 * against a fake platform whose handles count what got built and record what was called. Each test
 * makes its own handles, platform and registry, drives the registerSingletons coroutine to its end
 * with runTask, then reads back the registry's registrations, the services it hands out and the
 * handles' counters. kTable holds the expected order and kind, compared line by line through
 * describe. cleanup undoes the process-wide hooks the registration leaves set. The last tests turn
 * to where preferences are stored, through static functions of AppPlatform.
 */
#include "test_platform.h"

#include "app/register_singletons.h"
#include "app/registry_code_server_controller.h"
#include "app/startup/registry_startup_services.h"

#include "account/app_update_service.h"
#include "account/app_version_check.h"
#include "account/auth_session_service.h"
#include "account/developer_computer_service.h"
#include "account/support_debug_service.h"
#include "core/deep_links/platform_deep_link_service.h"
#include "core/json.h"
#include "core/platform/system_brightness.h"
#include "core/service_registry.h"
#include "core/shell/native_platform_shell.h"
#include "core/shell/tray_icon_service.h"
#include "core/ui/app_colors.h"
#include "core/workspace_backend_url.h"
#include "core/workspace_context_service.h"
#include "remote/rdp_gateway_settings.h"
#include "remote/remote_development_config.h"
#include "remote/workspace_agent_service.h"
#include "workspace/developer_workspace_service.h"
#include "workspace/tool_install_queue.h"

#include "support/coro_test.h"

#include <nlohmann/json.hpp>

#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::test;
using Kind = core::ServiceRegistry::Registration::Kind;
using Registration = core::ServiceRegistry::Registration;

namespace {

// The registration table in its order.
const std::vector<Registration> kTable{
    {u"WorkspaceContextService"_s, Kind::ready},        // 1
    {u"AuthSessionService"_s, Kind::onFirstUse},        // 2
    {u"LazyGitlabAccess"_s, Kind::ready},               // 3, the workspace's way to GitLab
    {u"RegistryCodeServerController"_s, Kind::ready},   // 3, and to code-server
    {u"DeveloperWorkspaceService"_s, Kind::ready},      // 3
    {u"ToolInstallQueueService"_s, Kind::onFirstUse},   // 4
    {u"SupportDebugService"_s, Kind::onFirstUse},       // 5
    {u"TrayIconService"_s, Kind::onFirstUse},           // 6
    {u"AppVersionCheckService"_s, Kind::onFirstUse},    // 7
    {u"AppUpdateService"_s, Kind::onFirstUse},          // 8
    {u"PlatformDeepLinkService"_s, Kind::ready},        // 9
    {u"RdpGatewaySettings"_s, Kind::ready},             // 10
    {u"RemoteDevelopmentConfigService"_s, Kind::ready}, // 11
    {u"DeveloperComputerService"_s, Kind::onFirstUse},  // 12
    {u"RemoteDevCliService"_s, Kind::ready},            // 13
    {u"RemoteDevelopmentTunnelService"_s, Kind::ready}, // 14
    {u"CodeServerControllerService"_s, Kind::ready},    // 15
    {u"WorkspaceAgentService"_s, Kind::ready},          // 16
    // Not in the table: what dialogs read before the root view.
    {u"SystemBrightness"_s, Kind::ready},
    {u"PlatformNotifications"_s, Kind::onFirstUse},
};

// Where the workspace context file is looked for once APPDATA points at kRoaming; the data row
// that supplies a context file puts it here, and the backend address in it then reaches the
// session.
const QString kContextFile = u"C:/Users/ada/AppData/Roaming/olmuth/workspace-context.json"_s;
// The roaming folder the tests put into APPDATA; the shared extensions folder, the editors'
// settings and the context file are all expected below it.
const QString kRoaming = u"C:/Users/ada/AppData/Roaming"_s;
// The editor folder names whose User/settings.json files workspace mode writes with workspace
// trust switched off, and which local mode must leave absent.
const QStringList kTrustedEditors{u"Code"_s, u"Cursor"_s, u"Antigravity"_s};

// Joined as the host's rules join it; the in-memory file system reads either separator.
QString editorSettingsFile(const QString &editor)
{
    // The separator follows the host's executable search rules so the expected path matches the
    // one the registration builds: under Windows rules an editor E gives kRoaming followed by
    // \E\User\settings.json, otherwise by /E/User/settings.json.
    const QChar separator = workspace::hostExecutableSearchRules() ==
                                    workspace::ExecutableSearchRules::Windows
                                ? QLatin1Char('\\')
                                : QLatin1Char('/');
    return QStringList{kRoaming, editor, u"User"_s, u"settings.json"_s}.join(separator);
}

// Renders each registration as its type name plus "(ready)" or "(on first use)", e.g. an
// onFirstUse AuthSessionService becomes "AuthSessionService (on first use)", so a QCOMPARE of two
// lists prints which entry differs in name, order or kind.
QStringList describe(const std::vector<Registration> &registrations)
{
    QStringList lines;
    // The output keeps the registry's order, so two swapped services fail the comparison even when
    // both lists hold the same entries.
    for (const Registration &registration : registrations) {
        lines.append(registration.typeName +
                     (registration.kind == Kind::ready ? u" (ready)"_s : u" (on first use)"_s));
    }
    return lines;
}

// A long operation that fails, as an install step would.
workspace::ToolInstallSession failingInstall()
{
    // The reporter first reports a running step, then finishes with a failure state; the session
    // it hands back is the install's outcome as the queue sees it, and its failure message is what
    // the debug report test searches for.
    workspace::ToolInstallReporter reporter;
    reporter.report({u"Lade Installer..."_s, workspace::DeveloperToolInstallState::running});
    workspace::finishToolInstall(
        reporter,
        {u"winget meldet Fehler 0x8A150011"_s, workspace::DeveloperToolInstallState::failure});
    return reporter.session();
}

} // namespace

// Each slot stands alone with its own handles, platform and registry; only the global hooks and
// recorded brightness reset in cleanup are shared between slots.
class TestRegisterSingletons final : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every slot, whether it passed or failed.
    void cleanup()
    {
        // The registration installs this hook, as registersTheTableInOrder checks; clearing it
        // means each test starts with none and sees only the one its own registration sets.
        workspace::setToolInstallFailureHook({});
        // AppColors follows the brightness source the registration hands it; without this reset
        // the next test would start with the previous test's source.
        core::AppColors::setSystemBrightnessSource(nullptr);
        // Also drops the remembered brightness, so the palette test sees only the value read from
        // its own platform.
        core::AppColors::clearRecordedBrightnessForTesting();
    }

    // A registration with no launch arguments into an empty registry: the registered types must
    // equal kTable in order and kind, and only the services built at once may have left traces in
    // the handles.
    void registersTheTableInOrder()
    {
        TestPlatformHandles handles;
        auto platform = makeTestPlatform(handles);
        core::ServiceRegistry registry;
        // runTask runs the coroutine to completion and hands back its value; the registration's
        // value is true on success.
        QVERIFY(runTask(app::registerSingletons({}, *platform, registry)));

        // Comparing the described lists rather than their sizes catches a service registered
        // twice, dropped or moved.
        QCOMPARE(describe(registry.registrations()), describe(kTable));
        // Nothing lazy was built yet: only the workspace service, built at once, made its own
        // HTTP client.
        QCOMPARE(handles.httpClientsMade, 1);
        // This hook is what later turns a failed install into a debug report.
        QVERIFY(workspace::toolInstallFailureHook());
        // Without launch arguments or a context file the context does not request workspace mode.
        QVERIFY(!registry.get<core::WorkspaceContextService>().workspaceModeRequested());
        // The fake process runner records the calls it gets; an empty list means the registration
        // started no program.
        QVERIFY(handles.processes->calls().isEmpty());
        // The tray service is one of the lazy ones.
        QCOMPARE(handles.windowActivator->activations, 0);
    }

    // Local mode: no arguments and no context file, only APPDATA set, so none of the
    // workspace-only steps may run.
    void localModeTakesNoWorkspaceStep()
    {
        TestPlatformHandles handles;
        auto platform = makeTestPlatform(handles);
        handles.environment->set(u"APPDATA"_s, kRoaming);
        core::ServiceRegistry registry;
        QVERIFY(runTask(app::registerSingletons({}, *platform, registry)));

        // The session waits for the start-up screen (the one client is the workspace
        // service's); the configuration keeps what it read and writes nothing, and a first
        // local run leaves the desktop gateway off.
        QCOMPARE(handles.httpClientsMade, 1);
        // With nothing stored under the key, the configuration reports cloud access.
        QCOMPARE(registry.get<remote::RemoteDevelopmentConfigService>().networkAccess(),
                 remote::RemoteDevelopmentNetworkAccess::cloud);
        // Reading the setting did not store it; in these tests only workspace mode writes this
        // key.
        QVERIFY(!handles.preferences->contains(remote::kNetworkAccessKey));
        QVERIFY(!registry.get<remote::RdpGatewaySettings>().gatewayEnabled());
        // The extension reaches the code-server controller registered after the workspace.
        QCOMPARE(registry.get<app::RegistryCodeServerController>().sharedExtensionsDirectoryPath(),
                 kRoaming + u"/olmuth/code-server-extensions"_s);
        // The start-up screen configures the editors' trust in local mode, not the registration.
        for (const QString &editor : kTrustedEditors)
            QVERIFY(!handles.files->exists(editorSettingsFile(editor)));
    }

    // A controller over an empty registry finds nothing to forward to: it reports an empty
    // extensions path, and stopping all local servers still completes with a true result.
    void codeServerPortWithoutControllerHasNothing()
    {
        core::ServiceRegistry registry;
        // Built directly rather than through registerSingletons, so the registry holds nothing for
        // it to reach.
        app::RegistryCodeServerController port(registry);
        QCOMPARE(port.sharedExtensionsDirectoryPath(), QString());
        QVERIFY(runTask(port.stopAllLocal()));
    }

    // Two ways into workspace mode: a context file that names its backend, and the launch argument
    // with no file, where backendUrl stays empty and the session should fall back to the built-in
    // backend.
    void workspaceModeTakesItsStepsDuringRegistration_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("contextFile"); // empty: none
        QTest::addColumn<QString>("backendUrl");
        QTest::newRow("context file naming its backend")
            << QStringList()
            << QByteArray("{\"workspacePlatformId\": \"ws-42\", "
                          "\"backendUrl\": \"http://127.0.0.1:4010\"}")
            << u"http://127.0.0.1:4010"_s;
        QTest::newRow("launch argument, no file")
            << QStringList{u"--workspace-mode"_s} << QByteArray() << QString();
    }
    // Either way the workspace steps run during the registration itself: the session is built at
    // once, network access is forced to cloud and stored, the gateway is switched on and each
    // listed editor gets trust disabled.
    void workspaceModeTakesItsStepsDuringRegistration()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, contextFile);
        QFETCH(QString, backendUrl);
        TestPlatformHandles handles;
        auto platform = makeTestPlatform(handles);
        // The cast relies on the test platform's file system being a MemoryFileSystem; the
        // argument row adds no file, so only the launch argument requests workspace mode there.
        if (!contextFile.isEmpty())
            static_cast<MemoryFileSystem *>(handles.files)->addFile(kContextFile, contextFile);
        // APPDATA places the context file and the editors' settings under kRoaming.
        handles.environment->set(u"APPDATA"_s, kRoaming);
        // A workspace never keeps another way in.
        handles.preferences->presetString(remote::kNetworkAccessKey, u"allInterfaces"_s);
        core::ServiceRegistry registry;
        // The preset "allInterfaces" value must be replaced by this registration.
        QVERIFY(runTask(app::registerSingletons(arguments, *platform, registry)));

        // The session was built during the registration: it made the shared client then, beside
        // the workspace service's own.
        QCOMPARE(handles.httpClientsMade, 2);
        // Getting the session builds nothing more: the counter stays at 2, so the instance already
        // existed although it is registered as on first use.
        auto &session = registry.get<account::AuthSessionService>();
        QCOMPARE(handles.httpClientsMade, 2);
        // ... and already talks to the workspace's backend (or the built-in one without).
        const QString expected = backendUrl.isEmpty()
                                     ? core::WorkspaceBackendUrl::normalizeBackendBaseUrl()
                                     : backendUrl;
        // With the file row the backend comes from the file; with only the argument it is the
        // normalised built-in base URL.
        QCOMPARE(session.backendUrl(), expected);

        // Cloud access forced and stored after the configuration read its own, the gateway on
        // at a workspace's first run, then the editors' trust.
        const auto &config = registry.get<remote::RemoteDevelopmentConfigService>();
        QCOMPARE(config.networkAccess(), remote::RemoteDevelopmentNetworkAccess::cloud);
        // The stored value itself changed from the preset to "cloud", not merely the value the
        // configuration reports.
        QCOMPARE(handles.preferences->string(remote::kNetworkAccessKey), u"cloud"_s);
        QVERIFY(registry.get<remote::RdpGatewaySettings>().gatewayEnabled());
        for (const QString &editor : kTrustedEditors) {
            const auto settings = core::parseJsonObject(
                handles.files->readFile(editorSettingsFile(editor)));
            // The default of true means a missing key would read as trust enabled and fail; only
            // an explicit false passes.
            QCOMPARE(settings.value("security.workspace.trust.enabled", true), false);
        }
        // The same table as in local mode, the session still registered as lazy.
        QCOMPARE(describe(registry.registrations()), describe(kTable));
        // Nothing reached the backend or started a program yet.
        QVERIFY(handles.processes->calls().isEmpty());
    }

    // The start link read from the platform during registration is kept as pending for later use,
    // and the service listens for further links.
    void theStartLinkWaitsAsPending()
    {
        TestPlatformHandles handles;
        auto platform = makeTestPlatform(handles);
        handles.deepLinks->start = u"trelvix://open-with?projectId=42&tool=cursor"_s;
        core::ServiceRegistry registry;
        QVERIFY(runTask(app::registerSingletons({}, *platform, registry)));

        // One read of the start link and one listen call, both made while registering, as the deep
        // link service is registered as ready.
        QCOMPARE(handles.deepLinks->startLinkCalls, 1);
        QCOMPARE(handles.deepLinks->listenCalls, 1);
        auto &links = registry.get<core::PlatformDeepLinkService>();
        // The start link is parsed: its kind is openWith and the project id is taken from the
        // query.
        QVERIFY(links.pendingLink().has_value());
        QCOMPARE(links.pendingLink()->kind, core::PlatformDeepLinkKind::openWith);
        QCOMPARE(links.pendingLink()->projectId, u"42"_s);

        // Later links come through the platform's source and replace the pending one.
        handles.deepLinks->deliver(u"olmuth://install-tools?projectId=7"_s);
        // The pending kind changes as soon as the link is delivered; consumePendingLink then hands
        // out that link with project id 7.
        QCOMPARE(links.pendingLink()->kind, core::PlatformDeepLinkKind::installTools);
        QCOMPARE(links.consumePendingLink()->projectId, u"7"_s);
    }

    // A deep link service registered beforehand is kept: the registration skips that entry and
    // builds no second one.
    void aDeepLinkServiceInPlaceIsNotBuiltAgain()
    {
        TestPlatformHandles handles;
        auto platform = makeTestPlatform(handles);
        core::ServiceRegistry registry;
        FakeDeepLinkSource ownSource;
        auto own = std::make_unique<core::PlatformDeepLinkService>(ownSource);
        core::PlatformDeepLinkService *ownService = own.get();
        // The registry takes ownership; ownService stays valid as long as the registry lives.
        registry.registerInstance(std::move(own));

        QVERIFY(runTask(app::registerSingletons({}, *platform, registry)));
        QCOMPARE(&registry.get<core::PlatformDeepLinkService>(), ownService);
        // Not even built: the platform's source was never asked.
        QCOMPARE(handles.deepLinks->startLinkCalls, 0);
        QCOMPARE(handles.deepLinks->listenCalls, 0);
        // The size still matches the table: the entry counts once, as the pre-registered instance.
        QCOMPARE(registry.registrations().size(), kTable.size());
    }

    // The tray service, built lazily on this get, brings the main window forward through the
    // platform's window activator.
    void theTrayBringsThePlatformsWindowForward()
    {
        TestPlatformHandles handles;
        auto platform = makeTestPlatform(handles);
        core::ServiceRegistry registry;
        QVERIFY(runTask(app::registerSingletons({}, *platform, registry)));
        auto &tray = registry.get<core::TrayIconService>();
        // Initialising the tray activates no window; only showMainWindow does, once per call.
        QVERIFY(runTask(tray.initialize()));
        QCOMPARE(handles.windowActivator->activations, 0);
        tray.showMainWindow();
        QCOMPARE(handles.windowActivator->activations, 1);
    }

    void dialogsFollowTheSystemBeforeTheRootView_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark system") << true;
        QTest::newRow("light system") << false;
    }
    // The registration builds a single system brightness reader from the platform and AppColors
    // follows it, so dialogs shown before the root view already match the system's setting.
    void dialogsFollowTheSystemBeforeTheRootView()
    {
        QFETCH(bool, dark);
        TestPlatformHandles handles;
        TestPlatformOptions options;
        options.darkSystem = dark;
        auto platform = makeTestPlatform(handles, std::move(options));
        core::ServiceRegistry registry;
        // Cleared before registering so the palette reflects this platform's reader, not a
        // brightness recorded earlier in the process.
        core::AppColors::clearRecordedBrightnessForTesting();
        QVERIFY(runTask(app::registerSingletons({}, *platform, registry)));

        // One reader was made, and the registry hands out that same object as the
        // SystemBrightness.
        QCOMPARE(handles.systemBrightnessesMade, 1);
        QCOMPARE(&registry.get<core::SystemBrightness>(),
                 static_cast<core::SystemBrightness *>(handles.systemBrightness));
        const auto &expected =
            dark ? core::AppColorPalette::dark() : core::AppColorPalette::light();
        // Palettes are compared by address, as current() returns a reference to one of the
        // palettes dark() and light() return.
        QCOMPARE(&core::AppColors::current(), &expected);

        // A change of the system's setting reaches them at once.
        handles.systemBrightness->setDark(!dark);
        const auto &changed = dark ? core::AppColorPalette::light() : core::AppColorPalette::dark();
        QCOMPARE(&core::AppColors::current(), &changed);

        // A second registration keeps the reader in place.
        QVERIFY(runTask(app::registerSingletons({}, *platform, registry)));
        // Still one: the second registration finds a SystemBrightness in place and builds no new
        // reader.
        QCOMPARE(handles.systemBrightnessesMade, 1);
    }

    // The native shell built from the platform: picking a folder goes through the platform's
    // picker with the given prompt, and opening a folder starts the file manager under the Windows
    // rules.
    void theShellFunctionsWorkOverThePlatform()
    {
        TestPlatformHandles handles;
        auto platform = makeTestPlatform(handles);
        static_cast<MemoryFileSystem *>(handles.files)->addFolder(u"C:/Users/ada/Projekte"_s);
        handles.directoryPicker->choice = u"C:/Users/ada/Projekte"_s;
        // The shell is owned by the caller and built straight from the platform, with no registry
        // involved.
        const std::unique_ptr<core::NativePlatformShell> shell = platform->newNativePlatformShell();

        QCOMPARE(runTask(shell->pickDirectory(u"C:/Users/ada"_s, u"Ordner wählen"_s)),
                 std::optional<QString>(u"C:/Users/ada/Projekte"_s));
        QCOMPARE(handles.directoryPicker->prompts, QStringList{u"Ordner wählen"_s});

        // The platform follows the Windows rules: Explorer by its full path.
        handles.processes->expect(u"C:\\Windows\\explorer.exe"_s, {u"C:\\Users\\ada\\Projekte"_s})
            .reply({});
        // The expectation set above demands the exact program path and a backslash folder path,
        // although the call passes forward slashes; an unconsumed expectation would show the
        // program was never started.
        QVERIFY(runTask(shell->openPathInFileManager(u"C:/Users/ada/Projekte"_s)));
        QCOMPARE(handles.processes->unconsumedExpectations(), QStringList());
    }

    // The workspace service taken from the registry has already read its stored root, so callers
    // need no extra initialisation step.
    void theWorkspaceServiceIsHandedOutInitialised()
    {
        TestPlatformHandles handles;
        auto platform = makeTestPlatform(handles);
        // Preset before registering; the service reads it while it is built.
        handles.preferences->presetString(u"platform_workspace_root"_s, u"C:\\Projekte"_s);
        core::ServiceRegistry registry;
        QVERIFY(runTask(app::registerSingletons({}, *platform, registry)));
        QCOMPARE(registry.get<workspace::DeveloperWorkspaceService>().workspaceRoot(),
                 u"C:\\Projekte"_s);
    }

    // RegistryStartupServices gives the start-up code a view over the registry; its workspace part
    // answers from the workspace service's stored tool statuses.
    void theStartUpAsksTheWorkspaceServiceForTheToolStatusCache()
    {
        TestPlatformHandles handles;
        auto platform = makeTestPlatform(handles);
        core::ServiceRegistry registry;
        QVERIFY(runTask(app::registerSingletons({}, *platform, registry)));
        app::RegistryStartupServices services(registry, *platform);
        app::StartupWorkspace &startup = services.workspace();
        // Nothing has been stored yet, so the answer is false.
        QVERIFY(!runTask(startup.hasPersistedToolStatuses()));

        workspace::DeveloperToolStatus git;
        git.name = u"Git"_s;
        git.executable = u"git"_s;
        // A status persisted through the registry's service is seen by the start-up view, and it
        // lands under the preferences key checked below.
        QVERIFY(runTask(
            registry.get<workspace::DeveloperWorkspaceService>().persistToolStatuses({git})));

        QVERIFY(runTask(startup.hasPersistedToolStatuses()));
        QVERIFY(handles.preferences->contains(u"platform_tool_status_cache"_s));
    }

    // A second registration, with other launch arguments, adds no entries and replaces no
    // instance.
    void aSecondCallRegistersNothingNew()
    {
        TestPlatformHandles handles;
        auto platform = makeTestPlatform(handles);
        core::ServiceRegistry registry;
        QVERIFY(runTask(app::registerSingletons({}, *platform, registry)));
        core::WorkspaceContextService *context = &registry.get<core::WorkspaceContextService>();
        workspace::DeveloperWorkspaceService *workspace =
            &registry.get<workspace::DeveloperWorkspaceService>();
        remote::WorkspaceAgentService *agent = &registry.get<remote::WorkspaceAgentService>();

        // The workspace-mode argument would change the context only if a new context were kept;
        // the first one stays local.
        QVERIFY(runTask(app::registerSingletons({u"--workspace-mode"_s}, *platform, registry)));

        QCOMPARE(describe(registry.registrations()), describe(kTable));
        // The instances of the first call stay; the second call's are dropped, the launch
        // arguments of the second call included.
        QCOMPARE(&registry.get<core::WorkspaceContextService>(), context);
        QCOMPARE(&registry.get<workspace::DeveloperWorkspaceService>(), workspace);
        QCOMPARE(&registry.get<remote::WorkspaceAgentService>(), agent);
        QVERIFY(!context->workspaceModeRequested());
    }

    // Only absent entries are registered: a session put in place first is kept and not built
    // again.
    void registersOnlyWhatIsAbsent()
    {
        TestPlatformHandles handles;
        auto platform = makeTestPlatform(handles);
        core::ServiceRegistry registry;
        // Someone put a session in place first (a test, or an earlier start).
        MemoryPreferencesStore preferences;
        MemoryCredentialStore credentials;
        ManualClock clock;
        RecordingUrlOpener opener;
        core::NetworkHttpClient http;
        // Built over its own stores and a real NetworkHttpClient, independent of the test
        // platform's handles.
        auto own = std::make_unique<account::AuthSessionService>(http, credentials, preferences,
                                                                 clock, opener);
        account::AuthSessionService *ownSession = own.get();
        registry.registerInstance(std::move(own));

        QVERIFY(runTask(app::registerSingletons({}, *platform, registry)));
        QCOMPARE(&registry.get<account::AuthSessionService>(), ownSession);
        // The pre-registered session comes first, as registrations keep the order entries were
        // added, not the table's order.
        QCOMPARE(registry.registrations().front().typeName, u"AuthSessionService"_s);
        // The table's session entry is not added again, so the size equals the table's.
        QCOMPARE(registry.registrations().size(), kTable.size());
    }

    // The workspace-mode argument alone makes the context request workspace mode, and loading it
    // yields a workspace context without any context file.
    void launchArgumentsReachTheContext()
    {
        TestPlatformHandles handles;
        auto platform = makeTestPlatform(handles);
        core::ServiceRegistry registry;
        QVERIFY(runTask(app::registerSingletons({u"--workspace-mode"_s}, *platform, registry)));
        auto &context = registry.get<core::WorkspaceContextService>();
        QVERIFY(context.workspaceModeRequested());
        // load is a coroutine; runTask hands back its result, which must report a workspace.
        QVERIFY(runTask(context.load()).isWorkspace());
    }

    // The lazy services are built on their first get, each over the platform; the client counter
    // shows which share a client and which make their own.
    void lazyServicesAreBuiltOverThePlatform()
    {
        TestPlatformHandles handles;
        auto platform = makeTestPlatform(handles);
        core::ServiceRegistry registry;
        QVERIFY(runTask(app::registerSingletons({}, *platform, registry)));

        // The session shares the platform's client; the version services have their own, as the
        // workspace service, built during the registration, has.
        registry.get<account::AuthSessionService>();
        // The one client of the workspace service plus the platform's shared client, now built for
        // the session, makes 2.
        QCOMPARE(handles.httpClientsMade, 2);
        registry.get<account::AppVersionCheckService>();
        // Each version service adds a client of its own: 3 here, 4 after the update service.
        QCOMPARE(handles.httpClientsMade, 3);
        registry.get<account::AppUpdateService>();
        QCOMPARE(handles.httpClientsMade, 4);
        registry.get<account::AuthSessionService>();
        // A second get returns the session already built, so the count stays at 4.
        QCOMPARE(handles.httpClientsMade, 4);

        auto &computers = registry.get<account::DeveloperComputerService>();
        // The configuration directory is the program's folder below the test platform's roaming
        // folder.
        QCOMPARE(computers.configDirectory(), u"C:/Users/ada/AppData/Roaming/olmuth"_s);
        const QString deviceId = runTask(computers.deviceId());
        QVERIFY(deviceId.endsWith(u"-local-client"_s));
        // Kept in the platform's preferences.
        QCOMPARE(handles.preferences->string(
                     QLatin1String(account::DeveloperComputerService::deviceIdKey)),
                 deviceId);
    }

    // A failed install through the queue gets a debug report written to the support folder, by way
    // of the hook the registration installed.
    void aFailedInstallGetsADebugReport()
    {
        TestPlatformHandles handles;
        auto platform = makeTestPlatform(handles);
        core::ServiceRegistry registry;
        QVERIFY(runTask(app::registerSingletons({}, *platform, registry)));

        auto &queue = registry.get<workspace::ToolInstallQueueService>();
        workspace::DeveloperToolStatus docker;
        docker.name = u"Docker"_s;
        docker.executable = u"docker"_s;
        // enqueue takes a display name, a factory returning the install session, and the tool's
        // status; the factory here returns the failing session.
        const workspace::ToolInstallTaskPtr task = queue.enqueue(
            u"Docker Desktop"_s, [] { return failingInstall(); }, docker);

        // The report is written after the task ends, so QTRY polls until its path is set.
        QTRY_VERIFY(task->debugReportPath().has_value());
        QCOMPARE(task->status(), workspace::ToolInstallTaskStatus::failure);
        const QString path = *task->debugReportPath();
        // The report goes to a support folder below the home folder's .config, not below the
        // roaming folder.
        QVERIFY2(path.startsWith(u"C:/Users/ada/.config/olmuth/support/"_s), qPrintable(path));
        const QString report = QString::fromUtf8(handles.files->readFile(path));
        // The report names the tool by display name and executable, then its status and the
        // failure message from the session.
        QVERIFY2(report.contains(u"Tool: Docker Desktop (docker)"_s), qPrintable(report));
        QVERIFY2(report.contains(u"Status: failure"_s), qPrintable(report));
        QVERIFY2(report.contains(u"winget meldet Fehler 0x8A150011"_s), qPrintable(report));
        QVERIFY2(report.contains(u"failure"_s), qPrintable(report));
    }

    // A successful install ends as success, gets no report path and leaves the support folder
    // empty.
    void aSucceededInstallGetsNoReport()
    {
        TestPlatformHandles handles;
        auto platform = makeTestPlatform(handles);
        core::ServiceRegistry registry;
        QVERIFY(runTask(app::registerSingletons({}, *platform, registry)));

        auto &queue = registry.get<workspace::ToolInstallQueueService>();
        workspace::DeveloperToolStatus git;
        git.executable = u"git"_s;
        const auto task = queue.enqueue(
            u"Git"_s,
            [] {
                workspace::ToolInstallReporter reporter;
                workspace::finishToolInstall(
                    reporter, {u"fertig"_s, workspace::DeveloperToolInstallState::success});
                return reporter.session();
            },
            git);
        QTRY_COMPARE(task->status(), workspace::ToolInstallTaskStatus::success);
        // A short wait after success gives a late report writer time to run, so the absence
        // checked below means something.
        QTest::qWait(20);
        QVERIFY(!task->debugReportPath());
        QVERIFY(handles.files->list(u"C:/Users/ada/.config/olmuth/support"_s).isEmpty());
    }

    // Rows: a roaming folder gives the path below it, a trailing slash does not double the
    // separator, and a missing or blank roaming folder gives no path at all.
    void preferencesLiveInTheProgramsFolder_data()
    {
        QTest::addColumn<QString>("roaming");
        QTest::addColumn<QString>("temporary");
        QTest::addColumn<QString>("expected");
        QTest::newRow("roaming folder")
            << u"C:/Users/ada/AppData/Roaming"_s << u"C:/Temp"_s
            << u"C:/Users/ada/AppData/Roaming/Trelvix/Trelvix Quorrel/preferences.json"_s;
        QTest::newRow("trailing slash")
            << u"/home/ada/.config/"_s << u"/tmp"_s
            << u"/home/ada/.config/Trelvix/Trelvix Quorrel/preferences.json"_s;
        // The shared temporary folder is no place for them: another user could plant the file.
        QTest::newRow("no roaming folder") << QString() << u"/tmp"_s << QString();
        // A roaming folder of only spaces counts as none; the temporary folder is not used
        // instead.
        QTest::newRow("blank roaming folder") << u"  "_s << u"/tmp"_s << QString();
    }
    void preferencesLiveInTheProgramsFolder()
    {
        QFETCH(QString, roaming);
        QFETCH(QString, temporary);
        QFETCH(QString, expected);
        core::FixedPlatformPaths paths;
        paths.roaming = roaming;
        paths.temporary = temporary;
        // preferencesFilePath returns an optional; value_or turns no path into an empty string, so
        // one column covers both cases.
        QCOMPARE(app::AppPlatform::preferencesFilePath(paths).value_or(QString()), expected);
    }

    void preferencesStayInMemoryWithoutARoamingFolder_data()
    {
        QTest::addColumn<QString>("roaming");
        QTest::addColumn<bool>("inMemory");
        QTest::newRow("roaming folder") << u"C:/Users/ada/AppData/Roaming"_s << false;
        QTest::newRow("no roaming folder") << QString() << true;
    }
    // Without a roaming folder createPreferences still returns a working store that keeps values
    // in memory, writes nothing to the temporary folder and logs one warning.
    void preferencesStayInMemoryWithoutARoamingFolder()
    {
        QFETCH(QString, roaming);
        QFETCH(bool, inMemory);
        MemoryFileSystem files;
        core::FixedPlatformPaths paths;
        paths.roaming = roaming;
        paths.temporary = u"C:/Temp"_s;
        paths.home = u"C:/Users/ada"_s;
        QList<core::LogRecord> records;
        // The listener collects every log record while the subscription lives, which is the rest
        // of this test.
        const core::LogSubscription subscription = core::KxLogger::addListener(
            [&records](const core::LogRecord &record) { records.append(record); });

        const auto store = app::AppPlatform::createPreferences(files, paths);
        QVERIFY(store);
        // Writing and reading back work in both rows, so the store is usable either way.
        QVERIFY(runTask(store->setString(u"platform_session_type"_s, u"oidc"_s)));
        QVERIFY(runTask(store->setBoolean(u"rdp_browser_enabled"_s, true)));
        QCOMPARE(store->string(u"platform_session_type"_s), u"oidc"_s);
        QCOMPARE(store->boolean(u"rdp_browser_enabled"_s), true);

        const QString inTemporary = u"C:/Temp/Trelvix/Trelvix Quorrel/preferences.json"_s;
        // The temporary folder never receives the file, in either row.
        QCOMPARE(files.kind(inTemporary), core::FileKind::Missing);
        QCOMPARE(files.kind(u"C:/Users/ada/AppData/Roaming/Trelvix/Trelvix Quorrel/preferences.json"_s),
                 inMemory ? core::FileKind::Missing : core::FileKind::File);
        QStringList warnings;
        for (const core::LogRecord &record : std::as_const(records))
            if (record.level == core::LogLevel::Warning &&
                record.message.contains(u"preferences are kept for this run only"_s))
                warnings << record.message;
        // Exactly one warning when the store is in memory, none when it has a file.
        QCOMPARE(warnings.size(), inMemory ? 1 : 0);
    }
};

// No widgets are needed; the core application's event loop is enough for QTRY polling and the
// coroutines.
QTEST_GUILESS_MAIN(TestRegisterSingletons)
#include "tst_register_singletons.moc"
