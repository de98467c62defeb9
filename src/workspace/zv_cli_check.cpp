/*
 * Inspects the command-line tool keyed "zv". It runs each of the tool's names with --version,
 * parses the version, asks the update service and checks whether the default shell's start-up
 * files put the tool's folder on PATH. The result is one of four DeveloperToolStatus shapes: not
 * found, update available, up to date, or shell entry missing. Free helpers pick the shell from
 * SHELL, map it to start-up file paths and recognise marker lines. Each coroutine takes a lifetime
 * token and throws after an await once the object is gone, except that zvCliIsInstalled turns
 * errors into false.
 */
#include "zv_cli_check.h"

#include "executable_candidates.h"
#include "executable_resolver.h"

#include "account/app_version_check.h"
#include "core/logging/kx_logger.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/process_output.h"
#include "core/platform/platform_paths.h"

#include <QRegularExpression>

#include <exception>

using namespace Qt::StringLiterals;

namespace quorrel::workspace {

namespace {

const QString zvKey = QStringLiteral("zv");
const QString installHint = QStringLiteral(
    "Startet lokale Dev-Server (trelvix run-local). In PowerShell ist tq bereits belegt.");
// Named once here: GCC 12 rejects braced lists and miscompiles literals inside coroutines.
const QStringList commandNames{QStringLiteral("trelvix"), QStringLiteral("zv"),
                               QStringLiteral("tq")};
const QStringList versionArguments{QStringLiteral("--version")};
const QString installCheckDropped = QStringLiteral("[ZvCli] installation not checked");

// Relative to home with '/' separators; for bash either file may carry the entry.
QStringList relativeRcFiles(AsdfManagedShell shell)
{
    switch (shell) {
    case AsdfManagedShell::bash:
        return {u".bash_profile"_s, u".bashrc"_s};
    case AsdfManagedShell::zsh:
        return {u".zshrc"_s};
    case AsdfManagedShell::fish:
        return {u".config/fish/config.fish"_s};
    case AsdfManagedShell::powershell:
        return {u".config/powershell/profile.ps1"_s};
    case AsdfManagedShell::profile:
        return {u".profile"_s};
    }
    // Reached only with a value outside the enum; debug builds stop, release builds fall back to
    // .profile.
    Q_ASSERT(false);
    return {u".profile"_s};
}

// The not-found baseline; every other status copies it and overrides fields.
DeveloperToolStatus zvStatus()
{
    return DeveloperToolStatus{
        .name = u"Trelvix CLI"_s,
        .executable = zvKey,
        .category = DeveloperToolCategory::system,
        .installLabel = u"zv CLI installieren"_s,
        .installed = false,
        .versionLabel = u"Nicht gefunden"_s,
        .installHint = installHint,
        .required = true,
        .installEnabled = true,
        .executablePath = std::nullopt,
        .infoText = installHint,
        .needsAttention = false,
        .metadata = {},
    };
}

DeveloperToolStatus updateStatus(const std::optional<QString> &path,
                                 const account::ZvCliVersionCheckResult &update)
{
    DeveloperToolStatus status = zvStatus();
    status.installLabel = u"zv CLI aktualisieren"_s;
    status.versionLabel =
        u"Update verfügbar ("_s + update.localVersion + u" → "_s + update.remoteVersion + u")"_s;
    status.executablePath = path;
    status.infoText = u"Eine neuere Version der zv CLI ist verfügbar. Die Installation "
                      u"aktualisiert die CLI auf die neueste Version."_s;
    status.needsAttention = true;
    status.metadata = {{tool_metadata::zvUpdate, u"true"_s},
                       {tool_metadata::zvLocalVersion, update.localVersion},
                       {tool_metadata::zvRemoteVersion, update.remoteVersion}};
    return status;
}

// Uses the first output line as the label, or "Installiert" when that line is empty.
DeveloperToolStatus upToDateStatus(const std::optional<QString> &path, const QString &output)
{
    DeveloperToolStatus status = zvStatus();
    const QString line = firstOutputLine(output);
    status.installed = true;
    status.versionLabel = line.isEmpty() ? u"Installiert"_s : line;
    status.executablePath = path;
    return status;
}

// Installed, yet flagged for attention with the "Konfigurieren" action.
DeveloperToolStatus shellEntryMissingStatus(const std::optional<QString> &path)
{
    DeveloperToolStatus status = zvStatus();
    status.installLabel = u"Konfigurieren"_s;
    status.installed = true;
    status.versionLabel = u"Shell-PATH fehlt"_s;
    status.executablePath = path;
    status.infoText = u"Die zv CLI ist installiert, aber ihr Verzeichnis fehlt in der "
                      u"PATH-Konfiguration der Standard-Shell (bash/zsh). Die Olmuth trägt den "
                      u"Eintrag nach."_s;
    status.needsAttention = true;
    return status;
}

} // namespace

// For example, zsh gives "AsdfManagedShell.zsh".
QString asdfManagedShellText(AsdfManagedShell shell)
{
    const auto name = [shell] {
        switch (shell) {
        case AsdfManagedShell::bash:
            return "bash";
        case AsdfManagedShell::zsh:
            return "zsh";
        case AsdfManagedShell::fish:
            return "fish";
        case AsdfManagedShell::powershell:
            return "powershell";
        case AsdfManagedShell::profile:
            return "profile";
        }
        Q_ASSERT(false);
        return "profile";
    }();
    return u"AsdfManagedShell."_s + QLatin1String(name);
}

// Reads only the last path segment, lower-cased and without ".exe": "/usr/bin/zsh" gives zsh,
// "pwsh.exe" gives powershell, unset or blank gives bash and "dash" gives profile. zsh is tested
// before fish and PowerShell.
AsdfManagedShell detectAsdfManagedShell(const std::optional<QString> &shellValue)
{
    QString name = shellValue.value_or(QString()).trimmed();
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1).toLower();
    if (name.endsWith(".exe"_L1))
        name.chop(4);
    if (name.isEmpty() || name == "bash"_L1)
        return AsdfManagedShell::bash;
    if (name.contains("zsh"_L1))
        return AsdfManagedShell::zsh;
    if (name.contains("fish"_L1))
        return AsdfManagedShell::fish;
    if (name.contains("pwsh"_L1) || name.contains("powershell"_L1))
        return AsdfManagedShell::powershell;
    return AsdfManagedShell::profile;
}

