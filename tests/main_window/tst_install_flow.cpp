/*
 * Tests the install flow controller against a scripted window port, scripted workspace operations
 * and a scripted Git set-up. The tool install queue, the workspace snapshot holder and the
 * platform notifications are the program's own, and they run on a manual clock. Each test builds a
 * fresh Bench and requests an install through runTask. It then drives the started sessions through
 * their reporters, by reporting progress records or finishing them, and checks what the port,
 * workspace, queue, holder and toasts saw. Work resumed from the event loop must run through
 * settle() or a QTRY_ macro before it is asserted. The last tests drive the Git Bash dialog widget
 * directly and save screenshots of it.
 */
#include "main_window/install/git_bash_required_dialog.h"
#include "main_window/install/install_flow_controller.h"
#include "main_window/workspace_snapshot_holder.h"

#include "core/errors.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/local_client_messages.h"
#include "core/l10n/tool_status_facts.h"
#include "core/l10n/tool_status_texts.h"
#include "core/logging/kx_logger.h"
#include "core/notifications/platform_notifications.h"
#include "core/platform/environment.h"
#include "core/ui/app_colors.h"
#include "core/ui/modal_overlay.h"
#include "core/ui/platform_theme.h"
#include "core/ui/platform_toast_card.h"
#include "workspace/install_progress.h"
#include "workspace/tool_install_queue.h"

#include "main_window/dev_setup_statuses.h"
#include "main_window/pending_result.h"
#include "support/coro_test.h"
#include "support/manual_clock.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

using namespace quorrel;
using namespace quorrel::main_window;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using workspace::DeveloperToolCategory;
using workspace::DeveloperToolInstallState;
using workspace::DeveloperToolStatus;
using workspace::ToolInstallProgress;
using workspace::ToolInstallTaskPtr;
using workspace::ToolInstallTaskStatus;

using OptionalAnswer = std::optional<bool>;
// Registered so that QTest data columns can carry these types; an empty OptionalAnswer stands for
// a dialog left without pressing a button.
Q_DECLARE_METATYPE(OptionalAnswer)
Q_DECLARE_METATYPE(quorrel::workspace::DeveloperToolStatus)
Q_DECLARE_METATYPE(quorrel::workspace::DeveloperToolInstallState)

