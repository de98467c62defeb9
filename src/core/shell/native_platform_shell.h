#pragma once

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace quorrel::core {

class AppLocalizations;
class DirectoryPicker;
class Environment;
class FileSystem;
class ProcessRunner;

// Whose file manager the shell functions drive.
enum class ShellPlatform {
    windows,     // Explorer, by its full path below the Windows folder
    freedesktop, // the desktop's opener (xdg-open, found on PATH)
};

// The platform this program was built for.
ShellPlatform currentShellPlatform();

// Shows paths in the file manager and lets the user pick a folder. Paths follow the rules of
// the platform given, so the Windows behaviour runs here on an in-memory Windows file system.
// Nothing here throws: a failure gives false, or none for the picker.
class NativePlatformShell final
{
public:
    NativePlatformShell(ShellPlatform platform, ProcessRunner &runner, FileSystem &fileSystem,
                        const Environment &environment, DirectoryPicker &picker);
    NativePlatformShell(const NativePlatformShell &) = delete;
    NativePlatformShell &operator=(const NativePlatformShell &) = delete;

    // A file is shown selected in its folder (on the desktop: its folder is opened); a folder is
    // opened; a missing path whose parent folder exists opens the parent. False for a blank
    // path, a path with no existing parent, or a file manager that cannot be started.
    QCoro::Task<bool> revealPathInFileManager(QString path);
    // Opens the folder, first creating it with its parents when asked. False for a blank path,
    // no folder there, or a file manager that cannot be started.
    QCoro::Task<bool> openPathInFileManager(QString path, bool createDirectoryIfMissing = false);
    // The chosen folder, or none when the user cancelled or the dialog failed.
    QCoro::Task<std::optional<QString>> pickDirectory(QString initialPath, QString prompt);

    // The label of the "copy path" action.
    static QString copyPathLabel(const AppLocalizations &localizations);

private:
    enum class Kind { missing, file, folder };
    Kind kindOf(const QString &absolutePath) const;
    QString absolutePath(const QString &path) const;
    // The absolute form of a path as given by the caller; none when it is blank.
    std::optional<QString> absoluteInput(const QString &path) const;
    std::optional<QString> parentFolder(const QString &absolutePath) const;
    std::optional<QString> desktopOpener() const;
    // Starts the file manager; false when it cannot be started.
    QCoro::Task<bool> runFileManager(QStringList arguments);

    ShellPlatform m_platform;
    ProcessRunner &m_runner;
    FileSystem &m_fileSystem;
    const Environment &m_environment;
    DirectoryPicker &m_picker;
};

} // namespace quorrel::core
