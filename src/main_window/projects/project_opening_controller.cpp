/*
 * Turns requests to open a project into work: with the default tool, from a deep link naming a
 * project and a tool, or through the details dialog and the action chosen there. Before a launch,
 * a project without a folder is cloned (membership check, Git Bash guard, missing-tools prompt,
 * token, progress dialog). The launch checks the launch tool and the project's tools against the
 * window's snapshot, starts the tool, marks the project opened and restarts the snapshot. Each
 * coroutine takes a lifetime token before its first await and checks it after each await. Dialogs
 * and snack bars go through the port, and the work through the services.
 */
#include "main_window/projects/project_opening_controller.h"

#include "main_window/clipboard_port.h"
#include "main_window/main_scaffold_controller.h"
#include "main_window/main_window_actions.h"
#include "main_window/projects/project_icon.h"
#include "main_window/projects/project_opening_ids.h"
#include "main_window/projects/project_opening_services.h"

#include "core/async/detached_task.h"
#include "core/build_settings.h"
#include "core/errors.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/local_client_messages.h"
#include "core/logging/kx_logger.h"
#include "core/platform_urls.h"
#include "core/shell/native_platform_shell.h"
#include "workspace/workspace_project_urls.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace quorrel::main_window {

namespace ids = project_opening_ids;
using workspace::WorkspaceProject;
using workspace::WorkspaceRepository;

namespace {

// A bare action of the given kind; every field other than kind keeps its default.
ProjectDetailsAction action(ProjectDetailsAction::Kind kind)
{
    ProjectDetailsAction result;
    result.kind = kind;
    return result;
}

// The label travels with the url and is passed along with it when the url is opened.
ProjectDetailsAction urlAction(ProjectDetailsAction::Kind kind, QString url, QString label)
{
    ProjectDetailsAction result = action(kind);
    result.url = std::move(url);
    result.label = std::move(label);
    return result;
}

// None when the project id is blank; also none, with an error logged, when the platform's web
// address is not configured: the dialog must open without that one button.
std::optional<QString> platformPageUrl(const WorkspaceProject &project)
{
    QString origin;
    try {
        origin = core::requireEnvUrl(core::kCustomerFrontendUrlKey);
    } catch (const core::Error &error) {
        core::KxLogger::error(u"[Projects] no platform page for the details: "_s + error.message());
        return std::nullopt;
    }
    return workspace::WorkspaceProjectGitlabUrls::olmuthDashboardUrl(project, origin);
}

// The project with the same id from the snapshot, or the given project unchanged when the snapshot
// no longer lists it.
WorkspaceProject latestProjectFromSnapshot(const workspace::DeveloperWorkspaceSnapshot &snapshot,
                                           const WorkspaceProject &project)
{
    for (const WorkspaceProject &candidate : snapshot.projects) {
        if (candidate.id == project.id)
            return candidate;
    }
    return project;
}

// Called inside a catch block; the text is made here, outside the coroutines.
void logDropped(const char *context)
{
    core::KxLogger::dropped(QString::fromUtf8(context));
}

// The fixed text of a failure; never anything the failure carried besides it.
QString failureText(std::exception_ptr error)
{
    // Rethrows in order to sort the failure: a core::Error gives its own message, and anything
    // else gives the message describeException makes from it.
    try {
        std::rethrow_exception(error);
    } catch (const core::Error &known) {
        return known.message();
    } catch (...) {
        return core::describeException(error).message;
    }
}

} // namespace

// A non-blank browser URL is enough. Otherwise the project's GitLab group path and the
// repository's name must both be non-blank. A browser URL of only spaces counts as missing.
bool repositoryCanOpenInGitlab(const WorkspaceProject &project,
                               const WorkspaceRepository &repository)
{
    if (!repository.browserUrl.value_or(QString()).trimmed().isEmpty())
        return true;
    return !project.gitlabGroupPath.value_or(QString()).trimmed().isEmpty() &&
           !repository.name.trimmed().isEmpty();
}

