/*
 * Lists the versions a version manager has installed by running its listing command and parsing
 * what it prints. loadManagedToolVersions picks the manager from the status metadata: fvm, hvm and
 * pvm run through the resolver's runCommand, nvm goes through WindowsNvm, and any other manager
 * goes through asdf. For asdf the executable is resolved first, then run through runProbe with an
 * environment rebuilt by asdfProcessEnvironment. Each parser turns raw output into version
 * strings, and a manager that fails to run is logged as dropped and yields an empty list. A
 * lifetime token stops runAsdfCommand from using members once this object is gone.
 */
#include "managed_tool_versions.h"

#include "executable_candidates.h"
#include "probe_run.h"
#include "windows_nvm.h"

#include "core/logging/kx_logger.h"
#include "core/platform/command_shell.h"
#include "core/platform/environment.h"
#include "core/platform/process_runner.h"

#include <QRegularExpression>

#include <algorithm>
#include <exception>
#include <utility>

using namespace Qt::StringLiterals;

namespace quorrel::workspace {

namespace {

// Named once here: GCC 12 miscompiles literals and braced lists inside coroutines.
const QString asdfKey = u"asdf"_s;
const QString fvmKey = u"fvm"_s;
const QString hvmKey = u"hvm"_s;
const QString pvmKey = u"pvm"_s;
const QString nvmKey = u"nvm"_s;
// fvm and pvm are both asked with "list"; hvm is asked with "status".
const QStringList listArguments{u"list"_s};
const QStringList statusArguments{u"status"_s};

// hvmHeading marks where the version lines begin; a line starting with hvmCacheLine ends them.
const QString hvmHeading = u"Cached versions of the Hugo executable"_s;
const QString hvmCacheLine = u"Cache "_s;

// The plugin name is its own argument, so a name with spaces is never split.
QStringList asdfListArguments(const QString &pluginName)
{
    return {u"list"_s, pluginName};
}

// Missing or whitespace-only output gives no lines instead of one blank line. Carriage returns are
// dropped so CRLF output splits cleanly: "1.0\r\n2.0\r\n" becomes "1.0", "2.0", "", and the
// parsers skip the trailing blank.
QStringList outputLines(const std::optional<QString> &output)
{
    if (!output || output->trimmed().isEmpty())
        return {};
    QString text = *output;
    text.remove(QLatin1Char('\r'));
    return text.split(QLatin1Char('\n'));
}

// Takes the later of either separator so mixed paths work: "C:\tools/asdf" gives "C:\tools",
// "/asdf" keeps the root "/", and "asdf" with no separator gives ".".
QString folderOf(const QString &path)
{
    const qsizetype slash =
        std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    if (slash < 0)
        return u"."_s;
    if (slash == 0)
        return path.left(1);
    return path.left(slash);
}

// A variable set to only spaces counts as unset, so ASDF_DATA_DIR="  " falls back to the home
// folder's ".asdf".
std::optional<QString> nonBlank(const core::Environment &environment, const QString &name)
{
    std::optional<QString> value = environment.value(name);
    if (!value || value->trimmed().isEmpty())
        return std::nullopt;
    return value;
}

// The keys equal to the name in any letter case: on Windows they all name one variable.
void removeAnyCase(QMap<QString, QString> &variables, const QString &name)
{
    // erase returns the following entry, so the iterator only advances when nothing was removed.
    for (auto it = variables.begin(); it != variables.end();) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            it = variables.erase(it);
        else
            ++it;
    }
}

// A batch file takes its arguments only through cmd.exe, as the resolver's own probes do;
// none when cmd.exe would not read the path or an argument literally.
std::optional<core::ProcessCommand> asdfCommand(const core::Environment &environment,
                                                const QString &asdf, const QStringList &arguments,
                                                const QMap<QString, QString> &variables)
{
    core::ProcessCommand processCommand;
    // A batch file without arguments, or any other program, is started directly with its
    // arguments.
    if (core::isBatchFile(asdf) && !arguments.isEmpty()) {
        if (!core::isCommandShellSafe(asdf) ||
            !std::all_of(arguments.cbegin(), arguments.cend(), core::isCommandShellSafe))
            return std::nullopt;
        processCommand = core::commandShellCommand(environment, asdf, arguments);
    } else {
        processCommand.program = asdf;
        processCommand.arguments = arguments;
    }
    processCommand.environment = variables;
    // The child gets exactly the variables map, with nothing merged in from this process.
    processCommand.replaceEnvironment = true;
    return processCommand;
}

} // namespace

// Every "*" is removed wherever it stands, so "  *1.2.3" gives "1.2.3".
QStringList parseAsdfPluginVersions(const std::optional<QString> &output)
{
    QStringList versions;
    for (const QString &line : outputLines(output)) {
        const QString version = QString(line).remove(QLatin1Char('*')).trimmed();
        if (!version.isEmpty())
            versions.append(version);
    }
    return versions;
}

