/*
 * Tests the app's startup sequence by running it against fakes and checking everything it does. A
 * table of scenario rows describes each start: session state, workspace mode, tool-check records,
 * update result and injected failures, together with the expected calls, statuses, view events and
 * log lines. `prepare` copies a row onto a `StartupFixture`. `scenarios` then runs the sequence to
 * completion, runs the frames it scheduled, and compares the recorded results with the row. Log
 * records are captured per test function by a listener that `init` installs and `cleanup` cancels.
 * Further tests cover the screen disappearing at various points, a missing navigator or missing
 * services, the content of error records, a detached start, and the free helpers that read the
 * bootstrap token and build the device id.
 */
#include "startup_fakes.h"

#include "app/startup/startup_sequence.h"
#include "app/startup/workspace_start.h"

#include "core/errors.h"
#include "core/l10n/app_localizations.h"
#include "core/logging/kx_logger.h"

#include "support/coro_test.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::test;
using namespace std::chrono_literals;
using app::StartupSequence;

namespace {

// Status texts from the German localisation that `initTestCase` selects. The view's statuses are
// compared to these exactly, so they depend on that translation.
const QString kCheckingTools = u"Entwicklertools werden geprüft…"_s;
const QString kConfiguringGit = u"Git wird konfiguriert…"_s;
const QString kUpdating = u"Trelvix Quorrel wird aktualisiert…"_s;
// Device id expected in the bootstrap call. It has the same form that `deviceId` yields for host
// DEV-PC with USER set to ada.
const QString kDevice = u"DEV-PC-ada-local-client"_s;
// Name and e-mail joined by a slash, as the tool check receives them. In the blank-name row the
// name side is empty ("/ada@…"); in the no-e-mail row the e-mail side is empty.
const QString kIdentity = u"Ada Lovelace/ada@example.test"_s;
// The Git set-up call: e-mail twice, then the name, then the checked tools plus zv. The row whose
// CLI install throws expects the same call without zv, so zv is only listed after its install
// succeeds.
const QString kGitConfig =
    u"autoConfigureGitIfNeeded(ada@example.test, ada@example.test, Ada Lovelace, git,docker,zv)"_s;
// Every snack bar must show this text, whatever failure reason the fixture holds ("UAC cancelled"
// or "unknown"). The reason text therefore never reaches the snack bar.
const QString kSnackText = u"Das letzte Update konnte nicht installiert werden. "
                           "Administratorrechte sind erforderlich. "
                           "Protokoll: C:/Temp/platform-app-update-result.log"_s;

// Builds a tool result whose version label only tells installed from not installed.
workspace::DeveloperToolStatus toolStatus(const QString &name, const QString &key, bool installed)
{
    workspace::DeveloperToolStatus status;
    status.name = name;
    status.executable = key;
    status.installed = installed;
    status.versionLabel = installed ? u"2.47.1"_s : u"Nicht gefunden"_s;
    return status;
}

// One line of a progress record; `result` is filled only once the item has reached installed or
// missing.
workspace::ToolCheckItem item(const QString &name, const QString &key,
                              workspace::ToolCheckItemStatus status,
                              std::optional<workspace::DeveloperToolStatus> result = std::nullopt)
{
    return {name, key, status, std::move(result)};
}

// A check of two tools as the three workers report it: both pending, Git checking, Docker
// checking alongside, Git found, Docker missing, done.
QList<workspace::ToolCheckProgress> twoToolCheck(bool withDone = true)
{
    using S = workspace::ToolCheckItemStatus;
    const auto git = toolStatus(u"Git"_s, u"git"_s, true);
    const auto docker = toolStatus(u"Docker"_s, u"docker"_s, false);
    // Compared with `kFirstRunStatuses`: the all-pending record adds no status, the next two both
    // show Git as the first item checking, the fourth shows Docker, and the missing-Docker record
    // adds none. That gives three "Prüfe" texts from five records.
    QList<workspace::ToolCheckProgress> records{
        {{item(u"Git"_s, u"git"_s, S::pending), item(u"Docker"_s, u"docker"_s, S::pending)}, false},
        {{item(u"Git"_s, u"git"_s, S::checking), item(u"Docker"_s, u"docker"_s, S::pending)},
         false},
        {{item(u"Git"_s, u"git"_s, S::checking), item(u"Docker"_s, u"docker"_s, S::checking)},
         false},
        {{item(u"Git"_s, u"git"_s, S::installed, git), item(u"Docker"_s, u"docker"_s, S::checking)},
         false},
        {{item(u"Git"_s, u"git"_s, S::installed, git),
          item(u"Docker"_s, u"docker"_s, S::missing, docker)},
         false},
    };
    // The last record repeats the previous items with done set. Without it the check "ends early",
    // and the sequence then treats it as having found no tools.
    if (withDone)
        records.append({records.last().items, true});
    return records;
}

// An available update from 0.26.0-208 to 0.27.0-210. Local rows expect the update dialog with or
// without an asset, while workspace rows install only when the asset is present.
account::AppVersionCheckResult updateResult(bool withInstaller)
{
    account::AppVersionCheckResult result;
    result.currentLabel = u"0.26.0-208"_s;
    result.latestLabel = u"0.27.0-210"_s;
    result.updateAvailable = true;
    if (withInstaller) {
        account::RemoteAppUpdateAsset asset;
        asset.platform = u"windows"_s;
        asset.arch = u"x64"_s;
        asset.installerType = account::AppUpdateInstallerType::exe;
        asset.fileName = u"TrelvixQuorrelSetup-0.27.0-210.exe"_s;
        asset.url = u"https://downloads.example.test/TrelvixQuorrelSetup-0.27.0-210.exe"_s;
        asset.sha256 = QString(64, u'a');
        asset.sizeBytes = 4096;
        result.asset = asset;
    }
    return result;
}

// One progress record of an install, with an optional message that only failed records use in the
// rows.
account::AppUpdateProgress updateRecord(account::AppUpdateState state,
                                        std::optional<QString> message = std::nullopt)
{
    account::AppUpdateProgress record;
    record.state = state;
    record.message = std::move(message);
    return record;
}

// `none` leaves the fixture's version check result unset, so no update is offered.
enum class Update { none, withInstaller, withoutInstaller };

using Variables = QMap<QString, QString>;

// One start: what the world looks like, and everything the sequence is expected to do. Every
// member has an initialiser, so a row names only what differs.
struct Scenario
{
    // The world.
    bool workspace = false;
    // Matches the id in `kSelect`; a blank id makes the sequence skip the organisation selection.
    QString platformId = u"ws-42"_s;
    // Passed to `enterWorkspace`; when set, `scenarios` also checks whether the token file is
    // still there afterwards.
    std::optional<QByteArray> bootstrapToken{};
    bool bootstrapAccepted = true;
    // Already signed in, as opposed to `savedSession`, where `restoreSession` has to succeed
    // first.
    bool signedInBefore = false;
    bool savedSession = false;
    QString userName = u"Ada Lovelace"_s;
    QString userEmail = u"ada@example.test"_s;
    // When true, the start stops at `hasPersistedToolStatuses` and runs no tool check or first-run
    // steps.
    bool persistedToolStatuses = false;
    bool toolCheckEndsEarly = false;
    Update update = Update::none;
    // Install progress in order. Only the first failed record is logged; a later one is ignored.
    QList<account::AppUpdateProgress> installRecords{};
    bool pendingFailure = false;
    // Failures.
    bool restoreThrows = false;
    bool toolCheckThrows = false;
    bool zvInstallThrows = false;
    bool editorTrustFails = false;
    bool gitConfigThrows = false;
    bool snapshotThrows = false;
    bool agentFails = false;
    bool installThrows = false;

