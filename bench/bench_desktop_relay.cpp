// Bytes through the desktop bridge between a TCP service and a WebSocket client, both ways,
// beside the same bytes through plain loopback sockets: throughput, small-message round trips,
// and the memory the bridge takes while the browser reads nothing.
//
// Two baselines: one direct connection, and a plain forwarder with the bridge's shape (service,
// relay, client; two connections, no WebSocket framing). The relay (forwarder or bridge) runs on
// the main event loop, as in the program; the service and the client each run on a thread of
// their own, so that framing and masking on the client's side count against nobody.

#include "remote/tst_desktop_bridge_rig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWebSocket>

#include <unistd.h>

#include <atomic>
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

// The resident size now; the peak would still hold what the earlier streams took.
long residentKiB()
{
    QFile file(u"/proc/self/statm"_s);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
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

// The peers run on threads of their own, each with its own event loop, so that the figures show
// what the relay between them costs and not what sending or receiving costs the other end.
class PeerThread
{
public:
    explicit PeerThread(const QString &name)
    {
        // Named, so that a profile tells the peers from the relay.
        m_thread.setObjectName(name);
        m_thread.start();
        m_context.moveToThread(&m_thread);
    }
    ~PeerThread()
    {
        m_thread.quit();
        m_thread.wait();
    }
    PeerThread(const PeerThread &) = delete;
    PeerThread &operator=(const PeerThread &) = delete;

    // Runs the call there while this thread's loop (the relay's) keeps going.
    bool run(std::function<void()> call)
    {
        auto done = std::make_shared<std::atomic<bool>>(false);
        QMetaObject::invokeMethod(
            &m_context,
            [call = std::move(call), done] {
                call();
                done->store(true);
                wakeMainLoop();
            },
            Qt::QueuedConnection);
        return pumpUntil([&] { return done->load(); });
    }

    static void wakeMainLoop()
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    }

private:
    QThread m_thread;
    QObject m_context;
};

// What the receiving end saw, written on its thread and read on the main one.
struct Finish
{
    QElapsedTimer clock;
    std::atomic<qint64> endNs{0};

    void reached()
    {
        if (endNs.load() == 0) {
            endNs.store(std::max<qint64>(1, clock.nsecsElapsed()));
            PeerThread::wakeMainLoop();
        }
    }
    // Milliseconds, or -1 when the end was not reached in time.
    qint64 wait()
    {
        if (!pumpUntil([this] { return endNs.load() != 0; }, std::chrono::minutes(5)))
            return -1;
        return endNs.load() / 1000000;
    }
};

// Reads into one reused buffer as fast as the bytes come, the same way for every row.
void countBytes(QTcpSocket *socket, qint64 total, const std::shared_ptr<Finish> &finish)
{
    auto received = std::make_shared<qint64>(0);
    auto buffer = std::make_shared<QByteArray>(256 * 1024, Qt::Uninitialized);
    const auto take = [socket, total, finish, received, buffer] {
        for (;;) {
            const qint64 count = socket->read(buffer->data(), buffer->size());
            if (count <= 0)
                break;
            *received += count;
        }
        if (*received >= total)
            finish->reached();
    };
    QObject::connect(socket, &QIODevice::readyRead, socket, take);
    take();
}

// A loopback listener on the service's thread; the newest connection is the one in use.
struct Listener
{
    QTcpServer server;
    std::atomic<int> accepted{0};
    std::atomic<QTcpSocket *> latest{nullptr};

    Listener()
    {
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                latest.store(socket);
                ++accepted;
            }
        });
        server.listen(QHostAddress::LocalHost, 0);
    }
    bool waitAccepted(int count)
    {
        return pumpUntil([&] { return accepted.load() >= count; });
    }
};

// The two peers of a run: the service (or far end) and the client (or browser).
struct Peers
{
    PeerThread serviceThread{u"service peer"_s};
    PeerThread clientThread{u"client peer"_s};
    Listener *listener = nullptr;
    int port = 0;

    Peers()
    {
        serviceThread.run([this] {
            listener = new Listener;
            port = listener->server.serverPort();
        });
    }
    ~Peers()
    {
        Listener *gone = listener;
        serviceThread.run([gone] { delete gone; });
    }
    QTcpSocket *service() const { return listener->latest.load(); }
};

// A plain TCP client on the client's thread.
struct TcpClient
{
    PeerThread &thread;
    QTcpSocket *socket = nullptr;
    std::atomic<bool> connected{false};

