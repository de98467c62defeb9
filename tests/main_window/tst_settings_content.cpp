// The settings: the decisions of the controller as tables over a scripted port, and the content
// and the stand-alone screen over the session on the fixture backend, the real remote desktop
// settings with a loopback server, the real version check and the real shell.
#include "main_window_test_bench.h"

#include "main_window/dialog_test_helpers.h"
#include "main_window/projects/project_icon.h"
#include "main_window/release_gate.h"
#include "main_window/settings/settings_content.h"
#include "main_window/settings/settings_controller.h"
#include "main_window/settings/settings_ids.h"
#include "main_window/settings/settings_screen.h"

#include "account/app_update_service.h"
#include "account/app_version_check.h"
#include "core/app_version_info.h"
#include "core/l10n/app_localizations.h"
#include "core/platform/directory_picker.h"
#include "core/platform/environment.h"
#include "core/platform_urls.h"
#include "core/shell/native_platform_shell.h"
#include "core/ui/app_colors.h"
#include "core/ui/clamped_text.h"
#include "core/ui/image_loader.h"
#include "core/ui/platform_theme.h"
#include "core/ui/snack_bar_host.h"
#include "core/ui/switch_button.h"
#include "remote/rdp_gateway_settings.h"

#include "support/fake_process_runner.h"
#include "support/memory_file_system.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>

#include <QTest>
#include <QToolButton>

#include <memory>

using namespace quorrel;
using namespace quorrel::main_window;
using namespace Qt::StringLiterals;
using workspace::ProjectLaunchToolOption;
namespace ids = quorrel::main_window::settings_ids;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Gives the English strings set in initTestCase, so expected texts match what the widgets show.
const core::AppLocalizations &l10n()
{
    return core::AppLocalizations::current();
}

// Looks the key up among the known launch tools and returns its full option. An unknown key gives
// an option with the key in its first two fields and an empty third, so any key can be listed as
// installed.
ProjectLaunchToolOption tool(const QString &executable)
{
    // The first option whose executable equals the key wins.
    for (const ProjectLaunchToolOption &option : workspace::projectLaunchToolOptions()) {
        if (option.executable == executable)
            return option;
    }
    return {executable, executable, QString()};
}

// The workspace service as the settings meet it: a stored root and default, the installed
// tools, and a root that falls back to the default when set to it.
class ScriptedWorkspace final : public SettingsWorkspace
{
public:
    QString root = u"/home/ada/Documents/Trelvix"_s;
    QString defaultRoot = u"/home/ada/Documents/Trelvix"_s;
    QString storedDefault = u"cursor"_s;
    QList<ProjectLaunchToolOption> installed;
    // When set, the reconcile step throws a StateError after any hold, so the workspace load
    // fails.
    bool failLoad = false;
    // When set, the reconcile step waits on this gate, which keeps the load open until the test
    // releases it.
    test::ReleaseGate *holdLoad = nullptr;
    // Counts the reconcile steps started.
    int reconciles = 0;
    // Counts reads of the installed tools; the default-tool table checks it to see whether the
    // controller read the list again after a change.
    int toolReads = 0;
    // Each tool key passed to setDefaultTool, in order; an empty list means nothing was stored.
    QStringList defaultsSet;
    // Each root passed to setWorkspaceRoot, in order.
    QStringList rootsSet;

    // Reads whatever the last setWorkspaceRoot stored, so the controller shows a changed root on
    // its next read.
    QString workspaceRoot() const override { return root; }
    QString defaultTool() const override { return storedDefault; }
    QCoro::Task<> reconcileDefaultToolWithInstalled() override
    {
        // The count goes up before any hold or throw, so a failed load is still counted.
        ++reconciles;
        if (holdLoad)
            co_await holdLoad->wait();
        if (failLoad)
            throw core::StateError(u"The tool status cache could not be read."_s);
        co_return;
    }
    QCoro::Task<QList<ProjectLaunchToolOption>> installedLaunchTools() override
    {
        ++toolReads;
        // Returns a copy of the scripted list.
        co_return std::as_const(installed);
    }
    QCoro::Task<> setDefaultTool(QString executable) override
    {
        defaultsSet.append(executable);
        // Stored at once, so a later defaultTool read returns the new key.
        storedDefault = executable;
        co_return;
    }
    QCoro::Task<bool> setWorkspaceRoot(QString path) override
    {
        rootsSet.append(path);
        // Either branch stores the given path, and success is always reported.
        root = path == defaultRoot ? defaultRoot : path;
        co_return true;
    }
};

// What the controller shows, recorded; each answer is scripted.
class ScriptedPort final : public SettingsPort
{
public:
    // Texts passed to showSnackBar, in order; the controller tests compare it with the expected
    // snack bar messages.
    QStringList snackBars;
    // Counts started checks; two quick calls to checkForUpdates must leave it at one.
    int versionChecks = 0;
    // When true, a check waits on gate until the test calls releaseAll.
    bool holdVersionCheck = false;
    bool throwVersionCheck = false;
    // The answer to a check; left empty, it means the check found nothing.
    std::optional<account::AppVersionCheckResult> versionResult;
    // Results the controller chose to show in its result dialog.
    QList<account::AppVersionCheckResult> shownResults;
    // The tool the user picks; left empty, it stands for a cancelled choice.
    std::optional<QString> toolChoice;
    // One entry per dialog shown, holding the executables offered in order; it stays empty when no
    // dialog opened.
    QList<QStringList> offeredTools;
    // The key the controller marked as current when it opened each dialog.
    QStringList startChoices;
    // The folder returned by pickDirectory; left empty, the pick was cancelled.
    std::optional<QString> pickedFolder;
    QStringList copied;
    // Ports named by the port-closed warning, one entry each time it was shown.
    QList<int> closedPorts;
    test::ReleaseGate gate;

