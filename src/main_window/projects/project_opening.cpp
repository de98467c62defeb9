/*
 * Connects the window to ProjectOpeningController. The constructor gathers the host's workspace,
 * launch, shell, GitLab and session parts into the services adapter. It adds the system clipboard
 * and a Port that shows the window's dialogs and snack bars, then hands all of them to the
 * controller by reference. The three ProjectActions entry points only forward to the controller.
 */
#include "main_window/projects/project_opening.h"

#include "main_window/clipboard_port.h"
#include "main_window/install/install_flow.h"
#include "main_window/install/install_tool_dialog.h"
#include "main_window/main_scaffold.h"
#include "main_window/main_window_parts.h"
#include "main_window/projects/project_details_dialog.h"
#include "main_window/projects/project_membership_dialog.h"
#include "main_window/projects/project_opening_controller.h"
#include "main_window/projects/project_opening_services.h"

#include "core/ui/snack_bar_host.h"

#include <QPointer>

namespace quorrel::main_window {

// The dialogs over the window and its snack bars.
class ProjectOpening::Port final : public ProjectOpeningPort
{
public:
    // Window and snack bars are held by QPointer, so once either is deleted the calls below see
    // null instead of a dangling pointer.
    explicit Port(const MainWindowContext &context)
        : m_window(&context.window)
        , m_snackBars(&context.snackBars)
        , m_images(context.parts.images.get())
    {}

    void showSnackBar(QString message) override
    {
        // The message is dropped when there is no snack bar host.
        if (m_snackBars)
            m_snackBars->showSnackBar(message);
    }

    QCoro::Task<std::optional<MissingDevToolsDialogResult>>
    showMissingDevTools(QList<workspace::DeveloperToolStatus> missingTools,
                        MissingDevToolsDialogOptions options) override
    {
        // The QPointer is read once before the await, so a deleted window hands the dialog a null
        // context.
        QWidget *context = m_window;
        co_return co_await showMissingDevToolsDialog(context, missingTools, options);
    }

    QCoro::Task<std::optional<bool>> showMembershipRequired(QString projectName) override
    {
        QWidget *context = m_window;
        co_return co_await showProjectMembershipRequiredDialog(context, projectName);
    }

    QCoro::Task<bool> showCloneProgress(QString title,
                                        workspace::ToolInstallSession session) override
    {
        QWidget *context = m_window;
        // With no window the clone counts as not done.
        if (!context)
            co_return false;
        co_return co_await showInstallToolDialog(context, title, session);
    }

    QCoro::Task<std::optional<ProjectDetailsAction>>
    showProjectDetails(std::shared_ptr<ProjectDetailsState> state) override
    {
        QWidget *context = m_window;
        core::ImageLoader *images = m_images;
        co_return co_await showProjectDetailsDialog(context, state, images);
    }

private:
    QPointer<QWidget> m_window;
    QPointer<core::SnackBarHost> m_snackBars;
    core::ImageLoader *m_images;
};

ProjectOpening::ProjectOpening(const MainWindowContext &context, QObject *parent)
    : QObject(parent)
{
    // The controller keeps a reference to the install flow, so it must exist.
    Q_ASSERT(context.parts.install);
    ProjectOpeningServiceParts parts;
    parts.workspace = context.host.developerWorkspace;
    parts.launch = context.host.projectLaunch;
    parts.shell = context.host.platformShell;
    parts.gitlab = context.host.gitlab;
    parts.session = context.host.session;
    m_services = std::make_unique<ProjectOpeningServiceAdapter>(parts);
    m_clipboard = std::make_unique<SystemClipboard>();
    m_port = std::make_unique<Port>(context);
    // Built last, because the controller keeps references to the services, install flow, port and
    // clipboard. Being declared last, it is also destroyed first, before anything it refers to.
    m_controller = std::make_unique<ProjectOpeningController>(
        context.controller, *m_services, *context.parts.install, *m_port, *m_clipboard);
}

// Defined here, where Port is a complete type, as the unique_ptr's deleter requires.
ProjectOpening::~ProjectOpening() = default;

QCoro::Task<> ProjectOpening::openProjectWithDefaultTool(workspace::WorkspaceProject project)
{
    // Returns the controller's task itself; this function is not a coroutine.
    return m_controller->openProjectWithDefaultTool(std::move(project));
}

QCoro::Task<> ProjectOpening::openProjectDetails(workspace::WorkspaceProject project)
{
    return m_controller->openProjectDetails(std::move(project));
}

QCoro::Task<> ProjectOpening::openProjectFromDeepLink(core::PlatformAppDeepLink link)
{
    return m_controller->openProjectFromDeepLink(std::move(link));
}

} // namespace quorrel::main_window
