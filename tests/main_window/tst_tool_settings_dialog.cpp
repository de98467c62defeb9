/*
 * Widget-level tests of the tool settings dialog, the uninstall confirmation and the versions
 * dialog, driven in a real window that is shown on screen. Tests call showToolSettings,
 * confirmToolUninstall, uninstallTool or the versions entry points with ToolSettingsServices whose
 * callbacks record snack bars, notifications, opened task details and Git set-ups, backed by a
 * RecordingWorkspace and a real install queue on a manual clock. Dialogs are found by their object
 * names, driven with clicks and key presses, and the returned coroutine is then run to the end
 * with test::runTask. init builds fresh fixtures before every slot, and cleanup destroys the
 * window before the queue, workspace and shell that the dialogs' services refer to.
 */
#include "main_window/dev_setup/dev_setup_dialog_ids.h"
#include "main_window/dev_setup/tool_settings_dialog.h"
#include "main_window/dev_setup/tool_uninstall.h"
#include "main_window/dev_setup/tool_versions_dialog.h"
#include "main_window/dialog_test_helpers.h"

#include "core/errors.h"
#include "core/l10n/app_localizations.h"
#include "core/platform/environment.h"
#include "core/shell/native_platform_shell.h"
#include "core/shell/powershell_directory_picker.h"
#include "core/ui/app_colors.h"
#include "core/ui/app_icons.h"
#include "core/ui/modal_overlay.h"
#include "core/ui/platform_theme.h"
#include "support/coro_test.h"
#include "support/fake_process_runner.h"
#include "support/manual_clock.h"
#include "support/memory_file_system.h"
#include "workspace/tool_install_queue.h"
#include "workspace/uninstall_steps.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <optional>

using namespace quorrel;
using namespace quorrel::main_window;
using namespace Qt::StringLiterals;
using core::Brightness;
using workspace::DeveloperToolCategory;
using workspace::DeveloperToolStatus;
using workspace::ToolInstallProgress;
using workspace::ToolInstallTaskPtr;
namespace ids = quorrel::main_window::dev_setup_dialog_ids;

// Registers the icon enum so that it can be a QTest column.
Q_DECLARE_METATYPE(quorrel::core::AppIcon)

namespace {

// Matches the SystemRoot given to the shell's environment below; the runner's expectation must
// name exactly this program for the reveal call to be consumed.
const QString explorer = u"C:\\Windows\\explorer.exe"_s;

using test::applyTheme;
using test::themeWindow;

// An installed Git with a path, so the path row and its open button appear; its hint is the text
// that the info-box rows repeat with padding.
DeveloperToolStatus gitStatus()
{
    DeveloperToolStatus status;
    status.name = u"Git"_s;
    status.executable = u"git"_s;
    status.installed = true;
    status.versionLabel = u"2.47.1"_s;
    status.installHint = u"Versionsverwaltung"_s;
    status.executablePath = u"C:\\Program Files\\Git\\cmd\\git.exe"_s;
    return status;
}

// Needs attention and carries an editors value with one blank-id entry and one empty-state entry
// that parsing drops, plus the unrecognised state "zed=gone", so the dialog shows three editor
// rows.
DeveloperToolStatus extensionStatus()
{
    DeveloperToolStatus status;
    status.name = u"Trelvix extension"_s;
    status.executable = u"olmuth-extension"_s;
    status.category = DeveloperToolCategory::ide;
    status.installed = true;
    status.needsAttention = true;
    status.versionLabel = u"1.4.2"_s;
    status.installHint = u"Erweiterung für die Editoren"_s;
    status.infoText = u"Restart the editors to load the extension."_s;
    status.metadata.insert(workspace::tool_metadata::extensionEditors,
                           u"code=installed|1.4.2; cursor=missing ;=x;antigravity=;zed=gone"_s);
    return status;
}

// The manager metadata makes its versions listable; passing false removes both the configure and
// the uninstall rows.
DeveloperToolStatus fvmStatus(bool installed = true)
{
    DeveloperToolStatus status;
    status.name = u"FVM"_s;
    status.executable = u"fvm"_s;
    status.category = DeveloperToolCategory::versionManager;
    status.installed = installed;
    status.versionLabel = u"3.2.1"_s;
    status.installHint = u"Flutter versions"_s;
    status.metadata.insert(workspace::tool_metadata::manager, u"fvm"_s);
    return status;
}

// Has no metadata at all, so it does not count as listing managed versions.
DeveloperToolStatus asdfStatus()
{
    DeveloperToolStatus status;
    status.name = u"asdf"_s;
    status.executable = u"asdf"_s;
    status.installed = true;
    status.versionLabel = u"0.15.0"_s;
    return status;
}

// One removal or install whose records the test sends by hand.
struct ScriptedOperation
{
    // Hands out the session that the queue reports through; tests end it later with
    // finishToolInstall on this reporter.
    workspace::ToolInstallReporter reporter;
    int starts = 0;

