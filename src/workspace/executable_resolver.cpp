/*
 * Finds the executable file of a tool key, a path or a desktop app, and runs short probes of the
 * found tools. Windows lookups try the fixed candidate places and the `where` answers of bare
 * words side by side, keep the first answer in list order, and for two keys then scan the WinGet
 * package folders. Posix lookups search PATH directly. Results of resolveExecutable() are cached
 * per key, and overlapping lookups of one key share one SharedTask kept in m_lookupsInFlight.
 * Lookup coroutines hold a weak pointer to m_alive so that a query finishing after its resolver is
 * gone returns none without touching it.
 */
#include "executable_resolver.h"

#include "executable_candidates.h"
#include "powershell_scripts.h"
#include "probe_run.h"

#include "core/async/shared_task.h"
#include "core/platform/command_shell.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/process_runner.h"

#include <QDir>

#include <algorithm>
#include <utility>
#include <vector>

namespace quorrel::workspace {

namespace {

// The PowerShell used when no lookup finds one, and always for file version reads.
const QString fixedPowerShellPath =
    QStringLiteral("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");

// `where` cannot resolve an entry that already names a path, so such an entry is only tested.
bool namesPath(const QString &entry)
{
    // Either separator counts, so "C:/x/tool.exe" and "bin\tool" are both tested as paths instead
    // of being passed to `where`.
    return entry.contains(QLatin1Char('\\')) || entry.contains(QLatin1Char('/'));
}

QString lastSegment(const QString &path)
{
    // lastIndexOf gives -1 when a separator is absent, so max picks whichever separator comes
    // last, or -1 for none. For "C:\a/b.exe" the indexes are 2 and 4, so this gives "b.exe". For
    // "tool.exe" both are -1 and mid(0) returns the whole text.
    const qsizetype slash =
        std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return path.mid(slash + 1);
}

// A batch file (npm's claude.cmd, cursor.cmd) reads its arguments through cmd.exe; none when
// they hold what cmd.exe would not take literally.
std::optional<core::ProcessCommand> toolProbeCommand(const core::Environment &environment,
                                                     const QString &executable,
                                                     const QStringList &arguments)
{
    // With no arguments, or for a file that is not a batch file, the program is run directly and
    // nothing has to be checked.
    if (arguments.isEmpty() || !core::isBatchFile(executable))
        return core::ProcessCommand{.program = executable, .arguments = arguments};
    // Both the batch file's path and every argument must pass the check. A single failing text
    // gives none, which runCommand() reports as no output.
    if (!core::isCommandShellSafe(executable) ||
        !std::all_of(arguments.cbegin(), arguments.cend(), core::isCommandShellSafe))
        return std::nullopt;
    return core::commandShellCommand(environment, executable, arguments);
}

// Built outside the coroutines: GCC 12 miscompiles QStringLiteral in a coroutine's expressions.
core::ProcessCommand whereLookupCommand(const QString &entry)
{
    return core::ProcessCommand{.program = QStringLiteral("where"), .arguments = {entry}};
}

core::ProcessCommand powerShellScriptCommand(const QString &powerShell, const QString &script)
{
    // -NoProfile keeps the user's profile scripts from running and writing into the output that is
    // read as the answer.
    return core::ProcessCommand{
        .program = powerShell,
        .arguments = {QStringLiteral("-NoProfile"), QStringLiteral("-Command"), script}};
}

// Where one desktop app may be installed. Fixed candidates are tested as files or folders. AppX
// names and patterns each become one PowerShell query, and the uninstall key names and display
// patterns together form one registry query.
struct DesktopApp
{
    QStringList fixedCandidates;
    QStringList appxNames;
    QStringList appxPatterns;
    QStringList uninstallKeyNames;
    QStringList uninstallDisplayPatterns;
};

// Any key other than the two handled here gives none, so lookUpDesktopApp() answers none for it.
std::optional<DesktopApp> desktopApp(const QString &key, const QString &localAppData)
{
    if (key == QLatin1String("claude-desktop")) {
        return DesktopApp{
            .fixedCandidates = {joinAll({localAppData, "AnthropicClaude", "claude.exe"}),
                                joinAll({localAppData, "AnthropicClaude", "Claude.exe"}),
                                joinAll({localAppData, "Programs", "Claude", "Claude.exe"})},
            .appxNames = {"Claude", "Anthropic.Claude"},
            .appxPatterns = {"Claude_*"},
            .uninstallKeyNames = {"AnthropicClaude"},
            .uninstallDisplayPatterns = {"Claude*"},
        };
    }
    if (key == QLatin1String("codex-desktop")) {
        // All four codex-desktop candidates lie under this one folder.
        const QString openAi = joinAll({localAppData, "Programs", "OpenAI"});
        return DesktopApp{
            .fixedCandidates = {joinAll({openAi, "ChatGPT", "ChatGPT.exe"}),
                                joinAll({openAi, "Codex", "ChatGPT.exe"}),
                                joinAll({openAi, "Codex", "Codex.exe"}),
                                joinAll({openAi, "Codex", "bin", "codex.exe"})},
            .appxNames = {"OpenAI.Codex", "Codex"},
            .appxPatterns = {"*Codex*"},
            .uninstallKeyNames = {},
            .uninstallDisplayPatterns = {"Codex*", "ChatGPT", "ChatGPT Desktop*"},
        };
    }
    return std::nullopt;
}

// One WinGet package folder's best file: the first preferred name met, else the first fallback.
class WingetPackageScan final
{
public:
    // Names are compared in lower case. For "Claude.exe" the base is "claude", the preferred names
    // are "claude.exe", "claude-x86_64-pc-windows-msvc.exe" and
    // "claude-aarch64-pc-windows-msvc.exe", and the two helper names built from the base are
    // excluded.
    WingetPackageScan(const core::FileSystem &fileSystem, const QString &fileName)
        : m_fileSystem(fileSystem)
        , m_fileName(fileName.toLower())
    {
        const QString base = QString(m_fileName).remove(QStringLiteral(".exe"));
        m_base = base;
        m_preferred = {m_fileName, base + QStringLiteral("-x86_64-pc-windows-msvc.exe"),
                       base + QStringLiteral("-aarch64-pc-windows-msvc.exe")};
        m_excluded = {base + QStringLiteral("-command-runner.exe"),
                      base + QStringLiteral("-windows-sandbox-setup.exe")};
    }

