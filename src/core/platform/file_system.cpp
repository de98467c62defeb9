/*
 * Implements FileSystem on the real disk, with separate Windows and Posix branches wherever Qt
 * cannot tell apart the cases the interface promises. Helpers in the anonymous namespace classify
 * paths without following links, list folders so that an unreadable folder throws instead of
 * looking empty, and remove read-only files and links. walk() runs walkFolder on a worker thread
 * with a WalkAccess built from those helpers and brings errors back as text. Removal recurses
 * through kind() and entryNames(), and copying and atomic writes go through a temporary file that
 * is renamed into place.
 */
#include "core/platform/file_system.h"

#include "core/atomic_file.h"
#include "core/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <algorithm>
#include <cstring>
#include <optional>

#ifdef Q_OS_WIN
#include <windows.h>
#include <winioctl.h>
#else
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quorrel::core {

namespace {

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// QDir answers an unreadable folder with an empty list; the system's own calls tell them apart.
QStringList entryNames(const QString &folder)
{
    QStringList names;
#ifdef Q_OS_WIN
    // The search pattern is the folder followed by a backslash and "*", for example "C:\src"
    // becomes "C:\src\*", which matches every entry.
    QString pattern = native(folder);
    if (!pattern.endsWith(QLatin1Char('\\')))
        pattern += QLatin1Char('\\');
    pattern += QLatin1Char('*');
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileExW(reinterpret_cast<LPCWSTR>(pattern.utf16()), FindExInfoBasic,
                                     &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // No match at all is an empty listing, not a failure.
        if (error == ERROR_FILE_NOT_FOUND)
            return names;
        throw Error(QStringLiteral("Could not list the folder %1: error %2.")
                        .arg(native(folder))
                        .arg(error));
    }
    do {
        const QString name = QString::fromWCharArray(data.cFileName);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names.append(name);
    } while (::FindNextFileW(find, &data));
    // The loop ends when FindNextFileW fails, so the last error tells the normal end
    // (ERROR_NO_MORE_FILES) apart from a read error; it is read before FindClose can change it.
    const DWORD error = ::GetLastError();
    ::FindClose(find);
    if (error != ERROR_NO_MORE_FILES)
        throw Error(QStringLiteral("Could not list the folder %1: error %2.")
                        .arg(native(folder))
                        .arg(error));
#else
    const auto failure = [&folder](int error) {
        return Error(QStringLiteral("Could not list the folder %1: %2.")
                         .arg(folder, QString::fromLocal8Bit(std::strerror(error))));
    };
    DIR *directory = ::opendir(QFile::encodeName(folder).constData());
    if (!directory)
        throw failure(errno);
    for (;;) {
        // readdir returns null both at the end and on an error, so errno is cleared before each
        // call and read once the loop ends; zero means the listing finished normally.
        errno = 0;
        const dirent *entry = ::readdir(directory);
        if (!entry)
            break;
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names.append(name);
    }
    const int error = errno;
    ::closedir(directory);
    if (error != 0)
        throw failure(error);
#endif
    return names;
}

void sortNames(QStringList &names)
{
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        // Case-insensitive order first, with exact code-unit order only to break ties: "b", "B",
        // "a" sort as "a", "B", "b", so the order is total and stable across runs.
        const int order = QString::compare(a, b, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a < b;
    });
}

FileKind kindOf(const QString &path)
{
    // An empty path is Missing before QFileInfo sees it.
    if (path.isEmpty())
        return FileKind::Missing;
    const QFileInfo info(path);
    // Checked before isDir() and isFile(), which follow links, so that a link to a folder reads as
    // Link and not as Directory.
    if (info.isSymbolicLink() || info.isJunction())
        return FileKind::Link;
    if (info.isDir())
        return FileKind::Directory;
    if (info.isFile())
        return FileKind::File;
    return info.exists() ? FileKind::Other : FileKind::Missing;
}

FileKind followedKindOf(const QString &path)
{
    // Every test here follows links, so a dangling link ends up as Missing.
    const QFileInfo info(path);
    if (info.isDir())
        return FileKind::Directory;
    if (info.isFile())
        return FileKind::File;
    return info.exists() ? FileKind::Other : FileKind::Missing;
}

QStringList sortedEntryNames(const QString &folder)
{
    // isDir() follows links, so a link to a folder is listed. A missing path or one that is no
    // folder gives an empty list, as list() promises, while an unreadable folder still throws from
    // entryNames().
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return {};
    QStringList names = entryNames(folder);
    sortNames(names);
    return names;
}

// Touches nothing but its arguments and the disk, so it may run on a worker thread.
WalkAccess localWalkAccess()
{
    WalkAccess access;
    access.list = sortedEntryNames;
    access.kind = kindOf;
    access.targetKind = followedKindOf;
    // canonicalFilePath resolves every link, so all paths to one folder give the same text; it is
    // empty for a path that does not exist, which the walker treats as a folder not to enter.
    access.identity = [](const QString &folder) { return QFileInfo(folder).canonicalFilePath(); };
    // Adds a separator only when the folder lacks one: on Windows "C:/" and "x" give "C:/x", while
    // "C:\a" and "x" give "C:\a\x".
    access.join = [](const QString &folder, const QString &name) {
        const QChar separator = QDir::separator();
        return folder.endsWith(separator) || folder.endsWith(QLatin1Char('/'))
                   ? folder + name
                   : folder + separator + name;
    };
    return access;
}

// What a walk on the worker thread hands back; errors cross the thread as text.
struct WalkOutcome
{
    FolderWalk walk;
    std::optional<QString> error;
};

QString absoluteAgainstLinkFolder(const QString &target, const QString &linkPath)
{
    // A relative target is resolved against the folder that holds the link, not against the
    // working directory: the target "../t" for the link "/a/b/l" becomes "/a/t".
    return QDir(QFileInfo(linkPath).absolutePath()).absoluteFilePath(target);
}

// Read-only files (Git objects on Windows) refuse deletion until they are made writable.
void removeFile(const QString &path)
{
    QFile file(path);
    if (file.remove())
        return;
    // The first failure's reason is kept, because the retry below would replace it.
    const QString reason = file.errorString();
    // A link is not made writable, since permissions set through a link would change its target.
    if (!QFileInfo(path).isSymLink()) {
        file.setPermissions(file.permissions() | QFileDevice::WriteOwner | QFileDevice::WriteUser);
        if (file.remove())
            return;
    }
    throw Error(QStringLiteral("Could not remove %1: %2.").arg(native(path), reason));
}

void removeLink(const QString &path)
{
#ifdef Q_OS_WIN
    // A link to a folder (and a junction) is removed like an empty folder.
    if (QFile::remove(path) || QDir().rmdir(path))
        return;
    throw Error(QStringLiteral("Could not remove the link %1.").arg(native(path)));
#else
    removeFile(path);
#endif
}

} // namespace

