#pragma once

#include "main_window/install/install_queue_views.h"

namespace quorrel::main_window {

struct MainWindowContext;

// The queue views' outside services in a window: the support service's file manager for debug
// reports, Docker Desktop through the workspace service, the window's snack bars.
InstallQueueViewServices installQueueViewServices(const MainWindowContext &context);
// The program's queue as the window holds it.
workspace::ToolInstallQueueService &windowInstallQueue(const MainWindowContext &context);

} // namespace quorrel::main_window