QList<ProjectDetailsGroup> projectDetailsGroups(const WorkspaceProject &project,
                                                const ProjectDetailsLinks &links)
{
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    using Kind = ProjectDetailsAction::Kind;
    using core::AppIcon;
    QList<ProjectDetailsGroup> groups;

    // The actions group is always present, with clone, file manager, terminal and copy path. The
    // platform page is added only when its address could be made.
    ProjectDetailsGroup actions{l10n.local_section_actions(), ids::actionsGroup, {}};
    actions.buttons = {
        {l10n.local_action_clone_project(), AppIcon::download, u"assets/tech-icons/git.png"_s,
         ids::cloneAction, action(Kind::clone)},
        {core::LocalClientMessages::openInFileManagerLabel(l10n), AppIcon::folder,
         u"assets/tech-icons/explorer.png"_s, ids::fileManagerAction,
         action(Kind::openInFileManager)},
        {core::LocalClientMessages::openInTerminalLabel(l10n), AppIcon::terminal,
         u"assets/tech-icons/terminal.png"_s, ids::terminalAction, action(Kind::openInTerminal)},
        {core::NativePlatformShell::copyPathLabel(l10n), AppIcon::layers,
         u"assets/tech-icons/explorer.png"_s, ids::copyPathAction, action(Kind::copyPath)},
    };
    if (links.platformPageUrl) {
        const QString label = l10n.local_action_open_in_olmuth();
        actions.buttons.append({label, AppIcon::openExternal, std::nullopt, ids::platformPageAction,
                                urlAction(Kind::openPlatformPage, *links.platformPageUrl, label)});
    }
    groups.append(actions);

    // The open-with group appears only when there are launch tools; each button's object name is
    // the tool prefix plus the tool id.
    if (!links.launchTools.isEmpty()) {
        ProjectDetailsGroup openWith{l10n.local_open_with(), ids::openWithGroup, {}};
        for (const ProjectToolState &tool : links.launchTools) {
            ProjectDetailsAction open = action(Kind::openTool);
            open.label = tool.label;
            open.toolId = tool.toolId;
            openWith.buttons.append({tool.label, tool.icon, tool.imageAsset,
                                     ids::toolActionPrefix + tool.toolId, open});
        }
        groups.append(openWith);
    }

    if (!project.repositories.isEmpty()) {
        ProjectDetailsGroup repos{l10n.local_section_repos(), ids::reposGroup, {}};
        // Repository buttons are named by their index in the project, so the first one is the
        // repository prefix plus "0".
        for (qsizetype index = 0; index < project.repositories.size(); ++index) {
            const WorkspaceRepository &repository = project.repositories.at(index);
            std::optional<ProjectDetailsAction> open;
            // A repository that cannot be opened still gets a button, but with no action.
            if (repositoryCanOpenInGitlab(project, repository)) {
                open = action(Kind::openRepository);
                open->repository = repository;
            }
            repos.buttons.append({repository.displayLabel(),
                                  repository.isGitRepository ? AppIcon::code : AppIcon::folder,
                                  u"assets/tech-icons/gitlab.png"_s,
                                  ids::repositoryActionPrefix + QString::number(index), open});
        }
        groups.append(repos);
    }

    ProjectDetailsGroup linkGroup{l10n.local_project_details_links_section(), ids::linksGroup, {}};
    std::optional<ProjectDetailsAction> gitlab;
    // The GitLab button is always added; without a group URL it carries no action.
    if (links.gitlabGroupUrl)
        gitlab = urlAction(Kind::openGitlabGroup, *links.gitlabGroupUrl, u"GitLab"_s);
    linkGroup.buttons.append({u"GitLab"_s, AppIcon::mergeType, u"assets/tech-icons/gitlab.png"_s,
                              ids::gitlabAction, gitlab});
    groups.append(linkGroup);
    return groups;
}

ProjectDetailsState::ProjectDetailsState(WorkspaceProject project, ProjectDetailsLinks links)
    : m_project(std::move(project))
    , m_links(std::move(links))
{}

void ProjectDetailsState::setProject(WorkspaceProject project)
{
    m_project = std::move(project);
    // Lets the open details dialog pick up the refreshed project.
    Q_EMIT projectChanged();
}

