/*
 * Finds the command-line tool of each configured editor, asks it which version of the extension is
 * installed, and installs or removes the extension package through it. The package comes from a
 * local path or is downloaded from the address in a fetched manifest and checked against the
 * manifest's SHA-256. Every editor command goes through runEditorCommand, either as a local
 * process (wrapped for the Windows command shell when it is a batch file) or, for dockerForm, as a
 * one-off container run; code-server commands can get a shared extensions folder placed in front
 * of their arguments. One inspect() call shares a Memo of resolved CLIs, command results and
 * errors, so no lookup or command runs twice; the public wrappers pass no memo and always run
 * fresh. Each coroutine takes a lifetime token and calls throwIfGone after its awaits, so work
 * stops once the service is destroyed.
 */
#include "olmuth_extension_service.h"

#include "clocked_process_wait.h"

#include "code_server_controller_port.h"
#include "code_server_docker.h"
#include "executable_candidates.h"
#include "executable_resolver.h"
#include "probe_run.h"

#include "account/app_version_check.h"
#include "core/async/resume.h"
#include "core/logging/kx_logger.h"
#include "core/platform/process_output.h"
#include "core/platform_urls.h"
#include "core/platform/clock.h"
#include "core/platform/command_shell.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/http_client.h"
#include "core/platform/platform_paths.h"
#include "core/platform/process_runner.h"

#include <nlohmann/json.hpp>

#include <QCryptographicHash>
#include <QHostAddress>
#include <QMap>
#include <QMetaObject>
#include <QUrl>

#include <coroutine>
#include <exception>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace quorrel::workspace {

namespace {

// Editor names as they appear in settings, statuses and the user-facing result lines; resolveCli,
// editorLookupNames and installForEditor branch on exact equality with these strings.
const QString codeEditor = u"code"_s;
const QString cursorEditor = u"cursor"_s;
const QString antigravityEditor = u"antigravity"_s;
const QString codeServerEditor = u"code-server"_s;
// The CLI value that resolveCli gives code-server when it is reachable through the container
// service; runEditorCommand sends commands with this CLI to runEphemeral instead of starting a
// process.
const QString dockerForm = QString(codeServerDockerEditor);

// Named once here: GCC 12 mishandles braced lists and literals inside coroutines.
const QStringList listWithVersions{u"--list-extensions"_s, u"--show-versions"_s};
const QStringList listPlain{u"--list-extensions"_s};
// Removal names the extension by its id, so it works whatever package file the extension was
// installed from.
const QStringList uninstallArguments{u"--uninstall-extension"_s, QString(olmuthExtensionId)};
const QStringList codeServerOnly{u"code-server"_s};
const QString extensionsDirFlag = u"--extensions-dir"_s;
// This prefix names each download's temporary folder, and installInAvailableEditors later checks
// the package path for it before deleting that folder, so both uses depend on the same text.
const QString downloadFolderPrefix = u"olmuth-vsix-"_s;
const QString packageFileName = u"olmuth.vsix"_s;
const QString logTag = u"[OlmuthExtension]"_s;
// Texts from here down to tooLargeText reach the user through progress reports, result lines or
// exception messages.
const QString searchingText = u"Suche Editor-CLI..."_s;
const QString cliMissingText = u"Editor-CLI nicht gefunden."_s;
const QString currentVersionText = u"Aktuelle Extension-Version: "_s;
const QString upToDateText = u"Olmuth-Extension ist bereits aktuell ("_s;
const QString localPackageText = u"Nutze lokale Olmuth-Extension ("_s;
const QString downloadingText = u"Lade Olmuth-Extension herunter..."_s;
const QString downloadedText = u"Olmuth-Extension heruntergeladen."_s;
const QString downloadFailedText = u"VSIX-Download fehlgeschlagen ("_s;
const QString installingText = u"Installiere Extension..."_s;
const QString installedText = u"Olmuth-Extension installiert."_s;
const QString removedText = u"Olmuth-Extension entfernt."_s;
const QString notInstalledText = u"Olmuth-Extension nicht installiert."_s;
const QString removingText = u"Entferne Extension..."_s;
const QString manifestFailedText = u"Manifest-Abruf fehlgeschlagen"_s;
const QString packageFailedText = u"VSIX-Download fehlgeschlagen"_s;
const QString noAddressText = u"Keine Download-Adresse für die Olmuth-Extension"_s;
const QString digestMismatchText = u"SHA-256 der VSIX stimmt nicht mit dem Manifest überein"_s;
// The ten seconds are written into the text and not taken from downloadTimeLimit, so the two have
// to be kept in step by hand.
const QString fetchTimeoutText = u"Zeitlimit von 10s überschritten"_s;
const QString tooLargeText = u": zu groß"_s;
const QString notStartedText = u"Editor-CLI startet nicht: "_s;
// Log suffixes, always appended to logTag when an error is dropped or a warning is written.
const QString readVersionFailed = u" Reading the installed version failed"_s;
const QString listFailed = u" Listing the extensions failed"_s;
const QString dockerFailed = u" Asking Docker for code-server failed"_s;
const QString manifestLogFailed = u" Reading the version manifest failed"_s;
const QString packageLogFailed = u" Obtaining the package failed"_s;
const QString cleanupFailed = u" Removing the download folder failed"_s;
const QString inspectingLog = u" Inspecting "_s;
const QString installingLog = u" Installing into "_s;
const QString removingLog = u" Removing from "_s;
const QString failedLog = u" failed"_s;
const QString closeDot = u")."_s;
const QString dot = u"."_s;
const QString closeParen = u")"_s;
const QString openParen = u" ("_s;
const QString closeColon = u"): "_s;
const QString backslash = u"\\"_s;
const QString slash = u"/"_s;

// The same arguments serve first installs, updates and forced reinstalls; whether to install at
// all is decided in installInAvailableEditors, not by the CLI.
QStringList installArguments(const QString &package)
{
    return {u"--install-extension"_s, package, u"--force"_s};
}

// The Windows where command prints every match on the search path, one per line;
// resolveCommandPath scores the lines and keeps the best one.
core::ProcessCommand whereCommand(const QString &name)
{
    return core::ProcessCommand{.program = u"where"_s, .arguments = {name}};
}

// Prefixes a message with its editor, e.g. line("cursor", "x") gives "cursor: x"; the result lines
// and progress reports are built this way.
QString line(const QString &editor, const QString &text)
{
    return editor + u": "_s + text;
}

QString errorText(const std::exception_ptr &error)
{
    return core::describeException(error).message;
}

// Empty parts are dropped, so an unset LOCALAPPDATA (read as an empty string) gives
// "Programs\cursor\Cursor.exe" rather than a path that starts with a backslash.
QString joinWindows(const QStringList &parts)
{
    QStringList kept;
    for (const QString &part : parts) {
        if (!part.isEmpty())
            kept << part;
    }
    return kept.join(QLatin1Char('\\'));
}

// Lowercases the path and turns forward slashes into backslashes so that suffix rules match any
// spelling, e.g. "C:/Tools/Code.CMD" becomes "c:\tools\code.cmd".
QString comparable(const QString &path)
{
    return QString(path).replace(QLatin1Char('/'), QLatin1Char('\\')).toLower();
}

// Strict UTF-8: an editor that prints anything else is not understood, so it is not trusted.
QString decodeStrictUtf8(const QByteArray &bytes, const QString &program)
{
    // Throwing here makes runEditorCommand fail as a whole; callers such as readVersion and
    // installedIn then count the editor as giving no answer.
    std::optional<QString> text = core::decodeUtf8Strictly(bytes);
    if (!text)
        throw core::FormatError(u"Ausgabe von "_s + program + u" ist kein gültiges UTF-8."_s);
    return std::move(*text);
}

// The version after the id on the first line that names it; none otherwise.
std::optional<QString> versionInListing(const EditorCommandResult &result)
{
    // A nonzero exit counts as no version, not as an error. A line "<id>@1.4.0" yields "1.4.0";
    // leading and trailing spaces on a line are ignored.
    if (result.exitCode != 0)
        return std::nullopt;
    const QString prefix = QString(olmuthExtensionId) + QLatin1Char('@');
    const QStringList lines = result.standardOutput.split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString trimmed = raw.trimmed();
        if (trimmed.toLower().startsWith(prefix))
            return trimmed.mid(prefix.size());
    }
    return std::nullopt;
}