// Removes only one trailing separator. For example, home "/home/a/" with non-Windows rules and
// bash gives "/home/a/.bash_profile" and "/home/a/.bashrc"; Windows rules turn every '/' of the
// relative path into '\'.
QStringList asdfShellRcAbsolutePaths(const QString &homeFolder, AsdfManagedShell shell,
                                     ExecutableSearchRules rules)
{
    const QChar separator =
        rules == ExecutableSearchRules::Windows ? QLatin1Char('\\') : QLatin1Char('/');
    QString home = homeFolder;
    if (home.endsWith(separator))
        home.chop(1);
    QStringList paths;
    for (const QString &relative : relativeRcFiles(shell)) {
        QStringList parts{home};
        parts << relative.split(QLatin1Char('/'));
        paths << parts.join(separator);
    }
    return paths;
}

// Case-sensitive substring tests: either of two marker comments, or a zv-cli folder reached
// through LOCALAPPDATA or AppData/Local in either slash style, counts as configured.
bool zvCliPathIsConfigured(const QString &text)
{
    return text.contains("# zv CLI (Olmuth)"_L1) ||
           text.contains("# added by Olmuth local client"_L1) ||
           text.contains("$LOCALAPPDATA/zv-cli"_L1) ||
           (text.contains("$env:LOCALAPPDATA"_L1) && text.contains("zv-cli"_L1)) ||
           text.contains("AppData/Local/zv-cli"_L1) || text.contains("AppData\\Local\\zv-cli"_L1);
}