namespace {

// The English localizations, made current in initTestCase and used to compute the texts the tests
// expect.
const core::AppLocalizations &english()
{
    return *core::AppLocalizations::forLanguage(u"en");
}

// Builds a system-category tool status through the shared dev-setup helper; by default it is
// missing and keeps the fixed default install label.
DeveloperToolStatus tool(const char *executable, const char *name, bool installed = false,
                         const char *installLabel = "Installieren")
{
    return test::dev_setup::tool(executable, name, DeveloperToolCategory::system, installed,
                                 installLabel);
}

// An installed Docker whose install label is the Docker Desktop start text; the queuedNotification
// and outcomeNotification rows show that the flow treats such a request as a start rather than an
// install.
DeveloperToolStatus dockerToStart()
{
    DeveloperToolStatus docker = tool("docker", "Docker", true);
    docker.installLabel = core::tool_status_text::dockerDesktopStart.toString();
    return docker;
}

// Lets the queue's announcements and the coroutines resumed from the event loop run.
void settle()
{
    // Runs a fixed twenty passes instead of waiting for a condition, so only work already posted
    // and its short follow-ups get to run.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

// Builds one progress record as a reporter would send it; userAction carries an action id, such as
// the Docker Desktop confirmation that makes the window show a dialog.
ToolInstallProgress record(const QString &message,
                           DeveloperToolInstallState state = DeveloperToolInstallState::running,
                           std::optional<QString> userAction = std::nullopt)
{
    ToolInstallProgress progress;
    progress.message = message;
    progress.state = state;
    progress.userActionId = std::move(userAction);
    return progress;
}

// The window's side as the install flow meets it, with the program's real notifications.
class ScriptedPort final : public InstallFlowPort
{
public:
    // The notifications are held by reference, so the Bench must construct them before the port
    // and destroy them after it, which their declaration order ensures.
    explicit ScriptedPort(core::PlatformNotifications &notifications)
        : m_notifications(notifications)
    {}

    // Setting shown to false makes windowShown answer false, and
    // nothingIsQueuedOnceTheWindowIsGone shows that a request then queues nothing.
    bool shown = true;
    QList<DeveloperToolStatus> explained;
    QStringList snackBars;
    // The Git Bash dialog's answer; it is asked for the count.
    OptionalAnswer gitBashAnswer;
    // Counts calls to the dialog so tests can check that a guard asked the user, or that it never
    // did.
    int gitBashAsked = 0;
    QList<ToolInstallTaskPtr> openedDetails;
    // Callbacks handed to afterNextFrame; they run only when the test calls drawFrame, so a test
    // can see what the flow defers to the next frame.
    std::vector<std::function<void()>> frames;
    int dockerShown = 0;
    int dockerClosed = 0;
    // Counts every notification shown, including ones later closed or replaced, whereas toasts()
    // lists only the live ones.
    int notificationsShown = 0;

    bool windowShown() const override { return shown; }
    // Records the status and ends at once, standing in for the window's explanation of a tool that
    // cannot be installed.
    QCoro::Task<> explainUnsupportedTool(DeveloperToolStatus status) override
    {
        explained.append(status);
        co_return;
    }
    void showSnackBar(QString message) override { snackBars.append(message); }
    // Answers with gitBashAnswer as it is at call time, so a test sets it before the request.
    QCoro::Task<std::optional<bool>> askToInstallGitForGitBash() override
    {
        ++gitBashAsked;
        co_return std::as_const(gitBashAnswer);
    }
    // Counts the request, then passes it to the real notifications so toasts and their activation
    // behave as in the program.
    void showNotification(core::PlatformNotificationRequest request) override
    {
        ++notificationsShown;
        m_notifications.show(request);
    }
    void dismissNotifications() override { m_notifications.dismissAll(); }
    void openTaskDetails(ToolInstallTaskPtr task) override { openedDetails.append(task); }
    // Stores the callback instead of running it; drawFrame runs it later.
    void afterNextFrame(std::function<void()> callback) override
    {
        frames.push_back(std::move(callback));
    }
    // Each call makes a fresh pending result, replacing any earlier one, and suspends until it
    // resolves, so the dialog counts as open for as long as this coroutine waits.
    QCoro::Task<> showDockerDesktopDialog() override
    {
        ++dockerShown;
        m_dockerDialog = test::PendingResult<bool>();
        QCoro::Task<bool> open = m_dockerDialog->task();
        co_await open;
    }
    // A close by the flow counts in dockerClosed and then resolves the pending result the way a
    // user close does; a user close alone never counts here.
    void closeDockerDesktopDialog() override
    {
        ++dockerClosed;
        closeDockerDialogByUser();
    }

    // The user closes the Docker Desktop dialog.
    void closeDockerDialogByUser()
    {
        // Does nothing when no dialog was ever shown.
        if (m_dockerDialog)
            m_dockerDialog->resolve(true);
    }
    // Open means a dialog was shown and its pending result has not yet resolved.
    bool dockerDialogOpen() const { return m_dockerDialog && !m_dockerDialog->isDone(); }
    // The window draws its next frame.
    void drawFrame()
    {
        // Takes the whole list before running it, so callbacks that call afterNextFrame again land
        // in the next frame, and the loop never walks a vector it is changing.
        const std::vector<std::function<void()>> due = std::exchange(frames, {});
        for (const std::function<void()> &callback : due)
            callback();
    }

private:
    core::PlatformNotifications &m_notifications;
    std::optional<test::PendingResult<bool>> m_dockerDialog;
};

// The workspace's operations: start operations whose sessions the test drives, re-checks that
// answer a marked snapshot, may wait for the test or fail.
class ScriptedWorkspace final : public InstallFlowWorkspace
{
public:
    // One recorded re-check call; related tells refreshRelatedToolStatuses apart from
    // refreshSingleToolStatus.
    struct Refresh
    {
        QString executable;
        bool related = false;
        workspace::GitIdentity identity;
    };
    struct GitConfiguration
    {
        QString email;
        QString accountLabel;
        QString displayName;
    };

    // gitBash is what isGitBashAvailable answers; gitBashChecks counts the calls.
    bool gitBash = true;
    int gitBashChecks = 0;
    // started lists executables in the order their sessions started, and reporters holds the
    // reporter of each start at the same index; finish(index) relies on that pairing.
    QStringList started;
    QList<bool> extensionReinstalls;
    std::vector<std::unique_ptr<workspace::ToolInstallReporter>> reporters;
    QList<Refresh> refreshes;
    QList<GitConfiguration> gitConfigurations;
    // When set, every re-check throws a StateError with this text, after any hold.
    std::optional<QString> refreshFailure;
    // With holdRefreshes set, each re-check waits on a new pending result appended to
    // heldRefreshes, and it ends only when the test resolves that result.
    bool holdRefreshes = false;
    std::deque<test::PendingResult<bool>> heldRefreshes;

    QCoro::Task<bool> isGitBashAvailable() override
    {
        ++gitBashChecks;
        co_return bool(gitBash);
    }
    // Returns an operation that starts a session only when the queue runs it, so started stays
    // empty while a task waits behind another.
    workspace::ToolInstallTask::StartOperation installOperation(QString executable) override
    {
        return [this, executable] { return start(executable); };
    }
    // Records whether this is a reinstall when the queue runs the operation; either way the
    // session starts under the executable "olmuth-extension".
    workspace::ToolInstallTask::StartOperation
    olmuthExtensionInstallOperation(bool reinstall) override
    {
        return [this, reinstall] {
            extensionReinstalls.append(reinstall);
            return start(u"olmuth-extension"_s);
        };
    }
    // Both re-check entry points share refresh and differ only in the related flag.
    QCoro::Task<Snapshot> refreshSingleToolStatus(Snapshot snapshot, QString executable,
                                                  workspace::GitIdentity identity) override
    {
        return refresh(std::move(snapshot), executable, false, identity);
    }
    QCoro::Task<Snapshot> refreshRelatedToolStatuses(Snapshot snapshot, QString executable,
                                                     workspace::GitIdentity identity) override
    {
        return refresh(std::move(snapshot), executable, true, identity);
    }
    // Records the trimmed values the flow passes and answers the given list with one configured
    // Git status appended; a test can then see from the snapshot's tool count that this result was
    // used.
    QCoro::Task<QList<DeveloperToolStatus>>
    autoConfigureGitIfNeeded(QString email, QString accountLabel, QString displayName,
                             QList<DeveloperToolStatus> tools) override
    {
        gitConfigurations.append({email, accountLabel, displayName});
        DeveloperToolStatus configured = tool("git", "Git configured", true);
        tools.append(configured);
        co_return tools;
    }

    // Ends the n-th started session with a last record of the state.
    void finish(std::size_t index, DeveloperToolInstallState state)
    {
        // The index must name a started session, because at() throws otherwise; the last record
        // carries the given state with the message "done".
        workspace::finishToolInstall(*reporters.at(index), record(u"done"_s, state));
    }

private:
    // Records the executable, makes a reporter that accepts cancelling and keeps that reporter so
    // the test can report on it later; the session goes to the queue.
    workspace::ToolInstallSession start(const QString &executable)
    {
        started.append(executable);
        auto reporter = std::make_unique<workspace::ToolInstallReporter>();
        reporter->acceptCancel();
        const workspace::ToolInstallSession session = reporter->session();
        reporters.push_back(std::move(reporter));
        return session;
    }

    // Records the call first, so refreshes also counts re-checks that are held or fail. It then
    // waits if held, throws if a failure is set, and otherwise returns the snapshot with
    // workspaceRoot set to "re-checked " plus the executable. For claude that gives "re-checked
    // claude", which tells it apart from the applied root "C:/dev".
    QCoro::Task<Snapshot> refresh(Snapshot snapshot, QString executable, bool related,
                                  workspace::GitIdentity identity)
    {
        refreshes.append({executable, related, identity});
        if (holdRefreshes) {
            heldRefreshes.emplace_back();
            // Taken from the deque's back; a deque keeps references to earlier elements valid when
            // more are appended, so held results the test resolves later stay in place.
            QCoro::Task<bool> held = heldRefreshes.back().task();
            co_await held;
        }
        if (refreshFailure)
            throw core::StateError(*refreshFailure);
        snapshot.workspaceRoot = u"re-checked "_s + executable;
        co_return snapshot;
    }
};

// Counts configureGit calls, which requestGuards expects when an installed Git needs attention;
// showing the GitLab token info does nothing.
class ScriptedGitSetup final : public GitSetupActions
{
public:
    int configured = 0;
    QCoro::Task<> configureGit() override
    {
        ++configured;
        co_return;
    }
    QCoro::Task<> showGitlabTokenInfo() override { co_return; }
};

// The install flow over the real queue, snapshot holder and notifications on a manual clock.
struct Bench
{
    // Members are built in declaration order: clock and environment before notifications,
    // notifications before port, the clock before queue and holder, and every service before flow,
    // which is handed references to them.
    test::ManualClock clock;
    core::MemoryEnvironment environment;
    core::PlatformNotifications notifications{clock, environment};
    ScriptedWorkspace workspace;
    ScriptedPort port{notifications};
    workspace::ToolInstallQueueService queue{clock};
    WorkspaceSnapshotHolder holder{WorkspaceSnapshotOperations{}, clock};
    ScriptedGitSetup git;
    // The e-mail and name carry spaces at both ends; recheckAfterTheTask expects the Git identity
    // trimmed.
    std::optional<account::AuthenticatedUser> user =
        account::AuthenticatedUser{u" ada@example.com "_s, u" Ada Lovelace "_s, std::nullopt};
    // The user is read through a callback on each use, so a test can replace user after
    // construction, as gitAutoConfiguration does.
    InstallFlowController flow{
        InstallFlowServices{port, workspace, queue, holder, [this] { return user; }}};

    // The Git set-up is passed as a pointer; git is declared before flow, so it is destroyed after
    // it.
    Bench() { flow.setGitSetup(&git); }

    QList<core::PlatformToastPtr> toasts() { return notifications.controller().toasts(); }
    // Each live toast as message, a space, then title; "Added to queue:" with the title "Claude
    // Code CLI" gives "Added to queue: Claude Code CLI".
    QStringList toastLines()
    {
        QStringList lines;
        for (const core::PlatformToastPtr &toast : toasts())
            lines.append(toast->message() + u' ' + toast->title());
        return lines;
    }
    // Runs installTool to completion and returns its task, or null when a guard ended the request.
    ToolInstallTaskPtr install(DeveloperToolStatus status, bool skipGitBashCheck = false)
    {
        return test::runTask(flow.installTool(std::move(status), skipGitBashCheck));
    }
    // Applies a snapshot rooted at "C:/dev" with the given tools and no projects; several tests
    // need it, because without a snapshot no re-check happens.
    void useSnapshot(QList<DeveloperToolStatus> tools)
    {
        holder.applySnapshot(workspace::DeveloperWorkspaceSnapshot{u"C:/dev"_s, tools, {}});
    }
};

} // namespace

class TestInstallFlow : public QObject
{
    Q_OBJECT

private slots:
    // Makes English current so the texts checked throughout are English.
    void initTestCase() { core::AppLocalizations::setCurrent(english()); }