    void showSnackBar(QString message) override { snackBars.append(message); }
    QCoro::Task<std::optional<account::AppVersionCheckResult>> checkVersionStatus() override
    {
        ++versionChecks;
        if (holdVersionCheck) {
            // Takes the awaiter from the gate before suspending, so the check is counted among
            // gate.waiting() while it is held.
            test::ReleaseGate::Awaiter waited = gate.wait();
            co_await waited;
        }
        // The throw comes after any hold, so a held check that was told to fail fails only once
        // released.
        if (throwVersionCheck)
            throw core::StateError(u"The manifest could not be read."_s);
        co_return std::as_const(versionResult);
    }
    QCoro::Task<> showVersionCheckResult(account::AppVersionCheckResult result) override
    {
        shownResults.append(result);
        co_return;
    }
    QCoro::Task<std::optional<QString>> chooseDefaultTool(QList<ProjectLaunchToolOption> tools,
                                                          QString current) override
    {
        QStringList keys;
        // Records only the executables, so tests can compare plain key lists.
        for (const ProjectLaunchToolOption &option : tools)
            keys.append(option.executable);
        offeredTools.append(keys);
        startChoices.append(current);
        co_return std::as_const(toolChoice);
    }
    // Stands in for the folder dialog; the test script sets the result and the prompt is not
    // recorded.
    QCoro::Task<std::optional<QString>> pickDirectory(QString, QString) override
    {
        co_return std::as_const(pickedFolder);
    }
    // Opening in the file manager always reports success here.
    QCoro::Task<bool> openInFileManager(QString) override { co_return true; }
    QCoro::Task<> copyText(QString text) override
    {
        copied.append(text);
        co_return;
    }
    QCoro::Task<> showRdpPortClosed(int port) override
    {
        closedPorts.append(port);
        co_return;
    }
};

// Picker handed to the real shell; it returns a scripted folder and records each prompt it was
// asked to show.
class ScriptedPicker final : public core::DirectoryPicker
{
public:
    // The folder returned to the shell; a blank string is kept as it stands, so trimming is left
    // to the code under test.
    std::optional<QString> choice;
    QStringList prompts;
    QCoro::Task<std::optional<QString>> pickDirectory(QString, QString prompt) override
    {
        prompts.append(prompt);
        co_return std::as_const(choice);
    }
};

// A loopback port on which a server listens, and one on which nothing does.
struct LoopbackPorts
{
    // Accepts no connections; a port bound by it counts as open for the remote desktop probe.
    QTcpServer server;
    // Port the server listens on, or 0 if binding failed.
    int listening = 0;
    // Port that was free a moment ago and is closed again, or 0 if binding failed; tests that need
    // a port check it is above 0.
    int closed = 0;
    LoopbackPorts()
    {
        // Binding to port 0 lets the system choose a free port; closing the probe then leaves that
        // port with nothing listening.
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, 0))
            closed = probe.serverPort();
        probe.close();
        // The server binds a second port and keeps it open for the Rig's whole life.
        if (server.listen(QHostAddress::LocalHost, 0))
            listening = server.serverPort();
    }
};

using test::applyTheme;

// Reads the value text of a settings row; the row is expected to hold a ClampedText named
// ids::rowValue.
QString rowValue(QWidget *row)
{
    return row->findChild<core::ClampedText *>(ids::rowValue)->text();
}

} // namespace

// Each test gets a new Rig, so counters, scripted answers, window children and the remote desktop
// settings never carry from one test to the next.
class TestSettingsContent : public QObject
{
    Q_OBJECT

private:
    // The window's services, made fresh for each test.
    struct Rig
    {
        test::MainWindowTestBench bench;
        // Listed before the services, so both ports are bound before any test reads them.
        LoopbackPorts ports;
        std::unique_ptr<remote::RdpGatewaySettings> rdp;
        ScriptedWorkspace workspace;
        ScriptedPort port;
        test::FakeProcessRunner processes;
        test::MemoryFileSystem files;
        core::MemoryEnvironment environment;
        ScriptedPicker picker;
        std::unique_ptr<core::NativePlatformShell> shell;
        std::unique_ptr<core::ImageLoader> images;
        std::unique_ptr<account::AppVersionCheckService> versionCheck;
        std::unique_ptr<account::AppUpdateService> updates;
        std::unique_ptr<QWidget> window;
        // Owned by the window through Qt parenting; this pointer is only for the services and the
        // connection.
        core::SnackBarHost *snackBars = nullptr;
        // Every snack bar text the host showed, in order; the content tests compare it, while the
        // controller tests read port.snackBars.
        QStringList shownSnackBars;
        // Counts calls to the root-change callback; the controller and the content both feed this
        // one counter.
        int rootChanges = 0;
        // Counts calls to the logout action.
        int logouts = 0;
        // Routes that the stand-alone screen asked to go to.
        QStringList routes;

        Rig()
        {
            // The gateway settings keep their values in the backend preferences, so savingThePort
            // can read the stored port back from there.
            rdp = std::make_unique<remote::RdpGatewaySettings>(bench.backend.preferences,
                                                               bench.backend.clock);
            // A real freedesktop shell over the fake process runner, in-memory files and
            // environment, and the scripted picker, so folder picks and copying run the real shell
            // code.
            shell = std::make_unique<core::NativePlatformShell>(
                core::ShellPlatform::freedesktop, processes, files, environment, picker);
            images = std::make_unique<core::ImageLoader>(bench.backend.http);
            // A real version check over the fixture HTTP backend with a five-second limit.
            versionCheck = std::make_unique<account::AppVersionCheckService>(
                bench.backend.http, QString(), std::chrono::seconds(5));
            updates = std::make_unique<account::AppUpdateService>(
                bench.backend.http, files, processes, environment, bench.paths, bench.backend.clock,
                [](int) {});
            window = std::make_unique<QWidget>();
            // The content and the screen are sized to this window, so every test lays out at the
            // same size.
            window->resize(900, 1500);
            snackBars = new core::SnackBarHost(window.get());
            // Records each snack bar as it appears, so tests can wait for it with QTRY_COMPARE.
            QObject::connect(snackBars, &core::SnackBarHost::snackBarShown,
                             [this](const QString &text) { shownSnackBars.append(text); });
        }
        ~Rig()
        {
            // The window goes first, so no widget still holds a service while it is torn down. The
            // services then go in the reverse of their making, all while the bench is still alive.
            window.reset();
            updates.reset();
            versionCheck.reset();
            images.reset();
            shell.reset();
            rdp.reset();
        }

        // A fresh controller over the scripted workspace, the real gateway settings and the
        // scripted port, with no widgets involved; each caller owns and drops its own.
        std::unique_ptr<SettingsController> controller()
        {
            return std::make_unique<SettingsController>(workspace, *rdp, port,
                                                        [this] { ++rootChanges; });
        }

        // Puts the real services and the scripted workspace in one bundle for SettingsContent and
        // SettingsScreen. The session is passed twice, once by reference and once as the
        // switchable pointer.
        SettingsContentServices services()
        {
            return SettingsContentServices{
                .session = *bench.session,
                .switchableSession = bench.session.get(),
                .http = bench.backend.http,
                .urlOpener = bench.browser,
                .images = *images,
                .workspace = workspace,
                .shell = *shell,
                .rdpGateway = *rdp,
                .versionCheck = *versionCheck,
                .updates = *updates,
                .snackBars = snackBars,
            };
        }