// The plain listing prints bare ids, so the whole trimmed line must equal the id. The exit code is
// not checked here; installedIn checks it before calling.
bool listingNamesExtension(const EditorCommandResult &result)
{
    const QStringList lines = result.standardOutput.split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        if (raw.trimmed().toLower() == olmuthExtensionId)
            return true;
    }
    return false;
}

// An empty detail leaves out the parentheses, so a failure that printed nothing still gives a
// readable line.
QString installFailure(const QString &editor, const QString &detail)
{
    return line(editor, detail.isEmpty()
                            ? u"Extension-Installation fehlgeschlagen"_s
                            : u"Extension-Installation fehlgeschlagen ("_s + detail + u")"_s);
}

QString uninstallFailure(const QString &editor, const QString &detail)
{
    return line(editor, detail.isEmpty()
                            ? u"Extension-Deinstallation fehlgeschlagen"_s
                            : u"Extension-Deinstallation fehlgeschlagen ("_s + detail + u")"_s);
}

// Standard error is preferred; standard output is the fallback. If both are blank the result is
// empty and installFailure or uninstallFailure leaves out the detail.
QString commandDetail(const EditorCommandResult &result)
{
    const QString error = result.standardError.trimmed();
    return error.isEmpty() ? result.standardOutput.trimmed() : error;
}

// Only https is trusted; plain http only to this computer, for tests and local mirrors.
bool isLoopbackHttp(const QUrl &url)
{
    if (url.scheme() != QLatin1String("http"))
        return false;
    const QString host = url.host();
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QUrl checkedUrl(const QString &text)
{
    // Strict parsing rejects malformed text, and an empty host rejects relative or host-less
    // addresses. This check runs first, so malformed text gives a FormatError and only a
    // well-formed address with the wrong scheme gives a StateError.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        throw core::FormatError(u"Ungültige Adresse: "_s + text.trimmed());
    if (url.scheme() != QLatin1String("https") && !isLoopbackHttp(url))
        throw core::StateError(u"Nur https-Adressen sind erlaubt: "_s + url.host());
    return url;
}

// A missing or null key gives nullopt. A value of any other non-string kind, e.g. "version": 3,
// throws and fails the whole manifest.
std::optional<QString> optionalTrimmed(const nlohmann::ordered_json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    if (!found->is_string())
        throw core::FormatError(u"Manifest-Wert ist kein Text: "_s + QString::fromUtf8(key));
    return QString::fromStdString(found->get<std::string>()).trimmed();
}

RemoteExtensionInstallInfo parseManifest(const QByteArray &body)
{
    // With exceptions turned off, invalid JSON parses to a discarded value, which is_object
    // rejects. Broken text and a valid non-object such as an array therefore raise the same
    // FormatError.
    const nlohmann::ordered_json manifest = nlohmann::ordered_json::parse(
        body.constData(), body.constData() + body.size(), nullptr, false);
    if (!manifest.is_object())
        throw core::FormatError(u"Manifest ist kein JSON-Objekt."_s);
    RemoteExtensionInstallInfo info;
    info.version = optionalTrimmed(manifest, "version");
    info.downloadUrl = optionalTrimmed(manifest, "download_url");
    info.sha256 = optionalTrimmed(manifest, "sha256");
    // Lowercased so the comparison in downloadPackage with QCryptographicHash's lowercase hex
    // ignores the case the manifest used.
    if (info.sha256)
        info.sha256 = info.sha256->toLower();
    return info;
}

} // namespace