    // The guards in their order; the first that applies ends the request.
    void requestGuards_data()
    {
        // Columns: the request and its skip flag, whether Git Bash is present, whether a task is
        // queued, how many explanations and which snack bar text are expected, and how many Git
        // Bash checks and Git set-ups run.
        QTest::addColumn<DeveloperToolStatus>("status");
        QTest::addColumn<bool>("skipGitBashCheck");
        QTest::addColumn<bool>("gitBash");
        QTest::addColumn<bool>("queued");
        QTest::addColumn<int>("explained");
        QTest::addColumn<QString>("snackBar");
        QTest::addColumn<int>("gitBashChecks");
        QTest::addColumn<int>("gitSetUps");

        // Rows follow the guard order: an unavailable platform is explained even when installing
        // is disabled, a disabled tool shows its info text or a fallback, Git, Docker or the flag
        // skip the Git Bash check, and Git needing attention comes last.
        DeveloperToolStatus unavailable =
            test::dev_setup::with(tool("asdf", "asdf"), "platformUnavailable");
        unavailable.installEnabled = false;
        QTest::newRow("unavailable before install disabled")
            << unavailable << false << true << false << 1 << QString() << 0 << 0;
        DeveloperToolStatus enabledUnavailable =
            test::dev_setup::with(tool("asdf", "asdf"), "platformUnavailable");
        QTest::newRow("unavailable although enabled")
            << enabledUnavailable << false << true << false << 1 << QString() << 0 << 0;
        DeveloperToolStatus withInfo = tool("android-sdk", "Android SDK");
        withInfo.installEnabled = false;
        withInfo.infoText = u"Needs a JDK first."_s;
        // The expected snack bar is the localized info text built from the status's facts, not the
        // raw infoText.
        QTest::newRow("disabled with info text")
            << withInfo << false << true << false << 0
            << core::LocalClientMessages::localizedToolInfoText(english(),
                                                                withInfo.toToolStatusFacts())
            << 0 << 0;
        DeveloperToolStatus blankInfo = withInfo;
        blankInfo.infoText = u"  "_s;
        // A blank info text counts as none, so the general missing-prerequisites message naming
        // the tool is shown.
        QTest::newRow("disabled with blank info text")
            << blankInfo << false << true << false << 0
            << u"Prerequisites for Android SDK are still missing."_s << 0 << 0;
        QTest::newRow("git skips the Git Bash guard")
            << tool("git", "Git") << false << false << true << 0 << QString() << 0 << 0;
        QTest::newRow("docker skips the Git Bash guard")
            << tool("docker", "Docker") << false << false << true << 0 << QString() << 0 << 0;
        QTest::newRow("the flag skips the Git Bash guard")
            << tool("claude", "Claude Code CLI") << true << false << true << 0 << QString() << 0
            << 0;
        // Only this row reaches the Git Bash check, so exactly one check is counted.
        QTest::newRow("another tool passes the guard") << tool("claude", "Claude Code CLI") << false
                                                       << true << true << 0 << QString() << 1 << 0;
        // An installed Git that needs attention opens the Git set-up instead of being queued; a
        // missing Git that needs attention is queued as an install.
        QTest::newRow("installed Git needing attention opens the Git set-up")
            << test::dev_setup::attention(tool("git", "Git", true)) << false << true << false << 0
            << QString() << 0 << 1;
        QTest::newRow("Git needing attention but missing is installed")
            << test::dev_setup::attention(tool("git", "Git", false)) << false << true << true << 0
            << QString() << 0 << 0;
    }

    void requestGuards()
    {
        QFETCH(DeveloperToolStatus, status);
        QFETCH(bool, skipGitBashCheck);
        QFETCH(bool, gitBash);
        QFETCH(bool, queued);
        QFETCH(int, explained);
        QFETCH(QString, snackBar);
        QFETCH(int, gitBashChecks);
        QFETCH(int, gitSetUps);
        Bench bench;
        bench.workspace.gitBash = gitBash;
        // A missing Git Bash is refused, so a guard that runs leaves nothing queued.
        bench.port.gitBashAnswer = false;

        const ToolInstallTaskPtr task = bench.install(status, skipGitBashCheck);

        // Whether a task came back is what tells a guard's refusal apart from a queued request.
        QCOMPARE(bool(task), queued);
        QCOMPARE(bench.queue.tasks().size(), queued ? 1 : 0);
        QCOMPARE(bench.port.explained.size(), explained);
        QCOMPARE(bench.port.snackBars, snackBar.isEmpty() ? QStringList() : QStringList{snackBar});
        QCOMPARE(bench.workspace.gitBashChecks, gitBashChecks);
        QCOMPARE(bench.git.configured, gitSetUps);
        // Every row that checks has Git Bash present, so the dialog is never asked here.
        QCOMPARE(bench.port.gitBashAsked, 0);
        if (queued) {
            QCOMPARE(task->name(), status.name);
            QCOMPARE(task->tool(), status);
            QVERIFY(!task->isUninstall());
            // The session starts from the event loop after queueing, hence QTRY rather than an
            // immediate compare.
            QTRY_COMPARE(bench.workspace.started, QStringList{status.executable});
        }
    }

