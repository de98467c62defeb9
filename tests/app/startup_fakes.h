/*
 * Provides scripted fakes of every start-up port, plus a fixture that wires them into a
 * StartupSequence. Public fields on each fake choose return values and which calls throw.
 * StartupFixture owns the fakes, an in-memory Windows-style file system, and a real
 * WorkspaceContextService over it. services() and sequence() hand out objects that hold references
 * into the fixture, so the fixture must outlive any sequence it made. ViewRecord stands in for the
 * screen: callbacks given to afterNextFrame wait until the test calls runFrame() or runFrames(),
 * and every route, dialog and snack bar is stamped with the frame it happened in.
 */
#pragma once

// Recording fakes of the start-up ports, shared by the start-up tests. Every call a fake gets is
// appended to one call log, so a test can compare the whole order at once.

#include "app/startup/startup_ports.h"
#include "app/startup/startup_sequence.h"

#include "core/errors.h"
#include "core/platform/environment.h"
#include "core/platform/platform_info.h"
#include "core/platform/platform_paths.h"
#include "core/workspace_context_service.h"

#include "support/memory_file_system.h"

#include <QStringList>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace quorrel::test {

using CallLog = QStringList;

// Joins the executables in list order with commas. For example, tools git then zv give "git,zv",
// and an empty list gives an empty string.
inline QString toolKeys(const QList<workspace::DeveloperToolStatus> &tools)
{
    QStringList keys;
    for (const auto &tool : tools)
        keys.append(tool.executable);
    return keys.join(QLatin1Char(','));
}

// Reports the fields below as session state. Only the two restore calls change signedIn.
class FakeStartupSession final : public app::StartupSession
{
public:
    explicit FakeStartupSession(CallLog &calls)
        : m_calls(calls)
    {}

    // State as the session service would hold it.
    bool signedIn = false;
    QString userName = QStringLiteral("Ada Lovelace");
    QString userEmail = QStringLiteral("ada@example.test");
    // What the calls do.
    bool savedSessionRestores = false;
    bool bootstrapAccepted = true;
    std::function<void()> onRestoreSession; // runs inside restoreSession
    // The default organization has id org-1 and there is one default project, so by default
    // loadSnapshot logs "loadSnapshot(org-1, 1 projects)".
    std::optional<account::UserOrganization> organization = [] {
        account::UserOrganization selected;
        selected.id = QStringLiteral("org-1");
        selected.name = QStringLiteral("Org");
        return selected;
    }();
    QList<account::UserProject> userProjects = {account::UserProject{}};

    bool isSignedIn() const override { return signedIn; }
    workspace::GitIdentity userIdentity() const override
    {
        // Both parts are trimmed, so a name or email padded with spaces comes back without the
        // padding.
        return {userName.trimmed(), userEmail.trimmed()};
    }
    std::optional<account::UserOrganization> selectedOrganization() const override
    {
        return organization;
    }
    QList<account::UserProject> projects() const override { return userProjects; }

    QCoro::Task<> configureWorkspaceBackendUrl(core::WorkspaceContextService &context) override
    {
        m_calls.append(QStringLiteral("configureWorkspaceBackendUrl"));
        co_return;
    }
    QCoro::Task<bool> restoreWorkspaceBootstrapSession(QString bootstrapToken,
                                                       QString deviceId) override
    {
        m_calls.append(QStringLiteral("restoreWorkspaceBootstrapSession(%1, %2)")
                           .arg(bootstrapToken, deviceId));
        // signedIn is set only when the bootstrap is accepted; a rejected token leaves the session
        // as it was.
        if (bootstrapAccepted)
            signedIn = true;
        co_return bootstrapAccepted;
    }
    QCoro::Task<> restoreSession() override
    {
        m_calls.append(QStringLiteral("restoreSession"));
        // The hook runs before signedIn can change, so it sees the state from before the restore.
        if (onRestoreSession)
            onRestoreSession();
        if (savedSessionRestores)
            signedIn = true;
        co_return;
    }
    QCoro::Task<bool> selectOrganizationForWorkspacePlatformId(QString workspaceId) override
    {
        m_calls.append(
            QStringLiteral("selectOrganizationForWorkspacePlatformId(%1)").arg(workspaceId));
        // The fake always reports success, whatever id it is given.
        co_return true;
    }

private:
    CallLog &m_calls;
};

