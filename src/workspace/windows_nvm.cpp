/*
 * Works out whether nvm for Windows is installed and whether the pinned Node.js version is
 * installed and in use. It does this by running `nvm list`, `nvm current` and `node --version` as
 * probes and by reading nvm's settings.txt and version folders. Most probes first build a fresh
 * NvmContext (home folder, link folder, PATH) from the resolved nvm executable, and runNvm and
 * runWindowsNodeCommand pass that environment to each process. The free functions turn nvm's
 * console text into plain version numbers, and windowsNvmPinnedNodeIsReady combines them into the
 * readiness that inspectWindowsNvm turns into labels. A probe that fails yields none, and an
 * unreadable settings file or version folder is logged and treated as empty.
 */
#include "windows_nvm.h"

#include "executable_candidates.h"
#include "executable_resolver.h"
#include "probe_run.h"

#include "core/platform/command_shell.h"
#include "core/logging/kx_logger.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/process_runner.h"

#include <QRegularExpression>

#include <exception>
#include <utility>

using namespace Qt::StringLiterals;

namespace quorrel::workspace {

namespace {

// The same text is the name the resolver looks up, the status's executable and the manager
// metadata value.
const QString nvmKey = QStringLiteral("nvm");
const QString nvmInstallHint =
    QStringLiteral("Node Version Manager für Node.js und npm-basierte KI-Tools");
const QString notFoundLabel = QStringLiteral("Nicht gefunden");
// Named once here: GCC 12 rejects braced lists inside coroutines.
const QStringList listArguments{QStringLiteral("list")};
const QStringList currentArguments{QStringLiteral("current")};
const QStringList versionArguments{QStringLiteral("--version")};

// The pinned version as text; nodeVersionMatchesPinned compares only its first two dot-separated
// parts.
QString pinned()
{
    return QString::fromLatin1(pinnedNodeVersion);
}

// Splits at whichever of backslash or slash comes last: "C:\nvm\nvm.exe" gives "C:\nvm", while a
// bare "nvm" without any separator gives an empty string.
QString parentFolder(const QString &path)
{
    const qsizetype slash =
        std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return slash < 0 ? QString() : path.left(slash);
}

// Trims the value and skips blanks and exact (case-sensitive) duplicates, so a candidate list
// keeps the first place each folder was named.
void appendCandidate(QStringList &list, const QString &value)
{
    const QString trimmed = value.trimmed();
    if (!trimmed.isEmpty() && !list.contains(trimmed))
        list.append(trimmed);
}

// The status for nvm not being installed; inspectWindowsNvm starts from it and overwrites fields
// once the probes tell it more.
DeveloperToolStatus nvmStatus()
{
    return DeveloperToolStatus{
        .name = QStringLiteral("nvm-windows"),
        .executable = nvmKey,
        .category = DeveloperToolCategory::versionManager,
        .installLabel = QStringLiteral("nvm installieren"),
        .installed = false,
        .versionLabel = notFoundLabel,
        .installHint = nvmInstallHint,
        .required = true,
        .installEnabled = true,
        .executablePath = std::nullopt,
        .infoText = nvmInstallHint,
        .needsAttention = false,
        .metadata = {{tool_metadata::manager, nvmKey}, {tool_metadata::pinnedVersion, pinned()}},
    };
}

// The active version by `nvm current`, when nvm manages it.
std::optional<QString> activeFromCurrent(const std::optional<QString> &currentOutput,
                                         const QStringList &installed)
{
    // A version nvm reports that is not among the listed ones is ignored, so with an empty
    // installed list this never gives a result.
    const std::optional<QString> current = normalizeNvmVersion(currentOutput);
    if (current && nvmReportedVersionIsInstalled(*current, installed))
        return current;
    return std::nullopt;
}

// The active version by `node --version`, when nvm manages it or nvm lists nothing.
std::optional<QString> activeFromNode(const std::optional<QString> &nodeOutput,
                                      const QStringList &installed)
{
    // An empty installed list accepts any parseable node version, since there is nothing to
    // compare against; otherwise a Node.js outside nvm's list is rejected here.
    const std::optional<QString> node = normalizeNvmVersion(nodeOutput);
    if (node && (installed.isEmpty() || nvmReportedVersionIsInstalled(*node, installed)))
        return node;
    return std::nullopt;
}

// The version `nvm list` marks as in use.
std::optional<QString> activeFromListMarks(const std::optional<QString> &listOutput)
{
    if (!listOutput)
        return std::nullopt;
    for (const QString &line : listOutput->split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        // A line like "  * 20.11.1 (Currently using 64-bit executable)" passes either test; the
        // first marked line that holds a version wins, and marked lines without one are passed
        // over.
        if (trimmed.contains(QLatin1Char('*')) ||
            trimmed.toLower().contains(QLatin1String("currently using"))) {
            if (std::optional<QString> version = normalizeNvmVersion(trimmed))
                return version;
        }
    }
    return std::nullopt;
}

core::ProcessCommand probeCommand(const QString &program, const QStringList &arguments,
                            const QMap<QString, QString> &environment,
                            const QString &workingFolder = {})
{
    core::ProcessCommand processCommand;
    processCommand.program = program;
    processCommand.arguments = arguments;
    processCommand.environment = environment;
    processCommand.workingFolder = workingFolder;
    return processCommand;
}

// None when the path or an argument holds what cmd.exe would not take literally.
std::optional<core::ProcessCommand>
nvmThroughCommandShell(const core::Environment &programEnvironment, const QString &nvm,
                       const QStringList &nvmArguments, const QMap<QString, QString> &environment)
{
    if (!core::isCommandShellSafe(nvm) ||
        !std::all_of(nvmArguments.cbegin(), nvmArguments.cend(), core::isCommandShellSafe))
        return std::nullopt;
    core::ProcessCommand processCommand =
        core::commandShellCommand(programEnvironment, nvm, nvmArguments);
    // The nvm variables are set on the shell command as well, so the cmd.exe retry sees the same
    // NVM_HOME, NVM_SYMLINK and PATH as the direct run.
    processCommand.environment = environment;
    return processCommand;
}

// Standard error is used only when standard output decodes to empty text, so the two streams are
// never mixed.
QString outputOrError(const core::ProcessResult &result)
{
    const QString output = decodeConsoleOutput(result.standardOutput);
    if (!output.isEmpty())
        return output;
    return decodeConsoleOutput(result.standardError);
}

} // namespace

std::optional<QString> normalizeNvmVersion(const std::optional<QString> &text)
{
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    // Only the first line is read, so for multi-line output the top line decides.
    const QString line = text->split(QLatin1Char('\n')).first().trimmed();
    if (line.isEmpty())
        return std::nullopt;
    const QString lower = line.toLower();
    // Checked before the pattern, so such answers give none even when the line carries digits
    // elsewhere.
    if (lower.contains(QLatin1String("no current version")) || lower == QLatin1String("unknown"))
        return std::nullopt;
    // The match may sit anywhere in the line: "v18.20" gives "18.20", "node 20.11.1 x64" gives
    // "20.11.1"; a third part is kept only when present, and a fourth part is dropped.
    static const QRegularExpression version(QStringLiteral("v?\\d+\\.\\d+(?:\\.\\d+)?"));
    const QRegularExpressionMatch match = version.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(0).remove(QLatin1Char('v'));
}

bool nodeVersionMatchesPinned(const std::optional<QString> &version)
{
    const std::optional<QString> normalized = normalizeNvmVersion(version);
    const QStringList parts = pinned().split(QLatin1Char('.'));
    // With a pin of 20.11.1 the prefix is "20.11", and any version starting with it matches
    // whatever its patch number; a none or unparseable version never matches.
    const QString majorMinor = parts.mid(0, 2).join(QLatin1Char('.'));
    return normalized && !normalized->isEmpty() && normalized->startsWith(majorMinor);
}

bool nvmReportedVersionIsInstalled(const QString &version, const QStringList &installed)
{
    // Both sides are normalized, so "v18.20.0" matches an entry "18.20.0"; entries that do not
    // parse are skipped.
    const std::optional<QString> wanted = normalizeNvmVersion(version);
    if (!wanted)
        return false;
    for (const QString &entry : installed) {
        const std::optional<QString> have = normalizeNvmVersion(entry);
        if (!have)
            continue;
        if (*have == *wanted || have->startsWith(*wanted + QLatin1Char('.')) ||
            wanted->startsWith(*have + QLatin1Char('.')))
            return true;
    }
    return false;
}

bool windowsNvmPinnedNodeIsReady(const std::optional<QString> &activeVersion,
                                 const QStringList &installedVersions, bool pinnedVersionInstalled)
{
    if (nodeVersionMatchesPinned(activeVersion))
        return true;
    const bool anyInstalledMatches =
        std::any_of(installedVersions.begin(), installedVersions.end(),
                    [](const QString &version) { return nodeVersionMatchesPinned(version); });
    // Not ready while the pin is neither reported installed nor listed, as there is no pinned
    // version to switch to.
    if (!pinnedVersionInstalled && !anyInstalledMatches)
        return false;
    const std::optional<QString> active = normalizeNvmVersion(activeVersion);
    // An active version that cannot be read does not block readiness once the pin is installed.
    if (!active)
        return true;
    // Ready when the active Node.js is one nvm does not list, not ready when it is another listed
    // one: with 18.20.0 active and listed beside the pin, this gives false.
    return !nvmReportedVersionIsInstalled(*active, installedVersions);
}

QMap<QString, QString> parseNvmSettings(const QString &text)
{
    QMap<QString, QString> settings;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // A colon before index 1 or no colon at all skips the line; the split is at the first
        // colon, so "root: C:\nvm" keeps "C:\nvm" whole and the key is lower-cased.
        if (colon < 1)
            continue;
        const QString key = line.left(colon).trimmed().toLower();
        const QString value = line.mid(colon + 1).trimmed();
        // Blank values are skipped, so a key without a value does not erase an earlier one, while
        // a later non-blank duplicate replaces it.
        if (value.isEmpty())
            continue;
        settings.insert(key, value);
    }
    return settings;
}