ProjectOpeningController::ProjectOpeningController(MainScaffoldController &window,
                                                   ProjectOpeningServices &services,
                                                   ToolInstallRequests &install,
                                                   ProjectOpeningPort &port,
                                                   ClipboardPort &clipboard)
    : m_window(window)
    , m_services(services)
    , m_install(install)
    , m_port(port)
    , m_clipboard(clipboard)
{}

bool ProjectOpeningController::windowShown() const
{
    // True until the window's controller is disposed. Checked after awaits before touching the
    // window or showing anything.
    return !m_window.isDisposed();
}

QCoro::Task<> ProjectOpeningController::openProjectWithDefaultTool(WorkspaceProject project)
{
    const workspace::ProjectLaunchToolOption option = m_services.defaultProjectToolOption();
    QString label = option.label;
    QString toolId = option.executable;
    // Uses the details table's label and id when the table lists the default executable; otherwise
    // the option's own label and executable stand.
    for (const ProjectToolState &tool : detailsLaunchTools()) {
        if (tool.toolId == option.executable) {
            label = tool.label;
            toolId = tool.toolId;
            break;
        }
    }
    co_await openProjectTool(label, toolId, project);
}

QCoro::Task<> ProjectOpeningController::openProjectTool(QString label, QString toolId,
                                                        WorkspaceProject project)
{
    // Taken before the first await. After each await, a false token means the controller is gone
    // and its members must not be touched.
    const auto alive = m_lifetime.token();
    // Without a workspace snapshot nothing can be checked, so the request is dropped.
    if (!m_window.holder().snapshot())
        co_return;
    if (projectNeedsClone(project)) {
        const bool cloned = co_await cloneProject(project);
        if (!alive || !windowShown() || !cloned)
            co_return;
        const std::optional<workspace::DeveloperWorkspaceSnapshot> &after =
            m_window.holder().snapshot();
        if (!after)
            co_return;
        // Reread from the new snapshot so the launch uses the folder the clone created.
        project = latestProjectFromSnapshot(*after, project);
    }
    // The snapshot is present here: either no await ran since the check above, or it was checked
    // again after the clone.
    const workspace::DeveloperWorkspaceSnapshot snapshot = *m_window.holder().snapshot();
    const std::optional<workspace::DeveloperToolStatus> tool = snapshot.toolByExecutable(toolId);
    // A tool with an update available counts as present even when not marked installed; an
    // executable the snapshot does not know counts as missing.
    const bool launchToolMissing = !tool || !(tool->installed || tool->hasUpdateAvailable());
    const QList<workspace::DeveloperToolStatus> missing =
        m_services.missingToolsForProject(snapshot, project);
    // A missing project tool or a missing launch tool triggers the prompt. The launch tool's label
    // is passed only in the second case, so the dialog can name it.
    if (!missing.isEmpty() || launchToolMissing) {
        MissingDevToolsDialogOptions options;
        if (launchToolMissing)
            options.launchToolLabel = label;
        const std::optional<MissingDevToolsDialogResult> answer =
            co_await m_port.showMissingDevTools(missing, options);
        if (!alive)
            co_return;
        if (answer == MissingDevToolsDialogResult::openDevSetup) {
            if (windowShown())
                m_window.activateDevSetupTab(project.id);
            co_return;
        }
        // Anything other than proceed anyway stops the launch, including a dialog closed without
        // an answer.
        if (answer != MissingDevToolsDialogResult::proceedAnyway)
            co_return;
    }
    const QString folder = project.workspaceRoot;
    const bool started = co_await m_services.launchToolForProject(toolId, folder);
    if (!alive || !windowShown())
        co_return;
    // A tool that did not start gets a snack bar naming it, and the project is not marked opened.
    if (!started) {
        m_port.showSnackBar(core::AppLocalizations::current().local_snackbar_open_failed(label));
        co_return;
    }
    co_await m_services.markProjectOpened(project.id);
    if (!alive || !windowShown())
        co_return;
    // Runs only after the mark has completed, so the restarted snapshot is taken after it.
    co_await m_window.restartWorkspaceSnapshot(true, false, true);
}