class FakeStartupWorkspace final : public app::StartupWorkspace
{
public:
    explicit FakeStartupWorkspace(CallLog &calls)
        : m_calls(calls)
    {}

    bool persistedToolStatuses = false;
    // The events of the tool check, pushed at once; the stream is closed after them.
    QList<workspace::ToolCheckProgress> toolCheck;
    bool toolCheckThrows = false;
    // Leaves the stream open after the scripted events, for the test to go on with.
    bool holdToolCheck = false;
    std::optional<workspace::ToolCheckReporter> openToolCheck;
    bool zvInstallThrows = false;
    bool gitConfigThrows = false;
    bool snapshotThrows = false;

    QCoro::Task<bool> hasPersistedToolStatuses() override
    {
        m_calls.append(QStringLiteral("hasPersistedToolStatuses"));
        co_return persistedToolStatuses;
    }
    workspace::ToolCheckSession
    inspectToolsWithProgress(std::optional<workspace::GitIdentity> expected) override
    {
        // With no expected identity, the log entry reads "inspectToolsWithProgress(none/none)".
        m_calls.append(QStringLiteral("inspectToolsWithProgress(%1/%2)")
                           .arg(expected ? expected->name : QStringLiteral("none"),
                                expected ? expected->email : QStringLiteral("none")));
        // The throw happens after logging and before any event is reported, so no session is
        // returned.
        if (toolCheckThrows)
            throw core::ProcessError(QStringLiteral("git"), {QStringLiteral("--version")},
                                     QStringLiteral("Tool-Prüfung abgebrochen."), 1);
        // The reporter receives every scripted event first. The session is taken after that, and
        // only then is the reporter either finished with success or parked in openToolCheck, where
        // the test can report more events or finish it.
        workspace::ToolCheckReporter reporter;
        for (const auto &record : std::as_const(toolCheck))
            reporter.report(record);
        const workspace::ToolCheckSession session = reporter.session();
        if (holdToolCheck)
            openToolCheck.emplace(std::move(reporter));
        else
            reporter.finish(core::OperationResult::succeeded());
        return session;
    }
    QCoro::Task<ToolList> autoInstallZvCliIfNeeded(ToolList tools) override
    {
        m_calls.append(QStringLiteral("autoInstallZvCliIfNeeded(%1)").arg(toolKeys(tools)));
        if (zvInstallThrows)
            throw core::Error(QStringLiteral("zv CLI konnte nicht installiert werden."));
        // The installed command-line tool joins the list, as its own step would make it.
        workspace::DeveloperToolStatus zv;
        zv.name = QStringLiteral("Trelvix CLI");
        zv.executable = QStringLiteral("zv");
        zv.installed = true;
        tools.append(zv);
        co_return tools;
    }
    QCoro::Task<ToolList> autoConfigureGitIfNeeded(QString email, QString label, QString name,
                                                   ToolList tools) override
    {
        // The log keeps the parameter order email, label, name, then the tool keys.
        m_calls.append(QStringLiteral("autoConfigureGitIfNeeded(%1, %2, %3, %4)")
                           .arg(email, label, name, toolKeys(tools)));
        if (gitConfigThrows)
            throw core::ProcessError(QStringLiteral("git"), {QStringLiteral("config")},
                                     QStringLiteral("git config ist fehlgeschlagen."), 128);
        // Tools pass through unchanged, so only the zv step changes the list.
        co_return tools;
    }
    QCoro::Task<> ensureWorkspaceDefaults() override
    {
        m_calls.append(QStringLiteral("ensureWorkspaceDefaults"));
        co_return;
    }
    QCoro::Task<workspace::DeveloperWorkspaceSnapshot>
    loadSnapshot(std::optional<account::UserOrganization> organization,
                 QList<account::UserProject> projects) override
    {
        // The first arg fills %1 with the organization id or "none", and the second fills %2 with
        // the project count.
        m_calls.append(QStringLiteral("loadSnapshot(%1, %2 projects)")
                           .arg(organization ? organization->id : QStringLiteral("none"))
                           .arg(projects.size()));
        if (snapshotThrows)
            throw core::StateError(QStringLiteral("Projekte konnten nicht geladen werden."));
        workspace::DeveloperWorkspaceSnapshot snapshot;
        // Only workspaceRoot is set. startIfNeeded logs it, which shows whether the snapshot
        // reached remote development.
        snapshot.workspaceRoot = QStringLiteral("C:/Users/ada/workspace");
        co_return snapshot;
    }

private:
    CallLog &m_calls;
};