        // The content in the window, its first load run.
        SettingsContent *content()
        {
            // Logout only counts the call and finishes at once. No organization switcher is given,
            // and the root-change action feeds the same counter as controller().
            SettingsContentActions actions{
                .onLogout = [this]() -> QCoro::Task<> {
                    ++logouts;
                    co_return;
                },
                .onOpenOrganizationSwitcher = {},
                .onWorkspaceRootChanged = [this] { ++rootChanges; },
            };
            // Owned by the window; deleting it early, as one test does, is allowed.
            auto *made = new SettingsContent(services(), std::move(actions), window.get());
            made->resize(window->size());
            // Putting the content at the bottom of the window's children keeps the snack bar host
            // and dialog cards above it, both drawn and under mouse clicks.
            made->lower();
            window->show();
            // Runs pending events so the first layout and the start of the first load happen
            // before any lookup.
            QCoreApplication::processEvents();
            return made;
        }
    };

    // Made in init and reset in cleanup, so each test slot sees a new one.
    std::unique_ptr<Rig> m_rig;

    Rig &rig() { return *m_rig; }

    // Finds any descendant with the given object name; nullptr if none, so tests check presence by
    // comparing with nullptr.
    template <typename T = QWidget> T *find(QWidget *root, const QString &name)
    {
        return root->findChild<T *>(name);
    }

    // The dialog card shown over the window, once it is there.
    QWidget *dialog(const QString &name)
    {
        // Polls up to 200 times, waiting 5 ms between tries, about one second in all. It returns
        // nullptr if the card never appears, and callers check that with QVERIFY.
        QWidget *found = nullptr;
        for (int i = 0; i < 200 && !found; ++i) {
            found = rig().window->findChild<QWidget *>(name);
            if (!found)
                QTest::qWait(5);
        }
        return found;
    }

    // Finds the tool button by name, then the named action in its menu, and triggers it as a menu
    // pick would. A failed check returns from this helper only, but the test is already marked
    // failed.
    void triggerMenuItem(QWidget *root, const QString &menuName, const QString &itemName)
    {
        auto *button = find<QToolButton>(root, menuName);
        QVERIFY(button);
        QAction *item = button->menu()->findChild<QAction *>(itemName);
        QVERIFY(item);
        item->trigger();
    }

private slots:
    // English strings and a fixed version record for the whole run; the expected texts and the
    // version rows depend on both.
    void initTestCase()
    {
        core::AppLocalizations::setCurrent(*core::AppLocalizations::forLanguage(u"en"));
        // The record 0.26.0+208 is the one versionValues expects for its "with a build" row.
        core::AppVersionInfo::initializeFrom(u"0.26.0+208"_s);
    }

    void init()
    {
        m_rig = std::make_unique<Rig>();
        // The gateway settings must be initialized before the controller or the content reads
        // them; the argument is passed as it stands.
        test::runTask(rig().rdp->initialize(false));
    }

    void cleanup()
    {
        // Dropping the Rig closes the window and frees the ports before the next test.
        m_rig.reset();
        // versionValues sets its own record, so the default is put back for the tests after it.
        core::AppVersionInfo::initializeFrom(u"0.26.0+208"_s);
    }

    // --- pure decisions -------------------------------------------------------------------------

    void initials_data()
    {
        // Each row pairs a display name with the initials expected; the punctuation-only and empty
        // rows both get the same fallback pair.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("initials");
        QTest::newRow("two words") << u"Ada Lovelace"_s << u"AL"_s;
        QTest::newRow("one word of four") << u"grace"_s << u"GR"_s;
        QTest::newRow("one letter") << u"U"_s << u"U"_s;
        QTest::newRow("punctuation only") << u"-- ."_s << u"ZV"_s;
        QTest::newRow("empty") << QString() << u"ZV"_s;
        QTest::newRow("umlauts split") << u"Jörg Müller"_s << u"JR"_s;
    }
    void initials()
    {
        QFETCH(QString, text);
        QFETCH(QString, initials);
        // Checked against both functions: the user initials must match the project initials with
        // an empty second argument.
        QCOMPARE(initialsFromUser(text), initials);
        QCOMPARE(initialsFromUser(text), projectInitials(text, QString()));
    }

    void rdpPorts_data()
    {
        QTest::addColumn<QString>("text");
        // The table shows the accepted range is 1 to 65535 after trimming blanks, with leading
        // zeros allowed. For example, " 22 " gives 22 and "03389" gives 3389, while "0", "70000",
        // "-1", "33a9" and empty all fail.
        QTest::addColumn<int>("port"); // 0: cannot be saved
        QTest::newRow("plain") << u"3389"_s << 3389;
        QTest::newRow("leading zero") << u"03389"_s << 3389;
        QTest::newRow("blanks around") << u" 22 "_s << 22;
        QTest::newRow("highest") << u"65535"_s << 65535;
        QTest::newRow("above the range") << u"70000"_s << 0;
        QTest::newRow("zero") << u"0"_s << 0;
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("not a number") << u"33a9"_s << 0;
        QTest::newRow("negative") << u"-1"_s << 0;
    }
    void rdpPorts()
    {
        QFETCH(QString, text);
        QFETCH(int, port);
        // A failed parse becomes 0 here, which the table uses for "cannot be saved".
        QCOMPARE(parseRdpPort(text).value_or(0), port);
        const std::unique_ptr<SettingsController> controller = rig().controller();
        // The controller must agree with parseRdpPort: saving is allowed exactly when the text
        // parses.
        controller->setRdpPortText(text);
        QCOMPARE(controller->canSaveRdpPort(), port != 0);
    }

    // --- the update check -----------------------------------------------------------------------

    void aDoubleTapRunsOneCheck()
    {
        rig().port.holdVersionCheck = true;
        const std::unique_ptr<SettingsController> controller = rig().controller();
        // The first call starts the check and is held at the gate, because holdVersionCheck is
        // set.
        QCoro::Task<> first = controller->checkForUpdates();
        // The second call comes while the first is still running, like a double tap.
        QCoro::Task<> second = controller->checkForUpdates();
        // The second call completes at once without a check of its own, while the first is still
        // held.
        QVERIFY(test::runTask(std::move(second)));
        QVERIFY(controller->checkingForUpdates());
        // Only the held check reached the port.
        QCOMPARE(rig().port.versionChecks, 1);
        // Releasing the gate lets the first call finish and clear the checking flag.
        rig().port.gate.releaseAll();
        QVERIFY(test::runTask(std::move(first)));
        QVERIFY(!controller->checkingForUpdates());
        QCOMPARE(rig().port.versionChecks, 1);
    }

