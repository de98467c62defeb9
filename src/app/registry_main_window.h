#pragma once

class QWidget;

namespace quorrel::core {
class ServiceRegistry;
}

namespace quorrel::app {

class AppPlatform;

// The main window of the route "/home" over the services of the registry and the platform's
// seams, both of which must outlive it. Its routes go through the root navigator, and the
// snapshots it commits reach the workspace agent. Throws what a missing service throws.
QWidget *makeRegistryMainWindow(core::ServiceRegistry &registry, AppPlatform &platform);

} // namespace quorrel::app