    // The queue calls the returned callable when it runs the task, and the count lets tests see
    // whether it ran; the lambda captures this, so the ScriptedOperation must outlive the task's
    // start.
    workspace::ToolInstallTask::StartOperation start()
    {
        return [this] {
            ++starts;
            return reporter.session();
        };
    }
};

// The workspace side: removal as the real rules allow it, scripted sessions and versions.
class RecordingWorkspace final : public ToolSettingsWorkspace
{
public:
    bool supportsToolUninstall(const QString &executableKey) const override
    {
        // Delegates to the real key rules, so the dialog offers removal for exactly the keys the
        // workspace allows.
        return workspace::supportsToolUninstall(executableKey);
    }
    workspace::ToolInstallTask::StartOperation
    uninstallOperation(const QString &executableKey) override
    {
        // Records the key before starting, so tests can check that exactly one removal was asked
        // for, and for which tool.
        uninstallRequests.append(executableKey);
        return removal.start();
    }
    // Takes the status by value, as the coroutine may outlive the caller's object.
    QCoro::Task<QStringList> loadManagedToolVersions(DeveloperToolStatus status) override
    {
        versionLoads.append(status.executable);
        // The exception ends the coroutine, and the awaiting code reports it; the failing-load
        // test expects the snack bar "Could not load status." and no dialog.
        if (failVersions)
            throw core::StateError(u"fvm did not answer"_s);
        const QStringList copy = versions;
        co_return copy;
    }

    ScriptedOperation removal;
    QStringList uninstallRequests;
    QStringList versionLoads;
    QStringList versions;
    bool failVersions = false;
};

struct WindowsShell
{
    // Members are constructed in declaration order, and the picker and the shell hold the runner,
    // file system and environment declared above them, so this order must be kept.
    test::MemoryFileSystem fileSystem;
    core::MemoryEnvironment environment{{{u"SystemRoot"_s, u"C:\\Windows"_s}}};
    test::FakeProcessRunner runner;
    core::PowerShellDirectoryPicker picker{runner, environment};
    core::NativePlatformShell shell{core::ShellPlatform::windows, runner, fileSystem, environment,
                                    picker};
};

// Returns null both when no child has the name and when the first match is hidden relative to the
// window, so one check covers absence and hiding.
template <typename T> T *findVisible(QWidget &window, const QString &name)
{
    T *found = window.findChild<T *>(name);
    return found && found->isVisibleTo(&window) ? found : nullptr;
}

// Searches recursively in findChildren order and skips empty or hidden labels, so the expected
// lists follow the order in which the labels were created.
QStringList labelTexts(QWidget *parent)
{
    QStringList texts;
    for (QLabel *label : parent->findChildren<QLabel *>()) {
        if (!label->text().isEmpty() && label->isVisibleTo(parent))
            texts.append(label->text());
    }
    return texts;
}

} // namespace