    // What must happen.
    QStringList calls{};
    QStringList statuses{};
    QStringList events{}; // route, dialog and snack bar, with their frames
    QStringList errors{};
    QStringList infos{};
    // Checked only when `bootstrapToken` is set.
    bool tokenFileRemains = true;
};

const QString kRestore = u"restoreSession"_s;
// Install call naming the asset's file name and the latest version label.
const QString kInstall = u"install(TrelvixQuorrelSetup-0.27.0-210.exe, 0.27.0-210)"_s;

// A start's calls: the update check first, the look for a failed earlier update last.
QStringList startCalls(const QStringList &steps)
{
    // Rows whose run ends on an escaping failure write their lists by hand, because those runs
    // never reach the final call.
    return QStringList{u"checkForUpdate"_s} + steps + QStringList{u"consumePendingUpdateFailure"_s};
}

// The calls of a first run with the two-tool check, in order; no Git call: Git is not set up.
QStringList firstRunCalls(const QString &identity = kIdentity,
                          const QString &gitConfig = kGitConfig)
{
    // `ensureConfigured` belongs to the editor trust settings: `scenarios` checks that one trust
    // setting is made per such call. An empty `gitConfig` drops the Git call for users who cannot
    // be set up.
    QStringList calls{u"hasPersistedToolStatuses"_s,
                      u"inspectToolsWithProgress("_s + identity + u")"_s,
                      u"autoInstallZvCliIfNeeded(git,docker)"_s, u"ensureConfigured"_s};
    if (!gitConfig.isEmpty())
        calls.append(gitConfig);
    return calls;
}
// The check statuses of `twoToolCheck`, followed by the Git status; rows without Git set-up take
// only the first four.
const QStringList kFirstRunStatuses{kCheckingTools, u"Prüfe Git…"_s, u"Prüfe Git…"_s,
                                    u"Prüfe Docker…"_s, kConfiguringGit};

// A tool check that ends early or fails: no CLI install, no Git set-up.
const QStringList kCheckWithoutTools{u"hasPersistedToolStatuses"_s,
                                     u"inspectToolsWithProgress("_s + kIdentity + u")"_s,
                                     u"ensureConfigured"_s};

// The steps of a workspace start.
const QStringList kConfigure{u"configureWorkspaceBackendUrl"_s};
const QStringList kSelect{u"selectOrganizationForWorkspacePlatformId(ws-42)"_s};
// A workspace with one project in org-1. After a refused bootstrap token the rows expect
// `startIfNeeded(none)` and no snapshot.
const QStringList kWorkspaceSteps{u"ensureWorkspaceDefaults"_s,
                                  u"loadSnapshot(org-1, 1 projects)"_s,
                                  u"startIfNeeded(C:/Users/ada/workspace)"_s};
// Signed in from before, with cached tools.
const QStringList kWorkspaceSignedIn =
    kConfigure + kSelect + QStringList{u"hasPersistedToolStatuses"_s} + kWorkspaceSteps;

} // namespace

