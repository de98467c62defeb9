#pragma once

#include "main_window/dev_setup/tool_settings_dialog.h"

#include <QCoroTask>

class QWidget;

namespace quorrel::main_window {

// Asks whether to uninstall the tool. True only for the Uninstall button; Cancel, a click
// outside, Escape or a context that went away answer false.
QCoro::Task<bool> confirmToolUninstall(QWidget *context, workspace::DeveloperToolStatus status);

// Queues the tool's removal and says so in a notification whose activation opens the task's
// details; returns the task the queue holds for the tool. While a task of the same tool is
// queued or running the queue hands that one back instead; when it is no removal (an install,
// an update) the notification says the tool is already in the queue, under that task's name,
// rather than claiming a removal was queued. Nothing, and null, once the context has gone.
workspace::ToolInstallTaskPtr uninstallTool(QWidget *context, const ToolSettingsServices &services,
                                            const workspace::DeveloperToolStatus &status);

} // namespace quorrel::main_window