    void updateCheckOutcomes_data()
    {
        // Three outcomes: a result shown in a dialog, no result reported by a snack bar, and an
        // error thrown on to the caller.
        QTest::addColumn<bool>("withResult");
        QTest::addColumn<bool>("throws");
        QTest::newRow("a result shows the dialog") << true << false;
        QTest::newRow("no result says it failed") << false << false;
        QTest::newRow("an error ends the check") << false << true;
    }
    void updateCheckOutcomes()
    {
        QFETCH(bool, withResult);
        QFETCH(bool, throws);
        if (withResult)
            rig().port.versionResult =
                account::AppVersionCheckResult{u"0.26.0-208"_s, u"0.27.0-210"_s, true, {}};
        rig().port.throwVersionCheck = throws;
        const std::unique_ptr<SettingsController> controller = rig().controller();
        bool thrown = false;
        try {
            // The StateError from the port passes through checkForUpdates to this catch.
            test::runTask(controller->checkForUpdates());
        } catch (const core::StateError &) {
            thrown = true;
        }
        QCOMPARE(thrown, throws);
        // The checking flag is cleared on all three outcomes, including a throw.
        QVERIFY(!controller->checkingForUpdates());
        QCOMPARE(rig().port.shownResults.size(), withResult ? 1 : 0);
        // Only the case with no result and no error shows the failure snack bar; a thrown error
        // shows none.
        QCOMPARE(rig().port.snackBars, withResult || throws
                                           ? QStringList()
                                           : QStringList{l10n().local_version_check_failed()});
    }

    // --- the workspace --------------------------------------------------------------------------

    void defaultToolChoices_data()
    {
        // Each row gives the stored default, the user's pick, the tool then selected, the keys
        // stored and how many times the installed list was read.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("choice"); // empty: cancelled
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QStringList>("set");
        // A load reads the list once; storing a new default reads it again, giving 2.
        QTest::addColumn<int>("toolReads");
        QTest::newRow("the same tool changes nothing")
            << u"cursor"_s << u"cursor"_s << u"cursor"_s << QStringList() << 1;
        QTest::newRow("cancelled") << u"cursor"_s << QString() << u"cursor"_s << QStringList() << 1;
        QTest::newRow("another tool is stored and read again")
            << u"cursor"_s << u"vscode"_s << u"vscode"_s << QStringList{u"vscode"_s} << 2;
        // "idea" is stored but not installed, so nothing starts selected. The dialog is still
        // opened with "idea" as the current key.
        QTest::newRow("a default not installed starts unchosen")
            << u"idea"_s << u"vscode"_s << u"vscode"_s << QStringList{u"vscode"_s} << 2;
    }
    void defaultToolChoices()
    {
        QFETCH(QString, stored);
        QFETCH(QString, choice);
        QFETCH(QString, selected);
        QFETCH(QStringList, set);
        QFETCH(int, toolReads);
        rig().workspace.storedDefault = stored;
        rig().workspace.installed = {tool(u"cursor"_s), tool(u"vscode"_s)};
        // An empty choice leaves toolChoice unset, which the port treats as a cancel.
        if (!choice.isEmpty())
            rig().port.toolChoice = choice;
        const std::unique_ptr<SettingsController> controller = rig().controller();
        QVERIFY(test::runTask(controller->loadWorkspaceSettings()));
        // Only a stored default found among the installed tools is selected after the load.
        QCOMPARE(controller->selectedInstalledTool().has_value(), stored != u"idea"_s);
        QVERIFY(test::runTask(controller->selectDefaultTool()));
        // The dialog starts from the stored key even when that tool is not installed.
        QCOMPARE(rig().port.startChoices, QStringList{stored});
        // Both installed tools are offered in list order, whatever is stored.
        QCOMPARE(rig().port.offeredTools, (QList<QStringList>{{u"cursor"_s, u"vscode"_s}}));
        QCOMPARE(rig().workspace.defaultsSet, set);
        QCOMPARE(rig().workspace.toolReads, toolReads);
        // A missing selection becomes an empty executable, so the "idea" rows could compare with
        // an empty string; all rows here end with a selection.
        QCOMPARE(controller->selectedInstalledTool().value_or(ProjectLaunchToolOption{}).executable,
                 selected);
    }

    // The default workspace lists no installed tool, so choosing a default returns without opening
    // the dialog.
    void noLaunchToolOffersNoDialog()
    {
        const std::unique_ptr<SettingsController> controller = rig().controller();
        QVERIFY(test::runTask(controller->loadWorkspaceSettings()));
        QVERIFY(test::runTask(controller->selectDefaultTool()));
        QVERIFY(rig().port.offeredTools.isEmpty());
    }

    void workspaceRootPicks_data()
    {
        QTest::addColumn<std::optional<QString>>("picked");
        QTest::addColumn<QStringList>("set");
        QTest::addColumn<QString>("shown");
        // A pick with blanks around it is trimmed before it is stored and shown.
        QTest::newRow("a folder, trimmed") << std::optional<QString>(u"  /srv/work  "_s)
                                           << QStringList{u"/srv/work"_s} << u"/srv/work"_s;
        // Picking the default root still counts as a change: it is stored, announced and reported.
        QTest::newRow("the default root")
            << std::optional<QString>(u"/home/ada/Documents/Trelvix"_s)
            << QStringList{u"/home/ada/Documents/Trelvix"_s} << u"/home/ada/Documents/Trelvix"_s;
        // A blank pick is treated like a cancel: nothing is stored, shown or announced.
        QTest::newRow("blank") << std::optional<QString>(u"   "_s) << QStringList()
                               << u"/home/ada/Documents/Trelvix"_s;
        QTest::newRow("cancelled")
            << std::optional<QString>() << QStringList() << u"/home/ada/Documents/Trelvix"_s;
    }
    void workspaceRootPicks()
    {
        QFETCH(std::optional<QString>, picked);
        QFETCH(QStringList, set);
        QFETCH(QString, shown);
        rig().port.pickedFolder = picked;
        const std::unique_ptr<SettingsController> controller = rig().controller();
        QVERIFY(test::runTask(controller->editWorkspaceRoot()));
        QCOMPARE(rig().workspace.rootsSet, set);
        QCOMPARE(controller->workspaceRoot(), shown);
        // The root-change callback runs once for each root stored and never for a blank or
        // cancelled pick.
        QCOMPARE(rig().rootChanges, set.size());
        QCOMPARE(rig().port.snackBars,
                 set.isEmpty() ? QStringList()
                               : QStringList{l10n().local_settings_workspace_root_updated()});
        // The busy flag is cleared once the edit finishes, whatever the outcome.
        QVERIFY(!controller->workspaceRootBusy());
    }

    // --- the remote desktop ---------------------------------------------------------------------

