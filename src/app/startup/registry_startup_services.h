#pragma once

#include "startup_ports.h"

#include <memory>

namespace quorrel::core {
class ServiceRegistry;
}

namespace quorrel::app {

class AppPlatform;

// The start-up ports over the services in the registry, looked up at the first use of each, and
// over the platform seams of the program. Both must outlive this object.
class RegistryStartupServices final : public StartupServices
{
public:
    RegistryStartupServices(core::ServiceRegistry &registry, AppPlatform &platform);
    ~RegistryStartupServices() override;

    StartupSession &session() override;
    StartupVersionCheck &versionCheck() override;
    core::WorkspaceContextService &workspaceContext() override;
    StartupWorkspace &workspace() override;
    std::unique_ptr<StartupEditorTrust> makeEditorTrust() override;
    StartupRemoteDevelopment &remoteDevelopment() override;
    StartupSelfUpdate &selfUpdate() override;

    core::FileSystem &files() override;
    const core::Environment &environment() override;
    const core::PlatformInfo &platformInfo() override;

private:
    core::ServiceRegistry &m_registry;
    AppPlatform &m_platform;
    std::unique_ptr<StartupSession> m_session;
    std::unique_ptr<StartupVersionCheck> m_versionCheck;
    std::unique_ptr<StartupWorkspace> m_workspace;
    std::unique_ptr<StartupRemoteDevelopment> m_remoteDevelopment;
    std::unique_ptr<StartupSelfUpdate> m_selfUpdate;
};

} // namespace quorrel::app
