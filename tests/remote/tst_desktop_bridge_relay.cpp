/*
 * Tests that the desktop bridge relays bytes between a browser WebSocket and a TCP service, from
 * the first bytes through back-pressure, size limits, closing and disposal. Each test calls
 * bridge() to start a VNC service that greets with "RFB 003.008\n" and echoes, an RDP service that
 * greets with "hello" and keeps what it gets, and a BridgeRig with both switches on. BrowserClient
 * is a Qt WebSocket that records every message. SlowWebSocketClient reads frames only when asked.
 * Long streams come from streamBytes, so each side checks bytes by offset without keeping them.
 */
#include "remote/desktop_bridge.h"

#include "tst_desktop_bridge_rig.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::remote;
using namespace quorrel::test;
using namespace std::chrono_literals;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// A browser's WebSocket on a page of a local development server, keeping every message.
class BrowserClient
{
public:
    // One received message: text messages are kept as their UTF-8 bytes, so both kinds compare as
    // QByteArray.
    struct Message
    {
        bool text = false;
        QByteArray bytes;
    };

    // The origin is the one the rig's local page uses. Every binary payload is also appended to
    // m_binary, so tests can compare the whole stream however the bridge splits it into messages.
    BrowserClient()
        : m_socket(u"http://localhost:3000"_s)
    {
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, &m_socket,
                         [this](const QString &text) {
                             m_messages.push_back({true, text.toUtf8()});
                         });
        QObject::connect(&m_socket, &QWebSocket::binaryMessageReceived, &m_socket,
                         [this](const QByteArray &bytes) {
                             m_messages.push_back({false, bytes});
                             m_binary += bytes;
                         });
    }

    bool open(int port, const QString &path)
    {
        m_socket.open(QUrl(u"ws://127.0.0.1:%1%2"_s.arg(port).arg(path)));
        return QTest::qWaitFor(
            [this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, kWaitLimitMs);
    }
    // Uses pumpUntil's longer default limit, not kWaitLimitMs, so multi-megabyte streams have time
    // to arrive. It is true once at least size bytes are in, not exactly size.
    bool waitBinary(qsizetype size)
    {
        return pumpUntil([this, size] { return m_binary.size() >= size; });
    }
    bool waitClosed()
    {
        return QTest::qWaitFor(
            [this] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, kWaitLimitMs);
    }

    QWebSocket &socket() { return m_socket; }
    const std::vector<Message> &messages() const { return m_messages; }
    const QByteArray &binary() const { return m_binary; }

private:
    QWebSocket m_socket;
    std::vector<Message> m_messages;
    QByteArray m_binary;
};

// Each byte is drawn uniformly from 0 to 255. A size of 0 gives an empty array.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator *random = QRandomGenerator::global();
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(random->bounded(256));
    return bytes;
}

} // namespace

class TestDesktopBridgeRelay : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeService> m_vnc;
    std::unique_ptr<FakeService> m_rdp;
    std::unique_ptr<BridgeRig> m_rig;

    // Gateway and browser access on, a VNC stand-in that greets and echoes, and an RDP stand-in
    // that says "hello" and keeps what it gets.
    BridgeRig &bridge(DesktopBridgeLimits limits = {})
    {
        // The services start first so their ports exist. vncPort must be in the limits before
        // BridgeRig copies them, and configure stores the RDP port.
        m_vnc =
            std::make_unique<FakeService>(FakeService::Options{QByteArray("RFB 003.008\n"), true});
        m_rdp = std::make_unique<FakeService>(FakeService::Options{QByteArray("hello"), false});
        limits.vncPort = m_vnc->port();
        m_rig = std::make_unique<BridgeRig>(limits);
        m_rig->configure(true, true, m_rdp->port());
        return *m_rig;
    }

    // The most the bridge and the system between two ends may hold while one end reads nothing.
    qint64 inFlightBound() const
    {
        // Socket buffers on both connections, plus the bridge's relay queue, plus a 256 KiB
        // margin. For example, 20 MiB of buffers and a 1 MiB queue allow 21.25 MiB.
        return socketBuffersBetween() + m_rig->limits().relayQueueLimit + 4 * 64 * 1024;
    }

