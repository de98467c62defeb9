/*
 * Provides a signed-in session on the loopback backend together with the services and host a
 * MainScaffold is built from, so window tests can construct real windows. Small platform fakes
 * give fixed answers: no start link, a counting activator, a Linux host, and folders under a
 * temporary directory. HandWorkspace answers loads with a scripted snapshot or failure, either at
 * once or, while held, after the test releases its gate. MainWindowTestBench builds the services
 * in dependency order in its constructor and tears them down in reverse. signIn or
 * restoreSignedOut must run before makeWindow for the window to see a restored session.
 */
#pragma once

// Qt first: moc cannot parse <concepts> (reached through the JSON header) unless a Qt header
// came before it.
#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include "main_window/main_scaffold.h"

#include "account/auth_session_service.h"
#include "account/developer_computer_service.h"
#include "core/build_settings.h"
#include "core/deep_links/platform_deep_link_service.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/platform/deep_link_source.h"
#include "core/platform/main_window_activator.h"
#include "core/platform/platform_info.h"
#include "core/platform/platform_paths.h"
#include "core/platform/url_opener.h"
#include "core/shell/tray_icon_service.h"
#include "remote/remote_development_config.h"
#include "workspace/developer_workspace_service.h"
#include "workspace/tool_install_queue.h"

#include "support/backend_test_bench.h"
#include "support/coro_test.h"

#include "core/async/resume.h"
#include "main_window/release_gate.h"

#include <QTemporaryDir>
#include <coroutine>
#include <vector>

#include <memory>

namespace quorrel::test {

class BenchDeepLinkSource final : public core::DeepLinkSource
{
public:
    // Reports no link at start.
    QCoro::Task<std::optional<QString>> startLink() override { co_return std::nullopt; }
    void listen() override {}
};

class BenchActivator final : public core::MainWindowActivator
{
public:
    int activations = 0;
    bool activateMainWindow() override
    {
        ++activations;
        return true;
    }
};

class BenchPlatformInfo final : public core::PlatformInfo
{
public:
    QString osKey() const override { return QStringLiteral("linux"); }
    QString architecture() const override { return QStringLiteral("x64"); }
    QString hostName() const override { return QStringLiteral("bench-host"); }
    QString userName() const override { return QStringLiteral("bench"); }
};

class BenchPaths final : public core::PlatformPaths
{
public:
    // Every folder lies under the root, so a root of "/t" gives "/t/home", "/t/roaming" and
    // "/t/tmp"; the executable suffix is empty.
    explicit BenchPaths(QString root)
        : m_root(std::move(root))
    {}
    QString roamingAppDataFolder() const override { return m_root + QStringLiteral("/roaming"); }
    QString homeFolder() const override { return m_root + QStringLiteral("/home"); }
    QString temporaryFolder() const override { return m_root + QStringLiteral("/tmp"); }
    QString executableSuffix() const override { return QString(); }

private:
    QString m_root;
};

// The browser as the main window meets it: records every address, opens or refuses.
class RecordingUrlOpener final : public core::UrlOpener
{
public:
    QList<QUrl> opened;
    // What openUrl reports; the URL is recorded either way.
    bool answer = true;
    QCoro::Task<bool> openUrl(QUrl url) override
    {
        opened.append(url);
        co_return bool(answer);
    }
};

// The workspace with hand-resolved loads: each load answers the scripted snapshot or failure
// at once, or, while held, when the test releases it.
class HandWorkspace final : public main_window::MainWindowWorkspace
{
public:
    // Reported by hasPersistedToolStatuses.
    bool persistedToolStatuses = true;
    // When set, each load throws it as a StateError, after any hold.
    std::optional<QString> failure;
    // While true, each new load waits on gate until release().
    bool hold = false;
    workspace::DeveloperWorkspaceSnapshot snapshot;
    // Counts every call, including held and failing ones.
    int loads = 0;

    ReleaseGate gate;
    // Lets every load waiting at that moment continue.
    void release() { gate.releaseAll(); }