QCoro::Task<> ProjectOpeningController::openProjectFromDeepLink(core::PlatformAppDeepLink link)
{
    const auto alive = m_lifetime.token();
    const std::optional<workspace::DeveloperWorkspaceSnapshot> snapshot =
        co_await m_window.awaitWorkspaceSnapshot();
    if (!alive || !windowShown() || !snapshot)
        co_return;
    std::optional<WorkspaceProject> project;
    // Ids are compared exactly, and the first match is taken.
    for (const WorkspaceProject &candidate : snapshot->projects) {
        if (candidate.id == link.projectId) {
            project = candidate;
            break;
        }
    }
    const std::optional<workspace::ProjectLaunchToolOption> option =
        launchToolOptionForLink(link.tool);
    // An unknown project id and an unknown or blank tool both get the same snack bar.
    if (!project || !option) {
        m_port.showSnackBar(core::AppLocalizations::current().local_install_plan_project_missing());
        co_return;
    }
    co_await openProjectTool(option->label, option->executable, *project);
}

QCoro::Task<> ProjectOpeningController::openProjectDetails(WorkspaceProject project)
{
    const auto alive = m_lifetime.token();
    // Awaited first, because the GitLab group link and the repository links are built from the
    // GitLab web origin.
    const workspace::GitlabPublicConfig config =
        co_await m_services.ensureGitlabPublicConfigLoaded();
    if (!alive || !windowShown())
        co_return;
    ProjectDetailsLinks links;
    links.gitlabWebOrigin = config.webOrigin;
    links.gitlabGroupUrl = workspace::WorkspaceProjectGitlabUrls::gitlabOrganizationDashboardUrl(
        project, config.webOrigin);
    links.platformPageUrl = platformPageUrl(project);
    links.launchTools = detailsLaunchTools();
    links.iconUrl = projectIconUrlForProject(project.id, m_services.sessionProjects());
    // Shared between the dialog and the background refresh.
    const auto state = std::make_shared<ProjectDetailsState>(project, links);
    // Runs alongside the dialog. Its parameter is a weak_ptr, so the refresh does not keep the
    // state alive once this coroutine has ended.
    core::detach(refreshDetails(state, project));
    const std::optional<ProjectDetailsAction> chosen = co_await m_port.showProjectDetails(state);
    if (!alive || !windowShown() || !chosen)
        co_return;
    // Runs on the state's current project, which the refresh may already have replaced. It is
    // detached, so this coroutine ends here.
    core::detach(runDetailsAction(state->project(), *chosen, links.gitlabWebOrigin));
}

QCoro::Task<> ProjectOpeningController::refreshDetails(std::weak_ptr<ProjectDetailsState> state,
                                                       WorkspaceProject project)
{
    const auto alive = m_lifetime.token();
    std::optional<WorkspaceProject> refreshed;
    try {
        // Any failure is logged and leaves both the snapshot and the dialog unchanged.
        refreshed = co_await m_services.inspectProjectForDetails(project);
    } catch (...) {
        logDropped("[Projects] the details could not read the repositories again");
    }
    if (!alive || !refreshed)
        co_return;
    // Writes the refreshed project into the window's snapshot, then into the dialog state if that
    // state still exists.
    if (windowShown())
        replaceWorkspaceProject(*refreshed);
    if (const std::shared_ptr<ProjectDetailsState> open = state.lock())
        open->setProject(*refreshed);
}

QCoro::Task<> ProjectOpeningController::runDetailsAction(WorkspaceProject project,
                                                         ProjectDetailsAction chosen,
                                                         QString gitlabWebOrigin)
{
    using Kind = ProjectDetailsAction::Kind;
    switch (chosen.kind) {
    case Kind::clone:
        co_await cloneProject(project);
        break;
    case Kind::openInFileManager:
        co_await openInFileManager(project.workspaceRoot);
        break;
    case Kind::openInTerminal:
        co_await openInTerminal(project.workspaceRoot);
        break;
    case Kind::copyPath:
        copy(project.workspaceRoot, core::AppLocalizations::current().local_project_path_label());
        break;
    case Kind::openPlatformPage:
    case Kind::openGitlabGroup:
        co_await m_window.openUrl(chosen.url, chosen.label);
        break;
    case Kind::openTool:
        co_await openProjectTool(chosen.label, chosen.toolId, project);
        break;
    case Kind::openRepository:
        // Only buttons for repositories that passed repositoryCanOpenInGitlab carry a repository.
        if (chosen.repository)
            co_await openWorkspaceRepository(project, *chosen.repository, gitlabWebOrigin);
        break;
    }
}