// Needed so `QTest::addColumn<Scenario>` and `QFETCH` can carry a whole row.
Q_DECLARE_METATYPE(Scenario)

class TestStartupSequence final : public QObject
{
    Q_OBJECT

private:
    // Every log record of the current test function, in the order it was logged.
    QList<core::LogRecord> m_logs;
    // Replaced in each `init` and cancelled in `cleanup`, so the listener, which captures `this`,
    // stops between test functions.
    core::LogSubscription m_subscription;

    // Keeps the logging order, so comparisons check both the order and the count of messages.
    QStringList logged(core::LogLevel level) const
    {
        QStringList messages;
        for (const auto &record : m_logs) {
            if (record.level == level)
                messages.append(record.message);
        }
        return messages;
    }

    // The workspace is entered before the session flags are set. A throwing restore raises a
    // `NetworkError`, and a pending failure is stored as failure info for the sequence to consume.
    static void prepare(StartupFixture &fixture, const Scenario &scenario)
    {
        if (scenario.workspace)
            fixture.enterWorkspace(scenario.platformId, scenario.bootstrapToken);
        fixture.session.signedIn = scenario.signedInBefore;
        fixture.session.savedSessionRestores = scenario.savedSession;
        fixture.session.bootstrapAccepted = scenario.bootstrapAccepted;
        fixture.session.userName = scenario.userName;
        fixture.session.userEmail = scenario.userEmail;
        if (scenario.restoreThrows) {
            fixture.session.onRestoreSession = [] {
                throw core::NetworkError(u"Backend nicht erreichbar."_s);
            };
        }
        fixture.workspace.persistedToolStatuses = scenario.persistedToolStatuses;
        // Set for every row, even where persisted statuses mean it is never read.
        fixture.workspace.toolCheck = twoToolCheck(!scenario.toolCheckEndsEarly);
        fixture.workspace.toolCheckThrows = scenario.toolCheckThrows;
        fixture.workspace.zvInstallThrows = scenario.zvInstallThrows;
        fixture.workspace.gitConfigThrows = scenario.gitConfigThrows;
        fixture.workspace.snapshotThrows = scenario.snapshotThrows;
        fixture.editorTrustFails = scenario.editorTrustFails;
        fixture.remote.fails = scenario.agentFails;
        if (scenario.update != Update::none)
            fixture.versionCheck.result = updateResult(scenario.update == Update::withInstaller);
        fixture.selfUpdate.installRecords = scenario.installRecords;
        fixture.selfUpdate.installThrows = scenario.installThrows;
        if (scenario.pendingFailure)
            fixture.selfUpdate.pendingFailure = account::AppUpdateFailureInfo{u"UAC cancelled"_s};
    }

private slots:
    // German texts for the whole class, so statuses and log messages match the constants above.
    void initTestCase()
    {
        core::AppLocalizations::setCurrent(*core::AppLocalizations::forLanguage(u"de"));
    }

    // Clearing first keeps records of an earlier test out of this one's comparisons.
    void init()
    {
        m_logs.clear();
        m_subscription = core::KxLogger::addListener(
            [this](const core::LogRecord &record) { m_logs.append(record); });
    }

    void cleanup() { m_subscription.cancel(); }

