#pragma once

class QWidget;

namespace quorrel::core {
class ServiceRegistry;
}

namespace quorrel::app {

class AppPlatform;

// The stand-alone settings screen of the route "/settings" over the services of the registry and
// the platform's seams, both of which must outlive it. Logging out replaces the route through
// the root navigator. Throws what a missing service throws.
QWidget *makeRegistrySettingsScreen(core::ServiceRegistry &registry, AppPlatform &platform);

} // namespace quorrel::app
