#pragma once

// Shared by the desktop bridge tests: the bridge over in-memory preferences and a manual clock,
// raw loopback HTTP exchanges, stand-ins for the VNC and RDP services, and a WebSocket client
// that reads only when told to.

#include "core/platform/platform_info.h"
#include "remote/desktop_bridge.h"
#include "remote/rdp_gateway_settings.h"
#include "remote/remote_development_config.h"
#include "support/coro_test.h"
#include "support/manual_clock.h"
#include "support/memory_preferences_store.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quorrel::test {

using namespace std::chrono_literals;

inline constexpr int kWaitLimitMs = 10000;

// A loopback port on which nothing listens (a port the system just handed out and took back).
inline int closedPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    const int port = server.serverPort();
    server.close();
    return port;
}

inline int portOf(const QString &address)
{
    return QUrl(address).port();
}

struct HttpAnswer
{
    // 0 when the connection closed without a status line.
    int status = 0;
    // Field names in lower case.
    std::map<QByteArray, QByteArray> fields;
    QByteArray body;

    QByteArray field(const QByteArray &name) const
    {
        const auto found = fields.find(name.toLower());
        return found == fields.end() ? QByteArray() : found->second;
    }
    bool hasField(const QByteArray &name) const { return fields.count(name.toLower()) > 0; }
};

inline HttpAnswer parseAnswer(const QByteArray &bytes)
{
    HttpAnswer answer;
    const qsizetype headEnd = bytes.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return answer;
    const QList<QByteArray> lines = bytes.first(headEnd).split('\n');
    const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
    if (statusLine.size() < 2 || !statusLine.first().startsWith("HTTP/1."))
        return answer;
    answer.status = statusLine.at(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            answer.fields[line.first(colon).toLower()] = line.sliced(colon + 1).trimmed();
    }
    answer.body = bytes.sliced(headEnd + 4);
    return answer;
}

// A request head as a browser or a script would send it; an empty host or origin leaves the
// field out, "<empty>" sends it without a value.
inline QByteArray requestHead(const QByteArray &method, const QByteArray &target,
                              const QByteArray &host, const QByteArray &origin = {},
                              const QList<QByteArray> &moreFields = {})
{
    QByteArray head = method + ' ' + target + " HTTP/1.1\r\n";
    if (host == "<empty>")
        head += "Host:\r\n";
    else if (!host.isEmpty())
        head += "Host: " + host + "\r\n";
    if (!origin.isEmpty())
        head += "Origin: " + origin + "\r\n";
    for (const QByteArray &field : moreFields)
        head += field + "\r\n";
    return head + "\r\n";
}

inline QList<QByteArray> upgradeFields()
{
    return {"Upgrade: websocket", "Connection: Upgrade",
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==", "Sec-WebSocket-Version: 13"};
}

// A raw loopback connection to the bridge: writes what it is given, keeps what comes back.
class RawClient
{
public:
    explicit RawClient(int port)
    {
        QObject::connect(&m_socket, &QIODevice::readyRead, &m_socket,
                         [this] { m_received += m_socket.readAll(); });
        m_socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    }

    bool waitConnected()
    {
        return QTest::qWaitFor(
            [this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, kWaitLimitMs);
    }
    void send(const QByteArray &bytes) { m_socket.write(bytes); }
    bool waitClosed(int limitMs = kWaitLimitMs)
    {
        const bool closed = QTest::qWaitFor(
            [this] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, limitMs);
        m_received += m_socket.readAll();
        return closed;
    }
    bool isOpen() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    const QByteArray &received() const { return m_received; }
    QTcpSocket &socket() { return m_socket; }

private:
    QTcpSocket m_socket;
    QByteArray m_received;
};

// Sends one request and reads the answer until the bridge closes the connection.
inline HttpAnswer exchange(int port, const QByteArray &request)
{
    RawClient client(port);
    if (!client.waitConnected())
        return {};
    client.send(request);
    if (!client.waitClosed())
        return {};
    return parseAnswer(client.received());
}

// A TCP service on a free loopback port: says its greeting to each connection, echoes or keeps
// what it receives, and reads only while told to.
class FakeService
{
public:
    struct Options
    {
        QByteArray greeting;
        bool echo = false;
    };

    explicit FakeService(Options options)
        : m_options(std::move(options))
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setReadBufferSize(64 * 1024);
                m_connections.append(socket);
                QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket] {
                    if (m_reading)
                        take(socket);
                });
                if (!m_options.greeting.isEmpty())
                    socket->write(m_options.greeting);
            }
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    int port() const { return m_server.serverPort(); }
    int connectionCount() const { return int(m_connections.size()); }
    // The bridge probes a service before it connects a relay, so a relay's connection is the
    // second one.
    bool waitConnection(int count)
    {
        return QTest::qWaitFor([this, count] { return connectionCount() >= count; }, kWaitLimitMs);
    }
    QTcpSocket *latest() const { return m_connections.isEmpty() ? nullptr : m_connections.last(); }
    const QByteArray &received() const { return m_received; }
    qint64 receivedCount() const { return m_receivedCount; }
    // Keeps only the count from now on, for long streams checked as they arrive.
    void setOnReceived(std::function<void(const QByteArray &)> onReceived)
    {
        m_onReceived = std::move(onReceived);
    }
    void setReading(bool reading)
    {
        m_reading = reading;
        if (reading) {
            for (const QPointer<QTcpSocket> &socket : m_connections) {
                if (socket)
                    take(socket);
            }
        }
    }
    void close() { m_server.close(); }