bool LocalFileSystem::exists(const QString &path) const
{
    // An empty path never exists. QFileInfo::exists follows links, so a dangling link gives false.
    return !path.isEmpty() && QFileInfo::exists(path);
}

FileKind LocalFileSystem::kind(const QString &path) const
{
    return kindOf(path);
}

QStringList LocalFileSystem::list(const QString &folder) const
{
    return sortedEntryNames(folder);
}

QCoro::Task<FolderWalk> LocalFileSystem::walk(QString folder, WalkOptions options) const
{
    // The one piece of work of this program that leaves the event loop's thread: it touches no
    // QObject and shares nothing but the cancellation flag.
    QFuture<WalkOutcome> running = QtConcurrent::run([folder, options]() -> WalkOutcome {
        try {
            // The lambda holds its own copies of folder and options; their only shared state is
            // the cancellation flag behind a shared_ptr. Exceptions are caught here, because one
            // escaping the worker would not reach the co_await.
            return {walkFolder(folder, options, localWalkAccess()), std::nullopt};
        } catch (const Error &error) {
            return {{}, error.message()};
        } catch (const std::exception &error) {
            return {{}, QString::fromLocal8Bit(error.what())};
        }
    });
    // Suspends the coroutine until the worker finishes and resumes on the awaiting side, where a
    // walk error is thrown again as core::Error.
    const WalkOutcome outcome = co_await running;
    if (outcome.error)
        throw Error(*outcome.error);
    co_return outcome.walk;
}

QByteArray LocalFileSystem::readFile(const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Could not read the file %1: %2.")
                        .arg(native(path), file.errorString()));
    QByteArray content = file.readAll();
    // readAll() returns whatever it read before an error, so the device error is checked
    // separately so that a partial read is not returned as the whole file.
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Could not read the file %1: %2.")
                        .arg(native(path), file.errorString()));
    return content;
}

void LocalFileSystem::writeFileAtomically(const QString &path, const QByteArray &content,
                                          FileAccess access)
{
    core::writeFileAtomically(path, content, access);
}

