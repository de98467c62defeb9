/*
 * Tests RemoteDevelopmentSection over RecordingRemoteServices. The fake records each service call
 * as a string in calls and each snack bar as text, and it can hold named calls at a gate, fail
 * them, or cancel after a named step. Each test configures the fake and builds a section with
 * makeSection, which waits for the first context load and clears the record. It then runs one
 * coroutine operation with runTask and compares the recorded calls, the snack bars and the running
 * flag. Expected call sequences are written as '|'-joined strings and split by steps().
 */
#include "main_window/remote_development/remote_development_section.h"

#include "main_window/remote_development_fakes.h"
#include "support/coro_test.h"

#include "core/l10n/app_locale.h"
#include "core/l10n/app_localizations.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::test;
using main_window::RemoteDevelopmentSection;
using main_window::RemoteDevelopmentViewState;
using remote::RemoteDevelopmentNetworkAccess;

// Registers std::optional<bool> as a metatype so localNetworkConfirmation_data can use it as a
// column, where an empty value models a dismissed dialog.
Q_DECLARE_METATYPE(std::optional<bool>)

namespace {

// Expected before the formatted error for failures of start, stop, restart and the backend flag.
// Registration failures, a failing flag during a disable, and per-project start or stop failures
// use their own texts without it.
const QString kChangeFailed = u"Remote-Entwicklung konnte nicht geändert werden: "_s;
// The three registration calls in their expected order, already '|'-joined so they can be spliced
// into longer sequences.
const QString kRegistration = u"ensureRegistered:org-1|setCloudPublicHostname:ada.gateway.test|"
                              u"setCloudOverviewUrl:https://ada.gateway.test/"_s;
// Each flag call carries the enabled value, the organization id and the computer id.
const QString kFlagOn = u"markRemoteDevEnabled:true:org-1:computer-1"_s;
const QString kFlagOff = u"markRemoteDevEnabled:false:org-1:computer-1"_s;

// Anything other than the two names maps to cloud, including "cloud" itself.
RemoteDevelopmentNetworkAccess accessNamed(const QString &name)
{
    if (name == u"localhost"_s)
        return RemoteDevelopmentNetworkAccess::localhost;
    if (name == u"allInterfaces"_s)
        return RemoteDevelopmentNetworkAccess::allInterfaces;
    return RemoteDevelopmentNetworkAccess::cloud;
}

// QString::split on an empty string returns one empty element, so an empty expectation is mapped
// explicitly to an empty list.
QStringList steps(const QString &joined)
{
    return joined.isEmpty() ? QStringList() : joined.split(u'|');
}

// The name is "Project " plus the id, which openProjectCodeServer expects as the title, for
// example "Project p1". Health is ready and the root is a per-slug folder.
workspace::WorkspaceProject project(const QString &id, const QString &slug)
{
    workspace::WorkspaceProject value;
    value.id = id;
    value.name = u"Project "_s + id;
    value.slug = slug;
    value.workspaceRoot = u"/home/ada/trelvix/"_s + slug;
    value.health = workspace::WorkspaceHealth::ready;
    return value;
}

workspace::DeveloperToolStatus installedTool(const QString &executable, const QString &name)
{
    workspace::DeveloperToolStatus tool;
    tool.executable = executable;
    tool.name = name;
    tool.installed = true;
    tool.versionLabel = u"1.0"_s;
    return tool;
}

// The extension is deliberately the last of the three tools, so startProjectCodeServer can drop it
// with removeLast.
workspace::DeveloperWorkspaceSnapshot snapshotWith(QList<workspace::WorkspaceProject> projects)
{
    workspace::DeveloperWorkspaceSnapshot snapshot;
    snapshot.projects = std::move(projects);
    snapshot.tools = {installedTool(u"git"_s, u"Git"_s), installedTool(u"zv"_s, u"Trelvix CLI"_s),
                      installedTool(u"olmuth-extension"_s, u"Trelvix Extension"_s)};
    return snapshot;
}

// projectId is the slug plus "-id". The url defaults to empty, which openProjectCodeServer treats
// as no address after trimming.
remote::CodeServerInstance instance(const QString &slug, const QString &status,
                                    const QString &url = QString())
{
    remote::CodeServerInstance value;
    value.projectId = slug + u"-id"_s;
    value.projectSlug = slug;
    value.status = status;
    value.url = url;
    return value;
}

} // namespace