    void switchingOn_data()
    {
        QTest::addColumn<bool>("gateway");
        QTest::addColumn<bool>("listening");
        // Covers both switches against both ports, because each switch probes the saved port
        // before it turns on.
        QTest::newRow("gateway, nothing listens") << true << false;
        QTest::newRow("gateway, a server listens") << true << true;
        QTest::newRow("browser, nothing listens") << false << false;
        QTest::newRow("browser, a server listens") << false << true;
    }
    void switchingOn()
    {
        QFETCH(bool, gateway);
        QFETCH(bool, listening);
        // Saves the port the row chooses before the controller is made, so the controller probes
        // that port.
        const int port = listening ? rig().ports.listening : rig().ports.closed;
        QVERIFY(port > 0);
        test::runTask(rig().rdp->setPort(port));
        const std::unique_ptr<SettingsController> controller = rig().controller();
        QVERIFY(test::runTask(gateway ? controller->setGatewayEnabled(true)
                                      : controller->setBrowserEnabled(true)));
        const bool flag = gateway ? rig().rdp->gatewayEnabled() : rig().rdp->browserEnabled();
        // A switch turns on only when something listens on the port; otherwise it stays off.
        QCOMPARE(flag, listening);
        // The port-closed warning names the probed port, and only when the probe failed.
        QCOMPARE(rig().port.closedPorts, listening ? QList<int>() : QList<int>{port});

        // Off always works, whatever listens.
        QVERIFY(test::runTask(gateway ? controller->setGatewayEnabled(false)
                                      : controller->setBrowserEnabled(false)));
        QVERIFY(!(gateway ? rig().rdp->gatewayEnabled() : rig().rdp->browserEnabled()));
        // Turning a switch off does not probe, so no new warning is added; the count stays at its
        // earlier value.
        QCOMPARE(rig().port.closedPorts.size(), listening ? 0 : 1);
    }

    void savingThePort()
    {
        const int listening = rig().ports.listening;
        const std::unique_ptr<SettingsController> controller = rig().controller();
        QSignalSpy replaced(controller.get(), &SettingsController::rdpPortTextReplaced);
        // The text is typed with a leading zero, for example "012345" for port 12345.
        controller->setRdpPortText(u"0"_s + QString::number(listening));
        QVERIFY(test::runTask(controller->saveRdpPort()));
        QCOMPARE(rig().rdp->port(), listening);
        // The saved port is also written to the backend preferences under the gateway port key.
        QCOMPARE(rig().bench.backend.preferences.integer(remote::kRdpGatewayPortKey),
                 qint64(listening));
        // Saving probes the port, and the result is kept as listening.
        QCOMPARE(controller->rdpPortListening(), std::optional<bool>(true));
        // The text in the field is replaced by the number without the zero, and
        // rdpPortTextReplaced fires once to tell the field.
        QCOMPARE(controller->rdpPortText(), QString::number(listening));
        QCOMPARE(replaced.size(), 1);

        // Out of range: the save finishes without error but leaves the stored port as it was.
        controller->setRdpPortText(u"70000"_s);
        QVERIFY(test::runTask(controller->saveRdpPort()));
        QCOMPARE(rig().rdp->port(), listening);
    }

    void changingThePortKeepsTheSwitches()
    {
        test::runTask(rig().rdp->setPort(rig().ports.listening));
        const std::unique_ptr<SettingsController> controller = rig().controller();
        QVERIFY(test::runTask(controller->setGatewayEnabled(true)));
        QVERIFY(test::runTask(controller->setBrowserEnabled(true)));
        // Moves to the closed port after both switches are on.
        controller->setRdpPortText(QString::number(rig().ports.closed));
        QVERIFY(test::runTask(controller->saveRdpPort()));
        // The new port is reported closed, yet both switches stay on; the probe only blocks
        // turning a switch on.
        QCOMPARE(controller->rdpPortListening(), std::optional<bool>(false));
        QVERIFY(rig().rdp->gatewayEnabled());
        QVERIFY(rig().rdp->browserEnabled());
    }

    // --- the content ----------------------------------------------------------------------------

    void sectionsAndIds_data()
    {
        QTest::addColumn<bool>("withOrganization");
        QTest::newRow("with an organisation") << true;
        QTest::newRow("without one") << false;
    }
    void sectionsAndIds()
    {
        QFETCH(bool, withOrganization);
        // The fixture user is Ada Lovelace with the address shown below, and the organisation is
        // named Org One.
        rig().bench.signIn(withOrganization);
        SettingsContent *content = rig().content();
        // Every main section and the port field must exist in both states, whether or not the user
        // has an organisation.
        for (const QString &id :
             {QString(ids::userCard), QString(ids::workspace), QString(ids::remoteDevelopment),
              QString(ids::links), QString(ids::updates), QString(ids::rdpPort)})
            QVERIFY2(find(content, id), qPrintable(id));
        // The user menu holds the logout action.
        QVERIFY(
            find<QToolButton>(content, ids::userMenu)->menu()->findChild<QAction *>(ids::logout));
        // The organisation section exists only when the user has one.
        QCOMPARE(find(content, ids::organizationSection) != nullptr, withOrganization);
        if (withOrganization)
            QCOMPARE(find<QLabel>(find(content, ids::organizationRow), ids::rowTitle)->text(),
                     u"Org One"_s);
        QCOMPARE(find<QLabel>(content, ids::userName)->text(), u"Ada Lovelace"_s);
        QCOMPARE(find<QLabel>(content, ids::userEmail)->text(), u"ada@example.org"_s);

        triggerMenuItem(content, ids::userMenu, ids::logout);
        // Logout runs as a task, so the count is polled until it shows the call.
        QTRY_COMPARE(rig().logouts, 1);
    }

    void signedOut()
    {
        // With nobody signed in, the user card shows the not-signed-in text and no email.
        rig().bench.restoreSignedOut();
        SettingsContent *content = rig().content();
        QCOMPARE(find<QLabel>(content, ids::userName)->text(),
                 l10n().local_settings_not_signed_in());
        QVERIFY(!find(content, ids::userEmail));
        // The signed-out avatar falls back to the initials of "U", which the next line shows are
        // "U" itself.
        QCOMPARE(find(content, ids::userAvatar)->accessibleName(), initialsFromUser(u"U"_s));
        QCOMPARE(find(content, ids::userAvatar)->accessibleName(), u"U"_s);
        QVERIFY(!find(content, ids::organizationSection));
    }