    void scenarios_data()
    {
        QTest::addColumn<Scenario>("scenario");
        // Routes land in the first frame, dialogs and snack bars in the second; `scenarios`
        // compares these strings with the view's events.
        const QString home = u"frame 1: route /home"_s;
        const QString signIn = u"frame 1: route /"_s;
        const QString dialog = u"frame 2: dialog"_s;
        const QString snackBar = u"frame 2: snack bar"_s;
        const QString autoUpdateInfo =
            u"[Startup] Workspace auto-update 0.26.0-208 -> 0.27.0-210"_s;
        const QString bootstrapError = u"[Startup] Exception during bootstrap"_s;
        const QStringList firstRunWithoutGit = kFirstRunStatuses.mid(0, 4);

        // No signed-in user and no saved session: the restore gives no user, the route goes to
        // sign-in, and local mode still offers the update.
        QTest::newRow("local, signed out: sign-in, then the update dialog")
            << Scenario{.update = Update::withInstaller,
                        .calls = startCalls({kRestore}),
                        .events = {signIn, dialog}};
        QTest::newRow("local, signed out, up to date")
            << Scenario{.calls = startCalls({kRestore}), .events = {signIn}};
        QTest::newRow("local, signed in, valid tool cache")
            << Scenario{.signedInBefore = true,
                        .persistedToolStatuses = true,
                        .calls = startCalls({u"hasPersistedToolStatuses"_s}),
                        .events = {home}};
        // A successful restore leads into the full first run; the dialog is offered even though
        // the update has no installer.
        QTest::newRow("local, saved session, first run")
            << Scenario{.savedSession = true,
                        .update = Update::withoutInstaller,
                        .calls = startCalls(QStringList{kRestore} + firstRunCalls()),
                        .statuses = kFirstRunStatuses,
                        .events = {home, dialog}};
        // Empty e-mail: the identity ends in a slash, the CLI install still runs, and both the Git
        // call and the Git status are left out.
        QTest::newRow("first run of a user without e-mail: no Git set-up")
            << Scenario{.signedInBefore = true,
                        .userEmail = u""_s,
                        .calls = startCalls(firstRunCalls(u"Ada Lovelace/"_s, {})),
                        .statuses = firstRunWithoutGit,
                        .events = {home}};
        QTest::newRow("first run of a user with a blank name: no Git set-up")
            << Scenario{.signedInBefore = true,
                        .userName = u"   "_s,
                        .userEmail = u"  ada@example.test "_s,
                        .calls = startCalls(firstRunCalls(u"/ada@example.test"_s, {})),
                        .statuses = firstRunWithoutGit,
                        .events = {home}};
        QTest::newRow("a check that ends without its last event leaves no tools")
            << Scenario{.signedInBefore = true,
                        .toolCheckEndsEarly = true,
                        .calls = startCalls(kCheckWithoutTools),
                        .statuses = firstRunWithoutGit,
                        .events = {home}};
        // A throwing check leaves only the first status; the CLI install and Git steps are
        // skipped, but `ensureConfigured` still runs.
        QTest::newRow("a failed tool check is logged; editor trust still runs")
            << Scenario{.signedInBefore = true,
                        .toolCheckThrows = true,
                        .calls = startCalls(kCheckWithoutTools),
                        .statuses = {kCheckingTools},
                        .events = {home},
                        .errors = {u"[Startup] Tool check failed"_s}};
        // The checked tools survive the failed install, and the Git call lists git and docker
        // without zv.
        QTest::newRow("a failed CLI install keeps the checked tools")
            << Scenario{.signedInBefore = true,
                        .zvInstallThrows = true,
                        .calls = startCalls(firstRunCalls(
                            kIdentity, u"autoConfigureGitIfNeeded(ada@example.test, "
                                       "ada@example.test, Ada Lovelace, git,docker)"_s)),
                        .statuses = kFirstRunStatuses,
                        .events = {home},
                        .errors = {u"[Startup] zv CLI auto-install failed"_s}};
        QTest::newRow("failed editor trust settings are logged")
            << Scenario{.signedInBefore = true,
                        .editorTrustFails = true,
                        .calls = startCalls(firstRunCalls()),
                        .statuses = kFirstRunStatuses,
                        .events = {home},
                        .errors = {u"[Startup] editor trust settings failed"_s}};
        QTest::newRow("a failed Git set-up is logged; local mode offers the update")
            << Scenario{.signedInBefore = true,
                        .update = Update::withInstaller,
                        .gitConfigThrows = true,
                        .calls = startCalls(firstRunCalls()),
                        .statuses = kFirstRunStatuses,
                        .events = {home, dialog},
                        .errors = {u"[Startup] Git auto-config failed"_s}};
        QTest::newRow("local: a failed previous update is reported")
            << Scenario{.update = Update::withInstaller,
                        .pendingFailure = true,
                        .calls = startCalls({kRestore}),
                        .events = {signIn, dialog, snackBar}};
        // A throwing restore ends the run right after `restoreSession`. Even with an update and a
        // pending failure, only the sign-in route follows, along with the bootstrap error.
        QTest::newRow("an escaping failure: sign-in, no dialog, no snack bar")
            << Scenario{.update = Update::withInstaller,
                        .pendingFailure = true,
                        .restoreThrows = true,
                        .calls = {u"checkForUpdate"_s, kRestore},
                        .events = {signIn},
                        .errors = {bootstrapError}};
        // The token "  tok-1 \n" is trimmed to tok-1. The bootstrap session stands in for
        // `restoreSession` between configure and select, and the token file is deleted.
        QTest::newRow("workspace: the bootstrap token signs in and is deleted") << Scenario{
            .workspace = true,
            .bootstrapToken = QByteArray("  tok-1 \n"),
            .persistedToolStatuses = true,
            .calls = startCalls(
                kConfigure +
                QStringList{u"restoreWorkspaceBootstrapSession(tok-1, "_s + kDevice + u")"_s} +
                kWorkspaceSignedIn.mid(1)),
            .events = {home},
            .tokenFileRemains = false};
        // A refused token falls back to `restoreSession`, which finds nothing. Workspace defaults
        // and `startIfNeeded(none)` still run, with no select and no snapshot, and the file stays.
        QTest::newRow("workspace: a refused token stays for the next try") << Scenario{
            .workspace = true,
            .bootstrapToken = QByteArray("tok-2"),
            .bootstrapAccepted = false,
            .calls = startCalls(
                kConfigure +
                QStringList{u"restoreWorkspaceBootstrapSession(tok-2, "_s + kDevice + u")"_s,
                            kRestore, u"ensureWorkspaceDefaults"_s, u"startIfNeeded(none)"_s}),
            .events = {signIn}};
        // A whitespace-only token and platform id lead to no bootstrap call and no organisation
        // selection; the saved session signs in.
        QTest::newRow("workspace: blank token and platform id are not used") << Scenario{
            .workspace = true,
            .platformId = u"   "_s,
            .bootstrapToken = QByteArray(" \n\t "),
            .savedSession = true,
            .persistedToolStatuses = true,
            .calls = startCalls(kConfigure + QStringList{kRestore, u"hasPersistedToolStatuses"_s} +
                                kWorkspaceSteps),
            .events = {home}};
        // In workspace mode the update installs after all start calls, with `kUpdating` as its
        // status and no dialog. Only the first failure message is logged, and home is still
        // reached.
        QTest::newRow("workspace: update installs by itself; a failure still navigates")
            << Scenario{
                   .workspace = true,
                   .signedInBefore = true,
                   .persistedToolStatuses = true,
                   .update = Update::withInstaller,
                   .installRecords = {updateRecord(account::AppUpdateState::downloading),
                                      updateRecord(account::AppUpdateState::failed,
                                                   u"SHA-256 stimmt nicht."_s),
                                      updateRecord(account::AppUpdateState::failed,
                                                   u"not read any more"_s)},
                   .calls = startCalls(kWorkspaceSignedIn) + QStringList{kInstall},
                   .statuses = {kUpdating},
                   .events = {home},
                   .errors = {u"[Startup] Workspace auto-update failed: SHA-256 stimmt nicht."_s},
                   .infos = {autoUpdateInfo}};
        // A throwing install is logged, and the earlier failure's snack bar still follows the
        // route.
        QTest::newRow("workspace: an update that throws is logged; failure snack bar")
            << Scenario{.workspace = true,
                        .signedInBefore = true,
                        .persistedToolStatuses = true,
                        .update = Update::withInstaller,
                        .pendingFailure = true,
                        .installThrows = true,
                        .calls = startCalls(kWorkspaceSignedIn) + QStringList{kInstall},
                        .statuses = {kUpdating},
                        .events = {home, snackBar},
                        .errors = {u"[Startup] Workspace auto-update error"_s},
                        .infos = {autoUpdateInfo}};
        // Records without a failed state log only the info line.
        QTest::newRow("workspace: records that end without a failure")
            << Scenario{.workspace = true,
                        .signedInBefore = true,
                        .persistedToolStatuses = true,
                        .update = Update::withInstaller,
                        .installRecords = {updateRecord(account::AppUpdateState::downloading),
                                           updateRecord(account::AppUpdateState::installing)},
                        .calls = startCalls(kWorkspaceSignedIn) + QStringList{kInstall},
                        .statuses = {kUpdating},
                        .events = {home},
                        .infos = {autoUpdateInfo}};
        // Without an installer, workspace mode neither installs nor shows a dialog.
        QTest::newRow("workspace: an update without installer: no install, no dialog")
            << Scenario{.workspace = true,
                        .signedInBefore = true,
                        .persistedToolStatuses = true,
                        .update = Update::withoutInstaller,
                        .calls = startCalls(kWorkspaceSignedIn),
                        .events = {home}};
        // The failures below end the run early: no look for a failed earlier update.
        QTest::newRow("workspace: agent without access ends on sign-in, no update")
            << Scenario{.workspace = true,
                        .signedInBefore = true,
                        .update = Update::withInstaller,
                        .pendingFailure = true,
                        .agentFails = true,
                        .calls = QStringList{u"checkForUpdate"_s} + kConfigure + kSelect +
                                 firstRunCalls() + kWorkspaceSteps,
                        .statuses = kFirstRunStatuses,
                        .events = {signIn},
                        .errors = {bootstrapError}};
        // `mid(0, 5)` keeps configure, select, `hasPersistedToolStatuses`,
        // `ensureWorkspaceDefaults` and `loadSnapshot`. The snapshot load throws, so
        // `startIfNeeded` never comes.
        QTest::newRow("workspace: a failed snapshot load ends on sign-in")
            << Scenario{.workspace = true,
                        .signedInBefore = true,
                        .persistedToolStatuses = true,
                        .pendingFailure = true,
                        .snapshotThrows = true,
                        .calls = QStringList{u"checkForUpdate"_s} + kWorkspaceSignedIn.mid(0, 5),
                        .events = {signIn},
                        .errors = {bootstrapError}};
    }

