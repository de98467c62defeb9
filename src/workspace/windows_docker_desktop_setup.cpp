/*
 * Prepares and starts Docker Desktop on Windows. It lists the executable candidates from
 * ProgramFiles and LOCALAPPDATA, and merges first-run flags into Docker Desktop's
 * settings-store.json under APPDATA. It starts the first candidate that exists and launches
 * detached, and brings its window forward with a fixed PowerShell script run as a time-limited
 * probe. Missing environment variables shrink the candidate list or skip the settings merge rather
 * than failing.
 */
#include "windows_docker_desktop_setup.h"

#include "executable_candidates.h"
#include "probe_run.h"

#include "core/errors.h"
#include "core/json_settings_file.h"
#include "core/logging/kx_logger.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/process_runner.h"
#include "core/shell/windows_system_programs.h"

#include <nlohmann/json.hpp>
#include <chrono>
#include <exception>

using namespace Qt::StringLiterals;

namespace quorrel::workspace {

namespace {

// Upper bound for the focus probe, so a stuck PowerShell cannot hold up the Docker step.
constexpr std::chrono::seconds focusTimeLimit{5};

// A program constant: nothing from outside reaches the script.
constexpr char focusScript[] =
    "$shell = New-Object -ComObject WScript.Shell; "
    "Get-Process | Where-Object { $_.ProcessName -like '*Docker Desktop*' } | "
    "ForEach-Object { [void]$shell.AppActivate($_.Id) }";

// An unset variable and one set to an empty string are treated alike, as absent.
std::optional<QString> nonEmpty(const core::Environment &environment, const char *name)
{
    QString value = environment.value(QString::fromLatin1(name)).value_or(QString());
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

} // namespace

// Order matters: startVisible launches the first candidate that exists. For example, with
// ProgramFiles empty and LOCALAPPDATA unset, the only candidate is C:\Program
// Files\Docker\Docker\Docker Desktop.exe.
QStringList windowsDockerDesktopExecutableCandidates(const core::Environment &environment)
{
    const QString programFiles =
        nonEmpty(environment, "ProgramFiles").value_or(QStringLiteral("C:\\Program Files"));
    QStringList candidates{joinAll({programFiles, "Docker", "Docker", "Docker Desktop.exe"})};
    if (const auto localAppData = nonEmpty(environment, "LOCALAPPDATA"))
        candidates.append(joinAll({*localAppData, "Docker", "Docker Desktop.exe"}));
    return candidates;
}

// A non-object document is replaced with an empty object. DisplayedOnboarding is always set to
// true, but the lower-case key only when it is already present. WSL integration is added only when
// the key is absent, so {"EnableIntegrationWithDefaultWslDistro": false} stays false.
core::Json mergeDockerDesktopFirstRunSettings(core::Json settings)
{
    if (!settings.is_object())
        settings = core::Json::object();
    settings["DisplayedOnboarding"] = true;
    if (settings.contains("displayedOnboarding"))
        settings["displayedOnboarding"] = true;
    if (!settings.contains("EnableIntegrationWithDefaultWslDistro"))
        settings["EnableIntegrationWithDefaultWslDistro"] = true;
    return settings;
}

WindowsDockerDesktopSetup::WindowsDockerDesktopSetup(core::FileSystem &files,
                                                     const core::Environment &environment,
                                                     core::ProcessRunner &processes,
                                                     core::Clock &clock)
    : m_files(files)
    , m_environment(environment)
    , m_processes(processes)
    , m_clock(clock)
{}

// Returns an empty string when APPDATA is unset or empty, which applyFirstRunSettings takes as
// "skip".
QString WindowsDockerDesktopSetup::settingsFilePath() const
{
    const auto appData = nonEmpty(m_environment, "APPDATA");
    if (!appData)
        return {};
    return joinAll({*appData, "Docker", "settings-store.json"});
}

void WindowsDockerDesktopSetup::applyFirstRunSettings()
{
    const QString path = settingsFilePath();
    if (path.isEmpty())
        return;
    // Docker Desktop owns the file; one we cannot read we leave alone.
    core::mergeJsonSettingsFile(m_files, path, &mergeDockerDesktopFirstRunSettings,
                                u"[DockerDesktop]"_s);
}

// A candidate that is missing or fails to start detached is passed over for the next one. The
// result is false only when none started.
bool WindowsDockerDesktopSetup::startVisible(const QStringList &candidates)
{
    for (const QString &candidate : candidates) {
        if (!m_files.exists(candidate))
            continue;
        core::ProcessCommand command;
        command.program = candidate;
        if (m_processes.startDetached(command))
            return true;
    }
    return false;
}

// Never throws to the caller, whether PowerShell is absent or the probe fails or times out.
QCoro::Task<> WindowsDockerDesktopSetup::focusWindow()
{
    core::ProcessCommand command;
    command.program = core::windowsPowerShellPath(m_environment);
    // Without Windows PowerShell there is nothing to focus with; starting it would only fail.
    if (!m_files.exists(command.program))
        co_return;
    command.arguments = {QStringLiteral("-NoProfile"), QStringLiteral("-WindowStyle"),
                         QStringLiteral("Hidden"), QStringLiteral("-Command"),
                         QString::fromLatin1(focusScript)};
    try {
        co_await runProbe(m_processes, m_clock, std::move(command), focusTimeLimit);
    } catch (...) {
        // Focusing is a courtesy; whatever went wrong changes nothing for the caller.
        core::KxLogger::dropped(u"[DockerDesktop] window not focused"_s);
    }
}

} // namespace quorrel::workspace