QStringList parseNvmInstalledVersions(const std::optional<QString> &output)
{
    QStringList versions;
    if (!output || output->trimmed().isEmpty())
        return versions;
    // The first word must start with major.minor, optionally after "(" or "v"; header and message
    // lines whose first word is not a number are dropped.
    static const QRegularExpression versionWord(QStringLiteral("^\\(?v?\\d+\\.\\d+"));
    for (const QString &rawLine : output->split(QLatin1Char('\n'))) {
        // Stars are removed everywhere first, so the active line yields its version like the other
        // lines.
        const QString line = QString(rawLine).remove(QLatin1Char('*')).trimmed();
        if (line.isEmpty())
            continue;
        const QString firstWord = line.split(QLatin1Char(' '), Qt::SkipEmptyParts).value(0);
        if (!versionWord.match(firstWord).hasMatch())
            continue;
        if (std::optional<QString> version = normalizeNvmVersion(line))
            versions.append(*version);
    }
    return versions;
}

QMap<QString, QString> NvmContext::environment() const
{
    // PATH already carries the program's own search path after the two nvm folders, as
    // windowsNvmContext built it.
    return {{QStringLiteral("NVM_HOME"), home},
            {QStringLiteral("NVM_SYMLINK"), symlink},
            {QStringLiteral("PATH"), path}};
}

