#pragma once

#include "workspace/project_launch_tools.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

class QWidget;

namespace quorrel::main_window {

// The default-tool dialog over the context's window: one tile per tool, the current default
// chosen at first (none when it is not among them). The chosen tool id on Save; none on Cancel,
// a click outside or Escape.
QCoro::Task<std::optional<QString>>
showDefaultToolDialog(QWidget *context, QList<workspace::ProjectLaunchToolOption> tools,
                      QString current);

// Tells that nothing listens on the RDP port; completes when closed.
QCoro::Task<> showRdpPortClosedDialog(QWidget *context, int port);

} // namespace quorrel::main_window
