#include "project_configuration_links.h"

#include "core/errors.h"
#include "core/logging/kx_logger.h"
#include "core/platform/command_shell.h"
#include "core/platform/file_system.h"
#include "core/platform/process_runner.h"
#include "core/shell/windows_system_programs.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

namespace quorrel::workspace {

using namespace Qt::StringLiterals;

namespace {

// Built here, outside the coroutines: GCC 12 miscompiles string literals in their expressions.
const QString sourceFolderName = u"local-configuration"_s;
const QString missingSourceLine =
    QString::fromUtf8("local-configuration nicht gefunden – Links werden übersprungen.");
const QString noEntriesLine = QString::fromUtf8("Keine Einträge in local-configuration gefunden.");
const QString junctionSwitch = u"/J"_s;
const QString directorySymlinkSwitch = u"/D"_s;
const QString hardLinkSwitch = u"/H"_s;
const QString folderLinkFailed =
    u"Verzeichnis-Link konnte nicht erstellt werden. Bitte Windows-Entwicklermodus aktivieren "
    u"oder die App als Administrator starten."_s;
const QString sourceFileMissing = QString::fromUtf8("Quelldatei für Link nicht gefunden.");
const QString unknownSwitch = u"mklink takes /J, /D or /H here."_s;
const QString rmdirBuiltin = u"rmdir"_s;
const QString mklinkBuiltin = u"mklink "_s;
const QString notTakenLiterally =
    u"The path holds a character cmd.exe would not take literally (%, \", CR, LF or NUL)."_s;

const QStringList neverLinkedNames{u".git"_s,      u"scripts"_s,      u"AGENTS.md"_s,
                                   u"CLAUDE.md"_s, u".cursor"_s,      u".claude"_s,
                                   u".codex"_s,    u".antigravity"_s, u".opencode"_s};
const QStringList obsoleteLinkNames{u"scripts"_s,      u"AGENTS.md"_s, u"CLAUDE.md"_s,
                                    u".cursor"_s,      u".claude"_s,   u".codex"_s,
                                    u".antigravity"_s, u".opencode"_s};

// mklink and rmdir end within moments; the limit only keeps a hung cmd.exe from holding the
// clone forever.
constexpr std::chrono::milliseconds commandShellTimeLimit = std::chrono::minutes(2);

QString separatorFor(ExecutableSearchRules rules)
{
    return rules == ExecutableSearchRules::Windows ? u"\\"_s : u"/"_s;
}

QString joined(const QString &folder, const QString &name, ExecutableSearchRules rules)
{
    if (folder.endsWith(u'/') || folder.endsWith(u'\\'))
        return folder + name;
    return folder + separatorFor(rules) + name;
}

// A builtin of cmd.exe (mklink, rmdir) with its switches and quoted paths, as one native line
// for cmd.exe by its full path. Builtins cannot be quoted themselves, so commandShellCommand(),
// which quotes the program, does not fit. Inside quotes cmd.exe takes &, ^, | and blanks
// literally, and /v:off keeps '!' literal; what it would still read (%VAR%, a '"' ending the
// quotes, a line end) is refused before anything starts. Paths here end in a name, never in a
// backslash that could escape the closing quote.
core::ProcessCommand builtinCommand(const core::Environment &environment, const QString &builtin,
                                    const QStringList &paths)
{
    QStringList parts{builtin};
    for (const QString &path : paths) {
        if (!core::isCommandShellSafe(path))
            throw core::Error(notTakenLiterally);
        parts.append(QLatin1Char('"') + path + QLatin1Char('"'));
    }
    core::ProcessCommand command;
    command.program = core::windowsCommandShellPath(environment);
    command.nativeArguments =
        u"/d /v:off /s /c \""_s + parts.join(QLatin1Char(' ')) + QLatin1Char('"');
    command.timeout = commandShellTimeLimit;
    command.onTimeout = core::TimeoutPolicy::Kill;
    return command;
}

// The exit code of a builtin run; a cmd.exe that did not start or passed its limit reads as a
// failure (-1), which the callers treat like any other.
qint64 exitCodeOf(const core::ProcessResult &result)
{
    if (result.outcome != core::ProcessOutcome::Exited) {
        core::KxLogger::warning(u"[ConfigLinks] cmd.exe did not run to its end: "_s +
                                result.errorText);
        return result.exitCode == 0 ? -1 : result.exitCode;
    }
    return result.exitCode;
}

void send(const ProjectConfigurationLinks::MessageCallback &onLine, const QString &text)
{
    if (onLine)
        onLine(text);
}

QString obsoleteLinkRemovedLine(const QString &name)
{
    return u"Entfernt: veralteter Link "_s + name;
}

QString obsoleteLinkStaysLine(const QString &name, const QString &reason)
{
    return u"Veralteter Link "_s + name + u" konnte nicht entfernt werden: "_s + reason;
}

QString linkedLine(const QString &name)
{
    return u"OK "_s + name + u" -> "_s + sourceFolderName + QLatin1Char('\\') + name;
}

QString stoppedLine(const QString &linkPath)
{
    return u"Abbruch: "_s + linkPath + u" existiert bereits und ist kein Link."_s;
}

QString linkFailedLine(const QString &name, const QString &reason)
{
    return QString::fromUtf8("Link fehlgeschlagen für ") + name + u": "_s + reason;
}

// The sentence of a file-system error (core::Error), else the text of whatever else it was.
QString reasonOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const core::Error &failure) {
        return failure.message();
    } catch (...) {
        return core::describeException(std::current_exception()).message;
    }
}

