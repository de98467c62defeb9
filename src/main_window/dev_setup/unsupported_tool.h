#pragma once

#include "workspace/developer_tool_status.h"

#include <QCoroTask>

class QWidget;

namespace quorrel::main_window {

// Explains why the tool cannot be used on this platform (its localised info text, which names
// the reason) and completes once the dialog has closed; at once when the context has gone.
// The install flow shows it instead of installing such a tool.
QCoro::Task<> explainUnsupportedTool(QWidget *context, workspace::DeveloperToolStatus status);

} // namespace quorrel::main_window