bool ProjectOpeningController::projectNeedsClone(const WorkspaceProject &project)
{
    // Example: health is not needsClone, but workspaceRoot names a file rather than a folder; that
    // project still needs a clone.
    if (project.health == workspace::WorkspaceHealth::needsClone)
        return true;
    return project.workspaceRoot.isEmpty() || !QFileInfo(project.workspaceRoot).isDir();
}

QCoro::Task<bool> ProjectOpeningController::cloneProject(WorkspaceProject project)
{
    const auto alive = m_lifetime.token();
    // The order matters: membership first, then Git Bash, then the missing-tools prompt, then the
    // token. Any step that fails or is declined returns false before the progress dialog opens.
    const bool assigned = co_await ensureAssignedBeforeClone(project);
    if (!alive || !assigned)
        co_return false;
    const bool gitBash = co_await m_install.ensureGitBashForWindows();
    if (!alive || !gitBash || !windowShown())
        co_return false;
    // The missing-tools prompt is skipped when there is no snapshot.
    if (const std::optional<workspace::DeveloperWorkspaceSnapshot> &snapshot =
            m_window.holder().snapshot()) {
        const QList<workspace::DeveloperToolStatus> missing =
            m_services.missingToolsForProject(*snapshot, project);
        if (!missing.isEmpty()) {
            MissingDevToolsDialogOptions options;
            options.forClone = true;
            options.projectName = project.name;
            const std::optional<MissingDevToolsDialogResult> answer =
                co_await m_port.showMissingDevTools(missing, options);
            if (!alive)
                co_return false;
            if (answer == MissingDevToolsDialogResult::openDevSetup) {
                if (windowShown())
                    m_window.activateDevSetupTab(project.id);
                co_return false;
            }
            if (answer != MissingDevToolsDialogResult::proceedAnyway)
                co_return false;
        }
    }
    const std::optional<QString> token = co_await cloneToken();
    if (!alive || !token || !windowShown())
        co_return false;
    const QString title = core::AppLocalizations::current().local_clone_project_title(project.name);
    // The token may be an empty string here, when the services returned none.
    const workspace::ToolInstallSession session = m_services.cloneProjectGroup(project, *token);
    const bool succeeded = co_await m_port.showCloneProgress(title, session);
    if (!alive || !windowShown() || !succeeded)
        co_return false;
    m_window.raiseExpandedProjectsRevision();
    co_await m_window.restartWorkspaceSnapshot();
    // Returns false when the controller went away during the snapshot restart, even though the
    // clone itself succeeded.
    co_return bool(alive);
}

QCoro::Task<std::optional<QString>> ProjectOpeningController::cloneToken()
{
    const auto alive = m_lifetime.token();
    std::optional<QString> text;
    try {
        const std::optional<QString> token =
            co_await m_services.resolveGitAccessTokenForOperations();
        // A call that returns no token still counts as success and yields an empty string; only a
        // failure yields none.
        co_return token.value_or(QString());
    } catch (...) {
        logDropped("[Projects] no Git access token for the clone");
        text = failureText(std::current_exception());
    }
    // Reached only through the catch, so text is set; the snack bar shows the failure's fixed
    // text.
    if (alive && windowShown())
        m_port.showSnackBar(*text);
    co_return std::nullopt;
}

