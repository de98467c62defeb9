/*
 * Builds ordered lists of Windows paths where a tool's executable may be installed, and picks one
 * path from the lines a lookup command prints. WindowsFolders::fromEnvironment resolves the base
 * folders from environment variables with fallbacks. knownExecutableCandidates and
 * windowsAlternateInstallCandidates turn a tool key and those folders into candidate paths,
 * probing the file system only for IntelliJ IDEA folders. parseExecutableLookupOutput splits
 * lookup output into paths, which pickPreferredExecutable or pickPreferredGitExecutable then rank.
 * File checks follow links through followedFileKind, and failures while following or listing are
 * logged and treated as missing or empty rather than thrown.
 */
#include "executable_candidates.h"

#include "core/logging/kx_logger.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/process_output.h"

#include <QRegularExpression>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace quorrel::workspace {

namespace {

// An unset variable and one set to the empty string both come back as an empty string.
QString variable(const core::Environment &environment, const char *name)
{
    return environment.value(QString::fromLatin1(name)).value_or(QString());
}

// Unlike variable, this treats a whitespace-only value as unset and returns the value trimmed,
// e.g. "  D:\scoop " becomes "D:\scoop".
std::optional<QString> nonBlankTrimmed(const core::Environment &environment, const char *name)
{
    const QString value = variable(environment, name).trimmed();
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

// Turns any exception from following links into Missing after logging it, so isExistingFile and
// isExistingFolder never throw from here.
core::FileKind followedKind(const core::FileSystem &fileSystem, const QString &path)
{
    try {
        return followedFileKind(fileSystem, path);
    } catch (...) {
        core::KxLogger::dropped(u"[ExecutableResolver] not followed: "_s + path);
    }
    return core::FileKind::Missing;
}

// The comparison is exact and case-sensitive, and the first occurrence keeps its position.
void appendUnique(QStringList &list, const QString &value)
{
    if (!list.contains(value))
        list.append(value);
}

} // namespace

// The first five folders use value_or, so a variable that is set but empty is kept as an empty
// folder. ProgramData, SCOOP and ChocolateyInstall go through nonBlankTrimmed, so a blank value
// falls back to its default.
WindowsFolders WindowsFolders::fromEnvironment(const core::Environment &environment)
{
    WindowsFolders folders;
    // home is resolved first because the AppData, scoop and other fallbacks are built from it;
    // without USERPROFILE they become relative, e.g. ".\AppData\Local".
    folders.home = environment.value(QStringLiteral("USERPROFILE")).value_or(QStringLiteral("."));
    folders.localAppData = environment.value(QStringLiteral("LOCALAPPDATA"))
                               .value_or(joinAll({folders.home, "AppData", "Local"}));
    folders.roamingAppData = environment.value(QStringLiteral("APPDATA"))
                                 .value_or(joinAll({folders.home, "AppData", "Roaming"}));
    folders.programFiles = environment.value(QStringLiteral("ProgramFiles"))
                               .value_or(QStringLiteral("C:\\Program Files"));
    folders.programFilesX86 = environment.value(QStringLiteral("ProgramFiles(x86)"))
                                  .value_or(QStringLiteral("C:\\Program Files (x86)"));
    // programData must be set before chocolatey, whose fallback is "<programData>\chocolatey".
    folders.programData =
        nonBlankTrimmed(environment, "ProgramData").value_or(QStringLiteral("C:\\ProgramData"));
    folders.scoop =
        nonBlankTrimmed(environment, "SCOOP").value_or(joinAll({folders.home, "scoop"}));
    folders.chocolatey = nonBlankTrimmed(environment, "ChocolateyInstall")
                             .value_or(joinAll({folders.programData, "chocolatey"}));
    return folders;
}

// Always joins with a backslash, whatever the host, and does not merge separators: {"C:\a\", "b"}
// gives "C:\a\\b".
QString joinAll(const QStringList &parts)
{
    return parts.join(QLatin1Char('\\'));
}

// Absent and blank segments are dropped and the rest are trimmed and joined with ';': {" C:\a ",
// none, "", "D:\b"} gives "C:\a;D:\b". Duplicates are kept.
QString joinPathSegments(const QList<std::optional<QString>> &segments)
{
    QStringList present;
    for (const std::optional<QString> &segment : segments) {
        if (!segment)
            continue;
        const QString trimmed = segment->trimmed();
        if (!trimmed.isEmpty())
            present.append(trimmed);
    }
    return present.join(QLatin1Char(';'));
}

// Carriage returns and line feeds are removed anywhere in the text, not only at the ends, before
// trimming.
QString normalizeExecutablePath(const QString &text)
{
    QString result = text;
    result.remove(QLatin1Char('\r'));
    result.remove(QLatin1Char('\n'));
    return result.trimmed();
}

// Both decoders pass the decoded text through core::cleanProcessText; they differ only in the
// function that turns the bytes into text.
QString decodeProcessOutput(const QByteArray &output)
{
    return core::cleanProcessText(core::decodeUtf8OrLatin1(output));
}

QString decodeConsoleOutput(const QByteArray &output)
{
    return core::cleanProcessText(core::decodeSystemCodePage(output));
}

// Returns the text before the first '\n', or the whole string when there is none; empty input
// gives an empty string.
QString firstOutputLine(const QString &output)
{
    return output.section(QLatin1Char('\n'), 0, 0).remove(QLatin1Char('\r')).trimmed();
}

// Gives one path per non-blank line, in output order. That order matters because
// pickPreferredExecutable keeps the earliest line among equal scores.
QStringList parseExecutableLookupOutput(const QString &output)
{
    const QString text = core::cleanProcessText(output);
    QStringList lines;
    if (text.isEmpty())
        return lines;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString normalized = normalizeExecutablePath(line);
        if (!normalized.isEmpty())
            lines.append(normalized);
    }
    return lines;
}