    void avatarsThatGiveInitials_data()
    {
        QTest::addColumn<QString>("avatar");
        // Rows marked %1 get the temporary folder path, and rows marked %2 get the closed loopback
        // port.
        QTest::newRow("a local file") << u"file://%1/ada.png"_s;
        // A file address with a host part, naming a network share.
        QTest::newRow("a share") << u"file://server/share/ada.png"_s;
        QTest::newRow("an address that fails") << u"http://127.0.0.1:%2/ada.png"_s;
        // A blank address holds only spaces.
        QTest::newRow("blank") << u"   "_s;
    }
    void avatarsThatGiveInitials()
    {
        QFETCH(QString, avatar);
        QTemporaryDir folder;
        // An 8 by 8 red picture is saved in the folder; if it were ever loaded, the sampled pixel
        // would be red.
        QImage picture(8, 8, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(folder.path() + u"/ada.png"_s));
        if (avatar.contains(u"%1"_s))
            avatar = avatar.arg(folder.path());
        // QString::arg fills the lowest-numbered placeholder present, so a lone %2 takes the port.
        if (avatar.contains(u"%2"_s))
            avatar = avatar.arg(rig().ports.closed);
        core::Json user = core::Json::object();
        user["id"] = "u1";
        user["username"] = "ada";
        user["email"] = "ada@example.org";
        user["name"] = "Ada Lovelace";
        // The avatar address goes into the fixture user's JSON before signing in, so the session
        // loads this user.
        user["avatar_url"] = core::toJsonString(avatar);
        rig().bench.backend.backend.setUser(QByteArray::fromStdString(user.dump()));
        rig().bench.signIn();
        SettingsContent *content = rig().content();
        // Gives any picture load the time to finish, so a late red picture would show up in the
        // grab.
        QTest::qWait(50);
        QWidget *tile = find(content, ids::userAvatar);
        // The tile names the user's initials, so the initials tile is shown rather than a picture.
        QCOMPARE(tile->accessibleName(), initialsFromUser(u"Ada Lovelace"_s));
        const QImage drawn = tile->grab().toImage();
        // The initials tile: white letters on the gradient, never the red picture.
        const QColor corner = drawn.pixelColor(drawn.width() / 2, 3);
        QVERIFY2(corner != QColor(Qt::red), qPrintable(corner.name()));
    }