// One inspection's answers, so that no CLI is looked up or asked the same thing twice.
struct OlmuthExtensionService::Memo
{
    // Maps an editor name to its CLI. A nullopt (not found) is cached as well, so an editor found
    // missing is not searched again during the same inspection.
    QMap<QString, std::optional<QString>> clis;
    // Key: CLI, shared-folder flag and arguments; an error is kept as its exception.
    QMap<QString, EditorCommandResult> results;
    // Failures are cached as their exceptions and rethrown by runCached, so a command that timed
    // out once is not run and waited on again.
    QMap<QString, std::exception_ptr> errors;
};

// One editor chosen for installation, with the version read before the install decision; an empty
// or missing version always leads to an install.
struct OlmuthExtensionService::Target
{
    QString editor;
    QString cli;
    std::optional<QString> installedVersion;
};

// The full set of editors this service can handle: resolveCli finds code-server through the
// container service and the other three through editorLookupNames.
QStringList olmuthExtensionEditors()
{
    return {codeEditor, cursorEditor, antigravityEditor, codeServerEditor};
}

// On POSIX two fixed package paths are returned. installInAvailableEditors uses the first existing
// entry of the settings' local package paths, so the order decides which one wins.
QStringList defaultOlmuthPackagePaths(ExecutableSearchRules rules)
{
    if (rules == ExecutableSearchRules::Windows)
        return {};
    return {u"/usr/local/share/brinmoor/olmuth.vsix"_s, u"/usr/share/brinmoor/olmuth.vsix"_s};
}

// Names to search for, tried in order by resolveCli until one is found. code-server and unknown
// editors get an empty list; code-server is resolved separately and an unknown editor is never
// found.
QStringList editorLookupNames(const QString &editor)
{
    if (editor == codeEditor)
        return {codeEditor};
    if (editor == cursorEditor)
        return {cursorEditor};
    if (editor == antigravityEditor)
        return {antigravityEditor, u"antigravity-ide"_s};
    return {};
}

// Fixed Windows install locations, checked in order before falling back to the where command. A
// missing LOCALAPPDATA gives relative paths (see joinWindows), and a missing ProgramFiles falls
// back to the usual default folder.
QStringList editorCliCandidates(const QString &lookupName, const core::Environment &environment)
{
    const QString local = environment.value(u"LOCALAPPDATA"_s).value_or(QString());
    const QString programFiles =
        environment.value(u"ProgramFiles"_s).value_or(u"C:\\Program Files"_s);
    if (lookupName == codeEditor)
        return {joinWindows({local, u"Programs"_s, u"Microsoft VS Code"_s, u"bin"_s,
                             u"code.cmd"_s}),
                joinWindows({programFiles, u"Microsoft VS Code"_s, u"bin"_s, u"code.cmd"_s})};
    if (lookupName == cursorEditor)
        return {joinWindows({local, u"Programs"_s, u"cursor"_s, u"resources"_s, u"app"_s,
                             u"bin"_s, u"cursor.cmd"_s}),
                joinWindows({local, u"Programs"_s, u"cursor"_s, u"Cursor.exe"_s}),
                joinWindows({programFiles, u"cursor"_s, u"Cursor.exe"_s})};
    if (lookupName == antigravityEditor || lookupName == QLatin1String("antigravity-ide"))
        return {joinWindows({local, u"Programs"_s, u"Antigravity IDE"_s, u"bin"_s,
                             u"antigravity.cmd"_s}),
                joinWindows({local, u"Programs"_s, u"Antigravity IDE"_s, u"bin"_s,
                             u"antigravity-ide.cmd"_s}),
                joinWindows({local, u"Programs"_s, u"Antigravity IDE"_s,
                             u"Antigravity IDE.exe"_s}),
                joinWindows({local, u"Programs"_s, u"Antigravity"_s, u"bin"_s,
                             u"antigravity.cmd"_s}),
                joinWindows({local, u"Programs"_s, u"Antigravity"_s, u"Antigravity.exe"_s})};
    return {};
}

// Lower scores win in resolveCommandPath. For "code": "...\bin\code.cmd" scores 0, "...\code.exe"
// 1, another .exe 10, another .cmd or .bat 11, anything else 100. The suffixes start with a
// backslash, so "vscode.cmd" does not match "\code.cmd" and scores 11.
int windowsExecutableScore(const QString &lookupName, const QString &path)
{
    const QString lower = comparable(path);
    struct Rule
    {
        const char *suffix;
        int score;
    };
    std::vector<Rule> rules;
    if (lookupName == codeEditor)
        rules = {{"\\code.cmd", 0}, {"\\code.exe", 1}};
    else if (lookupName == cursorEditor)
        rules = {{"\\cursor.cmd", 0}, {"\\cursor.bat", 1}, {"\\cursor.exe", 2}};
    else if (lookupName == antigravityEditor || lookupName == QLatin1String("antigravity-ide"))
        rules = {{"\\antigravity.cmd", 0},
                 {"\\antigravity-ide.cmd", 1},
                 {"\\antigravity.bat", 2},
                 {"\\antigravity-ide.bat", 3}};
    for (const Rule &rule : rules) {
        if (lower.endsWith(QLatin1String(rule.suffix)))
            return rule.score;
    }
    if (lower.endsWith(u".exe"_s))
        return 10;
    if (lower.endsWith(u".cmd"_s) || lower.endsWith(u".bat"_s))
        return 11;
    return 100;
}

// Compares dot-separated whole numbers segment by segment, returning -1, 0 or 1. A missing or
// non-numeric segment counts as 0: "1.10" against "1.9" gives 1, "1.2" against "1.2.0" gives 0,
// and "1.x" equals "1.0".
int compareExtensionVersions(const QString &left, const QString &right)
{
    const QStringList a = left.split(QLatin1Char('.'));
    const QStringList b = right.split(QLatin1Char('.'));
    const qsizetype count = std::max(a.size(), b.size());
    for (qsizetype index = 0; index < count; ++index) {
        bool ok = false;
        const qlonglong x = index < a.size() ? a.at(index).trimmed().toLongLong(&ok) : 0;
        const qlonglong xs = ok ? x : 0;
        const qlonglong y = index < b.size() ? b.at(index).trimmed().toLongLong(&ok) : 0;
        const qlonglong ys = ok ? y : 0;
        if (xs != ys)
            return xs < ys ? -1 : 1;
    }
    return 0;
}