    TcpClient(PeerThread &on, int port)
        : thread(on)
    {
        thread.run([this, port] {
            socket = new QTcpSocket;
            QObject::connect(socket, &QTcpSocket::connected, socket,
                             [this] { connected.store(true); });
            socket->connectToHost(QHostAddress::LocalHost, quint16(port));
        });
    }
    ~TcpClient()
    {
        QTcpSocket *gone = socket;
        thread.run([gone] { delete gone; });
    }
    bool waitConnected()
    {
        return pumpUntil([this] { return connected.load(); });
    }
};

// One direct connection, or the same through a plain forwarder with the bridge's shape (two
// connections, no WebSocket framing) on the main thread.
struct Pipe
{
    Peers peers;
    std::unique_ptr<TcpClient> client;
    QTcpServer relayServer;
    QTcpSocket relayOut;
    QPointer<QTcpSocket> relayIn;

    bool open(bool forward)
    {
        if (!forward) {
            client = std::make_unique<TcpClient>(peers.clientThread, peers.port);
            return client->waitConnected() && peers.listener->waitAccepted(1);
        }
        relayServer.listen(QHostAddress::LocalHost, 0);
        client = std::make_unique<TcpClient>(peers.clientThread, relayServer.serverPort());
        relayOut.connectToHost(QHostAddress::LocalHost, quint16(peers.port));
        if (!pumpUntil([&] {
                if (!relayIn && relayServer.hasPendingConnections())
                    relayIn = relayServer.nextPendingConnection();
                return relayIn && client->connected.load() &&
                       relayOut.state() == QAbstractSocket::ConnectedState &&
                       peers.listener->accepted.load() >= 1;
            }))
            return false;
        // The same reads and the same rule as the bridge: a side waits while the other has over
        // 1 MiB queued.
        for (QTcpSocket *socket : {relayIn.data(), &relayOut}) {
            socket->setReadBufferSize(kWrite);
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        }
        const auto pump = [](QTcpSocket *from, QTcpSocket *to) {
            while (to->bytesToWrite() <= kMiB && from->bytesAvailable() > 0)
                to->write(from->read(from->bytesAvailable()));
        };
        QTcpSocket *in = relayIn;
        QTcpSocket *out = &relayOut;
        QObject::connect(in, &QIODevice::readyRead, in, [=] { pump(in, out); });
        QObject::connect(out, &QIODevice::bytesWritten, in, [=] { pump(in, out); });
        QObject::connect(out, &QIODevice::readyRead, in, [=] { pump(out, in); });
        QObject::connect(in, &QIODevice::bytesWritten, in, [=] { pump(out, in); });
        return true;
    }
};

qint64 pipeStream(bool forward, bool towardsClient)
{
    Pipe pipe;
    if (!pipe.open(forward))
        return -1;
    QTcpSocket *service = pipe.peers.service();
    QTcpSocket *client = pipe.client->socket;
    PeerThread &senderThread = towardsClient ? pipe.peers.serviceThread : pipe.peers.clientThread;
    PeerThread &receiverThread = towardsClient ? pipe.peers.clientThread : pipe.peers.serviceThread;
    QTcpSocket *sender = towardsClient ? service : client;
    QTcpSocket *receiver = towardsClient ? client : service;
    auto finish = std::make_shared<Finish>();
    receiverThread.run([=] { countBytes(receiver, kStream, finish); });
    finish->clock.start();
    senderThread.run([=] { feedSocket(sender, kStream); });
    return finish->wait();
}

// The far end sends back whatever it gets.
void echoRoundTrips(QTcpSocket *far)
{
    QObject::connect(far, &QIODevice::readyRead, far, [far] { far->write(far->readAll()); });
}

double pipeRoundTrip(bool forward)
{
    Pipe pipe;
    if (!pipe.open(forward))
        return -1;
    QTcpSocket *service = pipe.peers.service();
    QTcpSocket *client = pipe.client->socket;
    pipe.peers.serviceThread.run([service] { echoRoundTrips(service); });
    auto finish = std::make_shared<Finish>();
    finish->clock.start();
    pipe.peers.clientThread.run([client, finish] {
        auto answered = std::make_shared<int>(0);
        auto pending = std::make_shared<qint64>(0);
        const QByteArray message(32, 'r');
        QObject::connect(client, &QIODevice::readyRead, client, [=] {
            *pending -= client->readAll().size();
            if (*pending > 0)
                return;
            if (++*answered >= kRoundTrips) {
                finish->reached();
                return;
            }
            *pending = message.size();
            client->write(message);
        });
        *pending = message.size();
        client->write(message);
    });
    if (finish->wait() < 0)
        return -1;
    return double(finish->endNs.load()) / 1000.0 / kRoundTrips;
}

