/*
 * Holds the immutable workspace context; the constructor moves each optional it receives into its
 * member.
 */
#include "workspace_context.h"

namespace quorrel::core {

// The optionals are taken by value and moved, so callers passing temporaries or std::move pay for
// no copy of the strings.
WorkspaceContext::WorkspaceContext(WorkspaceRuntimeMode mode,
                                   std::optional<QString> workspacePlatformId,
                                   std::optional<QString> backendUrl,
                                   std::optional<QString> agentTokenPath,
                                   std::optional<QString> bootstrapTokenPath)
    : m_mode(mode)
    , m_workspacePlatformId(std::move(workspacePlatformId))
    , m_backendUrl(std::move(backendUrl))
    , m_agentTokenPath(std::move(agentTokenPath))
    , m_bootstrapTokenPath(std::move(bootstrapTokenPath))
{
}

} // namespace quorrel::core