// True for dockerForm, the bare name, or any path whose last part is code-server, whatever the
// slash kind or case, e.g. "C:\Bin\Code-Server". Such CLIs get the shared extensions folder and
// the second, own-folder listing.
bool isCodeServerCli(const QString &cli)
{
    if (cli == dockerForm || cli == codeServerEditor)
        return true;
    return QString(cli).replace(QLatin1Char('\\'), QLatin1Char('/')).toLower().endsWith(
        u"/code-server"_s);
}

// The limit is shown in whole seconds, truncated, so 1500 ms reads as 1s.
EditorCommandTimeoutError::EditorCommandTimeoutError(std::chrono::milliseconds timeout)
    : core::TimeoutError(
          u"Editor-Kommando hat das Zeitlimit von %1s überschritten."_s.arg(
              std::chrono::duration_cast<std::chrono::seconds>(timeout).count()))
{}

// All dependencies are held by reference and must outlive the service. A null codeServerController
// turns off the shared extensions folder, the stopping of local code-server and the legacy
// migration.
OlmuthExtensionService::OlmuthExtensionService(
    ExecutableResolver &resolver, CodeServerDockerService &codeServer,
    core::ProcessRunner &runner, core::FileSystem &fileSystem,
    const core::Environment &environment, const core::PlatformPaths &paths, core::Clock &clock,
    core::HttpClient &http, account::VscodePluginVersionCheckService &versionCheck,
    OlmuthExtensionSettings settings, CodeServerControllerPort *codeServerController)
    : m_resolver(resolver)
    , m_codeServer(codeServer)
    , m_runner(runner)
    , m_fileSystem(fileSystem)
    , m_environment(environment)
    , m_paths(paths)
    , m_clock(clock)
    , m_http(http)
    , m_versionCheck(versionCheck)
    , m_settings(std::move(settings))
    , m_codeServerController(codeServerController)
{}

OlmuthExtensionService::~OlmuthExtensionService() = default;

// Copies the settings with a new editor list and shares every dependency by reference with this
// service, so those objects must also outlive the new service. The new service has its own
// lifetime guard.
std::unique_ptr<OlmuthExtensionService> OlmuthExtensionService::forEditors(QStringList editors) const
{
    OlmuthExtensionSettings settings = m_settings;
    settings.editors = std::move(editors);
    return std::make_unique<OlmuthExtensionService>(m_resolver, m_codeServer, m_runner,
                                                    m_fileSystem, m_environment, m_paths, m_clock,
                                                    m_http, m_versionCheck, std::move(settings),
                                                    m_codeServerController);
}

// Prepends "--extensions-dir <folder>" only for code-server CLIs when a controller exists and
// reports a non-blank folder, e.g. ["--list-extensions"] becomes ["--extensions-dir", folder,
// "--list-extensions"]. The folder is created on every call that adds it, including the key
// computation in runCached.
QStringList OlmuthExtensionService::withSharedFolder(const QString &cli, QStringList arguments,
                                                     bool useShared) const
{
    if (!useShared || !isCodeServerCli(cli) || !m_codeServerController)
        return arguments;
    const QString folder = m_codeServerController->sharedExtensionsDirectoryPath().trimmed();
    if (folder.isEmpty())
        return arguments;
    m_fileSystem.createFolders(folder);
    arguments.prepend(folder);
    arguments.prepend(extensionsDirFlag);
    return arguments;
}

QCoro::Task<EditorCommandResult>
OlmuthExtensionService::runEditorCommand(QString cli, QStringList arguments,
                                         std::chrono::milliseconds timeout,
                                         bool useSharedExtensionsDirectory)
{
    // A token taken before the first await lets the code after the process wait detect that the
    // service was destroyed in the meantime.
    const auto alive = m_lifetime.token();
    const QStringList full = withSharedFolder(cli, std::move(arguments), useSharedExtensionsDirectory);
    // The container path returns whatever runEphemeral reports; the kill-on-timeout and strict
    // UTF-8 decoding below apply only to local processes.
    if (cli == dockerForm) {
        const CodeServerRunResult run = co_await m_codeServer.runEphemeral(full, timeout);
        co_return EditorCommandResult{run.exitCode, run.standardOutput, run.standardError};
    }
    // A batch file's arguments go through cmd.exe, which would expand '%' and split at '&';
    // commandShellCommand() quotes them and refuses what it cannot carry.
    core::ProcessCommand command =
        m_resolver.rules() == ExecutableSearchRules::Windows && core::isBatchFile(cli)
            ? core::commandShellCommand(m_environment, cli, full)
            : core::ProcessCommand{.program = cli, .arguments = full};
    // The runner kills the process on its own timeout as well; the clock wait below is what this
    // method actually acts on.
    command.onTimeout = core::TimeoutPolicy::Kill;
    const std::unique_ptr<core::RunningProcess> process = m_runner.start(std::move(command));
    // With standard input closed, a CLI that waits for input reads end-of-file instead of blocking
    // until the time limit.
    process->closeStandardInput();
    // The output buffer is shared with the signal handlers that collectOutput connects. They are
    // disconnected right after the wait so nothing is appended while the buffer is decoded.
    const auto output = std::make_shared<CollectedOutput>();
    Connections connections;
    collectOutput(*process, output, connections);
    const std::optional<core::ProcessResult> decided =
        co_await waitOnClock(*process, m_clock, timeout);
    connections.disconnectAll();
    // No result means the clock ran out first. The whole process tree is killed because a batch
    // wrapper starts the editor as a child process.
    if (!decided) {
        process->killTree();
        throw EditorCommandTimeoutError(timeout);
    }
    const core::ProcessResult &result = *decided;
    // Only a start failure is an error here; a nonzero exit code is returned for the caller to
    // judge.
    if (result.outcome == core::ProcessOutcome::FailedToStart)
        throw core::ProcessError(cli, full, notStartedText + result.errorText);
    // Checked after the await and before anything else from the service is used; a destroyed
    // service throws instead of returning a result.
    alive.throwIfGone();
    co_return EditorCommandResult{result.exitCode, decodeStrictUtf8(output->standardOutput, cli),
                                  decodeStrictUtf8(output->standardError, cli)};
}