WindowsNvm::WindowsNvm(ExecutableResolver &resolver, core::ProcessRunner &runner,
                       core::FileSystem &fileSystem, core::Environment &environment,
                       core::Clock &clock)
    : m_resolver(resolver)
    , m_runner(runner)
    , m_fileSystem(fileSystem)
    , m_environment(environment)
    , m_clock(clock)
{}

QCoro::Task<bool> WindowsNvm::windowsNvmIsInstalled()
{
    // nvm found by the resolver's command lookup, or as an existing file at one of its known
    // places even when the lookup fails.
    if (co_await m_resolver.commandExists(nvmKey))
        co_return true;
    for (const QString &candidate : m_resolver.knownExecutableCandidates(nvmKey)) {
        if (isExistingFile(m_fileSystem, candidate))
            co_return true;
    }
    co_return false;
}

QString WindowsNvm::resolveWindowsNvmHome(const QString &nvmExecutable) const
{
    const QString folder = parentFolder(nvmExecutable);
    QStringList candidates;
    // Settings are read from the executable's own folder; a "root" there is tried first as nvm's
    // home.
    appendCandidate(candidates, readNvmSettings(folder).value(QStringLiteral("root")));
    appendCandidate(candidates, folder);
    appendCandidate(candidates,
                    m_environment.value(QStringLiteral("NVM_HOME")).value_or(QString()));
    for (const QString &candidate : std::as_const(candidates)) {
        if (isExistingFile(m_fileSystem, joinAll({candidate, "nvm.exe"})) ||
            isExistingFile(m_fileSystem, joinAll({candidate, "settings.txt"})))
            return candidate;
    }
    // Falls back to the executable's folder, which is empty when the path had no separator.
    return folder;
}

