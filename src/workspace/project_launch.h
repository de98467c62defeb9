#pragma once

#include "core/async/lifetime_guard.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

namespace quorrel::core {
class Clock;
class Environment;
class FileSystem;
class ProcessRunner;
class UrlOpener;
} // namespace quorrel::core

namespace quorrel::workspace {

class ExecutableResolver;

// How long a .cmd or .bat launcher may take to hand the folder to its editor.
inline constexpr std::chrono::milliseconds editorLauncherTimeLimit = std::chrono::seconds(60);

// Opens a project folder in a tool: an editor, an AI command-line tool in a console of its own,
// or an AI desktop app through its link. Before an editor or command-line tool starts, the
// editors' trust prompt is turned off (EditorTrustSettingsService). The collaborators must
// outlive the object, and the object every task it returned.
//
//     const bool opened = co_await launch.launchToolForProject(u"cursor"_s, project.workspaceRoot);
//
// Every path answers false instead of failing, logged: a blank or missing folder, no executable,
// a desktop app that is not installed, a launcher line cmd.exe would not take literally, a
// failed start or a non-zero exit.
class ProjectLaunch final
{
public:
    ProjectLaunch(ExecutableResolver &resolver, core::ProcessRunner &processes,
                  core::FileSystem &files, const core::Environment &environment,
                  core::Clock &clock, core::UrlOpener &urlOpener);
    ProjectLaunch(const ProjectLaunch &) = delete;
    ProjectLaunch &operator=(const ProjectLaunch &) = delete;

    // "claude-desktop" and "codex-desktop" open their app's link; "claude" and "codex" start in
    // a console; any other key starts as an editor with its trust arguments before the folder.
    QCoro::Task<bool> launchToolForProject(QString toolId, QString folder);
    // True when the app is installed and its link was handed to the UrlOpener.
    QCoro::Task<bool> launchDesktopAppForProject(QString toolId, QString folder);
    // Windows: the npm launcher USERPROFILE\AppData\Roaming\npm\<id>.cmd when it exists, else the
    // resolver's executable. Elsewhere the resolver's executable.
    QCoro::Task<std::optional<QString>> resolveInteractiveExecutable(QString toolId);

    // The desktop app's link for an absolute folder (percent-encoded as a URI component); empty
    // for another key.
    static QString desktopAppLink(const QString &toolId, const QString &absoluteFolder);

private:
    // The console tool started in the folder; false when that did not happen.
    bool launchInteractiveTool(const QString &folder, const QString &executable);
    QCoro::Task<bool> launchEditor(QString executable, QString toolId, QString folder);
    // The absolute folder when it exists; none (logged) otherwise.
    std::optional<QString> existingFolder(const QString &folder) const;

    ExecutableResolver &m_resolver;
    core::ProcessRunner &m_processes;
    core::FileSystem &m_files;
    const core::Environment &m_environment;
    core::Clock &m_clock;
    core::UrlOpener &m_urlOpener;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::workspace