    // Without Git Bash the guard asks; only "Install Git" queues Git, and the request that
    // asked stops either way.
    void gitBashGuard_data()
    {
        // An empty answer is a click outside the dialog; withSnapshot decides whether Git comes
        // from the snapshot or from the built-in status.
        QTest::addColumn<OptionalAnswer>("answer");
        QTest::addColumn<bool>("withSnapshot");
        QTest::addColumn<QString>("gitName");
        QTest::newRow("cancel") << OptionalAnswer(false) << true << QString();
        QTest::newRow("click outside") << OptionalAnswer() << true << QString();
        QTest::newRow("install Git of the snapshot")
            << OptionalAnswer(true) << true << u"Git for Windows"_s;
        QTest::newRow("install the built-in Git") << OptionalAnswer(true) << false << u"Git"_s;
    }

    void gitBashGuard()
    {
        QFETCH(OptionalAnswer, answer);
        QFETCH(bool, withSnapshot);
        QFETCH(QString, gitName);
        Bench bench;
        bench.workspace.gitBash = false;
        bench.port.gitBashAnswer = answer;
        if (withSnapshot)
            bench.useSnapshot({tool("git", "Git for Windows"), tool("claude", "Claude Code CLI")});

        // The request that asked is never queued itself, whatever the answer.
        const ToolInstallTaskPtr task = bench.install(tool("claude", "Claude Code CLI"));

        QVERIFY(!task);
        QCOMPARE(bench.port.gitBashAsked, 1);
        // An empty gitName marks the rows where Git was not queued: then nothing is queued and
        // neither a snack bar nor a toast appears.
        if (gitName.isEmpty()) {
            QVERIFY(bench.queue.tasks().isEmpty());
            QCOMPARE(bench.port.snackBars, QStringList());
            QCOMPARE(bench.toasts().size(), 0);
            return;
        }
        QCOMPARE(bench.queue.tasks().size(), 1);
        const ToolInstallTaskPtr git = bench.queue.tasks().first();
        QCOMPARE(git->tool().executable, u"git"_s);
        QCOMPARE(git->name(), gitName);
        // Without a snapshot the Git task carries exactly the built-in Git status.
        if (!withSnapshot)
            QCOMPARE(git->tool(), builtInGitStatus());
        // Git itself is not asked about Git Bash again.
        QCOMPARE(bench.workspace.gitBashChecks, 1);
        // Queued Git gets one snack bar and one toast; the claude request that asked adds neither.
        QCOMPARE(bench.port.snackBars, QStringList{english().local_git_bash_install_queued()});
        QCOMPARE(bench.toastLines(), QStringList{u"Added to queue: "_s + gitName});
    }

    // With Git Bash present, ensureGitBashForWindows answers true without asking the user.
    void gitBashPresentAnswersTrue()
    {
        Bench bench;
        QVERIFY(test::runTask(bench.flow.ensureGitBashForWindows()));
        QCOMPARE(bench.port.gitBashAsked, 0);
    }

    // The built-in Git is missing, required, installable, free of attention and without metadata,
    // with fixed German labels.
    void builtInGitStatusIsTheMissingGit()
    {
        const DeveloperToolStatus git = builtInGitStatus();
        QCOMPARE(git.name, u"Git"_s);
        QCOMPARE(git.executable, u"git"_s);
        QCOMPARE(git.installLabel, u"Git installieren"_s);
        QCOMPARE(git.versionLabel, u"Nicht installiert"_s);
        QCOMPARE(git.installHint, u"Git und Git Bash für Versionsverwaltung und Installationen"_s);
        QVERIFY(!git.installed && git.required && git.installEnabled && !git.needsAttention);
        QVERIFY(git.metadata.isEmpty());
    }

    void editorExtension_data()
    {
        // The update row makes the extension installed and marks it with extension_update.
        QTest::addColumn<bool>("update");
        QTest::addColumn<QString>("name");
        QTest::newRow("update") << true << u"Update extension"_s;
        QTest::newRow("install") << false << u"Install extension"_s;
    }

    // The task name follows the update or install case, and the operation records reinstall equal
    // to update.
    void editorExtension()
    {
        QFETCH(bool, update);
        QFETCH(QString, name);
        Bench bench;
        DeveloperToolStatus extension = tool("olmuth-extension", "Editor extension", update);
        if (update)
            extension = test::dev_setup::with(extension, "extension_update");

        const ToolInstallTaskPtr task = bench.install(extension);

        QVERIFY(task);
        QCOMPARE(task->name(), name);
        QCOMPARE(bench.workspace.extensionReinstalls, QList<bool>{update});
        QCOMPARE(bench.toastLines(), QStringList{u"Added to queue: "_s + name});
    }

    // The notification says what was queued and opens the task's details.
    void queuedNotification_data()
    {
        QTest::addColumn<DeveloperToolStatus>("status");
        QTest::addColumn<QString>("line");
        // A plain tool reads "Added to queue:", while a Docker whose label is the start text reads
        // "Queued to start:".
        QTest::newRow("install") << tool("claude", "Claude Code CLI")
                                 << u"Added to queue: Claude Code CLI"_s;
        QTest::newRow("start") << dockerToStart() << u"Queued to start: Docker"_s;
    }

    // Dismissing the toast with true activates it, which opens the task's details through the
    // port.
    void queuedNotification()
    {
        QFETCH(DeveloperToolStatus, status);
        QFETCH(QString, line);
        Bench bench;
        const ToolInstallTaskPtr task = bench.install(status);
        QCOMPARE(bench.toastLines(), QStringList{line});

        bench.notifications.controller().dismiss(bench.toasts().first()->id(), true);

        QCOMPARE(bench.port.openedDetails, QList<ToolInstallTaskPtr>{task});
        // Still running: only an outcome's notification takes the task out of the queue.
        QCOMPARE(bench.queue.tasks(), QList<ToolInstallTaskPtr>{task});
    }

