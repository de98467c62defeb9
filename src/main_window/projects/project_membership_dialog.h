#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace quorrel::main_window {

// "Become a project member first" before a clone the user may not make: true for "Open project
// in the web", false for Cancel or the close icon, none when closed beside it (or the context
// went away).
QCoro::Task<std::optional<bool>> showProjectMembershipRequiredDialog(QWidget *context,
                                                                     QString projectName);

} // namespace quorrel::main_window
