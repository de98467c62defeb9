/*
 * Exercises the desktop bridge's loopback HTTP front end by sending it raw requests and checking
 * the status, header fields and body that come back. Each test first calls bridge(), which builds
 * a new BridgeRig and can also start a VNC service that answers with an RFB greeting; get() and
 * exchange() then talk to that rig's port. cleanup() tears down both objects, so no rig or service
 * carries over between rows of a data-driven test. Tests about timing move rig.clock forward
 * instead of sleeping for real seconds. relayConnectTimesOut uses OneSlotListener to produce a
 * connection attempt that never completes.
 */
#include "remote/desktop_bridge.h"

#include "core/errors.h"
#include "remote/desktop_page.h"
#include "tst_desktop_bridge_rig.h"

#include <QSignalSpy>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The page tests use the enum as a QTest column, and QFETCH can only read it with this declaration
// in place.
Q_DECLARE_METATYPE(quorrel::remote::DesktopPageLanguage)

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::remote;
using namespace quorrel::test;
using namespace std::chrono_literals;

namespace {

// A loopback listener that never accepts and holds one connection in its queue at most: the
// first attempt connects, every later one waits unanswered, as behind a busy service.
class OneSlotListener
{
public:
    // Binding to port 0 lets the kernel choose a free loopback port, and getsockname then reads
    // back which one it chose.
    OneSlotListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        // If any step fails, m_port stays 0 and the destructor still closes the descriptor when
        // one was opened.
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            ::listen(m_fd, 0) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        // sin_port is stored in network byte order, so it is converted before being kept.
        m_port = ntohs(address.sin_port);
    }
    ~OneSlotListener()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// True when this system leaves a second attempt on a one-slot listener unanswered.
bool secondAttemptWaits()
{
    // The result is measured instead of assumed. If even the first connect fails within 2 s, this
    // returns false and the timeout test skips rather than fails. A second connect that succeeds
    // within 500 ms means this system answers extra attempts, so no connection would ever hang.
    OneSlotListener listener;
    QTcpSocket first;
    first.connectToHost(QHostAddress::LocalHost, quint16(listener.port()));
    if (!first.waitForConnected(2000))
        return false;
    first.abort();
    QTcpSocket second;
    second.connectToHost(QHostAddress::LocalHost, quint16(listener.port()));
    return !second.waitForConnected(500);
}

// Produces the exact bytes the health endpoint should send, with keys in a fixed order, so a byte
// comparison catches reordering. For example, (true, false, 5, false) gives
// {"gatewayEnabled":true,"browserEnabled":false,"port":5,"listening":false}.
QByteArray healthJson(bool gateway, bool browser, int port, bool listening)
{
    const auto flag = [](bool value) { return QByteArray(value ? "true" : "false"); };
    return "{\"gatewayEnabled\":" + flag(gateway) + ",\"browserEnabled\":" + flag(browser) +
           ",\"port\":" + QByteArray::number(port) + ",\"listening\":" + flag(listening) + "}";
}

} // namespace

class TestDesktopBridge : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeService> m_vnc;
    // Declared after m_vnc, so it is destroyed first and the bridge goes away before the service
    // it points at.
    std::unique_ptr<BridgeRig> m_rig;

    // A bridge whose VNC port is the stand-in's, or a closed one.
    BridgeRig &bridge(bool gateway, bool browser, int rdpPort, bool vncListening = true,
                      DesktopBridgeLimits limits = {})
    {
        // When vncListening is false, no service is created and the bridge is given a closed port
        // instead.
        if (vncListening)
            m_vnc = std::make_unique<FakeService>(
                FakeService::Options{QByteArray("RFB 003.008\n"), true});
        // This always overwrites the caller's vncPort, so only the other limits fields reach the
        // rig unchanged.
        limits.vncPort = vncListening ? m_vnc->port() : closedPort();
        m_rig = std::make_unique<BridgeRig>(limits);
        m_rig->configure(gateway, browser, rdpPort);
        return *m_rig;
    }

    // Uses m_rig, so bridge() must run before this. The Host field comes from the rig, and the
    // method defaults to GET.
    HttpAnswer get(const QByteArray &target, const QList<QByteArray> &fields = {},
                   const QByteArray &method = "GET")
    {
        return exchange(m_rig->port(), requestHead(method, target, m_rig->hostField(), {}, fields));
    }