    // A second request for a tool already queued returns the same task without starting a second
    // session, yet it still shows a queued notification.
    void aRepeatReturnsTheSameTaskAndNotifies()
    {
        Bench bench;
        const ToolInstallTaskPtr first = bench.install(tool("claude", "Claude Code CLI"));
        const ToolInstallTaskPtr second = bench.install(tool("claude", "Claude Code CLI"));

        QVERIFY(first);
        QCOMPARE(second, first);
        QCOMPARE(bench.queue.tasks().size(), 1);
        QCOMPARE(bench.workspace.started.size(), 1);
        QCOMPARE(bench.toastLines(), (QStringList{u"Added to queue: Claude Code CLI"_s,
                                                  u"Added to queue: Claude Code CLI"_s}));
    }

    // An uninstall of the tool is running: nothing is queued, and the notification says the
    // tool is in the queue already, under the removal's name, instead of "Added to queue:".
    void anUninstallOfTheToolIsAlreadyInTheQueue()
    {
        // The removal is put on the queue directly with the uninstall flag set, under its own name
        // "Chrome (removal)".
        Bench bench;
        const DeveloperToolStatus chrome = tool("chrome", "Google Chrome", true);
        const ToolInstallTaskPtr removal = bench.queue.enqueue(
            u"Chrome (removal)"_s, bench.workspace.installOperation(u"chrome"_s), chrome, true);

        // A request to install the same tool returns the queued removal instead of queueing an
        // install.
        const ToolInstallTaskPtr task = bench.install(chrome);

        QCOMPARE(task, removal);
        QVERIFY(task->isUninstall());
        QCOMPARE(bench.queue.tasks().size(), 1);
        QCOMPARE(bench.toastLines(), QStringList{u"Already in the queue: Chrome (removal)"_s});
        bench.notifications.controller().dismiss(bench.toasts().first()->id(), true);
        QCOMPARE(bench.port.openedDetails, QList<ToolInstallTaskPtr>{removal});
    }

    // With the window gone, installTool returns null and leaves the queue empty.
    void nothingIsQueuedOnceTheWindowIsGone()
    {
        Bench bench;
        bench.port.shown = false;
        QVERIFY(!bench.install(tool("claude", "Claude Code CLI")));
        QVERIFY(bench.queue.tasks().isEmpty());
    }

    // Finished tasks.

    void aFinishedTaskIsHandledOnce()
    {
        // The flow handles the first finish by itself, so the extra handleInstallTaskFinished call
        // must change nothing: one outcome toast, two notifications and a single re-check.
        Bench bench;
        bench.useSnapshot({tool("claude", "Claude Code CLI")});
        const ToolInstallTaskPtr task = bench.install(tool("claude", "Claude Code CLI"));
        bench.workspace.finish(0, DeveloperToolInstallState::failure);
        QTRY_VERIFY(task->finishHandled());
        // Lets the re-check and the notification that follow finishHandled run before the second
        // call.
        settle();

        bench.flow.handleInstallTaskFinished(task);
        settle();

        QCOMPARE(bench.toastLines(), QStringList{u"Install failed: Claude Code CLI"_s});
        QCOMPARE(bench.port.notificationsShown, 2); // queued, failed
        QCOMPARE(bench.workspace.refreshes.size(), 1);
    }

    void aCancelledTaskIsIgnored()
    {
        // The second install waits behind the running first one; dismissAll clears both queued
        // toasts so only outcome toasts would be left to count.
        Bench bench;
        bench.useSnapshot({tool("claude", "Claude Code CLI"), tool("codex", "Codex CLI")});
        bench.install(tool("claude", "Claude Code CLI"));
        const ToolInstallTaskPtr waiting = bench.install(tool("codex", "Codex CLI"));
        QCOMPARE(waiting->status(), ToolInstallTaskStatus::queued);
        bench.notifications.dismissAll();

        // Cancelling a waiting task is not handled as a finish: no toast and no re-check follow,
        // and the task stays in the queue because no outcome notification removes it.
        bench.queue.cancel(waiting);
        settle();

        QCOMPARE(waiting->status(), ToolInstallTaskStatus::cancelled);
        QVERIFY(!waiting->finishHandled());
        QCOMPARE(bench.toasts().size(), 0);
        QVERIFY(bench.workspace.refreshes.isEmpty());
        QVERIFY(bench.queue.tasks().contains(waiting));
    }

    // After a success the related tools are re-checked, after a failure only the tool; the
    // new snapshot becomes current.
    void recheckAfterTheTask_data()
    {
        // A success re-checks the related tools and a failure only the tool itself.
        QTest::addColumn<DeveloperToolInstallState>("state");
        QTest::addColumn<bool>("related");
        QTest::newRow("success") << DeveloperToolInstallState::success << true;
        QTest::newRow("failure") << DeveloperToolInstallState::failure << false;
    }

    void recheckAfterTheTask()
    {
        QFETCH(DeveloperToolInstallState, state);
        QFETCH(bool, related);
        Bench bench;
        bench.useSnapshot({tool("claude", "Claude Code CLI")});
        bench.install(tool("claude", "Claude Code CLI"));

        bench.workspace.finish(0, state);

        // The re-checked snapshot is recognized by the root that refresh writes.
        QTRY_COMPARE(bench.holder.snapshot()->workspaceRoot, u"re-checked claude"_s);
        QCOMPARE(bench.workspace.refreshes.size(), 1);
        const ScriptedWorkspace::Refresh refresh = bench.workspace.refreshes.first();
        QCOMPARE(refresh.executable, u"claude"_s);
        QCOMPARE(refresh.related, related);
        // The identity is the Bench user's name and e-mail, trimmed of their surrounding spaces.
        QCOMPARE(refresh.identity,
                 (workspace::GitIdentity{u"Ada Lovelace"_s, u"ada@example.com"_s}));
        // A tool other than Git leads to no Git configuration.
        QVERIFY(bench.workspace.gitConfigurations.isEmpty());
        // The marks clear from the event loop after the re-check ends.
        QTRY_VERIFY(bench.flow.verifyingExecutables().isEmpty());
    }

