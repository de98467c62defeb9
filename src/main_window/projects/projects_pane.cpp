/*
 * Builds the projects pane and the sources its view reads. Each source is a lambda over the
 * window's controller, the developer workspace service or the opening helper, so the view asks for
 * current data on every refresh rather than holding copies. The view refreshes whenever the
 * controller reports a workspace pane change or the session changes. Reloading and offering the
 * web project wizard are coroutines that button callbacks start with detach. Opening and details
 * go through a guarded pointer, so a click after the opening helper is gone does nothing.
 */
#include "main_window/projects/projects_pane.h"

#include "main_window/main_scaffold.h"
#include "main_window/main_window_parts.h"
#include "main_window/projects/project_icon.h"
#include "main_window/projects/project_opening.h"
#include "main_window/projects/projects_view.h"

#include "account/auth_session_service.h"
#include "core/async/detached_task.h"
#include "core/l10n/app_localizations.h"
#include "core/logging/kx_logger.h"
#include "core/platform_urls.h"
#include "workspace/developer_workspace_service.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace quorrel::main_window {

namespace {

// The Cursor option when no workspace service tells the user's choice.
workspace::ProjectLaunchToolOption builtInDefaultOption()
{
    // The options are read by reference from the shared list; nothing is copied until the match is
    // returned.
    const QList<workspace::ProjectLaunchToolOption> &options =
        workspace::projectLaunchToolOptions();
    for (const workspace::ProjectLaunchToolOption &option : options) {
        // The executable must equal "cursor" exactly. With no match the first option is used, and
        // a default-constructed option when the list is empty.
        if (option.executable == "cursor"_L1)
            return option;
    }
    return options.isEmpty() ? workspace::ProjectLaunchToolOption{} : options.first();
}

} // namespace

QCoro::Task<> reloadProjectList(MainScaffoldController &controller)
{
    // The sidebar's reload holds the one reloading flag of the window, so the view's button and
    // the sidebar's never run side by side.
    QCoro::Task<> reloading = controller.reloadProjectList();
    // The task is held in a named local before being awaited, so it is alive for the whole wait.
    co_await reloading;
}

QCoro::Task<> openCreateProjectInPlatform(MainScaffoldController &controller)
{
    // All three texts are taken before the await, from the language current at the click.
    const core::AppLocalizations &texts = core::AppLocalizations::current();
    const QString body = texts.local_empty_no_projects_open_body();
    const QString label = texts.local_empty_no_projects_cta();
    const QString title = texts.local_empty_no_projects_open_title();
    QString url;
    // Any exception type is caught, and the task returns before any browser prompt is shown.
    try {
        url = core::PlatformFrontendUrl::projectsCreateUri().toString();
    } catch (...) {
        // Without the web app's address there is no page to offer.
        core::KxLogger::dropped(u"[Projects] the project wizard has no address"_s);
        co_return;
    }
    QCoro::Task<> opening = controller.openBrowserPage(body, label, title, url);
    co_await opening;
}

ProjectsViewSources projectsViewSources(const MainWindowContext &context)
{
    // The lambdas capture the controller's address, so the sources are valid only while that
    // controller lives.
    MainScaffoldController *controller = &context.controller;
    ProjectsViewSources sources;
    sources.snapshot = [controller] { return controller->holder().snapshot(); };
    sources.hasOrganization = [controller] {
        return controller->session().selectedOrganization().has_value();
    };
    sources.reloading = [controller] { return controller->organizationsReloading(); };
    sources.iconUrl = [controller](const QString &projectId) {
        return projectIconUrlForProject(projectId, controller->session());
    };
    // This may be null; each call checks it, so a window without the workspace service falls back
    // to the built-in default.
    workspace::DeveloperWorkspaceService *developer = context.host.developerWorkspace;
    sources.defaultLaunchOption = [developer] {
        return developer ? developer->launchTools().defaultProjectToolOption()
                         : builtInDefaultOption();
    };
    // The clock is a source of its own, so the date grouping and the view's change key both read
    // whichever clock the sources give.
    sources.now = [] { return QDateTime::currentDateTime(); };
    // A callback cannot await, so the reload is started and left to run by itself.
    sources.reload = [controller] { core::detach(reloadProjectList(*controller)); };
    sources.createProject = [controller] {
        core::detach(openCreateProjectInPlatform(*controller));
    };
    // A QPointer is captured instead of the raw pointer. Once the opening helper is deleted it
    // reads null and the click is ignored.
    QPointer<ProjectOpening> projects = context.parts.projects.get();
    sources.openProject = [projects](const workspace::WorkspaceProject &project) {
        if (projects)
            core::detach(projects->openProjectWithDefaultTool(project));
    };
    sources.showDetails = [projects](const workspace::WorkspaceProject &project) {
        if (projects)
            core::detach(projects->openProjectDetails(project));
    };
    // The image loader is borrowed through get(); the sources do not own it.
    sources.images = context.parts.images.get();
    return sources;
}

QWidget *buildProjectsPane(const MainWindowContext &context, QWidget *parent)
{
    // The parent given here owns the view through Qt's parent–child ownership.
    auto *view = new ProjectsView(projectsViewSources(context), parent);
    // The holder, the queue and the reloading flag all come through here; the view keeps its
    // cards when none of what it shows changed.
    QObject::connect(&context.controller, &MainScaffoldController::workspacePaneChanged, view,
                     &ProjectsView::refresh);
    // Session changes matter as well, because the organisation check and the project icon
    // addresses are read from the session.
    QObject::connect(&context.controller.session(), &account::AuthSessionService::changed, view,
                     &ProjectsView::refresh);
    return view;
}

} // namespace quorrel::main_window
