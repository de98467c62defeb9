/*
 * Assembles the remote-development pane. The host's services are wrapped in adapters and a window
 * port, held together in a shared bindings object that the section's operations keep alive through
 * keepAlive. The section's outward actions go to the main scaffold controller through a tracked
 * pointer, so each one does nothing once the controller is gone. The section is parented to the
 * pane's surface and rendered by the view. Signal connections feed it new snapshots from the
 * controller and change notifications from three services.
 */
#include "main_window/remote_development/remote_development_pane.h"

#include "main_window/main_scaffold.h"
#include "main_window/main_window_parts.h"
#include "main_window/projects/project_icon.h"
#include "main_window/remote_development/remote_development_adapters.h"
#include "main_window/remote_development/remote_development_section.h"
#include "main_window/remote_development/remote_development_views.h"
#include "main_window/workspace_pane.h"

#include "account/auth_session_service.h"
#include "core/async/detached_task.h"
#include "core/l10n/app_localizations.h"
#include "core/platform_urls.h"
#include "core/workspace_context_service.h"
#include "remote/code_server_controller.h"
#include "remote/remote_dev_cli.h"
#include "remote/remote_development_config.h"

#include <QPointer>
#include <QVBoxLayout>

#include <memory>

namespace quorrel::main_window {

namespace {

// What the section's operations keep while they run, even past the window.
struct RemoteDevelopmentBindings
{
    // The adapters get a copy of the service set; the port tracks the window and snack-bar host
    // without owning them.
    RemoteDevelopmentBindings(RemoteDevelopmentServiceSet services, QWidget *window,
                              core::SnackBarHost *snackBars)
        : adapters(services)
        , port(window, snackBars)
    {}