    // The outcome notification: uninstall before start before the rest.
    void outcomeNotification_data()
    {
        QTest::addColumn<DeveloperToolStatus>("status");
        QTest::addColumn<bool>("uninstall");
        QTest::addColumn<DeveloperToolInstallState>("state");
        QTest::addColumn<QString>("message");
        const auto success = DeveloperToolInstallState::success;
        const auto failure = DeveloperToolInstallState::failure;
        // With the uninstall flag set, even Docker with the start label gets uninstall texts, so
        // uninstall wins over start; without the flag that Docker gets start texts, and a plain
        // Docker gets install texts.
        QTest::newRow("uninstall success")
            << dockerToStart() << true << success << u"Uninstalled:"_s;
        QTest::newRow("uninstall failure")
            << dockerToStart() << true << failure << u"Uninstall failed:"_s;
        QTest::newRow("start success") << dockerToStart() << false << success << u"Started:"_s;
        QTest::newRow("start failure") << dockerToStart() << false << failure << u"Start failed:"_s;
        QTest::newRow("install success")
            << tool("docker", "Docker") << false << success << u"Installed:"_s;
        QTest::newRow("install failure")
            << tool("docker", "Docker") << false << failure << u"Install failed:"_s;
    }

    void outcomeNotification()
    {
        QFETCH(DeveloperToolStatus, status);
        QFETCH(bool, uninstall);
        QFETCH(DeveloperToolInstallState, state);
        QFETCH(QString, message);
        Bench bench;
        // Queued directly, so no queued toast comes first and the outcome toast is the only one.
        const ToolInstallTaskPtr task = bench.queue.enqueue(
            u"Docker"_s, bench.workspace.installOperation(u"docker"_s), status, uninstall);

        bench.workspace.finish(0, state);

        QTRY_COMPARE(bench.toastLines(), QStringList{message + u" Docker"_s});
        bench.notifications.controller().dismiss(bench.toasts().first()->id(), true);
        QCOMPARE(bench.port.openedDetails, QList<ToolInstallTaskPtr>{task});
        // Activating closes it, and the task leaves the queue.
        QVERIFY(bench.queue.tasks().isEmpty());
    }

    void earlierNotificationsCloseFirst()
    {
        Bench bench;
        const ToolInstallTaskPtr first = bench.install(tool("claude", "Claude Code CLI"));
        const ToolInstallTaskPtr second = bench.install(tool("codex", "Codex CLI"));
        bench.workspace.finish(0, DeveloperToolInstallState::success);
        QTRY_COMPARE(bench.toastLines(), QStringList{u"Installed: Claude Code CLI"_s});
        // After the first outcome both tasks remain: the finished one until its notification ends,
        // the second one running.
        QCOMPARE(bench.queue.tasks(), (QList<ToolInstallTaskPtr>{first, second}));

        // The second session starts only after the first task ends, so its reporter must exist
        // before it can be finished.
        QTRY_COMPARE(bench.workspace.reporters.size(), std::size_t(2));
        bench.workspace.finish(1, DeveloperToolInstallState::failure);

        QTRY_COMPARE(bench.toastLines(), QStringList{u"Install failed: Codex CLI"_s});
        // The first outcome's notification closed, so its task left the queue.
        QCOMPARE(bench.queue.tasks(), QList<ToolInstallTaskPtr>{second});
    }

    // The in-app toast lives 4 s; when it ends, the task leaves the queue.
    void theTaskLeavesTheQueueWhenItsNotificationEnds()
    {
        Bench bench;
        const ToolInstallTaskPtr task = bench.install(tool("claude", "Claude Code CLI"));
        // Removes the queued toast so the outcome toast is the only one.
        bench.notifications.dismissAll();
        bench.workspace.finish(0, DeveloperToolInstallState::success);
        QTRY_COMPARE(bench.toasts().size(), 1);
        // The card shows the outcome toast on the real controller and counts its life on the
        // Bench's manual clock.
        core::PlatformToastCard card(bench.toasts().first(), bench.notifications.controller(),
                                     bench.clock);
        // Away from the pointer: a hovered card's life stands still.
        QCursor::setPos(0, 0);
        card.move(400, 300);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        QVERIFY(card.isLifeRunning());

        // 3900 ms is short of the 4 s life, so the task must still be queued.
        bench.clock.advance(3900ms);
        settle();
        QCOMPARE(bench.queue.tasks(), QList<ToolInstallTaskPtr>{task});

        // Another 200 ms brings the total to 4100 ms, past 4 s; the toast ends by timing out,
        // which removes the task without opening its details.
        bench.clock.advance(200ms);
        QTRY_VERIFY(bench.queue.tasks().isEmpty());
        QCOMPARE(bench.toasts().size(), 0);
        QVERIFY(bench.port.openedDetails.isEmpty());
    }

    // Git is configured after its task, also after a failure, but only for a user with both
    // a name and an e-mail address.
    void gitAutoConfiguration_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<DeveloperToolInstallState>("state");
        QTest::addColumn<bool>("configured");
        const auto success = DeveloperToolInstallState::success;
        // Padded values are expected trimmed; a blank name or a missing e-mail skips the
        // configuration.
        QTest::newRow("name and e-mail") << u" Ada "_s << u" ada@example.com "_s << success << true;
        QTest::newRow("after a failure")
            << u"Ada"_s << u"ada@example.com"_s << DeveloperToolInstallState::failure << true;
        QTest::newRow("no name") << u"  "_s << u"ada@example.com"_s << success << false;
        QTest::newRow("no e-mail") << u"Ada"_s << QString() << success << false;
    }

    void gitAutoConfiguration()
    {
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(DeveloperToolInstallState, state);
        QFETCH(bool, configured);
        Bench bench;
        // Replaces the user before the request, and the flow reads the new user through the
        // Bench's callback.
        bench.user = account::AuthenticatedUser{email, name, std::nullopt};
        bench.useSnapshot({tool("git", "Git")});
        bench.install(tool("git", "Git"));

        bench.workspace.finish(0, state);

        // The re-check runs in every row; only the configured rows then build the snapshot from
        // the list the configuration returned.
        QTRY_COMPARE(bench.holder.snapshot()->workspaceRoot, u"re-checked git"_s);
        if (!configured) {
            QVERIFY(bench.workspace.gitConfigurations.isEmpty());
            // Unconfigured, the re-checked snapshot keeps its single tool.
            QCOMPARE(bench.holder.snapshot()->tools.size(), 1);
            return;
        }
        QCOMPARE(bench.workspace.gitConfigurations.size(), 1);
        const ScriptedWorkspace::GitConfiguration call = bench.workspace.gitConfigurations.first();
        // The trimmed e-mail is passed both as the e-mail and as the account label.
        QCOMPARE(call.email, email.trimmed());
        QCOMPARE(call.accountLabel, email.trimmed());
        QCOMPARE(call.displayName, name.trimmed());
        // The configured list makes the new snapshot, root and projects kept.
        QCOMPARE(bench.holder.snapshot()->tools.size(), 2);
        QCOMPARE(bench.holder.snapshot()->tools.last().name, u"Git configured"_s);
    }

