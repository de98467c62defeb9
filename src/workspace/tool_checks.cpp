/*
 * Inspects individual tools for the catalogue entries. Each inspector starts from a not-installed
 * status with its own labels and texts, then asks the executable resolver, the code-server Docker
 * service or the file system whether the tool is there and which version it reports. A found tool
 * gets installed set, a version label taken from the first output line, with the installed label
 * when that line is missing or empty, and its path. Paths are joined with the separator of the
 * resolver's rules, so Windows rules give backslashes on any host. Docker and the Android SDK have
 * extra half-installed states between found and missing.
 */
#include "tool_checks.h"

#include "code_server_docker.h"
#include "executable_candidates.h"
#include "executable_resolver.h"
#include "windows_docker_desktop_setup.h"

#include "core/logging/kx_logger.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"

#include <QDir>
#include <QRegularExpression>

#include <exception>
#include <utility>

using namespace Qt::StringLiterals;

namespace quorrel::workspace {

namespace {

// Shown for a found tool when no version text could be read.
const QString installedLabel = u"Installiert"_s;
const QString notFoundLabel = u"Nicht gefunden"_s;
// The initial label of chrome, docker and the Android SDK, in place of the not-found label.
const QString notInstalledLabel = u"Nicht installiert"_s;

// Named once here: GCC 12 mishandles braced lists and literals inside coroutines.
const QStringList versionArguments{u"--version"_s};
// Each tool's own version arguments, passed to runCommand as they stand.
const QStringList hvmVersionArguments{u"version"_s};
const QStringList phpVersionArguments{u"-v"_s};
const QStringList adbVersionArguments{u"version"_s};
// Used for both the command lookup and the version command of docker.
const QString dockerKey = u"docker"_s;
const QString ideaKey = u"idea"_s;

const QString codeServerInstalledInfo =
    u"Code-Server läuft unter Windows als Docker-Container (codercom/code-server:latest)."_s;
const QString codeServerMissingInfo =
    u"Code-Server wird unter Windows als Docker-Container gestartet. Docker Desktop muss "
    u"installiert und gestartet sein."_s;
const QString codeServerMissingLabel = u"Docker-Image nicht gefunden"_s;
// Log texts for code-server probes that threw; the tool is then treated as missing or versionless.
const QString imageNotTested = u"[ToolInspectors] code-server image not tested"_s;
const QString versionNotRead = u"[ToolInspectors] code-server version not read"_s;

const QString dockerInstallLabel = u"Docker Desktop installieren"_s;
// Replaces the install label when the desktop app exists but the daemon is not reachable.
const QString dockerStartLabel = u"Docker Desktop starten"_s;
const QString dockerStoppedLabel = u"Docker Desktop nicht gestartet"_s;
// Shown when only the command exists; the tool stays not installed.
const QString dockerCliOnlyLabel = u"Nur Docker-CLI installiert"_s;

// Shown when adb or sdkmanager exists but the other conditions for an installed SDK are not met.
const QString androidIncompleteLabel = u"SDK unvollständig"_s;

// The first line of a probe's output, trimmed; none when the probe gave nothing.
std::optional<QString> firstLine(const std::optional<QString> &output)
{
    if (!output)
        return std::nullopt;
    return firstOutputLine(*output);
}

QString versionLabel(const std::optional<QString> &output)
{
    const std::optional<QString> line = firstLine(output);
    // Falls back to installedLabel both when there is no output and when its first line is empty;
    // a two-line output gives its first line.
    return line && !line->isEmpty() ? *line : installedLabel;
}

DeveloperToolStatus missingTool(DeveloperToolCategory category, const QString &key,
                                const QString &description, const QString &installLabel,
                                const QString &displayName)
{
    // The baseline of every inspector: not installed, not required, installable, labelled as not
    // found, with the description as both hint and info text. Inspectors overwrite fields once
    // they find the tool.
    return DeveloperToolStatus{
        .name = displayName,
        .executable = key,
        .category = category,
        .installLabel = installLabel,
        .installed = false,
        .versionLabel = notFoundLabel,
        .installHint = description,
        .required = false,
        .installEnabled = true,
        .executablePath = std::nullopt,
        .infoText = description,
        .needsAttention = false,
        .metadata = {},
    };
}

// As the nvm inspector says it: the tool exists for Windows alone.
DeveloperToolStatus unavailableOnThisPlatform(DeveloperToolStatus status)
{
    // Install is disabled and both platform keys are set, while installed stays false.
    status.installEnabled = false;
    status.metadata.insert(tool_metadata::platformUnavailable, u"true"_s);
    status.metadata.insert(tool_metadata::platformUnavailableReason, u"windows-only"_s);
    return status;
}

DeveloperToolStatus chromeStatus()
{
    const QString description = u"Browser für Flutter-Web, Expo-Web und lokale Web-Entwicklung"_s;
    DeveloperToolStatus status =
        missingTool(DeveloperToolCategory::system, u"chrome"_s, description,
                    u"Google Chrome installieren"_s, u"Google Chrome"_s);
    status.versionLabel = notInstalledLabel;
    return status;
}

DeveloperToolStatus codeServerStatus()
{
    const QString hint = u"Startet VS Code im Browser für die lokale Remote-Entwicklung pro "
                         u"Projekt (unter Windows über Docker)"_s;
    DeveloperToolStatus status = missingTool(DeveloperToolCategory::ide, u"code-server"_s, hint,
                                             u"Code-Server installieren"_s, u"Code-Server"_s);
    // The missing label and info text name the Docker image and the need for Docker Desktop
    // instead of a not-found text.
    status.versionLabel = codeServerMissingLabel;
    status.infoText = codeServerMissingInfo;
    return status;
}

DeveloperToolStatus dockerStatus()
{
    DeveloperToolStatus status = missingTool(DeveloperToolCategory::system, dockerKey,
                                             u"Startet lokale Container und Projekt-Services"_s,
                                             dockerInstallLabel, u"Docker Desktop"_s);
    status.versionLabel = notInstalledLabel;
    status.infoText = u"Installiert Docker Desktop per winget und startet den Docker-Daemon. "
                      u"WSL 2 muss installiert und aktuell sein."_s;
    return status;
}

DeveloperToolStatus androidSdkStatus()
{
    DeveloperToolStatus status =
        missingTool(DeveloperToolCategory::mobile, u"android-sdk"_s,
                    u"Android SDK, Emulator und Build-Tools für Flutter- und Expo-Apps"_s,
                    u"Android SDK installieren"_s, u"Android SDK"_s);
    status.versionLabel = notInstalledLabel;
    status.infoText = u"Installiert Android Studio (Windows/macOS), Java, SDK-Pakete, Emulator "
                      u"und setzt ANDROID_HOME. Unter Linux werden die Command Line Tools "
                      u"direkt eingerichtet."_s;
    return status;
}

DeveloperToolStatus versionManagerStatus(const QString &key, const QString &name,
                                         const QString &installLabel, bool required,
                                         const QString &description)
{
    DeveloperToolStatus status =
        missingTool(DeveloperToolCategory::versionManager, key, description, installLabel, name);
    // Only the required flag differs per manager; the manager metadata is the key itself.
    status.required = required;
    status.metadata.insert(tool_metadata::manager, key);
    return status;
}

bool isWindowsAbsolute(const QString &path)
{
    // Matches a drive letter, colon and separator, as in C:\x or d:/x, and startsWith accepts UNC
    // paths starting with two backslashes; a bare "C:" or "C:x" is not absolute here.
    static const QRegularExpression drive(u"^[A-Za-z]:[\\\\/]"_s);
    return drive.match(path).hasMatch() || path.startsWith(u"\\\\"_s);
}

} // namespace

ToolInspectors::ToolInspectors(ExecutableResolver &resolver, CodeServerDockerService &codeServer,
                               core::FileSystem &fileSystem, const core::Environment &environment)
    : m_resolver(resolver)
    , m_codeServer(codeServer)
    , m_fileSystem(fileSystem)
    , m_environment(environment)
{}

bool ToolInspectors::windowsRules() const
{
    // Windows behaviour follows the resolver's rules, not the host system.
    return m_resolver.rules() == ExecutableSearchRules::Windows;
}

QString ToolInspectors::join(const QStringList &parts) const
{
    // For example, parts "a" and "b" give a\b under Windows rules and a/b otherwise.
    return parts.join(windowsRules() ? QLatin1Char('\\') : QLatin1Char('/'));
}

QCoro::Task<DeveloperToolStatus> ToolInspectors::inspectTool(DeveloperToolCategory category,
                                                             QString key, QString description,
                                                             QString installLabel,
                                                             QString displayName)
{
    DeveloperToolStatus status = missingTool(category, key, description, installLabel, displayName);
    // The path decides whether the tool is installed, so one lookup serves both.
    const std::optional<QString> path = co_await m_resolver.resolveToolPath(key);
    // Unresolved: the baseline is returned without running the tool.
    if (!path)
        co_return status;
    std::optional<QString> versionText;
    // Tools marked by skipsCliVersionProbe are not run; only idea under Windows rules reads a file
    // version instead, and the others keep no version text and show the installed label.
    if (!skipsCliVersionProbe(key))
        versionText = co_await m_resolver.runCommand(key, versionArguments);
    else if (key == ideaKey && windowsRules())
        versionText = co_await m_resolver.readWindowsExecutableFileVersion(*path);
    status.installed = true;
    status.versionLabel = versionLabel(versionText);
    status.executablePath = path;
    co_return status;
}

QCoro::Task<DeveloperToolStatus> ToolInspectors::inspectDesktopApp(QString key, QString description,
                                                                   QString installLabel,
                                                                   QString displayName)
{
    DeveloperToolStatus status =
        missingTool(DeveloperToolCategory::aiApp, key, description, installLabel, displayName);
    // Outside Windows rules the resolver is not asked at all and the status is marked unavailable.
    if (!windowsRules())
        co_return unavailableOnThisPlatform(std::move(status));
    const std::optional<QString> path = co_await m_resolver.resolveToolPath(key);
    if (!path)
        co_return status;
    status.installed = true;
    status.versionLabel = installedLabel;
    status.executablePath = path;
    co_return status;
}

QCoro::Task<DeveloperToolStatus> ToolInspectors::inspectChrome()
{
    DeveloperToolStatus status = chromeStatus();
    const std::optional<QString> path = co_await m_resolver.resolveChromePath();
    if (!path)
        co_return status;
    // The product version is in the file; reading it needs PowerShell.
    std::optional<QString> version;
    // Under other rules no version is read, so the label is the installed one.
    if (windowsRules())
        version = co_await m_resolver.readWindowsExecutableFileVersion(*path);
    status.installed = true;
    status.versionLabel = version && !version->isEmpty() ? *version : installedLabel;
    status.executablePath = path;
    co_return status;
}

QCoro::Task<DeveloperToolStatus> ToolInspectors::inspectCodeServer()
{
    DeveloperToolStatus status = codeServerStatus();
    bool available = false;
    // A std::exception from the availability test counts as not available and is only logged;
    // other exception types still propagate.
    try {
        available = co_await m_codeServer.isCodeServerAvailable();
    } catch (const std::exception &) {
        core::KxLogger::dropped(imageNotTested);
    }
    if (!available)
        co_return status;
    std::optional<QString> version;
    // A failed version read leaves the tool installed, with the installed label.
    try {
        version = co_await m_codeServer.readVersion();
    } catch (const std::exception &) {
        core::KxLogger::dropped(versionNotRead);
    }
    status.installed = true;
    status.versionLabel = versionLabel(version);
    // The path is the codeServerDockerEditor marker, not a file path.
    status.executablePath = QString(codeServerDockerEditor);
    status.infoText = codeServerInstalledInfo;
    co_return status;
}

QCoro::Task<DeveloperToolStatus>
ToolInspectors::inspectVersionManager(QString key, QString name, QString installLabel,
                                      bool required, QString probeKey, QStringList probeArguments,
                                      QString description)
{
    DeveloperToolStatus status =
        versionManagerStatus(key, name, installLabel, required, description);
    // commandExists alone decides installed; resolveExecutable may still give none, leaving the
    // path empty on an installed tool.
    const bool exists = co_await m_resolver.commandExists(key);
    if (!exists)
        co_return status;
    const std::optional<QString> path = co_await m_resolver.resolveExecutable(key);
    // The probe can run a command other than key, as pvm runs php.
    const std::optional<QString> output = co_await m_resolver.runCommand(probeKey, probeArguments);
    status.installed = true;
    status.versionLabel = versionLabel(output);
    status.executablePath = path;
    co_return status;
}

QCoro::Task<DeveloperToolStatus> ToolInspectors::inspectWindowsFvm()
{
    // fvm is the required manager; hvm and pvm are not.
    return inspectVersionManager(
        u"fvm"_s, u"FVM"_s, u"FVM installieren"_s, true, u"fvm"_s, versionArguments,
        u"Installiert den Flutter Version Manager (FVM). Flutter-Versionen richtest du später "
        u"projektbezogen ein."_s);
}

QCoro::Task<DeveloperToolStatus> ToolInspectors::inspectWindowsHvm()
{
    return inspectVersionManager(
        u"hvm"_s, u"HVM"_s, u"HVM installieren"_s, false, u"hvm"_s, hvmVersionArguments,
        u"Installiert den Hugo Version Manager (HVM). Hugo-Versionen richtest du später "
        u"projektbezogen ein."_s);
}

QCoro::Task<DeveloperToolStatus> ToolInspectors::inspectWindowsPvm()
{
    // The version shown is that of the active PHP.
    return inspectVersionManager(
        u"pvm"_s, u"PVM"_s, u"PVM installieren"_s, false, u"php"_s, phpVersionArguments,
        u"Installiert den PHP Version Manager (PVM). PHP-Versionen richtest du später "
        u"projektbezogen ein."_s);
}

QCoro::Task<bool> ToolInspectors::windowsDockerDesktopExists()
{
    // Only Windows rules look for the desktop app; elsewhere the daemon and the command decide.
    if (!windowsRules())
        co_return false;
    const QStringList candidates = windowsDockerDesktopExecutableCandidates(m_environment);
    for (const QString &candidate : candidates) {
        // The first candidate that is an existing file settles it.
        if (isExistingFile(m_fileSystem, candidate))
            co_return true;
    }
    co_return false;
}

QCoro::Task<DeveloperToolStatus> ToolInspectors::inspectDocker()
{
    DeveloperToolStatus status = dockerStatus();
    // All three probes run, one after another, even when an earlier one already settles the state.
    const bool desktop = co_await windowsDockerDesktopExists();
    const bool cli = co_await m_resolver.commandExists(dockerKey);
    const bool daemon = co_await m_codeServer.isDockerDaemonReachable();
    // Precedence: a reachable daemon means installed, with the docker version and path; else the
    // desktop app means installed but stopped, with the start label and needsAttention; else the
    // command alone means not installed but flagged; else the baseline stays.
    if (daemon) {
        const std::optional<QString> output =
            co_await m_resolver.runCommand(dockerKey, versionArguments);
        const std::optional<QString> path = co_await m_resolver.resolveExecutable(dockerKey);
        status.installed = true;
        status.versionLabel = versionLabel(output);
        status.executablePath = path;
    } else if (desktop) {
        status.installed = true;
        status.versionLabel = dockerStoppedLabel;
        status.installLabel = dockerStartLabel;
        status.needsAttention = true;
    } else if (cli) {
        status.versionLabel = dockerCliOnlyLabel;
        status.needsAttention = true;
    }
    co_return status;
}

QCoro::Task<DeveloperToolStatus> ToolInspectors::inspectAndroidSdk()
{
    DeveloperToolStatus status = androidSdkStatus();
    // File system errors of these tests end the inspection.
    const std::optional<QString> sdk = resolveAndroidSdkHome();
    const std::optional<QString> adb = sdk ? findAndroidAdbPath(*sdk) : std::nullopt;
    const std::optional<QString> sdkmanager = sdk ? findAndroidSdkmanagerPath(*sdk) : std::nullopt;
    const bool platform = sdk && androidSdkHasPlatform(*sdk);
    // Set before the decision, so an incomplete SDK still reports its adb path.
    status.executablePath = adb;
    // Installed needs adb plus sdkmanager or an android-* platform folder; adb with such a folder
    // but without sdkmanager still counts as installed.
    if (adb && (sdkmanager || platform)) {
        const std::optional<QString> output =
            co_await m_resolver.runCommand(*adb, adbVersionArguments);
        status.installed = true;
        // An empty first line stays empty here.
        status.versionLabel = output ? *firstLine(output) : installedLabel;
    } else if (adb || sdkmanager) {
        status.versionLabel = androidIncompleteLabel;
    }
    co_return status;
}

std::optional<QString> ToolInspectors::resolveAndroidSdkHome() const
{
    // The first pass prefers a directory that contains adb; the second takes the first directory
    // of all, so candidate order breaks ties.
    const QStringList candidates = androidSdkHomeCandidates();
    for (const QString &candidate : candidates) {
        if (followedFileKind(m_fileSystem, candidate) == core::FileKind::Directory &&
            findAndroidAdbPath(candidate))
            return candidate;
    }
    for (const QString &candidate : candidates) {
        if (followedFileKind(m_fileSystem, candidate) == core::FileKind::Directory)
            return candidate;
    }
    return std::nullopt;
}

std::optional<QString> ToolInspectors::findAndroidAdbPath(const QString &sdk) const
{
    // adb is looked for only under platform-tools, with .exe under Windows rules.
    const QString adb = join({sdk, u"platform-tools"_s, windowsRules() ? u"adb.exe"_s : u"adb"_s});
    if (followedFileKind(m_fileSystem, adb) == core::FileKind::File)
        return adb;
    return std::nullopt;
}

std::optional<QString> ToolInspectors::findAndroidSdkmanagerPath(const QString &sdk) const
{
    const QString name = windowsRules() ? u"sdkmanager.bat"_s : u"sdkmanager"_s;
    const QString commandLineTools = join({sdk, u"cmdline-tools"_s});
    // Checks cmdline-tools/latest/bin and then the older tools/bin before scanning version
    // folders.
    for (const QString &candidate : {join({commandLineTools, u"latest"_s, u"bin"_s, name}),
                                     join({sdk, u"tools"_s, u"bin"_s, name})}) {
        if (followedFileKind(m_fileSystem, candidate) == core::FileKind::File)
            return candidate;
    }
    if (followedFileKind(m_fileSystem, commandLineTools) != core::FileKind::Directory)
        return std::nullopt;
    // A version folder ("12.0") stands where "latest" is missing.
    for (const QString &entry : m_fileSystem.list(commandLineTools)) {
        const QString folder = join({commandLineTools, entry});
        if (m_fileSystem.kind(folder) != core::FileKind::Directory)
            continue;
        const QString candidate = join({folder, u"bin"_s, name});
        if (followedFileKind(m_fileSystem, candidate) == core::FileKind::File)
            return candidate;
    }
    return std::nullopt;
}

bool ToolInspectors::androidSdkHasPlatform(const QString &sdk) const
{
    const QString platforms = join({sdk, u"platforms"_s});
    if (followedFileKind(m_fileSystem, platforms) != core::FileKind::Directory)
        return false;
    // Counts only directories whose name starts with "android-"; plain files and other names do
    // not.
    for (const QString &entry : m_fileSystem.list(platforms)) {
        if (entry.startsWith(QLatin1String("android-")) &&
            m_fileSystem.kind(join({platforms, entry})) == core::FileKind::Directory)
            return true;
    }
    return false;
}

QStringList ToolInspectors::androidSdkHomeCandidates() const
{
    // An unset variable gives an empty string after trimming.
    const auto variable = [this](const char *name) {
        return m_environment.value(QString::fromLatin1(name)).value_or(QString()).trimmed();
    };
    QStringList candidates;
    // Trims, drops blanks, makes relative paths absolute against the current directory and drops
    // repeats while keeping the first order.
    const auto add = [this, &candidates](const QString &value) {
        const QString trimmed = value.trimmed();
        if (trimmed.isEmpty())
            return;
        QString absolute = trimmed;
        // Under Windows rules the current directory is converted to backslashes and the value
        // appended; otherwise QDir resolves it.
        if (windowsRules() && !isWindowsAbsolute(trimmed))
            absolute =
                join({QDir::currentPath().replace(QLatin1Char('/'), QLatin1Char('\\')), trimmed});
        else if (!windowsRules() && !QDir::isAbsolutePath(trimmed))
            absolute = QDir::current().absoluteFilePath(trimmed);
        if (!candidates.contains(absolute))
            candidates.append(absolute);
    };
    // Candidate order: ANDROID_HOME, ANDROID_SDK_ROOT, the two LOCALAPPDATA spellings,
    // USERPROFILE, then the home folder.
    add(variable("ANDROID_HOME"));
    add(variable("ANDROID_SDK_ROOT"));
    const QString localAppData = variable("LOCALAPPDATA");
    if (!localAppData.isEmpty()) {
        add(join({localAppData, u"Android"_s, u"Sdk"_s}));
        // Both spellings stay as separate candidates, since the repeat check compares strings
        // exactly.
        add(join({localAppData, u"Android"_s, u"sdk"_s}));
    }
    const QString userProfile = variable("USERPROFILE");
    if (!userProfile.isEmpty())
        add(join({userProfile, u"AppData"_s, u"Local"_s, u"Android"_s, u"Sdk"_s}));
    // USERPROFILE is used only when HOME is unset; a HOME that is set but blank stays blank.
    const QString home = m_environment.value(u"HOME"_s)
                             .value_or(m_environment.value(u"USERPROFILE"_s).value_or(QString()))
                             .trimmed();
    // A blank home leaves the folder relative to the current one.
    add(home.isEmpty() ? join({u"Android"_s, u"Sdk"_s}) : join({home, u"Android"_s, u"Sdk"_s}));
    return candidates;
}

} // namespace quorrel::workspace
