/*
 * Opens a project folder in a tool chosen by id. launchToolForProject sends the two desktop apps
 * to launchDesktopAppForProject, which checks the installation and opens a link in the app's own
 * scheme. Console tools are resolved, a Windows npm launcher first, and started detached in a
 * console or terminal. Every other id is resolved as an editor and started through cmd.exe when it
 * is a Windows batch launcher, else detached directly. Each path checks first that the folder
 * exists, and failures are logged and answered with false rather than thrown.
 */
#include "project_launch.h"

#include "editor_trust_settings.h"
#include "executable_candidates.h"
#include "executable_resolver.h"
#include "probe_run.h"
#include "project_launch_tools.h"

#include "core/logging/kx_logger.h"
#include "core/platform/command_shell.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/process_runner.h"
#include "core/platform/url_opener.h"

#include <QUrl>

#include <exception>
#include <utility>

using namespace Qt::StringLiterals;

namespace quorrel::workspace {

namespace {

bool isDesktopApp(const QString &toolId)
{
    return toolId == "claude-desktop"_L1 || toolId == "codex-desktop"_L1;
}

bool isConsoleTool(const QString &toolId)
{
    return toolId == "claude"_L1 || toolId == "codex"_L1;
}

// Characters encodeURIComponent leaves as they are, beyond letters, digits and "-._~".
const QByteArray uriComponentKept = QByteArrayLiteral("!'()*");

} // namespace

ProjectLaunch::ProjectLaunch(ExecutableResolver &resolver, core::ProcessRunner &processes,
                             core::FileSystem &files, const core::Environment &environment,
                             core::Clock &clock, core::UrlOpener &urlOpener)
    : m_resolver(resolver)
    , m_processes(processes)
    , m_files(files)
    , m_environment(environment)
    , m_clock(clock)
    , m_urlOpener(urlOpener)
{}

QString ProjectLaunch::desktopAppLink(const QString &toolId, const QString &absoluteFolder)
{
    QString scheme;
    if (toolId == "claude-desktop"_L1)
        scheme = u"claude://code/new?folder="_s;
    else if (toolId == "codex-desktop"_L1)
        scheme = u"codex://threads/new?path="_s;
    else
        return {};
    return scheme +
           QString::fromLatin1(QUrl::toPercentEncoding(absoluteFolder, uriComponentKept));
}

std::optional<QString> ProjectLaunch::existingFolder(const QString &folder) const
{
    const QString absolute = absoluteFolderPath(folder, m_resolver.rules());
    bool exists = false;
    try {
        // An empty absolute path skips the check, and any exception while reading the folder is
        // logged and treated as a missing folder.
        exists = !absolute.isEmpty() && isExistingFolder(m_files, absolute);
    } catch (...) {
        core::KxLogger::dropped(u"[ProjectLaunch] folder not readable: "_s + absolute);
    }
    if (!exists) {
        // A project listed without a folder has none to open; the current one is no substitute.
        core::KxLogger::warning(u"[ProjectLaunch] no launch: the folder does not exist: "_s +
                                absolute);
        return std::nullopt;
    }
    return absolute;
}

// The outer try turns any exception on every path into false.
QCoro::Task<bool> ProjectLaunch::launchToolForProject(QString toolId, QString folder)
{
    const auto alive = m_lifetime.token();
    try {
        if (isDesktopApp(toolId)) {
            // Desktop apps check the folder themselves, inside launchDesktopAppForProject.
            const bool opened = co_await launchDesktopAppForProject(toolId, folder);
            co_return opened;
        }
        const std::optional<QString> absolute = existingFolder(folder);
        if (!absolute)
            co_return false;
        std::optional<QString> executable;
        if (isConsoleTool(toolId))
            executable = co_await resolveInteractiveExecutable(toolId);
        else
            executable = co_await m_resolver.resolveExecutable(toolId);
        // A gone object ends the launch with false here instead of throwing as throwIfGone does
        // elsewhere.
        if (!alive)
            co_return false;
        if (!executable) {
            core::KxLogger::warning(u"[ProjectLaunch] no executable for "_s + toolId);
            co_return false;
        }
        // Trust settings are set up before any console tool or editor starts; desktop apps skip
        // this step.
        EditorTrustSettingsService trust(m_files, m_environment, m_resolver.rules());
        trust.ensureConfigured();
        if (isConsoleTool(toolId))
            co_return launchInteractiveTool(*absolute, *executable);
        const QString program = *executable;
        const QString path = *absolute;
        const bool started = co_await launchEditor(program, toolId, path);
        co_return started;
    } catch (...) {
        core::KxLogger::dropped(u"[ProjectLaunch] launch failed for "_s + toolId);
        co_return false;
    }
}

QCoro::Task<bool> ProjectLaunch::launchEditor(QString executable, QString toolId, QString folder)
{
    // The folder always comes last, after the tool's own launch arguments.
    QStringList arguments = EditorTrustSettingsService::launchArgumentsFor(toolId);
    arguments.append(folder);
    // Only a batch launcher under Windows rules goes through cmd.exe; everything else, including
    // every tool under Posix rules, is started detached.
    if (m_resolver.rules() == ExecutableSearchRules::Windows && core::isBatchFile(executable)) {
        // cmd.exe reads a launcher's line a second time: one native line, every part quoted,
        // and a part it would not take literally refused (commandShellCommand throws).
        core::ProcessCommand command;
        try {
            command = core::commandShellCommand(m_environment, executable, arguments);
        } catch (...) {
            core::KxLogger::dropped(u"[ProjectLaunch] launcher line refused for "_s + toolId);
            co_return false;
        }
        // The launcher is awaited up to editorLauncherTimeLimit, and only a successful end counts
        // as started.
        const core::ProcessResult result =
            co_await runProbe(m_processes, m_clock, std::move(command), editorLauncherTimeLimit);
        if (result.succeeded())
            co_return true;
        core::KxLogger::warning(u"[ProjectLaunch] the launcher of "_s + toolId +
                                u" ended without success: "_s + result.errorText);
        co_return false;
    }
    // An editor's own executable returns only when its window closes: started means done.
    core::ProcessCommand command;
    command.program = executable;
    command.arguments = arguments;
    if (m_processes.startDetached(command))
        co_return true;
    core::KxLogger::warning(u"[ProjectLaunch] the editor did not start: "_s + executable);
    co_return false;
}

QCoro::Task<std::optional<QString>> ProjectLaunch::resolveInteractiveExecutable(QString toolId)
{
    if (m_resolver.rules() == ExecutableSearchRules::Windows) {
        const QString profile =
            m_environment.value(u"USERPROFILE"_s).value_or(QString()).trimmed();
        if (!profile.isEmpty()) {
            const QString launcher =
                joinAll({profile, u"AppData"_s, u"Roaming"_s, u"npm"_s, toolId + u".cmd"_s});
            if (isExistingFile(m_files, launcher))
                co_return launcher;
        }
    }
    // Reached when the rules are not Windows, USERPROFILE is unset or blank, or the launcher file
    // is absent.
    co_return co_await m_resolver.resolveExecutable(toolId);
}

bool ProjectLaunch::launchInteractiveTool(const QString &folder, const QString &executable)
{
    core::ProcessCommand command;
    // The working folder is the project folder, both for the tool started directly and for the
    // terminal.
    command.workingFolder = folder;
    if (m_resolver.rules() == ExecutableSearchRules::Windows) {
        // Started directly, without arguments, so no cmd.exe line is read twice; a detached
        // start on Windows opens a console of its own.
        command.program = executable;
    } else {
        const std::optional<QString> terminal =
            findOnPosixSearchPath(m_files, m_environment, u"x-terminal-emulator"_s);
        // Without x-terminal-emulator on the search path the tool is not started and no other
        // terminal is tried.
        if (!terminal) {
            core::KxLogger::warning(u"[ProjectLaunch] no terminal: x-terminal-emulator is missing"_s);
            return false;
        }
        command.program = *terminal;
        // The terminal runs the resolved executable through "-e", with no further arguments.
        command.arguments = {u"-e"_s, executable};
    }
    if (m_processes.startDetached(command))
        return true;
    core::KxLogger::warning(u"[ProjectLaunch] the console tool did not start: "_s + executable);
    return false;
}

QCoro::Task<bool> ProjectLaunch::launchDesktopAppForProject(QString toolId, QString folder)
{
    const auto alive = m_lifetime.token();
    try {
        // The folder is checked before installation, so a missing folder never queries the
        // resolver.
        const std::optional<QString> absolute = existingFolder(folder);
        if (!absolute)
            co_return false;
        const bool installed = co_await m_resolver.desktopAppIsInstalled(toolId);
        if (!alive)
            co_return false;
        if (!installed) {
            core::KxLogger::warning(u"[ProjectLaunch] desktop app not installed: "_s + toolId);
            co_return false;
        }
        // The link is parsed in strict mode; a link that fails to parse is logged and nothing is
        // opened.
        const QUrl link(desktopAppLink(toolId, *absolute), QUrl::StrictMode);
        if (!link.isValid()) {
            core::KxLogger::warning(u"[ProjectLaunch] no link for "_s + toolId);
            co_return false;
        }
        // The answer is whatever the URL opener reports.
        const bool opened = co_await m_urlOpener.openUrl(link);
        co_return opened;
    } catch (...) {
        core::KxLogger::dropped(u"[ProjectLaunch] desktop app not opened: "_s + toolId);
        co_return false;
    }
}

} // namespace quorrel::workspace