// Lower scores are preferred. Known keys are ranked first, and any path they do not match falls
// through to the general ranking: ".exe" 10, ".cmd" or ".bat" 20, anything else 50.
int executableLookupScore(const QString &key, const QString &line)
{
    // The suffix checks are case-insensitive and accept '/' separators, so "C:/Tools/Cursor.CMD"
    // scores 0 for "cursor".
    const QString path = line.toLower().replace(QLatin1Char('/'), QLatin1Char('\\'));
    const auto endsWith = [&path](const char *suffix) {
        return path.endsWith(QLatin1String(suffix));
    };
    if (key == QLatin1String("cursor")) {
        if (endsWith("\\cursor.cmd"))
            return 0;
        if (endsWith("\\cursor.bat"))
            return 1;
        if (endsWith("\\cursor.exe"))
            return 2;
        // The dot test covers the whole path, not only the file name. "C:\bin\cursor" scores 100,
        // worse than the general 50, but "C:\a.b\cursor" skips this branch and scores 50.
        if (!path.contains(QLatin1Char('.')) && endsWith("\\cursor"))
            return 100;
    } else if (key == QLatin1String("antigravity")) {
        if (endsWith("\\antigravity.cmd"))
            return 0;
        if (endsWith("\\antigravity-ide.cmd"))
            return 1;
        if (endsWith("\\antigravity.bat"))
            return 2;
        if (endsWith("\\antigravity-ide.bat"))
            return 3;
        if (endsWith("\\antigravity ide.exe"))
            return 4;
    } else if (key == QLatin1String("code")) {
        if (endsWith("\\code.exe"))
            return 0;
        if (endsWith("\\code.cmd"))
            return 1;
    } else if (key == QLatin1String("claude") || key == QLatin1String("codex")) {
        if (endsWith(".cmd"))
            return 0;
        if (endsWith(".bat"))
            return 1;
        // This test comes before the ".exe" test, so a WinGet links "claude.exe" scores 50 while
        // another "claude.exe" scores 2. A ".cmd" or ".bat" file in the links folder still scores
        // 0 or 1.
        if (path.contains(QLatin1String("\\microsoft\\winget\\links")))
            return 50;
        if (endsWith(".exe"))
            return 2;
    }
    if (endsWith(".exe"))
        return 10;
    if (endsWith(".cmd") || endsWith(".bat"))
        return 20;
    return 50;
}

// std::min_element returns the first of the lowest-scoring lines. Example for "code":
// ["C:\x\bin\code", "C:\x\bin\code.cmd", "C:\y\Code.exe"] score 50, 1 and 0, so "C:\y\Code.exe" is
// chosen.
std::optional<QString> pickPreferredExecutable(const QString &key, const QStringList &lines)
{
    if (lines.isEmpty())
        return std::nullopt;
    const auto best = std::min_element(
        lines.begin(), lines.end(), [&key](const QString &left, const QString &right) {
            return executableLookupScore(key, left) < executableLookupScore(key, right);
        });
    return *best;
}

