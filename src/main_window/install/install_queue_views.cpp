#include "main_window/install/install_queue_views.h"

namespace quorrel::main_window {

QCoro::Task<> openInstallQueueDialog(QWidget *, workspace::ToolInstallQueueService &,
                                     InstallQueueViewServices)
{
    co_return;
}

QCoro::Task<> openInstallTaskDetails(QWidget *, workspace::ToolInstallQueueService &,
                                     workspace::ToolInstallTaskPtr, InstallQueueViewServices)
{
    co_return;
}

} // namespace quorrel::main_window
