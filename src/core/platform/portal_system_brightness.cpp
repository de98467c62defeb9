/*
 * Tracks whether the desktop prefers a dark colour scheme through the freedesktop settings portal
 * on D-Bus. The constructor subscribes to SettingChanged and then starts one asynchronous Read;
 * both paths end in apply, which emits changed only when the dark flag flips. m_hasRead and
 * m_changedBeforeRead order the two, so a change signal that arrives before the read's reply wins.
 * The destructor looks the connection up again by its name to remove the subscription.
 */
#include "portal_system_brightness.h"

#include "core/logging/kx_logger.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>

namespace quorrel::core {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// Read wraps the value in one more variant than the signal does; unwrap whatever comes.
QVariant unwrap(QVariant value)
{
    // Example: a Read reply holding variant(variant(uint 1)) takes two rounds and ends as the uint
    // 1; a plain uint stops the loop at once.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

bool isDarkScheme(const QVariant &value)
{
    bool ok = false;
    const uint scheme = unwrap(value).toUInt(&ok);
    // A value that does not convert to an unsigned number, such as a string, counts as light, and
    // so do 0 and 2.
    return ok && scheme == 1;
}

} // namespace

PortalSystemBrightness::PortalSystemBrightness(const QDBusConnection &bus, QObject *parent)
    : SystemBrightness(parent)
    , m_connectionName(bus.name())
{
    QDBusConnection connection(bus);
    // With no bus there is no answer to wait for, so the object reports itself read at once and
    // stays light.
    if (!connection.isConnected()) {
        m_hasRead = true;
        return;
    }
    // Subscribing before the read leaves no gap in which a change could be missed.
    connection.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"),
                       QStringLiteral("ssv"), this,
                       SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    readSetting();
}

PortalSystemBrightness::~PortalSystemBrightness()
{
    QDBusConnection connection(m_connectionName);
    if (connection.isConnected())
        connection.disconnect(kService, kPath, kInterface, QStringLiteral("SettingChanged"),
                              QStringLiteral("ssv"), this,
                              SLOT(onSettingChanged(QString, QString, QDBusVariant)));
}

void PortalSystemBrightness::readSetting()
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << kGroup << kKey;
    // No service activation: a desktop without a portal should not start one for us.
    call.setAutoStartService(false);
    auto *watcher =
        new QDBusPendingCallWatcher(QDBusConnection(m_connectionName).asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *finished;
                m_hasRead = true;
                if (reply.isError()) {
                    KxLogger::info(QStringLiteral("[Theme] No desktop settings portal (") +
                                   reply.error().name() + QStringLiteral("); using light"));
                } else if (!m_changedBeforeRead) {
                    apply(isDarkScheme(reply.value().variant()));
                }
                emit settingRead();
            });
}

void PortalSystemBrightness::onSettingChanged(const QString &group, const QString &key,
                                              const QDBusVariant &value)
{
    if (group != kGroup || key != kKey)
        return;
    if (!m_hasRead)
        m_changedBeforeRead = true;
    apply(isDarkScheme(value.variant()));
}

void PortalSystemBrightness::apply(bool dark)
{
    if (m_dark == dark)
        return;
    m_dark = dark;
    emit changed();
}

} // namespace quorrel::core