QStringList parseFvmInstalledVersions(const std::optional<QString> &output)
{
    QStringList versions;
    for (const QString &line : outputLines(output)) {
        const QString trimmed = line.trimmed();
        // The cache test runs before the digit test, so a cache line is dropped even if it starts
        // with a digit; the match ignores letter case.
        if (trimmed.isEmpty() || trimmed.contains(QLatin1String("cache"), Qt::CaseInsensitive))
            continue;
        // Removes the "●" mark, so "● 3.19.0" gives "3.19.0".
        const QString version = QString(trimmed).remove(QChar(u'\x25CF')).trimmed();
        if (!version.isEmpty() && version.front().isDigit())
            versions.append(version);
    }
    return versions;
}

QStringList parseHvmInstalledVersions(const std::optional<QString> &output)
{
    const QStringList lines = outputLines(output);
    // Only the first line containing the heading counts.
    const auto heading = std::find_if(lines.cbegin(), lines.cend(), [](const QString &line) {
        return line.contains(hvmHeading);
    });
    QStringList versions;
    if (heading == lines.cend())
        return versions;
    for (auto it = std::next(heading); it != lines.cend(); ++it) {
        const QString line = it->trimmed();
        if (line.isEmpty()) {
            // The heading is followed by an empty line before the first version.
            if (!versions.isEmpty())
                break;
            continue;
        }
        if (line.startsWith(hvmCacheLine))
            break;
        // Needs "v" followed by a digit: "v0.120.4" is kept, "vendor" is skipped, and neither ends
        // the list.
        if (line.size() > 1 && line.front() == QLatin1Char('v') && line.at(1).isDigit())
            versions.append(line);
    }
    return versions;
}

QStringList parsePvmInstalledVersions(const std::optional<QString> &output)
{
    // Static, so it is compiled once. It is unanchored and takes the first match anywhere: "->
    // 8.3.1 (current)" gives "8.3.1", and "10.0.19045.1" gives "10.0.19045".
    static const QRegularExpression version(u"\\d+\\.\\d+(?:\\.\\d+)?"_s);
    QStringList versions;
    for (const QString &line : outputLines(output)) {
        const QRegularExpressionMatch match = version.match(line.trimmed());
        if (match.hasMatch())
            versions.append(match.captured(0));
    }
    return versions;
}

QMap<QString, QString> asdfProcessEnvironment(const core::Environment &environment,
                                              const QString &asdfExecutable,
                                              ExecutableSearchRules rules)
{
    const bool windows = rules == ExecutableSearchRules::Windows;
    const QString separator = windows ? u"\\"_s : u"/"_s;
    const auto join = [&separator](const QStringList &parts) { return parts.join(separator); };

    // With neither USERPROFILE nor HOME set, every home-based folder starts at ".".
    const QString home = environment.value(windows ? u"USERPROFILE"_s : u"HOME"_s).value_or(u"."_s);
    const QString dataFolder =
        nonBlank(environment, u"ASDF_DATA_DIR"_s).value_or(join({home, u".asdf"_s}));
    const QString oldPath = environment.value(u"PATH"_s).value_or(QString());

    // Search order: asdf's shims, then its bin folder, then the executable's folder, then the
    // fixed brew locations, then the old path. With home /home/u, no ASDF_DATA_DIR and asdf at
    // /usr/bin/asdf, it begins "/home/u/.asdf/shims:/home/u/.asdf/bin:/usr/bin:/opt/homebrew/...".
    QStringList searchPath{
        join({dataFolder, u"shims"_s}),
        join({dataFolder, u"bin"_s}),
        folderOf(asdfExecutable),
        u"/opt/homebrew/opt/asdf/libexec/bin"_s,
        u"/usr/local/opt/asdf/libexec/bin"_s,
        u"/home/linuxbrew/.linuxbrew/opt/asdf/libexec/bin"_s,
        join({home, u".linuxbrew"_s, u"opt"_s, u"asdf"_s, u"libexec"_s, u"bin"_s}),
    };
    // An empty entry of a Posix search path is the working folder; Windows skips it.
    if (windows || !oldPath.isEmpty())
        searchPath.append(oldPath);
    const QString path = searchPath.join(windows ? QLatin1Char(';') : QLatin1Char(':'));

    // Starts from the whole environment, because the command replaces the child's environment
    // instead of adding to it.
    QMap<QString, QString> variables = environment.all();
    // Every letter case of PATH and ASDF_DATA_DIR is removed first, so the child never gets two
    // conflicting copies. Path and PATH then carry the same value, and QMap keeps them as separate
    // keys.
    if (windows) {
        removeAnyCase(variables, u"ASDF_DATA_DIR"_s);
        removeAnyCase(variables, u"PATH"_s);
        variables.insert(u"Path"_s, path);
    }
    // Overwrites any existing exact-case entry on Posix.
    variables.insert(u"ASDF_DATA_DIR"_s, dataFolder);
    variables.insert(u"PATH"_s, path);
    return variables;
}

