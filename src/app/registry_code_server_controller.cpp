/*
 * Forwards to the registry's code-server controller service only once that service is registered,
 * so it can be built before the service exists.
 */
#include "registry_code_server_controller.h"

#include "core/service_registry.h"
#include "remote/code_server_controller.h"

namespace quorrel::app {

RegistryCodeServerController::RegistryCodeServerController(core::ServiceRegistry &registry)
    : m_registry(registry)
{}

QString RegistryCodeServerController::sharedExtensionsDirectoryPath() const
{
    // Before registration the path is empty, and stopAllLocal finishes at once without doing
    // anything.
    if (!m_registry.isRegistered<remote::CodeServerControllerService>())
        return {};
    return m_registry.get<remote::CodeServerControllerService>().sharedExtensionsDirectoryPath();
}

QCoro::Task<> RegistryCodeServerController::stopAllLocal()
{
    if (!m_registry.isRegistered<remote::CodeServerControllerService>())
        co_return;
    co_await m_registry.get<remote::CodeServerControllerService>().stopAllLocal();
}

} // namespace quorrel::app
