#pragma once

#include "core/async/lifetime_guard.h"
#include "core/change_notifier.h"

#include <QCoroTask>
#include <QLatin1String>

#include <chrono>

namespace quorrel::core {
class Clock;
class PreferencesStore;
} // namespace quorrel::core

namespace quorrel::remote {

inline constexpr int kDefaultRdpPort = 3389;
// How long the listening probe waits for a connection; a filtered port counts as closed then.
inline constexpr std::chrono::milliseconds kPortProbeLimit{400};

inline constexpr QLatin1String kRdpGatewayPortKey{"rdp_gateway_port"};
inline constexpr QLatin1String kRdpGatewayEnabledKey{"rdp_gateway_enabled"};
inline constexpr QLatin1String kRdpBrowserEnabledKey{"rdp_browser_enabled"};

// Whether the desktop bridge lets a browser reach this computer's desktop: the local RDP port,
// the gateway switch and the browser-access switch, kept in the preferences. A switch goes on
// only while something listens on the RDP port; off always works. Fields change and notify
// first, then the store follows, so listeners see a value before it is written.
//
// The store and the clock must outlive the object.
class RdpGatewaySettings final : public core::ChangeNotifier
{
    Q_OBJECT
public:
    RdpGatewaySettings(core::PreferencesStore &preferences, core::Clock &clock,
                       std::chrono::milliseconds probeLimit = kPortProbeLimit,
                       QObject *parent = nullptr);
    ~RdpGatewaySettings() override;

    int port() const { return m_port; }
    bool gatewayEnabled() const { return m_gatewayEnabled; }
    bool browserEnabled() const { return m_browserEnabled; }

    // Loads the three values. The gateway flag takes the default (true in workspace mode) on the
    // first start and stores it; a port that is not stored is written as 3389; a stored port
    // out of range reads as 3389 and stays stored. Notifies once.
    QCoro::Task<> initialize(bool gatewayDefault);

    // True when a TCP connection to 127.0.0.1 on the port is established within the limit.
    // Never throws; a port outside 1..65535 is not tried.
    static QCoro::Task<bool> portIsListening(int port, core::Clock &clock,
                                             std::chrono::milliseconds limit = kPortProbeLimit);
    // The same on the system clock with the 400 ms limit.
    static QCoro::Task<bool> portIsListening(int port);

    // False when switching on was refused because nothing listens on the RDP port; true when
    // the flag is now as asked.
    QCoro::Task<bool> setGatewayEnabled(bool enabled);
    QCoro::Task<bool> setBrowserEnabled(bool enabled);
    // Ports outside 1..65535 are ignored; the flags stay and the new port is not probed.
    QCoro::Task<> setPort(int port);
    // Browser access on without asking the RDP port: the desktop bridge arms it when only the
    // VNC server listens. An already enabled flag stays as it is.
    QCoro::Task<> armBrowserAccess();

private:
    QCoro::Task<bool> setFlag(bool RdpGatewaySettings::*field, QString key, bool enabled);
    QCoro::Task<> storeFlag(bool RdpGatewaySettings::*field, QString key, bool enabled);

    core::PreferencesStore &m_preferences;
    core::Clock &m_clock;
    std::chrono::milliseconds m_probeLimit;
    int m_port = kDefaultRdpPort;
    bool m_gatewayEnabled = false;
    bool m_browserEnabled = false;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::remote