    // The package's own file and the preferred names at its top, tested one by one.
    void considerTopFiles(const QString &packageFolder, const QString &originalFileName)
    {
        // The unlowered name is joined here. considerExisting() lowercases only the last segment
        // when it compares.
        consider(joinAll({packageFolder, originalFileName}));
        for (const QString &name : std::as_const(m_preferred))
            consider(joinAll({packageFolder, name}));
    }

    // The walk below the package ends at the first preferred name; the test runs on the walk's
    // thread and so holds its own copy of the names.
    core::WalkOptions walkOptions() const
    {
        core::WalkOptions options;
        // Bounds the depth of the walk. With followLinks set, the bound also ends the descent
        // through links that point back up.
        options.maximumDepth = 32;
        options.followLinks = true;
        options.stopAfter = [preferred = m_preferred](const core::WalkEntry &entry) {
            return entry.targetKind == core::FileKind::File &&
                   preferred.contains(lastSegment(entry.path).toLower());
        };
        return options;
    }

    // Entries are read in walk order. Once a preferred name is met nothing further counts, but a
    // fallback found earlier stays as the one kept.
    void considerWalked(const core::FolderWalk &walk)
    {
        for (const core::WalkEntry &entry : walk.entries) {
            if (entry.targetKind == core::FileKind::File)
                considerExisting(entry.path);
            if (m_preferredHit)
                return;
        }
    }

    bool hasPreferredHit() const { return m_preferredHit.has_value(); }
    // A preferred hit beats a fallback, wherever each was found.
    std::optional<QString> result() const { return m_preferredHit ? m_preferredHit : m_fallbackHit; }

private:
    void consider(const QString &path)
    {
        if (isExistingFile(m_fileSystem, path))
            considerExisting(path);
    }

    void considerExisting(const QString &path)
    {
        // Excluded names are checked first, so the helper executables never count as preferred or
        // as fallback.
        const QString name = lastSegment(path).toLower();
        if (m_excluded.contains(name))
            return;
        if (m_preferred.contains(name)) {
            // Only the first preferred file met is kept, even when a later one has the same name.
            if (!m_preferredHit)
                m_preferredHit = path;
            return;
        }
        if (m_fallbackHit)
            return;
        // Only the first fallback met is kept. It must begin with the base plus '-' and be an
        // .exe, or end with the file name: for "claude.exe", "claude-beta.exe" and "my-claude.exe"
        // both qualify.
        if ((name.startsWith(m_base + QLatin1Char('-')) && name.endsWith(QLatin1String(".exe"))) ||
            name.endsWith(m_fileName))
            m_fallbackHit = path;
    }

