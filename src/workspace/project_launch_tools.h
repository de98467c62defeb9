#pragma once

#include "executable_resolver.h"

#include "core/async/lifetime_guard.h"

#include <QCoroTask>
#include <QLatin1String>
#include <QList>
#include <QString>

#include <optional>

namespace quorrel::core {
class Environment;
class FileSystem;
class PreferencesStore;
class ProcessRunner;
} // namespace quorrel::core

namespace quorrel::workspace {

class GitTool;
class ToolStatusCache;

// A tool a project can be opened with.
struct ProjectLaunchToolOption
{
    QString label;
    QString executable; // the key of the tool's DeveloperToolStatus
    QString iconAsset;  // among the program's assets

    bool operator==(const ProjectLaunchToolOption &other) const = default;
};

// The eight options, in the order of every list of options.
const QList<ProjectLaunchToolOption> &projectLaunchToolOptions();

// Where the user's default launch tool is kept; "cursor" counts when nothing is stored.
inline constexpr QLatin1String defaultProjectToolPreferenceKey{"platform_default_project_tool"};

// "D:\Work\shop" → "/d/Work/shop"; backslashes become "/", anything without a drive letter
// stays as it is ("\\server\share" → "//server/share").
QString toGitBashPath(const QString &windowsPath);
// The PATH refresh, the change into the folder (the shell ends when it cannot enter it) and an
// interactive bash, joined with "; ".
QString windowsTerminalLaunchScript(const QString &gitBashFolder);

// The path made absolute by the rules' path syntax: relative paths are taken from this program's
// working folder. Empty for a blank path.
QString absoluteFolderPath(const QString &path, ExecutableSearchRules rules);

// The launch tools offered on this computer, the user's default among them, and terminals in a
// folder. The collaborators must outlive the object, and the object every task it returned.
//
//     tools.loadDefaultProjectTool();
//     const QList<ProjectLaunchToolOption> offered = co_await tools.installedProjectLaunchTools();
//     const bool opened = co_await tools.openPathInTerminal(project.workspaceRoot);
class ProjectLaunchTools final
{
public:
    ProjectLaunchTools(ExecutableResolver &resolver, GitTool &git, ToolStatusCache &statusCache,
                       core::PreferencesStore &preferences, core::ProcessRunner &processes,
                       core::FileSystem &files, const core::Environment &environment);
    ProjectLaunchTools(const ProjectLaunchTools &) = delete;
    ProjectLaunchTools &operator=(const ProjectLaunchTools &) = delete;

    // Reads the stored default; a value of the wrong type is logged and counts as none.
    void loadDefaultProjectTool();

    // From a valid tool status cache without starting anything; without one each option is
    // looked up in turn. In option order.
    QCoro::Task<QList<ProjectLaunchToolOption>> installedProjectLaunchTools();
    // The option of the default executable; the Cursor option when none matches.
    ProjectLaunchToolOption defaultProjectToolOption() const;
    // With a valid tool status cache and installed options, a default that is not among them is
    // replaced by the first of them.
    QCoro::Task<> reconcileDefaultProjectToolWithInstalled();
    // The trimmed key becomes the default when it is an option and its tool is installed;
    // anything else is ignored.
    QCoro::Task<> setDefaultProjectToolExecutable(QString executable);

    // Opens a terminal in the existing folder. Windows: Git Bash when present, else PowerShell,
    // each started directly in a console of its own with the folder as working folder. Posix:
    // x-terminal-emulator from PATH, false without one. True when the terminal started; a
    // missing folder or a failed start is false (logged).
    QCoro::Task<bool> openPathInTerminal(QString folder);

private:
    bool launchWindowsShellInGitBash(const QString &bash, const QString &folder);
    QCoro::Task<bool> launchWindowsShellInPowerShell(QString folder);
    bool launchPosixTerminal(const QString &folder);

    ExecutableResolver &m_resolver;
    GitTool &m_git;
    ToolStatusCache &m_statusCache;
    core::PreferencesStore &m_preferences;
    core::ProcessRunner &m_processes;
    core::FileSystem &m_files;
    const core::Environment &m_environment;
    std::optional<QString> m_defaultExecutable;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::workspace