class TestToolSettingsDialog : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QWidget> m_window;
    // The queue reads this clock instead of the wall clock, so task times are fixed.
    test::ManualClock m_clock{QDateTime(QDate(2026, 5, 4), QTime(10, 30), Qt::UTC)};
    std::unique_ptr<workspace::ToolInstallQueueService> m_queue;
    std::unique_ptr<RecordingWorkspace> m_workspace;
    std::unique_ptr<WindowsShell> m_shell;
    QStringList m_snackBars;
    QList<core::PlatformNotificationRequest> m_notifications;
    QList<ToolInstallTaskPtr> m_openedDetails;
    int m_gitSetUps = 0;

    // Built fresh on each call; it refers to the current workspace and queue, so it must be called
    // after init, and every callback except revealPath only records into members.
    ToolSettingsServices services()
    {
        return ToolSettingsServices{
            .workspace = *m_workspace,
            .installQueue = *m_queue,
            .revealPath = [this](QString path) -> QCoro::Task<bool> {
                // Forwards to the native Windows shell, which runs through the fake runner, so the
                // test controls whether the reveal succeeds.
                return m_shell->shell.revealPathInFileManager(std::move(path));
            },
            .showSnackBar = [this](QString message) { m_snackBars.append(message); },
            .notify =
                [this](const core::PlatformNotificationRequest &request) {
                    m_notifications.append(request);
                },
            .openTaskDetails =
                [this](const ToolInstallTaskPtr &task) { m_openedDetails.append(task); },
            .configureGit = [this] { ++m_gitSetUps; },
        };
    }

    QWidget *settingsCard() { return findVisible<QWidget>(*m_window, ids::toolSettingsDialog); }
    QWidget *confirmCard() { return findVisible<QWidget>(*m_window, ids::uninstallConfirmDialog); }

    // True once no card of that name is left, within a bounded wait.
    bool closesWithin(const QString &name)
    {
        // Cards can still be children for a while after their task ends, so the loop polls with
        // qWait, which keeps events flowing, for at most 3000 ms.
        QDeadlineTimer deadline(3000);
        while (m_window->findChild<QWidget *>(name) && !deadline.hasExpired())
            QTest::qWait(10);
        return !m_window->findChild<QWidget *>(name);
    }

    void saveScreenshot(const QString &name, Brightness brightness)
    {
        // Processing events first lets pending layout and painting settle before the window is
        // captured.
        QCoreApplication::processEvents();
        QVERIFY(test::saveScreenshot(m_window.get(), u"dev_setup_"_s + name, brightness));
    }