// Tries three rules in turn: the first line under "\git\cmd\git.exe", then the first line outside
// any "\mingw64\" folder, then the first line. For ["C:\Git\mingw64\bin\git.exe",
// "C:\Git\bin\git.exe"] the second line is chosen. The matching is case-insensitive and accepts
// '/'.
std::optional<QString> pickPreferredGitExecutable(const QStringList &lines)
{
    const auto comparable = [](const QString &line) {
        return line.toLower().replace(QLatin1Char('/'), QLatin1Char('\\'));
    };
    for (const QString &line : lines) {
        if (comparable(line).contains(QLatin1String("\\git\\cmd\\git.exe")))
            return line;
    }
    for (const QString &line : lines) {
        if (!comparable(line).contains(QLatin1String("\\mingw64\\")))
            return line;
    }
    // This is reached only when no line matched the first two rules; when every line is under
    // mingw64, the first line is returned.
    if (lines.isEmpty())
        return std::nullopt;
    return lines.first();
}

// Returns package-manager locations for any key (WinGet links, Chocolatey bin, Scoop shims and
// apps), followed by tool-specific install folders, in the order appended. The join function is
// passed in, so the caller chooses the separator.
QStringList windowsAlternateInstallCandidates(
    const QString &chocolateyRoot, const QString &key, const QString &home, const PathJoin &join,
    const QString &localAppData, const QString &programData, const QString &programFiles,
    const QString &programFilesX86, const QString &scoopRoot)
{
    // Taken with the other base folders; Chocolatey's root already derives from it.
    Q_UNUSED(programData)
    const QString &k = key;
    const QString wingetLinks = join({localAppData, "Microsoft", "WinGet", "Links"});
    const QString chocolateyBin = join({chocolateyRoot, "bin"});
    const QString scoopShims = join({scoopRoot, "shims"});
    const QString scoopApps = join({scoopRoot, "apps"});
    // These twelve paths are built for every key. For example, with scoopRoot "S:\scoop" and
    // joinAll, key "git" yields "S:\scoop\shims\git.exe" and "S:\scoop\apps\git\current\git.exe".
    QStringList candidates{
        join({wingetLinks, k + ".exe"}),
        join({wingetLinks, k + ".cmd"}),
        join({wingetLinks, k}),
        join({chocolateyBin, k + ".exe"}),
        join({chocolateyBin, k + ".cmd"}),
        join({chocolateyBin, k + ".bat"}),
        join({chocolateyBin, k}),
        join({scoopShims, k + ".exe"}),
        join({scoopShims, k + ".cmd"}),
        join({scoopShims, k}),
        join({scoopApps, k, "current", k + ".exe"}),
        join({scoopApps, k, "current", k}),
    };

    if (k == QLatin1String("asdf")) {
        candidates << join({home, ".asdf", "bin", "asdf.exe"})
                   << join({home, ".asdf", "bin", "asdf"}) << join({home, "go", "bin", "asdf.exe"})
                   << join({home, "go", "bin", "asdf"});
    } else if (k == QLatin1String("chrome")) {
        // Program Files, then Program Files (x86), then the per-user local folder, each holding
        // the same Chrome layout.
        for (const QString &root : {programFiles, programFilesX86, localAppData})
            candidates << join({root, "Google", "Chrome", "Application", "chrome.exe"});
        candidates << join({scoopApps, "googlechrome", "current", "chrome.exe"});
    } else if (k == QLatin1String("git")) {
        candidates << join({scoopApps, "git", "current", "cmd", "git.exe"})
                   << join({scoopApps, "git", "current", "bin", "git.exe"})
                   << join({chocolateyRoot, "lib", "git", "tools", "git.exe"});
    } else if (k == QLatin1String("docker")) {
        candidates << join({programFiles, "Docker", "Docker", "resources", "bin", "docker.exe"})
                   << join({localAppData, "Docker", "wsl", "docker-desktop", "docker.exe"})
                   << join({scoopApps, "docker", "current", "docker.exe"});
    } else if (k == QLatin1String("code")) {
        candidates << join({localAppData, "Programs", "Microsoft VS Code", "bin", "code.cmd"})
                   << join({programFiles, "Microsoft VS Code", "bin", "code.cmd"})
                   << join({scoopApps, "vscode", "current", "bin", "code.cmd"});
    } else if (k == QLatin1String("cursor")) {
        candidates << join({localAppData, "Programs", "cursor", "resources", "app", "bin",
                            "cursor.cmd"})
                   << join({localAppData, "Programs", "cursor", "Cursor.exe"})
                   << join({programFiles, "cursor", "Cursor.exe"})
                   << join({scoopApps, "cursor", "current", "Cursor.exe"});
    } else if (k == QLatin1String("fvm")) {
        const QString pubBin = join({localAppData, "Pub", "Cache", "bin"});
        candidates << join({pubBin, "fvm.bat"}) << join({pubBin, "fvm.cmd"})
                   << join({pubBin, "fvm.exe"}) << join({chocolateyBin, "fvm.exe"})
                   << join({scoopShims, "fvm.exe"});
    } else if (k == QLatin1String("zv") || k == QLatin1String("trelvix") ||
               k == QLatin1String("tq")) {
        // zv, trelvix and tq all get the trelvix.exe and zv.exe paths; only tq adds its own
        // tq.exe, placed after those two.
        const QString cli = join({localAppData, "zv-cli"});
        candidates << join({cli, "trelvix.exe"}) << join({cli, "zv.exe"});
        if (k == QLatin1String("tq"))
            candidates << join({cli, "tq.exe"});
        candidates << join({home, ".local", "bin", "trelvix.exe"})
                   << join({home, ".local", "bin", "zv.exe"}) << join({scoopShims, "trelvix.exe"})
                   << join({scoopShims, "zv.exe"});
    } else if (k == QLatin1String("hvm")) {
        candidates << join({localAppData, "hvm", "hvm.exe"}) << join({scoopShims, "hvm.exe"});
    } else if (k == QLatin1String("pvm")) {
        candidates << join({home, ".pvm", "bin", "pvm.exe"}) << join({scoopShims, "pvm.exe"});
    } else if (k == QLatin1String("php")) {
        candidates << join({home, ".pvm", "bin", "php.bat"}) << join({home, ".pvm", "bin", "php"})
                   << join({home, ".pvm", "bin", "php.exe"});
    } else if (k == QLatin1String("composer")) {
        candidates << join({home, ".pvm", "bin", "composer.bat"})
                   << join({home, ".pvm", "bin", "composer"});
    }
    return candidates;
}

