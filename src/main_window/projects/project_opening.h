#pragma once

#include "main_window/main_window_actions.h"

#include <QObject>

#include <memory>

namespace quorrel::main_window {

class ClipboardPort;
class ProjectOpeningController;
class ProjectOpeningServices;
struct MainWindowContext;

// Opening a project in a launch tool, cloning it first when it has no folder, and the project
// details dialog with its actions: the window's side of ProjectOpeningController.
class ProjectOpening final : public QObject, public ProjectActions
{
    Q_OBJECT
public:
    // Needs the install flow of the context's parts (the Git Bash guard before a clone).
    explicit ProjectOpening(const MainWindowContext &context, QObject *parent = nullptr);
    ~ProjectOpening() override;

    QCoro::Task<> openProjectWithDefaultTool(workspace::WorkspaceProject project) override;
    QCoro::Task<> openProjectDetails(workspace::WorkspaceProject project) override;
    QCoro::Task<> openProjectFromDeepLink(core::PlatformAppDeepLink link) override;

    ProjectOpeningController &controller() { return *m_controller; }

private:
    class Port;

    std::unique_ptr<ProjectOpeningServices> m_services;
    std::unique_ptr<ClipboardPort> m_clipboard;
    std::unique_ptr<Port> m_port;
    std::unique_ptr<ProjectOpeningController> m_controller;
};

} // namespace quorrel::main_window