private slots:
    void initTestCase()
    {
        core::AppLocalizations::setCurrent(*core::AppLocalizations::forLanguage(u"en"));
    }

    void init()
    {
        // A 900 by 720 window is shown and exposed before any dialog opens, so the visibility
        // checks and the card size limits have real geometry to work with.
        m_window = test::shownLightWindow(QSize(900, 720));
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_queue = std::make_unique<workspace::ToolInstallQueueService>(m_clock);
        m_workspace = std::make_unique<RecordingWorkspace>();
        m_shell = std::make_unique<WindowsShell>();
        m_snackBars.clear();
        m_notifications.clear();
        m_openedDetails.clear();
        m_gitSetUps = 0;
    }

    void cleanup()
    {
        m_window.reset();
        m_queue.reset();
        m_workspace.reset();
        m_shell.reset();
    }

    // The new line icons draw something in the colour asked for.
    void dialogIconsDraw_data()
    {
        QTest::addColumn<core::AppIcon>("icon");
        QTest::newRow("info") << core::AppIcon::info;
        QTest::newRow("folder") << core::AppIcon::folder;
        QTest::newRow("trash") << core::AppIcon::trash;
        QTest::newRow("warning") << core::AppIcon::warning;
    }

    // Renders each icon at 24 with a device pixel ratio of 2.0, counts the pixels whose alpha
    // exceeds 200, and requires each of them to be within 8 of the requested blue and more than 40
    // in all; an empty icon or one drawn in another colour fails.
    void dialogIconsDraw()
    {
        QFETCH(core::AppIcon, icon);
        const QColor colour(0x12, 0x80, 0xd0);
        const QImage image = core::appIconPixmap(icon, colour, 24, 2.0).toImage();
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() > 200) {
                    ++inked;
                    QVERIFY(std::abs(pixel.blue() - colour.blue()) < 8);
                }
            }
        }
        QVERIFY(inked > 40);
    }

    // The extension's settings: its description, the information box, the version, no path,
    // one row per parsed editor and the removal; it has nothing to configure.
    void extensionSettingsShowItsEditors()
    {
        const DeveloperToolStatus status = extensionStatus();
        // The card is looked up right after the call, so the dialog must be on screen before the
        // task first suspends.
        QCoro::Task<> shown = showToolSettings(m_window.get(), services(), status);
        QWidget *card = settingsCard();
        QVERIFY(card);
        QCOMPARE(card->findChild<QWidget *>(ids::toolDialogTitle)
                     ->findChild<QLabel *>(ids::toolDialogTitleText)
                     ->text(),
                 status.name);
        QVERIFY(findVisible<QWidget>(*m_window, ids::toolSettingsInfoBox));
        QVERIFY(!findVisible<QWidget>(*m_window, ids::toolSettingsInstallPath));
        QVERIFY(!findVisible<QWidget>(*m_window, ids::toolSettingsConfigure));
        QVERIFY(findVisible<QAbstractButton>(*m_window, ids::toolSettingsUninstall));
        QWidget *code = findVisible<QWidget>(*m_window, ids::toolSettingsEditor(u"code"_s));
        QWidget *cursor = findVisible<QWidget>(*m_window, ids::toolSettingsEditor(u"cursor"_s));
        QWidget *zed = findVisible<QWidget>(*m_window, ids::toolSettingsEditor(u"zed"_s));
        QVERIFY(code && cursor && zed);
        // The entry with an empty state is dropped during parsing, so no row is created at all,
        // not even a hidden one; the zed row shows its raw id and "Editor not found" for its
        // unrecognised state.
        QVERIFY(!m_window->findChild<QWidget *>(ids::toolSettingsEditor(u"antigravity"_s)));
        QCOMPARE(labelTexts(code), (QStringList{u"VS Code"_s, u"Installed\n1.4.2"_s}));
        QCOMPARE(labelTexts(cursor), (QStringList{u"Cursor"_s, u"Not installed"_s}));
        QCOMPARE(labelTexts(zed), (QStringList{u"zed"_s, u"Editor not found"_s}));
        QVERIFY(labelTexts(card).contains(u"Restart the editors to load the extension."_s));
        // At most 520 wide and 640 high, however many rows.
        QVERIFY(card->width() <= 520 && card->width() > 400);
        QVERIFY(card->height() <= 640);
        // Escape closes the card and lets the task finish; nothing was queued, so no notification
        // may have been sent.
        QTest::keyClick(card, Qt::Key_Escape);
        QVERIFY(test::runTask(std::move(shown)));
        QVERIFY(m_notifications.isEmpty());
    }

    void informationBoxOnlyWhenItDiffers_data()
    {
        QTest::addColumn<std::optional<QString>>("infoText");
        QTest::addColumn<bool>("shown");
        // The padded hint trims to gitStatus's hint, so the box stays hidden, as it does with no
        // text at all.
        QTest::newRow("the hint again")
            << std::optional<QString>(u" Versionsverwaltung "_s) << false;
        QTest::newRow("none") << std::optional<QString>() << false;
        QTest::newRow("a reason") << std::optional<QString>(u"Git Bash fehlt noch"_s) << true;
    }

    void informationBoxOnlyWhenItDiffers()
    {
        QFETCH(std::optional<QString>, infoText);
        QFETCH(bool, shown);
        DeveloperToolStatus status = gitStatus();
        status.infoText = infoText;
        QCoro::Task<> task = showToolSettings(m_window.get(), services(), status);
        QVERIFY(settingsCard());
        QCOMPARE(bool(findVisible<QWidget>(*m_window, ids::toolSettingsInfoBox)), shown);
        QTest::keyClick(settingsCard(), Qt::Key_Escape);
        QVERIFY(test::runTask(std::move(task)));
    }

    // The path goes to the file manager; when that fails a snack bar says so and the dialog
    // stays.
    void openingThePath_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("failed");
        QTest::newRow("shown in Explorer") << true << false;
        QTest::newRow("path and parent gone") << false << true;
    }

    void openingThePath()
    {
        QFETCH(bool, exists);
        QFETCH(bool, failed);
        const DeveloperToolStatus status = gitStatus();
        // Only the succeeding row creates the file and expects the reveal call with an empty
        // reply; the failing row registers nothing, so launching anything would be an unexpected
        // call.
        if (exists) {
            m_shell->fileSystem.addFile(*status.executablePath, "MZ");
            m_shell->runner.expect(explorer, {u"/select,"_s, *status.executablePath}).reply({});
        }
        QCoro::Task<> task = showToolSettings(m_window.get(), services(), status);
        auto *open = findVisible<QPushButton>(*m_window, ids::toolSettingsOpenPath);
        QVERIFY(open);
        QCOMPARE(open->text(), u"Open in Explorer"_s);
        QVERIFY(labelTexts(settingsCard()).contains(*status.executablePath));
        open->click();
        if (failed) {
            // The failure arrives asynchronously, so the snack bar is polled for up to 3000 ms.
            QTRY_COMPARE_WITH_TIMEOUT(
                m_snackBars, QStringList{u"The installation path could not be opened"_s}, 3000);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(m_shell->runner.calls().size(), 1, 3000);
            // Waits a further 50 ms after the call so that a snack bar arriving late would still
            // be caught.
            test::processEventsFor(std::chrono::milliseconds(50));
            QVERIFY(m_snackBars.isEmpty());
        }
        // Every expectation must have been used, and in both rows the settings card must still be
        // open afterwards.
        QCOMPARE(m_shell->runner.unconsumedExpectations(), QStringList());
        QVERIFY(settingsCard());
        QTest::keyClick(settingsCard(), Qt::Key_Escape);
        QVERIFY(test::runTask(std::move(task)));
    }

    // Installed Git configures through the Git set-up, after the dialog closed.
    void configuringGitClosesTheSettingsFirst()
    {
        QCoro::Task<> task = showToolSettings(m_window.get(), services(), gitStatus());
        auto *configure = findVisible<QAbstractButton>(*m_window, ids::toolSettingsConfigure);
        QVERIFY(configure);
        QVERIFY(labelTexts(configure).contains(u"Configure Git"_s));
        QTest::mouseClick(configure, Qt::LeftButton);
        // The click alone ends the settings task; the Git set-up callback has run once by then,
        // and the card is removed afterwards.
        QVERIFY(test::runTask(std::move(task)));
        QCOMPARE(m_gitSetUps, 1);
        QVERIFY(closesWithin(ids::toolSettingsDialog));
    }

    // A version manager's configure row opens its versions: the chips in the manager's order.
    void versionManagerShowsItsVersions()
    {
        m_workspace->versions = {u"3.24.0"_s, u"3.19.6"_s, u"stable"_s};
        QCoro::Task<> task = showToolSettings(m_window.get(), services(), fvmStatus());
        auto *configure = findVisible<QAbstractButton>(*m_window, ids::toolSettingsConfigure);
        QVERIFY(configure);
        QVERIFY(labelTexts(configure).contains(u"FVM versions"_s));
        QTest::mouseClick(configure, Qt::LeftButton);
        // The settings task ends when the row is clicked, and the versions dialog appears later,
        // which is why it is polled for.
        QVERIFY(test::runTask(std::move(task)));
        QTRY_VERIFY_WITH_TIMEOUT(findVisible<QWidget>(*m_window, ids::toolVersionsDialog), 3000);
        QVERIFY(!settingsCard());
        QCOMPARE(m_workspace->versionLoads, QStringList{u"fvm"_s});
        QStringList chips;
        for (QLabel *chip : m_window->findChildren<QLabel *>(ids::toolVersionsChip))
            chips.append(chip->text());
        // The chips keep the order the workspace returned; nothing is sorted.
        QCOMPARE(chips, m_workspace->versions);
        QCOMPARE(m_window->findChild<QLabel *>(ids::toolVersionsHeading)->text(),
                 u"Installed versions:"_s);
        // The muted empty label exists only when there are no versions.
        QVERIFY(!m_window->findChild<QLabel *>(ids::toolVersionsEmpty));
        findVisible<QPushButton>(*m_window, ids::toolVersionsClose)->click();
        QVERIFY(closesWithin(ids::toolVersionsDialog));
    }

    void emptyVersionsShowTheMutedBox()
    {
        // The workspace's version list is empty by default, so the load returns nothing and the
        // dialog shows its empty state; fvmStatus is used because the asdf status would not load
        // at all.
        QCoro::Task<> task = showAsdfPluginVersions(m_window.get(), services(), fvmStatus());
        QTRY_VERIFY_WITH_TIMEOUT(findVisible<QWidget>(*m_window, ids::toolVersionsDialog), 3000);
        QCOMPARE(m_window->findChild<QLabel *>(ids::toolVersionsHeading)->text(),
                 u"No versions are currently installed."_s);
        QCOMPARE(findVisible<QLabel>(*m_window, ids::toolVersionsEmpty)->text(),
                 u"No versions installed"_s);
        QVERIFY(m_window->findChildren<QLabel *>(ids::toolVersionsChip).isEmpty());
        findVisible<QPushButton>(*m_window, ids::toolVersionsClose)->click();
        QVERIFY(test::runTask(std::move(task)));
    }

    // asdf itself lists nothing: no load, no dialog.
    void noVersionsDialogForAsdf()
    {
        // The task must finish within 2000 ms without any interaction, since no dialog opens to be
        // closed.
        QVERIFY(test::runTask(showAsdfPluginVersions(m_window.get(), services(), asdfStatus()),
                              std::chrono::milliseconds(2000)));
        QVERIFY(m_workspace->versionLoads.isEmpty());
        QVERIFY(!m_window->findChild<QWidget *>(ids::toolVersionsDialog));
    }

    // A load that fails shows no dialog but says so.
    void failingVersionsLoadShowsTheLoadFailure()
    {
        m_workspace->failVersions = true;
        QVERIFY(test::runTask(showAsdfPluginVersions(m_window.get(), services(), fvmStatus())));
        QCOMPARE(m_workspace->versionLoads, QStringList{u"fvm"_s});
        QCOMPARE(m_snackBars, QStringList{u"Could not load status."_s});
        QVERIFY(!m_window->findChild<QWidget *>(ids::toolVersionsDialog));
    }

    void versionManagerNotInstalledOffersNoConfigure()
    {
        // A version manager that is not installed creates neither row, not even hidden; findChild
        // checks that.
        QCoro::Task<> task = showToolSettings(m_window.get(), services(), fvmStatus(false));
        QVERIFY(settingsCard());
        QVERIFY(!m_window->findChild<QWidget *>(ids::toolSettingsConfigure));
        QVERIFY(!m_window->findChild<QWidget *>(ids::toolSettingsUninstall));
        QTest::keyClick(settingsCard(), Qt::Key_Escape);
        QVERIFY(test::runTask(std::move(task)));
    }

    // Cancel keeps the settings; confirming closes them and queues one removal with one
    // notification, whose activation opens that task.
    void confirmedUninstallQueuesOneTask()
    {
        const DeveloperToolStatus status = gitStatus();
        QCoro::Task<> task = showToolSettings(m_window.get(), services(), status);
        auto *uninstall = findVisible<QAbstractButton>(*m_window, ids::toolSettingsUninstall);
        QVERIFY(uninstall);
        // The uninstall row's text names the tool, taken from the status name.
        QVERIFY(labelTexts(uninstall).contains(u"Uninstalls Git"_s));

        QTest::mouseClick(uninstall, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(confirmCard(), 3000);
        // The title label is found by the plain object name "title" inside the confirmation card.
        QCOMPARE(confirmCard()->findChild<QLabel *>(u"title"_s)->text(), u"Uninstall Git?"_s);
        QCOMPARE(confirmCard()->findChild<QLabel *>(ids::uninstallConfirmBody)->text(),
                 u"Do you really want to uninstall Git? This cannot be undone from here."_s);
        // Cancelling returns to the open settings card with nothing queued, so the same button can
        // be clicked again.
        findVisible<QPushButton>(*m_window, ids::uninstallConfirmCancel)->click();
        QVERIFY(closesWithin(ids::uninstallConfirmDialog));
        QVERIFY(settingsCard());
        QVERIFY(m_queue->tasks().isEmpty());

        QTest::mouseClick(uninstall, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(confirmCard(), 3000);
        findVisible<QPushButton>(*m_window, ids::uninstallConfirmAccept)->click();
        // Accepting ends the settings task, and the settings card then goes away.
        QVERIFY(test::runTask(std::move(task)));
        QVERIFY(closesWithin(ids::toolSettingsDialog));

        QCOMPARE(m_queue->tasks().size(), 1);
        const ToolInstallTaskPtr queued = m_queue->tasks().first();
        QVERIFY(queued->isUninstall());
        QCOMPARE(queued->name(), u"Git"_s);
        // The queued task carries the complete status it was opened with, not just the name.
        QCOMPARE(queued->tool(), status);
        QCOMPARE(m_workspace->uninstallRequests, QStringList{u"git"_s});
        // The queue starts the removal asynchronously, so the start count is polled for.
        QTRY_COMPARE_WITH_TIMEOUT(m_workspace->removal.starts, 1, 3000);
        QCOMPARE(m_notifications.size(), 1);
        QCOMPARE(m_notifications.first().message, u"Queued to uninstall:"_s);
        QCOMPARE(m_notifications.first().title, u"Git"_s);
        QVERIFY(m_openedDetails.isEmpty());
        // Activating the notification opens the details of the task that was queued.
        m_notifications.first().onTap();
        QCOMPARE(m_openedDetails, QList<ToolInstallTaskPtr>{queued});
        // Ends the scripted session with success, so the queued removal finishes instead of
        // staying open when the fixtures are reset.
        workspace::finishToolInstall(
            m_workspace->removal.reporter,
            ToolInstallProgress{.message = u"Entfernt"_s,
                                .state = workspace::DeveloperToolInstallState::success});
    }

    // Escape on the confirmation above the settings ends only the confirmation; the settings
    // take the keyboard again.
    void escapeOnTheConfirmationKeepsTheSettings()
    {
        QCoro::Task<> task = showToolSettings(m_window.get(), services(), gitStatus());
        QTest::mouseClick(findVisible<QAbstractButton>(*m_window, ids::toolSettingsUninstall),
                          Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(confirmCard(), 3000);
        // Escape goes to the focused widget, so the test waits until focus is inside the
        // confirmation before pressing it.
        QTRY_VERIFY_WITH_TIMEOUT(confirmCard()->isAncestorOf(QApplication::focusWidget()) ||
                                     confirmCard() == QApplication::focusWidget(),
                                 3000);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(closesWithin(ids::uninstallConfirmDialog));
        QVERIFY(settingsCard());
        // Focus must return to the settings card; otherwise the second Escape would not reach it
        // and the task would not end.
        QTRY_VERIFY_WITH_TIMEOUT(settingsCard()->isAncestorOf(QApplication::focusWidget()) ||
                                     settingsCard() == QApplication::focusWidget(),
                                 3000);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(test::runTask(std::move(task)));
        QVERIFY(m_queue->tasks().isEmpty());
        QVERIFY(m_notifications.isEmpty());
    }

    // Escape or a click beside the confirmation answers no.
    void closingTheConfirmationAnswersNo_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Escape") << true;
        QTest::newRow("click outside") << false;
    }

    void closingTheConfirmationAnswersNo()
    {
        QFETCH(bool, escape);
        // The confirmation card exists as soon as the call returns.
        QCoro::Task<bool> answer = confirmToolUninstall(m_window.get(), gitStatus());
        QWidget *card = confirmCard();
        QVERIFY(card);
        if (escape) {
            QTest::keyClick(card, Qt::Key_Escape);
        } else {
            // The card's parent is the modal overlay; clicking the overlay at (5, 5) lands beside
            // the card.
            auto *overlay = qobject_cast<core::ModalOverlay *>(card->parentWidget());
            QVERIFY(overlay);
            QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
        }
        // Both ways of closing must answer false.
        QCOMPARE(test::runTask(std::move(answer)), false);
    }

    // While an install of the same tool waits, the queue hands that back: nothing new is
    // queued, and the notification names the waiting task instead of claiming a removal.
    void removalWhileAnInstallWaits_data()
    {
        QTest::addColumn<bool>("waitingIsRemoval");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("title");
        // With a waiting install, the notification says it is already queued and names that task,
        // "Git 2.48"; with a waiting removal, it reads as a queued removal titled with the tool
        // name.
        QTest::newRow("an install waits") << false << "Already in the queue:"
                                          << "Git 2.48";
        QTest::newRow("a removal waits") << true << "Queued to uninstall:"
                                         << "Git";
    }

    void removalWhileAnInstallWaits()
    {
        QFETCH(bool, waitingIsRemoval);
        QFETCH(QString, message);
        QFETCH(QString, title);
        ScriptedOperation install;
        // The last argument marks the waiting task as a removal or an install; the test waits
        // until the queue has started it before asking for a removal.
        const ToolInstallTaskPtr waiting =
            m_queue->enqueue(u"Git 2.48"_s, install.start(), gitStatus(), waitingIsRemoval);
        QTRY_COMPARE_WITH_TIMEOUT(install.starts, 1, 3000);

        // Returns right away, giving back the task already in the queue instead of a new one.
        const ToolInstallTaskPtr returned = uninstallTool(m_window.get(), services(), gitStatus());
        QCOMPARE(returned, waiting);
        QCOMPARE(m_queue->tasks(), QList<ToolInstallTaskPtr>{waiting});
        // Events run for 20 ms so that a removal started by mistake would show up in the start
        // count.
        test::processEventsFor(std::chrono::milliseconds(20));
        QCOMPARE(m_workspace->removal.starts, 0);
        QCOMPARE(m_notifications.size(), 1);
        QCOMPARE(m_notifications.first().message, message);
        QCOMPARE(m_notifications.first().title, title);
        m_notifications.first().onTap();
        QCOMPARE(m_openedDetails, QList<ToolInstallTaskPtr>{waiting});
        // Ends the waiting task with success, so the queue does not keep it running after the
        // test.
        workspace::finishToolInstall(
            install.reporter,
            ToolInstallProgress{.message = u"Fertig"_s,
                                .state = workspace::DeveloperToolInstallState::success});
    }

    void nothingOnceTheWindowHasGone()
    {
        // Deleting the widget nulls the QPointer, so every entry point below receives a context
        // that is already gone.
        QPointer<QWidget> context = new QWidget(m_window.get());
        delete context.data();
        // With no context, uninstallTool returns no task, queues nothing and sends no
        // notification, the confirmation answers false, and showToolSettings completes without
        // showing anything.
        QVERIFY(!uninstallTool(context, services(), gitStatus()));
        QVERIFY(m_queue->tasks().isEmpty());
        QVERIFY(m_notifications.isEmpty());
        QCOMPARE(test::runTask(confirmToolUninstall(context, gitStatus())), false);
        QVERIFY(test::runTask(showToolSettings(context, services(), gitStatus())));
    }

    void screenshots_data() { test::addBrightnessRows(); }

    void screenshots()
    {
        QFETCH(Brightness, brightness);
        // The theme is applied before any dialog opens, so the cards are built in the brightness
        // of the row.
        themeWindow(m_window.get(), brightness);

        QCoro::Task<> settings = showToolSettings(m_window.get(), services(), extensionStatus());
        QVERIFY(settingsCard());
        saveScreenshot(u"tool_settings_extension"_s, brightness);
        QTest::keyClick(settingsCard(), Qt::Key_Escape);
        QVERIFY(test::runTask(std::move(settings)));

        QCoro::Task<> git = showToolSettings(m_window.get(), services(), gitStatus());
        QVERIFY(settingsCard());
        QTest::mouseClick(findVisible<QAbstractButton>(*m_window, ids::toolSettingsUninstall),
                          Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(confirmCard(), 3000);
        saveScreenshot(u"tool_uninstall_confirm"_s, brightness);
        findVisible<QPushButton>(*m_window, ids::uninstallConfirmCancel)->click();
        QVERIFY(closesWithin(ids::uninstallConfirmDialog));
        QTest::keyClick(settingsCard(), Qt::Key_Escape);
        QVERIFY(test::runTask(std::move(git)));

        // Opens the versions dialog directly with a fixed list, so no workspace load takes place;
        // the last argument is left empty.
        QCoro::Task<> versions = showToolVersionsDialog(
            m_window.get(), fvmStatus(), {u"3.24.0"_s, u"3.19.6"_s, u"3.16.9"_s, u"stable"_s}, {});
        QVERIFY(findVisible<QWidget>(*m_window, ids::toolVersionsDialog));
        saveScreenshot(u"tool_versions"_s, brightness);
        findVisible<QPushButton>(*m_window, ids::toolVersionsClose)->click();
        QVERIFY(test::runTask(std::move(versions)));
    }
};

// Widgets are created here, so this main sets up a full application, unlike the GUI-less main of
// the pure-function tests.
QTEST_MAIN(TestToolSettingsDialog)
#include "tst_tool_settings_dialog.moc"
