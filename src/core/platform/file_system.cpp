#include "core/platform/file_system.h"

#include "core/atomic_file.h"
#include "core/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quorrel::core {

namespace {

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QStringList entryNames(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
}

// Read-only files (Git objects on Windows) refuse deletion until they are made writable.
void removeFile(const QString &path)
{
    QFile file(path);
    if (file.remove())
        return;
    const QString reason = file.errorString();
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
    return !path.isEmpty() && QFileInfo::exists(path);
}

FileKind LocalFileSystem::kind(const QString &path) const
{
    if (path.isEmpty())
        return FileKind::Missing;
    const QFileInfo info(path);
    if (info.isSymbolicLink() || info.isJunction())
        return FileKind::Link;
    if (info.isDir())
        return FileKind::Directory;
    if (info.isFile())
        return FileKind::File;
    return info.exists() ? FileKind::Other : FileKind::Missing;
}

QStringList LocalFileSystem::list(const QString &folder) const
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return {};
    QStringList names = entryNames(folder);
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int order = QString::compare(a, b, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a < b;
    });
    return names;
}

QByteArray LocalFileSystem::readFile(const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Could not read the file %1: %2.")
                        .arg(native(path), file.errorString()));
    QByteArray content = file.readAll();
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
        for (const QString &name : entryNames(path))
            remove(folder.filePath(name));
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

void LocalFileSystem::createSymbolicLink(const QString &target, const QString &linkPath)
{
#ifdef Q_OS_WIN
    const QString absoluteTarget =
        QDir(QFileInfo(linkPath).absolutePath()).absoluteFilePath(target);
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
    if (info.st_uid != ::geteuid())
        throw Error(QStringLiteral("The folder %1 belongs to another user.").arg(native(path)));
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        throw Error(QStringLiteral("Other users may write to the folder %1.").arg(native(path)));
#endif
}

} // namespace quorrel::core
