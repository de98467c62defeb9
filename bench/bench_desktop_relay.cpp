// Bytes through the desktop bridge between a TCP service and a WebSocket client, both ways,
// beside the same bytes through plain loopback sockets: throughput, small-message round trips,
// and the memory the bridge takes while the browser reads nothing.
//
// Two baselines: one direct connection, and a plain forwarder with the bridge's shape (service,
// relay, client; two connections, no WebSocket framing). Everything runs on one event loop, as
// in the program.

#include "remote/tst_desktop_bridge_rig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWebSocket>

#include <sys/resource.h>

#include <cstdio>
#include <functional>

using namespace quorrel;
using namespace quorrel::test;
using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kStream = 512 * kMiB;
constexpr qsizetype kWrite = 64 * 1024;
constexpr int kRoundTrips = 20000;

long peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double mibPerSecond(qint64 bytes, qint64 milliseconds)
{
    return double(bytes) / double(kMiB) / (double(std::max<qint64>(1, milliseconds)) / 1000.0);
}

// Keeps about a mebibyte queued on the socket until the stream is written.
void feedSocket(QTcpSocket *socket, qint64 total)
{
    auto written = std::make_shared<qint64>(0);
    const QByteArray chunk(kWrite, 'x');
    const auto feed = [socket, written, total, chunk] {
        while (*written < total && socket->bytesToWrite() < kMiB) {
            socket->write(chunk);
            *written += chunk.size();
        }
    };
    QObject::connect(socket, &QIODevice::bytesWritten, socket, feed);
    feed();
}

// Two ends on loopback; with a forwarder, a third socket pair in between.
struct Pipe
{
    QTcpServer server;
    QTcpServer relayServer;
    QTcpSocket client;
    QTcpSocket relayOut;
    QPointer<QTcpSocket> far;
    QPointer<QTcpSocket> relayIn;

    bool open(bool forward)
    {
        server.listen(QHostAddress::LocalHost, 0);
        if (!forward) {
            client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        } else {
            relayServer.listen(QHostAddress::LocalHost, 0);
            client.connectToHost(QHostAddress::LocalHost, relayServer.serverPort());
            relayOut.connectToHost(QHostAddress::LocalHost, server.serverPort());
        }
        if (!pumpUntil([&] {
                if (!far && server.hasPendingConnections())
                    far = server.nextPendingConnection();
                if (forward && !relayIn && relayServer.hasPendingConnections())
                    relayIn = relayServer.nextPendingConnection();
                return far && (!forward || relayIn) &&
                       client.state() == QAbstractSocket::ConnectedState;
            }))
            return false;
        if (forward) {
            for (QTcpSocket *socket : {relayIn.data(), &relayOut})
                socket->setReadBufferSize(kWrite);
            // The same rule as the bridge: a side waits while the other has over 1 MiB queued.
            const auto pump = [](QTcpSocket *from, QTcpSocket *to) {
                while (to->bytesToWrite() <= kMiB && from->bytesAvailable() > 0)
                    to->write(from->read(from->bytesAvailable()));
            };
            QTcpSocket *in = relayIn;
            QObject::connect(in, &QIODevice::readyRead, in, [=, this] { pump(in, &relayOut); });
            QObject::connect(&relayOut, &QIODevice::bytesWritten, in,
                             [=, this] { pump(in, &relayOut); });
            QObject::connect(&relayOut, &QIODevice::readyRead, in,
                             [=, this] { pump(&relayOut, in); });
            QObject::connect(in, &QIODevice::bytesWritten, in, [=, this] { pump(&relayOut, in); });
        }
        return true;
    }
};

qint64 pipeStream(bool forward, bool towardsClient)
{
    Pipe pipe;
    if (!pipe.open(forward))
        return -1;
    QTcpSocket *sender = towardsClient ? pipe.far.data() : &pipe.client;
    QTcpSocket *receiver = towardsClient ? &pipe.client : pipe.far.data();
    qint64 received = 0;
    QObject::connect(receiver, &QIODevice::readyRead, receiver,
                     [&] { received += receiver->readAll().size(); });
    QElapsedTimer elapsed;
    elapsed.start();
    feedSocket(sender, kStream);
    pumpUntil([&] { return received >= kStream; }, std::chrono::minutes(5));
    return elapsed.elapsed();
}

double pipeRoundTrip(bool forward)
{
    Pipe pipe;
    if (!pipe.open(forward))
        return -1;
    QTcpSocket *far = pipe.far;
    QObject::connect(far, &QIODevice::readyRead, far, [far] { far->write(far->readAll()); });
    int answered = 0;
    qint64 pending = 0;
    const QByteArray message(32, 'r');
    QObject::connect(&pipe.client, &QIODevice::readyRead, &pipe.client, [&] {
        pending -= pipe.client.readAll().size();
        if (pending <= 0 && ++answered < kRoundTrips) {
            pending = message.size();
            pipe.client.write(message);
        }
    });
    QElapsedTimer elapsed;
    elapsed.start();
    pending = message.size();
    pipe.client.write(message);
    pumpUntil([&] { return answered >= kRoundTrips; }, std::chrono::minutes(5));
    return double(elapsed.nsecsElapsed()) / 1000.0 / kRoundTrips;
}

struct Bridge
{
    FakeService vnc{FakeService::Options{QByteArray(), true}};
    FakeService rdp{FakeService::Options{}};
    std::unique_ptr<BridgeRig> rig;

    Bridge()
    {
        remote::DesktopBridgeLimits limits;
        limits.vncPort = vnc.port();
        rig = std::make_unique<BridgeRig>(limits);
        rig->configure(true, true, rdp.port());
    }

