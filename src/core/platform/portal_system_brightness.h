#pragma once

#include "system_brightness.h"

#include <QString>

class QDBusConnection;
class QDBusVariant;

namespace quorrel::core {

// The freedesktop settings portal's "color-scheme" (1 is dark, anything else light), read once
// at construction and followed through its SettingChanged signal. Nothing blocks: the first
// answer arrives on a later turn of the event loop. Without a portal on the bus the answer stays
// light.
class PortalSystemBrightness final : public SystemBrightness
{
    Q_OBJECT
public:
    explicit PortalSystemBrightness(const QDBusConnection &bus, QObject *parent = nullptr);
    ~PortalSystemBrightness() override;

    bool isDark() const override { return m_dark; }
    // True once the portal answered the first read, or failed to.
    bool hasReadSetting() const { return m_hasRead; }

signals:
    void settingRead();

private slots:
    void onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void readSetting();
    void apply(bool dark);

    QString m_connectionName;
    bool m_dark = false;
    bool m_hasRead = false;
    // A change signal that overtook the first read's answer is newer than that answer.
    bool m_changedBeforeRead = false;
};

} // namespace quorrel::core
