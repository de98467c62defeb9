#pragma once

#include "main_window/dev_setup/tool_settings_dialog.h"

#include <QStringList>

#include <QCoroTask>

class QWidget;

namespace quorrel::main_window {

// Whether there are versions to list: a version manager named by the metadata "manager", or
// asdf (no manager) with a plug-in named by "pluginName". asdf itself has none.
bool listsManagedToolVersions(const workspace::DeveloperToolStatus &status);

// Loads the tool's installed versions from the workspace and shows them in the versions dialog;
// completes when that has closed, or at once when there is nothing to list or the context has
// gone. A load that fails is logged and shows the snack bar "Could not load status." instead.
QCoro::Task<> showAsdfPluginVersions(QWidget *context, ToolSettingsServices services,
                                     workspace::DeveloperToolStatus status);

// The versions dialog for versions already loaded: the tool's title and hint, the versions as
// chips in their order (a muted box when there are none) and Close.
QCoro::Task<> showToolVersionsDialog(QWidget *context, workspace::DeveloperToolStatus status,
                                     QStringList versions, ToolPicture picture);

} // namespace quorrel::main_window
