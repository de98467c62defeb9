#include "main_window/projects/project_opening.h"

#include "core/logging/kx_logger.h"

namespace quorrel::main_window {

ProjectOpening::ProjectOpening(const MainWindowContext &, QObject *parent)
    : QObject(parent)
{}

ProjectOpening::~ProjectOpening() = default;

QCoro::Task<> ProjectOpening::openProjectWithDefaultTool(workspace::WorkspaceProject project)
{
    core::KxLogger::info(QStringLiteral("[Projects] open %1 not available yet").arg(project.id));
    co_return;
}

QCoro::Task<> ProjectOpening::openProjectDetails(workspace::WorkspaceProject)
{
    co_return;
}

QCoro::Task<> ProjectOpening::openProjectFromDeepLink(core::PlatformAppDeepLink)
{
    co_return;
}

} // namespace quorrel::main_window