void logNotLinked(const QString &name, const QString &reason)
{
    core::KxLogger::warning(u"[ConfigLinks] "_s + name + u" not linked: "_s + reason);
}

void logObsoleteLinkKept(const QString &path)
{
    core::KxLogger::dropped(u"[ConfigLinks] obsolete link kept: "_s + path);
}

void logFolderKept(const QString &path)
{
    core::KxLogger::dropped(u"[ConfigLinks] folder at the link's place kept: "_s + path);
}

void logCopying(const QString &linkPath)
{
    core::KxLogger::dropped(u"[ConfigLinks] hard link refused, copying: "_s + linkPath);
}

} // namespace

bool isLinkableConfigurationEntry(const QString &name)
{
    return !name.isEmpty() && !neverLinkedNames.contains(name, Qt::CaseSensitive);
}

QStringList obsoleteProjectConfigurationLinkNames()
{
    return obsoleteLinkNames;
}

void sortConfigurationEntryNames(QStringList &names)
{
    // Stable, so names equal in lower case keep the file system's order.
    std::stable_sort(names.begin(), names.end(), [](const QString &left, const QString &right) {
        return left.toLower() < right.toLower();
    });
}

ProjectConfigurationLinks::ProjectConfigurationLinks(core::FileSystem &fileSystem,
                                                     core::ProcessRunner &runner,
                                                     const core::Environment &environment,
                                                     ExecutableSearchRules rules)
    : m_fileSystem(fileSystem)
    , m_runner(runner)
    , m_environment(environment)
    , m_rules(rules)
{}

QCoro::Task<int> ProjectConfigurationLinks::linkLocalConfigurationEntries(MessageCallback onLine,
                                                                          QString projectFolder)
{
    const auto alive = m_lifetime.token();
    const QString sourceFolder = joined(projectFolder, sourceFolderName, m_rules);
    if (!m_fileSystem.exists(sourceFolder)) {
        send(onLine, missingSourceLine);
        co_return 0;
    }
    auto removing = removeObsoleteProjectConfigurationLinks(onLine, projectFolder);
    co_await std::move(removing);
    alive.throwIfGone();

    QStringList names;
    QStringList folderNames;
    for (const QString &name : m_fileSystem.list(sourceFolder)) {
        if (!isLinkableConfigurationEntry(name))
            continue;
        names.append(name);
        // Read without following links: only a real folder is linked as a folder.
        if (m_fileSystem.kind(joined(sourceFolder, name, m_rules)) == core::FileKind::Directory)
            folderNames.append(name);
    }
    sortConfigurationEntryNames(names);
    if (names.isEmpty()) {
        send(onLine, noEntriesLine);
        co_return 0;
    }

    int result = 0;
    for (const QString &name : std::as_const(names)) {
        const bool folder = folderNames.contains(name, Qt::CaseSensitive);
        bool linked = false;
        std::exception_ptr failure;
        try {
            auto linking = createProjectConfigurationSymlink(name, projectFolder, folder);
            linked = co_await std::move(linking);
        } catch (...) {
            failure = std::current_exception();
        }
        alive.throwIfGone();
        if (failure) {
            const QString reason = reasonOf(failure);
            logNotLinked(name, reason);
            send(onLine, linkFailedLine(name, reason));
            result = 1;
            continue;
        }
        if (!linked) {
            send(onLine, stoppedLine(joined(projectFolder, name, m_rules)));
            co_return 1;
        }
        send(onLine, linkedLine(name));
    }
    co_return result;
}

QCoro::Task<>
ProjectConfigurationLinks::removeObsoleteProjectConfigurationLinks(MessageCallback onLine,
                                                                   QString projectFolder)
{
    for (const QString &name : obsoleteLinkNames) {
        const QString path = joined(projectFolder, name, m_rules);
        // A hard-linked file reads as a file and stays; only junctions and symbolic links go.
        if (m_fileSystem.kind(path) != core::FileKind::Link)
            continue;
        try {
            m_fileSystem.remove(path);
        } catch (const core::Error &error) {
            logObsoleteLinkKept(path);
            send(onLine, obsoleteLinkStaysLine(name, error.message()));
            continue;
        }
        send(onLine, obsoleteLinkRemovedLine(name));
    }
    co_return;
}

