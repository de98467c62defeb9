#pragma once

#include "developer_tool_status.h"
#include "workspace_model.h"

#include "core/async/lifetime_guard.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace quorrel::core {
class Clock;
class Environment;
class FileSystem;
class PlatformPaths;
class ProcessRunner;
} // namespace quorrel::core

namespace quorrel::workspace {

class ExecutableResolver;

// Git and Git Bash on this computer: where they are, the identity of the workspace's own Git
// configuration file and the Git entry of the tool inventory.
//
//     const DeveloperToolStatus git = co_await gitTool.inspectGitTool(session.gitIdentity());
//     const std::optional<QString> bash = co_await gitTool.resolveGitBashExecutable();
//
// Every probe has the 15 s limit of probe_run.h; a probe that fails or passes it reads as
// "absent". Nothing here writes a file or creates a folder. Paths are joined with "\" under the
// Windows search rules of the resolver and with "/" under the Posix rules. The objects passed in
// must outlive the tool; a task still running when the tool goes ends with core::StateError.
class GitTool final
{
public:
    GitTool(ExecutableResolver &resolver, core::ProcessRunner &runner,
            core::FileSystem &fileSystem, const core::Environment &environment,
            const core::PlatformPaths &paths, core::Clock &clock);
    GitTool(const GitTool &) = delete;
    GitTool &operator=(const GitTool &) = delete;

    // The resolver's: Git for Windows' cmd\git.exe when it is there, else "git".
    QCoro::Task<std::optional<QString>> resolveGitExecutable();
    // Windows rules: "bash" and the known places of bash.exe, keeping only a bash.exe inside a
    // Git installation ("\git\bin\bash.exe", "\git\usr\bin\bash.exe"); a known place is tested
    // as a file, a bare name asked of `where`. Posix rules: the bash on PATH, whatever it is.
    QCoro::Task<std::optional<QString>> resolveGitBashExecutable();
    QCoro::Task<bool> isGitBashAvailable();

    // home/.config/trelvix, or home/.config/olmuth when only that older folder exists; empty
    // when the home folder is unknown.
    QString platformGitConfigDirectory() const;
    // "workspace-git.config" in that folder; empty when the home folder is unknown.
    QString platformGitConfigPath() const;

    // `git config --file <file> <key>`: the value (decoded, carriage returns removed, trimmed),
    // or the empty text when Git exits non-zero, does not start or passes the limit.
    QCoro::Task<QString> getGitConfigFileValue(QString git, QString file, QString key);
    // user.name and user.email of the workspace Git configuration file, trimmed; both empty
    // when Git, the home folder or the file is missing.
    QCoro::Task<GitIdentity> loadGitIdentity();

    // The status of the executable key "git". needsAttention when the local identity is not
    // configured, or differs from a configured expected one (names compared trimmed, e-mail
    // addresses trimmed and ignoring letter case).
    QCoro::Task<DeveloperToolStatus> inspectGitTool(std::optional<GitIdentity> expectedGitIdentity);

    // The folder and the name joined as the resolver's rules join paths (a backslash or "/").
    QString joinPath(const QString &folder, const QString &name) const;
    // Whether paths follow Windows rules (drive letters, backslashes, names compared ignoring case).
    bool usesWindowsPaths() const;

private:
    QCoro::Task<std::optional<QString>> lookUpGitBashWithWhere(QString candidate);

    ExecutableResolver &m_resolver;
    core::ProcessRunner &m_runner;
    core::FileSystem &m_fileSystem;
    const core::Environment &m_environment;
    const core::PlatformPaths &m_paths;
    core::Clock &m_clock;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::workspace