// The bridge on the main thread, with its service and its browser on their own threads.
struct Bridge
{
    Peers peers;
    std::unique_ptr<BridgeRig> rig;
    QWebSocket *socket = nullptr;
    std::atomic<bool> connected{false};

    Bridge()
    {
        remote::DesktopBridgeLimits limits;
        limits.vncPort = peers.port;
        rig = std::make_unique<BridgeRig>(limits);
        rig->configure(true, true, peers.port);
    }
    ~Bridge()
    {
        QWebSocket *gone = socket;
        peers.clientThread.run([gone] { delete gone; });
    }

    // The bridge probes a service before it connects a relay, so a relay's connection is the
    // second one.
    bool open(const QString &path)
    {
        const QUrl url(u"ws://127.0.0.1:%1%2"_s.arg(rig->port()).arg(path));
        peers.clientThread.run([this, url] {
            socket = new QWebSocket(u"http://localhost:3000"_s);
            QObject::connect(socket, &QWebSocket::connected, socket,
                             [this] { connected.store(true); });
            socket->open(url);
        });
        return pumpUntil([this] { return connected.load(); }) && peers.listener->waitAccepted(2);
    }
};

qint64 bridgeStream(bool towardsBrowser)
{
    Bridge bridge;
    if (!bridge.open(u"/rdp/tcp"_s))
        return -1;
    QTcpSocket *service = bridge.peers.service();
    QWebSocket *socket = bridge.socket;
    auto finish = std::make_shared<Finish>();
    if (towardsBrowser) {
        bridge.peers.clientThread.run([socket, finish] {
            auto received = std::make_shared<qint64>(0);
            QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
                             [=](const QByteArray &bytes) {
                                 *received += bytes.size();
                                 if (*received >= kStream)
                                     finish->reached();
                             });
        });
        finish->clock.start();
        bridge.peers.serviceThread.run([service] { feedSocket(service, kStream); });
    } else {
        bridge.peers.serviceThread.run([service, finish] { countBytes(service, kStream, finish); });
        finish->clock.start();
        bridge.peers.clientThread.run([socket] {
            auto written = std::make_shared<qint64>(0);
            const QByteArray chunk(kWrite, 'x');
            const auto feed = [socket, written, chunk] {
                while (*written < kStream && socket->bytesToWrite() < kMiB) {
                    socket->sendBinaryMessage(chunk);
                    *written += chunk.size();
                }
            };
            QObject::connect(socket, &QWebSocket::bytesWritten, socket, feed);
            feed();
        });
    }
    return finish->wait();
}

double bridgeRoundTrip()
{
    Bridge bridge;
    if (!bridge.open(u"/desktop/ws"_s))
        return -1;
    QTcpSocket *service = bridge.peers.service();
    QWebSocket *socket = bridge.socket;
    bridge.peers.serviceThread.run([service] { echoRoundTrips(service); });
    auto finish = std::make_shared<Finish>();
    finish->clock.start();
    bridge.peers.clientThread.run([socket, finish] {
        auto answered = std::make_shared<int>(0);
        auto pending = std::make_shared<qint64>(0);
        const QByteArray message(32, 'r');
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
                         [=](const QByteArray &bytes) {
                             *pending -= bytes.size();
                             if (*pending > 0)
                                 return;
                             if (++*answered >= kRoundTrips) {
                                 finish->reached();
                                 return;
                             }
                             *pending = message.size();
                             socket->sendBinaryMessage(message);
                         });
        *pending = message.size();
        socket->sendBinaryMessage(message);
    });
    if (finish->wait() < 0)
        return -1;
    return double(finish->endNs.load()) / 1000.0 / kRoundTrips;
}

// The service writes as fast as it can while the browser reads nothing for a second.
void slowBrowserMemory()
{
    Bridge bridge;
    SlowWebSocketClient client(bridge.rig->port());
    if (!client.upgrade("/rdp/tcp") || !bridge.peers.listener->waitAccepted(2))
        return;
    const long before = residentKiB();
    const qint64 total = 256 * kMiB;
    QTcpSocket *service = bridge.peers.service();
    bridge.peers.serviceThread.run([service, total] { feedSocket(service, total); });
    QTest::qWait(1000);
    const long held = residentKiB();
    client.socket().setReadBufferSize(0);
    qint64 received = 0;
    pumpUntil(
        [&] {
            for (const SlowWebSocketClient::Message &message : client.readMessages())
                received += message.payload.size();
            return received >= total;
        },
        std::chrono::minutes(5));
    std::printf("slow browser: %lld MiB written while it read nothing for 1 s; resident memory "
                "grew by %ld KiB then, %ld KiB by the end (%lld MiB delivered)\n",
                static_cast<long long>(total / kMiB), held - before, residentKiB() - before,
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