    // Drives one row: run to completion, drop the sequence, run frames, then compare everything
    // the fakes recorded.
    void scenarios()
    {
        QFETCH(Scenario, scenario);
        StartupFixture fixture;
        prepare(fixture, scenario);

        auto sequence = fixture.sequence();
        QVERIFY(runTask(sequence->run()));
        sequence.reset(); // the scheduled frames hold what they need

        // Nothing navigates inside the run: the route changes after a frame.
        QVERIFY(fixture.view.routes.isEmpty());
        fixture.view.runFrames();
        // No frame left behind, so frames run by `runFrames` do not schedule further frames that
        // would go unchecked.
        QVERIFY(fixture.view.pendingFrame.empty());

        QCOMPARE(fixture.calls, scenario.calls);
        QCOMPARE(fixture.view.statuses, scenario.statuses);
        QCOMPARE(fixture.view.events, scenario.events);
        QCOMPARE(logged(core::LogLevel::Error), scenario.errors);
        QCOMPARE(logged(core::LogLevel::Info), scenario.infos);

        // The dialog is handed the version check result itself.
        if (!fixture.view.dialogs.isEmpty())
            QCOMPARE(fixture.view.dialogs.first(), *fixture.versionCheck.result);
        for (const auto &snackBar : std::as_const(fixture.view.snackBars)) {
            QCOMPARE(snackBar.text, kSnackText);
            // The duration is the same for every snack bar: ten seconds.
            QCOMPARE(snackBar.duration, std::chrono::milliseconds(10s));
        }
        // Only rows with a token file say whether it should remain.
        if (scenario.bootstrapToken) {
            QCOMPARE(
                fixture.files.exists(StartupFixture::platformFile("workspace-bootstrap.token")),
                scenario.tokenFileRemains);
        }
        // Editor trust settings are made for their one use only.
        QCOMPARE(fixture.editorTrustsMade, int(scenario.calls.count(u"ensureConfigured"_s)));
    }

