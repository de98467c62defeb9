#pragma once

#include <QString>

#include <optional>

namespace quorrel::core {

// Local: the program runs on the developer's own computer. Workspace: it runs inside a cloud
// workspace of the platform.
enum class WorkspaceRuntimeMode { local, workspace };

// Where and for which workspace the program runs. Immutable; the default is the local context,
// which has none of the optional values.
class WorkspaceContext final
{
public:
    WorkspaceContext() = default;
    WorkspaceContext(WorkspaceRuntimeMode mode, std::optional<QString> workspacePlatformId,
                     std::optional<QString> backendUrl, std::optional<QString> agentTokenPath,
                     std::optional<QString> bootstrapTokenPath);

    static WorkspaceContext local() { return {}; }

    WorkspaceRuntimeMode mode() const { return m_mode; }
    bool isWorkspace() const { return m_mode == WorkspaceRuntimeMode::workspace; }
    // The platform's id of this workspace.
    const std::optional<QString> &workspacePlatformId() const { return m_workspacePlatformId; }
    // The backend base address the workspace names.
    const std::optional<QString> &backendUrl() const { return m_backendUrl; }
    // Paths of "workspace-agent.token" and "workspace-bootstrap.token".
    const std::optional<QString> &agentTokenPath() const { return m_agentTokenPath; }
    const std::optional<QString> &bootstrapTokenPath() const { return m_bootstrapTokenPath; }

    bool operator==(const WorkspaceContext &other) const = default;

private:
    WorkspaceRuntimeMode m_mode = WorkspaceRuntimeMode::local;
    std::optional<QString> m_workspacePlatformId;
    std::optional<QString> m_backendUrl;
    std::optional<QString> m_agentTokenPath;
    std::optional<QString> m_bootstrapTokenPath;
};

} // namespace quorrel::core
