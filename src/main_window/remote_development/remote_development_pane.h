#pragma once

class QWidget;

namespace quorrel::main_window {

struct MainWindowContext;

// The remote-development section's view inside its workspace pane: the section over the
// program's remote-development services, following the snapshot holder and the services'
// notifications. Without the services in the host, the section's placeholder.
QWidget *buildRemoteDevelopmentPane(const MainWindowContext &context, QWidget *parent);

} // namespace quorrel::main_window