// Starts with the two fixed Program Files editions. It then scans each existing root for folders
// whose lowercased name starts with "intellij idea", adding three binaries from each one's bin
// folder, and finally adds the Toolbox IDEA-U versions. Folder checks and listings come in as
// functions, so this code never touches the file system itself.
QStringList windowsJetBrainsIdeaCandidates(const PathJoin &join, const QString &localAppData,
                                           const QString &programFiles,
                                           const QString &programFilesX86,
                                           const DirectoryExists &directoryExists,
                                           const ListDirectoryNames &listDirectoryNames)
{
    QStringList candidates{
        join({programFiles, "JetBrains", "IntelliJ IDEA Ultimate", "bin", "idea64.exe"}),
        join({programFiles, "JetBrains", "IntelliJ IDEA Community Edition", "bin", "idea64.exe"}),
    };
    const auto addIdeaBinaries = [&](const QString &folder) {
        candidates << join({folder, "bin", "idea64.exe"}) << join({folder, "bin", "idea.bat"})
                   << join({folder, "bin", "idea.exe"});
    };

    // Program Files is always a root, even when blank; the x86 and per-user roots are added only
    // when non-blank. appendUnique drops a root that repeats one already listed, such as x86 equal
    // to Program Files.
    QStringList roots;
    appendUnique(roots, join({programFiles, "JetBrains"}));
    if (!programFilesX86.trimmed().isEmpty())
        appendUnique(roots, join({programFilesX86, "JetBrains"}));
    const bool hasLocalAppData = !localAppData.trimmed().isEmpty();
    if (hasLocalAppData) {
        appendUnique(roots, join({localAppData, "Programs"}));
        appendUnique(roots, join({localAppData, "JetBrains"}));
    }
    for (const QString &root : roots) {
        if (!directoryExists(root))
            continue;
        for (const QString &name : listDirectoryNames(root)) {
            if (name.toLower().startsWith(QLatin1String("intellij idea")))
                addIdeaBinaries(join({root, name}));
        }
    }

    // The Toolbox layout is two levels deep, channel then version, and every version name gets the
    // three binaries without checking that those files exist.
    if (hasLocalAppData) {
        const QString toolbox = join({localAppData, "JetBrains", "Toolbox", "apps", "IDEA-U"});
        if (directoryExists(toolbox)) {
            for (const QString &channel : listDirectoryNames(toolbox)) {
                const QString channelFolder = join({toolbox, channel});
                for (const QString &version : listDirectoryNames(channelFolder))
                    addIdeaBinaries(join({channelFolder, version}));
            }
        }
    }
    return candidates;
}