// The section's operations over recording services: which calls they make in which order, what
// the user is shown, and what they leave running.
class TestRemoteDevelopmentSection final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<RemoteDevelopmentSection>
    makeSection(RecordingRemoteServices &services, workspace::DeveloperWorkspaceSnapshot snapshot =
                                                       snapshotWith({project(u"p1"_s, u"alpha"_s)}))
    {
        auto section = std::make_unique<RemoteDevelopmentSection>(
            services.services(), services.callbacks(), std::move(snapshot));
        // The context is loaded once, when the section is made.
        for (int round = 0;
             round < 100 && !section->contextLoaded() && services.holding.count(u"context"_s) == 0;
             ++round)
            QTest::qWait(5);
        // The calls made during construction are dropped, so expected sequences start with the
        // operation's own first call.
        services.calls.clear();
        return section;
    }

private slots:
    // Runs before each test function. openOverviewWithTheLanguage switches the locale, so it is
    // reset every time.
    void init() { core::AppLocalizations::setCurrent(core::lookupAppLocalizations(u"en"_s)); }

    void enableAndDisable_data()
    {
        QTest::addColumn<bool>("workspaceMode");
        QTest::addColumn<QString>("access");
        QTest::addColumn<bool>("enable");
        QTest::addColumn<QString>("cancelDuring");
        QTest::addColumn<QStringList>("failing");
        QTest::addColumn<QString>("expectedCalls");
        QTest::addColumn<QStringList>("expectedSnackBars");
        QTest::addColumn<bool>("runningAfter");

        // Every enable that gets past confirmation opens the loading dialog and then checks that
        // code-server is available.
        const QString start = u"loading:enable|codeServerAvailable"_s;
        // Enabling, each mode, in and outside workspace mode.
        QTest::newRow("local localhost")
            << false << u"localhost"_s << true << QString() << QStringList()
            << start + u"|start|refresh|closeLoading"_s << QStringList() << true;
        // All-interfaces access asks for confirmation before the loading dialog opens.
        QTest::newRow("local all interfaces")
            << false << u"allInterfaces"_s << true << QString() << QStringList()
            << u"confirmLocalNetwork|"_s + start + u"|start|refresh|closeLoading"_s << QStringList()
            << true;
        // Outside workspace mode, cloud registers before starting. After the start it loads the
        // registration and sets the backend flag, then refreshes.
        QTest::newRow("local cloud registers and sets the flag")
            << false << u"cloud"_s << true << QString() << QStringList()
            << start + u"|"_s + kRegistration + u"|start|loadRegistration|"_s + kFlagOn +
                   u"|refresh|closeLoading"_s
            << QStringList() << true;
        QTest::newRow("workspace localhost")
            << true << u"localhost"_s << true << QString() << QStringList()
            << start + u"|start|refresh|closeLoading"_s << QStringList() << true;
        QTest::newRow("workspace all interfaces")
            << true << u"allInterfaces"_s << true << QString() << QStringList()
            << u"confirmLocalNetwork|"_s + start + u"|start|refresh|closeLoading"_s << QStringList()
            << true;
        // In workspace mode, cloud behaves like localhost: no registration and no flag.
        QTest::newRow("workspace cloud never registers nor sets the flag")
            << true << u"cloud"_s << true << QString() << QStringList()
            << start + u"|start|refresh|closeLoading"_s << QStringList() << true;

        // A cancel at each check.
        QTest::newRow("cancel after the prerequisites")
            << false << u"cloud"_s << true << u"codeServerAvailable"_s << QStringList()
            << start + u"|closeLoading"_s << QStringList() << false;
        // After a cancel at registration, the dialog closes, yet the hostname and overview address
        // are still stored afterwards.
        QTest::newRow("cancel after the registration")
            << false << u"cloud"_s << true << u"ensureRegistered:org-1"_s << QStringList()
            << start +
                   u"|ensureRegistered:org-1|closeLoading|setCloudPublicHostname:ada.gateway.test|"
                   u"setCloudOverviewUrl:https://ada.gateway.test/"_s
            << QStringList() << false;
        // A start that is cancelled still completes. It is then undone by stop, recorded after
        // closeLoading, and the service ends stopped.
        QTest::newRow("cancel during the start stops right after it")
            << false << u"cloud"_s << true << u"start"_s << QStringList()
            << start + u"|"_s + kRegistration + u"|start|closeLoading|stop"_s << QStringList()
            << false;
        // A cancel after the flag stops the service but records no flag-off call.
        QTest::newRow("cancel after the backend flag")
            << false << u"cloud"_s << true << kFlagOn << QStringList()
            << start + u"|"_s + kRegistration + u"|start|loadRegistration|"_s + kFlagOn +
                   u"|closeLoading|stop"_s
            << QStringList() << false;
        QTest::newRow("workspace: cancel during the start")
            << true << u"cloud"_s << true << u"start"_s << QStringList()
            << start + u"|start|closeLoading|stop"_s << QStringList() << false;
        QTest::newRow("localhost: cancel after the prerequisites")
            << false << u"localhost"_s << true << u"codeServerAvailable"_s << QStringList()
            << start + u"|closeLoading"_s << QStringList() << false;

        // A failure at each backend step.
        QTest::newRow("registration fails: its own text only")
            << false << u"cloud"_s << true << QString() << QStringList{u"ensureRegistered"_s}
            << start + u"|ensureRegistered:org-1|closeLoading"_s
            << QStringList{u"formatted(ensureRegistered:org-1 failed)"_s} << false;
        QTest::newRow("start fails")
            << false << u"cloud"_s << true << QString() << QStringList{u"start"_s}
            << start + u"|"_s + kRegistration + u"|start|closeLoading"_s
            << QStringList{kChangeFailed + u"formatted(start failed)"_s} << false;
        // A failing flag stops the service before the dialog closes. A cancel, by contrast, closes
        // the dialog first and stops after.
        QTest::newRow("a failing flag after the start stops it")
            << false << u"cloud"_s << true << QString()
            << QStringList{u"markRemoteDevEnabled:true"_s}
            << start + u"|"_s + kRegistration + u"|start|loadRegistration|"_s + kFlagOn +
                   u"|stop|closeLoading"_s
            << QStringList{kChangeFailed + u"formatted("_s + kFlagOn + u" failed)"_s} << false;
        QTest::newRow("workspace: start fails")
            << true << u"localhost"_s << true << QString() << QStringList{u"start"_s}
            << start + u"|start|closeLoading"_s
            << QStringList{kChangeFailed + u"formatted(start failed)"_s} << false;
        // A failure after a cancel shows no snack bar.
        QTest::newRow("a cancelled failure shows nothing")
            << false << u"localhost"_s << true << u"start"_s << QStringList{u"start"_s}
            << start + u"|start|closeLoading"_s << QStringList() << false;

        // Disabling.
        QTest::newRow("disable local cloud clears the flag first")
            << false << u"cloud"_s << false << QString() << QStringList()
            << u"loading:disable|loadRegistration|"_s + kFlagOff + u"|stop|refresh|closeLoading"_s
            << QStringList() << false;
        QTest::newRow("disable workspace cloud")
            << true << u"cloud"_s << false << QString() << QStringList()
            << u"loading:disable|stop|refresh|closeLoading"_s << QStringList() << false;
        QTest::newRow("disable localhost")
            << false << u"localhost"_s << false << QString() << QStringList()
            << u"loading:disable|stop|refresh|closeLoading"_s << QStringList() << false;
        // A cancel after the flag is cleared skips the stop, so the service keeps running.
        QTest::newRow("cancel a disable after the flag leaves it running")
            << false << u"cloud"_s << false << kFlagOff << QStringList()
            << u"loading:disable|loadRegistration|"_s + kFlagOff + u"|closeLoading"_s
            << QStringList() << true;
        // A failing flag during a disable is shown without the prefix, and the stop and refresh
        // still run.
        QTest::newRow("a failing flag does not stop the disable")
            << false << u"cloud"_s << false << QString()
            << QStringList{u"markRemoteDevEnabled:false"_s}
            << u"loading:disable|loadRegistration|"_s + kFlagOff + u"|stop|refresh|closeLoading"_s
            << QStringList{u"formatted("_s + kFlagOff + u" failed)"_s} << false;
        // A failing stop skips refresh and leaves the service running.
        QTest::newRow("a failing stop")
            << false << u"localhost"_s << false << QString() << QStringList{u"stop"_s}
            << u"loading:disable|stop|closeLoading"_s
            << QStringList{kChangeFailed + u"formatted(stop failed)"_s} << true;
    }

    void enableAndDisable()
    {
        QFETCH(bool, workspaceMode);
        QFETCH(QString, access);
        QFETCH(bool, enable);
        QFETCH(QString, cancelDuring);
        QFETCH(QStringList, failing);
        QFETCH(QString, expectedCalls);
        QFETCH(QStringList, expectedSnackBars);
        QFETCH(bool, runningAfter);

        RecordingRemoteServices services;
        services.workspaceMode = workspaceMode;
        services.access = accessNamed(access);
        services.cancelDuring = cancelDuring;
        services.failing = {failing.cbegin(), failing.cend()};
        // A disable needs something to stop, so those rows start running, started and registered.
        if (!enable) {
            services.running = services.started = true;
            services.registration = RecordingRemoteServices::sampleRegistration();
        }
        auto section = makeSection(services);

        QVERIFY(runTask(section->setRemoteDevelopmentEnabled(enable)));

        QCOMPARE(services.calls, steps(expectedCalls));
        QCOMPARE(services.snackBars, expectedSnackBars);
        QCOMPARE(services.running, runningAfter);
        // Whatever the path, the section ends idle and the loading dialog ends closed.
        QVERIFY(!section->busy());
        QVERIFY(!section->pendingEnable());
        QVERIFY(!section->loadingDialogShown());
        QVERIFY(!services.loadingOpen);
    }

    // The context is still loading when the user cancels: the operation ends at its next check.
    void cancelAfterTheContext()
    {
        RecordingRemoteServices services;
        services.holding = {u"context"_s};
        auto section = makeSection(services);
        auto operation = section->setRemoteDevelopmentEnabled(true);
        // Two calls are held at the gate before close is pressed. releaseAll then lets both
        // finish.
        QTRY_COMPARE(services.gate.waiting(), std::size_t(2));
        services.pressLoadingClose();
        services.holding.clear();
        services.gate.releaseAll();
        QVERIFY(runTask(std::move(operation)));
        // The dialog closes before the availability check, and start is never reached.
        QCOMPARE(services.calls, (QStringList{u"loading:enable"_s, u"context"_s, u"closeLoading"_s,
                                              u"codeServerAvailable"_s}));
        QVERIFY(!services.running);
        QVERIFY(services.snackBars.isEmpty());
    }

    // The section goes while the service starts: the start goes on, the window's dialog closes.
    void anOperationOutlivesTheSection()
    {
        RecordingRemoteServices services;
        services.holding = {u"start"_s};
        auto section = makeSection(services);
        auto operation = section->setRemoteDevelopmentEnabled(true);
        QTRY_COMPARE(services.gate.waiting(), std::size_t(1));
        // The section is destroyed while start is held. The operation task still runs to
        // completion: it refreshes, closes the loading dialog and leaves the service running.
        section.reset();
        services.holding.clear();
        services.gate.releaseAll();
        QVERIFY(runTask(std::move(operation)));
        QCOMPARE(services.calls, (QStringList{u"loading:enable"_s, u"codeServerAvailable"_s,
                                              u"start"_s, u"refresh"_s, u"closeLoading"_s}));
        QVERIFY(services.running);
        QVERIFY(services.snackBars.isEmpty());
    }

    void codeServerChangeOutlivesTheSection_data()
    {
        QTest::addColumn<bool>("start");
        QTest::addColumn<bool>("fails");
        QTest::newRow("start") << true << false;
        QTest::newRow("failing start") << true << true;
        QTest::newRow("stop") << false << false;
        QTest::newRow("failing stop") << false << true;
    }

    // The section goes while a project's code-server starts or stops: the call completes, and
    // neither a snack bar nor the agent hears of it.
    void codeServerChangeOutlivesTheSection()
    {
        QFETCH(bool, start);
        QFETCH(bool, fails);
        // The recorded call names the project id and slug. A failing row makes the held call fail
        // as well.
        const QString call = start ? u"startLocal:p1:alpha"_s : u"stopLocal:p1:alpha"_s;
        RecordingRemoteServices services;
        services.codeServerInstalled = true;
        services.holding = {call};
        if (fails)
            services.failing = {call};
        const workspace::DeveloperWorkspaceSnapshot snapshot =
            snapshotWith({project(u"p1"_s, u"alpha"_s)});
        auto section = makeSection(services, snapshot);
        const workspace::WorkspaceProject target = snapshot.projects.first();
        QCoro::Task<> operation = start ? section->startProjectCodeServer(target)
                                        : section->stopProjectCodeServer(target);
        QTRY_COMPARE(services.gate.waiting(), std::size_t(1));
        section.reset();
        services.gate.releaseAll();
        QVERIFY(runTask(std::move(operation)));
        QVERIFY(services.calls.contains(call));
        QVERIFY(services.snackBars.isEmpty());
        // After the section is gone, no snapshot is handed to the agent, even after a successful
        // start.
        QCOMPARE(services.snapshotsHandedIn, 0);
    }

    void localNetworkConfirmation_data()
    {
        QTest::addColumn<std::optional<bool>>("answer");
        QTest::addColumn<bool>("started");
        QTest::newRow("enable") << std::optional<bool>(true) << true;
        QTest::newRow("close button") << std::optional<bool>(false) << false;
        // A dismissed dialog counts as no. loading:enable appears only on yes, so declining
        // happens before the dialog opens.
        QTest::newRow("dismissed is no") << std::optional<bool>() << false;
    }

    void localNetworkConfirmation()
    {
        QFETCH(std::optional<bool>, answer);
        QFETCH(bool, started);
        RecordingRemoteServices services;
        services.access = RemoteDevelopmentNetworkAccess::allInterfaces;
        services.confirmAnswer = answer;
        auto section = makeSection(services);
        QVERIFY(runTask(section->setRemoteDevelopmentEnabled(true)));
        QCOMPARE(services.calls.first(), u"confirmLocalNetwork"_s);
        QCOMPARE(services.calls.contains(u"start"_s), started);
        QCOMPARE(services.calls.contains(u"loading:enable"_s), started);
    }

    void noOrganizationShowsItsDialog()
    {
        RecordingRemoteServices services;
        services.access = RemoteDevelopmentNetworkAccess::cloud;
        // A blank id counts as no organization. The organizationRequired dialog is shown instead
        // of a snack bar, after the availability check.
        services.organizationId = u"  "_s;
        auto section = makeSection(services);
        QVERIFY(runTask(section->setRemoteDevelopmentEnabled(true)));
        QCOMPARE(services.calls, (QStringList{u"loading:enable"_s, u"codeServerAvailable"_s,
                                              u"organizationRequired"_s, u"closeLoading"_s}));
        QVERIFY(services.snackBars.isEmpty());
    }

    void missingPrerequisites_data()
    {
        QTest::addColumn<bool>("snapshotHasStatus");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("expected");
        // Each expectation is executable, name and version label joined by '/'. A blank snapshot
        // label is replaced by the built-in label, while a non-blank one is kept as it is.
        QTest::newRow("built-in status")
            << false << QString() << u"code-server/Code-Server/Nicht installiert"_s;
        QTest::newRow("snapshot's status, blank label")
            << true << u"  "_s << u"code-server/code-server (snapshot)/Nicht installiert"_s;
        QTest::newRow("snapshot's status keeps its label")
            << true << u"4.1 (broken)"_s << u"code-server/code-server (snapshot)/4.1 (broken)"_s;
    }

    void missingPrerequisites()
    {
        QFETCH(bool, snapshotHasStatus);
        QFETCH(QString, label);
        QFETCH(QString, expected);
        RecordingRemoteServices services;
        services.codeServerInstalled = false;
        workspace::DeveloperWorkspaceSnapshot snapshot = snapshotWith({project(u"p1"_s, u"a"_s)});
        if (snapshotHasStatus) {
            workspace::DeveloperToolStatus status =
                installedTool(u"code-server"_s, u"code-server (snapshot)"_s);
            status.versionLabel = label;
            snapshot.tools.append(status);
        }
        auto section = makeSection(services, snapshot);
        QVERIFY(runTask(section->setRemoteDevelopmentEnabled(true)));
        QCOMPARE(services.calls, (QStringList{u"loading:enable"_s, u"codeServerAvailable"_s,
                                              u"prerequisites:"_s + expected, u"closeLoading"_s}));
        QVERIFY(!services.running);

        // The built-in status in full.
        if (!snapshotHasStatus) {
            const QList<workspace::DeveloperToolStatus> missing =
                runTask(section->missingRemoteDevelopmentPrerequisites());
            QCOMPARE(missing.size(), 1);
            const workspace::DeveloperToolStatus &tool = missing.first();
            QCOMPARE(tool.category, workspace::DeveloperToolCategory::ide);
            QCOMPARE(tool.installLabel, u"Code-Server installieren"_s);
            QCOMPARE(tool.installHint,
                     u"Startet VS Code im Browser für die lokale Remote-Entwicklung pro Projekt"_s);
            QVERIFY(!tool.installed);
            QVERIFY(!tool.required);
            QVERIFY(tool.installEnabled);
            QVERIFY(!tool.needsAttention);
            QVERIFY(tool.metadata.isEmpty());
        }
    }

    // A second enable while one is under way does nothing; the views see the operation.
    void busyOperation()
    {
        RecordingRemoteServices services;
        // running is true, yet while an enable is pending the view state reports disabled and
        // busy.
        services.running = true; // left by an earlier start
        services.holding = {u"start"_s};
        auto section = makeSection(services);
        QCOMPARE(section->viewState().kind, RemoteDevelopmentViewState::Kind::active);
        auto operation = section->setRemoteDevelopmentEnabled(true);
        QTRY_COMPARE(services.gate.waiting(), std::size_t(1));
        QVERIFY(section->busy());
        QVERIFY(section->pendingEnable());
        // While enabling, the section is not active, whatever runs.
        QCOMPARE(section->viewState().kind, RemoteDevelopmentViewState::Kind::disabled);
        QVERIFY(section->viewState().busy);
        // A disable during the enable returns without opening a second dialog.
        QVERIFY(runTask(section->setRemoteDevelopmentEnabled(false)));
        QCOMPARE(services.calls.count(u"loading:enable"_s), 1);
        QVERIFY(!services.calls.contains(u"loading:disable"_s));
        services.holding.clear();
        services.gate.releaseAll();
        QVERIFY(runTask(std::move(operation)));
        // Once the held start finishes, the view state is active and no longer busy.
        QCOMPARE(section->viewState().kind, RemoteDevelopmentViewState::Kind::active);
        QVERIFY(!section->viewState().busy);
    }

    // While disabling, the active card stays.
    void disablingStaysActive()
    {
        RecordingRemoteServices services;
        services.running = services.started = true;
        services.holding = {u"stop"_s};
        auto section = makeSection(services);
        auto operation = section->setRemoteDevelopmentEnabled(false);
        QTRY_COMPARE(services.gate.waiting(), std::size_t(1));
        // While the stop is held, the view state stays active and busy; it becomes disabled only
        // afterwards.
        QCOMPARE(section->viewState().kind, RemoteDevelopmentViewState::Kind::active);
        QVERIFY(section->viewState().busy);
        services.holding.clear();
        services.gate.releaseAll();
        QVERIFY(runTask(std::move(operation)));
        QCOMPARE(section->viewState().kind, RemoteDevelopmentViewState::Kind::disabled);
    }

    void setNetworkAccess_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("startedBefore");
        QTest::addColumn<QString>("codeServerStatus");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("workspaceMode");
        QTest::addColumn<QStringList>("failing");
        QTest::addColumn<QString>("expectedCalls");
        QTest::addColumn<QStringList>("expectedSnackBars");

        // A running service or a running code-server instance blocks the change, and so does
        // choosing the same mode; all three make no calls. A starting instance does not block it.
        QTest::newRow("nothing while running")
            << true << true << QString() << u"localhost"_s << u"cloud"_s << false << QStringList()
            << QString() << QStringList();
        QTest::newRow("nothing with a running code-server")
            << false << false << u"running"_s << u"localhost"_s << u"cloud"_s << false
            << QStringList() << QString() << QStringList();
        QTest::newRow("nothing for the same mode")
            << false << false << QString() << u"cloud"_s << u"cloud"_s << false << QStringList()
            << QString() << QStringList();
        QTest::newRow("a starting code-server does not hold it")
            << false << false << u"starting"_s << u"localhost"_s << u"allInterfaces"_s << false
            << QStringList() << u"setNetworkAccess:allInterfaces|restart"_s << QStringList();
        // The new mode is stored and the service restarted. The backend flag is set only when it
        // was started before, in cloud mode, outside workspace mode.
        QTest::newRow("stopped: stores and restarts, no flag")
            << false << false << QString() << u"localhost"_s << u"cloud"_s << false << QStringList()
            << u"setNetworkAccess:cloud|restart"_s << QStringList();
        QTest::newRow("restarted in cloud: the heartbeat comes back")
            << false << true << QString() << u"localhost"_s << u"cloud"_s << false << QStringList()
            << u"setNetworkAccess:cloud|restart|loadRegistration|"_s + kFlagOn << QStringList();
        QTest::newRow("restarted locally: no flag")
            << false << true << QString() << u"cloud"_s << u"localhost"_s << false << QStringList()
            << u"setNetworkAccess:localhost|restart"_s << QStringList();
        QTest::newRow("restarted in workspace mode: no flag")
            << false << true << QString() << u"localhost"_s << u"cloud"_s << true << QStringList()
            << u"setNetworkAccess:cloud|restart"_s << QStringList();
        QTest::newRow("a failing restart is shown")
            << false << true << QString() << u"localhost"_s << u"cloud"_s << false
            << QStringList{u"restart"_s} << u"setNetworkAccess:cloud|restart"_s
            << QStringList{kChangeFailed + u"formatted(restart failed)"_s};
        // Both restart and flag failures carry the change-failed prefix here.
        QTest::newRow("a failing heartbeat flag is shown")
            << false << true << QString() << u"localhost"_s << u"cloud"_s << false
            << QStringList{u"markRemoteDevEnabled"_s}
            << u"setNetworkAccess:cloud|restart|loadRegistration|"_s + kFlagOn
            << QStringList{kChangeFailed + u"formatted("_s + kFlagOn + u" failed)"_s};
    }

    void setNetworkAccess()
    {
        QFETCH(bool, running);
        QFETCH(bool, startedBefore);
        QFETCH(QString, codeServerStatus);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, workspaceMode);
        QFETCH(QStringList, failing);
        QFETCH(QString, expectedCalls);
        QFETCH(QStringList, expectedSnackBars);

        RecordingRemoteServices services;
        services.running = running;
        services.started = startedBefore;
        services.workspaceMode = workspaceMode;
        services.access = accessNamed(from);
        services.registration = RecordingRemoteServices::sampleRegistration();
        services.failing = {failing.cbegin(), failing.cend()};
        // Instances are added only for rows that name a status.
        if (!codeServerStatus.isEmpty())
            services.instances = {instance(u"alpha"_s, codeServerStatus)};
        auto section = makeSection(services);
        QVERIFY(runTask(section->setNetworkAccess(accessNamed(to))));
        QCOMPARE(services.calls, steps(expectedCalls));
        QCOMPARE(services.snackBars, expectedSnackBars);
    }

    void startProjectCodeServer_data()
    {
        QTest::addColumn<bool>("cliRunsCodeServer");
        QTest::addColumn<bool>("extensionInstalled");
        QTest::addColumn<QStringList>("failing");
        QTest::addColumn<QString>("expectedCalls");
        QTest::addColumn<QStringList>("expectedSnackBars");
        QTest::addColumn<int>("snapshotsHandedIn");

        // A missing tool is described as executable/name/label. Missing tools are joined with ',',
        // code-server before the extension.
        const QString codeServer = u"code-server/Code-Server/Nicht geprüft"_s;
        const QString extension = u"olmuth-extension/Trelvix Extension/Nicht geprüft"_s;
        // A snapshot is handed to the agent only after a successful start.
        QTest::newRow("starts") << true << true << QStringList()
                                << u"codeServerAvailable|startLocal:p1:alpha"_s << QStringList()
                                << 1;
        QTest::newRow("code-server missing")
            << false << true << QStringList()
            << u"codeServerAvailable|projectMissingTools:p1:"_s + codeServer << QStringList() << 0;
        QTest::newRow("code-server dropped, the extension stays")
            << true << false << QStringList()
            << u"codeServerAvailable|projectMissingTools:p1:"_s + extension << QStringList() << 0;
        QTest::newRow("both missing")
            << false << false << QStringList()
            << u"codeServerAvailable|projectMissingTools:p1:"_s + codeServer + u","_s + extension
            << QStringList() << 0;
        // A failing start shows its own text, without kChangeFailed.
        QTest::newRow("a failing start is shown")
            << true << true << QStringList{u"startLocal"_s}
            << u"codeServerAvailable|startLocal:p1:alpha"_s
            << QStringList{u"Code-Server konnte nicht gestartet werden: startLocal:p1:alpha failed"_s}
            << 0;
    }

    void startProjectCodeServer()
    {
        QFETCH(bool, cliRunsCodeServer);
        QFETCH(bool, extensionInstalled);
        QFETCH(QStringList, failing);
        QFETCH(QString, expectedCalls);
        QFETCH(QStringList, expectedSnackBars);
        QFETCH(int, snapshotsHandedIn);

        RecordingRemoteServices services;
        services.codeServerInstalled = cliRunsCodeServer;
        services.failing = {failing.cbegin(), failing.cend()};
        workspace::DeveloperWorkspaceSnapshot snapshot =
            snapshotWith({project(u"p1"_s, u"alpha"_s)});
        // Drops the extension, the last tool in snapshotWith.
        if (!extensionInstalled)
            snapshot.tools.removeLast();
        auto section = makeSection(services, snapshot);
        QVERIFY(runTask(section->startProjectCodeServer(snapshot.projects.first())));
        QCOMPARE(services.calls, steps(expectedCalls));
        QCOMPARE(services.snackBars, expectedSnackBars);
        QCOMPARE(services.snapshotsHandedIn, snapshotsHandedIn);
    }

    void stopProjectCodeServer_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QStringList>("expectedSnackBars");
        QTest::newRow("stops") << false << QStringList();
        QTest::newRow("a failing stop is shown")
            << true
            << QStringList{
                   u"Code-Server konnte nicht gestoppt werden: stopLocal:p1:alpha failed"_s};
    }

    void stopProjectCodeServer()
    {
        QFETCH(bool, fails);
        QFETCH(QStringList, expectedSnackBars);
        RecordingRemoteServices services;
        services.running = true;
        services.instances = {instance(u"alpha"_s, u"running"_s, u"http://x/"_s)};
        if (fails)
            services.failing = {u"stopLocal"_s};
        auto section = makeSection(services);
        int rebuilt = 0;
        connect(section.get(), &RemoteDevelopmentSection::viewStateChanged, this,
                [&rebuilt] { ++rebuilt; });
        // The stop went through on the service side: the next build shows it.
        services.instances = {instance(u"alpha"_s, u"stopped"_s)};
        QVERIFY(runTask(section->stopProjectCodeServer(project(u"p1"_s, u"alpha"_s))));
        QCOMPARE(services.calls, QStringList{u"stopLocal:p1:alpha"_s});
        QCOMPARE(services.snackBars, expectedSnackBars);
        QCOMPARE(rebuilt, 1);
    }

    void openOverviewWithTheLanguage()
    {
        // The overview address carries the current language, and the label comes from the same
        // locale.
        core::AppLocalizations::setCurrent(core::lookupAppLocalizations(u"de"_s));
        RecordingRemoteServices services;
        auto section = makeSection(services);
        QVERIFY(runTask(section->openOverview()));
        QCOMPARE(services.opened.size(), 1);
        QCOMPARE(services.opened.first().first, u"overview"_s);
        QCOMPARE(services.opened.first().second,
                 u"https://overview.test/?lang=de|"_s +
                     core::AppLocalizations::current().local_remote_development_open_overview());
    }

    void openProjectCodeServer_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        // The instance address is trimmed and opened with the project's name as title. A blank
        // address opens nothing.
        QTest::newRow("trimmed") << u"  http://127.0.0.1:9400/project/alpha/ "_s
                                 << u"http://127.0.0.1:9400/project/alpha/|Project p1"_s;
        QTest::newRow("no address") << u"   "_s << QString();
    }

    void openProjectCodeServer()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        RecordingRemoteServices services;
        services.running = true;
        services.instances = {instance(u"alpha"_s, u"running"_s, url)};
        auto section = makeSection(services);
        QVERIFY(runTask(section->openProjectCodeServer(project(u"p1"_s, u"alpha"_s))));
        QCOMPARE(services.opened.isEmpty(), expected.isEmpty());
        if (!expected.isEmpty())
            QCOMPARE(services.opened.first().second, expected);
    }

    // Notifications that change nothing shown rebuild nothing; the last instance of a slug wins.
    void notificationsRebuildOnlyChanges()
    {
        RecordingRemoteServices services;
        services.running = true;
        services.access = RemoteDevelopmentNetworkAccess::cloud;
        services.tunnel = remote::RemoteDevelopmentTunnelConnectionState::connecting;
        // Two instances share a slug. The later one, "starting", is what the view state shows.
        services.instances = {instance(u"alpha"_s, u"running"_s, u"http://first/"_s),
                              instance(u"alpha"_s, u"starting"_s)};
        auto section = makeSection(services);
        QCOMPARE(section->viewState().projects.first().instance->status, u"starting"_s);
        QVERIFY(!section->viewState().overviewReady);
        int rebuilt = 0;
        connect(section.get(), &RemoteDevelopmentSection::viewStateChanged, this,
                [&rebuilt] { ++rebuilt; });
        // Notifications that change nothing cause no rebuild. A connected tunnel causes exactly
        // one and makes the overview ready.
        section->servicesChanged();
        section->servicesChanged();
        QCOMPARE(rebuilt, 0);
        services.tunnelConnected = true;
        services.tunnel = remote::RemoteDevelopmentTunnelConnectionState::connected;
        section->servicesChanged();
        QCOMPARE(rebuilt, 1);
        QVERIFY(section->viewState().overviewReady);
        // The service ended by itself: the card stays until the section is built again.
        services.running = false;
        services.tunnelConnected = false;
        services.tunnel = remote::RemoteDevelopmentTunnelConnectionState::disconnected;
        section->servicesChanged();
        QCOMPARE(section->viewState().kind, RemoteDevelopmentViewState::Kind::active);
        QCOMPARE(section->viewState().tunnelState,
                 remote::RemoteDevelopmentTunnelConnectionState::disconnected);
        section->setSnapshot(snapshotWith({project(u"p1"_s, u"alpha"_s)}));
        QCOMPARE(section->viewState().kind, RemoteDevelopmentViewState::Kind::disabled);
    }

    void buildsHandTheSnapshotToTheAgentWhileRunning()
    {
        RecordingRemoteServices services;
        auto section = makeSection(services);
        // A snapshot is handed to the agent only while the service runs.
        section->setSnapshot(snapshotWith({project(u"p2"_s, u"beta"_s)}));
        QCOMPARE(services.snapshotsHandedIn, 0);
        services.running = true;
        section->setSnapshot(snapshotWith({project(u"p3"_s, u"gamma"_s)}));
        QCOMPARE(services.snapshotsHandedIn, 1);
    }

    void noProjects()
    {
        RecordingRemoteServices services;
        services.running = true;
        auto section = makeSection(services, snapshotWith({}));
        // No projects gives the noProjects kind even while running, and createProject forwards as
        // a single call.
        QCOMPARE(section->viewState().kind, RemoteDevelopmentViewState::Kind::noProjects);
        section->createProject();
        QCOMPARE(services.calls, QStringList{u"createProject"_s});
    }
};

// QTEST_MAIN creates the application and runs each private slot. init() runs before each of them.
QTEST_MAIN(TestRemoteDevelopmentSection)
#include "tst_remote_development_section.moc"
