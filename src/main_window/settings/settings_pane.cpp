#include "main_window/settings/settings_pane.h"

#include "main_window/main_window_parts.h"
#include "main_window/workspace_pane.h"

namespace quorrel::main_window {

QWidget *buildSettingsPane(const MainWindowContext &context, QWidget *parent)
{
    return new SettingsPane(context.controller, parent);
}

} // namespace quorrel::main_window