// Without a memo every call runs the command. With one, a result or error already stored under the
// same key is returned or rethrown without running anything.
QCoro::Task<EditorCommandResult> OlmuthExtensionService::runCached(QString cli,
                                                                   QStringList arguments,
                                                                   bool useShared,
                                                                   std::shared_ptr<Memo> memo)
{
    // Keyed by the command as it will run: without a shared folder both forms are one command.
    const QString key =
        cli + QLatin1Char('\n') + withSharedFolder(cli, arguments, useShared).join(QLatin1Char('\n'));
    // Key example: "cli\n--extensions-dir\n<folder>\n--list-extensions", or just
    // "cli\n--list-extensions" when no shared folder applies.
    if (memo) {
        if (memo->results.contains(key))
            co_return memo->results.value(key);
        if (memo->errors.contains(key))
            std::rethrow_exception(memo->errors.value(key));
    }
    const auto alive = m_lifetime.token();
    const std::chrono::milliseconds limit = commandTimeLimit;
    try {
        EditorCommandResult result = co_await runEditorCommand(cli, arguments, limit, useShared);
        if (memo)
            memo->results.insert(key, result);
        co_return result;
    } catch (...) {
        if (memo)
            memo->errors.insert(key, std::current_exception());
        throw;
    }
}

// Any failure (timeout, start failure, invalid UTF-8) is logged and becomes nullopt, so callers
// cannot tell "not installed" from "could not ask".
QCoro::Task<std::optional<QString>>
OlmuthExtensionService::readVersion(QString cli, bool useShared, std::shared_ptr<Memo> memo)
{
    try {
        const EditorCommandResult result = co_await runCached(cli, listWithVersions, useShared, memo);
        co_return versionInListing(result);
    } catch (...) {
        core::KxLogger::dropped(logTag + readVersionFailed);
    }
    co_return std::nullopt;
}

// Reads the shared folder first. Only code-server CLIs fall back to their own folder, because for
// other CLIs withSharedFolder leaves the arguments unchanged and the second read would be the same
// command.
QCoro::Task<std::optional<QString>> OlmuthExtensionService::versionOf(QString cli,
                                                                      std::shared_ptr<Memo> memo)
{
    const std::optional<QString> shared = co_await readVersion(cli, true, memo);
    if (shared || !isCodeServerCli(cli))
        co_return shared;
    co_return co_await readVersion(cli, false, memo);
}

QCoro::Task<std::optional<QString>> OlmuthExtensionService::installedExtensionVersion(QString cli)
{
    std::shared_ptr<Memo> none;
    co_return co_await versionOf(cli, none);
}

// Decides in steps: a readable version means installed. Otherwise the plain listing of the shared
// folder decides if it exits with 0. If it fails, code-server CLIs try the plain listing of their
// own folder. The versioned listings are already in the memo when one is passed, so they do not
// run again.
QCoro::Task<bool> OlmuthExtensionService::installedIn(QString cli, std::shared_ptr<Memo> memo)
{
    try {
        const std::optional<QString> version = co_await versionOf(cli, memo);
        if (version)
            co_return true;
        const EditorCommandResult shared = co_await runCached(cli, listPlain, true, memo);
        if (shared.exitCode == 0)
            co_return listingNamesExtension(shared);
        if (!isCodeServerCli(cli))
            co_return false;
        const EditorCommandResult own = co_await runCached(cli, listPlain, false, memo);
        co_return own.exitCode == 0 && listingNamesExtension(own);
    } catch (...) {
        core::KxLogger::dropped(logTag + listFailed);
    }
    co_return false;
}

QCoro::Task<bool> OlmuthExtensionService::isExtensionInstalled(QString cli)
{
    std::shared_ptr<Memo> none;
    co_return co_await installedIn(cli, none);
}

// Runs where for the name and keeps the lowest-scoring path; with equal scores the earlier path
// wins because only a strictly lower score replaces it. The chosen path must still exist as a
// file.
QCoro::Task<std::optional<QString>> OlmuthExtensionService::resolveCommandPath(QString name)
{
    core::ProcessCommand command = whereCommand(name);
    const core::ProcessResult result = co_await runProbe(m_runner, m_clock, std::move(command));
    if (!result.succeeded())
        co_return std::nullopt;
    const QStringList paths =
        parseExecutableLookupOutput(decodeConsoleOutput(result.standardOutput));
    std::optional<QString> best;
    int bestScore = 0;
    for (const QString &path : paths) {
        const int score = windowsExecutableScore(name, path);
        if (!best || score < bestScore) {
            best = path;
            bestScore = score;
        }
    }
    // The next-best path is not tried: a vanished pick means the lookup is stale.
    if (best && isExistingFile(m_fileSystem, *best))
        co_return best;
    co_return std::nullopt;
}

// POSIX uses the search path alone. Windows checks the fixed install locations in order and only
// then asks the where command.
QCoro::Task<std::optional<QString>> OlmuthExtensionService::resolveCliByName(QString name)
{
    if (m_resolver.rules() == ExecutableSearchRules::Posix)
        co_return findOnPosixSearchPath(m_fileSystem, m_environment, name);
    const QStringList candidates = editorCliCandidates(name, m_environment);
    for (const QString &candidate : candidates) {
        if (isExistingFile(m_fileSystem, candidate))
            co_return candidate;
    }
    co_return co_await resolveCommandPath(name);
}