void LocalFileSystem::createFolders(const QString &path)
{
    // mkpath creates every missing parent and succeeds for a folder that already exists; only an
    // empty path or a failed creation throws.
    if (path.isEmpty() || !QDir().mkpath(path))
        throw Error(QStringLiteral("Could not create the folder %1.").arg(native(path)));
}

void LocalFileSystem::remove(const QString &path)
{
    switch (kind(path)) {
    case FileKind::Missing:
        return;
    case FileKind::Link:
        removeLink(path);
        return;
    case FileKind::Directory: {
        // Entries are classified without following links, so a link inside the tree is removed
        // and never descended into: its target stays intact.
        const QDir folder(path);
        // The names come unsorted and straight from entryNames(), so an unreadable subfolder
        // throws and stops the removal, leaving a partly emptied tree.
        for (const QString &name : entryNames(path))
            remove(folder.filePath(name));
        // Runs only after every entry is gone, since rmdir removes empty folders only.
        if (!QDir().rmdir(path))
            throw Error(QStringLiteral("Could not remove the folder %1.").arg(native(path)));
        return;
    }
    case FileKind::File:
    case FileKind::Other:
        removeFile(path);
        return;
    }
}

bool LocalFileSystem::removeIfEmpty(const QString &folder)
{
    switch (kind(folder)) {
    case FileKind::Missing:
        return false;
    case FileKind::Directory:
        break;
    // A link, even one to a folder, a file and anything else are refused: only a real folder may
    // be removed here.
    default:
        throw Error(QStringLiteral("Could not remove %1: it is no folder.").arg(native(folder)));
    }
    // A folder that cannot be listed throws here and is never taken for an empty one.
    if (!entryNames(folder).isEmpty())
        return false;
    if (!QDir().rmdir(folder))
        throw Error(QStringLiteral("Could not remove the folder %1.").arg(native(folder)));
    return true;
}

void LocalFileSystem::copyFile(const QString &source, const QString &destination)
{
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Could not copy %1: %2.").arg(native(source), input.errorString()));
    const QString folder = QFileInfo(destination).absolutePath();
    if (!QDir().mkpath(folder))
        throw Error(QStringLiteral("Could not create the folder %1.").arg(native(folder)));
    // QSaveFile writes to a temporary file and renames it over the destination on commit(), so the
    // old content stays intact until the copy is complete.
    QSaveFile output(destination);
    if (!output.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("Could not copy %1 to %2: %3.")
                        .arg(native(source), native(destination), output.errorString()));
    // Copies 1 MiB at a time, so a large file is never held in memory whole.
    constexpr qint64 chunkSize = 1 << 20;
    while (!input.atEnd()) {
        const QByteArray chunk = input.read(chunkSize);
        if (input.error() != QFileDevice::NoError || output.write(chunk) != chunk.size()) {
            // Discards the temporary file, so a failed copy leaves the destination unchanged.
            output.cancelWriting();
            throw Error(QStringLiteral("Could not copy %1 to %2.")
                            .arg(native(source), native(destination)));
        }
    }
    if (!output.commit())
        throw Error(QStringLiteral("Could not copy %1 to %2: %3.")
                        .arg(native(source), native(destination), output.errorString()));
#ifndef Q_OS_WIN
    // The permissions are set after commit(), on the renamed file, so that an executable stays
    // executable.
    QFile::setPermissions(destination, input.permissions());
#endif
}

QString LocalFileSystem::createTemporaryFolder(const QString &parentFolder, const QString &prefix)
{
    if (!QFileInfo(parentFolder).isDir())
        throw Error(QStringLiteral("Could not create a temporary folder in %1: it is no folder.")
                        .arg(native(parentFolder)));
    // QTemporaryDir replaces the trailing XXXXXX with a unique part, for example the prefix "job-"
    // gives a name like "job-" followed by six random characters.
    QTemporaryDir folder(QDir(parentFolder).filePath(prefix + QStringLiteral("XXXXXX")));
    if (!folder.isValid())
        throw Error(QStringLiteral("Could not create a temporary folder in %1: %2.")
                        .arg(native(parentFolder), folder.errorString()));
    // Otherwise the QTemporaryDir destructor would delete the folder when this function returns;
    // the caller owns it from here on.
    folder.setAutoRemove(false);
    return QDir::toNativeSeparators(folder.path());
}