class FakeEditorTrust final : public app::StartupEditorTrust
{
public:
    // fails is fixed when the object is made. The fixture passes editorTrustFails at
    // makeEditorTrust time, so changing that flag affects only trusts made afterwards.
    FakeEditorTrust(CallLog &calls, bool fails)
        : m_calls(calls)
        , m_fails(fails)
    {}
    QCoro::Task<> ensureConfigured() override
    {
        m_calls.append(QStringLiteral("ensureConfigured"));
        if (m_fails)
            throw core::Error(QStringLiteral("settings.json ist schreibgeschützt."));
        co_return;
    }

private:
    CallLog &m_calls;
    bool m_fails;
};

class FakeRemoteDevelopment final : public app::StartupRemoteDevelopment
{
public:
    explicit FakeRemoteDevelopment(CallLog &calls)
        : m_calls(calls)
    {}
    bool fails = false;
    QCoro::Task<>
    startIfNeeded(std::optional<workspace::DeveloperWorkspaceSnapshot> snapshot) override
    {
        // The entry reads "startIfNeeded(none)" when no snapshot was passed.
        m_calls.append(QStringLiteral("startIfNeeded(%1)")
                           .arg(snapshot ? snapshot->workspaceRoot : QStringLiteral("none")));
        if (fails)
            throw core::StateError(QStringLiteral("Workspace-Agent-Zugang fehlt."));
        co_return;
    }

private:
    CallLog &m_calls;
};

class FakeVersionCheck final : public app::StartupVersionCheck
{
public:
    explicit FakeVersionCheck(CallLog &calls)
        : m_calls(calls)
    {}
    std::optional<account::AppVersionCheckResult> result;
    QCoro::Task<std::optional<account::AppVersionCheckResult>> checkForUpdate() override
    {
        // The call is logged when checkForUpdate is called, not when the task runs.
        m_calls.append(QStringLiteral("checkForUpdate"));
        // Independent of this object once started, as the port asks.
        return [](std::optional<account::AppVersionCheckResult> found)
                   -> QCoro::Task<std::optional<account::AppVersionCheckResult>> {
            // The lambda takes result by value at call time, so a later change to result does not
            // affect a task already handed out.
            co_return found;
        }(result);
    }

private:
    CallLog &m_calls;
};

class FakeSelfUpdate final : public app::StartupSelfUpdate
{
public:
    static constexpr auto logPath = "C:/Temp/platform-app-update-result.log";

    explicit FakeSelfUpdate(CallLog &calls)
        : m_calls(calls)
    {}
    // Records of the install, pushed at once; the stream is closed after them.
    QList<account::AppUpdateProgress> installRecords;
    bool installThrows = false;
    std::optional<account::AppUpdateFailureInfo> pendingFailure;