// The result, a miss included, is stored in the memo, so statuses and highestVersion in the same
// inspection share one lookup per editor.
QCoro::Task<std::optional<QString>> OlmuthExtensionService::resolveCli(QString editor,
                                                                       std::shared_ptr<Memo> memo)
{
    if (memo && memo->clis.contains(editor))
        co_return memo->clis.value(editor);
    const auto alive = m_lifetime.token();
    std::optional<QString> found;
    // code-server counts as present only when the container service says it is available; a
    // failing availability check is logged and treated as absent.
    if (editor == codeServerEditor) {
        bool available = false;
        try {
            available = co_await m_codeServer.isCodeServerAvailable();
        } catch (...) {
            core::KxLogger::dropped(logTag + dockerFailed);
        }
        if (available)
            found = dockerForm;
    } else {
        const QStringList names = editorLookupNames(editor);
        // Lookup names are tried in order and the first one found wins, e.g. "antigravity" before
        // "antigravity-ide".
        for (const QString &name : names) {
            found = co_await resolveCliByName(name);
            alive.throwIfGone();
            if (found)
                break;
        }
    }
    if (memo)
        memo->clis.insert(editor, found);
    co_return found;
}

QCoro::Task<std::optional<QString>> OlmuthExtensionService::resolveEditorCli(QString editor)
{
    std::shared_ptr<Memo> none;
    co_return co_await resolveCli(editor, none);
}

// Each editor starts as not found. An error while inspecting it is logged and leaves that default,
// so one broken editor does not stop the others; an error after the service is gone is rethrown.
QCoro::Task<QList<EditorExtensionStatus>>
OlmuthExtensionService::statuses(std::shared_ptr<Memo> memo)
{
    const auto alive = m_lifetime.token();
    QList<EditorExtensionStatus> statuses;
    const QStringList editors = m_settings.editors;
    for (const QString &editor : editors) {
        EditorExtensionStatus status{editor, false, false, std::nullopt};
        try {
            const std::optional<QString> cli = co_await resolveCli(editor, memo);
            alive.throwIfGone();
            if (cli) {
                const bool installed = co_await installedIn(*cli, memo);
                alive.throwIfGone();
                status = EditorExtensionStatus{editor, true, installed, cli};
            }
        } catch (...) {
            // throwIfGone throws into this catch; rethrowing when the token is gone stops the loop
            // instead of logging the destruction as an editor failure.
            if (!alive)
                throw;
            core::KxLogger::dropped(logTag + inspectingLog + editor + failedLog);
        }
        statuses.append(status);
    }
    co_return statuses;
}

QCoro::Task<QList<EditorExtensionStatus>> OlmuthExtensionService::inspectEditorExtensionStatuses()
{
    std::shared_ptr<Memo> none;
    co_return co_await statuses(none);
}

// Editors without a CLI and empty versions are skipped. The highest version by
// compareExtensionVersions wins and ties keep the first, so "1.10.0" beats "1.2.0".
QCoro::Task<std::optional<QString>>
OlmuthExtensionService::highestVersion(std::shared_ptr<Memo> memo)
{
    const auto alive = m_lifetime.token();
    std::optional<QString> highest;
    const QStringList editors = m_settings.editors;
    for (const QString &editor : editors) {
        const std::optional<QString> cli = co_await resolveCli(editor, memo);
        alive.throwIfGone();
        if (!cli)
            continue;
        const std::optional<QString> version = co_await versionOf(*cli, memo);
        alive.throwIfGone();
        if (version && !version->isEmpty() &&
            (!highest || compareExtensionVersions(*version, *highest) > 0))
            highest = version;
    }
    co_return highest;
}

QCoro::Task<std::optional<QString>> OlmuthExtensionService::getHighestInstalledExtensionVersion()
{
    std::shared_ptr<Memo> none;
    co_return co_await highestVersion(none);
}

// Returns true only when it ran an install. That happens when code-server is configured, a shared
// folder exists, the shared folder has no version and code-server's own folder does. The install
// result lines are not looked at.
QCoro::Task<bool> OlmuthExtensionService::migrateLegacy(std::shared_ptr<Memo> memo)
{
    const auto alive = m_lifetime.token();
    if (!m_settings.editors.contains(codeServerEditor))
        co_return false;
    // Without a shared folder code-server's own list is the only one: nothing to move.
    if (!m_codeServerController ||
        m_codeServerController->sharedExtensionsDirectoryPath().trimmed().isEmpty())
        co_return false;
    const std::optional<QString> cli = co_await resolveCli(codeServerEditor, memo);
    alive.throwIfGone();
    if (!cli)
        co_return false;
    const std::optional<QString> shared = co_await readVersion(*cli, true, memo);
    alive.throwIfGone();
    if (shared)
        co_return false;
    const std::optional<QString> own = co_await readVersion(*cli, false, memo);
    alive.throwIfGone();
    if (!own)
        co_return false;
    // The forced install goes through installForEditor with the shared folder, copying the
    // extension into the folder that later reads look at first. The empty Report means no progress
    // is sent.
    const std::optional<QStringList> editors = codeServerOnly;
    const Report quiet;
    co_await installInAvailableEditors(editors, true, quiet);
    co_return true;
}

QCoro::Task<> OlmuthExtensionService::migrateLegacyCodeServerExtensionIfNeeded()
{
    std::shared_ptr<Memo> none;
    co_await migrateLegacy(none);
}

// Migration runs first so that the statuses and highest version describe the state after any move.
QCoro::Task<OlmuthExtensionInspection> OlmuthExtensionService::inspect()
{
    const auto alive = m_lifetime.token();
    auto memo = std::make_shared<Memo>();
    const bool moved = co_await migrateLegacy(memo);
    alive.throwIfGone();
    // The move changed code-server's lists; what was read of them is stale.
    if (moved) {
        // Only code-server's resolved CLI carries over to the new memo, since the move does not
        // change where the CLI is; every cached listing is dropped, and the other editors are
        // resolved again.
        const std::optional<QString> cli = memo->clis.value(codeServerEditor);
        memo = std::make_shared<Memo>();
        memo->clis.insert(codeServerEditor, cli);
    }
    OlmuthExtensionInspection inspection;
    inspection.statuses = co_await statuses(memo);
    alive.throwIfGone();
    inspection.highestVersion = co_await highestVersion(memo);
    co_return inspection;
}