QMap<QString, QString> WindowsNvm::readNvmSettings(const QString &folder) const
{
    const QString file = joinAll({folder, "settings.txt"});
    try {
        if (!isExistingFile(m_fileSystem, file))
            return {};
        return parseNvmSettings(QString::fromUtf8(m_fileSystem.readFile(file)));
    } catch (...) {
        core::KxLogger::dropped(u"[nvm] settings not read: "_s + file);
        return {};
    }
}

QString WindowsNvm::resolveWindowsNvmSymlink(const QMap<QString, QString> &settings) const
{
    QStringList candidates;
    appendCandidate(candidates, settings.value(QStringLiteral("path")));
    appendCandidate(candidates,
                    m_environment.value(QStringLiteral("NVM_SYMLINK")).value_or(QString()));
    appendCandidate(candidates, joinAll({m_environment.value(QStringLiteral("ProgramFiles"))
                                             .value_or(QStringLiteral("C:\\Program Files")),
                                         "nodejs"}));
    // Order: settings "path", NVM_SYMLINK, then ProgramFiles\nodejs with "C:\Program Files" as
    // default; the first holding node.exe wins.
    for (const QString &candidate : std::as_const(candidates)) {
        if (isExistingFile(m_fileSystem, joinAll({candidate, "node.exe"})))
            return candidate;
    }
    // Without any node.exe, the first named candidate is returned anyway, so PATH still gets a
    // link folder.
    return candidates.value(0);
}

QCoro::Task<std::optional<NvmContext>> WindowsNvm::windowsNvmContext()
{
    const std::optional<QString> nvm = co_await m_resolver.resolveExecutable(nvmKey);
    if (!nvm)
        co_return std::nullopt;
    NvmContext context;
    context.home = resolveWindowsNvmHome(*nvm);
    // Settings are read again from the resolved home, which differs from the executable's folder
    // when its settings.txt names another root.
    context.symlink = resolveWindowsNvmSymlink(readNvmSettings(context.home));
    // Home and link folder come before the program's PATH, so their nvm.exe and node.exe are found
    // first by a search.
    context.path = joinPathSegments(
        {context.home, context.symlink, m_environment.value(QStringLiteral("PATH"))});
    co_return context;
}

QCoro::Task<std::optional<QString>> WindowsNvm::runWindowsNvmCommand(QStringList arguments)
{
    // A fresh context is built at each call; runNvm gives none when it is none.
    const std::optional<NvmContext> context = co_await windowsNvmContext();
    co_return co_await runNvm(std::move(arguments), context);
}

QCoro::Task<std::optional<QString>> WindowsNvm::runNvm(QStringList arguments,
                                                       std::optional<NvmContext> context)
{
    // nvm is resolved again here rather than taken from the context, and both must be present.
    const std::optional<QString> nvm = co_await m_resolver.resolveExecutable(nvmKey);
    if (!nvm || !context)
        co_return std::nullopt;
    const QMap<QString, QString> environment = context->environment();
    core::ProcessResult result =
        co_await runProbe(m_runner, m_clock, probeCommand(*nvm, arguments, environment));
    // A run that did not exit normally gives none at once; only a non-zero exit code leads to the
    // shell retry.
    if (result.outcome != core::ProcessOutcome::Exited)
        co_return std::nullopt;
    if (result.exitCode != 0) {
        // Some nvm builds only answer inside a console.
        std::optional<core::ProcessCommand> throughShell =
            nvmThroughCommandShell(m_environment, *nvm, arguments, environment);
        if (!throughShell)
            co_return std::nullopt;
        result = co_await runProbe(m_runner, m_clock, std::move(*throughShell));
        // The retry must succeed outright; a second failure gives none.
        if (!result.succeeded())
            co_return std::nullopt;
    }
    // After a successful direct run standard error still counts when standard output is empty;
    // empty text from both gives none.
    const QString text = outputOrError(result);
    if (text.isEmpty())
        co_return std::nullopt;
    co_return text;
}