void LocalFileSystem::createJunction(const QString &targetFolder, const QString &linkPath)
{
    const QString absoluteTarget = absoluteAgainstLinkFolder(targetFolder, linkPath);
    if (!QFileInfo(absoluteTarget).isDir())
        throw Error(QStringLiteral("Could not create the junction %1: %2 is no folder.")
                        .arg(native(linkPath), native(absoluteTarget)));
#ifdef Q_OS_WIN
    // A junction is an empty folder carrying a mount-point reparse point that names the target.
    const QString nativeLink = native(linkPath);
    const QString printName = native(QDir::cleanPath(absoluteTarget));
    const QString substituteName = QStringLiteral("\\??\\") + printName;
    if (!::CreateDirectoryW(reinterpret_cast<LPCWSTR>(nativeLink.utf16()), nullptr))
        throw Error(QStringLiteral("Could not create the junction %1: error %2.")
                        .arg(nativeLink)
                        .arg(::GetLastError()));
    // Each failure after the folder exists removes that still-empty folder, so no plain folder is
    // left where the junction should be.
    const auto fail = [&nativeLink](DWORD error) {
        ::RemoveDirectoryW(reinterpret_cast<LPCWSTR>(nativeLink.utf16()));
        return Error(
            QStringLiteral("Could not create the junction %1: error %2.").arg(nativeLink).arg(error));
    };
    // FILE_FLAG_BACKUP_SEMANTICS is needed to open a directory, and FILE_FLAG_OPEN_REPARSE_POINT
    // opens the folder itself instead of anything it points to.
    HANDLE handle = ::CreateFileW(reinterpret_cast<LPCWSTR>(nativeLink.utf16()), GENERIC_WRITE, 0,
                                  nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                  nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw fail(::GetLastError());
    // The layout of REPARSE_DATA_BUFFER's mount-point part, which windows.h does not declare.
    const qsizetype substituteBytes = substituteName.size() * 2;
    const qsizetype printBytes = printName.size() * 2;
    // Each name is followed by a two-byte UTF-16 terminator, left zero by the buffer's fill. For
    // "C:\t": the print name is 4 characters (8 bytes), the substitute name is 8 characters (16
    // bytes), so pathBytes is 16 + 2 + 8 + 2 = 28 and the buffer holds 44 bytes.
    const qsizetype pathBytes = substituteBytes + 2 + printBytes + 2;
    constexpr qsizetype headerBytes = 8;     // tag, data length, reserved
    constexpr qsizetype mountPointBytes = 8; // the four offsets and lengths
    QByteArray buffer(headerBytes + mountPointBytes + pathBytes, '\0');
    auto put16 = [&buffer](qsizetype at, quint16 value) {
        buffer[at] = char(value & 0xff);
        buffer[at + 1] = char(value >> 8);
    };
    const quint32 tag = IO_REPARSE_TAG_MOUNT_POINT;
    for (int byte = 0; byte < 4; ++byte)
        buffer[byte] = char((tag >> (8 * byte)) & 0xff);
    // The data length counts everything after the 8-byte header; in the example 8 + 28 = 36.
    put16(4, quint16(mountPointBytes + pathBytes));
    put16(8, 0);                                  // substitute name offset
    put16(10, quint16(substituteBytes));          // substitute name length
    // The offsets count from the path buffer at byte 16, and the lengths exclude the terminators.
    put16(12, quint16(substituteBytes + 2));      // print name offset
    put16(14, quint16(printBytes));               // print name length
    std::memcpy(buffer.data() + 16, substituteName.utf16(), size_t(substituteBytes));
    std::memcpy(buffer.data() + 16 + substituteBytes + 2, printName.utf16(), size_t(printBytes));
    DWORD returned = 0;
    const BOOL set = ::DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(),
                                       DWORD(buffer.size()), nullptr, 0, &returned, nullptr);
    // Read before CloseHandle, which could overwrite the last error.
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    if (!set)
        throw fail(error);
#else
    // Posix has no junctions, so a symbolic link to the cleaned absolute path takes the place of
    // one and reads as FileKind::Link, as a junction does.
    createSymbolicLink(QDir::cleanPath(absoluteTarget), linkPath);
#endif
}