    // A reference: the scan must not outlive the file system it reads through.
    const core::FileSystem &m_fileSystem;
    QString m_fileName;
    QString m_base;
    QStringList m_preferred;
    QStringList m_excluded;
    std::optional<QString> m_preferredHit;
    std::optional<QString> m_fallbackHit;
};

} // namespace

ExecutableSearchRules hostExecutableSearchRules()
{
#ifdef Q_OS_WIN
    // Chosen at compile time; a test can still pass either rules value to the constructor.
    return ExecutableSearchRules::Windows;
#else
    return ExecutableSearchRules::Posix;
#endif
}

std::optional<QString> findOnPosixSearchPath(const core::FileSystem &fileSystem,
                                             const core::Environment &environment,
                                             const QString &name)
{
    // An absent PATH gives an empty list, and an empty segment such as the one in "a::b" is
    // skipped rather than read as the current folder.
    const QStringList folders = environment.value(QStringLiteral("PATH"))
                                    .value_or(QString())
                                    .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &folder : folders) {
        const QString path = QDir(folder).filePath(name);
        if (isExistingFile(fileSystem, path))
            return path;
    }
    return std::nullopt;
}

ExecutableResolver::ExecutableResolver(core::ProcessRunner &runner, core::FileSystem &fileSystem,
                                       core::Environment &environment, core::Clock &clock,
                                       ExecutableSearchRules rules)
    : m_runner(runner)
    , m_fileSystem(fileSystem)
    , m_environment(environment)
    , m_clock(clock)
    , m_rules(rules)
{}

ExecutableResolver::~ExecutableResolver() = default;

QCoro::Task<std::optional<QString>> ExecutableResolver::resolveExecutable(QString key)
{
    // An empty string stands for no entry, since resolveAndRemember() never stores an empty path.
    const QString cached = m_executablePathCache.value(key);
    if (!cached.isEmpty()) {
        if (isExistingFile(m_fileSystem, cached))
            co_return cached;
        // A cached path whose file is gone is dropped, and the key is resolved again.
        m_executablePathCache.remove(key);
    }
    // The slot is made on first use and kept afterwards. The shared task makes a caller that comes
    // during a running resolution wait for that one result.
    std::unique_ptr<SharedLookup> &lookup = m_lookupsInFlight[key];
    if (!lookup)
        lookup = std::make_unique<SharedLookup>();
    // Named before the co_await: GCC 12 mishandles the temporaries of a suspending
    // full-expression.
    std::function<QCoro::Task<std::optional<QString>>()> start = [this, key] {
        return resolveAndRemember(key);
    };
    co_return co_await lookup->run(std::move(start));
}

QCoro::Task<std::optional<QString>> ExecutableResolver::resolveAndRemember(QString key)
{
    std::optional<QString> path = co_await resolveExecutableUncached(key);
    // Only a non-empty answer is cached, so a failed lookup is tried again on the next call.
    if (path && !path->isEmpty())
        m_executablePathCache.insert(key, *path);
    co_return path;
}

QCoro::Task<std::optional<QString>> ExecutableResolver::resolveExecutableUncached(QString key)
{
    // The Posix search is synchronous and never starts a process.
    if (m_rules == ExecutableSearchRules::Posix)
        co_return resolvePosixUncached(key);
    co_return co_await resolveWindowsUncached(key);
}

