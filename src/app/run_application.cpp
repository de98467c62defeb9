// The application entry the engine's glue calls. Kept apart from the start itself, which tests
// run with their own platform: only this file builds the parts that need the engine's channels.
#include "app_launch.h"
#include "app_platform.h"
#include "application_start.h"
#include "deep_links/channel_deep_link_source.h"
#include "engine/engine_channel.h"
#include "engine/event_errors.h"
#include "engine/plugin_url_opener.h"

#include "core/async/detached_task.h"
#include "core/service_registry.h"

#include <memory>

namespace quorrel::app {

void runApplication(const AppLaunch &launch)
{
    reportEventErrorsAsUncaught();
    // Deliberately leaked, like the registry: the services hold the seams until the process
    // ends and must not see them torn down by static destructors.
    static AppPlatform *platform = [&launch] {
        auto channel = std::make_shared<const EngineChannel>(launch.messenger);
        return AppPlatform::createSystem(std::make_unique<PluginUrlOpener>(std::move(channel)),
                                         std::make_unique<ChannelDeepLinkSource>(launch.messenger),
                                         launch.rootWidget)
            .release();
    }();
    core::detach(startApplication(launch, *platform, core::ServiceRegistry::instance()));
}

} // namespace quorrel::app
