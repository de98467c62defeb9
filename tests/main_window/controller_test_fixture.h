/*
 * Builds a MainScaffoldController for tests over the fixture backend, with the workspace and the
 * window's outward side scripted. ControllerFixture owns the bench, the real account,
 * install-queue, tray, deep-link and remote-config services, the ScriptedWorkspace and the
 * ScriptedPort, and wires them into the controller. restore() must run before open() or
 * openShowing(), because open() dereferences the session and computer services that restore()
 * creates. Each snapshot load the controller starts waits in ScriptedWorkspace::loads until the
 * test resolves it, unless answerAtOnce is set. The port records every URL, route, search, snack
 * bar and missing-tools prompt for assertions, and settle or settleUntil pump the event loop so
 * the work those answers resume gets to run.
 */
#pragma once

// Qt first: moc cannot parse <concepts> (reached through the JSON header) unless a Qt header
// came before it.
#include <QObject>
#include <QString>

#include "main_window/main_scaffold_controller.h"

#include "account/auth_session_service.h"
#include "account/developer_computer_service.h"
#include "core/build_settings.h"
#include "core/deep_links/platform_deep_link_service.h"
#include "core/errors.h"
#include "core/platform/deep_link_source.h"
#include "core/platform/main_window_activator.h"
#include "core/platform/platform_info.h"
#include "core/platform/platform_paths.h"
#include "core/platform/url_opener.h"
#include "core/shell/tray_icon_service.h"
#include "remote/remote_development_config.h"
#include "workspace/developer_workspace_service.h"
#include "workspace/tool_install_queue.h"

#include "main_window/pending_result.h"
#include "support/backend_test_bench.h"
#include "support/coro_test.h"

#include <QCoreApplication>

#include <deque>
#include <memory>