private slots:
    // Resets the rig before the VNC service, matching the order of member destruction.
    void cleanup()
    {
        m_rig.reset();
        m_vnc.reset();
    }

    void startsOnLoopbackAndKeepsItsAddress()
    {
        BridgeRig &rig = bridge(true, true, closedPort());
        const QString address = rig.bridge().start();
        QVERIFY(address.startsWith(u"http://127.0.0.1:"_s));
        QVERIFY(rig.bridge().isRunning());
        // Calling start() on a bridge that is already running returns the same address and does
        // not rebind.
        QCOMPARE(rig.bridge().start(), address);
        QCOMPARE(get("/rdp/health").status, 200);
    }

    void nothingListensOnTheIpv6Loopback()
    {
        BridgeRig &rig = bridge(true, true, closedPort());
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHostIPv6, quint16(rig.port()));
        // The socket has to drop back to unconnected and report a real error, which shows the
        // attempt was refused rather than left hanging.
        QVERIFY(QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; },
                                kWaitLimitMs));
        QVERIFY(socket.error() != QAbstractSocket::UnknownSocketError);
    }

    // Builds the cross product of 7 hosts and 6 origins, 42 rows in total. A row admits only when
    // both its host and its origin admit, so for example "localhost, another site" expects 403.
    void admission_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("origin");
        QTest::addColumn<bool>("admitted");

        struct Case
        {
            const char *name;
            QByteArray value;
            bool admits;
        };
        const std::vector<Case> hosts = {
            {"127.0.0.1 with a port", "127.0.0.1:<port>", true},
            {"127.0.0.1 with another port", "127.0.0.1:1", true},
            {"localhost", "localhost", true},
            {"[::1]", "[::1]:<port>", false},
            {"a LAN address", "192.168.1.20:<port>", false},
            {"a name", "desk.example.dev", false},
            {"empty", "<empty>", false},
        };
        const QByteArray publicHost = BridgeRig::publicHost;
        const std::vector<Case> origins = {
            {"no origin", {}, true},
            {"a local page", "http://localhost:3000", true},
            {"the public host over https", "https://" + publicHost, true},
            {"the public host over http", "http://" + publicHost, false},
            {"another site", "https://other.example", false},
            {"null", "null", false},
        };
        for (const Case &host : hosts) {
            for (const Case &origin : origins) {
                const QByteArray name = QByteArray(host.name) + ", " + origin.name;
                QTest::newRow(name.constData())
                    << host.value << origin.value << (host.admits && origin.admits);
            }
        }
    }

    void admission()
    {
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, origin);
        QFETCH(bool, admitted);
        BridgeRig &rig = bridge(true, false, closedPort());
        host.replace("<port>", QByteArray::number(rig.port()));

        const HttpAnswer answer =
            exchange(rig.port(), requestHead("GET", "/rdp/health", host, origin));

        // Refusals carry an empty body, so nothing about the bridge's state leaks to a page that
        // was not admitted.
        QCOMPARE(answer.status, admitted ? 200 : 403);
        if (!admitted)
            QCOMPARE(answer.body, QByteArray());
    }

    void missingOrRepeatedFieldsAreRefused_data()
    {
        QTest::addColumn<QList<QByteArray>>("fields");
        QTest::newRow("two hosts") << QList<QByteArray>{"Host: 127.0.0.1", "Host: evil.example"};
        QTest::newRow("two origins") << QList<QByteArray>{
            "Host: localhost", "Origin: http://localhost", "Origin: https://evil.example"};
        QTest::newRow("no host") << QList<QByteArray>{};
    }

    // Passes an empty host and origin so that the Host and Origin fields come only from the row.
    // The "no host" row therefore sends a head without any Host.
    void missingOrRepeatedFieldsAreRefused()
    {
        QFETCH(QList<QByteArray>, fields);
        BridgeRig &rig = bridge(true, false, closedPort());
        const HttpAnswer answer =
            exchange(rig.port(), requestHead("GET", "/rdp/health", {}, {}, fields));
        QCOMPARE(answer.status, 403);
    }

    void healthKeepsItsKeyOrder_data()
    {
        QTest::addColumn<bool>("gateway");
        QTest::addColumn<bool>("browser");
        QTest::addColumn<bool>("rdpListening");
        QTest::newRow("all off") << false << false << false;
        QTest::newRow("gateway on, nothing listening") << true << false << false;
        QTest::newRow("all on, listening") << true << true << true;
    }

    void healthKeepsItsKeyOrder()
    {
        QFETCH(bool, gateway);
        QFETCH(bool, browser);
        QFETCH(bool, rdpListening);
        // Lives for the whole test so its port really listens while the health answer is produced.
        FakeService rdp({});
        const int rdpPort = rdpListening ? rdp.port() : closedPort();
        bridge(gateway, browser, rdpPort);

        // Uses DELETE with a query string to show that health answers whatever the method is and
        // ignores the query.
        const HttpAnswer answer = get("/rdp/health?lang=en", {}, "DELETE");

        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.field("Content-Type"), QByteArray("application/json; charset=utf-8"));
        QCOMPARE(answer.body, healthJson(gateway, browser, rdpPort, rdpListening));
    }

    void arm_data()
    {
        QTest::addColumn<bool>("gateway");
        QTest::addColumn<bool>("vncListening");
        QTest::addColumn<bool>("rdpListening");
        QTest::addColumn<bool>("browserAfter");
        QTest::addColumn<QByteArray>("json");
        // Gateway on plus either service listening turns browser access on. With the gateway off
        // it stays off even though both services listen. The message depends only on whether VNC
        // is ready.
        QTest::newRow("VNC only turns browser access on")
            << true << true << false << true
            << QByteArray(R"({"vnc":true,"rdp":false,"message":"Desktop ist bereit."})");
        QTest::newRow("RDP only turns browser access on")
            << true << false << true << true
            << QByteArray(
                   R"({"vnc":false,"rdp":true,"message":"Desktop-Dienst ist noch nicht bereit."})");
        QTest::newRow("nothing listening leaves it off")
            << true << false << false << false
            << QByteArray(
                   R"({"vnc":false,"rdp":false,"message":"Desktop-Dienst ist noch nicht bereit."})");
        QTest::newRow("gateway off leaves it off")
            << false << true << true << false
            << QByteArray(R"({"vnc":true,"rdp":true,"message":"Desktop ist bereit."})");
    }

    void arm()
    {
        QFETCH(bool, gateway);
        QFETCH(bool, vncListening);
        QFETCH(bool, rdpListening);
        QFETCH(bool, browserAfter);
        QFETCH(QByteArray, json);
        FakeService rdp({});
        // The browser flag starts false, so browserAfter shows what arming alone changed.
        BridgeRig &rig =
            bridge(gateway, false, rdpListening ? rdp.port() : closedPort(), vncListening);

        // A body the bridge does not read must not cost the answer.
        const HttpAnswer answer =
            exchange(rig.port(), requestHead("POST", "/rdp/arm", rig.hostField(),
                                             "http://localhost:3000", {"Content-Length: 2"}) +
                                     "{}");

        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.field("Content-Type"), QByteArray("application/json; charset=utf-8"));
        QCOMPARE(answer.body, json);
        QCOMPARE(rig.settings().browserEnabled(), browserAfter);
        // Checks the persisted preference as well as the settings object, so arming has to write
        // through.
        QCOMPARE(rig.preferences().boolean(QString(kRdpBrowserEnabledKey)), browserAfter);
    }

    void armWantsPost_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::newRow("GET") << QByteArray("GET");
        QTest::newRow("PUT") << QByteArray("PUT");
        // Matching on the method is case-sensitive: lowercase "post" gets 405 and leaves browser
        // access off.
        QTest::newRow("post in lower case") << QByteArray("post");
    }

    void armWantsPost()
    {
        QFETCH(QByteArray, method);
        BridgeRig &rig = bridge(true, false, closedPort());
        const HttpAnswer answer = get("/rdp/arm", {}, method);
        QCOMPARE(answer.status, 405);
        QCOMPARE(answer.body, QByteArray());
        QVERIFY(!rig.settings().browserEnabled());
    }

    void otherPathsAreNotFound_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("root") << QByteArray("/");
        QTest::newRow("trailing slash") << QByteArray("/rdp/");
        QTest::newRow("near miss") << QByteArray("/rdp/healthz");
        QTest::newRow("desktop") << QByteArray("/desktop");
        // Routing looks at the path alone. A query that mentions /rdp, a trailing slash or an
        // extra suffix all get 404 with no body.
        QTest::newRow("query on another path") << QByteArray("/x?path=/rdp");
    }

    void otherPathsAreNotFound()
    {
        QFETCH(QByteArray, target);
        bridge(true, true, closedPort());
        const HttpAnswer answer = get(target);
        QCOMPARE(answer.status, 404);
        QCOMPARE(answer.body, QByteArray());
    }

    // With the gateway off, the page still answers, but with 404 and an HTML explanation. Health
    // keeps working and the desktop relay is refused.
    void gatewayOff()
    {
        bridge(false, true, closedPort());

        const HttpAnswer page = get("/rdp");
        QCOMPARE(page.status, 404);
        QCOMPARE(page.field("Content-Type"), QByteArray("text/html; charset=utf-8"));
        QCOMPARE(page.body, desktopGatewayOffPage());

        QCOMPARE(get("/rdp/health").status, 200);
        QCOMPARE(get("/desktop/ws", upgradeFields()).status, 403);
    }

    void page_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("acceptLanguage");
        QTest::addColumn<bool>("vncListening");
        QTest::addColumn<DesktopPageLanguage>("language");
        // A supported lang parameter overrides Accept-Language. An unsupported one, such as fr,
        // gives English even when the header asks for German. Without a parameter, the first
        // listed language decides, so fr-CH ahead of de gives English.
        QTest::newRow("lang=de over English")
            << QByteArray("/rdp?lang=de") << QByteArray("en-US,en") << true
            << DesktopPageLanguage::German;
        QTest::newRow("lang=fr") << QByteArray("/rdp?lang=fr") << QByteArray("de") << false
                                 << DesktopPageLanguage::English;
        QTest::newRow("Swiss French before German")
            << QByteArray("/rdp") << QByteArray("fr-CH, de;q=0.8") << true
            << DesktopPageLanguage::English;
        QTest::newRow("German header")
            << QByteArray("/rdp") << QByteArray("de-DE") << false << DesktopPageLanguage::German;
    }

    void page()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, acceptLanguage);
        QFETCH(bool, vncListening);
        QFETCH(DesktopPageLanguage, language);
        const int rdpPort = closedPort();
        bridge(true, false, rdpPort, vncListening);

        const HttpAnswer answer = get(target, {"Accept-Language: " + acceptLanguage});

        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.field("Content-Type"), QByteArray("text/html; charset=utf-8"));
        // The expected page comes from the same desktopPage function, fed the VNC state and RDP
        // port. This checks what the bridge passes in, not the page's contents.
        const DesktopPage expected = desktopPage(language, {vncListening, false, rdpPort});
        QVERIFY(answer.hasField("Content-Security-Policy"));
        QCOMPARE(answer.field("Content-Security-Policy"), expected.contentSecurityPolicy);
        QCOMPARE(answer.body, expected.html);
    }

    void relayRefusals_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("gateway");
        QTest::addColumn<bool>("browser");
        QTest::addColumn<bool>("serviceListening");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        const QByteArray desktopOff = "Desktop-Dienst ist nicht aktiv.";
        const QByteArray webClientOff = "RDP-Webclient ist nicht aktiv.";
        const QByteArray rdpOff = "RDP-Dienst ist nicht aktiv.";
        // The desktop relay answers 403 with no body when the gateway or browser access is off,
        // and 409 with text when VNC is down. The RDP relays always answer 409 with their own
        // text.
        QTest::newRow("desktop, gateway off")
            << QByteArray("/desktop/ws") << false << true << true << 403 << QByteArray();
        QTest::newRow("desktop, browser off")
            << QByteArray("/desktop/ws") << true << false << true << 403 << QByteArray();
        QTest::newRow("desktop, no VNC")
            << QByteArray("/desktop/ws") << true << true << false << 409 << desktopOff;
        QTest::newRow("rdp ws, no RDP")
            << QByteArray("/rdp/ws") << true << true << false << 409 << webClientOff;
        QTest::newRow("rdp ws, browser off")
            << QByteArray("/rdp/ws") << true << false << true << 409 << webClientOff;
        QTest::newRow("rdp ws, gateway off")
            << QByteArray("/rdp/ws") << false << true << true << 409 << webClientOff;
        QTest::newRow("rdp tcp, no RDP")
            << QByteArray("/rdp/tcp") << true << true << false << 409 << rdpOff;
        QTest::newRow("rdp tcp, browser off")
            << QByteArray("/rdp/tcp") << true << false << true << 409 << rdpOff;
    }

    void relayRefusals()
    {
        QFETCH(QByteArray, path);
        QFETCH(bool, gateway);
        QFETCH(bool, browser);
        QFETCH(bool, serviceListening);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        FakeService rdp({});
        // serviceListening controls both services at once: the RDP port and whether a VNC service
        // is started.
        bridge(gateway, browser, serviceListening ? rdp.port() : closedPort(), serviceListening);

        const HttpAnswer answer = get(path, upgradeFields());

        QCOMPARE(answer.status, status);
        QCOMPARE(answer.body, body);
        if (!body.isEmpty())
            QCOMPARE(answer.field("Content-Type"), QByteArray("text/plain; charset=utf-8"));
    }

    void relayPathWithoutUpgradeFails_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("desktop") << QByteArray("/desktop/ws");
        QTest::newRow("rdp ws") << QByteArray("/rdp/ws");
        QTest::newRow("rdp tcp") << QByteArray("/rdp/tcp");
    }

    // Both services listen here, so the 502 can only come from the missing upgrade fields.
    void relayPathWithoutUpgradeFails()
    {
        QFETCH(QByteArray, path);
        FakeService rdp({});
        bridge(true, true, rdp.port());

        const HttpAnswer answer = get(path);

        QCOMPARE(answer.status, 502);
        QCOMPARE(answer.body, QByteArray("Desktop-Dienst ist nicht verfügbar."));
    }

    void relayConnectTimesOut()
    {
        if (!secondAttemptWaits())
            QSKIP("This system answers every attempt on a full listener; no connection waits.");
        OneSlotListener rdp;
        DesktopBridgeLimits limits;
        // Only the connection may run out of time here, not the probe before it.
        limits.probeLimit = 1h;
        BridgeRig &rig = bridge(true, true, rdp.port(), true, limits);
        RawClient client(rig.port());
        QVERIFY(client.waitConnected());
        client.send(requestHead("GET", "/rdp/tcp", rig.hostField(), {}, upgradeFields()));

        // Real time for the probe and the attempt, then the clock runs past the limit.
        for (int step = 0; step < 40 && client.isOpen(); ++step) {
            QTest::qWait(25);
            rig.clock.advance(500ms);
        }
        QVERIFY(client.waitClosed());

        const HttpAnswer answer = parseAnswer(client.received());
        QCOMPARE(answer.status, 502);
        QCOMPARE(answer.body, QByteArray("Desktop-Dienst ist nicht verfügbar."));
    }

    void malformedHeadFails()
    {
        BridgeRig &rig = bridge(true, true, closedPort());
        // A request line the bridge cannot parse gets 502, not 400.
        const HttpAnswer answer = exchange(rig.port(), "NOT A REQUEST\r\nHost: localhost\r\n\r\n");
        QCOMPARE(answer.status, 502);
    }

    void headOverItsLimitIsClosed()
    {
        BridgeRig &rig = bridge(true, true, closedPort());
        RawClient client(rig.port());
        QVERIFY(client.waitConnected());
        // Sends more than 16 KiB and never ends the head, so the limit is reached before any blank
        // line. The bridge closes the connection without answering.
        client.send("GET /rdp/health HTTP/1.1\r\nHost: localhost\r\nX-Filler: " +
                    QByteArray(16 * 1024, 'a'));
        QVERIFY(client.waitClosed());
        QCOMPARE(client.received(), QByteArray());
    }

    void headJustWithinItsLimitIsAnswered()
    {
        BridgeRig &rig = bridge(true, true, closedPort());
        const QByteArray start = "GET /rdp/health HTTP/1.1\r\nHost: localhost\r\nX-Filler: ";
        const QByteArray end = "\r\n\r\n";
        // Pads the filler so the whole head, terminator included, is exactly 16384 bytes. The
        // limit therefore includes that size.
        const QByteArray head =
            start + QByteArray(16 * 1024 - start.size() - end.size(), 'a') + end;
        QCOMPARE(head.size(), 16 * 1024);
        QCOMPARE(exchange(rig.port(), head).status, 200);
    }

    void slowHeadIsClosedAfterTenSeconds()
    {
        BridgeRig &rig = bridge(true, true, closedPort());
        RawClient slow(rig.port());
        RawClient patient(rig.port());
        QVERIFY(slow.waitConnected());
        QVERIFY(patient.waitConnected());
        slow.send("GET /rdp/health HTTP/1.1\r\nHost: local");
        patient.send("GET /rdp/health HTTP/1.1\r\nHost: local");
        // Gives the bridge time to read both partial heads at the same clock time before the clock
        // moves.
        QTest::qWait(50);

        // At 9.9 s the patient client completes "Host: localhost" and gets 200. The slow one stays
        // open until the clock reaches 10.0 s, then is closed with nothing sent.
        rig.clock.advance(9900ms);
        patient.send("host\r\n\r\n");
        QVERIFY(patient.waitClosed());
        QCOMPARE(parseAnswer(patient.received()).status, 200);
        QVERIFY(slow.isOpen());

        rig.clock.advance(100ms);
        QVERIFY(slow.waitClosed());
        QCOMPARE(slow.received(), QByteArray());
    }

    void headRequestHasNoBody()
    {
        bridge(true, true, closedPort());
        const HttpAnswer answer = get("/rdp/health", {}, "HEAD");
        QCOMPARE(answer.status, 200);
        // HEAD reports the length the GET body would have but sends no body.
        QVERIFY(answer.field("Content-Length").toInt() > 0);
        QCOMPARE(answer.body, QByteArray());
    }

    void disposeClosesAndStartBindsANewPort()
    {
        BridgeRig &rig = bridge(true, true, closedPort());
        const int firstPort = rig.port();
        RawClient waiting(firstPort);
        QVERIFY(waiting.waitConnected());
        // A partial head keeps this connection waiting, so dispose has to close connections that
        // are still open, not just the listener.
        waiting.send("GET /rdp/health HTTP/1.1\r\n");

        rig.bridge().dispose();
        QVERIFY(!rig.bridge().isRunning());
        QVERIFY(waiting.waitClosed());
        // A second dispose on a bridge that is already stopped must be harmless.
        rig.bridge().dispose();

        rig.restart();
        QVERIFY(rig.bridge().isRunning());
        QVERIFY(rig.port() != firstPort);
        QCOMPARE(get("/rdp/health").status, 200);
        // Nothing answers on the old port after the restart: the attempt closes and receives
        // nothing.
        RawClient old(firstPort);
        QVERIFY(old.waitClosed());
        QVERIFY(old.received().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDesktopBridge)
#include "tst_desktop_bridge.moc"
