#pragma once

#include <QCoroTask>

class QWidget;

namespace quorrel::main_window {

class MainScaffoldController;
struct MainWindowContext;
struct ProjectsViewSources;

// The projects section's view inside its workspace pane.
QWidget *buildProjectsPane(const MainWindowContext &context, QWidget *parent);

// What the projects view reads and does in this window.
ProjectsViewSources projectsViewSources(const MainWindowContext &context);

// Reloads the organisations and the selected organisation's projects, then the snapshot
// quietly; one reload at a time, failures swallowed.
QCoro::Task<> reloadProjectList(MainScaffoldController &controller);
// Offers to open the web app's project wizard in the browser.
QCoro::Task<> openCreateProjectInPlatform(MainScaffoldController &controller);

} // namespace quorrel::main_window
