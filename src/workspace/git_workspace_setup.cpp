/*
 * Sets up Git for the workspace: a workspace config file holding identity, credential helpers,
 * pull.rebase and a hooks path; a marked block in ~/.gitconfig that includes that file for
 * repositories under the workspace root; GitLab credentials in the platform credential store; and
 * GitLab remotes moved to the current host. runIdentitySession runs the full sequence detached and
 * reports each step through a SessionState whose reporter can be cancelled, while
 * storeGitAccessTokenLocally and ensureWorkspaceGitHooksConfigured repeat parts of it without
 * progress reports. Every git call is built by gitCommand with a 30 s default limit. The
 * coroutines take a lifetime token and check it after each await, so work outliving the setup
 * throws.
 */
#include "git_workspace_setup.h"

#include "executable_candidates.h"
#include "git_tool.h"
#include "gitlab_access.h"
#include "gitlab_public_config.h"

#include "account/backend_client.h"
#include "core/async/detached_task.h"
#include "core/errors.h"
#include "core/logging/kx_logger.h"
#include "core/platform/file_system.h"
#include "core/platform/platform_paths.h"
#include "core/platform/process_output.h"
#include "core/platform/process_runner.h"

#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QUrl>

#include <memory>

namespace quorrel::workspace {

using core::KxLogger;

namespace {

// blockLines compares trimmed lines with these texts exactly; a block written with other marker
// texts would not be found, and a second block would be appended.
const QString beginMarker = QString::fromUtf8("# BEGIN olmuth workspace git scope");
const QString endMarker = QString::fromUtf8("# END olmuth workspace git scope");
// Username written to the credential.<origin>.username keys, the block and the credential protocol
// input.
const QString oauth2 = QString::fromUtf8("oauth2");
const QString credentialHelperKey = QString::fromUtf8("credential.helper");
const QString cancelledText = QString::fromUtf8("Konfiguration abgebrochen.");
const QString gitMissingText = QString::fromUtf8("Git wurde nicht gefunden.");
const QString originMissingText = QString::fromUtf8("GitLab Web-Origin konnte nicht gelesen werden.");
const QString credentialFailedText =
    QString::fromUtf8("GitLab Zugangsdaten konnten nicht in Git gespeichert werden.");
const QString helperFailedText = QString::fromUtf8("Git credential.helper konnte nicht gesetzt werden.");
const QString refusedInputText =
    QString::fromUtf8("GitLab Zugangsdaten enthalten unzulässige Zeichen und wurden nicht gespeichert.");

// Config reads and writes are quick; the credential helper may ask the protected store, which
// can take a while on a locked session.
constexpr std::chrono::seconds configLimit{30};
constexpr std::chrono::seconds credentialLimit{60};
// The main thread gives the event loop a turn at least this often while walking the workspace.
constexpr qint64 walkSliceMilliseconds = 4;

#ifdef Q_OS_WIN
// On Windows the helper stays "manager"; setPlatformCredentialStoreHelper ignores every change
// there.
QString &settableHelper()
{
    static QString helper = QString::fromUtf8("manager");
    return helper;
}
#else
// Returned by reference, so setPlatformCredentialStoreHelper can replace this function-local
// static for the whole process.
QString &settableHelper()
{
    static QString helper = QString::fromUtf8("libsecret");
    return helper;
}
#endif

// GIT_TERMINAL_PROMPT=0 stops Git from asking on a terminal and GCM_INTERACTIVE=never stops Git
// Credential Manager from opening a dialog, so a command run in the background fails instead of
// waiting for input.
QMap<QString, QString> quietEnvironment()
{
    QMap<QString, QString> environment;
    environment.insert(QString::fromUtf8("GIT_TERMINAL_PROMPT"), QString::fromUtf8("0"));
    environment.insert(QString::fromUtf8("GCM_INTERACTIVE"), QString::fromUtf8("never"));
    return environment;
}

// The credential protocol and config lines are line-based, so a CR, LF or NUL in a value would end
// the field early and start another; callers refuse such input.
bool hasLineBreakOrNul(const QString &text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')) ||
           text.contains(QChar(0));
}

QString errorText(const QByteArray &standardError)
{
    return decodeProcessOutput(standardError);
}

// An empty value first, then the helper: Git treats an empty credential.helper entry as clearing
// the helpers set by other config files, so only this helper is left.
QStringList helperValues(const QString &helper)
{
    return QStringList{QString(), helper};
}

QStringList setUrlArguments(const QString &url)
{
    return QStringList{QString::fromUtf8("remote"), QString::fromUtf8("set-url"),
                       QString::fromUtf8("origin"), url};
}

QStringList getUrlArguments(const QString &repository)
{
    return QStringList{QString::fromUtf8("-C"), repository, QString::fromUtf8("remote"),
                       QString::fromUtf8("get-url"), QString::fromUtf8("origin")};
}

// With -C the command works on the repository without changing the process's working folder.
QStringList inRepository(const QString &repository, const QStringList &arguments)
{
    return QStringList{QString::fromUtf8("-C"), repository} + arguments;
}

QStringList approveArguments()
{
    return QStringList{QString::fromUtf8("credential"), QString::fromUtf8("approve")};
}

QStringList configArgumentOnly()
{
    return QStringList{QString::fromUtf8("config")};
}

QString usernameKeyOf(const QString &origin)
{
    return QString::fromUtf8("credential.") + origin + QString::fromUtf8(".username");
}

QString originOf(const GitlabPublicConfig &config)
{
    QString origin = config.webOrigin.trimmed();
    while (origin.endsWith(QLatin1Char('/')))
        origin.chop(1);
    return origin;
}

// An invalid URL gives an empty host, which every caller treats as an unknown origin.
QString hostOf(const QString &origin)
{
    const QUrl url(origin);
    if (!url.isValid())
        return {};
    return url.host();
}

// Only used to remove the username entry kept for the former host.
QString formerOrigin()
{
    return QString::fromUtf8("https://") + formerGitlabHost;
}

// Quoted for a subsection name or a value: only "\" and "\"" need escaping inside quotes, and
// "#" and ";" lose their comment meaning there.
QString quotedConfigText(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// A helper made only of letters, digits and ._:/+- is written bare, e.g. "manager"; anything else,
// such as a path with spaces, is quoted by quotedConfigText.
QString helperValue(const QString &helper)
{
    static const QRegularExpression plain(QString::fromUtf8("^[A-Za-z0-9._:/+-]+$"));
    if (plain.match(helper).hasMatch())
        return helper;
    return quotedConfigText(helper);
}

QString absoluteWithForwardSlashes(const QString &path)
{
    static const QRegularExpression drive(QString::fromUtf8("^[A-Za-z]:[\\\\/]"));
    QString absolute = path;
    if (!drive.match(path).hasMatch() && !path.startsWith(QLatin1Char('\\')) &&
        !QDir::isAbsolutePath(path))
        absolute = QDir::current().absoluteFilePath(path);
    return absolute.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// The trailing "/" makes the gitdir: condition match every repository below the folder, since Git
// treats a pattern ending in "/" as that folder and everything inside it.
QString normalizeGitdirPath(const QString &path)
{
    QString normalized = absoluteWithForwardSlashes(path);
    if (!normalized.endsWith(QLatin1Char('/')))
        normalized.append(QLatin1Char('/'));
    return normalized;
}

// Every git call of this file is built here: quiet adds the no-prompt environment, and configLimit
// is the default that credential calls raise to 60 s and runGitInRepository removes.
core::ProcessCommand gitCommand(const QString &git, QStringList arguments, bool quiet)
{
    core::ProcessCommand command;
    command.program = git;
    command.arguments = std::move(arguments);
    if (quiet)
        command.environment = quietEnvironment();
    command.timeout = configLimit;
    return command;
}

// Credential protocol input: key=value lines closed by a blank line. With a token it is a record
// for approve, without one a query for fill. The token goes only into standard input, never onto
// the command line.
QByteArray credentialInput(const QString &host, const std::optional<QString> &token)
{
    QByteArray input = "protocol=https\nhost=" + host.toUtf8() + "\nusername=oauth2\n";
    if (token)
        input += "password=" + token->toUtf8() + "\n";
    input += "\n";
    return input;
}

// The first -c credential.helper= clears helpers from every config file for this call; a non-blank
// helper is then added, so approve and fill talk to that store only. With a blank helper no helper
// is left at all.
QStringList credentialArguments(const QString &helper, const QString &action)
{
    QStringList arguments{QString::fromUtf8("-c"), QString::fromUtf8("credential.helper=")};
    if (!helper.trimmed().isEmpty())
        arguments << QString::fromUtf8("-c") << QString::fromUtf8("credential.helper=") + helper;
    arguments << QString::fromUtf8("credential") << action;
    return arguments;
}

QStringList configFileArguments(const QString &file, const QStringList &rest)
{
    return QStringList{QString::fromUtf8("config"), QString::fromUtf8("--file"), file} + rest;
}

QStringList globalArguments(const QStringList &rest)
{
    return QStringList{QString::fromUtf8("config"), QString::fromUtf8("--global")} + rest;
}

// Entries default to running; only SessionState::end passes success, failure or cancelled.
ToolInstallProgress record(const QString &message,
                           DeveloperToolInstallState state = DeveloperToolInstallState::running)
{
    ToolInstallProgress progress;
    progress.message = message;
    progress.state = state;
    return progress;
}

// The first end marker with a begin marker before it, and the last begin marker before that;
// markers without a partner stay part of the user's text.
std::optional<std::pair<qsizetype, qsizetype>> blockLines(const QStringList &lines)
{
    // Each later begin marker overwrites begin, so for lines B1, B2, E the block is B2..E; an end
    // marker before any begin marker is passed over.
    qsizetype begin = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line == beginMarker)
            begin = i;
        else if (line == endMarker && begin >= 0)
            return std::make_pair(begin, i);
    }
    return std::nullopt;
}

// How many "username = oauth2" lines the marked block holds (0 or 1).
int blockUsernameLines(const QString &text)
{
    // Split on "\n" only; trimming each line drops a trailing "\r" from files with CRLF line ends.
    const QStringList lines = text.split(QLatin1Char('\n'));
    const std::optional<std::pair<qsizetype, qsizetype>> found = blockLines(lines);
    if (!found)
        return 0;
    // Searches from the begin line up to, not including, the end marker.
    for (qsizetype i = found->first; i < found->second; ++i) {
        if (lines.at(i).trimmed() == QLatin1String("username = oauth2"))
            return 1;
    }
    return 0;
}

// Hidden folders, node_modules, build and Pods are never descended into; an empty name is skipped
// too.
bool isSkippedFolderName(const QString &name)
{
    return name.isEmpty() || name.startsWith(QLatin1Char('.')) ||
           name == QLatin1String("node_modules") || name == QLatin1String("build") ||
           name == QLatin1String("Pods");
}

// One remote gives "1 Remote auf <host> umgestellt.", three give "3 Remotes …" with the plural s.
QString remotesMovedText(int count)
{
    return QString::number(count) + QString::fromUtf8(" Remote") +
           (count == 1 ? QString() : QString::fromUtf8("s")) + QString::fromUtf8(" auf ") +
           currentGitlabHost + QString::fromUtf8(" umgestellt.");
}

// Started outside the coroutine so that the connection's lambda is not a temporary of it.
std::unique_ptr<core::RunningProcess> startCollecting(core::ProcessRunner &runner,
                                                      core::ProcessCommand command,
                                                      const std::shared_ptr<QByteArray> &errors)
{
    // The lambda holds the shared buffer by value and is connected with the process as its
    // context, so the connection ends with the process while the caller's shared_ptr keeps the
    // buffer readable.
    std::unique_ptr<core::RunningProcess> process = runner.start(std::move(command));
    QObject::connect(process.get(), &core::RunningProcess::standardErrorReceived, process.get(),
                     [errors](const QByteArray &chunk) {
                         // Git's own complaints are short; a flood is cut, not kept.
                         if (errors->size() < 64 * 1024)
                             errors->append(chunk);
                     });
    return process;
}

} // namespace

// The process-wide helper name that settableHelper holds.
QString platformCredentialStoreHelper()
{
    return settableHelper();
}

// No effect on Windows; elsewhere the new helper is used by every later block, helper entry and
// credential call.
void setPlatformCredentialStoreHelper(const QString &helper)
{
#ifdef Q_OS_WIN
    Q_UNUSED(helper);
#else
    settableHelper() = helper;
#endif
}

std::optional<QString> migratedGitlabRemoteUrl(const std::optional<QString> &remote)
{
    const QString text = remote.value_or(QString()).trimmed();
    const std::optional<GitRemote> parsed = parseGitRemote(text);
    if (!parsed)
        return std::nullopt;
    const QString host = parsed->host.trimmed().toLower();
    if (host != currentGitlabHost && host != formerGitlabHost)
        return std::nullopt;
    const QString candidate =
        QString::fromUtf8("https://") + currentGitlabHost + QLatin1Char('/') + parsed->path +
        QString::fromUtf8(".git");
    if (candidate == text)
        return std::nullopt;
    return candidate;
}

// Shared between the detached session coroutine and the cancel handler; reporter.isFinished()
// tells every later step whether a cancel or an earlier end already closed the session.
struct GitWorkspaceSetup::SessionState
{
    ToolInstallReporter reporter;

