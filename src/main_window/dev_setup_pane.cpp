/*
 * Builds the developer set-up pane: a DevSetupView on a panel surface, fed by the controller and
 * by a set of callbacks that reach the install flow, the Git set-up, the tool settings dialog and
 * the workspace service. Callbacks that use the install flow or the Git set-up hold QPointer
 * guards and check them each time they run, so a tap after either is gone does nothing. The view
 * refreshes when the controller's workspace or tab pane changes, and when the install flow's
 * verifying set changes. Tool pictures prefer a bundled image and fall back to a tinted line icon.
 */
#include "main_window/dev_setup_pane.h"

#include "main_window/dev_setup/dev_setup_view.h"
#include "main_window/dev_setup/tool_icons.h"
#include "main_window/git_setup/git_setup.h"
#include "main_window/install/install_flow.h"
#include "main_window/install/install_queue_views.h"
#include "main_window/main_scaffold_controller.h"
#include "main_window/main_window_parts.h"
#include "main_window/projects/project_icon.h"

#include "core/async/detached_task.h"
#include "core/logging/kx_logger.h"
#include "core/shell/native_platform_shell.h"
#include "core/ui/app_assets.h"
#include "core/ui/app_icons.h"
#include "core/ui/empty_state.h"
#include "workspace/developer_workspace_service.h"

#include <QImageReader>
#include <QPointer>

namespace quorrel::main_window {

// When the executable key maps to an asset that resolves to a file and decodes, that image is
// used. Otherwise the app icon for the installed or missing state is used. Example: size 32 at
// ratio 2 gives a 64-pixel side, scaled with its aspect kept, and then marked with ratio 2 so it
// lays out as 32 logical pixels.
QPixmap drawSetupToolPicture(const QString &executableKey, bool installed, const QColor &tint,
                             int size, qreal devicePixelRatio)
{
    if (const std::optional<QString> asset = toolAssetPathForExecutable(executableKey)) {
        const QString file = core::resolveAppAsset(*asset);
        if (!file.isEmpty()) {
            QImageReader reader(file);
            const QImage image = reader.read();
            if (!image.isNull()) {
                // Scaling in device pixels keeps the image sharp on high-density screens; the
                // ratio set below brings it back to size logical pixels.
                const int side = qRound(size * devicePixelRatio);
                QPixmap picture = QPixmap::fromImage(
                    image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
                picture.setDevicePixelRatio(devicePixelRatio);
                return picture;
            }
        }
    }
    // Reached when no asset is mapped, the path does not resolve, or the image fails to decode.
    return core::appIconPixmap(toolIconForExecutable(executableKey, installed), tint, size,
                               devicePixelRatio);
}

namespace {

// The card's tap; the task reaches the user through the flow's notification.
QCoro::Task<> requestInstall(QPointer<InstallFlow> install, workspace::DeveloperToolStatus status)
{
    // The flow may be destroyed between the tap and the start of the task; then nothing is
    // installed.
    if (!install)
        co_return;
    // Awaiting keeps this coroutine running until the install task finishes; the returned task
    // pointer is not used here.
    QCoro::Task<workspace::ToolInstallTaskPtr> installing = install->installTool(std::move(status));
    co_await installing;
}

} // namespace

QWidget *buildDevSetupPane(const MainWindowContext &context, DevSetupPaneServices services,
                           QWidget *parent)
{
    MainScaffoldController &controller = context.controller;
    MainWindowParts &parts = context.parts;
    DevSetupViewExtras extras;
    core::ImageLoader *images = parts.images.get();
    // The loader pointer is read once here, so every tile built later uses this same loader.
    extras.projectIconTile = [images](const workspace::WorkspaceProject *project,
                                      const std::optional<QString> &iconUrl, int size,
                                      QWidget *tileParent) {
        return buildProjectIconTile(project, iconUrl, size, images, tileParent);
    };
    // Each callback below checks this guard before use, since the view can outlive the flow.
    QPointer<InstallFlow> install = parts.install.get();
    extras.verifyingExecutables = [install] {
        // Returns an empty set while the flow is gone, so the view then shows no tool as
        // verifying.
        return install ? install->verifyingExecutables() : QSet<QString>();
    };
    // Without the workspace service lastSavedAt stays unset, and no check time is shown.
    if (workspace::DeveloperWorkspaceService *developer = services.developerWorkspace)
        extras.lastSavedAt = [developer] { return developer->toolStatusesSavedAt(); };
    extras.requestInstall = [install](const workspace::DeveloperToolStatus &status) {
        // Detached so the card's tap returns at once and the install runs on its own.
        if (install)
            core::detach(requestInstall(install, status));
    };
    extras.queueStrip = setupQueueStatusBadgeFactory();
    // Tool settings need all three services; if any is null, showToolSettings stays unset and the
    // gear opens nothing.
    if (services.toolSettings && services.installQueue && services.platformShell) {
        ToolSettingsWorkspace *workspace = services.toolSettings;
        workspace::ToolInstallQueueService *queue = services.installQueue;
        core::NativePlatformShell *shell = services.platformShell;
        QPointer<QWidget> window = services.window;
        std::function<void(QString)> snackBar = services.showSnackBar;
        GitSetup *git = parts.git.get();
        extras.showToolSettings = [workspace, queue, shell, window, snackBar, git,
                                   install](const workspace::DeveloperToolStatus &status) {
            // The window is checked on each tap, since this lambda can outlive it.
            if (!window)
                return;
            ToolSettingsServices toolServices{
                .workspace = *workspace,
                .installQueue = *queue,
                .revealPath =
                    [shell](QString path) { return shell->revealPathInFileManager(path); },
                .showSnackBar = snackBar,
                .toolPicture = &drawSetupToolPicture,
            };
            // openTaskDetails is wired only while the flow exists at tap time, and it checks the
            // flow again when called.
            if (install) {
                toolServices.openTaskDetails =
                    [install](const workspace::ToolInstallTaskPtr &task) {
                        if (install)
                            install->openTaskDetails(task);
                    };
            }
            if (git) {
                // With this guard, Git actions requested after the Git set-up is destroyed do
                // nothing.
                QPointer<GitSetup> guard = git;
                toolServices.configureGit = [guard] {
                    if (guard)
                        core::detach(guard->configureGit());
                };
                toolServices.showGitlabTokenInfo = [guard] {
                    if (guard)
                        core::detach(guard->showGitlabTokenInfo());
                };
            }
            core::detach(showToolSettings(window, std::move(toolServices), status));
        };
    }

    // The surface wraps the view and is returned parented to parent.
    auto *view = new DevSetupView(devSetupViewSources(controller, std::move(extras)));
    auto *surface = new core::PanelSurface(view, parent);
    surface->setObjectName(QStringLiteral("dev_setup_content"));
    // In line with the page title above it.
    surface->setContentsMargins(32, 4, 32, 24);
    // Either pane change can alter what the controller reports, so the view re-reads it; the
    // connections end when the view is destroyed.
    QObject::connect(&controller, &MainScaffoldController::workspacePaneChanged, view,
                     &DevSetupView::refresh);
    QObject::connect(&controller, &MainScaffoldController::tabPaneChanged, view,
                     &DevSetupView::refresh);
    // Connected only if the flow exists now; refresh then re-reads verifyingExecutables.
    if (install)
        QObject::connect(install, &InstallFlow::verifyingChanged, view, &DevSetupView::refresh);
    return surface;
}

} // namespace quorrel::main_window
