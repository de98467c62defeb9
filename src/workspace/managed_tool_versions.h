#pragma once

#include "developer_tool_status.h"
#include "executable_resolver.h"

#include "core/async/lifetime_guard.h"

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorrel::core {
class Clock;
class Environment;
class ProcessRunner;
} // namespace quorrel::core

namespace quorrel::workspace {

class WindowsNvm;

// The versions each manager prints, in its order, duplicates kept. None or blank output gives an
// empty list.
//
// `asdf list <plugin>`: every non-empty line without its "*" marks.
QStringList parseAsdfPluginVersions(const std::optional<QString> &output);
// `fvm list`: lines that begin with a digit once the "●" marks are gone; lines that mention the
// cache folder never count, even when they begin with a digit.
QStringList parseFvmInstalledVersions(const std::optional<QString> &output);
// `hvm status`: the "v<digit>..." lines below the "Cached versions of the Hugo executable" heading,
// up to the first empty line after a version or a "Cache " line; nothing without the heading.
QStringList parseHvmInstalledVersions(const std::optional<QString> &output);
// `pvm list`: the first "major.minor" or "major.minor.patch" of every line that has one.
QStringList parsePvmInstalledVersions(const std::optional<QString> &output);

// The whole environment of an asdf run: the program's environment with ASDF_DATA_DIR set (its
// own value, else ".asdf" in the home folder) and asdf's shims and bin folders, the folder of the
// executable and the usual Homebrew and Linuxbrew folders of asdf in front of the search path.
// Windows rules: the home is USERPROFILE, folders are joined with "\", the search path with ";",
// and it goes into both PATH and Path (whatever letter case the program's own had). Posix rules:
// the home is HOME, "/" and ":", PATH only, and no empty entry (which would mean the working
// folder). Without a home the home is ".".
QMap<QString, QString> asdfProcessEnvironment(const core::Environment &environment,
                                              const QString &asdfExecutable,
                                              ExecutableSearchRules rules);

// The installed versions of a version manager (FVM, HVM, PVM, nvm) or of an asdf plugin, read
// from the manager's own listing, for the tool settings. Read-only: nothing on the computer
// changes. Every problem (no manager, a non-zero exit, the 15 s limit, unexpected output) ends in
// an empty list; nothing throws.
//
//     const QStringList versions = co_await versions.loadManagedToolVersions(status);
//
// Each call starts its own child processes. The objects passed in must outlive this one, and it
// every task it returned.
class ManagedToolVersions final
{
public:
    ManagedToolVersions(ExecutableResolver &resolver, WindowsNvm &nvm, core::ProcessRunner &runner,
                        const core::Environment &environment, core::Clock &clock);
    ManagedToolVersions(const ManagedToolVersions &) = delete;
    ManagedToolVersions &operator=(const ManagedToolVersions &) = delete;

    // By the status's "manager" ("fvm", "hvm", "pvm", "nvm"); any other, or none, is asdf: the
    // versions of the plugin its "pluginName" names, or nothing (no process) without one.
    QCoro::Task<QStringList> loadManagedToolVersions(DeveloperToolStatus status);
    // What `asdf list <plugin>` lists.
    QCoro::Task<QStringList> loadAsdfPluginVersions(QString pluginName);

private:
    QCoro::Task<QStringList> loadFvmInstalledVersions();
    QCoro::Task<QStringList> loadHvmInstalledVersions();
    QCoro::Task<QStringList> loadPvmInstalledVersions();
    // asdf's standard output (carriage returns removed, trimmed) when it exits with 0 in time.
    QCoro::Task<std::optional<QString>> runAsdfCommand(QStringList arguments);

    ExecutableResolver &m_resolver;
    WindowsNvm &m_nvm;
    core::ProcessRunner &m_runner;
    const core::Environment &m_environment;
    core::Clock &m_clock;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::workspace