private slots:
    // The bridge is destroyed before the services whose connections it holds.
    void cleanup()
    {
        m_rig.reset();
        m_vnc.reset();
        m_rdp.reset();
    }

    // Only /rdp/ws sends a JSON status text before the relayed bytes; /rdp/tcp sends the service's
    // bytes alone.
    void rdpStatusComesFirst_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("status");
        QTest::newRow("rdp ws") << u"/rdp/ws"_s << true;
        QTest::newRow("rdp tcp") << u"/rdp/tcp"_s << false;
    }

    void rdpStatusComesFirst()
    {
        QFETCH(QString, path);
        QFETCH(bool, status);
        BridgeRig &rig = bridge();
        BrowserClient client;
        QVERIFY(client.open(rig.port(), path));
        // Five bytes is the length of the RDP greeting "hello".
        QVERIFY(client.waitBinary(5));

        const auto &messages = client.messages();
        QCOMPARE(messages.size(), size_t(status ? 2 : 1));
        if (status) {
            QVERIFY(messages.front().text);
            QCOMPARE(messages.front().bytes,
                     "{\"ok\":true,\"port\":" + QByteArray::number(m_rdp->port()) + "}");
        }
        QVERIFY(!messages.back().text);
        QCOMPARE(messages.back().bytes, QByteArray("hello"));
    }

    void desktopRelayKeepsEveryByteInOrder()
    {
        BridgeRig &rig = bridge();
        BrowserClient client;
        QVERIFY(client.open(rig.port(), u"/desktop/ws"_s));

        // The text message reaches the VNC service as its UTF-8 bytes and echoes back as binary.
        // So expected is the 12-byte greeting plus everything sent, and no text message may come
        // back.
        const QString text = u"Grüße 👋 from the browser"_s;
        client.socket().sendTextMessage(text);
        QByteArray sent = text.toUtf8();
        QRandomGenerator *random = QRandomGenerator::global();
        for (int message = 0; message < 200; ++message) {
            // bounded's upper end is exclusive, so each message is 1 to 49151 bytes.
            const QByteArray bytes = randomBytes(random->bounded(1, 48 * 1024));
            client.socket().sendBinaryMessage(bytes);
            sent += bytes;
        }
        const QByteArray expected = "RFB 003.008\n" + sent;

        QVERIFY(client.waitBinary(expected.size()));
        QCOMPARE(m_vnc->received(), sent);
        QCOMPARE(client.binary().size(), expected.size());
        QVERIFY(client.binary() == expected);
        for (const BrowserClient::Message &message : client.messages())
            QVERIFY(!message.text);
    }

    // The two frames go out in the same write as the upgrade request and must reach the service
    // before anything sent later. waitConnection(2) skips the bridge's probe connection.
    // "earlybird" is 5+4 = 9 bytes, and " late" brings the total to 14.
    void bytesSentAlongWithTheUpgradeGoFirst()
    {
        BridgeRig &rig = bridge();
        SlowWebSocketClient client(rig.port());
        const QByteArray early = SlowWebSocketClient::clientFrame(0x2, "early") +
                                 SlowWebSocketClient::clientFrame(0x1, "bird");
        QVERIFY(client.upgrade("/rdp/tcp", early));
        QVERIFY(m_rdp->waitConnection(2));
        QVERIFY(QTest::qWaitFor([&] { return m_rdp->received().size() >= 9; }, kWaitLimitMs));
        QCOMPARE(m_rdp->received(), QByteArray("earlybird"));

        client.socket().write(SlowWebSocketClient::clientFrame(0x2, " late"));
        QVERIFY(QTest::qWaitFor([&] { return m_rdp->received().size() >= 14; }, kWaitLimitMs));
        QCOMPARE(m_rdp->received(), QByteArray("earlybird late"));
    }

    void slowBrowserHoldsTheServiceBack()
    {
        BridgeRig &rig = bridge();
        SlowWebSocketClient client(rig.port());
        QVERIFY(client.upgrade("/rdp/tcp"));
        QVERIFY(m_rdp->waitConnection(2));
        QTcpSocket *service = m_rdp->latest();
        // The service's greeting is part of the stream the browser sees first.
        const qint64 greeting = 5;
        const qint64 total = 160 * kMiB;
        qint64 written = 0;
        // Writes 256 KiB chunks only while under 1 MiB is unwritten, and runs again on each
        // bytesWritten. The service therefore writes only as fast as the bridge takes its bytes.
        const auto feed = [&] {
            while (written < total && service->bytesToWrite() < kMiB) {
                const qsizetype size = qsizetype(std::min<qint64>(256 * 1024, total - written));
                service->write(streamBytes(written, size));
                written += size;
            }
        };
        QObject::connect(service, &QIODevice::bytesWritten, service, feed);
        feed();
        // Bytes the service's socket has already handed to the system.
        const auto handedOn = [&] { return written - service->bytesToWrite(); };

        // The browser reads nothing: the service may hand on only what the way can hold.
        qint64 previous = -1;
        // Waits until handedOn stays the same for 10 checks 20 ms apart, or gives up after 500
        // checks (10 s).
        for (int round = 0, steady = 0; round < 500 && steady < 10; ++round) {
            QTest::qWait(20);
            steady = handedOn() == previous ? steady + 1 : 0;
            previous = handedOn();
        }
        QVERIFY2(
            handedOn() <= inFlightBound(),
            qPrintable(
                u"%1 bytes on the way, at most %2 allowed"_s.arg(handedOn()).arg(inFlightBound())));
        QVERIFY(handedOn() < total);

        // A zero limit means an unbounded read buffer, so from here the client drains everything
        // the bridge has held back.
        client.socket().setReadBufferSize(0);
        // Starts at minus the greeting length so the first five payload bytes are checked against
        // "hello", even when split across messages. For example, a 3-byte first message skips 3
        // and leaves -2. The next message then skips 2, and its remaining bytes are checked from
        // stream offset 0.
        qint64 received = -greeting;
        bool intact = true;
        const bool complete = pumpUntil([&] {
            for (const SlowWebSocketClient::Message &message : client.readMessages()) {
                QByteArray payload = message.payload;
                if (received < 0) {
                    const qsizetype skip = qsizetype(std::min<qint64>(-received, payload.size()));
                    intact = intact && payload.first(skip) == QByteArray("hello").first(skip);
                    payload.remove(0, skip);
                    received += skip;
                }
                // Every message must be binary and match the stream at the offset where it lands.
                intact = intact && message.opcode == 0x2 &&
                         payload == streamBytes(received, payload.size());
                received += payload.size();
            }
            // Stops at the first mismatch instead of waiting out the limit.
            return received >= total || !intact;
        });
        QVERIFY(intact);
        QVERIFY(complete);
        QCOMPARE(received, total);
    }

    void slowServiceHoldsTheBrowserBack()
    {
        BridgeRig &rig = bridge();
        BrowserClient client;
        QVERIFY(client.open(rig.port(), u"/rdp/tcp"_s));
        QVERIFY(m_rdp->waitConnection(2));
        // With reading off, the service's 64 KiB read buffer fills and its side stops accepting
        // bytes, which must stop the browser too.
        m_rdp->setReading(false);
        qint64 received = 0;
        bool intact = true;
        m_rdp->setOnReceived([&](const QByteArray &bytes) {
            intact = intact && bytes == streamBytes(received, bytes.size());
            received += bytes.size();
        });

        const qint64 total = 160 * kMiB;
        const qsizetype messageSize = 64 * 1024;
        // A 64 KiB payload travels with a 14-byte masked frame header.
        const qint64 frameHeader = 14;
        qint64 written = 0;
        qint64 framed = 0;
        QWebSocket &socket = client.socket();
        const auto feed = [&] {
            while (written < total && socket.bytesToWrite() < kMiB) {
                socket.sendBinaryMessage(streamBytes(written, messageSize));
                written += messageSize;
                // 160 MiB is exactly 2560 messages of 64 KiB, so written ends at total and framed
                // at total plus 2560 × 14.
                framed += messageSize + frameHeader;
            }
        };
        QObject::connect(&socket, &QWebSocket::bytesWritten, &socket, feed);
        feed();
        const auto handedOn = [&] { return framed - socket.bytesToWrite(); };

        qint64 previous = -1;
        for (int round = 0, steady = 0; round < 500 && steady < 10; ++round) {
            QTest::qWait(20);
            steady = handedOn() == previous ? steady + 1 : 0;
            previous = handedOn();
        }
        QVERIFY2(
            handedOn() <= inFlightBound(),
            qPrintable(
                u"%1 bytes on the way, at most %2 allowed"_s.arg(handedOn()).arg(inFlightBound())));
        QVERIFY(handedOn() < total);

        // Turning reading on drains what each connection already holds, then readyRead handles the
        // rest.
        m_rdp->setReading(true);
        QVERIFY(pumpUntil([&] { return received >= total || !intact; }));
        QVERIFY(intact);
        QCOMPARE(received, total);
    }

    void serviceEndingClosesTheBrowserAfterItsLastBytes()
    {
        BridgeRig &rig = bridge();
        BrowserClient client;
        QVERIFY(client.open(rig.port(), u"/rdp/tcp"_s));
        QVERIFY(m_rdp->waitConnection(2));
        // All 3 MiB written before the disconnect must reach the browser, after "hello" and before
        // a normal close.
        const QByteArray last = randomBytes(3 * kMiB);
        m_rdp->latest()->write(last);
        m_rdp->latest()->disconnectFromHost();

        QVERIFY(client.waitClosed());
        QCOMPARE(client.socket().closeCode(), QWebSocketProtocol::CloseCodeNormal);
        QVERIFY(client.binary() == "hello" + last);
    }

    void browserEndingClosesTheService()
    {
        BridgeRig &rig = bridge();
        BrowserClient client;
        QVERIFY(client.open(rig.port(), u"/desktop/ws"_s));
        QVERIFY(m_vnc->waitConnection(2));
        // Twelve bytes is the VNC greeting. Waiting for it shows the relay is running before the
        // browser drops.
        QVERIFY(client.waitBinary(12));

        // abort drops the connection without a close handshake; the bridge must still close the
        // service side.
        client.socket().abort();

        QVERIFY(QTest::qWaitFor(
            [&] { return m_vnc->latest()->state() == QAbstractSocket::UnconnectedState; },
            kWaitLimitMs));
    }

    void aBrowserMessageOverTheLimitClosesTheRelay_data()
    {
        QTest::addColumn<quint64>("frameSize");
        // A 1 MiB frame sends the message in one frame. 4 KiB splits the 65537-byte message into
        // 17 frames, so the limit is checked on the whole message, not per frame.
        QTest::newRow("one frame") << quint64(1024 * 1024);
        QTest::newRow("many small frames") << quint64(4 * 1024);
    }

    void aBrowserMessageOverTheLimitClosesTheRelay()
    {
        QFETCH(quint64, frameSize);
        DesktopBridgeLimits limits;
        limits.relayMessageLimit = 64 * 1024;
        BridgeRig &rig = bridge(limits);
        BrowserClient client;
        client.socket().setOutgoingFrameSize(frameSize);
        QVERIFY(client.open(rig.port(), u"/rdp/tcp"_s));
        QVERIFY(m_rdp->waitConnection(2));

        // Exactly the limit is relayed in full. One byte more must close the browser with
        // TooMuchData and close the service.
        const QByteArray allowed = randomBytes(limits.relayMessageLimit);
        client.socket().sendBinaryMessage(allowed);
        QVERIFY(pumpUntil([&] { return m_rdp->receivedCount() >= allowed.size(); }));
        QVERIFY(m_rdp->received() == allowed);

        client.socket().sendBinaryMessage(randomBytes(limits.relayMessageLimit + 1));
        QVERIFY(client.waitClosed());
        QCOMPARE(client.socket().closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
        QVERIFY(QTest::qWaitFor(
            [&] { return m_rdp->latest()->state() == QAbstractSocket::UnconnectedState; },
            kWaitLimitMs));
        // No byte of the oversized message may reach the service.
        QCOMPARE(m_rdp->receivedCount(), allowed.size());
    }

    void relayHasNoIdleLimit()
    {
        BridgeRig &rig = bridge();
        BrowserClient client;
        QVERIFY(client.open(rig.port(), u"/desktop/ws"_s));
        QVERIFY(client.waitBinary(12));

        // Moves the manual clock a day ahead; the short wait lets any timer that reads it fire
        // first.
        rig.clock.advance(24h);
        QTest::qWait(50);
        client.socket().sendBinaryMessage("still here");

        // 12 greeting bytes plus the 10-byte echo of "still here".
        QVERIFY(client.waitBinary(22));
        QCOMPARE(client.binary(), QByteArray("RFB 003.008\nstill here"));
    }

    void disposeEndsRelays()
    {
        BridgeRig &rig = bridge();
        BrowserClient desktop;
        BrowserClient rdp;
        QVERIFY(desktop.open(rig.port(), u"/desktop/ws"_s));
        QVERIFY(rdp.open(rig.port(), u"/rdp/ws"_s));
        QVERIFY(m_vnc->waitConnection(2));
        QVERIFY(m_rdp->waitConnection(2));
        QVERIFY(desktop.waitBinary(12));

        // Dispose must close both browser sockets and both service connections of the two relays.
        rig.bridge().dispose();

        QVERIFY(desktop.waitClosed());
        QVERIFY(rdp.waitClosed());
        QVERIFY(QTest::qWaitFor(
            [&] {
                return m_vnc->latest()->state() == QAbstractSocket::UnconnectedState &&
                       m_rdp->latest()->state() == QAbstractSocket::UnconnectedState;
            },
            kWaitLimitMs));

        const int firstPort = rig.port();
        // After dispose, start listens again on a different port, and a new relay works there.
        rig.restart();
        QVERIFY(rig.port() != firstPort);
        BrowserClient again;
        QVERIFY(again.open(rig.port(), u"/desktop/ws"_s));
        QVERIFY(again.waitBinary(12));
    }
};

// Runs the tests with a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(TestDesktopBridgeRelay)
#include "tst_desktop_bridge_relay.moc"