    // False once the session ended (a cancel ends it at once); the sequence then stops.
    bool announce(const QString &message) const
    {
        if (reporter.isFinished())
            return false;
        reporter.report(record(message));
        return true;
    }
    // Guarded so the first end wins: after a cancel, the coroutine's own failure or success is not
    // reported a second time.
    void end(const QString &message, DeveloperToolInstallState state)
    {
        if (!reporter.isFinished())
            finishToolInstall(reporter, record(message, state));
    }
};

GitWorkspaceSetup::GitWorkspaceSetup(GitTool &gitTool, GitlabAccess &gitlab,
                                     core::ProcessRunner &runner, core::FileSystem &fileSystem,
                                     const core::PlatformPaths &paths, Options options)
    : m_gitTool(gitTool)
    , m_gitlab(gitlab)
    , m_runner(runner)
    , m_fileSystem(fileSystem)
    , m_paths(paths)
    , m_options(std::move(options))
{}

GitWorkspaceSetup::~GitWorkspaceSetup() = default;

QString GitWorkspaceSetup::homeUnknownMessage()
{
    return QString::fromUtf8("Der Benutzerordner ist unbekannt; die Git-Einrichtung schreibt nichts.");
}

QString GitWorkspaceSetup::join(const QString &folder, const QString &name) const
{
    return m_gitTool.joinPath(folder, name);
}

// Throws StateError with homeUnknownMessage for an empty or blank home folder; path builders under
// home call it first, so no path is built from an empty home.
QString GitWorkspaceSetup::requireHome() const
{
    const QString home = m_paths.homeFolder();
    if (home.trimmed().isEmpty())
        throw core::StateError(homeUnknownMessage());
    return home;
}

// Order: a non-blank stored override, then home/workspace when workspaceMode returns true, then
// home/Documents/Trelvix. The home check runs only when no override applies, so an override works
// without a home folder.
QString GitWorkspaceSetup::workspaceRoot() const
{
    if (m_options.workspaceRootOverride) {
        const std::optional<QString> stored = m_options.workspaceRootOverride();
        if (stored && !stored->trimmed().isEmpty())
            return *stored;
    }
    const QString home = requireHome();
    if (m_options.workspaceMode && m_options.workspaceMode())
        return join(home, QString::fromUtf8("workspace"));
    return join(join(home, QString::fromUtf8("Documents")), QString::fromUtf8("Trelvix"));
}

// Both sides are compared with "/" and the root gets a trailing "/", so root C:\ws and path
// C:\ws\a\b give "a\b", cut from the original path, while C:\wsx\a stays as it is. Case is ignored
// under Windows rules.
QString GitWorkspaceSetup::relativePath(const QString &path) const
{
    const auto slashed = [](QString text) { return text.replace(QLatin1Char('\\'), QLatin1Char('/')); };
    QString root = slashed(workspaceRoot());
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    const QString candidate = slashed(path);
    const Qt::CaseSensitivity sensitivity =
        m_gitTool.usesWindowsPaths() ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (candidate.startsWith(root + QLatin1Char('/'), sensitivity))
        return path.mid(root.size() + 1);
    return path;
}

// Creates whichever folder platformGitConfigDirectory picks, which may be the older olmuth folder.
QString GitWorkspaceSetup::ensurePlatformGitConfigDirectory()
{
    requireHome();
    const QString folder = m_gitTool.platformGitConfigDirectory();
    m_fileSystem.createFolders(folder);
    return folder;
}

QString GitWorkspaceSetup::platformGitHooksDirectory() const
{
    requireHome();
    return join(m_gitTool.platformGitConfigDirectory(), QString::fromUtf8("git-hooks"));
}

QString GitWorkspaceSetup::platformGitPreCommitHookPath() const
{
    return join(platformGitHooksDirectory(), QString::fromUtf8("pre-commit"));
}

QString GitWorkspaceSetup::platformGitCredentialsPath() const
{
    requireHome();
    return join(m_gitTool.platformGitConfigDirectory(), QString::fromUtf8("workspace-git-credentials"));
}

QString GitWorkspaceSetup::globalGitConfigPath() const
{
    return join(requireHome(), QString::fromUtf8(".gitconfig"));
}

// The hook hands the check to the zv command: without zv on PATH it prints a note and exits 1,
// failing the commit; with it, exec passes zv's own exit code through.
QByteArray GitWorkspaceSetup::preCommitHookText()
{
    return "#!/bin/sh\n"
           "set -e\n"
           "if ! command -v zv >/dev/null 2>&1; then\n"
           "  echo \"zv CLI is not installed.\" >&2\n"
           "  exit 1\n"
           "fi\n"
           "exec zv git pre-commit check\n";
}

// The script is rewritten on each call, so a changed preCommitHookText reaches folders set up
// earlier.
void GitWorkspaceSetup::ensurePlatformGitHooks()
{
    const QString folder = platformGitHooksDirectory();
    m_fileSystem.createFolders(folder);
    m_fileSystem.writeFileAtomically(platformGitPreCommitHookPath(), preCommitHookText());
}

QCoro::Task<> GitWorkspaceSetup::setGitConfigFileValue(QString git, QString file, QString key,
                                                       QString value)
{
    const auto alive = m_lifetime.token();
    const QStringList arguments = configFileArguments(file, QStringList() << key << value);
    const core::ProcessCommand command = gitCommand(git, arguments, false);
    const core::ProcessResult result = co_await m_runner.run(command);
    alive.throwIfGone();
    if (result.succeeded())
        co_return;
    QString message = errorText(result.standardError);
    if (message.isEmpty())
        message = QString::fromUtf8("Git-Konfiguration für ") + key +
                  QString::fromUtf8(" konnte nicht gesetzt werden.");
    throw core::ProcessError(git, arguments, message, result.exitCode);
}

QCoro::Task<> GitWorkspaceSetup::unsetFormerOriginUsername(QString git, QString file)
{
    const auto alive = m_lifetime.token();
    const QString key = usernameKeyOf(formerOrigin());
    const QStringList arguments = configFileArguments(file, QStringList() << QString::fromUtf8("--unset") << key);
    const core::ProcessCommand command = gitCommand(git, arguments, false);
    // Absent is the usual answer; the exit code says nothing worth stopping for.
    co_await m_runner.run(command);
    alive.throwIfGone();
}

QCoro::Task<> GitWorkspaceSetup::setPlatformCredentialHelpers(QString file, QString helper,
                                                              QString git)
{
    const auto alive = m_lifetime.token();
    const QStringList unsetArguments =
        configFileArguments(file, QStringList() << QString::fromUtf8("--unset-all") << credentialHelperKey);
    const core::ProcessCommand unsetCommand = gitCommand(git, unsetArguments, true);
    co_await m_runner.run(unsetCommand);
    alive.throwIfGone();
    const QStringList values = helperValues(helper);
    for (const QString &value : values) {
        const QStringList arguments =
            configFileArguments(file, QStringList() << QString::fromUtf8("--add") << credentialHelperKey << value);
        const core::ProcessCommand command = gitCommand(git, arguments, true);
        const core::ProcessResult result = co_await m_runner.run(command);
        alive.throwIfGone();
        if (result.succeeded())
            continue;
        QString message = errorText(result.standardError);
        if (message.isEmpty())
            message = helperFailedText;
        const QStringList reported = configFileArguments(file, QStringList() << credentialHelperKey);
        throw core::ProcessError(git, reported, message, result.exitCode);
    }
}

// Writes the hook script first, then points core.hooksPath at its folder as an absolute path with
// forward slashes.
QCoro::Task<> GitWorkspaceSetup::configurePlatformGitHooks(QString configFile, QString git)
{
    const auto alive = m_lifetime.token();
    ensurePlatformGitHooks();
    const QString hooks = absoluteWithForwardSlashes(platformGitHooksDirectory());
    const QString key = QString::fromUtf8("core.hooksPath");
    co_await setGitConfigFileValue(git, configFile, key, hooks);
    alive.throwIfGone();
}

std::optional<QString> GitWorkspaceSetup::acceptedCredentialOrigin(const QString &origin)
{
    static const QRegularExpression plainHttps(QString::fromUtf8(
        "^https://[A-Za-z0-9.-]+(:[0-9]{1,5})?(/[A-Za-z0-9._~%!$&'()*+,=:@/-]*)?$"));
    if (origin.isEmpty() || !plainHttps.match(origin).hasMatch())
        return std::nullopt;
    // A second check: QUrl in strict mode must still find a non-empty host in what the pattern let
    // through.
    if (QUrl(origin, QUrl::StrictMode).host().isEmpty())
        return std::nullopt;
    return origin;
}

// Lines: begin marker, [includeIf "gitdir:<root>/"] with path = "<config file>", then, for an
// accepted origin, a [credential "<origin>"] section holding an empty helper reset, the helper and
// username = oauth2, then the end marker. With an empty origin the block only includes the config
// file.
QString GitWorkspaceSetup::buildGitScopeBlock(const QString &gitdir, const QString &configFile,
                                               const QString &origin, const QString &helper)
{
    // A line break would split one of the block's lines into two, so such input throws FormatError
    // before anything is built.
    if (hasLineBreakOrNul(gitdir) || hasLineBreakOrNul(configFile) || hasLineBreakOrNul(helper))
        throw core::FormatError(QString::fromUtf8(
            "Ein Pfad der Git-Einrichtung enthält einen Zeilenumbruch und wird nicht geschrieben."));
    QStringList lines;
    lines << beginMarker
          << QString::fromUtf8("[includeIf ") + quotedConfigText(QString::fromUtf8("gitdir:") + gitdir) +
                 QLatin1Char(']')
          << QString::fromUtf8("\tpath = ") + quotedConfigText(configFile);
    if (!origin.isEmpty()) {
        if (const std::optional<QString> accepted = acceptedCredentialOrigin(origin)) {
            lines << QString::fromUtf8("[credential \"") + *accepted + QString::fromUtf8("\"]")
                  << QString::fromUtf8("\thelper =") << QString::fromUtf8("\thelper = ") + helperValue(helper)
                  << QString::fromUtf8("\tusername = oauth2");
        } else {
            // A rejected origin drops only the credential section; the include of the workspace
            // file is still written.
            KxLogger::warning(QString::fromUtf8(
                "[Git] the GitLab web origin is no plain https address; no credential section"));
        }
    }
    lines << endMarker;
    return lines.join(QLatin1Char('\n'));
}

// Without a block the existing text is trimmed and the block appended after one blank line; an
// empty file gets just the block. With one, only the lines from its begin to its end marker are
// swapped, e.g. "A\n\n<old block>\nB" becomes "A\n\n<new block>\n\nB\n".
QString GitWorkspaceSetup::replaceGitScopeBlock(const QString &current, const QString &block)
{
    const QStringList lines = current.split(QLatin1Char('\n'));
    const std::optional<std::pair<qsizetype, qsizetype>> found = blockLines(lines);
    if (!found) {
        const QString kept = current.trimmed();
        if (kept.isEmpty())
            return block + QLatin1Char('\n');
        return kept + QString::fromUtf8("\n\n") + block + QLatin1Char('\n');
    }
    // Trimmed on both sides of the block, so repeated runs leave exactly one blank line.
    const QString before = lines.mid(0, found->first).join(QLatin1Char('\n')).trimmed();
    const QString after = lines.mid(found->second + 1).join(QLatin1Char('\n')).trimmed();
    QStringList parts;
    for (const QString &part : {before, block, after}) {
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(QString::fromUtf8("\n\n")) + QLatin1Char('\n');
}

// ~/.gitconfig is read strictly as UTF-8, and a file that is not stays untouched; a missing file
// counts as empty text.
QCoro::Task<> GitWorkspaceSetup::syncWorkspaceGitScope()
{
    const auto alive = m_lifetime.token();
    const QString path = globalGitConfigPath();
    QString current;
    if (m_fileSystem.exists(path)) {
        const std::optional<QString> text = core::decodeUtf8Strictly(m_fileSystem.readFile(path));
        if (!text)
            throw core::FormatError(QString::fromUtf8("~/.gitconfig ist kein UTF-8-Text und bleibt unverändert."));
        current = *text;
    }
    // An empty web origin gives a block without a credential section.
    const GitlabPublicConfig config = co_await m_gitlab.ensureGitlabPublicConfigLoaded();
    alive.throwIfGone();
    const QString block = buildGitScopeBlock(normalizeGitdirPath(workspaceRoot()),
                                              absoluteWithForwardSlashes(m_gitTool.platformGitConfigPath()),
                                              originOf(config), platformCredentialStoreHelper());
    const QString replaced = replaceGitScopeBlock(current, block);
    // Nothing is written when the block is already current, so repeated runs leave ~/.gitconfig as
    // it is.
    if (replaced == current)
        co_return;
    m_fileSystem.writeFileAtomically(path, replaced.toUtf8());
}

// Refuses an empty host and any field with a line break or NUL before starting Git, reporting exit
// code 1. The token travels on standard input to `git credential approve` with the 60 s credential
// limit.
QCoro::Task<> GitWorkspaceSetup::storeGitCredential(QString helper, QString git, QString host,
                                                     QString token)
{
    const auto alive = m_lifetime.token();
    const QStringList reported = approveArguments();
    if (hasLineBreakOrNul(host) || hasLineBreakOrNul(token) || hasLineBreakOrNul(helper) ||
        host.isEmpty())
        throw core::ProcessError(git, reported, refusedInputText, 1);
    // reported.last() is "approve", so the command is `git -c credential.helper= [-c
    // credential.helper=<helper>] credential approve`.
    core::ProcessCommand command = gitCommand(git, credentialArguments(helper, reported.last()), true);
    command.standardInput = credentialInput(host, token);
    command.timeout = credentialLimit;
    const core::ProcessResult result = co_await m_runner.run(command);
    alive.throwIfGone();
    if (result.succeeded())
        co_return;
    QString message = QString::fromUtf8(result.standardError).trimmed();
    // A helper may echo what it was given; the token stays out of every error text.
    if (!token.isEmpty())
        message.replace(token, QString::fromUtf8("•••"));
    if (message.isEmpty())
        message = credentialFailedText;
    throw core::ProcessError(git, reported, message, result.exitCode);
}

// Asks the platform helper for the host's credential with `git credential fill`; with prompts
// disabled a missing entry makes Git fail, which gives nullopt. The first non-empty password= line
// of the output is returned, trimmed.
QCoro::Task<std::optional<QString>> GitWorkspaceSetup::fillCredential(QString git, QString host)
{
    const auto alive = m_lifetime.token();
    if (hasLineBreakOrNul(host))
        co_return std::nullopt;
    const QString helper = platformCredentialStoreHelper();
    core::ProcessCommand command = gitCommand(git, credentialArguments(helper, QString::fromUtf8("fill")), true);
    // No dialog of any askpass program either: a missing credential is an answer here.
    command.environment.insert(QString::fromUtf8("GIT_ASKPASS"), QString());
    command.environment.insert(QString::fromUtf8("SSH_ASKPASS"), QString());
    command.standardInput = credentialInput(host, std::nullopt);
    command.timeout = credentialLimit;
    const core::ProcessResult result = co_await m_runner.run(command);
    alive.throwIfGone();
    if (!result.succeeded())
        co_return std::nullopt;
    const QList<QByteArray> lines = result.standardOutput.split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("password=")) {
            // mid(9) skips the nine bytes of "password=".
            const QString password = QString::fromUtf8(line.mid(9)).trimmed();
            if (!password.isEmpty())
                co_return password;
        }
    }
    co_return std::nullopt;
}