    // The route is chosen from the session as it stands when the frame runs, not as it was at the
    // end of the run.
    void routeFollowsTheSessionWhenTheFrameComes()
    {
        StartupFixture fixture;
        fixture.session.signedIn = true;
        fixture.workspace.persistedToolStatuses = true;
        auto sequence = fixture.sequence();
        QVERIFY(runTask(sequence->run()));

        fixture.session.signedIn = false; // signed out before the frame
        fixture.view.runFrames();
        QCOMPARE(fixture.view.routes, QStringList{u"/"_s});
    }

    // The view hides itself at the first Git status. The check stops reading there, but
    // `consumePendingUpdateFailure` is still called; because the view is gone, neither its snack
    // bar nor the dialog appears.
    void screenGoneDuringTheToolCheckIsNotTouched()
    {
        StartupFixture fixture;
        fixture.session.signedIn = true;
        fixture.workspace.toolCheck = twoToolCheck();
        fixture.versionCheck.result = updateResult(false);
        fixture.selfUpdate.pendingFailure = account::AppUpdateFailureInfo{u"unknown"_s};
        fixture.view.onStatus = [&fixture](const QString &text) {
            if (text == u"Prüfe Git…"_s)
                fixture.view.shown = false;
        };
        auto sequence = fixture.sequence();
        QVERIFY(runTask(sequence->run()));
        fixture.view.runFrames();

        // Reading stopped at once: no further status, none of the later first-run steps, and
        // neither a route change nor anything after it.
        QCOMPARE(fixture.view.statuses, (QStringList{kCheckingTools, u"Prüfe Git…"_s}));
        QCOMPARE(fixture.calls, (QStringList{u"checkForUpdate"_s, u"hasPersistedToolStatuses"_s,
                                             u"inspectToolsWithProgress("_s + kIdentity + u")"_s,
                                             u"consumePendingUpdateFailure"_s}));
        QVERIFY(fixture.view.events.isEmpty());
        QVERIFY(logged(core::LogLevel::Error).isEmpty());
    }