void LocalFileSystem::createHardLink(const QString &existingFile, const QString &linkPath)
{
#ifdef Q_OS_WIN
    const QString nativeLink = native(linkPath);
    const QString nativeFile = native(existingFile);
    if (!::CreateHardLinkW(reinterpret_cast<LPCWSTR>(nativeLink.utf16()),
                           reinterpret_cast<LPCWSTR>(nativeFile.utf16()), nullptr))
        throw Error(QStringLiteral("Could not create the hard link %1: error %2.")
                        .arg(nativeLink)
                        .arg(::GetLastError()));
#else
    // isFile() follows links, so a folder or a missing path is refused with a sentence of its own
    // before link() is called.
    if (!QFileInfo(existingFile).isFile())
        throw Error(QStringLiteral("Could not create the hard link %1: %2 is no file.")
                        .arg(linkPath, existingFile));
    if (::link(QFile::encodeName(existingFile).constData(),
               QFile::encodeName(linkPath).constData()) != 0) {
        const int error = errno;
        throw Error(QStringLiteral("Could not create the hard link %1: %2.")
                        .arg(linkPath, QString::fromLocal8Bit(std::strerror(error))));
    }
#endif
}

void LocalFileSystem::createSymbolicLink(const QString &target, const QString &linkPath)
{
#ifdef Q_OS_WIN
    const QString absoluteTarget = absoluteAgainstLinkFolder(target, linkPath);
    // The unprivileged flag lets the call succeed without elevation where the system allows it.
    // The directory flag is chosen by resolving the target against the link's folder, while the
    // link stores the target as given, so a relative target stays relative.
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (QFileInfo(absoluteTarget).isDir())
        flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    const QString nativeLink = native(linkPath);
    const QString nativeTarget = native(target);
    if (!::CreateSymbolicLinkW(reinterpret_cast<LPCWSTR>(nativeLink.utf16()),
                               reinterpret_cast<LPCWSTR>(nativeTarget.utf16()), flags)) {
        throw Error(QStringLiteral("Could not create the link %1: error %2.")
                        .arg(nativeLink)
                        .arg(::GetLastError()));
    }
#else
    if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(linkPath).constData()) !=
        0) {
        const int error = errno;
        throw Error(QStringLiteral("Could not create the link %1: %2.")
                        .arg(linkPath, QString::fromLocal8Bit(std::strerror(error))));
    }
#endif
}

QString LocalFileSystem::linkTarget(const QString &path) const
{
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    // A junction is tested first, so its target comes from junctionTarget.
    if (info.isJunction())
        return info.junctionTarget();
    if (info.isSymbolicLink())
        return info.symLinkTarget();
    return {};
}

void LocalFileSystem::ensureOwnerOnlyFolder(const QString &path)
{
    if (path.isEmpty())
        throw Error(QStringLiteral("No folder was named for files of this user's own."));
#ifdef Q_OS_WIN
    // The temporary and profile folders below which these live are the user's own on Windows;
    // only a link or a file in the way is refused here.
    switch (kind(path)) {
    case FileKind::Missing:
        createFolders(path);
        return;
    case FileKind::Directory:
        return;
    default:
        throw Error(QStringLiteral("%1 is no folder of this user's own.").arg(native(path)));
    }
#else
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    // lstat does not follow links, so a link at the path fails the S_ISDIR test below instead of
    // passing for its target.
    if (::lstat(name.constData(), &info) != 0) {
        if (errno != ENOENT) {
            throw Error(QStringLiteral("Could not inspect the folder %1: %2.")
                            .arg(native(path), QString::fromLocal8Bit(std::strerror(errno))));
        }
        const QString parent = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(parent))
            throw Error(QStringLiteral("Could not create the folder %1.").arg(native(parent)));
        // Someone else may make it first; then it is inspected like any existing one.
        if (::mkdir(name.constData(), S_IRWXU) != 0 && errno != EEXIST)
            throw Error(QStringLiteral("Could not create the folder %1.").arg(native(path)));
        if (::lstat(name.constData(), &info) != 0)
            throw Error(QStringLiteral("Could not inspect the folder %1.").arg(native(path)));
    }
    if (!S_ISDIR(info.st_mode))
        throw Error(QStringLiteral("%1 is no folder of this user's own.").arg(native(path)));
    // Compared with the effective user: a folder owned by anyone else is refused, even when this
    // user may write to it.
    if (info.st_uid != ::geteuid())
        throw Error(QStringLiteral("The folder %1 belongs to another user.").arg(native(path)));
    // Write access for the group or for others lets another user plant or replace entries, so
    // either bit is refused.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        throw Error(QStringLiteral("Other users may write to the folder %1.").arg(native(path)));
#endif
}

} // namespace quorrel::core