std::optional<QString> GitWorkspaceSetup::legacyFileToken(const QString &host) const
{
    const QString path = platformGitCredentialsPath();
    if (!isExistingFile(m_fileSystem, path))
        return std::nullopt;
    const QString text = QString::fromUtf8(m_fileSystem.readFile(path));
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        const QUrl url(line, QUrl::StrictMode);
        if (!url.isValid())
            throw core::FormatError(
                QString::fromUtf8("Eine Zeile der alten Git-Zugangsdaten ist keine gültige Adresse."));
        if (url.host().compare(host, Qt::CaseInsensitive) != 0)
            continue;
        const QString userInfo = url.userInfo(QUrl::FullyEncoded);
        const qsizetype colon = userInfo.indexOf(QLatin1Char(':'));
        // User info "oauth2" (no colon) or "oauth2:" (colon last) is skipped.
        if (userInfo.isEmpty() || colon < 0 || colon + 1 >= userInfo.size())
            continue;
        const QString token =
            QUrl::fromPercentEncoding(userInfo.mid(colon + 1).toUtf8()).trimmed();
        if (!token.isEmpty())
            return token;
    }
    return std::nullopt;
}

// Drops every valid URL line for the host and every blank line; when nothing is left the file is
// removed, otherwise it is rewritten owner-only, and only when a line was actually dropped. Lines
// that are no valid URL are kept here.
void GitWorkspaceSetup::removeLegacyFileLine(const QString &host)
{
    const QString path = platformGitCredentialsPath();
    if (!isExistingFile(m_fileSystem, path))
        return;
    const QStringList lines = QString::fromUtf8(m_fileSystem.readFile(path)).split(QLatin1Char('\n'));
    QStringList kept;
    bool removed = false;
    for (const QString &line : lines) {
        const QUrl url(line.trimmed(), QUrl::StrictMode);
        if (url.isValid() && !line.trimmed().isEmpty() &&
            url.host().compare(host, Qt::CaseInsensitive) == 0) {
            removed = true;
            continue;
        }
        if (!line.trimmed().isEmpty())
            kept << line;
    }
    if (kept.isEmpty()) {
        m_fileSystem.remove(path);
        return;
    }
    if (removed)
        m_fileSystem.writeFileAtomically(path, (kept.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(),
                                         core::FileAccess::OwnerOnly);
}

// Lookup order: the host of the GitLab origin, then the credential helper through Git, then the
// older file. No host means no token, and without Git the helper step is skipped; a blank home
// folder stops before the file, whose path would make requireHome throw.
QCoro::Task<std::optional<QString>> GitWorkspaceSetup::loadLocalGitAccessToken()
{
    const auto alive = m_lifetime.token();
    const GitlabPublicConfig config = co_await m_gitlab.ensureGitlabPublicConfigLoaded();
    alive.throwIfGone();
    const QString host = hostOf(originOf(config));
    if (host.isEmpty())
        co_return std::nullopt;
    const std::optional<QString> git = co_await m_gitTool.resolveGitExecutable();
    alive.throwIfGone();
    if (git) {
        std::optional<QString> stored = co_await fillCredential(*git, host);
        alive.throwIfGone();
        if (stored)
            co_return stored;
    }
    if (m_paths.homeFolder().trimmed().isEmpty())
        co_return std::nullopt;
    co_return legacyFileToken(host);
}

// True only for a token that is not blank after trimming.
QCoro::Task<bool> GitWorkspaceSetup::hasLocalGitAccessToken()
{
    const std::optional<QString> token = co_await loadLocalGitAccessToken();
    co_return token && !token->trimmed().isEmpty();
}

// Order matters: helpers are set before the username and the credential, the ~/.gitconfig block is
// synced before approve, and the older file's line goes only after the helper accepted the token,
// so a failure on the way leaves that file as a fallback. Remotes are moved last.
QCoro::Task<> GitWorkspaceSetup::storeGitAccessTokenLocally(QString token)
{
    const auto alive = m_lifetime.token();
    const std::optional<QString> git = co_await m_gitTool.resolveGitExecutable();
    alive.throwIfGone();
    const QStringList configArgument = configArgumentOnly();
    // 127 is the shell's command-not-found exit code, used here for a missing Git.
    if (!git)
        throw core::ProcessError(QString::fromUtf8("git"), configArgument, gitMissingText, 127);
    ensurePlatformGitConfigDirectory();
    const QString file = m_gitTool.platformGitConfigPath();
    const QString helper = platformCredentialStoreHelper();
    co_await setPlatformCredentialHelpers(file, helper, *git);
    alive.throwIfGone();
    const GitlabPublicConfig config = co_await m_gitlab.ensureGitlabPublicConfigLoaded();
    alive.throwIfGone();
    const QString origin = originOf(config);
    const QString host = hostOf(origin);
    if (host.isEmpty())
        throw core::ProcessError(QString::fromUtf8("git"), configArgument, originMissingText, 1);
    // The username entry is written only for an origin plain enough for the credential section;
    // the former host's entry is removed either way.
    if (acceptedCredentialOrigin(origin)) {
        const QString usernameKey = usernameKeyOf(origin);
        co_await setGitConfigFileValue(*git, file, usernameKey, oauth2);
        alive.throwIfGone();
    }
    co_await unsetFormerOriginUsername(*git, file);
    alive.throwIfGone();
    const QString pullKey = QString::fromUtf8("pull.rebase");
    const QString pullValue = QString::fromUtf8("false");
    co_await setGitConfigFileValue(*git, file, pullKey, pullValue);
    alive.throwIfGone();
    co_await configurePlatformGitHooks(file, *git);
    alive.throwIfGone();
    co_await syncWorkspaceGitScope();
    alive.throwIfGone();
    const QString trimmed = token.trimmed();
    co_await storeGitCredential(helper, *git, host, trimmed);
    alive.throwIfGone();
    removeLegacyFileLine(host);
    co_await migrateWorkspaceGitlabRemotes(*git);
    alive.throwIfGone();
}

// Prefers a local token; otherwise asks ensureNativeAppGitToken(false) and, when a token comes
// back, stores it through the whole storeGitAccessTokenLocally sequence before returning it. An
// empty answer gives nullopt.
QCoro::Task<std::optional<QString>> GitWorkspaceSetup::resolveGitAccessTokenForOperations()
{
    const auto alive = m_lifetime.token();
    const std::optional<QString> local = co_await loadLocalGitAccessToken();
    alive.throwIfGone();
    if (local && !local->trimmed().isEmpty())
        co_return local->trimmed();
    const NativeAppGitTokenResult answer = co_await m_gitlab.ensureNativeAppGitToken(false);
    alive.throwIfGone();
    const QString token = answer.token.value_or(QString()).trimmed();
    if (token.isEmpty())
        co_return std::nullopt;
    co_await storeGitAccessTokenLocally(token);
    alive.throwIfGone();
    co_return token;
}

// Removes global credential.helper values that mention the older credentials file, compared with
// "/" and ignoring case, each with --fixed-value so only that exact value goes. It then counts
// global oauth2 username entries for the origin and removes them when there are more than the
// marked block holds.
QCoro::Task<> GitWorkspaceSetup::removeLegacyGlobalGitIdentity(QString git)
{
    const auto alive = m_lifetime.token();
    const QString legacy =
        QString(platformGitCredentialsPath()).replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList getArguments =
        globalArguments(QStringList() << QString::fromUtf8("--get-all") << credentialHelperKey);
    const core::ProcessCommand getCommand = gitCommand(git, getArguments, false);
    const core::ProcessResult helpers = co_await m_runner.run(getCommand);
    alive.throwIfGone();
    const QStringList values = QString::fromUtf8(helpers.standardOutput).split(QLatin1Char('\n'));
    for (const QString &value : values) {
        const QString slashed = QString(value).replace(QLatin1Char('\\'), QLatin1Char('/'));
        // A failed --get-all, as when no helper is set, skips every value; blank lines from the
        // trailing newline are skipped too.
        if (!helpers.succeeded() || value.trimmed().isEmpty() ||
            !slashed.contains(legacy, Qt::CaseInsensitive))
            continue;
        const QStringList arguments =
            globalArguments(QStringList() << QString::fromUtf8("--fixed-value")
                                          << QString::fromUtf8("--unset-all") << credentialHelperKey
                                          << value);
        const core::ProcessCommand command = gitCommand(git, arguments, false);
        co_await m_runner.run(command);
        alive.throwIfGone();
    }

    const GitlabPublicConfig config = co_await m_gitlab.ensureGitlabPublicConfigLoaded();
    alive.throwIfGone();
    const std::optional<QString> origin = acceptedCredentialOrigin(originOf(config));
    if (!origin)
        co_return;
    const QString key = usernameKeyOf(*origin);
    const QStringList getKeyArguments =
        globalArguments(QStringList() << QString::fromUtf8("--get-all") << key);
    const core::ProcessCommand getKey = gitCommand(git, getKeyArguments, false);
    const core::ProcessResult usernames = co_await m_runner.run(getKey);
    alive.throwIfGone();
    if (!usernames.succeeded())
        co_return;
    int earlier = 0;
    // Counts the entries that are exactly oauth2 after trimming.
    const QStringList names = QString::fromUtf8(usernames.standardOutput).split(QLatin1Char('\n'));
    for (const QString &name : names)
        earlier += name.trimmed() == oauth2 ? 1 : 0;
    // The marked block names the same key; only an entry outside it is an earlier version's.
    const QString path = globalGitConfigPath();
    // Read without strict decoding; only the marker lines and the username line are compared.
    const QString current = m_fileSystem.exists(path)
                                ? QString::fromUtf8(m_fileSystem.readFile(path))
                                : QString();
    // One oauth2 entry with one in the block means only the block's entry exists, so nothing is
    // removed; two entries against one in the block means one lies outside it.
    if (earlier <= blockUsernameLines(current))
        co_return;
    const QStringList arguments =
        globalArguments(QStringList() << QString::fromUtf8("--fixed-value")
                                      << QString::fromUtf8("--unset-all") << key << oauth2);
    const core::ProcessCommand command = gitCommand(git, arguments, false);
    co_await m_runner.run(command);
    alive.throwIfGone();
    // Git removed the block's entry along with the earlier one; the block gets it back.
    co_await syncWorkspaceGitScope();
    alive.throwIfGone();
}

// Depth-first walk with an explicit stack: a folder holding a .git directory is visited and not
// descended into, so repositories nested inside it are not visited on their own; other folders are
// listed and their non-skipped subfolders pushed. A .git that is a file does not count.
QCoro::Task<> GitWorkspaceSetup::visitWorkspaceGitRepositories(
    QString folder, std::function<QCoro::Task<>(QString)> visitor)
{
    const auto alive = m_lifetime.token();
    const QString gitName = QString::fromUtf8(".git");
    QStringList pending;
    pending.append(folder);
    QElapsedTimer slice;
    slice.start();
    while (!pending.isEmpty()) {
        const QString current = pending.takeLast();
        if (m_fileSystem.kind(join(current, gitName)) == core::FileKind::Directory) {
            co_await visitor(current);
            alive.throwIfGone();
            slice.restart();
            continue;
        }
        const QStringList names = m_fileSystem.list(current);
        QStringList folders;
        for (const QString &name : names) {
            if (isSkippedFolderName(name))
                continue;
            const QString path = join(current, name);
            if (m_fileSystem.kind(path) == core::FileKind::Directory)
                folders << path;
        }
        // Last pushed is walked first, so the listing order holds.
        for (qsizetype i = folders.size() - 1; i >= 0; --i)
            pending << folders.at(i);
        // After 4 ms of walking without an await, sleepFor(0) gives the event loop a turn so a
        // large workspace does not block the main thread; the timer also restarts after each
        // visitor, whose awaits already yield.
        if (slice.elapsed() >= walkSliceMilliseconds) {
            const auto turn = std::chrono::milliseconds(0);
            co_await QCoro::sleepFor(turn);
            alive.throwIfGone();
            slice.restart();
        }
    }
}

// Reads the URL with `git -C <repository> remote get-url origin`; no origin remote, a failure or
// empty output give nullopt.
QCoro::Task<std::optional<QString>> GitWorkspaceSetup::remoteOrigin(QString git, QString repository)
{
    const auto alive = m_lifetime.token();
    const QStringList arguments = getUrlArguments(repository);
    const core::ProcessCommand command = gitCommand(git, arguments, false);
    const core::ProcessResult result = co_await m_runner.run(command);
    alive.throwIfGone();
    const QString url = decodeProcessOutput(result.standardOutput);
    if (!result.succeeded() || url.isEmpty())
        co_return std::nullopt;
    co_return url;
}

// A missing workspace root returns 0 without walking. Each repository whose origin
// migratedGitlabRemoteUrl changes gets one line for onLine, moved or not; Git's error text is
// discarded. The count lives in a shared_ptr so the visitor and this coroutine see one counter.
QCoro::Task<int> GitWorkspaceSetup::migrateWorkspaceGitlabRemotes(
    QString git, std::function<void(const QString &)> onLine)
{
    const auto alive = m_lifetime.token();
    const QString root = workspaceRoot();
    if (!isExistingFolder(m_fileSystem, root))
        co_return 0;
    auto count = std::make_shared<int>(0);
    // Each call of the lambda is its own coroutine with its own lifetime token; the counter is
    // shared through count.
    const auto visit = [this, git, onLine, count](QString repository) -> QCoro::Task<> {
        const auto stillAlive = m_lifetime.token();
        const std::optional<QString> origin = co_await remoteOrigin(git, repository);
        stillAlive.throwIfGone();
        const std::optional<QString> moved = migratedGitlabRemoteUrl(origin);
        if (!moved)
            co_return;
        const QStringList arguments = setUrlArguments(*moved);
        const std::function<void(const QString &)> discard = [](const QString &) {};
        const int exitCode = co_await runGitInRepository(arguments, git, discard, repository);
        stillAlive.throwIfGone();
        if (exitCode == 0)
            ++*count;
        const QString line = (exitCode == 0 ? QString::fromUtf8("Remote umgestellt: ")
                                            : QString::fromUtf8("Remote konnte nicht umgestellt werden: ")) +
                             relativePath(repository);
        if (onLine)
            onLine(line);
    };
    const std::function<QCoro::Task<>(QString)> visitor = visit;
    co_await visitWorkspaceGitRepositories(root, visitor);
    alive.throwIfGone();
    co_return *count;
}

// Runs `git -C <repository> <arguments>` quietly with the 30 s default removed, so only limit
// applies, and collects up to 64 KiB of error output. Returns 130 without starting when
// shouldCancel already says so, -1 on timeout after killing the process tree, otherwise the exit
// code; a crash reported with exit code 0 becomes -1, so it never reads as success.
QCoro::Task<int> GitWorkspaceSetup::runGitInRepository(
    QStringList arguments, QString git, std::function<void(const QString &)> onStandardError,
    QString repository, std::function<void(core::RunningProcess &)> onProcessStarted,
    std::function<bool()> shouldCancel, std::chrono::milliseconds limit,
    QMap<QString, QString> extraEnvironment)
{
    if (shouldCancel && shouldCancel())
        co_return 130;
    const auto alive = m_lifetime.token();
    const QStringList full = inRepository(repository, arguments);
    core::ProcessCommand command = gitCommand(git, full, true);
    command.timeout.reset();
    // QMap::insert replaces existing keys, so caller entries override the quiet settings.
    command.environment.insert(extraEnvironment);
    const auto errors = std::make_shared<QByteArray>();
    std::unique_ptr<core::RunningProcess> process = startCollecting(m_runner, command, errors);
    if (onProcessStarted)
        onProcessStarted(*process);
    const core::ProcessResult result = co_await process->waitForFinished(limit);
    if (result.outcome == core::ProcessOutcome::TimedOut) {
        process->killTree();
        co_return -1;
    }
    // When the setup was destroyed during the wait, the raw exit code is returned without building
    // a message or calling onStandardError.
    if (!alive)
        co_return static_cast<int>(result.exitCode);
    const int exitCode = result.outcome == core::ProcessOutcome::Exited
                             ? static_cast<int>(result.exitCode)
                             : (result.exitCode == 0 ? -1 : static_cast<int>(result.exitCode));
    const QString message = QString::fromUtf8(*errors).trimmed();
    if (exitCode != 0 && !message.isEmpty() && onStandardError)
        onStandardError(message);
    co_return exitCode;
}

// Creates the shared state, wires a cancel to end the session as cancelled, detaches
// runIdentitySession and returns the session at once; progress then arrives through the session
// while the detached task runs.
ToolInstallSession GitWorkspaceSetup::configureGitIdentitySession(QString email,
                                                                  QString accountLabel,
                                                                  QString name)
{
    auto state = std::make_shared<SessionState>();
    SessionState *raw = state.get();
    // The handler goes with the end of the operation, before the state can go.
    state->reporter.acceptCancel(
        [raw] { raw->end(cancelledText, DeveloperToolInstallState::cancelled); });
    const ToolInstallSession session = state->reporter.session();
    core::detach(runIdentitySession(state, std::move(email), std::move(accountLabel), std::move(name)));
    return session;
}

// Each step announces itself first; a false answer, meaning the session already ended, e.g. by a
// cancel, stops the sequence before that step's Git call. A core::Error or any other exception
// ends the session as failure with its message, so nothing escapes this detached task.
QCoro::Task<> GitWorkspaceSetup::runIdentitySession(std::shared_ptr<SessionState> state,
                                                    QString email, QString accountLabel,
                                                    QString name)
{
    const auto alive = m_lifetime.token();
    try {
        const std::optional<QString> git = co_await m_gitTool.resolveGitExecutable();
        alive.throwIfGone();
        // A missing Git ends the session as failure before any folder is created.
        if (!git) {
            state->end(gitMissingText, DeveloperToolInstallState::failure);
            co_return;
        }
        if (!state->announce(QString::fromUtf8("Erstelle Konfigurationsverzeichnis…")))
            co_return;
        ensurePlatformGitConfigDirectory();
        const QString file = m_gitTool.platformGitConfigPath();

        if (!state->announce(QString::fromUtf8("Setze user.name=") + name))
            co_return;
        const QString nameKey = QString::fromUtf8("user.name");
        co_await setGitConfigFileValue(*git, file, nameKey, name);
        alive.throwIfGone();

        if (!state->announce(QString::fromUtf8("Setze user.email=") + email))
            co_return;
        const QString emailKey = QString::fromUtf8("user.email");
        co_await setGitConfigFileValue(*git, file, emailKey, email);
        alive.throwIfGone();

        if (!state->announce(QString::fromUtf8("Setze credential.helper für Workspace…")))
            co_return;
        const QString helper = platformCredentialStoreHelper();
        co_await setPlatformCredentialHelpers(file, helper, *git);
        alive.throwIfGone();

        const GitlabPublicConfig config = co_await m_gitlab.ensureGitlabPublicConfigLoaded();
        alive.throwIfGone();
        const QString firstHost = hostOf(originOf(config));
        const QString pullText = firstHost.isEmpty()
                                     ? QString::fromUtf8("Setze pull.rebase=false…")
                                     : QString::fromUtf8("Setze pull.rebase=false für ") + firstHost +
                                           QString::fromUtf8("…");
        if (!state->announce(pullText))
            co_return;
        const QString pullKey = QString::fromUtf8("pull.rebase");
        const QString pullValue = QString::fromUtf8("false");
        co_await setGitConfigFileValue(*git, file, pullKey, pullValue);
        alive.throwIfGone();

        if (!state->announce(QString::fromUtf8("Richte Git Pre-Commit Hook ein…")))
            co_return;
        co_await configurePlatformGitHooks(file, *git);
        alive.throwIfGone();

        if (!state->announce(QString::fromUtf8("GitLab Token wird vorbereitet…")))
            co_return;
        // hasLocal is handed to ensureNativeAppGitToken; a BackendRequestException there ends the
        // session with the backend's message instead of reaching the general catch.
        const bool hasLocal = co_await hasLocalGitAccessToken();
        alive.throwIfGone();
        std::optional<NativeAppGitTokenResult> answer;
        try {
            answer = co_await m_gitlab.ensureNativeAppGitToken(hasLocal);
        } catch (const account::BackendRequestException &refused) {
            state->end(refused.message(), DeveloperToolInstallState::failure);
            co_return;
        }
        alive.throwIfGone();
        // answer is set here, since the one path without an assignment returns above.
        QString token = answer->token.value_or(QString()).trimmed();
        if (!token.isEmpty()) {
            if (!state->announce(QString::fromUtf8("GitLab PAT ") + answer->patName +
                                 QString::fromUtf8(" (") + answer->action +
                                 QString::fromUtf8(") bereitgestellt.")))
                co_return;
        } else {
            // No token from the backend: one already stored locally is used, so the credential
            // steps below write it again.
            const std::optional<QString> local = co_await loadLocalGitAccessToken();
            alive.throwIfGone();
            token = local.value_or(QString()).trimmed();
        }

        if (!token.isEmpty()) {
            // Loaded again here; an empty host at this point ends the session as failure, unlike
            // the pull.rebase step, where it only changed the message.
            const GitlabPublicConfig again = co_await m_gitlab.ensureGitlabPublicConfigLoaded();
            alive.throwIfGone();
            const QString origin = originOf(again);
            const QString host = hostOf(origin);
            if (host.isEmpty()) {
                state->end(originMissingText, DeveloperToolInstallState::failure);
                co_return;
            }
            const QString key = usernameKeyOf(origin);
            // The trimmed account label, or the host when the label is blank.
            const QString label = accountLabel.trimmed().isEmpty() ? host : accountLabel.trimmed();
            if (!state->announce(QString::fromUtf8("Setze ") + key + QString::fromUtf8("=oauth2 für ") + label))
                co_return;
            if (acceptedCredentialOrigin(origin)) {
                co_await setGitConfigFileValue(*git, file, key, oauth2);
                alive.throwIfGone();
            }
            co_await unsetFormerOriginUsername(*git, file);
            alive.throwIfGone();
            if (!state->announce(QString::fromUtf8("Speichere GitLab-Zugangsdaten…")))
                co_return;
            co_await storeGitCredential(helper, *git, host, token);
            alive.throwIfGone();
            removeLegacyFileLine(host);
        } else if (!state->announce(QString::fromUtf8(
                       "Kein Git-Token lokal verfügbar – Credentials werden übersprungen."))) {
            co_return;
        }

        if (!state->announce(QString::fromUtf8("Aktualisiere Workspace-Scope in ~/.gitconfig…")))
            co_return;
        co_await syncWorkspaceGitScope();
        alive.throwIfGone();

        if (!state->announce(QString::fromUtf8("Stelle Git-Remotes auf ") + currentGitlabHost +
                             QString::fromUtf8(" um…")))
            co_return;
        // The callback holds the raw pointer; state stays alive through this coroutine's
        // shared_ptr for as long as the migration runs.
        SessionState *raw = state.get();
        const std::function<void(const QString &)> onLine = [raw](const QString &line) {
            raw->announce(line);
        };
        const int moved = co_await migrateWorkspaceGitlabRemotes(*git, onLine);
        alive.throwIfGone();
        // Zero moved remotes adds no summary line.
        if (moved > 0 && !state->announce(remotesMovedText(moved)))
            co_return;

        if (!state->announce(QString::fromUtf8("Entferne alte globale Plattform-Git-Einstellungen…")))
            co_return;
        co_await removeLegacyGlobalGitIdentity(*git);
        alive.throwIfGone();

        // Success is reported only after every step, the global cleanup included, has finished.
        state->end(QString::fromUtf8("Git-Konfiguration abgeschlossen."), DeveloperToolInstallState::success);
    } catch (const core::Error &error) {
        KxLogger::dropped(QString::fromUtf8("[Git] the Git set-up ended early"));
        state->end(error.message(), DeveloperToolInstallState::failure);
    } catch (...) {
        KxLogger::dropped(QString::fromUtf8("[Git] the Git set-up ended early"));
        state->end(core::describeException(std::current_exception()).message,
                   DeveloperToolInstallState::failure);
    }
}

// Does nothing without Git; otherwise writes the hook, sets core.hooksPath and syncs the
// ~/.gitconfig block, letting any error propagate.
QCoro::Task<> GitWorkspaceSetup::ensureWorkspaceGitHooksConfigured()
{
    const auto alive = m_lifetime.token();
    const std::optional<QString> git = co_await m_gitTool.resolveGitExecutable();
    alive.throwIfGone();
    if (!git)
        co_return;
    ensurePlatformGitConfigDirectory();
    const QString file = m_gitTool.platformGitConfigPath();
    co_await configurePlatformGitHooks(file, *git);
    alive.throwIfGone();
    co_await syncWorkspaceGitScope();
    alive.throwIfGone();
}

// Runs the identity session only when a "git" entry exists and is installed, it either needs
// attention or no local token exists, and both trimmed name and e-mail are non-empty; in every
// other case tools comes back unchanged. E.g. installed, no attention and a token present: no
// session.
QCoro::Task<QList<DeveloperToolStatus>>
GitWorkspaceSetup::autoConfigureGitIfNeeded(QString email, QString accountLabel,
                                            QString displayName, QList<DeveloperToolStatus> tools)
{
    const auto alive = m_lifetime.token();
    const QString gitKey = QString::fromUtf8("git");
    qsizetype found = -1;
    for (qsizetype i = 0; i < tools.size() && found < 0; ++i) {
        if (tools.at(i).executable == gitKey)
            found = i;
    }
    if (found < 0)
        co_return tools;
    const bool installed = tools.at(found).installed;
    const bool needsAttention = tools.at(found).needsAttention;
    const bool hasToken = co_await hasLocalGitAccessToken();
    alive.throwIfGone();
    if (!installed || (!needsAttention && hasToken))
        co_return tools;
    const QString name = displayName.trimmed();
    const QString address = email.trimmed();
    if (name.isEmpty() || address.isEmpty())
        co_return tools;

    const ToolInstallSession session = configureGitIdentitySession(email, accountLabel, displayName);
    std::optional<DeveloperToolInstallState> last;
    // Drains the session's progress; a failure or cancelled entry returns the old list at once,
    // and only a final success goes on.
    while (true) {
        const std::optional<ToolInstallProgress> next = co_await session.next();
        if (!next)
            break;
        if (next->state == DeveloperToolInstallState::failure ||
            next->state == DeveloperToolInstallState::cancelled)
            co_return tools;
        last = next->state;
    }
    alive.throwIfGone();
    if (last != DeveloperToolInstallState::success)
        co_return tools;
    GitIdentity identity;
    identity.name = name;
    identity.email = address;
    // Inspects Git again with the trimmed name and e-mail as the expected identity and replaces
    // every "git" entry with the fresh status; other entries keep their values.
    const DeveloperToolStatus fresh = co_await m_gitTool.inspectGitTool(identity);
    alive.throwIfGone();
    QList<DeveloperToolStatus> patched;
    patched.reserve(tools.size());
    for (const DeveloperToolStatus &tool : std::as_const(tools))
        patched.append(tool.executable == gitKey ? fresh : tool);
    // persistToolStatuses is optional; when set, the patched list is stored before it is returned.
    if (m_options.persistToolStatuses) {
        QCoro::Task<> persisting = m_options.persistToolStatuses(patched);
        co_await std::move(persisting);
    }
    co_return patched;
}

} // namespace quorrel::workspace
