/*
 * Lists the eight tools a project can be opened with, narrows them to those installed, keeps the
 * user's default among them and opens a terminal in a folder. The installed list comes from
 * persisted tool statuses when the cache has them, otherwise from one resolver lookup per option.
 * The default lives in m_defaultExecutable, filled by loadDefaultProjectTool and changed by
 * setDefaultProjectToolExecutable, which also writes the preference. Terminal launches make the
 * folder absolute by the resolver's rules, check that it exists, then pick x-terminal-emulator,
 * Git Bash or PowerShell.
 */
#include "project_launch_tools.h"

#include "install_scripts.h"

#include "executable_candidates.h"
#include "git_tool.h"
#include "tool_status_cache.h"

#include "core/logging/kx_logger.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/preferences_store.h"
#include "core/platform/process_runner.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <utility>

using namespace Qt::StringLiterals;

namespace quorrel::workspace {

namespace {

// The key used when nothing is stored; it is also the first option, so both fallbacks land on the
// same tool.
const QString cursorExecutable = u"cursor"_s;

bool isWindowsAbsolute(const QString &path)
{
    // Only a drive letter followed by a separator counts, so "C:\x" and "C:/x" are absolute while
    // "C:x" is taken as relative.
    static const QRegularExpression drive(u"^[A-Za-z]:[\\\\/]"_s);
    return path.startsWith("\\\\"_L1) || path.startsWith("//"_L1) || drive.match(path).hasMatch();
}

bool isExistingFolderQuietly(const core::FileSystem &files, const QString &folder)
{
    // Any exception from the check becomes false, so an unreadable folder is treated like a
    // missing one.
    try {
        return isExistingFolder(files, folder);
    } catch (...) {
        core::KxLogger::dropped(u"[ProjectLaunch] folder not readable: "_s + folder);
        return false;
    }
}

} // namespace

const QList<ProjectLaunchToolOption> &projectLaunchToolOptions()
{
    // Built once on first call; its order is the order of every offered list, and its first entry
    // is what defaultProjectToolOption falls back to.
    static const QList<ProjectLaunchToolOption> options{
        {u"Cursor"_s, u"cursor"_s, u"assets/tech-icons/cursor.png"_s},
        {u"Antigravity"_s, u"antigravity"_s, u"assets/tech-icons/antigravity.png"_s},
        {u"Claude Code Desktop"_s, u"claude-desktop"_s, u"assets/tech-icons/claude-code.png"_s},
        {u"Claude Code CLI"_s, u"claude"_s, u"assets/tech-icons/claude-code.png"_s},
        {u"ChatGPT Desktop"_s, u"codex-desktop"_s, u"assets/tech-icons/codex.png"_s},
        {u"Codex CLI"_s, u"codex"_s, u"assets/tech-icons/codex.png"_s},
        {u"VS Code"_s, u"code"_s, u"assets/tech-icons/vscode.png"_s},
        {u"IntelliJ IDEA Ultimate Edition"_s, u"idea"_s, u"assets/tech-icons/intellij-idea.png"_s},
    };
    return options;
}

QString toGitBashPath(const QString &windowsPath)
{
    QString path = windowsPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // DotMatchesEverythingOption lets the second group take line breaks too, so nothing after the
    // colon is lost.
    static const QRegularExpression drive(u"^([A-Za-z]):(.*)$"_s,
                                          QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = drive.match(path);
    if (!match.hasMatch())
        return path;
    // The drive letter is lowercased after backslashes were replaced: "C:\Work" becomes "/c/Work",
    // a bare "C:" becomes "/c".
    return QLatin1Char('/') + match.captured(1).toLower() + match.captured(2);
}

QString windowsTerminalLaunchScript(const QString &gitBashFolder)
{
    // The refresh script is trimmed so trailing whitespace does not precede the separator; "--"
    // keeps a folder starting with "-" from being read as an option, and exec replaces the -c
    // shell with an interactive bash so the console stays open.
    return QStringList{windowsRefreshPathScript().trimmed(),
                       u"cd -- "_s + posixShellQuoted(gitBashFolder) + u" || exit 1"_s,
                       u"exec bash -i"_s}
        .join(u"; "_s);
}

QString absoluteFolderPath(const QString &path, ExecutableSearchRules rules)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return {};
    if (rules == ExecutableSearchRules::Posix)
        return QDir::cleanPath(QFileInfo(trimmed).absoluteFilePath());
    if (isWindowsAbsolute(trimmed))
        return QString(trimmed).replace(QLatin1Char('/'), QLatin1Char('\\'));
    const QString current = QDir::toNativeSeparators(QDir::currentPath());
    // Example: "src/app" with current folder C:\work becomes "C:\work\src\app".
    return QString(current + QLatin1Char('\\') + trimmed).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

ProjectLaunchTools::ProjectLaunchTools(ExecutableResolver &resolver, GitTool &git,
                                       ToolStatusCache &statusCache,
                                       core::PreferencesStore &preferences,
                                       core::ProcessRunner &processes, core::FileSystem &files,
                                       const core::Environment &environment)
    : m_resolver(resolver)
    , m_git(git)
    , m_statusCache(statusCache)
    , m_preferences(preferences)
    , m_processes(processes)
    , m_files(files)
    , m_environment(environment)
{}

void ProjectLaunchTools::loadDefaultProjectTool()
{
    try {
        // On a read failure the default is cleared, so defaultProjectToolOption falls back to
        // Cursor.
        m_defaultExecutable = m_preferences.string(defaultProjectToolPreferenceKey);
    } catch (...) {
        core::KxLogger::dropped(u"[ProjectLaunch] stored default tool ignored"_s);
        m_defaultExecutable.reset();
    }
}

QCoro::Task<QList<ProjectLaunchToolOption>> ProjectLaunchTools::installedProjectLaunchTools()
{
    const auto alive = m_lifetime.token();
    const QList<ProjectLaunchToolOption> &options = projectLaunchToolOptions();
    QList<ProjectLaunchToolOption> installed;
    const std::optional<QList<DeveloperToolStatus>> statuses =
        m_statusCache.loadPersistedToolStatuses();
    // With persisted statuses nothing is looked up: executables of installed statuses filter the
    // options, keeping option order.
    if (statuses) {
        QSet<QString> installedKeys;
        for (const DeveloperToolStatus &status : *statuses) {
            if (status.installed)
                installedKeys.insert(status.executable);
        }
        for (const ProjectLaunchToolOption &option : options) {
            if (installedKeys.contains(option.executable))
                installed.append(option);
        }
        co_return installed;
    }
    for (const ProjectLaunchToolOption &option : options) {
        const QString key = option.executable;
        const bool present = co_await m_resolver.toolIsInstalled(key);
        // Checked after each resume, before m_resolver is used again.
        alive.throwIfGone();
        if (present)
            installed.append(option);
    }
    co_return installed;
}

ProjectLaunchToolOption ProjectLaunchTools::defaultProjectToolOption() const
{
    // An unset default counts as cursor; a stored key that is no longer an option falls through to
    // the first option.
    const QString wanted = m_defaultExecutable.value_or(cursorExecutable);
    const QList<ProjectLaunchToolOption> &options = projectLaunchToolOptions();
    for (const ProjectLaunchToolOption &option : options) {
        if (option.executable == wanted)
            return option;
    }
    return options.first();
}

QCoro::Task<> ProjectLaunchTools::reconcileDefaultProjectToolWithInstalled()
{
    const auto alive = m_lifetime.token();
    if (!m_statusCache.hasPersistedToolStatuses())
        co_return;
    const QList<ProjectLaunchToolOption> installed = co_await installedProjectLaunchTools();
    // An empty installed list leaves the default as it is rather than clearing it.
    if (!alive || installed.isEmpty())
        co_return;
    const QString wanted = m_defaultExecutable.value_or(cursorExecutable);
    for (const ProjectLaunchToolOption &option : installed) {
        if (option.executable == wanted)
            co_return;
    }
    // Example: default unset, cursor not installed, installed Claude Code CLI and VS Code: the
    // default becomes "claude", first in option order.
    const QString first = installed.first().executable;
    co_await setDefaultProjectToolExecutable(first);
}

QCoro::Task<> ProjectLaunchTools::setDefaultProjectToolExecutable(QString executable)
{
    const auto alive = m_lifetime.token();
    const QString key = executable.trimmed();
    bool isOption = false;
    // The trimmed key must equal an option's executable exactly, case included, so "Cursor" does
    // not match "cursor".
    for (const ProjectLaunchToolOption &option : projectLaunchToolOptions())
        isOption = isOption || option.executable == key;
    if (!isOption)
        co_return;
    const bool installed = co_await m_resolver.toolIsInstalled(key);
    if (!alive || !installed)
        co_return;
    // Memory is updated before the preference write is awaited, so defaultProjectToolOption
    // reflects the change at once.
    m_defaultExecutable = key;
    const QString preferenceKey = defaultProjectToolPreferenceKey;
    co_await m_preferences.setString(preferenceKey, key);
}

QCoro::Task<bool> ProjectLaunchTools::openPathInTerminal(QString folder)
{
    // The resolver's rules, not the host, choose both the path syntax and the terminal branch.
    const QString absolute = absoluteFolderPath(folder, m_resolver.rules());
    if (absolute.isEmpty() || !isExistingFolderQuietly(m_files, absolute)) {
        core::KxLogger::warning(u"[ProjectLaunch] no terminal: the folder does not exist"_s);
        co_return false;
    }
    if (m_resolver.rules() == ExecutableSearchRules::Posix)
        co_return launchPosixTerminal(absolute);
    // Taken only here because the Posix branch above never awaits.
    const auto alive = m_lifetime.token();
    const std::optional<QString> bash = co_await m_git.resolveGitBashExecutable();
    if (!alive)
        co_return false;
    if (bash)
        co_return launchWindowsShellInGitBash(*bash, absolute);
    co_return co_await launchWindowsShellInPowerShell(absolute);
}

bool ProjectLaunchTools::launchWindowsShellInGitBash(const QString &bash, const QString &folder)
{
    // Started directly: no cmd.exe reads the script, and a detached start on Windows opens a
    // console of its own.
    core::ProcessCommand command;
    command.program = bash;
    // --login and -i give a login, interactive shell; -c runs the script that enters the folder
    // and then execs bash.
    command.arguments = {u"--login"_s, u"-i"_s, u"-c"_s,
                         windowsTerminalLaunchScript(toGitBashPath(folder))};
    command.workingFolder = folder;
    if (m_processes.startDetached(command))
        return true;
    core::KxLogger::warning(u"[ProjectLaunch] Git Bash did not start: "_s + bash);
    return false;
}

QCoro::Task<bool> ProjectLaunchTools::launchWindowsShellInPowerShell(QString folder)
{
    const auto alive = m_lifetime.token();
    const QString powerShell = co_await m_resolver.resolveWindowsPowerShellExecutable();
    if (!alive)
        co_return false;
    core::ProcessCommand command;
    command.program = powerShell;
    // -NoExit keeps the console open after the command; -LiteralPath takes the folder without
    // wildcard expansion, so brackets in a name stay literal.
    command.arguments = {u"-NoExit"_s, u"-NoProfile"_s, u"-Command"_s,
                         u"Set-Location -LiteralPath "_s + powerShellQuoted(folder)};
    command.workingFolder = folder;
    if (m_processes.startDetached(command))
        co_return true;
    core::KxLogger::warning(u"[ProjectLaunch] PowerShell did not start: "_s + powerShell);
    co_return false;
}

bool ProjectLaunchTools::launchPosixTerminal(const QString &folder)
{
    const std::optional<QString> terminal =
        findOnPosixSearchPath(m_files, m_environment, u"x-terminal-emulator"_s);
    if (!terminal) {
        core::KxLogger::warning(u"[ProjectLaunch] no terminal: x-terminal-emulator is missing"_s);
        return false;
    }
    core::ProcessCommand command;
    command.program = *terminal;
    // No arguments are passed; the folder reaches the terminal only as its working folder.
    command.workingFolder = folder;
    if (m_processes.startDetached(command))
        return true;
    core::KxLogger::warning(u"[ProjectLaunch] the terminal did not start: "_s + *terminal);
    return false;
}

} // namespace quorrel::workspace