QCoro::Task<std::optional<QString>> WindowsNvm::runWindowsNodeCommand(QStringList arguments)
{
    const std::optional<NvmContext> context = co_await windowsNvmContext();
    const QMap<QString, QString> environment =
        context ? context->environment() : QMap<QString, QString>{};
    QStringList candidates;
    const auto add = [&candidates](const QString &candidate) {
        if (!candidates.contains(candidate))
            candidates.append(candidate);
    };
    // Order: nvm's link folder, the resolver's known node places, then every nvm version folder;
    // exact duplicates are dropped, so a path named twice runs at most once.
    if (context)
        add(joinAll({context->symlink, "node.exe"}));
    for (const QString &candidate : m_resolver.knownExecutableCandidates(QStringLiteral("node")))
        add(candidate);
    for (const QString &candidate : installedVersionExecutables(context))
        add(candidate);

    // Tried one after another: the first that answers decides, so none runs needlessly.
    for (const QString &candidate : std::as_const(candidates)) {
        // Version-folder paths are built without checking they exist, so existence is tested here;
        // the name test also skips any known place that is not a node.exe.
        if (!candidate.toLower().endsWith(QLatin1String("node.exe")) ||
            !isExistingFile(m_fileSystem, candidate))
            continue;
        const core::ProcessResult result =
            co_await runProbe(m_runner, m_clock, probeCommand(candidate, arguments, environment));
        if (result.succeeded())
            co_return decodeConsoleOutput(result.standardOutput);
    }
    // Last resort: whatever the resolver runs as "node", without the nvm environment passed here.
    co_return co_await m_resolver.runCommand(QStringLiteral("node"), std::move(arguments));
}

QCoro::Task<QStringList> WindowsNvm::loadNvmInstalledVersions()
{
    const std::optional<QString> output = co_await runWindowsNvmCommand(listArguments);
    co_return parseNvmInstalledVersions(output);
}

QCoro::Task<std::optional<QString>> WindowsNvm::loadNvmActiveVersion()
{
    // `nvm list` serves both the installed versions and, last, its "*" mark, so it runs once,
    // beside `nvm current`.
    auto list = runWindowsNvmCommand(listArguments);
    auto current = runWindowsNvmCommand(currentArguments);
    const std::optional<QString> listOutput = co_await std::move(list);
    const std::optional<QString> currentOutput = co_await std::move(current);
    const QStringList installed = parseNvmInstalledVersions(listOutput);
    // Preference: `nvm current` when nvm lists it, then `node --version` when nvm lists it or
    // lists nothing, then the marked line of `nvm list`; node only runs when `nvm current` gave
    // nothing usable.
    if (auto active = activeFromCurrent(currentOutput, installed))
        co_return active;
    const std::optional<QString> nodeOutput = co_await runWindowsNodeCommand(versionArguments);
    if (auto active = activeFromNode(nodeOutput, installed))
        co_return active;
    co_return activeFromListMarks(listOutput);
}

bool WindowsNvm::pinnedVersionFolderExists(const std::optional<NvmContext> &context) const
{
    // Without a home there are no folders to test.
    if (!context || context->home.trimmed().isEmpty())
        return false;
    // A failing test of these folders is an error of the inspection, not a missing version.
    for (const QString &version : {QStringLiteral("v") + pinned(), pinned()}) {
        // With a pin of 20.11.1 this tests home\v20.11.1 and then home\20.11.1.
        const QString folder = joinAll({context->home, version});
        if (m_fileSystem.exists(folder) && isExistingFolder(m_fileSystem, folder))
            return true;
    }
    return false;
}

QCoro::Task<bool> WindowsNvm::windowsNvmPinnedVersionDirectoryExists()
{
    const std::optional<NvmContext> context = co_await windowsNvmContext();
    co_return pinnedVersionFolderExists(context);
}

QStringList WindowsNvm::installedVersionExecutables(const std::optional<NvmContext> &context) const
{
    QStringList candidates;
    if (!context || context->home.trimmed().isEmpty() ||
        !isExistingFolder(m_fileSystem, context->home))
        return candidates;
    try {
        for (const QString &name : m_fileSystem.list(context->home)) {
            const QString folder = joinAll({context->home, name});
            // Only subfolders named with a leading "v" and a dot count; node.exe inside them is
            // not checked here.
            if (name.startsWith(QLatin1Char('v')) && name.contains(QLatin1Char('.')) &&
                isExistingFolder(m_fileSystem, folder))
                candidates.append(joinAll({folder, "node.exe"}));
        }
    } catch (...) {
        // A failing listing keeps the paths gathered before the failure and logs the home folder.
        core::KxLogger::dropped(u"[nvm] versions not listed: "_s + context->home);
    }
    return candidates;
}