    void links_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("failure");
        QTest::newRow("web panel") << QString(ids::webPanelRow) << true << QString();
        QTest::newRow("web panel refused")
            << QString(ids::webPanelRow) << false << l10n().local_settings_web_panel_open_failed();
        QTest::newRow("wiki") << QString(ids::wikiRow) << true << QString();
        QTest::newRow("wiki refused")
            << QString(ids::wikiRow) << false << l10n().local_settings_wiki_open_failed();
    }
    void links()
    {
        QFETCH(QString, row);
        QFETCH(bool, opens);
        QFETCH(QString, failure);
        rig().bench.browser.answer = opens;
        SettingsContent *content = rig().content();
        QTest::mouseClick(find(content, row), Qt::LeftButton);
        // The URL is handed to the browser even when the browser refuses it.
        QTRY_COMPARE(rig().bench.browser.opened.size(), 1);
        // The web panel row opens the frontend base address, and the wiki row opens the wiki
        // address.
        QCOMPARE(rig().bench.browser.opened.first(), row == QString(ids::webPanelRow)
                                                         ? core::PlatformFrontendUrl::baseUri()
                                                         : core::PlatformFrontendUrl::wikiUri());
        if (!opens)
            QTRY_COMPARE(rig().shownSnackBars, QStringList{failure});
        // Runs pending events so a snack bar shown late would still be caught.
        QCoreApplication::processEvents();
        // No snack bar when the browser opened the URL; exactly the failure text when it refused.
        QCOMPARE(rig().shownSnackBars.isEmpty(), opens);
    }

    void versionValues_data()
    {
        // Each row gives the version record, the update row's label, and the version and build row
        // values.
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::newRow("with a build")
            << u"0.26.0+208"_s << u"Version 0.26.0-208"_s << u"0.26.0"_s << u"208"_s;
        // A build of 0 drops the build from the label, giving "Version 0.26.0", while the build
        // row still shows "0".
        QTest::newRow("build zero")
            << u"0.26.0+0"_s << u"Version 0.26.0"_s << u"0.26.0"_s << u"0"_s;
    }
    void versionValues()
    {
        QFETCH(QString, record);
        QFETCH(QString, label);
        QFETCH(QString, version);
        QFETCH(QString, build);
        // Set before the content is made, so the rows read this record; cleanup puts back the
        // default.
        core::AppVersionInfo::initializeFrom(record);
        SettingsContent *content = rig().content();
        QCOMPARE(rowValue(find(content, ids::checkForUpdatesRow)), label);
        QCOMPARE(rowValue(find(content, u"settings-about-version"_s)), version);
        QCOMPARE(rowValue(find(content, u"settings-about-build"_s)), build);
        // The environment row shows "prod" in both rows.
        QCOMPARE(rowValue(find(content, u"settings-about-environment"_s)), u"prod"_s);
    }

    void anUpdateCheckWithoutResultSaysSo()
    {
        // Nothing answers at the homepage's address, so the real check finds nothing.
        SettingsContent *content = rig().content();
        QWidget *row = find(content, ids::checkForUpdatesRow);
        // Two quick clicks, like a double tap; only one failure snack bar may follow.
        QTest::mouseClick(row, Qt::LeftButton);
        QTest::mouseClick(row, Qt::LeftButton);
        QTRY_COMPARE(rig().shownSnackBars, QStringList{l10n().local_version_check_failed()});
        // The checking flag is polled because the real check runs asynchronously.
        QTRY_VERIFY(!content->controller().checkingForUpdates());
        // Once the check ends the spinner is hidden.
        QVERIFY(find(content, ids::updateSpinner)->isHidden());
    }

    void workspaceRows_data()
    {
        // Each row gives the installed keys, the stored default, whether the default-tool row
        // exists and the value it shows.
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("defaultRow");
        QTest::addColumn<QString>("value");
        // With nothing installed only the root row is shown, so the row stores no value.
        QTest::newRow("no launch tool: the root row only")
            << QStringList() << u"cursor"_s << false << QString();
        QTest::newRow("the default installed") << QStringList{u"cursor"_s, u"vscode"_s}
                                               << u"vscode"_s << true << tool(u"vscode"_s).label;
        // The stored default is not installed, so the row's value stays empty.
        QTest::newRow("a default not installed shows empty")
            << QStringList{u"cursor"_s} << u"vscode"_s << true << QString();
    }
    void workspaceRows()
    {
        QFETCH(QStringList, installed);
        QFETCH(QString, stored);
        QFETCH(bool, defaultRow);
        QFETCH(QString, value);
        for (const QString &key : installed)
            rig().workspace.installed.append(tool(key));
        rig().workspace.storedDefault = stored;
        SettingsContent *content = rig().content();
        QWidget *section = find(content, ids::workspace);
        // The skeleton stands in for the section while it loads; its removal shows the load
        // finished.
        QTRY_VERIFY(!find(section, ids::workspaceSkeleton));
        // The default-tool row exists only when at least one launch tool is installed.
        QCOMPARE(find(section, ids::defaultToolRow) != nullptr, defaultRow);
        QCOMPARE(rowValue(find(section, ids::workspaceRootRow)), rig().workspace.root);
        if (!defaultRow)
            return;
        QCOMPARE(rowValue(find(section, ids::defaultToolRow)), value);

        triggerMenuItem(section, ids::defaultToolMenu, u"settings-default-tool-select"_s);
        QWidget *card = dialog(ids::defaultToolDialog);
        QVERIFY(card);
        int chosen = 0;
        // Counts checked tiles, found by their name prefix, to see which tool the dialog starts
        // on.
        for (QAbstractButton *tile : card->findChildren<QAbstractButton *>()) {
            if (tile->objectName().startsWith(ids::defaultToolTilePrefix) && tile->isChecked())
                ++chosen;
        }
        // One tile is checked when the stored default is installed, none when it is not.
        QCOMPARE(chosen, value.isEmpty() ? 0 : 1);
        // Cancelling closes the dialog and stores nothing.
        find<QPushButton>(card, ids::defaultToolCancel)->click();
        QTRY_VERIFY(!rig().window->findChild<QWidget *>(ids::defaultToolDialog));
        QVERIFY(rig().workspace.defaultsSet.isEmpty());
    }

    void aPickedRootIsSetAndCopied()
    {
        // The real shell asks the scripted picker, which returns this folder.
        rig().picker.choice = u"/srv/projects"_s;
        SettingsContent *content = rig().content();
        QWidget *section = find(content, ids::workspace);
        triggerMenuItem(section, ids::workspaceRootMenu, u"settings-workspace-root-edit"_s);
        QTRY_COMPARE(rig().workspace.rootsSet, QStringList{u"/srv/projects"_s});
        // The shell passed the localized root prompt to the picker, once.
        QCOMPARE(rig().picker.prompts,
                 QStringList{l10n().local_settings_workspace_root_picker_prompt()});
        // The root row shows the new path once the change finishes.
        QTRY_COMPARE(rowValue(find(section, ids::workspaceRootRow)), u"/srv/projects"_s);
        // The content's root-change action ran once.
        QCOMPARE(rig().rootChanges, 1);

        // Clearing the system clipboard first means the wait below can only pass on newly copied
        // text.
        QGuiApplication::clipboard()->clear();
        triggerMenuItem(section, ids::workspaceRootMenu, u"settings-workspace-root-copy"_s);
        // Copying uses the real shell, so the system clipboard must hold the shown root.
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), u"/srv/projects"_s);
        QTRY_VERIFY(rig().shownSnackBars.contains(l10n().local_settings_workspace_root_copied()));
    }

    void aBlankPickChangesNothing()
    {
        // Only blanks, which are trimmed to nothing before any change.
        rig().picker.choice = u"  "_s;
        SettingsContent *content = rig().content();
        QWidget *section = find(content, ids::workspace);
        triggerMenuItem(section, ids::workspaceRootMenu, u"settings-workspace-root-edit"_s);
        // Waits until the shell asked the picker once, so the edit is known to have run.
        QTRY_COMPARE(rig().picker.prompts.size(), 1);
        // Runs pending events so a late store would be seen.
        QCoreApplication::processEvents();
        QVERIFY(rig().workspace.rootsSet.isEmpty());
        QCOMPARE(rig().rootChanges, 0);
        QCOMPARE(rowValue(find(section, ids::workspaceRootRow)), rig().workspace.root);
    }

    void thePortShowsAlthoughTheLoadThrows()
    {
        // Saves the closed port first, so the field shows it whatever happens to the load.
        test::runTask(rig().rdp->setPort(rig().ports.closed));
        rig().workspace.failLoad = true;
        // The load's error goes on to the program's error handling.
        QTest::ignoreMessage(QtCriticalMsg,
                             "Uncaught asynchronous error: StateError The tool status cache could "
                             "not be read.");
        SettingsContent *content = rig().content();
        // The loading flag is cleared even though the load threw.
        QTRY_VERIFY(!content->controller().loadingWorkspaceSettings());
        // The port field is filled even though the load failed.
        QCOMPARE(find<QLineEdit>(content, ids::rdpPort)->text(),
                 QString::number(rig().ports.closed));
        // The stored port parses, so saving stays enabled.
        QVERIFY(find<QPushButton>(content, ids::rdpPortSave)->isEnabled());
        // A failed load gives no default-tool row but keeps the root row.
        QVERIFY(!find(content, ids::defaultToolRow));
        QVERIFY(find(content, ids::workspaceRootRow));
    }

    void thePortFieldAfterTheLoad_data()
    {
        QTest::addColumn<bool>("typed");
        // Both rows store a new port while the load is held; they differ only in whether the user
        // typed into the field in the meantime.
        QTest::newRow("untouched: the port stored meanwhile") << false;
        QTest::newRow("typed during the load: kept") << true;
    }

    void thePortFieldAfterTheLoad()
    {
        QFETCH(bool, typed);
        test::ReleaseGate gate;
        rig().workspace.holdLoad = &gate;
        SettingsContent *content = rig().content();
        // Waits until the load is held at the gate, so the next steps happen during the load.
        QTRY_COMPARE(gate.waiting(), std::size_t(1));
        auto *field = find<QLineEdit>(content, ids::rdpPort);
        // The port stored changes while the load is held.
        test::runTask(rig().rdp->setPort(rig().ports.closed));
        if (typed) {
            field->setFocus();
            // Selecting all first makes the typed digits replace the field's text.
            field->selectAll();
            QTest::keyClicks(field, u"4012"_s);
        }

        // Releasing the gate lets the load finish and refill the field.
        gate.releaseAll();
        QTRY_VERIFY(!content->controller().loadingWorkspaceSettings());
        // Text typed by the user outlasts the load; an untouched field takes the port stored
        // meanwhile.
        const QString expected = typed ? u"4012"_s : QString::number(rig().ports.closed);
        QCOMPARE(field->text(), expected);
        // The controller's text matches the field in both cases.
        QCOMPARE(content->controller().rdpPortText(), expected);
    }

    void theSwitchSpringsBackAndTheDialogNamesThePort()
    {
        test::runTask(rig().rdp->setPort(rig().ports.closed));
        SettingsContent *content = rig().content();
        auto *gateway = find<core::SwitchButton>(content, ids::rdpGatewaySwitch);
        QVERIFY(!gateway->isChecked());
        // Clicking the switch starts the probe of the closed port, and the warning card follows.
        gateway->click();
        QWidget *card = dialog(ids::rdpPortClosedDialog);
        QVERIFY(card);
        // The warning names the closed port through the localized text.
        QCOMPARE(find<QLabel>(card, ids::rdpPortClosedText)->text(),
                 l10n().local_rdp_port_closed_warning(rig().ports.closed));
        // The switch springs back off once the probe fails, and the setting stays off.
        QVERIFY(!gateway->isChecked());
        QVERIFY(!rig().rdp->gatewayEnabled());
        // Escape dismisses the warning card.
        QTest::keyClick(card, Qt::Key_Escape);
        QTRY_VERIFY(!rig().window->findChild<QWidget *>(ids::rdpPortClosedDialog));
    }

    void thePortField()
    {
        SettingsContent *content = rig().content();
        auto *field = find<QLineEdit>(content, ids::rdpPort);
        auto *save = find<QPushButton>(content, ids::rdpPortSave);
        field->setFocus();
        field->selectAll();
        // The field takes at most five characters: "123456" ends as "12345".
        QTest::keyClicks(field, u"123456"_s);
        QCOMPARE(field->text(), u"12345"_s);
        field->selectAll();
        // The "x" is rejected, so "7x0000" ends as "70000", which is five digits but above 65535.
        QTest::keyClicks(field, u"7x0000"_s);
        QCOMPARE(field->text(), u"70000"_s);
        // An out-of-range port keeps Save disabled.
        QVERIFY(!save->isEnabled());
        // Return does not save an invalid port either, so the default port stays.
        QTest::keyClick(field, Qt::Key_Return);
        QCoreApplication::processEvents();
        QCOMPARE(rig().rdp->port(), remote::kDefaultRdpPort);
        // No save is left running after the refused Return.
        QVERIFY(!content->controller().savingRdpPort());
    }

    void aListeningPortIsReportedUntilTheSettingsOpenAgain()
    {
        SettingsContent *content = rig().content();
        auto *field = find<QLineEdit>(content, ids::rdpPort);
        field->selectAll();
        // Typing the listening port replaces the field's text, because selectAll came just before.
        QTest::keyClicks(field, QString::number(rig().ports.listening));
        find<QPushButton>(content, ids::rdpPortSave)->click();
        auto *subtitle = find<QLabel>(content, ids::rdpPortSubtitle);
        // A successful save reports the port as listening in the subtitle.
        QTRY_COMPARE(subtitle->text(), l10n().local_rdp_port_listening(rig().ports.listening));
        QCOMPARE(rig().rdp->port(), rig().ports.listening);
        // The browser row's subtitle names the saved port.
        QCOMPARE(rowValue(find(content, u"settings-rdp-browser"_s)),
                 l10n().local_rdp_browser_subtitle(rig().ports.listening));

        // Deleting the content and making a new one stands in for opening the settings again.
        delete content;
        SettingsContent *again = rig().content();
        // The listening report is not kept: new content starts with the plain helper text while
        // showing the saved port.
        QCOMPARE(find<QLabel>(again, ids::rdpPortSubtitle)->text(), l10n().local_rdp_port_helper());
        QCOMPARE(find<QLineEdit>(again, ids::rdpPort)->text(),
                 QString::number(rig().ports.listening));
    }

    // --- the stand-alone screen -----------------------------------------------------------------

    void theScreenLogsOutToSignIn()
    {
        rig().bench.signIn();
        // The screen wraps the content and reports each route it asks to go to through this
        // callback.
        auto *screen = new SettingsScreen(
            rig().services(), [this](const QString &route) { rig().routes.append(route); },
            rig().window.get());
        screen->resize(rig().window->size());
        rig().window->show();
        // The screen provides its own logout action, which the Rig's logout counter does not see.
        triggerMenuItem(&screen->content(), ids::userMenu, ids::logout);
        // Logging out from the stand-alone screen leads to the route "/".
        QTRY_COMPARE(rig().routes, QStringList{u"/"_s});
        // The session is signed out.
        QVERIFY(!rig().bench.session->user());
    }

    // --- screenshots ----------------------------------------------------------------------------

    void screenshots_data() { test::addBrightnessRows(); }
    void screenshots()
    {
        QFETCH(core::Brightness, brightness);
        QWidget &window = *rig().window;
        test::themeWindow(&window, brightness);
        window.resize(760, 1380);

        rig().bench.signIn();
        // Three installed tools, so the default-tool dialog screenshot shows several tiles.
        rig().workspace.installed = {tool(u"cursor"_s), tool(u"vscode"_s), tool(u"idea"_s)};
        // The closed port makes the browser switch below show the port-closed warning.
        test::runTask(rig().rdp->setPort(rig().ports.closed));
        auto *screen = new SettingsScreen(rig().services(), {}, &window);
        screen->resize(window.size());
        screen->lower();
        window.show();
        // Waits for the workspace load to end, so the screenshot does not catch the skeleton.
        QTRY_VERIFY(!screen->content().controller().loadingWorkspaceSettings());
        // Each short wait gives painting time to settle before a grab.
        QTest::qWait(50);
        QVERIFY(test::saveScreenshot(&window, u"settings_screen"_s, brightness));

        triggerMenuItem(&screen->content(), ids::defaultToolMenu,
                        u"settings-default-tool-select"_s);
        QWidget *card = dialog(ids::defaultToolDialog);
        QVERIFY(card);
        QTest::qWait(50);
        QVERIFY(test::saveScreenshot(&window, u"settings_default_tool"_s, brightness));
        find<QPushButton>(card, ids::defaultToolCancel)->click();
        QTRY_VERIFY(!window.findChild<QWidget *>(ids::defaultToolDialog));

        // Turning on the browser switch probes the closed port, which shows the warning dialog for
        // the third screenshot.
        find<core::SwitchButton>(&screen->content(), ids::rdpBrowserSwitch)->click();
        QWidget *closed = dialog(ids::rdpPortClosedDialog);
        QVERIFY(closed);
        QTest::qWait(50);
        QVERIFY(test::saveScreenshot(&window, u"settings_port_closed"_s, brightness));
        QTest::keyClick(closed, Qt::Key_Escape);
        QTRY_VERIFY(!window.findChild<QWidget *>(ids::rdpPortClosedDialog));
        // Puts the light theme back so later tests do not draw in this row's brightness.
        applyTheme(core::Brightness::Light);
    }
};

// Creates the application object that widget tests need and runs every private slot as a test.
QTEST_MAIN(TestSettingsContent)
#include "tst_settings_content.moc"
