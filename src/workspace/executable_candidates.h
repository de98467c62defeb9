#pragma once

#include "core/platform/powershell_quoting.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quorrel::core {
class Environment;
enum class FileKind;
class FileSystem;
} // namespace quorrel::core

namespace quorrel::workspace {

// The Node.js version every project uses; nvm's version folders are named after it.
inline constexpr char pinnedNodeVersion[] = "22.14.0";

// The folders Windows installers, package managers and version managers put their files in, read
// from the environment at each use so a changed variable counts at the next lookup.
struct WindowsFolders
{
    QString home;
    QString localAppData;
    QString roamingAppData;
    QString programFiles;
    QString programFilesX86;
    QString programData;
    QString scoop;
    QString chocolatey;

    static WindowsFolders fromEnvironment(const core::Environment &environment);
};

using PathJoin = std::function<QString(const QStringList &)>;
using DirectoryExists = std::function<bool(const QString &)>;
using ListDirectoryNames = std::function<QStringList(const QString &)>;

// The texts joined with single backslashes.
QString joinAll(const QStringList &parts);
// A search path of the present, non-blank texts (trimmed) joined with ';'.
QString joinPathSegments(const QList<std::optional<QString>> &segments);
// Without carriage returns and line feeds, trimmed.
QString normalizeExecutablePath(const QString &text);
// Process output as text: strict UTF-8 else Latin-1, carriage returns removed, trimmed.
QString decodeProcessOutput(const QByteArray &output);
// What console programs print, in the system code page, carriage returns removed, trimmed.
QString decodeConsoleOutput(const QByteArray &output);
// The first line of a tool's output, without carriage returns, trimmed (a version line).
QString firstOutputLine(const QString &output);
// The lines of `where` output (already decoded), normalised, empty ones dropped.
QStringList parseExecutableLookupOutput(const QString &output);

// The workspace's scripts quote their texts with core's helper.
using core::powerShellQuoted;

// The rank of a `where` line for a tool key; lower wins.
int executableLookupScore(const QString &key, const QString &line);
// The line with the lowest score, the first printed among equals; none for no lines.
std::optional<QString> pickPreferredExecutable(const QString &key, const QStringList &lines);
// Git for Windows' cmd\git.exe first, then anything outside mingw64, then the first line.
std::optional<QString> pickPreferredGitExecutable(const QStringList &lines);

// Package-manager and vendor install locations of a key, in lookup order. The IntelliJ IDEA
// launchers need folder tests, so knownExecutableCandidates() adds them for "idea".
QStringList windowsAlternateInstallCandidates(
    const QString &chocolateyRoot, const QString &key, const QString &home, const PathJoin &join,
    const QString &localAppData, const QString &programData, const QString &programFiles,
    const QString &programFilesX86, const QString &scoopRoot);

// IntelliJ IDEA launchers: the two fixed editions, then every "IntelliJ IDEA*" folder of the
// JetBrains roots, then the Toolbox installs. The folder tests are synchronous and brief.
QStringList windowsJetBrainsIdeaCandidates(const PathJoin &join, const QString &localAppData,
                                           const QString &programFiles,
                                           const QString &programFilesX86,
                                           const DirectoryExists &directoryExists,
                                           const ListDirectoryNames &listDirectoryNames);
// The same with the folder tests of the given file system.
QStringList windowsJetBrainsIdeaCandidates(const core::FileSystem &fileSystem,
                                           const WindowsFolders &folders);

// node.exe (or npm.cmd) of the pinned version in every nvm root.
QStringList windowsNvmVersionExecutableCandidates(const core::Environment &environment, bool npm);

// The fixed places a key's executable is looked for before asking `where`, in order. Entries may
// repeat.
QStringList knownExecutableCandidates(const QString &key, const core::Environment &environment,
                                      const core::FileSystem &fileSystem);

// Desktop-app keys have their own lookup; "chrome" too.
bool isDesktopAppExecutable(const QString &key);
// Tools whose inspectors read no `--version` output.
bool skipsCliVersionProbe(const QString &key);

// What the path names with links followed; Missing for a dangling link or a cycle. The file
// system's errors reach the caller.
core::FileKind followedFileKind(const core::FileSystem &fileSystem, const QString &path);
// File tests that follow links and read any failure (a path the file system rejects) as absent.
bool isExistingFile(const core::FileSystem &fileSystem, const QString &path);
bool isExistingFolder(const core::FileSystem &fileSystem, const QString &path);
// Sub-folder names of a folder (links followed); empty when it is no folder.
QStringList subFolderNames(const core::FileSystem &fileSystem, const QString &folder);

} // namespace quorrel::workspace
