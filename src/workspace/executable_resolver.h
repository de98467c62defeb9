#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

namespace quorrel::core {
class Clock;
class Environment;
class FileSystem;
class ProcessRunner;
template <typename T> class SharedTask;
} // namespace quorrel::core

namespace quorrel::workspace {

// How executables are looked for. Windows: the fixed install folders of installers, package
// managers and version managers, then `where`, then the WinGet package folders; desktop apps
// through AppX and the uninstall registry. Posix: a plain PATH search, no desktop apps.
enum class ExecutableSearchRules { Windows, Posix };

// The rules of the operating system this program runs on.
ExecutableSearchRules hostExecutableSearchRules();

// The first existing file of that name in the folders of PATH, as a Posix shell looks for a
// command; none when no folder holds one.
std::optional<QString> findOnPosixSearchPath(const core::FileSystem &fileSystem,
                                             const core::Environment &environment,
                                             const QString &name);

// Turns a tool's executable key ("git", "nvm", "claude", "cursor") or an absolute path into the
// path of an existing file, and runs a tool's short probes.
//
//     const std::optional<QString> git = co_await resolver.resolveExecutable("git");
//     const std::optional<QString> version = co_await resolver.runCommand("git", {"--version"});
//
// Found paths are cached for the life of the object and stay valid while their file exists.
// Lookups of the same key that overlap share one resolution, so no lookup process starts twice
// for the same entry. Nothing shows or logs a message: a missing file, a non-zero exit, a
// process that does not start and the 15 s limit all read as "none". The objects passed in must
// outlive the resolver, and the resolver every task it returned.
class ExecutableResolver final
{
public:
    ExecutableResolver(core::ProcessRunner &runner, core::FileSystem &fileSystem,
                       core::Environment &environment, core::Clock &clock,
                       ExecutableSearchRules rules = hostExecutableSearchRules());
    ~ExecutableResolver();
    ExecutableResolver(const ExecutableResolver &) = delete;
    ExecutableResolver &operator=(const ExecutableResolver &) = delete;

    ExecutableSearchRules rules() const { return m_rules; }

    // The cached path while its file exists, else a fresh resolution (cached when found).
    QCoro::Task<std::optional<QString>> resolveExecutable(QString key);
    // The same without the cache.
    QCoro::Task<std::optional<QString>> resolveExecutableUncached(QString key);
    QCoro::Task<bool> commandExists(QString key);
    // "chrome" and the desktop apps by their own lookups, any other key by resolveExecutable().
    QCoro::Task<std::optional<QString>> resolveToolPath(QString key);
    QCoro::Task<bool> toolIsInstalled(QString key);

    // Git for Windows' cmd\git.exe under the program files folder when it is there, else "git".
    QCoro::Task<std::optional<QString>> resolveGitExecutable();

    QCoro::Task<std::optional<QString>> resolveChromePath();
    QCoro::Task<bool> chromeIsInstalled();
    // The app's file or folder: fixed places, then AppX packages, then the uninstall registry.
    QCoro::Task<std::optional<QString>> resolveDesktopAppPath(QString key);
    QCoro::Task<bool> desktopAppIsInstalled(QString key);

    // The fixed places of a key, in lookup order (Windows rules; empty under Posix rules).
    QStringList knownExecutableCandidates(const QString &key) const;

    // Runs the resolved tool directly with the arguments; its standard output as text when it
    // exits with 0 (possibly empty), none otherwise.
    QCoro::Task<std::optional<QString>> runCommand(QString keyOrPath, QStringList arguments);
    // The product version of a Windows executable, or none.
    QCoro::Task<std::optional<QString>> readWindowsExecutableFileVersion(QString path);
    // Windows PowerShell's path; its fixed place when no lookup finds it.
    QCoro::Task<QString> resolveWindowsPowerShellExecutable();
    // The executable of a WinGet package ("claude.exe", "Anthropic.ClaudeCode"), found by
    // walking the package folders off the event loop. A folder that cannot be listed ends the
    // scan and is thrown, through resolveExecutable() of "claude" and "codex" too (nothing is
    // cached then).
    QCoro::Task<std::optional<QString>> resolveWindowsWingetPackageExecutable(QString fileName,
                                                                              QString packageId);

private:
    using SharedLookup = core::SharedTask<std::optional<QString>>;

    QCoro::Task<std::optional<QString>> resolveAndRemember(QString key);
    QCoro::Task<std::optional<QString>> resolveWindowsUncached(QString key);
    std::optional<QString> resolvePosixUncached(const QString &key) const;
    QCoro::Task<std::optional<QString>> lookUpWithWhere(QString key, QString entry);
    QCoro::Task<std::optional<QString>> lookUpDesktopApp(QString key);
    QCoro::Task<std::optional<QString>> queryPowerShell(QString powerShell, QString script);

    core::ProcessRunner &m_runner;
    core::FileSystem &m_fileSystem;
    core::Environment &m_environment;
    core::Clock &m_clock;
    ExecutableSearchRules m_rules;
    QHash<QString, QString> m_executablePathCache;
    std::map<QString, std::unique_ptr<SharedLookup>> m_lookupsInFlight;
    // Queries left running once an earlier answer decided a lookup check it before going on.
    std::shared_ptr<const int> m_alive = std::make_shared<const int>(0);
};

} // namespace quorrel::workspace