    account::AppUpdateSession install(account::RemoteAppUpdateAsset asset,
                                      QString latestLabel) override
    {
        m_calls.append(QStringLiteral("install(%1, %2)").arg(asset.fileName, latestLabel));
        if (installThrows)
            throw core::NetworkError(QStringLiteral("Download nicht erreichbar."));
        core::OperationReporter<account::AppUpdateProgress> reporter;
        for (const auto &record : std::as_const(installRecords))
            reporter.report(record);
        // The session fails only when the last record is in the failed state, using that record's
        // message or an empty one. For example, records downloading then failed "x" finish with
        // failed("x"); an empty list finishes with success.
        const bool failed = !installRecords.isEmpty() &&
                            installRecords.last().state == account::AppUpdateState::failed;
        reporter.finish(failed ? core::OperationResult::failed(
                                     installRecords.last().message.value_or(QString()))
                               : core::OperationResult::succeeded());
        return reporter.session();
    }
    std::optional<account::AppUpdateFailureInfo> consumePendingUpdateFailure() override
    {
        m_calls.append(QStringLiteral("consumePendingUpdateFailure"));
        // The stored failure is handed out once. A second call returns nullopt.
        return std::exchange(pendingFailure, std::nullopt);
    }
    QString updateResultLogPath() const override { return QLatin1String(logPath); }

private:
    CallLog &m_calls;
};

// What happened on the screen side, kept outside the view so that it outlives the sequence.
struct ViewRecord
{
    struct SnackBar
    {
        QString text;
        std::chrono::milliseconds duration;
    };

    // By default the view reports itself shown and with a navigator context; a test clears these
    // flags to simulate the screen going away.
    bool shown = true;
    bool navigatorContext = true;
    QStringList statuses;
    QStringList routes;
    QList<account::AppVersionCheckResult> dialogs;
    QList<SnackBar> snackBars;
    // Callbacks waiting for the next frame.
    std::deque<std::function<void()>> pendingFrame;
    // Frames run so far; each event notes the frame it happened in.
    int frame = 0;
    QStringList events;
    // Runs inside setStatusText, after recording, e.g. to let the screen go away.
    std::function<void(const QString &)> onStatus;

    // Runs one frame: the callbacks that were waiting when it began.
    void runFrame()
    {
        // The counter rises before the callbacks run, so events they cause carry the new frame
        // number.
        ++frame;
        std::deque<std::function<void()>> callbacks;
        // The queue is swapped out first, so callbacks queued during this frame wait for the next
        // one instead of running now.
        callbacks.swap(pendingFrame);
        for (auto &callback : callbacks)
            callback();
    }
    // Runs frames until nothing waits any more (at most ten).
    void runFrames()
    {
        // The cap of ten frames stops a callback that keeps re-queueing itself from looping
        // forever. The loop ends early once the queue is empty.
        for (int i = 0; i < 10 && !pendingFrame.empty(); ++i)
            runFrame();
    }
};

class FakeStartupView final : public app::StartupView
{
public:
    explicit FakeStartupView(ViewRecord &record)
        : m_record(record)
    {}

    bool isShown() const override { return m_record.shown; }
    void setStatusText(const QString &text) override
    {
        m_record.statuses.append(text);
        // The text is recorded before onStatus runs, so the hook sees it already in statuses.
        if (m_record.onStatus)
            m_record.onStatus(text);
    }
    void afterNextFrame(std::function<void()> callback) override
    {
        m_record.pendingFrame.push_back(std::move(callback));
    }
    void replaceRoute(const QString &route) override
    {
        m_record.routes.append(route);
        m_record.events.append(QStringLiteral("frame %1: route %2").arg(m_record.frame).arg(route));
    }
    bool hasNavigatorContext() const override { return m_record.navigatorContext; }
    void showVersionCheckResultDialog(const account::AppVersionCheckResult &result) override
    {
        m_record.dialogs.append(result);
        m_record.events.append(QStringLiteral("frame %1: dialog").arg(m_record.frame));
    }
    void showSnackBar(const QString &text, std::chrono::milliseconds duration) override
    {
        m_record.snackBars.append({text, duration});
        m_record.events.append(QStringLiteral("frame %1: snack bar").arg(m_record.frame));
    }

private:
    ViewRecord &m_record;
};

// Everything the sequence talks to, in one place. The context service, the file system, the
// environment and the platform are the real parts (the in-memory file system with Windows
// rules), so the bootstrap token file and the device id are exercised as they are.
struct StartupFixture
{
    // This is also the roaming path the fixture sets in the constructor, so platformFile() builds
    // paths inside the same folder.
    static constexpr auto roaming = "C:/Users/ada/AppData/Roaming";

