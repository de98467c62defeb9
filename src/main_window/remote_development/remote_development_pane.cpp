#include "main_window/remote_development/remote_development_pane.h"

#include "main_window/workspace_pane.h"

namespace quorrel::main_window {

QWidget *buildRemoteDevelopmentPane(const MainWindowContext &, QWidget *parent)
{
    return buildSectionPlaceholder(DesktopSection::remoteDevelopment, parent);
}

} // namespace quorrel::main_window