    // Two successes whose related tools overlap: the shared keys stay marked until both
    // re-checks have ended.
    void overlappingVerificationMarks()
    {
        Bench bench;
        bench.useSnapshot({tool("code", "VS Code"), tool("cursor", "Cursor"),
                           tool("olmuth-extension", "Editor extension")});
        // Holds the re-checks so that both stay pending while the marks are inspected.
        bench.workspace.holdRefreshes = true;
        int changes = 0;
        connect(&bench.flow, &InstallFlowController::verifyingChanged, this, [&] { ++changes; });
        bench.install(tool("code", "VS Code"));
        bench.install(tool("cursor", "Cursor"));
        bench.workspace.finish(0, DeveloperToolInstallState::success);
        // The first re-check is already waiting before the second task's session has started.
        QTRY_COMPARE(bench.workspace.heldRefreshes.size(), std::size_t(1));
        QTRY_COMPARE(bench.workspace.reporters.size(), std::size_t(2));
        bench.workspace.finish(1, DeveloperToolInstallState::success);
        QTRY_COMPARE(bench.workspace.heldRefreshes.size(), std::size_t(2));
        // The marked set is the union of both related sets; "brew" is marked though no snapshot
        // tool and no scripted call supplies it, so the flow itself adds that key.
        const QSet<QString> both = {u"brew"_s, u"code"_s, u"cursor"_s, u"olmuth-extension"_s};
        QCOMPARE(bench.flow.verifyingExecutables(), both);
        // One change for each task that started verifying.
        QCOMPARE(changes, 2);

        // Ending the first re-check unmarks only "code"; the shared keys stay because the second
        // re-check still holds them, which makes the third change.
        bench.workspace.heldRefreshes.at(0).resolve(true);
        QTRY_COMPARE(changes, 3);
        QCOMPARE(bench.flow.verifyingExecutables(),
                 (QSet<QString>{u"brew"_s, u"cursor"_s, u"olmuth-extension"_s}));

        // Ending the second re-check clears the rest, which makes the fourth change.
        bench.workspace.heldRefreshes.at(1).resolve(true);
        QTRY_COMPARE(changes, 4);
        QVERIFY(bench.flow.verifyingExecutables().isEmpty());
    }

    void withoutSnapshotOnlyTheOwnKeyIsMarked()
    {
        Bench bench;
        QSet<QString> marked;
        // Collects every key ever marked across all changes, because the marks are gone again by
        // the time the test checks.
        connect(&bench.flow, &InstallFlowController::verifyingChanged, this,
                [&] { marked.unite(bench.flow.verifyingExecutables()); });
        bench.install(tool("code", "VS Code"));

        bench.workspace.finish(0, DeveloperToolInstallState::success);

        QTRY_COMPARE(bench.toasts().size(), 1);
        settle();
        // Without a snapshot no re-check runs, and only the task's own executable was marked,
        // briefly.
        QCOMPARE(marked, QSet<QString>{u"code"_s});
        QVERIFY(bench.flow.verifyingExecutables().isEmpty());
        QVERIFY(bench.workspace.refreshes.isEmpty());
        QVERIFY(!bench.holder.snapshot());
    }

