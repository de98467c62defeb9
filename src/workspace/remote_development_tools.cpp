/*
 * Works out which tools a project needs for remote development and which of them are still
 * missing. The key list always starts with code-server and the editor extension, followed by each
 * key of executablesForProject(project, false) not already listed. Each key is looked up in the
 * snapshot. A key the snapshot does not know becomes a placeholder only when it is one of those
 * two leading keys; any other unknown key is dropped. The missing entries come back sorted by
 * name.
 */
#include "remote_development_tools.h"

#include "project_tool_requirements.h"
#include "workspace_model.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quorrel::workspace {

namespace {

const QString codeServerKey = u"code-server"_s;
const QString extensionKey = u"olmuth-extension"_s;

// A placeholder is optional, installable and not flagged for attention, so it lists the tool
// without marking the project as blocked.
DeveloperToolStatus placeholder(QString name, QString executable, QString installLabel,
                                QString installHint)
{
    DeveloperToolStatus status;
    status.name = std::move(name);
    status.executable = std::move(executable);
    status.category = DeveloperToolCategory::ide;
    status.installLabel = std::move(installLabel);
    status.installed = false;
    status.versionLabel = u"Nicht geprüft"_s;
    status.installHint = std::move(installHint);
    status.required = false;
    status.installEnabled = true;
    status.needsAttention = false;
    return status;
}

} // namespace

DeveloperToolStatus codeServerPlaceholderStatus()
{
    return placeholder(u"Code-Server"_s, codeServerKey, u"Code-Server installieren"_s,
                       u"Startet VS Code im Browser für die lokale Remote-Entwicklung pro Projekt"_s);
}

DeveloperToolStatus editorExtensionPlaceholderStatus()
{
    return placeholder(u"Trelvix Extension"_s, extensionKey, u"Extension installieren"_s,
                       u"VS-Code-Extension für Projekt-Workflows in VS Code, Cursor, Antigravity "
                       u"und Code-Server"_s);
}

QStringList
ProjectToolRequirements::remoteDevelopmentExecutablesForProject(const WorkspaceProject &project)
{
    // Both fixed keys go first, so a project executable with the same key is not added a second
    // time.
    QStringList keys{codeServerKey, extensionKey};
    for (const QString &key : executablesForProject(project, false)) {
        if (!keys.contains(key))
            keys.append(key);
    }
    return keys;
}

QList<DeveloperToolStatus> ProjectToolRequirements::missingRemoteDevelopmentToolsForProject(
    const DeveloperWorkspaceSnapshot &snapshot, const WorkspaceProject &project)
{
    QList<DeveloperToolStatus> missing;
    for (const QString &key : remoteDevelopmentExecutablesForProject(project)) {
        const std::optional<DeveloperToolStatus> status = snapshot.toolByExecutable(key);
        if (status) {
            // A tool that is not marked installed but has an update available counts as present
            // and is left out.
            if (!status->installed && !status->hasUpdateAvailable())
                missing.append(*status);
        } else if (key == codeServerKey) {
            missing.append(codeServerPlaceholderStatus());
        } else if (key == extensionKey) {
            missing.append(editorExtensionPlaceholderStatus());
        }
    }
    // The sort is case-sensitive, so "Z…" sorts before "a…". Because it is stable, entries with
    // equal names keep their key order.
    std::stable_sort(missing.begin(), missing.end(),
                     [](const DeveloperToolStatus &a, const DeveloperToolStatus &b) {
                         return QString::compare(a.name, b.name, Qt::CaseSensitive) < 0;
                     });
    return missing;
}

} // namespace quorrel::workspace
