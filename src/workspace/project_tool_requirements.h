#pragma once

#include "developer_tool_status.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace quorrel::workspace {

struct DeveloperWorkspaceSnapshot;
struct WorkspaceProject;

// Which developer tools a project needs on this computer, from the components the backend lists
// for it. Requirements are executable keys in the order of first insertion, without repeats.
// The key "nvm-nodejs" names the Node.js set-up through nvm; no tool status carries it.
class ProjectToolRequirements final
{
public:
    ProjectToolRequirements() = delete;

    // "git" and "zv", then the executables of each component's stack (its own tech stack, else
    // the default stack of its type; no components count as one app on "flutter"); with
    // recommendations also "chrome", "olmuth-extension" and, when an app component exists,
    // "android-sdk".
    static QStringList executablesForProject(const WorkspaceProject &project,
                                             bool includeRecommended = true);
    // The snapshot's first status for each required key (recommendations left out), sorted by
    // name (case-sensitive); keys without a status are skipped.
    static QList<DeveloperToolStatus> toolsForProject(const DeveloperWorkspaceSnapshot &snapshot,
                                                      const WorkspaceProject &project);
    // Of toolsForProject, those neither installed nor with an update available.
    static QList<DeveloperToolStatus>
    missingToolsForProject(const DeveloperWorkspaceSnapshot &snapshot,
                           const WorkspaceProject &project);

    // "code-server" and "olmuth-extension", then the required keys (recommendations left out),
    // each at its first position.
    static QStringList remoteDevelopmentExecutablesForProject(const WorkspaceProject &project);
    // For each of those keys, the snapshot's first status when it is neither installed nor has
    // an update available, or the placeholder of code-server and of the editor extension when
    // the snapshot has no status for them; sorted by name (case-sensitive).
    static QList<DeveloperToolStatus>
    missingRemoteDevelopmentToolsForProject(const DeveloperWorkspaceSnapshot &snapshot,
                                            const WorkspaceProject &project);

    // The stack a component of this type uses when it names none.
    static QString defaultStackForComponentType(const QString &componentType);
    // The executables of a stack on this platform, in install order.
    static QStringList stackExecutables(const QString &stack, const QString &componentType);
};

} // namespace quorrel::workspace
