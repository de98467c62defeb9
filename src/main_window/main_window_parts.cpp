/*
 * Builds the window's parts from one shared context in the order the header lists them, image
 * loader first, and ends them last-made first. The destructor is defined here because the owned
 * types are only forward-declared in the header.
 */
#include "main_window/main_window_parts.h"

#include "main_window/git_setup/git_setup.h"
#include "main_window/install/install_flow.h"
#include "main_window/main_scaffold.h"
#include "main_window/projects/project_opening.h"

#include "core/ui/image_loader.h"

namespace quorrel::main_window {

MainWindowParts::MainWindowParts() = default;

MainWindowParts::~MainWindowParts()
{
    projects.reset();
    git.reset();
    install.reset();
    images.reset();
}

void MainWindowParts::build(const MainWindowContext &context)
{
    images = std::make_unique<core::ImageLoader>(context.host.http);
    install = std::make_unique<InstallFlow>(context);
    git = std::make_unique<GitSetup>(context);
    // The install flow gets a plain pointer to the Git set-up made just above; ownership stays in
    // this struct.
    install->setGitSetup(git.get());
    projects = std::make_unique<ProjectOpening>(context);
}

} // namespace quorrel::main_window