    // The route is dropped with the screen, yet the dialog still shows in frame 2.
    void screenGoneBeforeTheFrameKeepsItsRoute()
    {
        StartupFixture fixture;
        fixture.versionCheck.result = updateResult(true);
        auto sequence = fixture.sequence();
        QVERIFY(runTask(sequence->run()));

        fixture.view.shown = false;
        fixture.view.runFrames();
        QVERIFY(fixture.view.routes.isEmpty());
        // The offer belongs to the root navigator, not to the screen.
        QCOMPARE(fixture.view.events, QStringList{u"frame 2: dialog"_s});
    }

    // Even the failure path checks the screen before navigating to sign-in, and it logs the error
    // before any frame runs.
    void screenGoneBeforeAFailureNavigates()
    {
        StartupFixture fixture;
        fixture.session.onRestoreSession = [] { throw core::StateError(u"kaputt"_s); };
        auto sequence = fixture.sequence();
        QVERIFY(runTask(sequence->run()));
        QCOMPARE(logged(core::LogLevel::Error),
                 QStringList{u"[Startup] Exception during bootstrap"_s});

        fixture.view.shown = false;
        fixture.view.runFrames();
        QVERIFY(fixture.view.events.isEmpty());
    }

    // The view hides itself during the restore, and the sequence then schedules no frame at all;
    // `runFrames` is not even needed here.
    void screenGoneBeforeTheEndSchedulesNothing()
    {
        StartupFixture fixture;
        fixture.versionCheck.result = updateResult(true);
        fixture.selfUpdate.pendingFailure = account::AppUpdateFailureInfo{u"unknown"_s};
        fixture.session.onRestoreSession = [&fixture] { fixture.view.shown = false; };
        auto sequence = fixture.sequence();
        QVERIFY(runTask(sequence->run()));
        QVERIFY(fixture.view.pendingFrame.empty());
        QVERIFY(fixture.view.events.isEmpty());
    }

    // Without a navigator context the route still changes, but neither dialog nor snack bar is
    // shown.
    void withoutNavigatorNeitherDialogNorSnackBar()
    {
        StartupFixture fixture;
        fixture.versionCheck.result = updateResult(true);
        fixture.selfUpdate.pendingFailure = account::AppUpdateFailureInfo{u"unknown"_s};
        fixture.view.navigatorContext = false;
        auto sequence = fixture.sequence();
        QVERIFY(runTask(sequence->run()));
        fixture.view.runFrames();
        QCOMPARE(fixture.view.events, QStringList{u"frame 1: route /"_s});
    }

    // Null services make the start fail inside the run; the failure is logged as a bootstrap
    // exception and ends on sign-in.
    void withoutServicesTheStartEndsOnSignIn()
    {
        ViewRecord view;
        auto sequence =
            std::make_shared<StartupSequence>(nullptr, std::make_unique<FakeStartupView>(view));
        QVERIFY(runTask(sequence->run()));
        view.runFrames();
        QCOMPARE(view.routes, QStringList{u"/"_s});
        QCOMPARE(logged(core::LogLevel::Error),
                 QStringList{u"[Startup] Exception during bootstrap"_s});
    }

    // Exactly one record, holding the exception and a non-empty stack trace, so the log carries
    // more than a message.
    void anEscapingFailureIsLoggedWithItsErrorAndStack()
    {
        StartupFixture fixture;
        fixture.enterWorkspace(u"ws-42"_s, std::nullopt);
        fixture.session.signedIn = true;
        fixture.workspace.persistedToolStatuses = true;
        fixture.remote.fails = true;
        auto sequence = fixture.sequence();
        QVERIFY(runTask(sequence->run()));

        QCOMPARE(m_logs.size(), 1);
        const core::LogRecord &record = m_logs.first();
        QCOMPARE(record.level, core::LogLevel::Error);
        QVERIFY(record.error);
        QCOMPARE(core::describeException(record.error).message, u"Workspace-Agent-Zugang fehlt."_s);
        QVERIFY(record.stackTrace.has_value());
        QVERIFY(!record.stackTrace->isEmpty());
    }

