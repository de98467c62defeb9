#pragma once

#include "workspace/tool_install_queue.h"

#include <QCoroTask>

#include <functional>

class QWidget;

namespace quorrel::main_window {

// What the queue dialog and the task details reach outside the queue.
struct InstallQueueViewServices
{
    // The file manager on the debug report; false when it could not be shown.
    std::function<QCoro::Task<bool>(QString path)> revealInFileManager;
    // The Docker Desktop banner's button; may be empty.
    std::function<void()> openDockerDesktop;
    std::function<void(QString message)> showSnackBar;
};

// The queue dialog ("Downloads & installations"); a row's tap closes it and opens the details.
// SEAM: the queue views work replaces the bodies.
QCoro::Task<> openInstallQueueDialog(QWidget *context, workspace::ToolInstallQueueService &queue,
                                     InstallQueueViewServices services);
// One task's details; keeps showing the task after it has left the queue. Returns when closed.
QCoro::Task<> openInstallTaskDetails(QWidget *context, workspace::ToolInstallQueueService &queue,
                                     workspace::ToolInstallTaskPtr task,
                                     InstallQueueViewServices services);

} // namespace quorrel::main_window
