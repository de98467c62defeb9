/*
 * Finds Git and a Git for Windows bash, reads the user name and e-mail from the workspace Git
 * configuration file, and turns the results into the Git entry of the developer tool inventory.
 * Path lookups go through the ExecutableResolver, while the `where` and `git config --file` probes
 * run through runProbe with the injected runner and clock. Coroutines that span several awaits
 * take a token from m_lifetime first and check it after every await, so a task outliving the tool
 * throws instead of touching its members. inspectGitTool drives the rest: existence checks first,
 * then path, version and identity, then a status built by installedGitStatus or missingGitStatus.
 */
#include "git_tool.h"

#include "executable_candidates.h"
#include "executable_resolver.h"
#include "probe_run.h"

#include "core/l10n/tool_status_texts.h"
#include "core/platform/file_system.h"
#include "core/platform/platform_paths.h"
#include "core/platform/process_runner.h"

#include <QDir>

namespace quorrel::workspace {

namespace text = core::tool_status_text;

namespace {

// Built at namespace scope, so the coroutines use these keys without forming a QStringLiteral in
// their own expressions.
const QString bashKey = QStringLiteral("bash");
const QString gitKey = QStringLiteral("git");
const QString userNameKey = QStringLiteral("user.name");
const QString userEmailKey = QStringLiteral("user.email");

const QString installHint =
    QStringLiteral("Versionsverwaltung, Klonen und Installationen (Git Bash unter Windows inklusive)");

// Git for Windows' own bash.exe; an MSYS2, Cygwin or WSL bash does not run its scripts alike.
bool isGitForWindowsBash(const QString &path)
{
    // Lower-casing and turning "/" into "\" lets one pattern match "C:/Program
    // Files/Git/bin/bash.exe" and "c:\program files\git\bin\bash.exe" alike; the test is a
    // substring match, so any folder named git with bin\bash.exe or usr\bin\bash.exe below it
    // counts.
    const QString normalized = path.toLower().replace(QLatin1Char('/'), QLatin1Char('\\'));
    return normalized.contains(QLatin1String("\\git\\usr\\bin\\bash.exe")) ||
           normalized.contains(QLatin1String("\\git\\bin\\bash.exe"));
}

// Built outside the coroutines: GCC 12 miscompiles QStringLiteral in a coroutine's expressions.
core::ProcessCommand whereCommand(const QString &entry)
{
    return core::ProcessCommand{.program = QStringLiteral("where"), .arguments = {entry}};
}

// With --file Git reads the key from that one file only, so global and system settings never
// answer for the workspace file.
core::ProcessCommand configGetCommand(const QString &git, const QString &file, const QString &key)
{
    return core::ProcessCommand{
        .program = git, .arguments = {QStringLiteral("config"), QStringLiteral("--file"), file, key}};
}

QStringList versionArguments()
{
    return {QStringLiteral("--version")};
}

// Shared by a missing Git and a missing Git Bash: gitMissing only picks the version label, and
// both cases offer the same install. needsAttention stays false; the absence is carried by
// installed=false instead.
DeveloperToolStatus missingGitStatus(bool gitMissing)
{
    DeveloperToolStatus status;
    status.name = QStringLiteral("Git");
    status.executable = QStringLiteral("git");
    status.category = DeveloperToolCategory::system;
    status.installLabel = QStringLiteral("Git installieren");
    status.installed = false;
    status.versionLabel = (gitMissing ? text::notInstalled : text::gitBashMissing).toString();
    status.installHint = installHint;
    status.required = true;
    status.installEnabled = true;
    status.infoText = QStringLiteral(
        "Git for Windows installiert Git und Git Bash. Git Bash wird für Tool-Installationen und "
        "weitere Aktionen in der Trelvix benötigt.");
    status.needsAttention = false;
    return status;
}

bool identityNeedsAttention(const GitIdentity &local, const std::optional<GitIdentity> &expected)
{
    if (!local.isConfigured())
        return true;
    if (!expected || !expected->isConfigured())
        return false;
    const bool sameName = local.name.trimmed() == expected->name.trimmed();
    const bool sameEmail =
        local.email.trimmed().compare(expected->email.trimmed(), Qt::CaseInsensitive) == 0;
    return !(sameName && sameEmail);
}

// versionLabel joins the version line and the identity with " · ", e.g. version V and identity N,
// E give "V · N <E>"; inspectGitTool puts text::installed in place of an empty version line before
// calling this.
DeveloperToolStatus installedGitStatus(const std::optional<QString> &executablePath,
                                       const QString &versionLine, const GitIdentity &identity,
                                       const std::optional<GitIdentity> &expected)
{
    const QString identityLabel =
        identity.isConfigured()
            ? identity.name + QStringLiteral(" <") + identity.email + QLatin1Char('>')
            : text::identityMissing.toString();
    DeveloperToolStatus status;
    status.name = QStringLiteral("Git");
    status.executable = QStringLiteral("git");
    status.category = DeveloperToolCategory::system;
    status.installLabel = QStringLiteral("Konfigurieren");
    status.installed = true;
    status.versionLabel =
        versionLine.isEmpty() ? identityLabel : versionLine + QStringLiteral(" · ") + identityLabel;
    status.installHint = installHint;
    status.required = true;
    status.installEnabled = true;
    status.executablePath = executablePath;
    status.infoText = QStringLiteral("Git und Git Bash sind installiert. Über „Konfigurieren“ "
                                     "kannst du Name und E-Mail für Commits setzen.");
    status.needsAttention = identityNeedsAttention(identity, expected);
    return status;
}

} // namespace

// Keeps references only; all six objects must outlive the tool.
GitTool::GitTool(ExecutableResolver &resolver, core::ProcessRunner &runner,
                 core::FileSystem &fileSystem, const core::Environment &environment,
                 const core::PlatformPaths &paths, core::Clock &clock)
    : m_resolver(resolver)
    , m_runner(runner)
    , m_fileSystem(fileSystem)
    , m_environment(environment)
    , m_paths(paths)
    , m_clock(clock)
{}

// Under Windows search rules joinAll builds the path with backslashes whatever the host system is;
// Posix rules use QDir::filePath and "/".
QString GitTool::joinPath(const QString &folder, const QString &name) const
{
    if (m_resolver.rules() == ExecutableSearchRules::Windows)
        return joinAll({folder, name});
    return QDir(folder).filePath(name);
}

bool GitTool::usesWindowsPaths() const
{
    return m_resolver.rules() == ExecutableSearchRules::Windows;
}

QCoro::Task<std::optional<QString>> GitTool::resolveGitExecutable()
{
    // Taken before the first co_await; throwIfGone afterwards throws when the tool was destroyed
    // while the resolver ran.
    const auto alive = m_lifetime.token();
    std::optional<QString> git = co_await m_resolver.resolveGitExecutable();
    alive.throwIfGone();
    co_return git;
}

QCoro::Task<std::optional<QString>> GitTool::resolveGitBashExecutable()
{
    const auto alive = m_lifetime.token();
    // Outside Windows rules any bash the resolver finds is accepted; the Git for Windows filter
    // below applies only to Windows rules.
    if (m_resolver.rules() != ExecutableSearchRules::Windows) {
        std::optional<QString> found = co_await m_resolver.resolveExecutable(bashKey);
        alive.throwIfGone();
        co_return found;
    }

    // The bare name "bash" goes first, then each known place after normalizing; empty results and
    // duplicates are dropped, so no candidate is probed twice.
    QStringList candidates;
    candidates.append(bashKey);
    const QStringList known = m_resolver.knownExecutableCandidates(bashKey);
    for (const QString &candidate : known) {
        const QString normalized = normalizeExecutablePath(candidate);
        if (!normalized.isEmpty() && !candidates.contains(normalized))
            candidates.append(normalized);
    }
    // Candidates are tried in order and the first hit wins, so a bash found by `where` for "bash"
    // beats the known places.
    for (const QString &candidate : std::as_const(candidates)) {
        // `where` cannot resolve an entry that already names a path, so such an entry is only
        // tested.
        if (candidate.contains(QLatin1Char('\\'))) {
            if (isGitForWindowsBash(candidate) && isExistingFile(m_fileSystem, candidate))
                co_return candidate;
            continue;
        }
        // A bare name goes to `where`, which may list several matches; the helper keeps the first
        // one inside a Git installation.
        std::optional<QString> found = co_await lookUpGitBashWithWhere(candidate);
        alive.throwIfGone();
        if (found)
            co_return found;
    }
    co_return std::nullopt;
}

// Runs `where <candidate>` under the probe limit; a failing, missing or timed-out probe yields
// nullopt. The output is decoded with the console encoding and split into lines, and the first
// line that is a Git for Windows bash wins, so a non-Git bash listed before it is skipped.
QCoro::Task<std::optional<QString>> GitTool::lookUpGitBashWithWhere(QString candidate)
{
    const core::ProcessCommand command = whereCommand(candidate);
    const core::ProcessResult result = co_await runProbe(m_runner, m_clock, command);
    if (!result.succeeded())
        co_return std::nullopt;
    const QStringList lines =
        parseExecutableLookupOutput(decodeConsoleOutput(result.standardOutput));
    for (const QString &line : lines) {
        if (isGitForWindowsBash(line))
            co_return line;
    }
    co_return std::nullopt;
}

QCoro::Task<bool> GitTool::isGitBashAvailable()
{
    const std::optional<QString> bash = co_await resolveGitBashExecutable();
    co_return bash.has_value();
}

// The olmuth folder is used only while the trelvix folder is absent, so once trelvix exists it
// wins even if olmuth remains. Nothing is created here.
QString GitTool::platformGitConfigDirectory() const
{
    const QString home = m_paths.homeFolder();
    if (home.isEmpty())
        return {};
    const QString config = joinPath(home, QStringLiteral(".config"));
    const QString current = joinPath(config, QStringLiteral("trelvix"));
    const QString earlier = joinPath(config, QStringLiteral("olmuth"));
    if (!isExistingFolder(m_fileSystem, current) && isExistingFolder(m_fileSystem, earlier))
        return earlier;
    return current;
}

QString GitTool::platformGitConfigPath() const
{
    const QString folder = platformGitConfigDirectory();
    if (folder.isEmpty())
        return {};
    return joinPath(folder, QStringLiteral("workspace-git.config"));
}

// Every failure, including an unset key (git config then exits non-zero), becomes the empty text,
// so callers cannot tell an unset key from a failed probe.
QCoro::Task<QString> GitTool::getGitConfigFileValue(QString git, QString file, QString key)
{
    const core::ProcessCommand command = configGetCommand(git, file, key);
    const core::ProcessResult result = co_await runProbe(m_runner, m_clock, command);
    if (!result.succeeded())
        co_return QString();
    co_return decodeProcessOutput(result.standardOutput);
}

// Git is resolved first because the values are read through `git config --file`; without Git, a
// home folder or the file, an empty GitIdentity comes back.
QCoro::Task<GitIdentity> GitTool::loadGitIdentity()
{
    const auto alive = m_lifetime.token();
    const std::optional<QString> git = co_await resolveGitExecutable();
    alive.throwIfGone();
    const QString file = platformGitConfigPath();
    if (!git || file.isEmpty() || !isExistingFile(m_fileSystem, file))
        co_return GitIdentity{};
    // Name and e-mail are read in two probes one after the other, each followed by its own
    // lifetime check.
    const QString name = co_await getGitConfigFileValue(*git, file, userNameKey);
    alive.throwIfGone();
    const QString email = co_await getGitConfigFileValue(*git, file, userEmailKey);
    alive.throwIfGone();
    GitIdentity identity;
    identity.name = name.trimmed();
    identity.email = email.trimmed();
    co_return identity;
}

QCoro::Task<DeveloperToolStatus>
GitTool::inspectGitTool(std::optional<GitIdentity> expectedGitIdentity)
{
    const auto alive = m_lifetime.token();
    // Both the git command and a Git Bash must exist before anything else is asked; if either is
    // missing, missingGitStatus reports it and its label tells which one.
    const bool gitExists = co_await m_resolver.commandExists(gitKey);
    alive.throwIfGone();
    const bool bashExists = co_await isGitBashAvailable();
    alive.throwIfGone();
    if (!gitExists || !bashExists)
        co_return missingGitStatus(!gitExists);

    const std::optional<QString> executablePath = co_await m_resolver.resolveExecutable(gitKey);
    alive.throwIfGone();
    const QStringList arguments = versionArguments();
    const std::optional<QString> version = co_await m_resolver.runCommand(gitKey, arguments);
    alive.throwIfGone();
    // Only the first output line of `git --version` is kept; no output or a failed run falls back
    // to the text::installed label.
    QString versionLine = version ? firstOutputLine(*version) : QString();
    if (versionLine.isEmpty())
        versionLine = text::installed.toString();
    // The identity comes from the workspace configuration file, not from the user's global Git
    // settings.
    const GitIdentity identity = co_await loadGitIdentity();
    alive.throwIfGone();
    co_return installedGitStatus(executablePath, versionLine, identity, expectedGitIdentity);
}

} // namespace quorrel::workspace