    QCoro::Task<workspace::DeveloperWorkspaceSnapshot>
    loadSnapshot(std::optional<account::UserOrganization>, QList<account::UserProject>,
                 workspace::SnapshotLoadOptions) override
    {
        // Counted before the hold, so a held load already shows in loads.
        ++loads;
        if (hold) {
            ReleaseGate::Awaiter waited = gate.wait();
            // The snapshot and failure are read only after the gate opens, so a test can change
            // them while a load is held.
            co_await waited;
        }
        if (failure)
            throw core::StateError(*failure);
        co_return std::as_const(snapshot);
    }
    QCoro::Task<workspace::DeveloperWorkspaceSnapshot>
    refreshToolStatuses(workspace::DeveloperWorkspaceSnapshot previous,
                        std::optional<workspace::GitIdentity>) override
    {
        co_return previous;
    }
    QCoro::Task<bool> hasPersistedToolStatuses() override { co_return bool(persistedToolStatuses); }
    QCoro::Task<QList<workspace::DeveloperToolStatus>>
    autoInstallZvCliIfNeeded(QList<workspace::DeveloperToolStatus> tools) override
    {
        co_return tools;
    }
    QCoro::Task<QList<workspace::DeveloperToolStatus>>
    autoConfigureGitIfNeeded(QString, QString, QString,
                             QList<workspace::DeveloperToolStatus> tools) override
    {
        co_return tools;
    }
    workspace::ToolCheckSession
    inspectToolsWithProgress(std::optional<workspace::GitIdentity>) override
    {
        // A new reporter per check, kept so the test can reach each session's reporter; unique_ptr
        // keeps their addresses fixed as the vector grows.
        checks.push_back(std::make_unique<workspace::ToolCheckReporter>());
        return checks.back()->session();
    }

    std::vector<std::unique_ptr<workspace::ToolCheckReporter>> checks;
};

// A signed-in session on the loopback backend and the services a main window is built from.
struct MainWindowTestBench
{
    BackendTestBench backend;
    // Addresses the window only hands to the recording browser; nothing listens there.
    core::BuildSettingsOverride pages{
        core::BuildSettings::current()
            .with(core::kHomepageBaseUrlKey, QStringLiteral("http://127.0.0.1:9/"))
            .with(core::kCustomerFrontendUrlKey, QStringLiteral("http://127.0.0.1:9/app/"))};
    QTemporaryDir folder;
    RecordingUrlOpener browser;
    BenchPlatformInfo platform;
    // folder is declared before paths and so already exists when its path is taken here.
    BenchPaths paths{folder.path()};
    BenchActivator activator;
    BenchDeepLinkSource linkSource;
    HandWorkspace workspace;
    std::unique_ptr<account::AuthSessionService> session;
    std::unique_ptr<account::DeveloperComputerService> computer;
    std::unique_ptr<workspace::ToolInstallQueueService> installQueue;
    std::unique_ptr<core::TrayIconService> tray;
    std::unique_ptr<core::PlatformDeepLinkService> deepLinks;
    std::unique_ptr<remote::RemoteDevelopmentConfigService> remoteConfig;
    QStringList routes;

    // session comes first because the computer service takes *session.
    MainWindowTestBench()
    {
        session = std::make_unique<account::AuthSessionService>(
            backend.http, backend.credentials, backend.preferences, backend.clock, browser);
        computer = std::make_unique<account::DeveloperComputerService>(
            *session, backend.preferences, backend.credentials, backend.clock, platform, paths);
        installQueue = std::make_unique<workspace::ToolInstallQueueService>(backend.clock);
        tray = std::make_unique<core::TrayIconService>(activator);
        deepLinks = std::make_unique<core::PlatformDeepLinkService>(linkSource);
        remoteConfig = std::make_unique<remote::RemoteDevelopmentConfigService>(
            backend.preferences, platform, remote::RemoteDevelopmentNetworkAccess::localhost);
    }

    // The reverse of construction, so each service is destroyed before the ones it was built from;
    // the members declared above then go in reverse declaration order.
    ~MainWindowTestBench()
    {
        remoteConfig.reset();
        deepLinks.reset();
        tray.reset();
        installQueue.reset();
        computer.reset();
        session.reset();
    }

    // Restores a stored session of the fixture's user, organisations and projects.
    void signIn(bool withOrganization = true)
    {
        if (!withOrganization)
            backend.backend.setOrganizations(QByteArrayLiteral("[]"));
        const QString token = FixturePlatformBackend::makeJwt(backend.clock.now().addSecs(3600));
        core::Json tokens = core::Json::object();
        tokens["id_token"] = core::toJsonString(token);
        tokens["refresh_token"] = "refresh-1";
        runTask(session->storeTokens(tokens));
        runTask(session->restoreSession());
    }
    // A restored session without a user.
    void restoreSignedOut() { runTask(session->restoreSession()); }

    // The final {} leaves the last services field default.
    main_window::MainScaffoldServices services()
    {
        return main_window::MainScaffoldServices{*session,      *computer,     workspace,
                                                 *installQueue, *tray,         *deepLinks,
                                                 *remoteConfig, backend.clock, {}};
    }

    main_window::MainScaffoldHost host()
    {
        // Routes are recorded in routes; the lambda captures this, so the bench must outlive the
        // window.
        return main_window::MainScaffoldHost{[this](QString route) { routes.append(route); },
                                             browser, backend.http};
    }

    // Each call builds a new window over the same services.
    std::unique_ptr<main_window::MainScaffold> makeWindow()
    {
        return std::make_unique<main_window::MainScaffold>(services(), host());
    }
};

} // namespace quorrel::test