// For example, "zv 1.4.2-7 (build)" gives "1.4.2-7". A first line without a dotted triple is
// returned whole, and an empty first line gives none.
std::optional<QString> parseZvCliVersion(const QString &output)
{
    const QString line = firstOutputLine(output);
    if (line.isEmpty())
        return std::nullopt;
    static const QRegularExpression version(u"(\\d+\\.\\d+\\.\\d+(?:-\\d+)?)"_s);
    const QRegularExpressionMatch match = version.match(line);
    if (match.hasMatch())
        return match.captured(1);
    return line;
}

ZvCliInspection::ZvCliInspection(ExecutableResolver &resolver,
                                 account::ZvCliVersionCheckService &versionCheck,
                                 core::FileSystem &fileSystem, const core::Environment &environment,
                                 const core::PlatformPaths &paths)
    : m_resolver(resolver)
    , m_versionCheck(versionCheck)
    , m_fileSystem(fileSystem)
    , m_environment(environment)
    , m_paths(paths)
{}

// Tries the names in order; the first output that is not blank wins, and a missing or blank output
// tries the next name.
QCoro::Task<std::optional<QString>> ZvCliInspection::readZvCliVersionOutput()
{
    const auto alive = m_lifetime.token();
    for (const QString &name : commandNames) {
        std::optional<QString> output = co_await m_resolver.runCommand(name, versionArguments);
        alive.throwIfGone();
        if (output && !output->trimmed().isEmpty())
            co_return output;
    }
    co_return std::nullopt;
}

QCoro::Task<DeveloperToolStatus> ZvCliInspection::inspectZvCli()
{
    const auto alive = m_lifetime.token();
    const std::optional<QString> output = co_await readZvCliVersionOutput();
    alive.throwIfGone();
    if (!output)
        co_return zvStatus();

    const std::optional<QString> path = co_await m_resolver.resolveToolPath(zvKey);
    alive.throwIfGone();
    const std::optional<QString> version = parseZvCliVersion(*output);
    const std::optional<account::ZvCliVersionCheckResult> update =
        co_await m_versionCheck.checkForUpdate(version);
    alive.throwIfGone();
    // The update check comes first, so an outdated tool is reported as an update even when its
    // PATH entry is missing.
    if (update)
        co_return updateStatus(path, *update);
    if (zvCliDefaultShellPathIsConfigured())
        co_return upToDateStatus(path, *output);
    co_return shellEntryMissingStatus(path);
}

// The catch also takes the throw of a gone lifetime, so a destroyed object yields false.
QCoro::Task<bool> ZvCliInspection::zvCliIsInstalled()
{
    try {
        const std::optional<QString> output = co_await readZvCliVersionOutput();
        co_return output.has_value();
    } catch (...) {
        core::KxLogger::dropped(installCheckDropped);
    }
    co_return false;
}

// Any start-up file with an entry counts. An empty home gives false, and files that are missing,
// unreadable or not valid UTF-8 are skipped.
bool ZvCliInspection::zvCliDefaultShellPathIsConfigured() const
{
    const QString home = m_paths.homeFolder();
    if (home.trimmed().isEmpty())
        return false;
    const AsdfManagedShell shell = detectAsdfManagedShell(m_environment.value(u"SHELL"_s));
    for (const QString &path : asdfShellRcAbsolutePaths(home, shell, m_resolver.rules())) {
        try {
            if (!m_fileSystem.exists(path))
                continue;
            const QByteArray content = m_fileSystem.readFile(path);
            // Strict decoding rejects invalid UTF-8 instead of replacing it, so a binary file is
            // skipped rather than searched.
            const std::optional<QString> text = core::decodeUtf8Strictly(content);
            if (!text) {
                core::KxLogger::warning(u"[ZvCli] shell start-up file is no UTF-8 text: "_s + path);
                continue;
            }
            if (zvCliPathIsConfigured(*text))
                return true;
        } catch (...) {
            core::KxLogger::dropped(u"[ZvCli] shell start-up file not read: "_s + path);
        }
    }
    return false;
}

} // namespace quorrel::workspace
