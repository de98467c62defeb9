#include "main_window/projects/projects_pane.h"

#include "main_window/workspace_pane.h"

namespace quorrel::main_window {

QWidget *buildProjectsPane(const MainWindowContext &, QWidget *parent)
{
    return buildSectionPlaceholder(DesktopSection::projects, parent);
}

} // namespace quorrel::main_window
