#pragma once

#include "app_launch.h"

#include <QCoroTask>

namespace quorrel::core {
class ServiceRegistry;
}

namespace quorrel::app {

class AppPlatform;

// The start of the program in the engine's view, inside the crash-report wrapper: registers the
// services; then, in a cloud workspace, takes over its session and starts local remote
// development, or else sets up the tray (neither stops the start when it fails); then fills the
// view with the root view, which opens on the start-up screen. Completes when the root view is
// in place. When the registration fails, the failure is logged
// and reported and the program ends with exit code 1 through the platform's exit operation:
// without its services it has nothing to show. The platform and the registry must outlive the
// program's views.
QCoro::Task<> startApplication(AppLaunch launch, AppPlatform &platform,
                               core::ServiceRegistry &registry);

} // namespace quorrel::app
