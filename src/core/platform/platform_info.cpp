/*
 * Answers questions about the host system from compile-time platform macros, Qt's system
 * information and the process environment.
 */
#include "platform_info.h"

#include <QProcessEnvironment>
#include <QSysInfo>

namespace quorrel::core {

// Every platform other than Windows and macOS, other Unix systems included, reports "linux".
QString SystemPlatformInfo::osKey() const
{
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#else
    return QStringLiteral("linux");
#endif
}

QString SystemPlatformInfo::architecture() const
{
    return QSysInfo::currentCpuArchitecture();
}

QString SystemPlatformInfo::hostName() const
{
    return QSysInfo::machineHostName();
}

QString SystemPlatformInfo::userName() const
{
    const auto environment = QProcessEnvironment::systemEnvironment();
    // USERNAME is tried first, then USER; the result is empty when neither is set.
    const QString user = environment.value(QStringLiteral("USERNAME"));
    return user.isEmpty() ? environment.value(QStringLiteral("USER")) : user;
}

} // namespace quorrel::core