    CallLog calls;
    MemoryFileSystem files;
    // The environment holds only USERNAME.
    core::MemoryEnvironment environment{{{QStringLiteral("USERNAME"), QStringLiteral("ada")}}};
    core::FixedPlatformInfo platform;
    core::FixedPlatformPaths paths;
    // This is a pointer because the service can only be built after the constructor has filled in
    // paths.
    std::unique_ptr<core::WorkspaceContextService> context;
    FakeStartupSession session{calls};
    FakeStartupWorkspace workspace{calls};
    FakeRemoteDevelopment remote{calls};
    FakeVersionCheck versionCheck{calls};
    FakeSelfUpdate selfUpdate{calls};
    bool editorTrustFails = false;
    int editorTrustsMade = 0;
    ViewRecord view;

    StartupFixture()
    {
        paths.roaming = QLatin1String(roaming);
        paths.home = QStringLiteral("C:/Users/ada");
        paths.temporary = QStringLiteral("C:/Temp");
        paths.suffix = QStringLiteral(".exe");
        platform.host = QStringLiteral("DEV-PC");
        // The context service is given the fixture's file system and paths, so files added through
        // enterWorkspace are what it reads.
        context = std::make_unique<core::WorkspaceContextService>(files, paths);
    }

    static QString platformFile(const char *name)
    {
        // For example, "workspace-context.json" becomes the roaming path followed by
        // /olmuth/workspace-context.json.
        return QLatin1String(roaming) + QStringLiteral("/olmuth/") + QLatin1String(name);
    }
    // A cloud workspace: the context file the workspace places, optionally with a token file.
    void enterWorkspace(const QString &platformId, std::optional<QByteArray> bootstrapToken)
    {
        files.addFile(platformFile("workspace-context.json"),
                      QStringLiteral("{\"workspacePlatformId\": \"%1\"}").arg(platformId).toUtf8());
        // With nullopt, no token file is written, which gives a workspace without a bootstrap
        // token.
        if (bootstrapToken)
            files.addFile(platformFile("workspace-bootstrap.token"), *bootstrapToken);
    }

    std::unique_ptr<app::StartupServices> services();
    std::shared_ptr<app::StartupSequence> sequence();
};

// Every accessor returns a reference into the fixture, so scripting a fixture field changes what
// the sequence sees.
class FakeStartupServices final : public app::StartupServices
{
public:
    explicit FakeStartupServices(StartupFixture &fixture)
        : m_fixture(fixture)
    {}

    app::StartupSession &session() override { return m_fixture.session; }
    app::StartupVersionCheck &versionCheck() override { return m_fixture.versionCheck; }
    core::WorkspaceContextService &workspaceContext() override { return *m_fixture.context; }
    app::StartupWorkspace &workspace() override { return m_fixture.workspace; }
    std::unique_ptr<app::StartupEditorTrust> makeEditorTrust() override
    {
        // The counter lets a test check how often the sequence asked for a new editor trust.
        ++m_fixture.editorTrustsMade;
        return std::make_unique<FakeEditorTrust>(m_fixture.calls, m_fixture.editorTrustFails);
    }
    app::StartupRemoteDevelopment &remoteDevelopment() override { return m_fixture.remote; }
    app::StartupSelfUpdate &selfUpdate() override { return m_fixture.selfUpdate; }
    core::FileSystem &files() override { return m_fixture.files; }
    const core::Environment &environment() override { return m_fixture.environment; }
    const core::PlatformInfo &platformInfo() override { return m_fixture.platform; }

private:
    StartupFixture &m_fixture;
};

inline std::unique_ptr<app::StartupServices> StartupFixture::services()
{
    return std::make_unique<FakeStartupServices>(*this);
}

inline std::shared_ptr<app::StartupSequence> StartupFixture::sequence()
{
    // The view writes into the fixture's ViewRecord, which therefore keeps what happened after the
    // sequence is gone.
    return std::make_shared<app::StartupSequence>(services(),
                                                  std::make_unique<FakeStartupView>(view));
}

} // namespace quorrel::test