QCoro::Task<std::optional<QString>> ExecutableResolver::resolveWindowsUncached(QString key)
{
    // Order: the key's fixed places, then for "antigravity" the places and bare word of
    // "antigravity-ide", and last the key itself for `where`.
    QStringList entries = knownExecutableCandidates(key);
    if (key == QLatin1String("antigravity"))
        entries << knownExecutableCandidates(QStringLiteral("antigravity-ide"))
                << QStringLiteral("antigravity-ide");
    entries << key;

    // A repeated entry would give the same answer again; each is tried once.
    QStringList unique;
    for (const QString &entry : std::as_const(entries)) {
        // Duplicates are compared after normalising, so "x\r\n" and "x" count as one entry.
        const QString normalized = normalizeExecutablePath(entry);
        if (!unique.contains(normalized))
            unique.append(normalized);
    }

    // Path entries are tested at once; the `where` lookups of the bare words before the first
    // existing path all run side by side, and the first entry in list order that answers wins.
    struct Pending
    {
        std::optional<QString> foundPath;
        std::optional<QCoro::Task<std::optional<QString>>> lookup;
    };
    std::vector<Pending> pending;
    for (const QString &entry : std::as_const(unique)) {
        // Normalising can leave an entry empty; such entries are skipped.
        if (entry.isEmpty())
            continue;
        if (namesPath(entry)) {
            // The first existing path ends the list, so entries after it start no lookups. A path
            // that does not exist is dropped.
            if (isExistingFile(m_fileSystem, entry)) {
                pending.push_back({.foundPath = entry, .lookup = std::nullopt});
                break;
            }
            continue;
        }
        // Calling lookUpWithWhere() starts its `where` process now. Awaiting happens later in list
        // order, so an earlier bare word wins even when a later one answers first.
        pending.push_back({.foundPath = std::nullopt, .lookup = lookUpWithWhere(key, entry)});
    }
    for (Pending &entry : pending) {
        if (entry.foundPath)
            co_return entry.foundPath;
        std::optional<QString> found = co_await std::move(*entry.lookup);
        if (found)
            co_return found;
    }

    // Only "claude" and "codex" fall back to the WinGet package folders, and only after every
    // fixed place and `where` answer failed. The package id is matched as a folder-name prefix.
    if (key == QLatin1String("claude") || key == QLatin1String("codex")) {
        const bool claude = key == QLatin1String("claude");
        const QString fileName = key + QStringLiteral(".exe");
        const QString packageId =
            claude ? QStringLiteral("Anthropic.ClaudeCode") : QStringLiteral("OpenAI.Codex");
        co_return co_await resolveWindowsWingetPackageExecutable(fileName, packageId);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> ExecutableResolver::lookUpWithWhere(QString key, QString entry)
{
    const std::weak_ptr<const int> alive = m_alive;
    // The resolver's state is read only after the expiry check below.
    const core::ProcessResult result = co_await runProbe(m_runner, m_clock, whereLookupCommand(entry));
    // A lookup whose answer came too late for an earlier entry may outlive the resolver.
    if (alive.expired() || !result.succeeded())
        co_return std::nullopt;
    const QStringList lines =
        parseExecutableLookupOutput(decodeConsoleOutput(result.standardOutput));
    // Git has its own choice among the lines; any other key ranks its lines by
    // executableLookupScore().
    const std::optional<QString> picked = key == QLatin1String("git")
                                              ? pickPreferredGitExecutable(lines)
                                              : pickPreferredExecutable(key, lines);
    if (!picked || picked->isEmpty())
        co_return std::nullopt;
    const QString path = normalizeExecutablePath(*picked);
    // `where` can print a line that names no existing file, so the chosen line is tested again.
    if (isExistingFile(m_fileSystem, path))
        co_return path;
    co_return std::nullopt;
}

std::optional<QString> ExecutableResolver::resolvePosixUncached(const QString &key) const
{
    if (key.isEmpty())
        return std::nullopt;
    // A key containing '/' is taken as a path and only tested; the PATH search is not tried for
    // it.
    if (key.contains(QLatin1Char('/'))) {
        if (isExistingFile(m_fileSystem, key))
            return key;
        return std::nullopt;
    }
    // Chrome goes by other names on Linux.
    const QStringList names =
        key == QLatin1String("chrome")
            ? QStringList{"google-chrome", "google-chrome-stable", "chromium", "chromium-browser"}
            : QStringList{key};
    // Names are tried in order, and each one searches all PATH folders before the next name is
    // tried.
    for (const QString &name : names) {
        if (std::optional<QString> path = findOnPosixSearchPath(m_fileSystem, m_environment, name))
            return path;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>>
ExecutableResolver::resolveWindowsWingetPackageExecutable(QString fileName, QString packageId)
{
    const WindowsFolders folders = WindowsFolders::fromEnvironment(m_environment);
    const QString packages = joinAll({folders.localAppData, "Microsoft", "WinGet", "Packages"});
    // No package folder means no WinGet installs to scan.
    if (!isExistingFolder(m_fileSystem, packages))
        co_return std::nullopt;
    const QString id = packageId.toLower();
    // A folder that cannot be listed, here or in a walk, ends the scan with its error.
    const QStringList names = m_fileSystem.list(packages);
    for (const QString &name : names) {
        const QString folder = joinAll({packages, name});
        // Folder names are compared case-insensitively with the id. "anthropic.claudecode_abc"
        // matches "Anthropic.ClaudeCode".
        if (!isExistingFolder(m_fileSystem, folder) || !name.toLower().startsWith(id))
            continue;
        // A fresh scan for each package folder, so a hit in one folder never carries over to the
        // next.
        WingetPackageScan scan(m_fileSystem, fileName);
        scan.considerTopFiles(folder, fileName);
        // The walk runs only when the top of the folder held no preferred name.
        if (!scan.hasPreferredHit()) {
            auto walking = m_fileSystem.walk(folder, scan.walkOptions());
            const core::FolderWalk walk = co_await std::move(walking);
            scan.considerWalked(walk);
        }
        // The first package folder with any result wins, even when it has only a fallback and a
        // later folder holds a preferred name.
        if (std::optional<QString> found = scan.result())
            co_return found;
    }
    co_return std::nullopt;
}

QCoro::Task<bool> ExecutableResolver::commandExists(QString key)
{
    const std::optional<QString> path = co_await resolveExecutable(key);
    co_return path.has_value();
}

QCoro::Task<std::optional<QString>> ExecutableResolver::resolveToolPath(QString key)
{
    // Chrome is checked first, since isDesktopAppExecutable() also answers yes for "chrome".
    if (key == QLatin1String("chrome"))
        co_return co_await resolveChromePath();
    if (isDesktopAppExecutable(key))
        co_return co_await resolveDesktopAppPath(key);
    co_return co_await resolveExecutable(key);
}

QCoro::Task<bool> ExecutableResolver::toolIsInstalled(QString key)
{
    const std::optional<QString> path = co_await resolveToolPath(key);
    co_return path.has_value();
}

QCoro::Task<std::optional<QString>> ExecutableResolver::resolveGitExecutable()
{
    if (m_rules == ExecutableSearchRules::Windows) {
        // Falls back to "C:\Program Files" when the variable is unset. A hit here is returned
        // without going through the cache.
        const QString programFiles = m_environment.value(QStringLiteral("ProgramFiles"))
                                         .value_or(QStringLiteral("C:\\Program Files"));
        const QString git = joinAll({programFiles, "Git", "cmd", "git.exe"});
        if (isExistingFile(m_fileSystem, git))
            co_return git;
    }
    co_return co_await resolveExecutable(QStringLiteral("git"));
}

QCoro::Task<std::optional<QString>> ExecutableResolver::resolveChromePath()
{
    if (m_rules == ExecutableSearchRules::Windows) {
        // The roots are tried in this order; an unset or empty one is skipped.
        for (const char *name : {"ProgramFiles", "ProgramFiles(x86)", "LOCALAPPDATA"}) {
            const QString root = m_environment.value(QString::fromLatin1(name)).value_or(QString());
            if (root.isEmpty())
                continue;
            const QString path = joinAll({root, "Google", "Chrome", "Application", "chrome.exe"});
            if (isExistingFile(m_fileSystem, path))
                co_return path;
        }
    }
    // Under Posix rules this reaches resolvePosixUncached(), which tries the Linux browser names.
    co_return co_await resolveExecutable(QStringLiteral("chrome"));
}

QCoro::Task<bool> ExecutableResolver::chromeIsInstalled()
{
    const std::optional<QString> path = co_await resolveChromePath();
    co_return path.has_value();
}

QCoro::Task<std::optional<QString>> ExecutableResolver::resolveDesktopAppPath(QString key)
{
    // Desktop apps are looked for only under Windows rules; Posix rules always give none.
    if (m_rules != ExecutableSearchRules::Windows || !isDesktopAppExecutable(key))
        co_return std::nullopt;
    // Not cached (an app can vanish without a file test noticing), but overlapping lookups of
    // one app share their PowerShell queries.
    std::unique_ptr<SharedLookup> &lookup = m_lookupsInFlight[QStringLiteral("desktop-app:") + key];
    if (!lookup)
        lookup = std::make_unique<SharedLookup>();
    std::function<QCoro::Task<std::optional<QString>>()> start = [this, key] {
        return lookUpDesktopApp(key);
    };
    co_return co_await lookup->run(std::move(start));
}

QCoro::Task<std::optional<QString>> ExecutableResolver::lookUpDesktopApp(QString key)
{
    const WindowsFolders folders = WindowsFolders::fromEnvironment(m_environment);
    const std::optional<DesktopApp> app = desktopApp(key, folders.localAppData);
    if (!app)
        co_return std::nullopt;
    for (const QString &candidate : app->fixedCandidates) {
        // A fixed candidate counts as a file or as a folder.
        if (isExistingFile(m_fileSystem, candidate) || isExistingFolder(m_fileSystem, candidate))
            co_return candidate;
    }

    // The queries are independent, so they run side by side; the first in order that answers
    // wins.
    const QString powerShell = co_await resolveWindowsPowerShellExecutable();
    QStringList scripts;
    for (const QString &name : app->appxNames)
        scripts << appxInstallLocationScript(name);
    for (const QString &pattern : app->appxPatterns)
        scripts << appxInstallLocationByPatternScript(pattern);
    const QString registry =
        uninstallRegistryScript(app->uninstallKeyNames, app->uninstallDisplayPatterns);
    if (!registry.isEmpty())
        scripts << registry;
    // Every query process starts here, before any is awaited. The list holds AppX names, then
    // patterns, then the registry query.
    std::vector<QCoro::Task<std::optional<QString>>> queries;
    for (const QString &script : std::as_const(scripts))
        queries.push_back(queryPowerShell(powerShell, script));
    std::optional<QString> answer;
    for (auto &query : queries) {
        std::optional<QString> result = co_await std::move(query);
        // Queries are awaited in list order, so an earlier query wins even when a later one
        // finished first. The loop stops at the first answer.
        if (!answer && result)
            answer = std::move(result);
        if (answer)
            break;
    }
    co_return answer;
}

QCoro::Task<bool> ExecutableResolver::desktopAppIsInstalled(QString key)
{
    const std::optional<QString> path = co_await resolveDesktopAppPath(key);
    co_return path.has_value();
}

QCoro::Task<std::optional<QString>> ExecutableResolver::queryPowerShell(QString powerShell,
                                                                        QString script)
{
    // The weak pointer is taken before suspending; the resolver's own member cannot be read once
    // it may be gone.
    const std::weak_ptr<const int> alive = m_alive;
    const core::ProcessResult result =
        co_await runProbe(m_runner, m_clock, powerShellScriptCommand(powerShell, script));
    if (alive.expired() || !result.succeeded())
        co_return std::nullopt;
    const QString answer = decodeConsoleOutput(result.standardOutput);
    // A script that succeeds but prints nothing counts as no answer.
    if (answer.isEmpty())
        co_return std::nullopt;
    co_return answer;
}

QStringList ExecutableResolver::knownExecutableCandidates(const QString &key) const
{
    // Under Posix rules no fixed places are known, and resolution relies on PATH alone.
    if (m_rules != ExecutableSearchRules::Windows)
        return {};
    return workspace::knownExecutableCandidates(key, m_environment, m_fileSystem);
}

QCoro::Task<std::optional<QString>> ExecutableResolver::runCommand(QString keyOrPath,
                                                                   QStringList arguments)
{
    // A path given here goes through the same lookup and is tested rather than found with `where`.
    const std::optional<QString> executable = co_await resolveExecutable(keyOrPath);
    if (!executable)
        co_return std::nullopt;
    std::optional<core::ProcessCommand> processCommand =
        toolProbeCommand(m_environment, *executable, arguments);
    // A batch file whose arguments fail the shell check is not run at all.
    if (!processCommand)
        co_return std::nullopt;
    const core::ProcessResult result =
        co_await runProbe(m_runner, m_clock, std::move(*processCommand));
    if (!result.succeeded())
        co_return std::nullopt;
    // Output is decoded in the system code page; a successful run that printed nothing gives an
    // empty string, not none.
    co_return decodeConsoleOutput(result.standardOutput);
}

QCoro::Task<std::optional<QString>>
ExecutableResolver::readWindowsExecutableFileVersion(QString path)
{
    // Always the fixed PowerShell path, without resolving it first, so no lookup runs before the
    // version read.
    co_return co_await queryPowerShell(fixedPowerShellPath, fileVersionScript(path));
}

QCoro::Task<QString> ExecutableResolver::resolveWindowsPowerShellExecutable()
{
    const std::optional<QString> found = co_await resolveExecutable(QStringLiteral("powershell"));
    // When no PowerShell is found, the fixed path is returned without testing that it exists.
    co_return found.value_or(fixedPowerShellPath);
}

} // namespace quorrel::workspace