QCoro::Task<bool> ProjectConfigurationLinks::removeExistingConfigurationLink(QString linkPath)
{
    const auto alive = m_lifetime.token();
    switch (m_fileSystem.kind(linkPath)) {
    case core::FileKind::Missing:
        co_return true;
    case core::FileKind::Link:
    case core::FileKind::File:
        // A link goes as a link, its target untouched; a file (an earlier hard link too) goes.
        m_fileSystem.remove(linkPath);
        co_return true;
    case core::FileKind::Directory:
        break;
    case core::FileKind::Other:
        co_return false;
    }
    // Only an empty folder may go: its content would be lost with it.
    if (m_rules != ExecutableSearchRules::Windows) {
        try {
            co_return m_fileSystem.removeIfEmpty(linkPath);
        } catch (const core::Error &) {
            logFolderKept(linkPath);
            co_return false;
        }
    }
    const QStringList paths{linkPath};
    const core::ProcessCommand command = builtinCommand(m_environment, rmdirBuiltin, paths);
    auto running = m_runner.run(command);
    const core::ProcessResult result = co_await std::move(running);
    alive.throwIfGone();
    co_return exitCodeOf(result) == 0;
}

QCoro::Task<qint64> ProjectConfigurationLinks::runWindowsMklink(QString target, QString linkPath,
                                                                QString mklinkSwitch)
{
    if (mklinkSwitch != junctionSwitch && mklinkSwitch != directorySymlinkSwitch &&
        mklinkSwitch != hardLinkSwitch)
        throw core::StateError(unknownSwitch);
    const auto alive = m_lifetime.token();
    const QStringList paths{linkPath, target};
    const core::ProcessCommand command =
        builtinCommand(m_environment, mklinkBuiltin + mklinkSwitch, paths);
    auto running = m_runner.run(command);
    const core::ProcessResult result = co_await std::move(running);
    alive.throwIfGone();
    co_return exitCodeOf(result);
}

QCoro::Task<bool>
ProjectConfigurationLinks::createProjectConfigurationSymlink(QString name, QString projectFolder,
                                                             bool folder)
{
    const auto alive = m_lifetime.token();
    const QString linkPath = joined(projectFolder, name, m_rules);
    const QString source = joined(joined(projectFolder, sourceFolderName, m_rules), name, m_rules);
    // Refused before the place is cleared, so an entry that cannot be linked removes nothing.
    if (m_rules == ExecutableSearchRules::Windows &&
        (!core::isCommandShellSafe(linkPath) || !core::isCommandShellSafe(source)))
        throw core::Error(notTakenLiterally);
    auto clearing = removeExistingConfigurationLink(linkPath);
    const bool free = co_await std::move(clearing);
    alive.throwIfGone();
    if (!free)
        co_return false;
    auto linking = createWindowsConfigurationLink(source, linkPath, folder);
    co_await std::move(linking);
    co_return true;
}

QCoro::Task<> ProjectConfigurationLinks::createWindowsConfigurationLink(QString source,
                                                                        QString linkPath,
                                                                        bool folder)
{
    const auto alive = m_lifetime.token();
    if (m_rules != ExecutableSearchRules::Windows) {
        if (folder) {
            m_fileSystem.createSymbolicLink(source, linkPath);
            co_return;
        }
        try {
            m_fileSystem.createHardLink(source, linkPath);
            co_return;
        } catch (const core::Error &) {
            // Another volume, or a file system without hard links: a copy serves as well.
            logCopying(linkPath);
        }
    } else if (folder) {
        auto junction = runWindowsMklink(source, linkPath, junctionSwitch);
        const qint64 junctionCode = co_await std::move(junction);
        alive.throwIfGone();
        if (junctionCode == 0)
            co_return;
        // A junction cannot reach every place (a network share); a symbolic link can, given
        // developer mode or administrator rights.
        auto symlink = runWindowsMklink(source, linkPath, directorySymlinkSwitch);
        const qint64 symlinkCode = co_await std::move(symlink);
        alive.throwIfGone();
        if (symlinkCode != 0)
            throw core::Error(folderLinkFailed);
        co_return;
    } else {
        auto hardLink = runWindowsMklink(source, linkPath, hardLinkSwitch);
        const qint64 hardLinkCode = co_await std::move(hardLink);
        alive.throwIfGone();
        if (hardLinkCode == 0)
            co_return;
    }
    if (!m_fileSystem.exists(source))
        throw core::Error(sourceFileMissing);
    m_fileSystem.copyFile(source, linkPath);
}

} // namespace quorrel::workspace
