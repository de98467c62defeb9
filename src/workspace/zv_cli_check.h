#pragma once

#include "developer_tool_status.h"

#include "core/async/lifetime_guard.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorrel::core {
class Environment;
class FileSystem;
class PlatformPaths;
} // namespace quorrel::core

namespace quorrel::account {
class ZvCliVersionCheckService;
}

namespace quorrel::workspace {

class ExecutableResolver;
enum class ExecutableSearchRules;

// The default shell whose start-up files get the PATH entries of the platform command-line tool
// and of asdf.
enum class AsdfManagedShell {
    bash,       // ".bash_profile", ".bashrc"
    zsh,        // ".zshrc"
    fish,       // ".config/fish/config.fish"
    powershell, // ".config/powershell/profile.ps1"
    profile,    // any other shell: ".profile"
};

// "AsdfManagedShell." followed by the value name.
QString asdfManagedShellText(AsdfManagedShell shell);

// The shell kind of a SHELL value, named as the install script names it: the last path element
// ("\" and "/" both separate) without ".exe", in lower case. None and blank are bash; a name
// containing "zsh", "fish", "pwsh" or "powershell" gives that shell; "bash" is bash; any other
// name (ksh, dash, sh, tcsh, ...) is profile, because the script writes ".profile" for those.
AsdfManagedShell detectAsdfManagedShell(const std::optional<QString> &shellValue);

// The shell's start-up files below the home folder, in reading order. One trailing separator
// of the home folder is dropped; parts are joined with "\" under Windows rules, "/" under Posix.
QStringList asdfShellRcAbsolutePaths(const QString &homeFolder, AsdfManagedShell shell,
                                     ExecutableSearchRules rules);

// Whether the text of a start-up file puts the tool's folder on PATH: the install step's marker
// or its legacy marker, or an entry naming the folder in the local application data folder.
// Case-sensitive, as the entries are written.
bool zvCliPathIsConfigured(const QString &text);

// The version in the first line of `--version` output ("1.8.0-412" of
// "trelvix 1.8.0-412 (2026-01-30)"), else that whole trimmed line; none for blank output or a
// blank first line.
std::optional<QString> parseZvCliVersion(const QString &output);

// Whether the platform command-line tool is installed, up to date and on the default shell's
// PATH. The tool answers to "trelvix", "zv" and the older "tq".
//
//     const DeveloperToolStatus status = co_await inspection.inspectZvCli();
//
// The collaborators must outlive the object; a task still running when the object goes ends
// with core::StateError.
class ZvCliInspection final
{
public:
    ZvCliInspection(ExecutableResolver &resolver, account::ZvCliVersionCheckService &versionCheck,
                    core::FileSystem &fileSystem, const core::Environment &environment,
                    const core::PlatformPaths &paths);

    // The output of the first name whose `--version` prints something not blank; none when no
    // name answers (not found, non-zero exit, the probe's time limit).
    QCoro::Task<std::optional<QString>> readZvCliVersionOutput();
    // The status of the key "zv": missing, update available (metadata zv_update,
    // zv_local_version, zv_remote_version; the shell is not checked), shell entry missing, or
    // up to date with the output's first line as version label.
    QCoro::Task<DeveloperToolStatus> inspectZvCli();
    // Whether any name answers; false on any failure, never throws.
    QCoro::Task<bool> zvCliIsInstalled();
    // Whether a start-up file of the default shell (SHELL) below the home folder holds the
    // tool's PATH entry. Files that cannot be read or are no UTF-8 text are skipped; an
    // unknown home folder gives false.
    bool zvCliDefaultShellPathIsConfigured() const;

private:
    ExecutableResolver &m_resolver;
    account::ZvCliVersionCheckService &m_versionCheck;
    core::FileSystem &m_fileSystem;
    const core::Environment &m_environment;
    const core::PlatformPaths &m_paths;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::workspace
