#pragma once

class QWidget;

namespace quorrel::main_window {

struct MainWindowContext;

// The projects section's view inside its workspace pane.
// SEAM: the projects view work replaces the body.
QWidget *buildProjectsPane(const MainWindowContext &context, QWidget *parent);

} // namespace quorrel::main_window
