#pragma once

#include "developer_tool_status.h"

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorrel::core {
class Clock;
class Environment;
class FileSystem;
class ProcessRunner;
} // namespace quorrel::core

namespace quorrel::workspace {

class ExecutableResolver;

// "22.14.0" from "v22.14.0", "* 22.14.0 (Currently using 64-bit executable)" and the like; none
// for none, blank text, "unknown", "No current version" or text without major.minor.
std::optional<QString> normalizeNvmVersion(const std::optional<QString> &text);
// Whether the version has the pinned version's major and minor number.
bool nodeVersionMatchesPinned(const std::optional<QString> &version);
// Whether nvm manages the version: equal to an installed one, or one a prefix of the other at a
// dot (22.14 and 22.14.0 agree, 22.1 and 22.14.0 do not).
bool nvmReportedVersionIsInstalled(const QString &version, const QStringList &installed);
// Whether the pinned Node.js is in use, or the active Node.js is one nvm does not manage.
bool windowsNvmPinnedNodeIsReady(const std::optional<QString> &activeVersion,
                                 const QStringList &installedVersions, bool pinnedVersionInstalled);
// The text of nvm's "settings.txt": lower-case keys ("root", "path") to values.
QMap<QString, QString> parseNvmSettings(const QString &text);
// The versions `nvm list` prints, in its order, the active one included.
QStringList parseNvmInstalledVersions(const std::optional<QString> &output);

// The environment every nvm and Node.js probe adds to the program's own.
struct NvmContext
{
    QString home;    // NVM_HOME
    QString symlink; // NVM_SYMLINK: the folder nvm links to the active Node.js
    QString path;    // PATH: both folders first, then the program's own search path

    QMap<QString, QString> environment() const;
};

// nvm for Windows and the one Node.js version every project uses. The status says whether nvm is
// installed and whether the pinned version is installed and active; the install steps and the
// managed-versions list use the same probes. Outside Windows the status says the tool is not
// available on this platform and nothing runs.
class WindowsNvm final
{
public:
    WindowsNvm(ExecutableResolver &resolver, core::ProcessRunner &runner,
               core::FileSystem &fileSystem, core::Environment &environment, core::Clock &clock);

    QCoro::Task<DeveloperToolStatus> inspectWindowsNvm();
    QCoro::Task<bool> windowsNvmIsInstalled();
    // None when nvm cannot be resolved. Computed afresh at every call.
    QCoro::Task<std::optional<NvmContext>> windowsNvmContext();
    // The first of the settings' root, the executable's folder and NVM_HOME that holds nvm.exe
    // or settings.txt; else the executable's folder.
    QString resolveWindowsNvmHome(const QString &nvmExecutable) const;
    // Empty when the folder has no readable settings.txt.
    QMap<QString, QString> readNvmSettings(const QString &folder) const;
    QString resolveWindowsNvmSymlink(const QMap<QString, QString> &settings) const;

    QCoro::Task<QStringList> loadNvmInstalledVersions();
    QCoro::Task<std::optional<QString>> loadNvmActiveVersion();
    QCoro::Task<bool> windowsNvmPinnedVersionDirectoryExists();
    QCoro::Task<QStringList> nvmInstalledVersionExecutableCandidates();

    // nvm's output (standard output, else standard error), or none. When the direct run exits
    // non-zero it runs once more through cmd.exe (core::commandShellCommand) with nvm's path and
    // the arguments; a path or argument cmd.exe would not take literally gives none instead.
    QCoro::Task<std::optional<QString>> runWindowsNvmCommand(QStringList arguments);
    // The first existing node.exe (nvm's link folder, the fixed places, nvm's version folders)
    // that exits with 0, with the nvm environment; else the resolved "node".
    QCoro::Task<std::optional<QString>> runWindowsNodeCommand(QStringList arguments);

private:
    QCoro::Task<std::optional<QString>> runNvm(QStringList arguments,
                                               std::optional<NvmContext> context);
    QStringList installedVersionExecutables(const std::optional<NvmContext> &context) const;
    bool pinnedVersionFolderExists(const std::optional<NvmContext> &context) const;

    ExecutableResolver &m_resolver;
    core::ProcessRunner &m_runner;
    core::FileSystem &m_fileSystem;
    core::Environment &m_environment;
    core::Clock &m_clock;
};

} // namespace quorrel::workspace