QCoro::Task<bool> ProjectOpeningController::ensureAssignedBeforeClone(WorkspaceProject project)
{
    const auto alive = m_lifetime.token();
    try {
        // A failed reload is logged, and the membership check then runs on the list as it was.
        co_await m_services.refreshProjectsForSelectedOrganization();
    } catch (...) {
        logDropped("[Projects] the project list could not be reloaded");
    }
    if (!alive || !windowShown())
        co_return false;
    if (workspace::canCloneWorkspaceProject(project, m_services.sessionProjects()))
        co_return true;
    const std::optional<bool> answer = co_await m_port.showMembershipRequired(project.name);
    // Only an explicit true from the dialog goes on; Cancel, the close icon and none all stop
    // here.
    if (!alive || !windowShown() || answer != true)
        co_return false;
    QString url;
    try {
        // The edit URI may throw, in which case no page is opened.
        url = core::PlatformFrontendUrl::projectEditUri(project.id).toString();
    } catch (...) {
        logDropped("[Projects] no edit page for the project");
        co_return false;
    }
    const QString label = core::AppLocalizations::current().local_clone_membership_required_cta();
    co_await m_window.openUrl(url, label);
    // Always false: the clone never starts from here, even after the page has opened.
    co_return false;
}

void ProjectOpeningController::replaceWorkspaceProject(const WorkspaceProject &project)
{
    const std::optional<workspace::DeveloperWorkspaceSnapshot> &current =
        m_window.holder().snapshot();
    if (!current)
        return;
    // Copies the snapshot, replaces every project with the same id, and applies the copy; with no
    // match the unchanged copy is still applied.
    workspace::DeveloperWorkspaceSnapshot next = *current;
    for (WorkspaceProject &candidate : next.projects) {
        if (candidate.id == project.id)
            candidate = project;
    }
    m_window.holder().applySnapshot(next);
}

QCoro::Task<> ProjectOpeningController::openWorkspaceRepository(WorkspaceProject project,
                                                                WorkspaceRepository repository,
                                                                QString gitlabWebOrigin)
{
    const auto alive = m_lifetime.token();
    // Only a Git repository without a browser URL is read again, alone, through a copy of the
    // project that lists only it. On failure the repository is used as given.
    if (repository.browserUrl.value_or(QString()).trimmed().isEmpty() &&
        repository.isGitRepository) {
        try {
            QList<WorkspaceRepository> only;
            only.append(repository);
            const WorkspaceProject single = project.copyWith(only);
            const WorkspaceProject read = co_await m_services.inspectProjectForDetails(single);
            if (!alive)
                co_return;
            if (!read.repositories.isEmpty())
                repository = read.repositories.first();
        } catch (...) {
            logDropped("[Projects] the repository could not be read again");
        }
    }
    if (!alive || !windowShown())
        co_return;
    const std::optional<QString> url =
        workspace::WorkspaceProjectGitlabUrls::gitlabRepositoryBrowserUrl(project, gitlabWebOrigin,
                                                                          repository);
    // When no URL can be built, nothing opens and no message is shown.
    if (!url)
        co_return;
    co_await m_window.openUrl(*url, repository.displayLabel());
}

QCoro::Task<> ProjectOpeningController::openInFileManager(QString path)
{
    const auto alive = m_lifetime.token();
    bool opened = false;
    try {
        opened = co_await m_services.openPathInFileManager(path);
    } catch (...) {
        logDropped("[Projects] the folder could not be opened");
    }
    // A thrown exception counts as not opened, so it also gets the failure snack bar.
    if (alive && !opened && windowShown())
        m_port.showSnackBar(core::LocalClientMessages::openInFileManagerFailureMessage(
            core::AppLocalizations::current()));
}

QCoro::Task<> ProjectOpeningController::openInTerminal(QString path)
{
    const auto alive = m_lifetime.token();
    bool opened = false;
    try {
        opened = co_await m_services.openPathInTerminal(path);
    } catch (...) {
        logDropped("[Projects] the terminal could not be opened");
    }
    // As with the file manager, an exception leaves opened false and so shows the terminal failure
    // message.
    if (alive && !opened && windowShown())
        m_port.showSnackBar(core::LocalClientMessages::openInTerminalFailureMessage(
            core::AppLocalizations::current()));
}

void ProjectOpeningController::copy(const QString &text, const QString &label)
{
    // The text is copied even when the window is gone; only the snack bar depends on the window
    // being shown.
    m_clipboard.setText(text);
    if (windowShown())
        m_port.showSnackBar(core::AppLocalizations::current().local_snackbar_copied(label));
}

} // namespace quorrel::main_window