// Binds the backslash join to the FileSystem helpers. Those helpers absorb errors, so a folder
// that cannot be listed yields fewer candidates instead of an exception.
QStringList windowsJetBrainsIdeaCandidates(const core::FileSystem &fileSystem,
                                           const WindowsFolders &folders)
{
    return windowsJetBrainsIdeaCandidates(
        joinAll, folders.localAppData, folders.programFiles, folders.programFilesX86,
        [&fileSystem](const QString &path) { return isExistingFolder(fileSystem, path); },
        [&fileSystem](const QString &path) { return subFolderNames(fileSystem, path); });
}

// The roots are NVM_HOME (when non-blank) followed by the nvm folders under roaming AppData, local
// AppData and Program Files, with exact duplicates dropped. Each root yields "v<pinned>" and
// "<pinned>" version folders, so three distinct roots give six paths.
QStringList windowsNvmVersionExecutableCandidates(const core::Environment &environment, bool npm)
{
    const WindowsFolders folders = WindowsFolders::fromEnvironment(environment);
    QStringList roots;
    if (const auto home = nonBlankTrimmed(environment, "NVM_HOME"))
        appendUnique(roots, *home);
    appendUnique(roots, joinAll({folders.roamingAppData, "nvm"}));
    appendUnique(roots, joinAll({folders.localAppData, "nvm"}));
    appendUnique(roots, joinAll({folders.programFiles, "nvm"}));

    const QString pinned = QString::fromLatin1(pinnedNodeVersion);
    QStringList candidates;
    for (const QString &root : roots) {
        for (const QString &version : {QStringLiteral("v") + pinned, pinned})
            candidates << joinAll({root, version, npm ? "npm.cmd" : "node.exe"});
    }
    return candidates;
}

