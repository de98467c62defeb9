/*
 * Picks the brightness reader when compiling: the registry reader on Windows, and elsewhere the
 * portal reader on the session D-Bus connection.
 */
#include "system_brightness.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include "registry_system_brightness.h"
#else
#include "portal_system_brightness.h"

#include <QDBusConnection>
#endif

namespace quorrel::core {

std::unique_ptr<SystemBrightness> createSystemBrightness(QObject *parent)
{
#ifdef Q_OS_WIN
    return std::make_unique<RegistrySystemBrightness>(parent);
#else
    return std::make_unique<PortalSystemBrightness>(QDBusConnection::sessionBus(), parent);
#endif
}

} // namespace quorrel::core
