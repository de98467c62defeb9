/*
 * Answers the PlatformPaths questions from the running system. On Windows the shell is asked for
 * the roaming known folder; elsewhere Qt's generic config location is used. Home and temporary
 * folders come from QDir with native separators.
 */
#include "platform_paths.h"

#include <QDir>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <shlobj.h>
#endif

namespace quorrel::core {

QString SystemPlatformPaths::roamingAppDataFolder() const
{
#ifdef Q_OS_WIN
    PWSTR path = nullptr;
    QString folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path)))
        folder = QDir::toNativeSeparators(QString::fromWCharArray(path));
    // Freed whether or not the call succeeded, since the shell may hand out a buffer either way;
    // freeing a null pointer does nothing.
    CoTaskMemFree(path);
    return folder;
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
#endif
}

QString SystemPlatformPaths::homeFolder() const
{
    return QDir::toNativeSeparators(QDir::homePath());
}

QString SystemPlatformPaths::temporaryFolder() const
{
    return QDir::toNativeSeparators(QDir::tempPath());
}

QString SystemPlatformPaths::executableSuffix() const
{
#ifdef Q_OS_WIN
    return QStringLiteral(".exe");
#else
    return QString();
#endif
}

} // namespace quorrel::core