// The address is checked before any request is made. Each stream phase has its own timeout, and a
// clock timer aborts the whole stream after downloadTimeLimit; the timedOut flag lets the
// resulting network error be reported as a timeout.
QCoro::Task<QByteArray> OlmuthExtensionService::fetchCapped(QString url, qint64 maxBytes,
                                                            QString failurePrefix)
{
    const auto alive = m_lifetime.token();
    core::HttpRequest request;
    request.url = checkedUrl(url);
    request.timeout = std::chrono::milliseconds(0);
    // Plain http is allowed only to loopback; keep its redirects there too (https ones stay
    // https in the client).
    request.carriesSecret = request.url.scheme() == QLatin1String("http");
    core::HttpStreamOptions options;
    options.maxBodyBytes = maxBytes;
    options.firstResponseTimeout = downloadTimeLimit;
    options.idleTimeout = downloadTimeLimit;
    const std::unique_ptr<core::HttpStream> stream = m_http.stream(std::move(request), options);
    auto timedOut = std::make_shared<bool>(false);
    core::HttpStream *raw = stream.get();
    const std::unique_ptr<core::ClockTimer> limit =
        m_clock.schedule(downloadTimeLimit, [timedOut, raw] {
            *timedOut = true;
            raw->abort();
        });
    QByteArray body;
    try {
        const core::HttpResponseHead head = co_await stream->head();
        alive.throwIfGone();
        // Only status 200 is accepted; e.g. 404 gives "<prefix> (404): <url>".
        if (head.status != 200)
            throw core::NetworkError(failurePrefix + openParen + QString::number(head.status) +
                                     closeColon + url.trimmed());
        while (true) {
            const std::optional<QByteArray> chunk = co_await stream->nextChunk();
            alive.throwIfGone();
            if (!chunk)
                break;
            body.append(*chunk);
            // The size is checked after each chunk is appended, so the body can exceed maxBytes by
            // at most that one chunk before the error.
            if (body.size() > maxBytes)
                throw core::NetworkError(failurePrefix + tooLargeText);
        }
    } catch (const core::NetworkError &) {
        // Only network errors are turned into a timeout, and only if the overall timer fired;
        // status and size errors raised above pass through unchanged when it did not.
        if (*timedOut)
            throw core::TimeoutError(fetchTimeoutText);
        throw;
    }
    co_return body;
}

// Any failure is logged and gives nullopt. installInAvailableEditors then installs without a
// version comparison or digest check and uses the default package address.
QCoro::Task<std::optional<RemoteExtensionInstallInfo>>
OlmuthExtensionService::fetchRemoteInstallInfo()
{
    try {
        const QString url = core::platformVscodePluginVersionManifestUri().toString();
        const QString prefix = manifestFailedText;
        const QByteArray body = co_await fetchCapped(url, maxManifestBytes, prefix);
        co_return parseManifest(body);
    } catch (...) {
        core::KxLogger::dropped(logTag + manifestLogFailed);
    }
    co_return std::nullopt;
}

// An empty address fails before any network access. The digest is checked only when the manifest
// gives a non-empty one; otherwise the body is written unchecked.
QCoro::Task<QString> OlmuthExtensionService::downloadPackage(QString url,
                                                             std::optional<QString> sha256)
{
    const auto alive = m_lifetime.token();
    if (url.trimmed().isEmpty())
        throw core::StateError(noAddressText);
    const QString prefix = packageFailedText;
    const QByteArray body = co_await fetchCapped(url, maxPackageBytes, prefix);
    alive.throwIfGone();
    if (sha256 && !sha256->isEmpty()) {
        const QString digest =
            QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
        if (digest != *sha256)
            throw core::FormatError(digestMismatchText);
    }
    // Each download gets its own temporary folder, so concurrent installs do not share one package
    // file. The separator follows the search rules, giving e.g.
    // "<tmp>\olmuth-vsix-xyz\olmuth.vsix" on Windows.
    const QString folder =
        m_fileSystem.createTemporaryFolder(m_paths.temporaryFolder(), downloadFolderPrefix);
    const QString separator =
        m_resolver.rules() == ExecutableSearchRules::Windows ? backslash : slash;
    const QString file = folder + separator + packageFileName;
    try {
        m_fileSystem.writeFileAtomically(file, body);
    } catch (...) {
        m_fileSystem.remove(folder);
        throw;
    }
    co_return file;
}

// Never throws: every outcome, a failed stop of local code-server included, becomes one result
// line for the editor.
QCoro::Task<QString> OlmuthExtensionService::installForEditor(QString editor, QString cli,
                                                              QString package)
{
    try {
        // Running local code-server instances are stopped before installing into code-server;
        // code-server also gets its own, separate time limit.
        if (editor == codeServerEditor && m_codeServerController)
            co_await m_codeServerController->stopAllLocal();
        const std::chrono::milliseconds limit =
            editor == codeServerEditor ? std::chrono::milliseconds(codeServerInstallTimeLimit)
                                       : std::chrono::milliseconds(installTimeLimit);
        const QStringList arguments = installArguments(package);
        const EditorCommandResult result = co_await runEditorCommand(cli, arguments, limit, true);
        if (result.exitCode == 0)
            co_return line(editor, installedText);
        co_return installFailure(editor, commandDetail(result));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        core::KxLogger::dropped(logTag + installingLog + editor + failedLog, error);
        co_return installFailure(editor, errorText(error));
    }
}

