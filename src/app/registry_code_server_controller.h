#pragma once

#include "workspace/code_server_controller_port.h"

namespace quorrel::core {
class ServiceRegistry;
}

namespace quorrel::app {

// The workspace service's way to the code-server controller, which is registered after it: the
// controller is looked up at each call and only when it is registered; until then there is no
// shared folder and nothing to stop.
class RegistryCodeServerController final : public workspace::CodeServerControllerPort
{
public:
    explicit RegistryCodeServerController(core::ServiceRegistry &registry);

    QString sharedExtensionsDirectoryPath() const override;
    QCoro::Task<> stopAllLocal() override;

private:
    core::ServiceRegistry &m_registry;
};

} // namespace quorrel::app