    // A failing re-check leaves the snapshot as it was, removes the marks and says so in the
    // log instead of vanishing.
    void aFailingRecheckIsLogged()
    {
        Bench bench;
        bench.useSnapshot({tool("claude", "Claude Code CLI")});
        bench.workspace.refreshFailure = u"probe crashed"_s;
        QList<core::LogRecord> records;
        // The subscription object must stay alive for the listener to keep receiving; records
        // collects every log record.
        const core::LogSubscription listening = core::KxLogger::addListener(
            [&records](const core::LogRecord &r) { records.append(r); });
        bench.install(tool("claude", "Claude Code CLI"));

        bench.workspace.finish(0, DeveloperToolInstallState::success);

        QTRY_COMPARE(bench.workspace.refreshes.size(), 1);
        QTRY_VERIFY(bench.flow.verifyingExecutables().isEmpty());
        // The failed re-check left the applied snapshot in place, root and all.
        QCOMPARE(bench.holder.snapshot()->workspaceRoot, u"C:/dev"_s);
        QStringList warnings;
        for (const core::LogRecord &r : records) {
            // Only warnings tagged "[Install]" count; exactly one must appear, and it must name
            // the executable and the error text.
            if (r.level == core::LogLevel::Warning && r.message.startsWith(u"[Install]"_s))
                warnings.append(r.message);
        }
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().contains(u"claude"_s), qPrintable(warnings.first()));
        QVERIFY2(warnings.first().contains(u"probe crashed"_s), qPrintable(warnings.first()));
    }

    // Docker Desktop.

    // Several records with the confirmation id show one dialog, after the frame; the first
    // record without it closes the dialog, after the frame.
    void dockerDialogOnceThenClosedByARecordWithoutTheId()
    {
        Bench bench;
        bench.install(tool("docker", "Docker"));
        QTRY_COMPARE(bench.workspace.reporters.size(), std::size_t(1));
        const auto &reporter = *bench.workspace.reporters.front();
        const QString confirm = QString(workspace::dockerDesktopConfirmActionId);
        // Three confirmation records arrive before any frame is drawn, yet only one frame callback
        // is queued.
        for (int i = 0; i < 3; ++i)
            reporter.report(record(u"Waiting for Docker Desktop"_s,
                                   DeveloperToolInstallState::running, confirm));
        QTRY_COMPARE(bench.port.frames.size(), std::size_t(1));
        settle();
        // Nothing is shown until the frame is drawn.
        QCOMPARE(bench.port.dockerShown, 0);

        bench.port.drawFrame();
        settle();
        QCOMPARE(bench.port.dockerShown, 1);
        // A further confirmation while the dialog is open shows nothing new, even after another
        // frame.
        reporter.report(record(u"Still waiting"_s, DeveloperToolInstallState::running, confirm));
        settle();
        bench.port.drawFrame();
        settle();
        QCOMPARE(bench.port.dockerShown, 1);
        QVERIFY(bench.port.dockerDialogOpen());

        // A record without the id schedules the close for the next frame; dockerClosed stays zero
        // until that frame is drawn.
        reporter.report(record(u"Docker Desktop is running"_s));
        QTRY_COMPARE(bench.port.frames.size(), std::size_t(1));
        QCOMPARE(bench.port.dockerClosed, 0);
        bench.port.drawFrame();
        QCOMPARE(bench.port.dockerClosed, 1);
        settle();
        QVERIFY(!bench.port.dockerDialogOpen());

        // Asked again later, it shows again.
        reporter.report(record(u"Waiting again"_s, DeveloperToolInstallState::running, confirm));
        // Once closed, a later confirmation schedules a new frame and shows the dialog a second
        // time.
        QTRY_COMPARE(bench.port.frames.size(), std::size_t(1));
        bench.port.drawFrame();
        QTRY_COMPARE(bench.port.dockerShown, 2);
    }

    void dockerDialogClosedByTheUserShowsAgainAtTheNextRecord()
    {
        Bench bench;
        bench.install(tool("docker", "Docker"));
        QTRY_COMPARE(bench.workspace.reporters.size(), std::size_t(1));
        const auto &reporter = *bench.workspace.reporters.front();
        const QString confirm = QString(workspace::dockerDesktopConfirmActionId);
        reporter.report(record(u"Waiting"_s, DeveloperToolInstallState::running, confirm));
        QTRY_COMPARE(bench.port.frames.size(), std::size_t(1));
        bench.port.drawFrame();
        QTRY_COMPARE(bench.port.dockerShown, 1);

        // A user close resolves the dialog without counting as a close by the flow, and the next
        // confirmation shows it again.
        bench.port.closeDockerDialogByUser();
        settle();
        reporter.report(record(u"Waiting"_s, DeveloperToolInstallState::running, confirm));
        QTRY_COMPARE(bench.port.frames.size(), std::size_t(1));
        bench.port.drawFrame();

        QTRY_COMPARE(bench.port.dockerShown, 2);
        QCOMPARE(bench.port.dockerClosed, 0);

        // The task's end closes it.
        bench.workspace.finish(0, DeveloperToolInstallState::success);
        // Finishing the task schedules the close for a frame rather than closing at once.
        QTRY_VERIFY(!bench.port.frames.empty());
        bench.port.drawFrame();
        QCOMPARE(bench.port.dockerClosed, 1);
    }

    // A record with another action id schedules no frame and shows no dialog.
    void otherUserActionsShowNothing()
    {
        Bench bench;
        bench.install(tool("docker", "Docker"));
        QTRY_COMPARE(bench.workspace.reporters.size(), std::size_t(1));
        bench.workspace.reporters.front()->report(
            record(u"Accept the licence"_s, DeveloperToolInstallState::running, u"other"_s));
        settle();
        QVERIFY(bench.port.frames.empty());
        QCOMPARE(bench.port.dockerShown, 0);
    }

    // waitForInstall.

    void waitingEndsWhenTheTaskHasFinished()
    {
        Bench bench;
        const ToolInstallTaskPtr task = bench.install(tool("claude", "Claude Code CLI"));
        bool done = false;
        // The task and flag are parameters rather than captures, because the closure here is a
        // temporary whose captures are not kept in the coroutine frame; flag refers to done, which
        // lives until the test ends.
        auto waiting = [](ToolInstallTaskPtr waited, bool &flag) -> QCoro::Task<> {
            QCoro::Task<> waitingForIt = waitForInstall(std::move(waited));
            co_await waitingForIt;
            flag = true;
        }(task, done);
        QTRY_COMPARE(bench.workspace.reporters.size(), std::size_t(1));
        bench.workspace.reporters.front()->report(record(u"Downloading"_s));
        settle();
        // A running record alone does not end the wait.
        QVERIFY(!done);

        bench.workspace.finish(0, DeveloperToolInstallState::failure);

        // A failure ends the wait as well as a success would.
        QTRY_VERIFY(done);
        // A finished task is waited for at once.
        QVERIFY(test::runTask(waitForInstall(task)));
    }

    // The Git Bash dialog: its buttons answer, a click outside leaves it unanswered.
    void gitBashDialog_data()
    {
        // An empty button stands for a left click on the overlay instead of on a button.
        QTest::addColumn<QString>("button");
        QTest::addColumn<OptionalAnswer>("answer");
        QTest::newRow("install Git")
            << QString(git_bash_dialog_ids::installGit) << OptionalAnswer(true);
        QTest::newRow("cancel") << QString(git_bash_dialog_ids::cancel) << OptionalAnswer(false);
        QTest::newRow("outside") << QString() << OptionalAnswer();
    }

    void gitBashDialog()
    {
        QFETCH(QString, button);
        QFETCH(OptionalAnswer, answer);
        // The dialog is placed on a shown 900 by 600 window so its overlay has an area to click.
        QWidget window;
        window.resize(900, 600);
        window.show();
        QCoro::Task<std::optional<bool>> asking = askToInstallGitForGitBash(&window);
        // Found at once after the call, so askToInstallGitForGitBash builds the dialog before it
        // first suspends.
        auto *dialog = window.findChild<QWidget *>(git_bash_dialog_ids::dialog);
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel *>(git_bash_dialog_ids::body)->text(),
                 english().local_git_bash_required_body());
        QCOMPARE(dialog->findChild<QPushButton *>(git_bash_dialog_ids::installGit)->text(),
                 u"Install Git"_s);
        if (button.isEmpty()) {
            auto *overlay = window.findChild<core::ModalOverlay *>();
            // Clicks near the overlay's corner; the row expects the answer to stay empty.
            QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
        } else {
            dialog->findChild<QPushButton *>(button)->click();
        }
        // Runs the rest of the coroutine and compares its answer.
        QCOMPARE(test::runTask(std::move(asking)), answer);
    }

    void gitBashDialogScreenshots()
    {
        // For light and then dark, the application palette, style sheet and recorded brightness
        // are set before the window is built, so the dialog is drawn in that theme.
        for (const bool dark : {false, true}) {
            const core::Brightness brightness =
                dark ? core::Brightness::Dark : core::Brightness::Light;
            const core::PlatformTheme theme = core::platformTheme(brightness);
            QApplication::setPalette(theme.palette);
            qApp->setStyleSheet(theme.styleSheet);
            core::AppColors::recordBrightness(brightness);
            QWidget window;
            core::AppColors::markThemeBrightness(&window, brightness);
            window.setPalette(theme.palette);
            window.setAutoFillBackground(true);
            window.resize(900, 600);
            window.show();
            QCoro::Task<std::optional<bool>> asking = askToInstallGitForGitBash(&window);
            QCoreApplication::processEvents();
            // Saved in the working directory as one light and one dark image; a failed save fails
            // the test.
            QVERIFY(window.grab().save(
                u"install_git_bash_required_%1.png"_s.arg(dark ? u"dark"_s : u"light"_s)));
            // Cancel closes each dialog, so every pass answers false and the next one starts
            // without a dialog left open.
            window.findChild<QPushButton *>(git_bash_dialog_ids::cancel)->click();
            QCOMPARE(test::runTask(std::move(asking)), OptionalAnswer(false));
        }
    }
};

// With QApplication included, QTEST_MAIN creates a full application object, which the widget tests
// need.
QTEST_MAIN(TestInstallFlow)
#include "tst_install_flow.moc"
