/*
 * Shows paths in the platform's file manager and hands folder picking to the injected picker. Each
 * public coroutine first turns the caller's path into an absolute one by the platform's rules.
 * Windows paths are normalised by hand here, not by Qt. It then sorts the path into file, folder
 * or missing through the file system, following links, and finally starts Explorer or xdg-open
 * through the process runner. Each public coroutine catches every exception, logs it as dropped,
 * and answers false or none.
 */
#include "native_platform_shell.h"

#include "windows_system_programs.h"

#include "core/l10n/app_localizations.h"
#include "core/logging/kx_logger.h"
#include "core/platform/directory_picker.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/process_runner.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>

namespace quorrel::core {

namespace {

constexpr QChar backslash = QLatin1Char('\\');

// How long the desktop's opener may take before it counts as started: some openers run the file
// manager in the foreground.
constexpr std::chrono::seconds desktopOpenerLimit{10};

// "C:\", "C:\a\b" or "\\server\share\a"; empty when the path has no root of its own.
QString windowsRootedPath(const QString &path)
{
    QString root;
    QString rest;
    // In UNC form the server and share make the root: "\\srv\share\a\..\b" gives root
    // "\\srv\share" and rest "a\..\b". With fewer than two names there is no root.
    if (path.startsWith(QLatin1String("\\\\"))) {
        const QStringList parts = path.mid(2).split(backslash, Qt::SkipEmptyParts);
        if (parts.size() < 2)
            return {};
        root = QStringLiteral("\\\\") + parts.at(0) + backslash + parts.at(1);
        rest = parts.mid(2).join(backslash);
    } else if (path.size() >= 3 && path.at(0).isLetter() && path.at(1) == QLatin1Char(':') &&
               path.at(2) == backslash) {
        // The drive letter is upper-cased, so "c:\a" and "C:\a" give the same text. A
        // drive-relative "C:a" has no root here.
        root = path.left(1).toUpper() + QLatin1Char(':');
        rest = path.mid(3);
    } else {
        return {};
    }
    // "." is dropped, and ".." removes the previous name but never the root: "C:\..\x\.\y" gives
    // "C:\x\y". A root alone, such as "C:\", keeps its trailing backslash. Only a root ends in
    // one, and windowsParentFolder relies on that.
    QStringList names;
    for (const QString &name : rest.split(backslash, Qt::SkipEmptyParts)) {
        if (name == QLatin1String("."))
            continue;
        if (name == QLatin1String("..")) {
            if (!names.isEmpty())
                names.removeLast();
            continue;
        }
        names << name;
    }
    return root + backslash + names.join(backslash);
}

// Relative paths are taken from the working folder, as Windows does.
QString windowsAbsolutePath(QString path)
{
    // Forward slashes become backslashes first, since windowsRootedPath splits on backslashes
    // only.
    path.replace(QLatin1Char('/'), backslash);
    if (const QString rooted = windowsRootedPath(path); !rooted.isEmpty())
        return rooted;
    // With working folder "C:\work", "a\b" gives "C:\work\a\b". The result is empty when the
    // working folder itself has no root.
    const QString current =
        windowsRootedPath(QDir::currentPath().replace(QLatin1Char('/'), backslash));
    if (current.isEmpty())
        return {};
    // "\x" with working folder "D:\work" keeps only the drive "D:" and gives "D:\x".
    if (path.startsWith(backslash)) // from the root of the working folder's drive
        return windowsRootedPath(current.left(2) + path);
    return windowsRootedPath(current + backslash + path);
}

std::optional<QString> windowsParentFolder(const QString &absolutePath)
{
    // A trailing backslash marks a root ("C:\" or "\\srv\share\"), which has no parent. "C:\a\b"
    // gives "C:\a". "C:\a" is cut to "C:", and re-rooting that with a backslash gives "C:\".
    const qsizetype lastSeparator = absolutePath.lastIndexOf(backslash);
    if (lastSeparator < 0 || lastSeparator == absolutePath.size() - 1)
        return std::nullopt; // a root
    const QString parent = absolutePath.left(lastSeparator);
    const QString rooted = windowsRootedPath(parent + backslash);
    // "\\server\share\a" ends at its share, "C:\a" at "C:\".
    return rooted.isEmpty() ? std::nullopt : std::optional<QString>(rooted);
}

} // namespace

// This is fixed at compile time by Q_OS_WIN; every other target counts as freedesktop.
ShellPlatform currentShellPlatform()
{
#ifdef Q_OS_WIN
    return ShellPlatform::windows;
#else
    return ShellPlatform::freedesktop;
#endif
}

NativePlatformShell::NativePlatformShell(ShellPlatform platform, ProcessRunner &runner,
                                         FileSystem &fileSystem, const Environment &environment,
                                         DirectoryPicker &picker)
    : m_platform(platform)
    , m_runner(runner)
    , m_fileSystem(fileSystem)
    , m_environment(environment)
    , m_picker(picker)
{}

QCoro::Task<bool> NativePlatformShell::revealPathInFileManager(QString path)
{
    // The try also covers the awaited runs, so an exception from any step ends as false.
    try {
        const std::optional<QString> given = absoluteInput(path);
        if (!given)
            co_return false;
        const QString &absolute = *given;
        switch (kindOf(absolute)) {
        case Kind::file:
            if (m_platform == ShellPlatform::windows) {
                // Explorer takes "/select," and the path as two arguments and shows the file
                // selected in its folder.
                QStringList arguments{QStringLiteral("/select,"), absolute};
                co_return co_await runFileManager(std::move(arguments));
            }
            // The desktop opener cannot select a file, so the file's folder is opened instead.
            if (const std::optional<QString> folder = parentFolder(absolute))
                co_return co_await openPathInFileManager(*folder);
            co_return false;
        case Kind::folder:
            co_return co_await openPathInFileManager(absolute);
        case Kind::missing:
            break;
        }
        // A missing path opens its parent only when the parent is an existing folder. "C:\gone\x"
        // with no "C:\gone" gives false.
        const std::optional<QString> parent = parentFolder(absolute);
        if (parent && kindOf(*parent) == Kind::folder)
            co_return co_await openPathInFileManager(*parent);
        co_return false;
    } catch (...) {
        KxLogger::dropped(QStringLiteral("[Shell] the file manager was not shown the path"));
        co_return false;
    }
}

QCoro::Task<bool> NativePlatformShell::openPathInFileManager(QString path,
                                                             bool createDirectoryIfMissing)
{
    try {
        const std::optional<QString> given = absoluteInput(path);
        if (!given)
            co_return false;
        const QString &absolute = *given;
        // Creation is asked for only when there is no folder yet. The kind is checked again
        // afterwards, so a failed creation, or a file in the way, ends as false instead of
        // starting the file manager.
        if (createDirectoryIfMissing && kindOf(absolute) != Kind::folder)
            m_fileSystem.createFolders(absolute);
        if (kindOf(absolute) != Kind::folder)
            co_return false;
        QStringList arguments{absolute};
        co_return co_await runFileManager(std::move(arguments));
    } catch (...) {
        KxLogger::dropped(QStringLiteral("[Shell] the folder was not opened"));
        co_return false;
    }
}

QCoro::Task<std::optional<QString>> NativePlatformShell::pickDirectory(QString initialPath,
                                                                       QString prompt)
{
    try {
        // Only the start folder is trimmed. The prompt goes to the picker unchanged, and the
        // picker's none passes straight through.
        QString trimmed = initialPath.trimmed();
        std::optional<QString> folder =
            co_await m_picker.pickDirectory(std::move(trimmed), std::move(prompt));
        co_return folder;
    } catch (...) {
        KxLogger::dropped(QStringLiteral("[Shell] no folder was picked"));
        co_return std::nullopt;
    }
}

QString NativePlatformShell::copyPathLabel(const AppLocalizations &localizations)
{
    return localizations.local_shell_copy_path();
}

NativePlatformShell::Kind NativePlatformShell::kindOf(const QString &absolutePath) const
{
    QString current = absolutePath;
    // Links are followed to what they name, a bounded number of times so a loop ends.
    for (int hop = 0; hop < 32; ++hop) {
        switch (m_fileSystem.kind(current)) {
        case FileKind::File:
            return Kind::file;
        case FileKind::Directory:
            return Kind::folder;
        case FileKind::Link:
            current = m_fileSystem.linkTarget(current);
            if (current.isEmpty())
                return Kind::missing;
            continue;
        case FileKind::Missing:
        case FileKind::Other:
            return Kind::missing;
        }
    }
    return Kind::missing;
}

QString NativePlatformShell::absolutePath(const QString &path) const
{
    if (m_platform == ShellPlatform::windows)
        return windowsAbsolutePath(path);
    // Relative paths resolve against the working folder, and cleanPath removes ".", ".." and
    // doubled slashes: "a/../b" in "/home/u" gives "/home/u/b".
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

std::optional<QString> NativePlatformShell::absoluteInput(const QString &path) const
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // This can also be empty when the Windows rules find no root, for example a relative path
    // while the working folder has none.
    QString absolute = absolutePath(trimmed);
    if (absolute.isEmpty())
        return std::nullopt;
    return absolute;
}

std::optional<QString> NativePlatformShell::parentFolder(const QString &absolutePath) const
{
    if (m_platform == ShellPlatform::windows)
        return windowsParentFolder(absolutePath);
    // "/" is the only root here. QFileInfo gives "/" for "/a" and "/a" for "/a/b".
    if (absolutePath == QLatin1String("/"))
        return std::nullopt;
    return QFileInfo(absolutePath).path();
}

std::optional<QString> NativePlatformShell::desktopOpener() const
{
    // An unset PATH counts as empty, so no opener is found. The entries are tried in order and the
    // first xdg-open wins, as a shell's search would.
    const QString path = m_environment.value(QStringLiteral("PATH")).value_or(QString());
    for (const QString &folder : path.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (!QDir::isAbsolutePath(folder))
            continue; // a relative entry would depend on the working folder
        const QString candidate = QDir(folder).filePath(QStringLiteral("xdg-open"));
        // kindOf follows links, so a linked xdg-open counts as well. The returned path is the
        // link's own path, cleaned, not its target.
        if (kindOf(candidate) == Kind::file)
            return QDir::cleanPath(candidate);
    }
    return std::nullopt;
}

QCoro::Task<bool> NativePlatformShell::runFileManager(QStringList arguments)
{
    // Commands are built before the co_await: GCC 12 destroys temporaries inside a co_await
    // expression twice.
    if (m_platform == ShellPlatform::windows) {
        // Explorer is taken by its full path below the system root, never from PATH.
        ProcessCommand command{.program = windowsExplorerPath(m_environment),
                            .arguments = std::move(arguments)};
        const ProcessResult result = co_await m_runner.run(std::move(command));
        // Explorer's exit code says nothing: it is 1 even when the folder opened.
        co_return result.outcome != ProcessOutcome::FailedToStart;
    }
    const std::optional<QString> opener = desktopOpener();
    if (!opener)
        co_return false;
    // With LeaveRunning, an opener still running after ten seconds is left alone and counted as
    // started. Otherwise only a run that succeeded counts.
    ProcessCommand command{.program = *opener,
                        .arguments = std::move(arguments),
                        .timeout = desktopOpenerLimit,
                        .onTimeout = TimeoutPolicy::LeaveRunning};
    const ProcessResult result = co_await m_runner.run(std::move(command));
    co_return result.outcome == ProcessOutcome::TimedOut || result.succeeded();
}

} // namespace quorrel::core
