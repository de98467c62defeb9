#pragma once

// Qt first: moc cannot parse <concepts> (reached through QCoro) unless a Qt header came before it.
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "developer_tool_status.h"
#include "install_progress.h"

#include "core/async/lifetime_guard.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace quorrel::core {
class FileSystem;
class PlatformPaths;
class ProcessRunner;
class RunningProcess;
} // namespace quorrel::core

namespace quorrel::workspace {

class GitTool;
class GitlabAccess;

// The "credential.helper" value of the helper backed by the user's protected credential store:
// Git for Windows' credential manager on Windows. Elsewhere it is whatever was set last (tests set
// a fake helper; the default names the Secret Service helper).
QString platformCredentialStoreHelper();
// Has no effect on Windows.
void setPlatformCredentialStoreHelper(const QString &helper);

// The origin remote moved to the current GitLab host as "https://host/path.git", or none when
// the address is on another host or already has that form. User names and passwords are dropped.
std::optional<QString> migratedGitlabRemoteUrl(const std::optional<QString> &remote);

// Git set-up of the workspace: the program's own Git file (identity, credential helper, pull
// mode, hooks folder), the pre-commit hook, the marked block in ~/.gitconfig that includes that
// file only below the workspace root, the GitLab token through the credential helper, and the
// move of origin remotes to the current GitLab host.
//
//     const ToolInstallSession session = setup.configureGitIdentitySession(email, email, name);
//     while (const auto record = co_await session.next()) show(*record);
//
// A token travels only on Git's standard input: never in an argument list, a log line, an error
// text or a file of this set-up. Unknown home folder: every operation that would write fails with
// homeUnknownMessage() and writes nothing. The objects passed in must outlive the set-up; a task
// still running when the set-up goes ends with core::StateError.
class GitWorkspaceSetup final
{
public:
    struct Options
    {
        // The stored workspace root, when the user chose one.
        std::function<std::optional<QString>()> workspaceRootOverride{};
        // The program runs inside a cloud workspace.
        std::function<bool()> workspaceMode{};
        // Keeps the tool statuses after the automatic configuration patched Git's.
        std::function<QCoro::Task<>(QList<DeveloperToolStatus>)> persistToolStatuses{};
    };

    GitWorkspaceSetup(GitTool &gitTool, GitlabAccess &gitlab, core::ProcessRunner &runner,
                      core::FileSystem &fileSystem, const core::PlatformPaths &paths,
                      Options options);
    GitWorkspaceSetup(const GitWorkspaceSetup &) = delete;
    GitWorkspaceSetup &operator=(const GitWorkspaceSetup &) = delete;
    ~GitWorkspaceSetup();

    static QString homeUnknownMessage();

    // The override; else, in workspace mode, home/"workspace"; else home/"Documents"/"Trelvix".
    // Throws core::StateError homeUnknownMessage() without an override and a home folder.
    QString workspaceRoot() const;
    // The path below the workspace root ("group/app"), else the path unchanged.
    QString relativePath(const QString &path) const;

    // Created with its parents; its path.
    QString ensurePlatformGitConfigDirectory();
    QString platformGitHooksDirectory() const;
    QString platformGitPreCommitHookPath() const;
    QString platformGitCredentialsPath() const;
    QString globalGitConfigPath() const;
    static QByteArray preCommitHookText();

    // Creates the hooks folder and writes the hook whole (owner may run it).
    void ensurePlatformGitHooks();
    // ensurePlatformGitHooks, then "core.hooksPath" in the file set to the folder with "/".
    QCoro::Task<> configurePlatformGitHooks(QString configFile, QString git);
    // Rewrites the marked block of ~/.gitconfig for the current root and GitLab origin; writes the
    // file only when its text changes, atomically (a linked ~/.gitconfig: its target).
    QCoro::Task<> syncWorkspaceGitScope();
    // Throws core::FormatError when a path holds a line break or NUL. The credential section is
    // left out when the origin is not a plain https://host[:port][/path].
    static QString buildGitScopeBlock(const QString &gitdir, const QString &configFile,
                                       const QString &origin, const QString &helper);
    // The first end marker that has a begin marker before it, with the last begin marker before
    // it, is the block; other markers stay where they are.
    static QString replaceGitScopeBlock(const QString &current, const QString &block);
    // The origin fit for `[credential "ORIGIN"]`, or none.
    static std::optional<QString> acceptedCredentialOrigin(const QString &origin);