    bool open(QWebSocket &socket, const QString &path)
    {
        socket.open(QUrl(u"ws://127.0.0.1:%1%2"_s.arg(rig->port()).arg(path)));
        return pumpUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; });
    }
};

qint64 bridgeStream(bool towardsBrowser)
{
    Bridge bridge;
    QWebSocket socket(u"http://localhost:3000"_s);
    if (!bridge.open(socket, u"/rdp/tcp"_s) || !bridge.rdp.waitConnection(2))
        return -1;
    qint64 received = 0;
    QObject::connect(&socket, &QWebSocket::binaryMessageReceived, &socket,
                     [&](const QByteArray &bytes) { received += bytes.size(); });
    bridge.rdp.setOnReceived([&](const QByteArray &bytes) { received += bytes.size(); });
    QElapsedTimer elapsed;
    elapsed.start();
    qint64 written = 0;
    const QByteArray chunk(kWrite, 'x');
    const auto feed = [&] {
        while (written < kStream && socket.bytesToWrite() < kMiB) {
            socket.sendBinaryMessage(chunk);
            written += chunk.size();
        }
    };
    if (towardsBrowser) {
        feedSocket(bridge.rdp.latest(), kStream);
    } else {
        QObject::connect(&socket, &QWebSocket::bytesWritten, &socket, feed);
        feed();
    }
    pumpUntil([&] { return received >= kStream; }, std::chrono::minutes(5));
    return elapsed.elapsed();
}

double bridgeRoundTrip()
{
    Bridge bridge;
    QWebSocket socket(u"http://localhost:3000"_s);
    if (!bridge.open(socket, u"/desktop/ws"_s))
        return -1;
    int answered = 0;
    qint64 pending = 0;
    const QByteArray message(32, 'r');
    QObject::connect(&socket, &QWebSocket::binaryMessageReceived, &socket,
                     [&](const QByteArray &bytes) {
                         pending -= bytes.size();
                         if (pending <= 0 && ++answered < kRoundTrips) {
                             pending = message.size();
                             socket.sendBinaryMessage(message);
                         }
                     });
    QElapsedTimer elapsed;
    elapsed.start();
    pending = message.size();
    socket.sendBinaryMessage(message);
    pumpUntil([&] { return answered >= kRoundTrips; }, std::chrono::minutes(5));
    return double(elapsed.nsecsElapsed()) / 1000.0 / kRoundTrips;
}

// The service writes as fast as it can while the browser reads nothing for a second.
void slowBrowserMemory()
{
    Bridge bridge;
    SlowWebSocketClient client(bridge.rig->port());
    if (!client.upgrade("/rdp/tcp") || !bridge.rdp.waitConnection(2))
        return;
    const long before = peakResidentKiB();
    const qint64 total = 256 * kMiB;
    feedSocket(bridge.rdp.latest(), total);
    QTest::qWait(1000);
    const long held = peakResidentKiB();
    client.socket().setReadBufferSize(0);
    qint64 received = 0;
    pumpUntil(
        [&] {
            for (const SlowWebSocketClient::Message &message : client.readMessages())
                received += message.payload.size();
            return received >= total;
        },
        std::chrono::minutes(5));
    std::printf("slow browser: %lld MiB written while it read nothing for 1 s; peak RSS grew by "
                "%ld KiB then, %ld KiB by the end (%lld MiB delivered)\n",
                static_cast<long long>(total / kMiB), held - before, peakResidentKiB() - before,
                static_cast<long long>(received / kMiB));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("desktop relay, %lld MiB per stream (goal: >= 0.8x the pipe, memory bounded)\n",
                static_cast<long long>(kStream / kMiB));

    const auto report = [](const char *what, qint64 milliseconds, qint64 forwardMs) {
        std::printf("%-34s %6lld ms %8.1f MiB/s  %.2fx the forwarder\n", what,
                    static_cast<long long>(milliseconds), mibPerSecond(kStream, milliseconds),
                    double(forwardMs) / double(std::max<qint64>(1, milliseconds)));
    };
    // The best of three runs each, so a busy machine disturbs the figures less.
    const auto best = [](const std::function<qint64()> &run) {
        qint64 fastest = -1;
        for (int attempt = 0; attempt < 3; ++attempt) {
            const qint64 milliseconds = run();
            if (milliseconds >= 0 && (fastest < 0 || milliseconds < fastest))
                fastest = milliseconds;
        }
        return fastest;
    };
    const qint64 directDown = best([] { return pipeStream(false, true); });
    const qint64 forwardDown = best([] { return pipeStream(true, true); });
    const qint64 bridgeDown = best([] { return bridgeStream(true); });
    report("direct socket, to the client", directDown, forwardDown);
    report("plain forwarder, to the client", forwardDown, forwardDown);
    report("bridge, service to browser", bridgeDown, forwardDown);
    std::printf("  bridge / direct socket: %.2fx\n",
                double(directDown) / double(std::max<qint64>(1, bridgeDown)));

    const qint64 directUp = best([] { return pipeStream(false, false); });
    const qint64 forwardUp = best([] { return pipeStream(true, false); });
    const qint64 bridgeUp = best([] { return bridgeStream(false); });
    report("direct socket, from the client", directUp, forwardUp);
    report("plain forwarder, from the client", forwardUp, forwardUp);
    report("bridge, browser to service", bridgeUp, forwardUp);
    std::printf("  bridge / direct socket: %.2fx\n",
                double(directUp) / double(std::max<qint64>(1, bridgeUp)));

    std::printf("round trip of 32 bytes: direct %.1f us, forwarder %.1f us, bridge %.1f us\n",
                pipeRoundTrip(false), pipeRoundTrip(true), bridgeRoundTrip());
    slowBrowserMemory();
    return 0;
}
