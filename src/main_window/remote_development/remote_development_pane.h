#pragma once

class QWidget;

namespace quorrel::main_window {

struct MainWindowContext;

// The remote-development section's view inside its workspace pane.
// SEAM: the remote-development section work replaces the body.
QWidget *buildRemoteDevelopmentPane(const MainWindowContext &context, QWidget *parent);

} // namespace quorrel::main_window