    // Hands the token to `git credential approve` on standard input. CR, LF or NUL in host or
    // token: core::ProcessError without starting Git.
    QCoro::Task<> storeGitCredential(QString helper, QString git, QString host, QString token);

    // The helper's credential for the GitLab host (`git credential fill`), else the credentials
    // file of earlier versions; none when neither has one.
    QCoro::Task<std::optional<QString>> loadLocalGitAccessToken();
    QCoro::Task<bool> hasLocalGitAccessToken();
    // The full workspace Git set-up, then the token through the helper; afterwards the host's
    // line of the credentials file of earlier versions is removed (the file when empty).
    QCoro::Task<> storeGitAccessTokenLocally(QString token);
    // The local token, else one the backend hands out (then stored); none when neither.
    QCoro::Task<std::optional<QString>> resolveGitAccessTokenForOperations();

    // Returns at once; the work runs in order, each step announced by a running record. A cancel
    // emits "Konfiguration abgebrochen." at once and the session stops before its next step.
    ToolInstallSession configureGitIdentitySession(QString email, QString accountLabel,
                                                   QString name);
    // Removes from the global configuration only a "credential.helper" naming the credentials
    // file of earlier versions and "credential.<origin>.username" when it is "oauth2".
    QCoro::Task<> removeLegacyGlobalGitIdentity(QString git);

    // Visits every repository below the folder (a folder holding a ".git" folder), not descending
    // into one, nor into links, hidden folders, "node_modules", "build" or "Pods".
    QCoro::Task<> visitWorkspaceGitRepositories(QString folder,
                                                 std::function<QCoro::Task<>(QString)> visitor);
    // The number of origin remotes moved to the current GitLab host.
    QCoro::Task<int> migrateWorkspaceGitlabRemotes(
        QString git, std::function<void(const QString &)> onLine = {});

    // Git with "-C" and the folder, in the quiet environment; its output is discarded, its
    // standard error goes to onStandardError on a non-zero exit. 130 without starting anything
    // when shouldCancel says so; a process passing the limit is killed and gives -1. The extra
    // environment is laid over the quiet one (a token for this one command).
    QCoro::Task<int> runGitInRepository(
        QStringList arguments, QString git, std::function<void(const QString &)> onStandardError,
        QString repository,
        std::function<void(core::RunningProcess &)> onProcessStarted = {},
        std::function<bool()> shouldCancel = {},
        std::chrono::milliseconds limit = std::chrono::hours(2),
        QMap<QString, QString> extraEnvironment = {});

    // Hooks and block again, without identity or credentials; nothing without Git.
    QCoro::Task<> ensureWorkspaceGitHooksConfigured();
    // Runs the identity session when Git is installed and needs attention or has no local token;
    // returns the same list when it does nothing or the session does not succeed.
    QCoro::Task<QList<DeveloperToolStatus>>
    autoConfigureGitIfNeeded(QString email, QString accountLabel, QString displayName,
                             QList<DeveloperToolStatus> tools);

private:
    struct SessionState;
    QCoro::Task<> runIdentitySession(std::shared_ptr<SessionState> state, QString email,
                                     QString accountLabel, QString name);
    QCoro::Task<> setGitConfigFileValue(QString git, QString file, QString key, QString value);
    QCoro::Task<> unsetFormerOriginUsername(QString git, QString file);
    QCoro::Task<> setPlatformCredentialHelpers(QString file, QString helper, QString git);
    QCoro::Task<std::optional<QString>> fillCredential(QString git, QString host);
    std::optional<QString> legacyFileToken(const QString &host) const;
    void removeLegacyFileLine(const QString &host);
    QCoro::Task<std::optional<QString>> remoteOrigin(QString git, QString repository);
    QString requireHome() const;
    QString join(const QString &folder, const QString &name) const;

    GitTool &m_gitTool;
    GitlabAccess &m_gitlab;
    core::ProcessRunner &m_runner;
    core::FileSystem &m_fileSystem;
    const core::PlatformPaths &m_paths;
    Options m_options;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::workspace