private:
    void take(QTcpSocket *socket)
    {
        const QByteArray bytes = socket->readAll();
        m_receivedCount += bytes.size();
        if (m_onReceived)
            m_onReceived(bytes);
        else
            m_received += bytes;
        if (m_options.echo)
            socket->write(bytes);
    }

    Options m_options;
    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_connections;
    QByteArray m_received;
    qint64 m_receivedCount = 0;
    bool m_reading = true;
    std::function<void(const QByteArray &)> m_onReceived;
};

// A WebSocket client on a plain socket: does the upgrade, then reads frames only when asked,
// so it can be as slow a reader as a test needs.
class SlowWebSocketClient
{
public:
    struct Message
    {
        int opcode = 0;
        QByteArray payload;
    };

    explicit SlowWebSocketClient(int port)
        : m_port(port)
    {
        m_socket.setReadBufferSize(64 * 1024);
        m_socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    }

    // Sends the upgrade for the path and waits for the 101 answer.
    bool upgrade(const QByteArray &path, const QByteArray &sentAlong = {})
    {
        if (!QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; },
                             kWaitLimitMs))
            return false;
        m_socket.write(requestHead("GET", path, "127.0.0.1:" + QByteArray::number(m_port),
                                   "http://localhost:3000", upgradeFields()) +
                       sentAlong);
        const bool answered = QTest::qWaitFor(
            [this] {
                m_buffer += m_socket.readAll();
                return m_buffer.contains("\r\n\r\n");
            },
            kWaitLimitMs);
        if (!answered || !m_buffer.startsWith("HTTP/1.1 101"))
            return false;
        m_buffer.remove(0, m_buffer.indexOf("\r\n\r\n") + 4);
        return true;
    }

    // Reads what the socket holds and takes every complete frame off the buffer.
    std::vector<Message> readMessages()
    {
        m_buffer += m_socket.readAll();
        std::vector<Message> messages;
        for (;;) {
            if (m_buffer.size() < 2)
                break;
            const auto *bytes = reinterpret_cast<const uchar *>(m_buffer.constData());
            qsizetype header = 2;
            quint64 length = bytes[1] & 0x7f;
            if (length == 126) {
                header = 4;
                if (m_buffer.size() < header)
                    break;
                length = (quint64(bytes[2]) << 8) | bytes[3];
            } else if (length == 127) {
                header = 10;
                if (m_buffer.size() < header)
                    break;
                length = 0;
                for (int i = 2; i < 10; ++i)
                    length = (length << 8) | bytes[i];
            }
            if (quint64(m_buffer.size()) < header + length)
                break;
            messages.push_back({bytes[0] & 0x0f, m_buffer.mid(header, qsizetype(length))});
            m_buffer.remove(0, header + qsizetype(length));
        }
        return messages;
    }

    QTcpSocket &socket() { return m_socket; }

    // A frame as a browser sends it: final, masked.
    static QByteArray clientFrame(int opcode, const QByteArray &payload)
    {
        QByteArray frame;
        frame.append(char(0x80 | opcode));
        if (payload.size() < 126) {
            frame.append(char(0x80 | payload.size()));
        } else {
            frame.append(char(0x80 | 126));
            frame.append(char(payload.size() >> 8));
            frame.append(char(payload.size() & 0xff));
        }
        const QByteArray mask("\x12\x34\x56\x78", 4);
        frame.append(mask);
        for (qsizetype i = 0; i < payload.size(); ++i)
            frame.append(char(payload.at(i) ^ mask.at(i % 4)));
        return frame;
    }