    // The single logged record keeps the Git step's own error message rather than a generic one.
    void aFailedFirstRunStepKeepsItsError()
    {
        StartupFixture fixture;
        fixture.session.signedIn = true;
        fixture.workspace.toolCheck = twoToolCheck();
        fixture.workspace.gitConfigThrows = true;
        auto sequence = fixture.sequence();
        QVERIFY(runTask(sequence->run()));
        QCOMPARE(m_logs.size(), 1);
        QCOMPARE(core::describeException(m_logs.first().error).message,
                 u"git config ist fehlgeschlagen."_s);
    }

    // `start` takes the shared pointer and keeps the run alive by itself. `QTRY_COMPARE` spins the
    // event loop until the three calls (update check, tool-cache check, pending failure) are in.
    void startRunsOnByItself()
    {
        StartupFixture fixture;
        fixture.session.signedIn = true;
        fixture.workspace.persistedToolStatuses = true;
        StartupSequence::start(fixture.sequence());
        // Nothing holds the sequence but its own run, which needs the event loop to go on.
        QTRY_COMPARE(fixture.calls.size(), 3);
        fixture.view.runFrames();
        QCOMPARE(fixture.view.routes, QStringList{u"/home"_s});
    }

    // A missing content means no file is written; a missing expected value means no token is read.
    void bootstrapToken_data()
    {
        QTest::addColumn<std::optional<QString>>("path");
        QTest::addColumn<std::optional<QByteArray>>("content");
        QTest::addColumn<std::optional<QString>>("expected");
        const QString file = StartupFixture::platformFile("workspace-bootstrap.token");
        QTest::newRow("no path") << std::optional<QString>() << std::optional<QByteArray>("x")
                                 << std::optional<QString>();
        QTest::newRow("blank path") << std::optional<QString>(u"  "_s)
                                    << std::optional<QByteArray>("x") << std::optional<QString>();
        QTest::newRow("no file") << std::optional<QString>(file) << std::optional<QByteArray>()
                                 << std::optional<QString>();
        QTest::newRow("trimmed content")
            << std::optional<QString>(file) << std::optional<QByteArray>("\r\n  tok-9 \r\n")
            << std::optional<QString>(u"tok-9"_s);
        QTest::newRow("path with blanks around it")
            << std::optional<QString>(u" "_s + file + u"\n"_s) << std::optional<QByteArray>("t")
            << std::optional<QString>(u"t"_s);
        // Blank content gives an empty token, not none.
        QTest::newRow("blank content")
            << std::optional<QString>(file) << std::optional<QByteArray>(" \t\n")
            << std::optional<QString>(u""_s);
        QTest::newRow("UTF-8 content")
            << std::optional<QString>(file) << std::optional<QByteArray>("t\xc3\xb6k")
            << std::optional<QString>(u"tök"_s);
    }
    // Reads, then deletes. The file goes only when the trimmed path names it, and a second delete
    // must not fail the test.
    void bootstrapToken()
    {
        QFETCH(std::optional<QString>, path);
        QFETCH(std::optional<QByteArray>, content);
        QFETCH(std::optional<QString>, expected);
        StartupFixture fixture;
        const QString file = StartupFixture::platformFile("workspace-bootstrap.token");
        if (content)
            fixture.files.addFile(file, *content);
        QCOMPARE(app::readBootstrapToken(fixture.files, path), expected);

        app::deleteBootstrapToken(fixture.files, path);
        const bool named = path && path->trimmed() == file;
        QCOMPARE(fixture.files.exists(file), content.has_value() && !named);
        // Deleting what is gone already is no error.
        app::deleteBootstrapToken(fixture.files, path);
    }

    // USER wins over USERNAME; with neither set, the id falls back to "user".
    void deviceId_data()
    {
        QTest::addColumn<Variables>("variables");
        QTest::addColumn<QString>("expected");
        QTest::newRow("USER first")
            << Variables{{u"USER"_s, u"ada"_s}, {u"USERNAME"_s, u"lovelace"_s}}
            << u"DEV-PC-ada-local-client"_s;
        QTest::newRow("USERNAME") << Variables{{u"USERNAME"_s, u"lovelace"_s}}
                                  << u"DEV-PC-lovelace-local-client"_s;
        QTest::newRow("neither") << Variables{{u"HOME"_s, u"/home/ada"_s}}
                                 << u"DEV-PC-user-local-client"_s;
    }
    // The id is built as host, user and "local-client", joined by hyphens.
    void deviceId()
    {
        QFETCH(Variables, variables);
        QFETCH(QString, expected);
        core::FixedPlatformInfo platform;
        platform.host = u"DEV-PC"_s;
        const core::MemoryEnvironment environment(variables);
        QCOMPARE(app::bootstrapDeviceId(platform, environment), expected);
    }
};

QTEST_GUILESS_MAIN(TestStartupSequence)
#include "tst_startup_sequence.moc"
