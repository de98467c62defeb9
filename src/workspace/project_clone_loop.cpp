/*
 * Clones or updates each repository of a project group into one project folder with Git, giving
 * the access token to Git only through the environment and an inline credential helper.
 * cloneProjectGroupNative finds Git, derives the host from the web origin, then checks and claims
 * each repository's relative folder. An existing checkout is updated in four steps unless it has
 * tracked local changes; otherwise the repository is cloned, and a folder the clone itself created
 * is removed when it fails. Every line sent out passes through token masking. After each await the
 * methods check a lifetime token and throw once the object is gone.
 */
#include "project_clone_loop.h"

#include "clone_target_paths.h"
#include "executable_candidates.h"
#include "git_tool.h"
#include "git_workspace_setup.h"

#include "account/project_clone_repositories.h"
#include "core/errors.h"
#include "core/logging/kx_logger.h"
#include "core/platform/file_system.h"
#include "core/platform/process_runner.h"

#include <QSet>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace quorrel::workspace {

using core::KxLogger;

namespace {

// Names of the variables the inline helper reads; gitTokenCredentialEnvironment sets both, so the
// token never appears among Git's arguments.
const QString tokenVariable = QString::fromUtf8("QUORREL_GIT_TOKEN");
const QString hostVariable = QString::fromUtf8("QUORREL_GIT_HOST");
// Put in place of every occurrence of the token in text sent to onLine.
const QString tokenMask = QString::fromUtf8("•••");

// A clone of a large repository over a slow line takes long; a refused token fails at once
// because nothing may prompt.
constexpr std::chrono::hours cloneLimit{2};
// Each of the four update steps gets this limit on its own, so one update may run up to four times
// as long.
constexpr std::chrono::hours updateStepLimit{2};
// When status passes this limit the process is killed and gitRepositoryHasLocalChanges reports the
// repository as changed.
constexpr std::chrono::minutes statusLimit{5};
// Time given to the killed process tree to end after a clone timed out.
constexpr std::chrono::seconds reapLimit{10};
// Git's own complaints are short; a flood is cut, not kept.
constexpr qsizetype errorOutputCap = 64 * 1024;
// What a repository refused before Git ran gives as its code.
constexpr int refusedCode = 1;

// Message of the StateError thrown when no host can be taken from the web origin.
QString originMissingText()
{
    return QString::fromUtf8("GIT_API_BASE_URL or GitLab web origin must be configured.");
}

// Git runs "!" helpers through its sh (Git for Windows' too) as `<text> get|store|erase`. The
// helper reads the whole request, answers only a "get" for the host named in its environment,
// and leaves store and erase to nobody: the empty helper before it has removed the user's own.
QString inlineCredentialHelper()
{
    // The loop drains the whole request from stdin before answering and keeps the last "host="
    // value; any other operation, an empty host variable or another host ends with 0 and no
    // answer.
    return QString::fromUtf8(
        "!f() { h=; while IFS= read -r l; do case \"$l\" in host=*) h=\"${l#host=}\";; esac; "
        "done; test \"$1\" = get || exit 0; test -n \"$QUORREL_GIT_HOST\" || exit 0; "
        "test \"$h\" = \"$QUORREL_GIT_HOST\" || exit 0; "
        "printf 'username=oauth2\\npassword=%s\\n' \"$QUORREL_GIT_TOKEN\"; }; f");
}

// The host with the port when the origin names one, as Git's credential requests name it.
std::optional<QString> gitlabHostOf(const QString &webOrigin)
{
    // Trimmed first so surrounding whitespace does not make the origin invalid; StrictMode refuses
    // a malformed origin instead of repairing it.
    const QUrl url(webOrigin.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    QString host = url.host(QUrl::FullyEncoded);
    if (host.isEmpty())
        return std::nullopt;
    // A host with a colon is an IPv6 literal and gets brackets, e.g. "::1" with port 8443 becomes
    // "[::1]:8443".
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    // port() is -1 when the origin names none, so only an explicit port is appended.
    if (url.port() >= 0)
        host += QLatin1Char(':') + QString::number(url.port());
    return host;
}

// An empty token means nothing to hide, so the text is returned unchanged.
QString masked(QString text, const QString &token)
{
    if (!token.isEmpty())
        text.replace(token, tokenMask);
    return text;
}

// The credential options go before the subcommand because "-c" is a Git-wide option; "--" makes
// Git read remote and target as positionals even if one begins with "-". Only branch main is
// checked out.
QStringList cloneArguments(const QString &remote, const QString &target)
{
    return gitTokenCredentialArguments() +
           QStringList{QString::fromUtf8("clone"), QString::fromUtf8("-b"),
                       QString::fromUtf8("main"), QString::fromUtf8("--"), remote, target};
}

// Runs without the token and points origin at the derived remote, so the following fetch and pull
// reach the expected server.
QStringList setUrlArguments(const QString &remote)
{
    return QStringList{QString::fromUtf8("remote"), QString::fromUtf8("set-url"),
                       QString::fromUtf8("origin"), remote};
}

QStringList fetchArguments()
{
    return gitTokenCredentialArguments() +
           QStringList{QString::fromUtf8("fetch"), QString::fromUtf8("origin")};
}

// Switches the existing checkout to main before the pull.
QStringList checkoutArguments()
{
    return QStringList{QString::fromUtf8("checkout"), QString::fromUtf8("main")};
}

// With --ff-only a diverged local main makes the pull fail instead of merging, so the repository
// is reported failed.
QStringList pullArguments()
{
    return gitTokenCredentialArguments() +
           QStringList{QString::fromUtf8("pull"), QString::fromUtf8("--ff-only"),
                       QString::fromUtf8("origin"), QString::fromUtf8("main")};
}

// One Git invocation of the update sequence for an existing checkout.
struct UpdateStep
{
    QStringList arguments;
    bool talksToServer = false; // only these get the token
};

// Order matters: origin is reset before fetch, and checkout follows fetch so a main known only on
// the remote can be found.
QList<UpdateStep> updateSteps(const QString &remote)
{
    return QList<UpdateStep>{{setUrlArguments(remote), false},
                             {fetchArguments(), true},
                             {checkoutArguments(), false},
                             {pullArguments(), true}};
}

// -C runs Git inside the repository; untracked files do not count, so only changed tracked files
// produce porcelain output.
QStringList statusArguments(const QString &repositoryFolder)
{
    return QStringList{QString::fromUtf8("-C"), repositoryFolder, QString::fromUtf8("status"),
                       QString::fromUtf8("--porcelain"), QString::fromUtf8("--untracked-files=no")};
}

// A missing shouldCancel means the run is never cancelled.
bool cancelled(const ProjectCloneLoopCallbacks &callbacks)
{
    return callbacks.shouldCancel && callbacks.shouldCancel();
}

void reportStatus(const ProjectCloneLoopCallbacks &callbacks, const QString &relativePath,
                  InstallProgressStepStatus status)
{
    if (callbacks.onRepositoryStatus)
        callbacks.onRepositoryStatus(relativePath, status);
}

// A normal exit gives its code; any other outcome maps a 0 or -1 code to -1 so a run that did not
// exit never reads as success.
int exitCodeOf(const core::ProcessResult &result)
{
    if (result.outcome == core::ProcessOutcome::Exited)
        return static_cast<int>(result.exitCode);
    return result.exitCode == 0 || result.exitCode == -1 ? -1 : static_cast<int>(result.exitCode);
}

} // namespace

// The order of the two overrides matters: the empty value clears the helper list before the inline
// helper is added.
QStringList gitTokenCredentialArguments()
{
    return QStringList{QString::fromUtf8("-c"), QString::fromUtf8("credential.helper="),
                       QString::fromUtf8("-c"),
                       QString::fromUtf8("credential.helper=") + inlineCredentialHelper()};
}

// Turns off every way Git or its credential manager could ask, so a refused token fails at once.
QMap<QString, QString> gitTokenCredentialEnvironment(const QString &host, const QString &token)
{
    QMap<QString, QString> environment;
    // GIT_TERMINAL_PROMPT=0 stops Git asking on the terminal; GCM_INTERACTIVE=never keeps the
    // credential manager from opening a dialog.
    environment.insert(QString::fromUtf8("GIT_TERMINAL_PROMPT"), QString::fromUtf8("0"));
    environment.insert(QString::fromUtf8("GCM_INTERACTIVE"), QString::fromUtf8("never"));
    // Empty, not absent: Git then asks neither core.askPass nor an askpass dialog.
    environment.insert(QString::fromUtf8("GIT_ASKPASS"), QString());
    environment.insert(QString::fromUtf8("SSH_ASKPASS"), QString());
    environment.insert(hostVariable, host);
    environment.insert(tokenVariable, token);
    return environment;
}

// Keeps references to the collaborators, which must outlive the object; the rules decide the path
// separator.
ProjectCloneLoop::ProjectCloneLoop(GitTool &gitTool, GitWorkspaceSetup &gitSetup,
                                   core::ProcessRunner &runner, core::FileSystem &fileSystem,
                                   const core::Environment &environment,
                                   ExecutableSearchRules rules)
    : m_gitTool(gitTool)
    , m_gitSetup(gitSetup)
    , m_runner(runner)
    , m_fileSystem(fileSystem)
    , m_environment(environment)
    , m_rules(rules)
{}

QCoro::Task<int> ProjectCloneLoop::cloneProjectGroupNative(
    QString token, QString webOrigin, QString groupPath, QString projectFolder,
    QList<account::ProjectCloneRepository> repositories, ProjectCloneLoopCallbacks callbacks)
{
    // Lets every await below throw once the object has been destroyed; the catch then only logs.
    const auto alive = m_lifetime.token();
    // Every line the loop sends passes here, Git's own text included.
    const LineCallback say = [onLine = callbacks.onLine, token](const QString &line) {
        if (onLine)
            onLine(masked(line, token));
    };
    // The clone and update calls get the masked copy so Git's error text they forward is masked
    // too; the unmasked callbacks still serve cancellation and status reports.
    ProjectCloneLoopCallbacks maskedCallbacks = callbacks;
    maskedCallbacks.onLine = say;

    const std::optional<QString> git = co_await m_gitTool.resolveGitExecutable();
    alive.throwIfGone();
    if (!git) {
        // Returned before the project folder is created.
        say(QString::fromUtf8("Git wurde nicht gefunden."));
        co_return 127;
    }
    // Created before the origin is checked, so a missing origin still leaves the folder.
    if (!m_fileSystem.exists(projectFolder))
        m_fileSystem.createFolders(projectFolder);
    const std::optional<QString> host = gitlabHostOf(webOrigin);
    // Thrown outside the try, so it reaches the caller instead of becoming 1.
    if (!host)
        throw core::StateError(originMissingText());

    int result = 0;
    try {
        // Folders already given to a repository of this run, compared as Windows compares them.
        QSet<QString> claimed;
        for (const account::ProjectCloneRepository &repository : std::as_const(repositories)) {
            // Checked before each repository and after each await; 130 returns at once, whatever
            // earlier repositories gave.
            if (cancelled(callbacks))
                co_return 130;
            const QString gitlabPath = repository.gitlabRepositoryPath(groupPath);
            // A repository without name is passed over with no status and no effect on the result.
            if (repository.name.isEmpty())
                continue;
            const QString relativePath = localRepositoryRelativePath(repository);
            // "..", "--config=…" or "c:" from the backend would reach beside the project folder,
            // into Git's options or another repository: such a repository is not touched.
            if (!isSafeCloneRelativePath(relativePath)) {
                say(QString::fromUtf8("Ungültiger Ordnername, Repository nicht geklont: ") +
                    relativePath);
                reportStatus(callbacks, relativePath, InstallProgressStepStatus::failed);
                // The loop goes on; result keeps the last failing code, e.g. a refusal followed by
                // a clone exiting 128 gives 128, and a later success does not reset it.
                result = refusedCode;
                continue;
            }
            const QString claim = relativePath.toLower();
            // The first repository claiming a folder keeps it; any later one with the same
            // lower-cased path fails.
            if (claimed.contains(claim)) {
                say(QString::fromUtf8("Ordner schon von einem anderen Repository belegt, nicht "
                                      "geklont: ") +
                    relativePath);
                reportStatus(callbacks, relativePath, InstallProgressStepStatus::failed);
                result = refusedCode;
                continue;
            }
            claimed.insert(claim);

            const QString folder = diskPath(projectFolder, relativePath);
            const QString remote =
                QString::fromUtf8("https://") + *host + QLatin1Char('/') + gitlabPath +
                QString::fromUtf8(".git");
            if (callbacks.onRepositoryStarted)
                callbacks.onRepositoryStarted(relativePath);

            // A ".git" entry means the checkout is updated in place instead of cloned.
            if (m_fileSystem.exists(diskPath(folder, QString::fromUtf8(".git")))) {
                const bool changed = co_await gitRepositoryHasLocalChanges(*git, folder);
                alive.throwIfGone();
                if (cancelled(callbacks))
                    co_return 130;
                // A skipped repository leaves the result unchanged.
                if (changed) {
                    say(QString::fromUtf8("Übersprungen (lokale Änderungen): ") + relativePath);
                    reportStatus(callbacks, relativePath, InstallProgressStepStatus::skipped);
                    continue;
                }
                say(QString::fromUtf8("Aktualisiere: ") + relativePath);
                const int code = co_await syncExistingProjectRepository(*git, token, *host,
                                                                        maskedCallbacks, remote,
                                                                        folder);
                alive.throwIfGone();
                if (cancelled(callbacks))
                    co_return 130;
                if (code != 0) {
                    say(QString::fromUtf8("Aktualisieren fehlgeschlagen: ") + relativePath);
                    reportStatus(callbacks, relativePath, InstallProgressStepStatus::failed);
                    result = code;
                } else {
                    say(QString::fromUtf8("Abgeschlossen: ") + relativePath);
                    reportStatus(callbacks, relativePath, InstallProgressStepStatus::done);
                }
                continue;
            }

            // parentFolderOf gives "." when there is no separator past the first character, and
            // then nothing is created.
            const QString parent = parentFolderOf(folder);
            if (parent != QLatin1String("."))
                m_fileSystem.createFolders(parent);
            // Only a folder this clone made may go again; one the user had stays as it was.
            const bool folderExisted = m_fileSystem.kind(folder) != core::FileKind::Missing;
            say(QString::fromUtf8("Klonen: ") + gitlabPath + QString::fromUtf8(" -> ") +
                relativePath);
            const std::optional<int> code =
                co_await cloneRepository(*git, token, *host, maskedCallbacks, remote,
                                         relativePath, projectFolder);
            alive.throwIfGone();
            const bool stop = cancelled(callbacks);
            // Cancellation, timeout (no code) and a nonzero exit all remove the folder, but only
            // if it was missing before the clone.
            if ((stop || !code || *code != 0) && !folderExisted)
                removeHalfClone(folder);
            if (stop)
                co_return 130;
            if (!code || *code != 0) {
                reportStatus(callbacks, relativePath, InstallProgressStepStatus::failed);
                // A timeout counts as -1.
                result = code.value_or(-1);
                // A nonzero exit already sent Git's own error text from cloneRepository, so only a
                // timeout needs this line.
                if (!code)
                    say(QString::fromUtf8("Klonen fehlgeschlagen: ") + relativePath);
                continue;
            }
            say(QString::fromUtf8("Abgeschlossen: ") + relativePath);
            reportStatus(callbacks, relativePath, InstallProgressStepStatus::done);
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        KxLogger::dropped(QString::fromUtf8("[Clone] Projekt konnte nicht geklont werden"), error);
        // Once the object is gone the failure is only logged, not sent to onLine.
        if (!alive)
            co_return 1;
        say(QString::fromUtf8("Projekt konnte nicht geklont werden: ") +
            core::describeException(error).message);
        co_return 1;
    }
    co_return result;
}

// Returns none on timeout, the mapped exit code otherwise, and throws when Git cannot start.
QCoro::Task<std::optional<int>> ProjectCloneLoop::cloneRepository(
    QString git, QString token, QString host, ProjectCloneLoopCallbacks callbacks, QString remote,
    QString relativePath, QString projectFolder)
{
    const auto alive = m_lifetime.token();
    const QString target = nativeRelativePath(relativePath);
    core::ProcessCommand command;
    command.program = git;
    command.arguments = cloneArguments(remote, target);
    command.environment = gitTokenCredentialEnvironment(host, token);
    command.workingFolder = projectFolder;
    // Kept for ProcessError, because the command is moved into start.
    const QStringList reported = command.arguments;
    // Shared so the connected lambda owns the buffer as long as the process connection lives.
    const auto errors = std::make_shared<QByteArray>();
    std::unique_ptr<core::RunningProcess> process = m_runner.start(std::move(command));
    QObject::connect(process.get(), &core::RunningProcess::standardErrorReceived, process.get(),
                     [errors](const QByteArray &chunk) {
                         // The size is checked before appending, so the buffer may pass the cap by
                         // one chunk.
                         if (errors->size() < errorOutputCap)
                             errors->append(chunk);
                     });
    if (callbacks.onProcessStarted)
        callbacks.onProcessStarted(*process);
    core::ProcessResult result = co_await process->waitForFinished(cloneLimit);
    if (result.outcome == core::ProcessOutcome::TimedOut) {
        process->killTree();
        // The tree must be gone before its half folder can be removed.
        result = co_await process->waitForFinished(reapLimit);
    }
    alive.throwIfGone();
    // Thrown; the loop's catch reports it and returns 1.
    if (result.outcome == core::ProcessOutcome::FailedToStart)
        throw core::ProcessError(git, reported,
                                 QString::fromUtf8("Git konnte nicht gestartet werden: ") +
                                     result.errorText);
    if (result.outcome == core::ProcessOutcome::TimedOut) {
        KxLogger::warning(QString::fromUtf8("[Clone] git clone passed its limit: ") + relativePath);
        co_return std::nullopt;
    }
    const int code = exitCodeOf(result);
    // Nothing is reported for a cancelled clone.
    if (code != 0 && !cancelled(callbacks)) {
        // Git's stderr read as UTF-8; when it is empty a generic line names the repository
        // instead.
        const QString message = QString::fromUtf8(*errors).trimmed();
        if (callbacks.onLine) {
            callbacks.onLine(message.isEmpty()
                                 ? QString::fromUtf8("Klonen fehlgeschlagen: ") + relativePath
                                 : message);
        }
    }
    co_return code;
}

// Runs the steps in order and stops at the first nonzero code, returning it; 0 only after all four
// succeed.
QCoro::Task<int> ProjectCloneLoop::syncExistingProjectRepository(
    QString git, QString token, QString host, ProjectCloneLoopCallbacks callbacks, QString remote,
    QString repositoryFolder)
{
    const auto alive = m_lifetime.token();
    // Each error text from the steps is masked before it reaches onLine.
    const std::function<void(const QString &)> onError = [onLine = callbacks.onLine,
                                                          token](const QString &text) {
        if (onLine)
            onLine(masked(text, token));
    };
    const QMap<QString, QString> withToken = gitTokenCredentialEnvironment(host, token);
    // Steps that do not talk to the server get an empty map, so the token reaches only fetch and
    // pull.
    const QMap<QString, QString> withoutToken;
    const QList<UpdateStep> steps = updateSteps(remote);
    for (const UpdateStep &step : steps) {
        const QStringList arguments = step.arguments;
        const QMap<QString, QString> environment = step.talksToServer ? withToken : withoutToken;
        const ProcessCallback onProcess = callbacks.onProcessStarted;
        const std::function<bool()> shouldCancel = callbacks.shouldCancel;
        const std::chrono::milliseconds limit = updateStepLimit;
        const int code = co_await m_gitSetup.runGitInRepository(arguments, git, onError,
                                                                 repositoryFolder, onProcess,
                                                                 shouldCancel, limit, environment);
        alive.throwIfGone();
        if (code != 0)
            co_return code;
    }
    co_return 0;
}

// True when tracked files differ or when status fails, times out or is killed, so such a checkout
// is skipped.
QCoro::Task<bool> ProjectCloneLoop::gitRepositoryHasLocalChanges(QString git,
                                                                 QString repositoryFolder)
{
    const auto alive = m_lifetime.token();
    core::ProcessCommand command;
    command.program = git;
    command.arguments = statusArguments(repositoryFolder);
    command.timeout = statusLimit;
    command.onTimeout = core::TimeoutPolicy::Kill;
    const core::ProcessResult result = co_await m_runner.run(std::move(command));
    alive.throwIfGone();
    // A status that fails or hangs says nothing good about the checkout: it is left alone.
    if (!result.succeeded())
        co_return true;
    // Any porcelain output means at least one changed tracked file.
    co_return !decodeProcessOutput(result.standardOutput).isEmpty();
}

QChar ProjectCloneLoop::separator() const
{
    return m_rules == ExecutableSearchRules::Windows ? QLatin1Char('\\') : QLatin1Char('/');
}

QString ProjectCloneLoop::nativeRelativePath(const QString &relativePath) const
{
    QString native = relativePath;
    // Only backslashes are replaced: with Windows rules "a/b\\c" stays as it is, with others it
    // becomes "a/b/c".
    native.replace(QLatin1Char('\\'), separator());
    return native;
}

QString ProjectCloneLoop::diskPath(const QString &folder, const QString &relativePath) const
{
    const QString native = nativeRelativePath(relativePath);
    // Avoids a doubled separator when the folder already ends in one.
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
        return folder + native;
    return folder + separator() + native;
}

QString ProjectCloneLoop::parentFolderOf(const QString &folder)
{
    // Both separators count whatever the rules, e.g. "C:\\p/x" gives "C:\\p"; "/x" has its
    // separator at 0 and gives ".".
    const qsizetype at = std::max(folder.lastIndexOf(QLatin1Char('\\')),
                                  folder.lastIndexOf(QLatin1Char('/')));
    if (at <= 0)
        return QString::fromUtf8(".");
    return folder.left(at);
}

void ProjectCloneLoop::removeHalfClone(const QString &folder)
{
    // A failed removal is logged and swallowed so the clone loop goes on.
    try {
        m_fileSystem.remove(folder);
    } catch (...) {
        // A later run then finds a broken checkout and skips it; the user sees it in the log.
        KxLogger::dropped(QString::fromUtf8("[Clone] Abgebrochener Klon blieb liegen: ") + folder);
    }
}

} // namespace quorrel::workspace
