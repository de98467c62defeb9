/*
 * Gathers the fakes a project-opening test wires around a real main-window controller: the window
 * port, the project services, the install requests, the projects part's dialogs and a clipboard.
 * Each fake records its calls and answers from fields the test sets beforehand.
 * ProjectOpeningFixture owns all of them and signs the bench in when it is built. start() then
 * creates the window controller and the opening controller over it, in that order, and polls until
 * the first snapshot has loaded. The free helpers build tool statuses, projects and snapshots with
 * fixed defaults, so a test only spells out what differs.
 */
#pragma once

// A project opening controller over a real main-window controller on the loopback backend, with
// the services, the install requests and the window's dialogs scripted.

#include "main_window_test_bench.h"

#include "main_window/clipboard_port.h"
#include "main_window/main_window_actions.h"
#include "main_window/projects/project_opening_controller.h"
#include "main_window/projects/project_opening_services.h"

#include "core/async/operation.h"
#include "core/logging/kx_logger.h"

#include <QCoreApplication>
#include <QDir>

#include <deque>
#include <functional>

namespace quorrel::test {

// Runs a fixed thirty passes of the event loop rather than waiting for a condition, so chains of
// continuations queued by earlier passes get their turn; a chain needing more than thirty passes
// would still be pending afterwards.
inline void settleEvents()
{
    for (int round = 0; round < 30; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The window's outward side: the browser and snack bars are recorded.
class RecordingWindowPort final : public main_window::MainWindowPort
{
public:
    QStringList opened;
    QStringList snackBars;

    QCoro::Task<bool> openUrl(QString url) override
    {
        opened.append(url);
        co_return true;
    }
    // Always answers with an empty optional, as though the user closed the page prompt without
    // choosing.
    QCoro::Task<std::optional<bool>> confirmBrowserPage(QString, QString) override
    {
        co_return std::optional<bool>();
    }
    QCoro::Task<std::optional<QString>> showOrganizationSwitcher() override
    {
        co_return std::optional<QString>();
    }
    void showSnackBar(QString message) override { snackBars.append(message); }
    void replaceRoute(QString) override {}
    void openSearch(std::optional<workspace::DeveloperWorkspaceSnapshot>) override {}
    // Runs the callback at once instead of after a frame, so work deferred to the first frame
    // happens inside the call that schedules it.
    void afterFirstFrame(std::function<void()> callback) override { callback(); }
};

// The workspace, launch, shell and session as the projects part meets them.
class ScriptedProjectServices final : public main_window::ProjectOpeningServices
{
public:
    // Defaults to the first known launch-tool option; QList::first() requires that
    // projectLaunchToolOptions() is not empty.
    workspace::ProjectLaunchToolOption defaultOption =
        workspace::projectLaunchToolOptions().first();
    QList<workspace::DeveloperToolStatus> missingTools;
    bool launchAnswer = true;
    QList<QStringList> launches; // tool id, folder
    QStringList marked;
    // Maps the project handed to inspectProjectForDetails to the one it returns; the default
    // returns it unchanged.
    std::function<workspace::WorkspaceProject(const workspace::WorkspaceProject &)> inspect =
        [](const workspace::WorkspaceProject &project) { return project; };
    QList<workspace::WorkspaceProject> inspected;
    // When set, inspection waits on inspectGate until the test calls releaseAll(), so the test can
    // act while the details are still loading.
    bool holdInspect = false;
    ReleaseGate inspectGate;
    // Returned by resolveGitAccessTokenForOperations; set it to an empty optional to model a
    // missing token.
    std::optional<QString> token = QStringLiteral("glpat-secret-token-4711");
    // If set, runs before the token is read and after the request is counted, so a test can throw
    // from it to model a failing lookup.
    std::function<void()> tokenFailure;
    int tokenRequests = 0;
    // What a clone does to the disk before it finishes; true for success.
    std::function<bool(const workspace::WorkspaceProject &)> clone =
        [](const workspace::WorkspaceProject &) { return true; };
    QStringList cloneTokens;
    QList<workspace::WorkspaceProject> cloned;
    bool fileManagerAnswer = true;
    bool terminalAnswer = true;
    QStringList fileManagerPaths;
    QStringList terminalPaths;
    workspace::GitlabPublicConfig gitlab{QStringLiteral("https://gitlab.example"),
                                         QStringLiteral("https://gitlab.example/api/v4")};
    QList<account::UserProject> userProjects;
    int projectRefreshes = 0;

    workspace::ProjectLaunchToolOption defaultProjectToolOption() const override
    {
        return defaultOption;
    }
    QList<workspace::DeveloperToolStatus>
    missingToolsForProject(const workspace::DeveloperWorkspaceSnapshot &,
                           const workspace::WorkspaceProject &) const override
    {
        return missingTools;
    }
    QCoro::Task<bool> launchToolForProject(QString toolId, QString folder) override
    {
        launches.append({toolId, folder});
        const bool answer = launchAnswer;
        co_return answer;
    }
    QCoro::Task<> markProjectOpened(QString projectId) override
    {
        marked.append(projectId);
        co_return;
    }
    QCoro::Task<workspace::WorkspaceProject>
    inspectProjectForDetails(workspace::WorkspaceProject project) override
    {
        inspected.append(project);
        if (holdInspect) {
            ReleaseGate::Awaiter waited = inspectGate.wait();
            co_await waited;
        }
        co_return inspect(project);
    }
    QCoro::Task<std::optional<QString>> resolveGitAccessTokenForOperations() override
    {
        ++tokenRequests;
        if (tokenFailure)
            tokenFailure();
        const std::optional<QString> answer = token;
        co_return answer;
    }
    // Finishes the reporter before handing back its session, so the clone has already ended by the
    // time the caller reads its progress; clone(project) picks between success and a failed result
    // with a fixed message.
    workspace::ToolInstallSession cloneProjectGroup(workspace::WorkspaceProject project,
                                                    QString withToken) override
    {
        cloned.append(project);
        cloneTokens.append(withToken);
        workspace::ToolInstallReporter reporter;
        const workspace::ToolInstallSession session = reporter.session();
        reporter.finish(clone(project)
                            ? core::OperationResult::succeeded()
                            : core::OperationResult::failed(QStringLiteral("clone failed")));
        return session;
    }
    QCoro::Task<bool> openPathInFileManager(QString path) override
    {
        fileManagerPaths.append(path);
        const bool answer = fileManagerAnswer;
        co_return answer;
    }
    QCoro::Task<bool> openPathInTerminal(QString path) override
    {
        terminalPaths.append(path);
        const bool answer = terminalAnswer;
        co_return answer;
    }
    QCoro::Task<workspace::GitlabPublicConfig> ensureGitlabPublicConfigLoaded() override
    {
        const workspace::GitlabPublicConfig answer = gitlab;
        co_return answer;
    }
    QCoro::Task<> refreshProjectsForSelectedOrganization() override
    {
        ++projectRefreshes;
        co_return;
    }
    QList<account::UserProject> sessionProjects() const override { return userProjects; }
};

// installTool always yields an empty task pointer, while the Git Bash check counts each call and
// answers gitBashPresent.
class ScriptedInstallRequests final : public main_window::ToolInstallRequests
{
public:
    bool gitBashPresent = true;
    int gitBashChecks = 0;

    QCoro::Task<workspace::ToolInstallTaskPtr> installTool(workspace::DeveloperToolStatus,
                                                           bool) override
    {
        co_return workspace::ToolInstallTaskPtr();
    }
    QCoro::Task<bool> ensureGitBashForWindows() override
    {
        ++gitBashChecks;
        const bool answer = gitBashPresent;
        co_return answer;
    }
};

// The projects part's dialogs: answers are scripted, what was shown is recorded. The clone's
// progress is read to its end like the install dialog reads it.
class ScriptedProjectPort final : public main_window::ProjectOpeningPort
{
public:
    QStringList snackBars;
    // Answers are taken front first, one per prompt; once the queue is empty, each further prompt
    // answers with an empty optional, as if the dialog was closed.
    std::deque<std::optional<main_window::MissingDevToolsDialogResult>> missingAnswers;
    QList<main_window::MissingDevToolsDialogOptions> missingShown;
    // The default declines the membership prompt instead of closing it.
    std::optional<bool> membershipAnswer = false;
    QStringList membershipShown;
    QStringList cloneTitles;
    // When set, decides what the details dialog returns and may await before answering; when
    // unset, the dialog returns no action at once.
    std::function<QCoro::Task<std::optional<main_window::ProjectDetailsAction>>(
        std::shared_ptr<main_window::ProjectDetailsState>)>
        details;
    std::shared_ptr<main_window::ProjectDetailsState> lastDetails;

    void showSnackBar(QString message) override { snackBars.append(message); }
    QCoro::Task<std::optional<main_window::MissingDevToolsDialogResult>>
    showMissingDevTools(QList<workspace::DeveloperToolStatus>,
                        main_window::MissingDevToolsDialogOptions options) override
    {
        missingShown.append(options);
        std::optional<main_window::MissingDevToolsDialogResult> answer;
        if (!missingAnswers.empty()) {
            answer = missingAnswers.front();
            missingAnswers.pop_front();
        }
        co_return answer;
    }
    QCoro::Task<std::optional<bool>> showMembershipRequired(QString projectName) override
    {
        membershipShown.append(projectName);
        const std::optional<bool> answer = membershipAnswer;
        co_return answer;
    }
    QCoro::Task<bool> showCloneProgress(QString title,
                                        workspace::ToolInstallSession session) override
    {
        cloneTitles.append(title);
        // Drains every progress step until next() reports the end. The clone then counts as
        // succeeded only when a result exists and its outcome is Succeeded, so a session with no
        // result counts as failed.
        while (co_await session.next()) {
        }
        const std::optional<core::OperationResult> result = session.result();
        co_return result && result->outcome == core::OperationOutcome::Succeeded;
    }
    QCoro::Task<std::optional<main_window::ProjectDetailsAction>>
    showProjectDetails(std::shared_ptr<main_window::ProjectDetailsState> state) override
    {
        lastDetails = state;
        if (details)
            co_return co_await details(state);
        co_return std::optional<main_window::ProjectDetailsAction>();
    }
};

class RecordingClipboard final : public main_window::ClipboardPort
{
public:
    QStringList texts;
    void setText(const QString &text) override { texts.append(text); }
};

// Every log record's text while it lives.
struct LogRecorder
{
    QStringList lines;
    // The listener captures this, so the recorder must not be copied or moved while records can
    // still arrive.
    core::LogSubscription subscription =
        core::KxLogger::addListener([this](const core::LogRecord &record) {
            QString line = record.message;
            // When a record carries an exception, its described message is appended after a
            // separator, so mentions() can match error text as well.
            if (record.error)
                line += QStringLiteral(" | ") + core::describeException(record.error).message;
            lines.append(line);
        });
    // Substring match against any recorded line; returns false when nothing has been logged.
    bool mentions(const QString &text) const
    {
        for (const QString &line : lines) {
            if (line.contains(text))
                return true;
        }
        return false;
    }
};

// A signed-in window controller whose snapshot loads answer bench.workspace.snapshot, and the
// opening controller over it.
struct ProjectOpeningFixture
{
    MainWindowTestBench bench;
    RecordingWindowPort windowPort;
    ScriptedProjectServices services;
    ScriptedInstallRequests install;
    ScriptedProjectPort port;
    RecordingClipboard clipboard;
    // A temporary folder; folder() builds project root paths inside it.
    QTemporaryDir projects;
    std::unique_ptr<main_window::MainScaffoldController> window;
    std::unique_ptr<main_window::ProjectOpeningController> opening;

    // Signing in here means the controller that start() builds begins with a signed-in session.
    ProjectOpeningFixture() { bench.signIn(); }

    // Builds the controllers once the first snapshot is known.
    void start(const workspace::DeveloperWorkspaceSnapshot &snapshot)
    {
        // Set before the controller exists, so the controller's first load already answers with
        // this snapshot.
        bench.workspace.snapshot = snapshot;
        window =
            std::make_unique<main_window::MainScaffoldController>(bench.services(), windowPort);
        opening = std::make_unique<main_window::ProjectOpeningController>(*window, services,
                                                                          install, port, clipboard);
        // Polls up to fifty rounds of ten milliseconds, about half a second, for the first
        // snapshot; if it never arrives the loop simply ends, and snapshot() relies on it having
        // arrived.
        for (int round = 0; round < 50 && !window->holder().snapshot(); ++round)
            processEventsFor(std::chrono::milliseconds(10));
        // Settles further so that work triggered by the first snapshot finishes before the test
        // acts.
        settleEvents();
    }
    // Resets the opening controller before the window controller it was built over, while the
    // fakes, the bench and the temporary folder they reference still exist.
    ~ProjectOpeningFixture()
    {
        opening.reset();
        window.reset();
    }

    QString folder(const QString &name) const { return projects.filePath(name); }
    const workspace::DeveloperWorkspaceSnapshot &snapshot() const
    {
        return *window->holder().snapshot();
    }
};

// Builds a tool whose name and executable are both key; every other field keeps its default value.
inline workspace::DeveloperToolStatus installedTool(const QString &key, bool installed = true)
{
    workspace::DeveloperToolStatus status;
    status.name = key;
    status.executable = key;
    status.installed = installed;
    return status;
}

// For example, id "7" gives the name "Shop 7" and the slug "shop-7" in organisation acme, with
// developer access.
inline workspace::WorkspaceProject
workspaceProject(const QString &id, const QString &root,
                 workspace::WorkspaceHealth health = workspace::WorkspaceHealth::ready)
{
    workspace::WorkspaceProject project;
    project.id = id;
    project.name = QStringLiteral("Shop ") + id;
    project.slug = QStringLiteral("shop-") + id;
    project.organizationSlug = QStringLiteral("acme");
    project.workspaceRoot = root;
    project.health = health;
    project.accessLevel = QStringLiteral("developer");
    return project;
}

// By default the snapshot lists two installed tools, cursor and code, unless the test passes its
// own list.
inline workspace::DeveloperWorkspaceSnapshot
snapshotWith(const QList<workspace::WorkspaceProject> &projects,
             const QList<workspace::DeveloperToolStatus> &tools = {
                 installedTool(QStringLiteral("cursor")), installedTool(QStringLiteral("code"))})
{
    workspace::DeveloperWorkspaceSnapshot snapshot;
    snapshot.workspaceRoot = QStringLiteral("/workspace");
    snapshot.tools = tools;
    snapshot.projects = projects;
    return snapshot;
}

} // namespace quorrel::test
