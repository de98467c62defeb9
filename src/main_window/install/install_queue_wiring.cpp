/*
 * Turns the main window's context into the callbacks that the install-queue dialog and the task
 * details use to reach the file manager, Docker Desktop and the snack bar, and hands out the
 * window's install queue. A null host service leaves its callback empty, while the snack bar
 * callback is always set.
 */
#include "main_window/install/install_queue_wiring.h"

#include "main_window/main_scaffold.h"
#include "main_window/main_window_parts.h"

#include "account/support_debug_service.h"
#include "core/async/detached_task.h"
#include "core/logging/kx_logger.h"
#include "core/ui/snack_bar_host.h"
#include "workspace/developer_workspace_service.h"

using namespace Qt::Literals::StringLiterals;

namespace quorrel::main_window {

namespace {

QCoro::Task<> revealDockerDesktop(workspace::DeveloperWorkspaceService *workspace)
{
    // Its answer changes nothing here: the dialog stays until Docker is ready.
    try {
        QCoro::Task<bool> revealing = workspace->revealDockerDesktopOnWindows();
        const bool started = co_await revealing;
        if (!started)
            core::KxLogger::info(u"[Install] Docker Desktop was not started"_s);
    } catch (...) {
        // Any exception is caught and logged, so the detached task ends quietly instead of passing
        // the error on.
        core::KxLogger::dropped(u"[Install] Docker Desktop was not brought forward"_s);
    }
}

} // namespace

InstallQueueViewServices installQueueViewServices(const MainWindowContext &context)
{
    InstallQueueViewServices services;
    if (account::SupportDebugService *support = context.host.supportDebug) {
        services.revealInFileManager = [support](QString path) {
            return support->revealInFileManager(std::move(path));
        };
    }
    if (workspace::DeveloperWorkspaceService *workspace = context.host.developerWorkspace)
        services.openDockerDesktop = [workspace] { core::detach(revealDockerDesktop(workspace)); };
    core::SnackBarHost *snackBars = &context.snackBars;
    services.showSnackBar = [snackBars](const QString &message) {
        snackBars->showSnackBar(message);
    };
    return services;
}

workspace::ToolInstallQueueService &windowInstallQueue(const MainWindowContext &context)
{
    return context.controller.installQueue();
}

} // namespace quorrel::main_window