private:
    int m_port;
    QTcpSocket m_socket;
    QByteArray m_buffer;
};

// Bytes of a long stream that both ends can make on their own: the byte at each offset is
// fixed, so a receiver checks every chunk where it lands without keeping the stream.
inline QByteArray streamBytes(qint64 offset, qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint64 word = 0;
    qint64 wordIndex = -1;
    for (qsizetype i = 0; i < size; ++i) {
        const qint64 position = offset + i;
        if (position / 8 != wordIndex) {
            wordIndex = position / 8;
            quint64 x = quint64(wordIndex) + 0x9e3779b97f4a7c15ULL;
            x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
            x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
            word = x ^ (x >> 31);
        }
        bytes[i] = char(word >> ((position % 8) * 8));
    }
    return bytes;
}

// Runs the event loop until the condition holds or the limit passes; never sleeps while events
// come, so long streams run at the sockets' pace.
inline bool pumpUntil(const std::function<bool()> &condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    QTimer tick;
    tick.start(20);
    QDeadlineTimer deadline(limit);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return condition();
}

// The most that can sit in the system's socket buffers between two ends joined by the bridge,
// where one end stopped reading: a send and a receive buffer on each of the two connections.
inline qint64 socketBuffersBetween()
{
    const auto largest = [](const char *path) -> qint64 {
        QFile file(QString::fromLatin1(path));
        if (!file.open(QIODevice::ReadOnly))
            return 64 * 1024 * 1024;
        const QList<QByteArray> values = file.readAll().simplified().split(' ');
        return values.size() == 3 ? values.at(2).toLongLong() : 64 * 1024 * 1024;
    };
    return 2 * (largest("/proc/sys/net/ipv4/tcp_rmem") + largest("/proc/sys/net/ipv4/tcp_wmem"));
}

// The bridge over in-memory preferences, a manual clock and a public host name, with the VNC
// port of the test's choice.
class BridgeRig
{
public:
    static constexpr const char *publicHost = "desk-7.example.dev";

    // Declared first: everything below uses it until it goes.
    ManualClock clock;

    explicit BridgeRig(remote::DesktopBridgeLimits limits)
        : m_limits(limits)
    {}

    // Settings with the RDP port and both switches as given, stored before they are read.
    void configure(bool gateway, bool browser, int rdpPort)
    {
        m_preferences.presetInteger(QString(remote::kRdpGatewayPortKey), rdpPort);
        m_preferences.presetBoolean(QString(remote::kRdpGatewayEnabledKey), gateway);
        m_preferences.presetBoolean(QString(remote::kRdpBrowserEnabledKey), browser);
        m_settings = std::make_unique<remote::RdpGatewaySettings>(m_preferences, clock);
        runTask(m_settings->initialize(false));
        m_config =
            std::make_unique<remote::RemoteDevelopmentConfigService>(m_preferences, m_platform);
        runTask(m_config->setCloudPublicHostname(QString::fromLatin1(publicHost)));
        m_bridge = std::make_unique<remote::NativeRemoteDesktopSidecar>(*m_settings, *m_config,
                                                                        clock, m_limits);
        m_address = m_bridge->start();
    }

    remote::NativeRemoteDesktopSidecar &bridge() { return *m_bridge; }
    remote::RdpGatewaySettings &settings() { return *m_settings; }
    MemoryPreferencesStore &preferences() { return m_preferences; }
    const remote::DesktopBridgeLimits &limits() const { return m_limits; }
    int port() const { return portOf(m_address); }
    QByteArray hostField() const { return "127.0.0.1:" + QByteArray::number(port()); }
    void restart() { m_address = m_bridge->start(); }

private:
    MemoryPreferencesStore m_preferences;
    core::FixedPlatformInfo m_platform;
    remote::DesktopBridgeLimits m_limits;
    std::unique_ptr<remote::RdpGatewaySettings> m_settings;
    std::unique_ptr<remote::RemoteDevelopmentConfigService> m_config;
    std::unique_ptr<remote::NativeRemoteDesktopSidecar> m_bridge;
    QString m_address;
};

} // namespace quorrel::test