// Starts from the alternate-install list, adds Pub cache entries for the key, then adds per-key
// locations. Some keys receive paths the earlier list already holds, so the same path can appear
// more than once; entries keep the order they were appended.
QStringList knownExecutableCandidates(const QString &key, const core::Environment &environment,
                                      const core::FileSystem &fileSystem)
{
    const WindowsFolders f = WindowsFolders::fromEnvironment(environment);
    const QString &k = key;
    QStringList candidates = windowsAlternateInstallCandidates(
        f.chocolatey, k, f.home, joinAll, f.localAppData, f.programData, f.programFiles,
        f.programFilesX86, f.scoop);
    if (k == QLatin1String("idea"))
        candidates << windowsJetBrainsIdeaCandidates(fileSystem, f);

    // Added for every key, e.g. "claude" yields "...\Pub\Cache\bin\claude.bat", ".cmd" and the
    // bare name.
    const QString pubBin = joinAll({f.localAppData, "Pub", "Cache", "bin"});
    candidates << joinAll({pubBin, k + ".bat"}) << joinAll({pubBin, k + ".cmd"})
               << joinAll({pubBin, k});

    const QString cli = joinAll({f.localAppData, "zv-cli"});
    // Built from home rather than from APPDATA, so it differs from f.roamingAppData when APPDATA
    // points elsewhere.
    const QString roamingFromHome = joinAll({f.home, "AppData", "Roaming"});
    const QString antigravityIde = joinAll({f.localAppData, "Programs", "Antigravity IDE"});
    const QString antigravity = joinAll({f.localAppData, "Programs", "Antigravity"});
    if (k == QLatin1String("zv")) {
        candidates << joinAll({cli, "zv.exe"}) << joinAll({cli, "trelvix.exe"});
    } else if (k == QLatin1String("trelvix")) {
        candidates << joinAll({cli, "trelvix.exe"});
    } else if (k == QLatin1String("tq")) {
        candidates << joinAll({cli, "trelvix.exe"}) << joinAll({cli, "tq.exe"});
    } else if (k == QLatin1String("fvm")) {
        candidates << joinAll({pubBin, "fvm.bat"});
    } else if (k == QLatin1String("hvm")) {
        candidates << joinAll({f.localAppData, "hvm", "hvm.exe"});
    } else if (k == QLatin1String("pvm")) {
        candidates << joinAll({f.home, ".pvm", "bin", "pvm.exe"});
    } else if (k == QLatin1String("php")) {
        candidates << joinAll({f.home, ".pvm", "bin", "php.bat"})
                   << joinAll({f.home, ".pvm", "bin", "php"});
    } else if (k == QLatin1String("composer")) {
        candidates << joinAll({f.home, ".pvm", "bin", "composer.bat"})
                   << joinAll({f.home, ".pvm", "bin", "composer"});
    } else if (k == QLatin1String("asdf")) {
        candidates << joinAll({f.home, ".asdf", "bin", "asdf.exe"})
                   << joinAll({f.home, ".asdf", "bin", "asdf"})
                   << joinAll({f.home, "go", "bin", "asdf.exe"});
    } else if (k == QLatin1String("npm")) {
        candidates << windowsNvmVersionExecutableCandidates(environment, true)
                   << joinAll({f.programFiles, "nodejs", "npm.cmd"})
                   << joinAll({roamingFromHome, "npm", "npm.cmd"})
                   << joinAll({"C:\\nvm4w\\nodejs", "npm.cmd"});
    } else if (k == QLatin1String("nvm")) {
        candidates << joinAll({f.localAppData, "nvm", "nvm.exe"})
                   << joinAll({f.programFiles, "nvm", "nvm.exe"})
                   << joinAll({"C:\\nvm4w", "nvm.exe"})
                   << joinAll({roamingFromHome, "nvm", "nvm.exe"});
        // The NVM_HOME copy of nvm.exe comes last, after the fixed locations.
        if (const auto home = nonBlankTrimmed(environment, "NVM_HOME"))
            candidates << joinAll({*home, "nvm.exe"});
    } else if (k == QLatin1String("node")) {
        candidates << windowsNvmVersionExecutableCandidates(environment, false)
                   << joinAll({f.programFiles, "nodejs", "node.exe"})
                   << joinAll({f.programFilesX86, "nodejs", "node.exe"});
        // The NVM_SYMLINK node.exe comes after both Program Files copies and before nvm's own
        // nodejs folder.
        if (const auto symlink = nonBlankTrimmed(environment, "NVM_SYMLINK"))
            candidates << joinAll({*symlink, "node.exe"});
        candidates << joinAll({f.localAppData, "nvm", "nodejs", "node.exe"})
                   << joinAll({"C:\\nvm4w\\nodejs", "node.exe"});
    } else if (k == QLatin1String("cursor")) {
        candidates << joinAll({f.localAppData, "Programs", "cursor", "resources", "app", "bin",
                               "cursor.cmd"})
                   << joinAll({f.localAppData, "Programs", "cursor", "Cursor.exe"})
                   << joinAll({f.programFiles, "cursor", "Cursor.exe"});
    } else if (k == QLatin1String("antigravity")) {
        candidates << joinAll({antigravityIde, "bin", "antigravity.cmd"})
                   << joinAll({antigravityIde, "bin", "antigravity-ide.cmd"})
                   << joinAll({antigravityIde, "Antigravity IDE.exe"})
                   << joinAll({antigravity, "bin", "antigravity.cmd"})
                   << joinAll({antigravity, "Antigravity.exe"});
    } else if (k == QLatin1String("code")) {
        candidates << joinAll({f.localAppData, "Programs", "Microsoft VS Code", "bin", "code.cmd"})
                   << joinAll({f.programFiles, "Microsoft VS Code", "bin", "code.cmd"});
    } else if (k == QLatin1String("idea")) {
        candidates << windowsJetBrainsIdeaCandidates(fileSystem, f);
    } else if (k == QLatin1String("claude") || k == QLatin1String("codex")) {
        // Covers a per-user install, npm global shims under roaming AppData and WinGet links;
        // codex also gets its own per-user program folder.
        candidates << joinAll({f.home, ".local", "bin", k + ".exe"})
                   << joinAll({roamingFromHome, "npm", k + ".cmd"})
                   << joinAll({roamingFromHome, "npm", k})
                   << joinAll({f.localAppData, "Microsoft", "WinGet", "Links", k + ".exe"});
        if (k == QLatin1String("codex"))
            candidates << joinAll(
                {f.localAppData, "Programs", "OpenAI", "Codex", "bin", "codex.exe"});
    } else if (k == QLatin1String("docker")) {
        candidates << joinAll(
            {f.programFiles, "Docker", "Docker", "resources", "bin", "docker.exe"});
    } else if (k == QLatin1String("git")) {
        candidates << joinAll({f.programFiles, "Git", "cmd", "git.exe"})
                   << joinAll({f.programFiles, "Git", "bin", "git.exe"})
                   << joinAll({f.programFilesX86, "Git", "cmd", "git.exe"})
                   << joinAll({f.programFiles, "Git", "mingw64", "bin", "git.exe"});
    } else if (k == QLatin1String("wsl")) {
        // Fixed absolute paths that do not depend on the environment.
        candidates << QStringLiteral("C:\\Windows\\System32\\wsl.exe");
    } else if (k == QLatin1String("bash")) {
        candidates << joinAll({f.programFiles, "Git", "bin", "bash.exe"})
                   << joinAll({f.programFiles, "Git", "usr", "bin", "bash.exe"})
                   << joinAll({f.programFilesX86, "Git", "bin", "bash.exe"});
    } else if (k == QLatin1String("powershell")) {
        candidates << QStringLiteral(
            "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
    }
    return candidates;
}

// Exactly these two keys count as desktop apps.
bool isDesktopAppExecutable(const QString &key)
{
    return key == QLatin1String("claude-desktop") || key == QLatin1String("codex-desktop");
}

// The two desktop keys and "idea" skip the version probe; every other key gets it.
bool skipsCliVersionProbe(const QString &key)
{
    return isDesktopAppExecutable(key) || key == QLatin1String("idea");
}

// Follows at most 16 links. Each hop returns the first kind that is not Link and gives Missing for
// a dangling link or an empty target; a path still a link after 16 hops is also Missing. For a
// chain a -> b -> file, the third check returns File.
core::FileKind followedFileKind(const core::FileSystem &fileSystem, const QString &path)
{
    QString current = path;
    // A bound on the hops keeps a link cycle from holding the event loop.
    for (int hop = 0; hop < 16; ++hop) {
        const core::FileKind kind = fileSystem.kind(current);
        if (kind != core::FileKind::Link)
            return kind;
        if (!fileSystem.exists(current))
            return core::FileKind::Missing;
        current = fileSystem.linkTarget(current);
        if (current.isEmpty())
            return core::FileKind::Missing;
    }
    return core::FileKind::Missing;
}

// An empty path is rejected before any file-system call, and links are followed before the kind is
// compared.
bool isExistingFile(const core::FileSystem &fileSystem, const QString &path)
{
    return !path.isEmpty() && followedKind(fileSystem, path) == core::FileKind::File;
}

bool isExistingFolder(const core::FileSystem &fileSystem, const QString &path)
{
    return !path.isEmpty() && followedKind(fileSystem, path) == core::FileKind::Directory;
}

// Returns bare names, not full paths, of entries whose joined path resolves to a folder, following
// links. A folder that does not exist returns an empty list without being listed. If listing
// throws partway, the names gathered so far are kept.
QStringList subFolderNames(const core::FileSystem &fileSystem, const QString &folder)
{
    QStringList names;
    if (!isExistingFolder(fileSystem, folder))
        return names;
    try {
        for (const QString &name : fileSystem.list(folder)) {
            if (isExistingFolder(fileSystem, joinAll({folder, name})))
                names.append(name);
        }
    } catch (...) {
        core::KxLogger::dropped(u"[ExecutableResolver] folder not listed: "_s + folder);
    }
    return names;
}

} // namespace quorrel::workspace