ManagedToolVersions::ManagedToolVersions(ExecutableResolver &resolver, WindowsNvm &nvm,
                                         core::ProcessRunner &runner,
                                         const core::Environment &environment, core::Clock &clock)
    : m_resolver(resolver)
    , m_nvm(nvm)
    , m_runner(runner)
    , m_environment(environment)
    , m_clock(clock)
{}

QCoro::Task<QStringList> ManagedToolVersions::loadManagedToolVersions(DeveloperToolStatus status)
{
    // Without a manager entry the tool is treated as an asdf plugin.
    const QString manager = status.metadata.value(tool_metadata::manager, asdfKey);
    if (manager == fvmKey)
        co_return co_await loadFvmInstalledVersions();
    if (manager == hvmKey)
        co_return co_await loadHvmInstalledVersions();
    if (manager == pvmKey)
        co_return co_await loadPvmInstalledVersions();
    if (manager == nvmKey) {
        try {
            // nvm failures are caught here so this method never throws for nvm either.
            co_return co_await m_nvm.loadNvmInstalledVersions();
        } catch (const std::exception &) {
            core::KxLogger::dropped(u"[versions] nvm's versions not listed"_s);
        }
        co_return QStringList();
    }
    const QString pluginName = status.metadataValue(tool_metadata::pluginName);
    // Returns before any process starts.
    if (pluginName.isEmpty())
        co_return QStringList();
    co_return co_await loadAsdfPluginVersions(pluginName);
}

QCoro::Task<QStringList> ManagedToolVersions::loadAsdfPluginVersions(QString pluginName)
{
    const QStringList arguments = asdfListArguments(pluginName);
    const std::optional<QString> output = co_await runAsdfCommand(arguments);
    co_return parseAsdfPluginVersions(output);
}

QCoro::Task<QStringList> ManagedToolVersions::loadFvmInstalledVersions()
{
    std::optional<QString> output;
    try {
        // An exception leaves output empty, so the parser returns an empty list.
        output = co_await m_resolver.runCommand(fvmKey, listArguments);
    } catch (const std::exception &) {
        core::KxLogger::dropped(u"[versions] fvm list did not run"_s);
    }
    co_return parseFvmInstalledVersions(output);
}

QCoro::Task<QStringList> ManagedToolVersions::loadHvmInstalledVersions()
{
    std::optional<QString> output;
    try {
        output = co_await m_resolver.runCommand(hvmKey, statusArguments);
    } catch (const std::exception &) {
        core::KxLogger::dropped(u"[versions] hvm status did not run"_s);
    }
    co_return parseHvmInstalledVersions(output);
}

QCoro::Task<QStringList> ManagedToolVersions::loadPvmInstalledVersions()
{
    std::optional<QString> output;
    try {
        output = co_await m_resolver.runCommand(pvmKey, listArguments);
    } catch (const std::exception &) {
        core::KxLogger::dropped(u"[versions] pvm list did not run"_s);
    }
    co_return parsePvmInstalledVersions(output);
}

QCoro::Task<std::optional<QString>> ManagedToolVersions::runAsdfCommand(QStringList arguments)
{
    // The token is taken before the first await so it reflects this object's lifetime across the
    // suspension.
    const auto alive = m_lifetime.token();
    try {
        const std::optional<QString> asdf = co_await m_resolver.resolveExecutable(asdfKey);
        // The lookup may have asked `where`, which can outlast this object.
        if (!asdf || !alive)
            co_return std::nullopt;
        const QMap<QString, QString> variables =
            asdfProcessEnvironment(m_environment, *asdf, m_resolver.rules());
        std::optional<core::ProcessCommand> processCommand =
            asdfCommand(m_environment, *asdf, arguments, variables);
        // asdfCommand refuses paths or arguments that cmd.exe would not pass literally.
        if (!processCommand)
            co_return std::nullopt;
        const core::ProcessResult result =
            co_await runProbe(m_runner, m_clock, std::move(*processCommand));
        // A non-zero exit or any other unsuccessful probe gives no output instead of partial text.
        if (!result.succeeded())
            co_return std::nullopt;
        co_return decodeConsoleOutput(result.standardOutput);
    } catch (const std::exception &) {
        core::KxLogger::dropped(u"[versions] asdf did not run"_s);
    }
    co_return std::nullopt;
}

} // namespace quorrel::workspace
