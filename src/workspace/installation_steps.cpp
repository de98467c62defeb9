/*
 * Builds the ordered list of install steps for a tool key on Windows. resolveInstallationSteps
 * picks a rule per key: the zv CLI, nvm, the Android SDK, the AI command-line tools and Docker
 * first await checks of what is already present. Other keys map to fixed lists in
 * windowsInstallationStepsFor. Each coroutine takes a lifetime token before its first await and
 * calls throwIfGone after every await, so it stops instead of using members once the object is
 * gone. The step order in each list is the order the steps run.
 */
#include "installation_steps.h"

#include "developer_mobile_setup_scripts.h"
#include "executable_candidates.h"
#include "executable_resolver.h"
#include "install_scripts.h"
#include "tool_checks.h"
#include "windows_nvm.h"
#include "zv_cli_check.h"

#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform_urls.h"

using namespace Qt::StringLiterals;

namespace quorrel::workspace {

namespace {

// Which rule builds the steps of a key; keys without a rule have only fixed steps (or none).
enum class StepRule { fixed, zv, nvm, androidSdk, npmCli, docker };

// Compares the key exactly and case-sensitively. Any other key, the empty one included, gets the
// fixed rule. For example, "claude" and "codex" both give npmCli.
StepRule stepRuleOf(const QString &key)
{
    if (key == "zv"_L1)
        return StepRule::zv;
    if (key == "nvm"_L1)
        return StepRule::nvm;
    if (key == "android-sdk"_L1)
        return StepRule::androidSdk;
    if (key == "claude"_L1 || key == "codex"_L1)
        return StepRule::npmCli;
    if (key == "docker"_L1)
        return StepRule::docker;
    return StepRule::fixed;
}

// An AI command-line tool installed by the package manager, with npm as the fall-back.
struct NpmCli
{
    // name goes into the German labels, packageId is the winget id of the first step, and
    // npmPackage goes to npmCliInstallScript for the last step.
    QString name;
    QString packageId;
    QString npmPackage;
};

// Every key other than "codex" yields the Claude entries, so only keys that stepRuleOf maps to
// npmCli should reach it.
NpmCli npmCliOf(const QString &key)
{
    if (key == "codex"_L1)
        return {u"Codex CLI"_s, u"OpenAI.Codex"_s, u"@openai/codex"_s};
    return {u"Claude Code CLI"_s, u"Anthropic.ClaudeCode"_s, u"@anthropic-ai/claude-code"_s};
}

// Only the package-manager step. The caller appends the nvm and Node steps and then the npm script
// step after it.
QList<InstallStep> npmCliHead(const NpmCli &cli)
{
    return {windowsWingetStep(cli.name + u" installieren (winget)"_s, cli.packageId)};
}

InstallStep npmCliScriptStep(const NpmCli &cli)
{
    return windowsScriptStep(cli.name + u" über npm installieren"_s,
                             npmCliInstallScript(cli.npmPackage));
}

// Sets one bool member through the pointer to member. With no script and no wingetId, that flag
// alone decides the step's kind, following InstallStep's order of fields.
InstallStep flagStep(const QString &label, bool InstallStep::*flag)
{
    InstallStep step;
    step.label = label;
    step.*flag = true;
    return step;
}

// Docker Desktop present gives the start step only. Otherwise there are three steps: the WSL2
// backend is prepared first, then the elevated winget install runs, then Desktop is started.
QList<InstallStep> dockerSteps(bool desktopExists)
{
    const InstallStep start =
        flagStep(u"Docker Desktop starten"_s, &InstallStep::ensureDockerRunning);
    if (desktopExists)
        return {start};
    InstallStep install = windowsWingetStep(u"Docker Desktop installieren"_s,
                                            u"Docker.DockerDesktop"_s);
    install.requiresElevation = true;
    return {flagStep(u"WSL2-Backend vorbereiten"_s, &InstallStep::ensureWslBackend), install,
            start};
}

// Examples: (false, false, false) gives the Studio install and the SDK script, with no JDK. (true,
// false, true) gives the JDK step only. (true, true, true) gives an empty list.
QList<InstallStep> androidSteps(bool studioInstalled, bool javaAvailable, bool sdkReady)
{
    QList<InstallStep> steps;
    if (!studioInstalled)
        steps << windowsWingetStep(u"Android Studio installieren"_s, u"Google.AndroidStudio"_s);
    // Android Studio brings its own runtime; a JDK is only needed beside an existing Studio.
    if (studioInstalled && !javaAvailable)
        steps << windowsWingetStep(u"OpenJDK 17 installieren"_s, u"Microsoft.OpenJDK.17"_s);
    if (!sdkReady) {
        // The SDK script is prefixed with the PATH refresh, so tools from earlier steps are found
        // in the same Git Bash run. windowsScriptStep trims the trailing line feed again.
        const DeveloperMobileSetupScripts scripts;
        steps << windowsScriptStep(u"Android SDK und Emulator einrichten"_s,
                                   windowsRefreshPathScript() + u"\n"_s +
                                       scripts.androidSdkBootstrapScript() + u"\n"_s);
    }
    return steps;
}

QString javaKey()
{
    return u"java"_s;
}

// The arguments of the node run whose output hasPinnedNvmNodejs compares with the pinned version.
QStringList nodeVersionArguments()
{
    return {u"--version"_s};
}

} // namespace

// Only stores the collaborators; no check runs until a resolve call.
InstallationSteps::InstallationSteps(ExecutableResolver &resolver, WindowsNvm &nvm,
                                     ZvCliInspection &zvCli, ToolInspectors &inspectors,
                                     const core::FileSystem &fileSystem,
                                     const core::Environment &environment)
    : m_resolver(resolver)
    , m_nvm(nvm)
    , m_zvCli(zvCli)
    , m_inspectors(inspectors)
    , m_fileSystem(fileSystem)
    , m_environment(environment)
{
}

// The nvm rule adds the nvm-windows steps only when nvm is missing. It adds the nvm-nodejs step
// only when the pinned Node is not found. For example, with nvm installed but Node absent, the
// result is just the Node script step.
QCoro::Task<QList<InstallStep>> InstallationSteps::resolveInstallationSteps(QString key)
{
    const auto alive = m_lifetime.token();
    const StepRule rule = stepRuleOf(key);
    if (rule == StepRule::zv) {
        QList<InstallStep> steps = co_await resolveZvCliInstallationSteps();
        co_return steps;
    }
    if (rule == StepRule::androidSdk) {
        QList<InstallStep> steps = co_await resolveAndroidSdkInstallationSteps();
        co_return steps;
    }
    if (rule == StepRule::npmCli) {
        QList<InstallStep> steps = co_await resolveWindowsNpmCliInstallationSteps(key);
        co_return steps;
    }
    if (rule == StepRule::docker) {
        QList<InstallStep> steps = co_await resolveWindowsDockerInstallationSteps();
        co_return steps;
    }
    if (rule == StepRule::nvm) {
        QList<InstallStep> steps;
        const bool nvmInstalled = co_await m_nvm.windowsNvmIsInstalled();
        alive.throwIfGone();
        if (!nvmInstalled)
            steps << windowsInstallationStepsFor(key);
        // Also asked right after nvm was found missing. It then returns false, so the Node step
        // follows the nvm steps.
        const bool pinned = co_await hasPinnedNvmNodejs();
        alive.throwIfGone();
        if (!pinned) {
            const QString nodeKey = u"nvm-nodejs"_s;
            steps << windowsInstallationStepsFor(nodeKey);
        }
        co_return steps;
    }
    // The fixed rule; a key with no entry gives an empty list.
    co_return windowsInstallationStepsFor(key);
}

// Synchronous and free of checks. The nvm, nvm-nodejs and zv entries are also reused by the
// checking resolvers. The "zv" entry here always installs, while resolveZvCliInstallationSteps
// chooses between install, update and shell setup.
QList<InstallStep> InstallationSteps::windowsInstallationStepsFor(const QString &key) const
{
    if (key == "git"_L1)
        return {windowsWingetStep(u"Git installieren"_s, u"Git.Git"_s)};
    if (key == "zv"_L1)
        return {windowsZvCliInstallStep(u"zv CLI installieren"_s), ensureZvCliShellPathStep()};
    if (key == "fvm"_L1)
        return {windowsWingetStep(u"Dart SDK installieren"_s, u"Google.DartSDK"_s),
                windowsScriptStep(u"FVM installieren"_s, fvmInstallScript())};
    if (key == "nvm"_L1)
        return {windowsWingetStep(u"nvm-windows installieren"_s, nvmForWindowsWingetId),
                windowsScriptStep(u"nvm-windows PATH einrichten"_s, nvmPathScript())};
    if (key == "nvm-nodejs"_L1)
        return {windowsScriptStep(u"Node.js "_s + QString::fromLatin1(pinnedNodeVersion) +
                                      u" über nvm einrichten"_s,
                                  nodeInstallScript())};
    if (key == "hvm"_L1)
        return {windowsScriptStep(u"Hugo Version Manager installieren"_s, hvmInstallScript())};
    if (key == "pvm"_L1)
        return {windowsScriptStep(u"PHP Version Manager installieren"_s, pvmInstallScript())};
    // Docker readiness is checked before the image pull, because the pull needs a running Docker.
    if (key == "code-server"_L1)
        return {flagStep(u"Docker prüfen"_s, &InstallStep::ensureDockerRunning),
                flagStep(u"Code-Server Docker-Image laden"_s, &InstallStep::pullCodeServerImage)};
    if (key == "cursor"_L1)
        return {windowsWingetStep(u"Cursor installieren"_s, u"Anysphere.Cursor"_s)};
    if (key == "chrome"_L1)
        return {windowsWingetStep(u"Google Chrome installieren"_s, u"Google.Chrome"_s)};
    if (key == "antigravity"_L1)
        return {windowsWingetStep(u"Antigravity installieren"_s, u"Google.AntigravityIDE"_s)};
    if (key == "code"_L1)
        return {windowsWingetStep(u"VS Code installieren"_s, u"Microsoft.VisualStudioCode"_s)};
    if (key == "idea"_L1)
        return {windowsWingetStep(u"IntelliJ IDEA Ultimate Edition installieren"_s,
                                  u"JetBrains.IntelliJIDEA.Ultimate"_s)};
    if (key == "claude-desktop"_L1)
        return {windowsWingetStep(u"Claude Code Desktop installieren"_s, u"Anthropic.Claude"_s)};
    // The only entry with a package source: a store id taken from msstore.
    if (key == "codex-desktop"_L1)
        return {windowsWingetStep(u"ChatGPT Desktop installieren"_s, u"9PLM9XGG6VKS"_s,
                                  u"msstore"_s)};
    return {};
}

// Only the existence of Docker Desktop is awaited; dockerSteps builds the list from it.
QCoro::Task<QList<InstallStep>> InstallationSteps::resolveWindowsDockerInstallationSteps()
{
    const auto alive = m_lifetime.token();
    const bool desktop = co_await m_inspectors.windowsDockerDesktopExists();
    alive.throwIfGone();
    co_return dockerSteps(desktop);
}

// The order is winget, then nvm if missing, then Node if not pinned, then npm. For "codex" with
// nothing present: the Codex winget step, the nvm-windows install, the nvm PATH setup, the Node
// setup and the npm install, five steps.
QCoro::Task<QList<InstallStep>> InstallationSteps::resolveWindowsNpmCliInstallationSteps(QString key)
{
    const auto alive = m_lifetime.token();
    const NpmCli cli = npmCliOf(key);
    QList<InstallStep> steps = npmCliHead(cli);
    const bool nvmInstalled = co_await m_nvm.windowsNvmIsInstalled();
    alive.throwIfGone();
    if (!nvmInstalled) {
        const QString nvmKey = u"nvm"_s;
        steps << windowsInstallationStepsFor(nvmKey);
    }
    const bool pinned = co_await hasPinnedNvmNodejs();
    alive.throwIfGone();
    if (!pinned) {
        const QString nodeKey = u"nvm-nodejs"_s;
        steps << windowsInstallationStepsFor(nodeKey);
    }
    steps << npmCliScriptStep(cli);
    co_return steps;
}

// Returns false without running node when nvm is missing. Otherwise nvm's active version is
// compared first; a match gives true. Failing that, node's own output counts only when the pinned
// version's folder exists; with no folder the answer is false.
QCoro::Task<bool> InstallationSteps::hasPinnedNvmNodejs()
{
    const auto alive = m_lifetime.token();
    const bool installed = co_await m_nvm.windowsNvmIsInstalled();
    alive.throwIfGone();
    if (!installed)
        co_return false;
    const QStringList arguments = nodeVersionArguments();
    const std::optional<QString> nodeVersion = co_await m_nvm.runWindowsNodeCommand(arguments);
    alive.throwIfGone();
    const std::optional<QString> activeVersion = co_await m_nvm.loadNvmActiveVersion();
    alive.throwIfGone();
    // Whenever nvm reports an active version, it is used even when node's output differs.
    const std::optional<QString> reported = activeVersion ? activeVersion : nodeVersion;
    if (nodeVersionMatchesPinned(normalizeNvmVersion(reported)))
        co_return true;
    const bool folderExists = co_await m_nvm.windowsNvmPinnedVersionDirectoryExists();
    alive.throwIfGone();
    if (!folderExists)
        co_return false;
    co_return nodeVersionMatchesPinned(normalizeNvmVersion(nodeVersion));
}

// Not installed gives the install and shell-path steps. Installed with the default shell's PATH
// set gives the update steps, which rerun the install script. Installed without that PATH gives
// only the shell-path step. The PATH check is synchronous.
QCoro::Task<QList<InstallStep>> InstallationSteps::resolveZvCliInstallationSteps()
{
    const auto alive = m_lifetime.token();
    const bool installed = co_await m_zvCli.zvCliIsInstalled();
    alive.throwIfGone();
    if (!installed) {
        const QString zvKey = u"zv"_s;
        co_return windowsInstallationStepsFor(zvKey);
    }
    if (m_zvCli.zvCliDefaultShellPathIsConfigured())
        co_return zvCliUpdateSteps();
    QList<InstallStep> steps;
    steps << ensureZvCliShellPathStep();
    co_return steps;
}

// The manifest address is read at call time and passed to the script as text. The same script
// serves both the install and the update labels.
InstallStep InstallationSteps::windowsZvCliInstallStep(const QString &label) const
{
    const QString manifest = core::platformZvCliVersionManifestUri().toString();
    return windowsScriptStep(label, zvCliInstallScript(manifest));
}

QList<InstallStep> InstallationSteps::zvCliUpdateSteps() const
{
    return {windowsZvCliInstallStep(u"zv CLI aktualisieren"_s), ensureZvCliShellPathStep()};
}

InstallStep InstallationSteps::ensureZvCliShellPathStep()
{
    return windowsScriptStep(u"zv CLI in der Standard-Shell einrichten"_s, zvCliShellPathScript());
}

// The Studio and SDK checks are synchronous; only the Java check is awaited.
QCoro::Task<QList<InstallStep>> InstallationSteps::resolveAndroidSdkInstallationSteps()
{
    const auto alive = m_lifetime.token();
    const bool studio = windowsAndroidStudioIsInstalled();
    // Asked in any case: the answer only counts beside an installed Android Studio.
    const bool java = co_await windowsJavaIsAvailable();
    alive.throwIfGone();
    const bool sdkReady = isAndroidSdkReady();
    co_return androidSteps(studio, java, sdkReady);
}

// Looks for studio64.exe below ProgramFiles (C:\Program Files when unset), then below
// LOCALAPPDATA\Programs.
bool InstallationSteps::windowsAndroidStudioIsInstalled() const
{
    const QString studio = u"\\Android\\Android Studio\\bin\\studio64.exe"_s;
    const QString programFiles = environmentValue(u"ProgramFiles"_s, u"C:\\Program Files"_s);
    if (isExistingFile(m_fileSystem, programFiles + studio))
        return true;
    const QString localAppData = m_environment.value(u"LOCALAPPDATA"_s).value_or(QString());
    return isExistingFile(m_fileSystem, localAppData + u"\\Programs"_s + studio);
}

// Ready needs a resolved SDK home containing adb, plus either an sdkmanager or an installed
// platform. A missing home or a missing adb is enough for false.
bool InstallationSteps::isAndroidSdkReady() const
{
    const std::optional<QString> sdk = m_inspectors.resolveAndroidSdkHome();
    if (!sdk || !m_inspectors.findAndroidAdbPath(*sdk))
        return false;
    return m_inspectors.findAndroidSdkmanagerPath(*sdk).has_value() ||
           m_inspectors.androidSdkHasPlatform(*sdk);
}

// A java command found by the resolver wins. Otherwise the folder scan decides.
QCoro::Task<bool> InstallationSteps::windowsJavaIsAvailable()
{
    const auto alive = m_lifetime.token();
    const QString java = javaKey();
    const bool command = co_await m_resolver.commandExists(java);
    alive.throwIfGone();
    if (command)
        co_return true;
    co_return windowsJavaFolderExists();
}

// Scans the Android Studio runtime homes first, then the immediate subfolders of the Microsoft,
// Eclipse Adoptium and Java folders under ProgramFiles. For example, Eclipse
// Adoptium\<name>\bin\java.exe counts.
bool InstallationSteps::windowsJavaFolderExists() const
{
    const QString javaExe = u"\\bin\\java.exe"_s;
    for (const QString &home : windowsAndroidStudioJbrHomes()) {
        if (isExistingFile(m_fileSystem, home + javaExe))
            return true;
    }
    const QString programFiles = environmentValue(u"ProgramFiles"_s, u"C:\\Program Files"_s);
    for (const QString &vendor : {u"Microsoft"_s, u"Eclipse Adoptium"_s, u"Java"_s}) {
        const QString folder = programFiles + u"\\"_s + vendor;
        if (!isExistingFolder(m_fileSystem, folder))
            continue;
        for (const QString &name : m_fileSystem.list(folder)) {
            const QString candidate = folder + u"\\"_s + name;
            // Links are not followed: only real folders below the vendor's folder count.
            if (m_fileSystem.kind(candidate) == core::FileKind::Directory &&
                isExistingFile(m_fileSystem, candidate + javaExe))
                return true;
        }
    }
    return false;
}

// Two Program Files candidates, one of them the Contents\Home layout. The per-user one is added
// only when LOCALAPPDATA is set and non-empty.
QStringList InstallationSteps::windowsAndroidStudioJbrHomes() const
{
    const QString programFiles = environmentValue(u"ProgramFiles"_s, u"C:\\Program Files"_s);
    QStringList homes{programFiles + u"\\Android\\Android Studio\\jbr"_s,
                      programFiles + u"\\Android\\Android Studio\\jbr\\Contents\\Home"_s};
    const QString localAppData = m_environment.value(u"LOCALAPPDATA"_s).value_or(QString());
    if (!localAppData.isEmpty())
        homes << localAppData + u"\\Programs\\Android\\Android Studio\\jbr"_s;
    return homes;
}

// The fallback applies only when the variable is absent; a set but empty value is returned as it
// is.
QString InstallationSteps::environmentValue(const QString &name, const QString &fallback) const
{
    return m_environment.value(name).value_or(fallback);
}

} // namespace quorrel::workspace