    // A single object, bound to all five service-port references of the section.
    RemoteDevelopmentServiceAdapters adapters;
    RemoteDevelopmentWindowPort port;
};

// Passes true for both flags of restartWorkspaceSnapshot; when the controller is already gone, the
// task finishes at once.
QCoro::Task<> refreshToolsQuietly(QPointer<MainScaffoldController> controller)
{
    if (controller)
        co_await controller->restartWorkspaceSnapshot(true, true);
}

// This wrapper and the three below take the controller as a tracked pointer by value and check it
// when they run. A callback invoked after the controller is deleted therefore completes without
// effect.
QCoro::Task<> openUrlThrough(QPointer<MainScaffoldController> controller, QString url,
                             QString label)
{
    if (controller)
        co_await controller->openUrl(std::move(url), std::move(label));
}

QCoro::Task<> openOverviewThrough(QPointer<MainScaffoldController> controller, QString url,
                                  QString label)
{
    if (controller)
        co_await controller->openRemoteDevelopmentOverview(std::move(url), std::move(label));
}

QCoro::Task<> showPrerequisitesThrough(QPointer<MainScaffoldController> controller,
                                       QList<workspace::DeveloperToolStatus> tools)
{
    if (controller)
        co_await controller->showRemoteDevelopmentPrerequisitesMissing(std::move(tools));
}

QCoro::Task<> showMissingToolsThrough(QPointer<MainScaffoldController> controller,
                                      workspace::WorkspaceProject project,
                                      QList<workspace::DeveloperToolStatus> tools)
{
    if (controller)
        co_await controller->showRemoteDevelopmentMissingTools(std::move(project),
                                                               std::move(tools));
}

// Gathers the localized body, label and title and the platform's create-project address, then
// hands them to the controller's browser page.
QCoro::Task<> openCreateProject(QPointer<MainScaffoldController> controller)
{
    if (!controller)
        co_return;
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    const QString body = l10n.local_empty_no_projects_open_body();
    const QString label = l10n.local_empty_no_projects_cta();
    const QString title = l10n.local_empty_no_projects_open_title();
    const QString url = core::PlatformFrontendUrl::projectsCreateUri().toString();
    co_await controller->openBrowserPage(body, label, title, url);
}

} // namespace

QWidget *buildRemoteDevelopmentPane(const MainWindowContext &context, QWidget *parent)
{
    MainScaffoldHost &host = context.host;
    MainScaffoldController &controller = context.controller;
    // All seven host services are required; if any is null, the section's placeholder is returned
    // and nothing else is built.
    if (!host.remoteAgent || !host.remoteCli || !host.remoteTunnel || !host.codeServers ||
        !host.remoteConfig || !host.developerComputers || !host.workspaceContext)
        return buildSectionPlaceholder(DesktopSection::remoteDevelopment, parent);

    // The session comes from the controller rather than the host. The accountProjects lambda
    // captures it by reference, so that session must outlive the section's calls to it.
    const account::AuthSessionService &session = controller.session();
    RemoteDevelopmentServiceSet set{
        *host.remoteAgent, *host.remoteCli,       *host.remoteTunnel,
        *host.codeServers, *host.remoteConfig,    *host.developerComputers,
        session,           *host.workspaceContext};
    // Shared so that keepAlive extends the adapters and port past the pane while an operation is
    // still running.
    auto bindings =
        std::make_shared<RemoteDevelopmentBindings>(set, &context.window, &context.snackBars);
    // The pointer is copied out so the loadContext lambda does not capture host.
    core::WorkspaceContextService *workspaceContext = host.workspaceContext;
    RemoteDevelopmentSectionServices services{
        .agent = bindings->adapters,
        .supervisor = bindings->adapters,
        .codeServers = bindings->adapters,
        .settings = bindings->adapters,
        .computers = bindings->adapters,
        .port = bindings->port,
        .loadContext = [workspaceContext] { return workspaceContext->load(); },
        .accountProjects = [&session] { return session.projects(); },
        .keepAlive = bindings,
    };
    QPointer<MainScaffoldController> guard = &controller;
    RemoteDevelopmentSectionCallbacks callbacks{
        .onRefreshSnapshot = [guard] { return refreshToolsQuietly(guard); },
        .onCreateProject = [guard] { core::detach(openCreateProject(guard)); },
        .onShowProjectMissingTools =
            [guard](workspace::WorkspaceProject project,
                    QList<workspace::DeveloperToolStatus> tools) {
                return showMissingToolsThrough(guard, std::move(project), std::move(tools));
            },
        .onShowPrerequisitesMissing =
            [guard](QList<workspace::DeveloperToolStatus> tools) {
                return showPrerequisitesThrough(guard, std::move(tools));
            },
        .onOpenUrl = [guard](QString url,
                             QString label) { return openUrlThrough(guard, url, label); },
        .onOpenOverview = [guard](QString url,
                                  QString label) { return openOverviewThrough(guard, url, label); },
    };

    auto *surface = new QWidget(parent);
    surface->setObjectName(QStringLiteral("remote_development_content"));
    auto *layout = new QVBoxLayout(surface);
    layout->setContentsMargins(0, 0, 0, 0);
    // When no snapshot is held yet, the section starts from a default-constructed snapshot.
    const std::optional<workspace::DeveloperWorkspaceSnapshot> &held =
        controller.holder().snapshot();
    // Parented to the surface, so the section is deleted with the pane.
    auto *section = new RemoteDevelopmentSection(
        std::move(services), std::move(callbacks),
        held.value_or(workspace::DeveloperWorkspaceSnapshot()), surface);
    core::ImageLoader *images = context.parts.images.get();
    auto *view = new RemoteDevelopmentView(
        *section,
        [images](const workspace::WorkspaceProject &project, const std::optional<QString> &iconUrl,
                 int size, QWidget *tileParent) {
            return buildProjectIconTile(&project, iconUrl, size, images, tileParent);
        },
        surface);
    layout->addWidget(view);

    // The section is the connection's context object, so the connection ends when the section is
    // deleted. The equality check skips setSnapshot, and its rebuild, when the held snapshot has
    // not changed.
    QObject::connect(&controller, &MainScaffoldController::workspacePaneChanged, section,
                     [section, guard] {
                         if (!guard)
                             return;
                         const auto &snapshot = guard->holder().snapshot();
                         if (snapshot && !(*snapshot == section->snapshot()))
                             section->setSnapshot(*snapshot);
                     });
    // These three services' notifications only rebuild the view state; the agent and the computer
    // registry are not followed here.
    const auto notify = [section] { section->servicesChanged(); };
    QObject::connect(host.codeServers, &core::ChangeNotifier::changed, section, notify);
    QObject::connect(host.remoteConfig, &core::ChangeNotifier::changed, section, notify);
    QObject::connect(host.remoteTunnel, &core::ChangeNotifier::changed, section, notify);
    return surface;
}

} // namespace quorrel::main_window
