#pragma once

#include "main_window/main_window_actions.h"

#include <QObject>

namespace quorrel::main_window {

struct MainWindowContext;

// Opening a project in a launch tool, cloning it first when it has no folder, and the project
// details dialog with its actions.
// SEAM: the projects work replaces this.
class ProjectOpening final : public QObject, public ProjectActions
{
    Q_OBJECT
public:
    explicit ProjectOpening(const MainWindowContext &context, QObject *parent = nullptr);
    ~ProjectOpening() override;

    QCoro::Task<> openProjectWithDefaultTool(workspace::WorkspaceProject project) override;
    QCoro::Task<> openProjectDetails(workspace::WorkspaceProject project) override;
    QCoro::Task<> openProjectFromDeepLink(core::PlatformAppDeepLink link) override;
};

} // namespace quorrel::main_window
