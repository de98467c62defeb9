#pragma once

#include "workspace/tool_install_queue.h"

#include <QCoroTask>

#include <functional>

class QWidget;

namespace quorrel::main_window {

// The modal progress of one long operation run outside the queue (Git set-up, clone): steps,
// percentage, log, cancel with confirmation. Clicks outside and Escape do nothing. True after a
// success (it then closes by itself); false when closed after a failure or cancel.
// openDockerDesktop is the Docker Desktop request's button; may be empty.
// SEAM: the install dialog work replaces the body.
QCoro::Task<bool> showInstallToolDialog(QWidget *context, QString title,
                                        workspace::ToolInstallSession session,
                                        std::function<void()> openDockerDesktop = {});

// "Cancel installation of <name>?": true only when confirmed.
QCoro::Task<bool> confirmInstallCancel(QWidget *context, QString name);

} // namespace quorrel::main_window
