#pragma once

#include "workspace_context.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorrel::core {

class FileSystem;
class PlatformPaths;

// Decides once per process whether the program runs locally or in a cloud workspace, from the
// launch argument "--workspace-mode" and the context file that a workspace places in the
// platform folder ("olmuth" under the roaming application data folder), next to its two token
// files. The program never writes those files.
class WorkspaceContextService final
{
public:
    WorkspaceContextService(FileSystem &files, PlatformPaths &paths);
    WorkspaceContextService(const WorkspaceContextService &) = delete;
    WorkspaceContextService &operator=(const WorkspaceContextService &) = delete;

    // Call before the first load: the mode is decided there.
    void parseLaunchArguments(const QStringList &arguments);
    bool workspaceModeRequested() const { return m_workspaceModeRequested; }

    // The context, read at the first call and returned again afterwards. A context file that is
    // missing, unreadable, no valid JSON or no object counts as absent; it is never reported.
    QCoro::Task<WorkspaceContext> load();

    // The backend base address resolved at the first call (WorkspaceBackendUrl::resolve with the
    // context); later calls return it whatever they pass.
    QCoro::Task<QString> apiBackendUrl(QString builtInUrl);

private:
    // The file's path in the platform folder; none when the roaming folder is unknown, so nothing
    // is ever looked for relative to the working folder or a drive root.
    std::optional<QString> platformConfigPath(const QString &fileName) const;
    WorkspaceContext readContext() const;

    FileSystem &m_files;
    PlatformPaths &m_paths;
    bool m_workspaceModeRequested = false;
    std::optional<WorkspaceContext> m_context;
    std::optional<QString> m_backendUrl;
};

} // namespace quorrel::core