QCoro::Task<QStringList> WindowsNvm::nvmInstalledVersionExecutableCandidates()
{
    const std::optional<NvmContext> context = co_await windowsNvmContext();
    co_return installedVersionExecutables(context);
}

QCoro::Task<DeveloperToolStatus> WindowsNvm::inspectWindowsNvm()
{
    DeveloperToolStatus status = nvmStatus();
    // Outside Windows search rules the status returns at once with installing disabled and the
    // platform marked unavailable; no probe runs.
    if (m_resolver.rules() != ExecutableSearchRules::Windows) {
        status.installEnabled = false;
        status.metadata.insert(tool_metadata::platformUnavailable, QStringLiteral("true"));
        status.metadata.insert(tool_metadata::platformUnavailableReason,
                               QStringLiteral("windows-only"));
        co_return status;
    }
    // Not installed: the default status, with the install action enabled.
    if (!co_await windowsNvmIsInstalled())
        co_return status;

    const std::optional<QString> path = co_await m_resolver.resolveExecutable(nvmKey);
    const std::optional<NvmContext> context = co_await windowsNvmContext();
    // The three probes are independent, so they run side by side; `nvm list` once serves both
    // the installed versions and the active-version fallback.
    auto list = runNvm(listArguments, context);
    auto current = runNvm(currentArguments, context);
    auto node = runWindowsNodeCommand(versionArguments);
    const std::optional<QString> listOutput = co_await std::move(list);
    const std::optional<QString> currentOutput = co_await std::move(current);
    const std::optional<QString> nodeOutput = co_await std::move(node);

    const QStringList installed = parseNvmInstalledVersions(listOutput);
    std::optional<QString> active = activeFromCurrent(currentOutput, installed);
    if (!active)
        active = activeFromNode(nodeOutput, installed);
    if (!active)
        active = activeFromListMarks(listOutput);
    // When no rule picked an active version, node's own answer is used even for a Node.js nvm does
    // not list, and windowsNvmPinnedNodeIsReady then judges it.
    const std::optional<QString> activeVersion =
        active ? normalizeNvmVersion(active) : normalizeNvmVersion(nodeOutput);

    const bool pinnedActive = nodeVersionMatchesPinned(activeVersion);
    const auto matching = std::find_if(installed.cbegin(), installed.cend(), [](const QString &v) {
        return nodeVersionMatchesPinned(v);
    });
    // The pin counts as installed when it is active, listed, or present as a folder under nvm's
    // home, so a version missing from `nvm list` is still found.
    const bool pinnedInstalled =
        pinnedActive || matching != installed.cend() || pinnedVersionFolderExists(context);
    const bool ready = windowsNvmPinnedNodeIsReady(activeVersion, installed, pinnedInstalled);

    QString versionLabel;
    // Not ready gives one of two hints by whether the pin is installed; ready shows the active
    // version when it is the pin, else the listed match or the pin, e.g. a foreign active 21.1.0
    // beside a listed 20.11.1 shows 20.11.1.
    if (!ready)
        versionLabel = pinnedInstalled ? QStringLiteral("Version installiert, nicht aktiv")
                                       : QStringLiteral("Node.js-Version fehlt");
    else if (pinnedActive)
        versionLabel = *activeVersion;
    else
        versionLabel = matching != installed.cend() ? *matching : pinned();

    status.installed = true;
    status.installLabel = ready ? QStringLiteral("Versionen verwalten")
                                : QStringLiteral("Node.js %1 einrichten").arg(pinned());
    status.versionLabel = versionLabel;
    // The install action stays offered only while not ready, where its label asks to set up the
    // pinned version.
    status.installEnabled = !ready;
    status.needsAttention = !ready;
    status.executablePath = path;
    status.infoText = QStringLiteral("Verwaltet Node.js-Versionen (Ziel: %1). Versionen können "
                                     "über das Zahnrad eingesehen werden.")
                          .arg(pinned());
    co_return status;
}

} // namespace quorrel::workspace