// Builds the target list, fetches the manifest, drops targets that are already current, gets one
// package and installs it into each remaining target in order. A nullopt editor list means the
// configured editors. Editors without a CLI get only a progress report, not a result line.
QCoro::Task<QStringList>
OlmuthExtensionService::installInAvailableEditors(std::optional<QStringList> editors,
                                                  bool forceReinstall, Report onProgress)
{
    const auto alive = m_lifetime.token();
    const auto report = [&onProgress](const QString &text) {
        if (onProgress)
            onProgress(text);
    };
    const QStringList chosen = editors.value_or(m_settings.editors);
    std::vector<Target> targets;
    for (const QString &editor : chosen) {
        report(line(editor, searchingText));
        // No memo here: every lookup and version read runs fresh, since an install can change what
        // a cached listing said.
        std::shared_ptr<Memo> none;
        const std::optional<QString> cli = co_await resolveCli(editor, none);
        alive.throwIfGone();
        if (!cli) {
            report(line(editor, cliMissingText));
            continue;
        }
        const std::optional<QString> version = co_await versionOf(*cli, none);
        alive.throwIfGone();
        targets.push_back(Target{editor, *cli, version});
    }
    QStringList lines;
    // With no CLI found, the manifest is not fetched and the result is an empty list.
    if (targets.empty())
        co_return lines;

    const std::optional<RemoteExtensionInstallInfo> manifest = co_await fetchRemoteInstallInfo();
    alive.throwIfGone();
    const std::optional<QString> remoteVersion = manifest ? manifest->version : std::nullopt;
    if (remoteVersion && !remoteVersion->isEmpty())
        report(currentVersionText + *remoteVersion + dot);
    // A non-empty download address from the manifest wins over the configured default; a failed
    // manifest fetch always uses the default.
    const QString packageUrl = manifest && manifest->downloadUrl && !manifest->downloadUrl->isEmpty()
                                   ? *manifest->downloadUrl
                                   : m_settings.defaultPackageUrl;

    std::vector<Target> toInstall;
    for (const Target &target : targets) {
        // An editor is skipped only if not forced, the remote version is known and the installed
        // one is at least as high; e.g. installed 1.4.0 against remote 1.3.9 is current. Without a
        // remote version every target is installed.
        const bool current = !forceReinstall && remoteVersion && target.installedVersion &&
                             !target.installedVersion->isEmpty() &&
                             compareExtensionVersions(*target.installedVersion, *remoteVersion) >= 0;
        if (!current) {
            toInstall.push_back(target);
            continue;
        }
        const QString upToDate = line(target.editor, upToDateText +
                                                         *target.installedVersion + closeDot);
        lines << upToDate;
        report(upToDate);
    }
    if (toInstall.empty())
        co_return lines;

    QString package;
    bool downloaded = false;
    // The first existing local package wins and no download happens.
    for (const QString &path : std::as_const(m_settings.localPackagePaths)) {
        if (isExistingFile(m_fileSystem, path)) {
            package = path;
            report(localPackageText + path + closeDot);
            break;
        }
    }
    if (package.isEmpty()) {
        report(downloadingText);
        try {
            const std::optional<QString> digest = manifest ? manifest->sha256 : std::nullopt;
            package = co_await downloadPackage(packageUrl, digest);
            alive.throwIfGone();
            downloaded = true;
            report(downloadedText);
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            if (!alive)
                throw;
            core::KxLogger::dropped(logTag + packageLogFailed, error);
            const QString text = errorText(error);
            for (const Target &target : toInstall)
                lines << installFailure(target.editor, text);
            report(downloadFailedText + text + closeParen);
            co_return lines;
        }
    }

    // All targets use the same package file, one after another.
    for (const Target &target : toInstall) {
        report(line(target.editor, installingText));
        const QString result = co_await installForEditor(target.editor, target.cli, package);
        alive.throwIfGone();
        lines << result;
        report(result);
    }
    // Only a package this run downloaded is deleted. The folder is the path up to the last slash
    // of either kind, e.g. "/tmp/olmuth-vsix-abc/olmuth.vsix" gives "/tmp/olmuth-vsix-abc". A
    // failed removal is only a warning and the lines are still returned.
    if (downloaded && package.contains(downloadFolderPrefix)) {
        const qsizetype cut =
            std::max(package.lastIndexOf(QLatin1Char('/')), package.lastIndexOf(QLatin1Char('\\')));
        try {
            m_fileSystem.remove(package.left(cut));
        } catch (...) {
            core::KxLogger::warning(logTag + cleanupFailed);
        }
    }
    co_return lines;
}

// Like installForEditor, never throws; a timeout or start failure becomes an uninstall failure
// line.
QCoro::Task<QString> OlmuthExtensionService::uninstallForEditor(QString editor, QString cli)
{
    try {
        const std::chrono::milliseconds limit = uninstallTimeLimit;
        const EditorCommandResult result =
            co_await runEditorCommand(cli, uninstallArguments, limit, true);
        if (result.exitCode == 0)
            co_return line(editor, removedText);
        co_return uninstallFailure(editor, commandDetail(result));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        core::KxLogger::dropped(logTag + removingLog + editor + failedLog, error);
        co_return uninstallFailure(editor, errorText(error));
    }
}

// Goes through the configured editors in order. Editors without a CLI get only a progress message,
// editors without the extension get a "not installed" line, and only the rest run the uninstall
// command.
QCoro::Task<QStringList> OlmuthExtensionService::uninstallFromAvailableEditors(Report onMessage)
{
    const auto alive = m_lifetime.token();
    const auto send = [&onMessage](const QString &text) {
        if (onMessage)
            onMessage(text);
    };
    QStringList results;
    const QStringList editors = m_settings.editors;
    for (const QString &editor : editors) {
        send(line(editor, searchingText));
        std::shared_ptr<Memo> none;
        const std::optional<QString> cli = co_await resolveCli(editor, none);
        alive.throwIfGone();
        if (!cli) {
            send(line(editor, cliMissingText));
            continue;
        }
        // installedIn never throws; a failed listing counts as not installed, so no uninstall is
        // attempted for that editor.
        const bool installed = co_await installedIn(*cli, none);
        alive.throwIfGone();
        QString result;
        if (!installed) {
            result = line(editor, notInstalledText);
        } else {
            send(line(editor, removingText));
            result = co_await uninstallForEditor(editor, *cli);
            alive.throwIfGone();
        }
        results << result;
        send(result);
    }
    co_return results;
}

} // namespace quorrel::workspace
