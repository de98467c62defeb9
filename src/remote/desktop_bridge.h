#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

namespace quorrel::core {
class Clock;
} // namespace quorrel::core

namespace quorrel::remote {

class RdpGatewaySettings;
class RemoteDevelopmentConfigService;

// The limits of the desktop bridge; tests shorten them.
struct DesktopBridgeLimits
{
    int vncPort = 5900;
    // Connecting a relay to its TCP service.
    std::chrono::milliseconds relayConnectLimit{3000};
    // The listening probe of the VNC and RDP ports.
    std::chrono::milliseconds probeLimit{400};
    // A request head larger than this, or not complete within the time, closes the connection.
    qsizetype requestHeadLimit = 16 * 1024;
    std::chrono::milliseconds requestHeadTime{10000};
    // A side stops being read while the other has more than this queued for writing.
    qint64 relayQueueLimit = 1024 * 1024;
    // The largest message a browser may send through a relay.
    qint64 relayMessageLimit = 16 * 1024 * 1024;
};

// A small HTTP and WebSocket server on 127.0.0.1 that lets a browser reach this computer's
// desktop: the web desktop page, health and arm endpoints, and relays to the local VNC server and
// to the RDP port of the gateway settings. The workspace agent owns one and hands its address to
// the platform CLI.
//
// The gateway settings are always registered before the bridge is made, so the bridge reads
// them, never a default of its own. The settings, the configuration and the clock must outlive
// the bridge.
class NativeRemoteDesktopSidecar final : public QObject
{
    Q_OBJECT
public:
    NativeRemoteDesktopSidecar(RdpGatewaySettings &gatewaySettings,
                               const RemoteDevelopmentConfigService &config, core::Clock &clock,
                               DesktopBridgeLimits limits = {}, QObject *parent = nullptr);
    ~NativeRemoteDesktopSidecar() override;

    // "http://127.0.0.1:<port>". Binds on the first call; later calls answer the running
    // server's address. Throws core::StateError when nothing can be bound.
    QString start();
    // Closes the server, every open request and every relay. Safe when not started.
    void dispose();
    bool isRunning() const;

private:
    class Server;
    std::unique_ptr<Server> m_server;
    RdpGatewaySettings &m_gatewaySettings;
    const RemoteDevelopmentConfigService &m_config;
    core::Clock &m_clock;
    DesktopBridgeLimits m_limits;
};

} // namespace quorrel::remote