// The controller over the fixture backend with the workspace and the window's outward side
// scripted: what the search, deep-link and install-plan tests build on.
namespace quorrel::test::controller {

using Snapshot = workspace::DeveloperWorkspaceSnapshot;
using ToolList = QList<workspace::DeveloperToolStatus>;

// Pumps a fixed twenty rounds without waiting, so work posted during one round, such as a
// coroutine resumed by a resolved load, gets a later round to run in; unlike settleUntil it gives
// real sockets no time.
inline void settle()
{
    for (int round = 0; round < 20; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Lets real sockets answer until the condition holds; bounded.
template <typename Condition> bool settleUntil(Condition condition)
{
    using namespace std::chrono_literals;
    // The condition is checked before every round, so one that already holds returns without
    // pumping; otherwise at most 400 rounds of 10 ms each, about four seconds in all.
    for (int round = 0; round < 400 && !condition(); ++round)
        processEventsFor(10ms);
    // Checked once more so that a timeout shows up as false to the caller.
    return condition();
}

// An empty name falls back to the key, so tool("git") has both name and executable "git".
inline workspace::DeveloperToolStatus tool(const QString &key, bool installed = false,
                                           const QString &name = QString())
{
    workspace::DeveloperToolStatus status;
    status.name = name.isEmpty() ? key : name;
    status.executable = key;
    status.installed = installed;
    return status;
}

inline workspace::WorkspaceProject project(const QString &id, const QString &root = QString())
{
    workspace::WorkspaceProject project;
    project.id = id;
    project.name = id;
    project.slug = id;
    project.workspaceRoot = root;
    return project;
}

// Every snapshot carries an installed git tool; each project takes its id, name and slug from the
// id and has no root, so snapshotFor("/w", {"a", "b"}) gives two projects, "a" and "b".
inline Snapshot snapshotFor(const QString &root, const QStringList &projectIds = {})
{
    Snapshot snapshot;
    snapshot.workspaceRoot = root;
    snapshot.tools = {tool(QStringLiteral("git"), true)};
    for (const QString &id : projectIds)
        snapshot.projects.append(project(id));
    return snapshot;
}

// The workspace as the main window sees it; loads wait for the test unless answered at once.
class ScriptedWorkspace final : public main_window::MainWindowWorkspace
{
public:
    // One recorded call to loadSnapshot: the organisation's id, or nullopt when none was passed,
    // the options, and the result the test resolves.
    struct Load
    {
        std::optional<QString> organizationId;
        workspace::SnapshotLoadOptions options;
        PendingResult<Snapshot> result;
    };

    // std::deque keeps references to earlier elements valid on push_back, so a test can hold
    // loads.front() while further loads arrive.
    std::deque<Load> loads;
    // Every load after the first answers this at once.
    std::optional<Snapshot> answerAtOnce;

    // The project list is dropped unread; with answerAtOnce set, the result is resolved before its
    // task is handed back, and otherwise the task stays pending until the test resolves
    // loads[i].result.
    QCoro::Task<Snapshot> loadSnapshot(std::optional<account::UserOrganization> organization,
                                       QList<account::UserProject>,
                                       workspace::SnapshotLoadOptions options) override
    {
        loads.push_back(Load{
            organization ? std::optional(organization->id) : std::nullopt, std::move(options), {}});
        if (answerAtOnce)
            loads.back().result.resolve(*answerAtOnce);
        return loads.back().result.task();
    }
    // Passes the snapshot through unchanged, so a refresh never alters what the test loaded.
    QCoro::Task<Snapshot> refreshToolStatuses(Snapshot snapshot,
                                              std::optional<workspace::GitIdentity>) override
    {
        co_return snapshot;
    }
    QCoro::Task<bool> hasPersistedToolStatuses() override { co_return true; }
    QCoro::Task<ToolList> autoInstallZvCliIfNeeded(ToolList tools) override { co_return tools; }
    QCoro::Task<ToolList> autoConfigureGitIfNeeded(QString, QString, QString,
                                                   ToolList tools) override
    {
        co_return tools;
    }
    // Every call hands out a session of the same member reporter.
    workspace::ToolCheckSession
    inspectToolsWithProgress(std::optional<workspace::GitIdentity>) override
    {
        return m_reporter.session();
    }

private:
    workspace::ToolCheckReporter m_reporter;
};

// The window's outward side, scripted.
class ScriptedPort final : public main_window::MainWindowPort
{
public:
    QStringList opened;
    // What openUrl reports back to the controller; the URL is recorded either way.
    bool openAnswer = true;
    // Returned as is by confirmBrowserPage; nullopt by default.
    std::optional<bool> confirmAnswer;
    QStringList snackBars;
    QStringList routes;
    QList<std::optional<Snapshot>> searches;
    // Held until drawFirstFrame, so a test decides when first-frame work runs.
    std::vector<std::function<void()>> frameCallbacks;
    struct MissingToolsPrompt
    {
        QStringList tools;
        main_window::MissingDevToolsDialogOptions options;
    };
    QList<MissingToolsPrompt> missingToolsPrompts;
    // The answer every missing-tools prompt gets; nullopt by default.
    std::optional<main_window::MissingDevToolsDialogResult> missingToolsAnswer;

    QCoro::Task<bool> openUrl(QString url) override
    {
        opened.append(url);
        const bool answer = openAnswer;
        co_return answer;
    }
    QCoro::Task<std::optional<bool>> confirmBrowserPage(QString, QString) override
    {
        const std::optional<bool> answer = confirmAnswer;
        co_return answer;
    }
    QCoro::Task<std::optional<QString>> showOrganizationSwitcher() override
    {
        co_return std::optional<QString>();
    }
    void showSnackBar(QString message) override { snackBars.append(message); }
    void replaceRoute(QString route) override { routes.append(route); }
    void openSearch(std::optional<Snapshot> snapshot) override { searches.append(snapshot); }
    void afterFirstFrame(std::function<void()> callback) override
    {
        frameCallbacks.push_back(std::move(callback));
    }
    QCoro::Task<std::optional<main_window::MissingDevToolsDialogResult>>
    showMissingDevTools(ToolList missingTools,
                        main_window::MissingDevToolsDialogOptions options) override
    {
        // Only the executables are kept, so tests compare prompts by key, such as "git".
        QStringList keys;
        for (const auto &status : missingTools)
            keys.append(status.executable);
        missingToolsPrompts.append(MissingToolsPrompt{keys, std::move(options)});
        const std::optional<main_window::MissingDevToolsDialogResult> answer = missingToolsAnswer;
        co_return answer;
    }
    void drawFirstFrame()
    {
        // std::exchange empties the list before any callback runs, so a callback that registers
        // another lands in the fresh list for the next draw instead of growing the vector being
        // walked.
        for (auto &callback : std::exchange(frameCallbacks, {}))
            callback();
    }
};

// start is what startLink reports; deliver emits linkReceived with a URI the test chooses.
class FakeDeepLinkSource final : public core::DeepLinkSource
{
public:
    std::optional<QString> start;
    QCoro::Task<std::optional<QString>> startLink() override
    {
        const std::optional<QString> link = start;
        co_return link;
    }
    void listen() override {}
    void deliver(const QString &uri) { emit linkReceived(uri); }
};

// Counts activations and always reports success.
class RecordingActivator final : public core::MainWindowActivator
{
public:
    int activations = 0;
    bool activateMainWindow() override
    {
        ++activations;
        return true;
    }
};

// Records each URL and always reports it opened.
class RecordingUrlOpener final : public core::UrlOpener
{
public:
    QList<QUrl> opened;
    QCoro::Task<bool> openUrl(QUrl url) override
    {
        opened.append(url);
        co_return true;
    }
};

// A stored session of the fixture's user ("org-1" selected, "org-2" listed), the real services
// around the controller, the scripted workspace and port.
struct ControllerFixture
{
    BackendTestBench bench;
    // Fixed homepage and customer-frontend bases, so the addresses the controller builds are
    // predictable in assertions.
    core::BuildSettingsOverride pages{
        core::BuildSettings::current()
            .with(core::kHomepageBaseUrlKey, QStringLiteral("https://home.example"))
            .with(core::kCustomerFrontendUrlKey, QStringLiteral("https://app.example"))};
    RecordingUrlOpener browser;
    core::FixedPlatformInfo platform;
    core::FixedPlatformPaths paths;
    std::unique_ptr<account::AuthSessionService> session;
    std::unique_ptr<account::DeveloperComputerService> computer;
    ScriptedWorkspace workspace;
    // Members are built in declaration order, so bench, activator, linkSource and platform already
    // exist when the services that take them are built here and below, and they outlive those
    // services on destruction.
    workspace::ToolInstallQueueService queue{bench.clock};
    RecordingActivator activator;
    core::TrayIconService tray{activator};
    FakeDeepLinkSource linkSource;
    core::PlatformDeepLinkService deepLinks{linkSource};
    remote::RemoteDevelopmentConfigService remoteConfig{
        bench.preferences, platform, remote::RemoteDevelopmentNetworkAccess::localhost};
    ScriptedPort port;
    std::unique_ptr<main_window::MainScaffoldController> controller;

    ~ControllerFixture()
    {
        // The shown section carries over to the next window of the process.
        if (controller && !controller->isDisposed())
            controller->showSection(main_window::DesktopSection::projects);
        // The controller goes before the services it was built from; the settle then runs the
        // events it left queued while the fixture's members still exist.
        controller.reset();
        settle();
    }

    // With a stored session, an access token expiring an hour after the bench clock plus the
    // refresh token "refresh-1" replace the credential store before the session service reads it;
    // without one, the store is left as it was.
    void restore(bool withStoredSession = true)
    {
        if (withStoredSession) {
            const QString token = FixturePlatformBackend::makeJwt(bench.clock.now().addSecs(3600));
            bench.credentials = MemoryCredentialStore(QMap<QString, QString>{
                {QString::fromLatin1(account::AuthSessionService::accessTokenKey), token},
                {QString::fromLatin1(account::AuthSessionService::refreshTokenKey),
                 QStringLiteral("refresh-1")}});
        }
        session = std::make_unique<account::AuthSessionService>(
            bench.http, bench.credentials, bench.preferences, bench.clock, browser);
        // The restore runs to completion here, and the computer service is built only afterwards
        // because it takes *session.
        runTask(session->restoreSession());
        computer = std::make_unique<account::DeveloperComputerService>(
            *session, bench.preferences, bench.credentials, bench.clock, platform, paths);
    }

    // Needs restore() first. The final {} leaves the last services field default, and the settle
    // lets the controller start its first load.
    main_window::MainScaffoldController &open()
    {
        controller = std::make_unique<main_window::MainScaffoldController>(
            main_window::MainScaffoldServices{*session,
                                              *computer,
                                              workspace,
                                              queue,
                                              tray,
                                              deepLinks,
                                              remoteConfig,
                                              bench.clock,
                                              {}},
            port);
        settle();
        return *controller;
    }

    // Opens the window on the projects section and answers its first load.
    main_window::MainScaffoldController &openShowing(const Snapshot &first)
    {
        open();
        // Aborts the test process unless exactly one load was started.
        if (workspace.loads.size() != 1)
            qFatal("the first load did not start");
        workspace.loads.front().result.resolve(first);
        settle();
        // Shown only after the first load has been answered and settled.
        controller->showSection(main_window::DesktopSection::projects);
        return *controller;
    }

    std::deque<ScriptedWorkspace::Load> &loads() { return workspace.loads; }

    // Counts GET requests whose path begins with "/my/organizations/" followed by the id, so
    // sub-paths such as ".../org-1/projects" count too.
    int projectListRequests(const QString &organizationId) const
    {
        int count = 0;
        for (const RecordedRequest &request : bench.server().requests()) {
            if (request.method == "GET" &&
                request.path.startsWith(QStringLiteral("/my/organizations/") + organizationId))
                ++count;
        }
        return count;
    }
};

} // namespace quorrel::test::controller
