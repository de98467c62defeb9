/*
 * Tests RdpGatewaySettings, which keeps an RDP port and two switches, gateway and browser, in a
 * preferences store, and also tests its portIsListening probe. Coroutines are run either through
 * runTask or by holding the task and spinning the event loop with settles. MemoryPreferencesStore
 * counts reads and writes, so each test can prove exactly what initialisation and the setters
 * store. closedPort supplies a port that refuses connections, and FullBacklogListener supplies one
 * whose connects go unanswered, so both the refusal path and the time limit of the probe can be
 * driven. ManualClock lets that limit be stepped exactly.
 */
#include "remote/rdp_gateway_settings.h"

#include "core/platform/clock.h"

#include "support/coro_test.h"
#include "support/manual_clock.h"
#include "support/memory_preferences_store.h"

#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::remote;
using namespace quorrel::test;
using namespace std::chrono_literals;

namespace {

// A loopback port on which nothing listens (a port the system just handed out and took back).
int closedPort()
{
    // Port 0 asks the system for a free port. On failure 0 is returned, which the tests reject
    // with port > 0.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    const int port = server.serverPort();
    // Closing releases the port, so a later connect to it is refused instead of accepted.
    server.close();
    return port;
}

// A loopback listener that never accepts, with its queue filled, so the next connection
// attempt is dropped without an answer as a filtering firewall does.
class FullBacklogListener
{
public:
    FullBacklogListener()
    {
        // A raw socket is used so that nothing ever calls accept on it.
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system choose, and getsockname below reads back the real port.
        address.sin_port = 0;
        socklen_t length = sizeof(address);
        // A failure at any step leaves m_port at 0, which the tests reject.
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), length) != 0
            || ::listen(m_fd, 0) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~FullBacklogListener()
    {
        // The filler connections are closed before the listening socket itself.
        m_fillers.clear();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    int port() const { return m_port; }

    // Connects until one connection is left without an answer (at most eight tries).
    bool fill()
    {
        // Each connect that succeeds stays queued behind the listener, which never accepts it, so
        // the queue fills up.
        for (int attempt = 0; attempt < 8; ++attempt) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, quint16(m_port));
            // Each try waits at most 500 ms, and the first unanswered attempt ends the loop.
            const bool connected = socket->waitForConnected(500);
            m_fillers.push_back(std::move(socket));
            // Unanswered rather than refused: the queue is full.
            if (!connected)
                return m_fillers.back()->error() == QAbstractSocket::SocketTimeoutError;
        }
        // Eight answered connects mean the queue never filled. The caller then fails its check
        // instead of waiting on a port that still answers.
        return false;
    }

private:
    int m_fd = -1;
    int m_port = 0;
    // These sockets are kept alive so their queued connections go on occupying the backlog.
    std::vector<std::unique_ptr<QTcpSocket>> m_fillers;
};

// Lets the task run on the event loop until it ends or the bounded wait is over.
template<typename T>
bool settles(const std::optional<T> &result, std::chrono::milliseconds limit = 5s)
{
    // qWaitFor spins the event loop, so socket and timer events can resume the coroutine. It
    // returns false if the limit passes first.
    return QTest::qWaitFor([&] { return result.has_value(); }, int(limit.count()));
}

} // namespace

class TestRdpGatewaySettings : public QObject
{
    Q_OBJECT

    MemoryPreferencesStore m_preferences;
    // The real clock, for tests that never step time.
    core::SystemClock m_clock;

    // Awaits initialize so stored or default values are loaded before the test reads them.
    std::unique_ptr<RdpGatewaySettings> initialized(bool gatewayDefault = false)
    {
        auto settings = std::make_unique<RdpGatewaySettings>(m_preferences, m_clock);
        runTask(settings->initialize(gatewayDefault));
        return settings;
    }

    // Stores a port and both flags so that initialisation writes nothing.
    void presetAll(int port, bool gateway, bool browser)
    {
        m_preferences.presetInteger(QString(kRdpGatewayPortKey), port);
        m_preferences.presetBoolean(QString(kRdpGatewayEnabledKey), gateway);
        m_preferences.presetBoolean(QString(kRdpBrowserEnabledKey), browser);
    }

private slots:
    // A fresh store, so read and write counts start at zero in each test.
    void init() { m_preferences = MemoryPreferencesStore(); }

    void startsClosedOnTheDefaultPort()
    {
        RdpGatewaySettings settings(m_preferences, m_clock);
        // Before initialize, the defaults are port 3389 with both switches off, and the store is
        // never read.
        QCOMPARE(settings.port(), 3389);
        QVERIFY(!settings.gatewayEnabled());
        QVERIFY(!settings.browserEnabled());
        QCOMPARE(m_preferences.readCount(), 0);
    }

    void firstStart_data()
    {
        QTest::addColumn<bool>("workspaceMode");
        QTest::newRow("workspace mode") << true;
        QTest::newRow("local mode") << false;
    }

    void firstStart()
    {
        QFETCH(bool, workspaceMode);
        RdpGatewaySettings settings(m_preferences, m_clock);
        QSignalSpy changes(&settings, &RdpGatewaySettings::changed);

        QVERIFY(runTask(settings.initialize(workspaceMode)));

        QCOMPARE(settings.gatewayEnabled(), workspaceMode);
        // A first start stores the gateway flag equal to the mode and stores port 3389, but leaves
        // the browser key unwritten.
        QCOMPARE(m_preferences.boolean(QString(kRdpGatewayEnabledKey)), std::optional<bool>(workspaceMode));
        QCOMPARE(settings.port(), 3389);
        QCOMPARE(m_preferences.integer(QString(kRdpGatewayPortKey)), std::optional<qint64>(3389));
        QVERIFY(!settings.browserEnabled());
        QVERIFY(!m_preferences.contains(QString(kRdpBrowserEnabledKey)));
        // The whole first initialisation emits changed once.
        QCOMPARE(changes.count(), 1);

        // The next start keeps what the first one stored, whatever the mode says now.
        const int writes = m_preferences.writeCount();
        const auto next = initialized(!workspaceMode);
        QCOMPARE(next->gatewayEnabled(), workspaceMode);
        QCOMPARE(m_preferences.writeCount(), writes);
    }

    void storedPort_data()
    {
        QTest::addColumn<QByteArray>("storedJson");
        QTest::addColumn<int>("expected");
        // A port outside 1..65535, or one that is not a JSON integer, falls back to 3389. The
        // bounds 1 and 65535 are kept as stored.
        QTest::newRow("0") << QByteArray("0") << 3389;
        QTest::newRow("70000") << QByteArray("70000") << 3389;
        QTest::newRow("65536") << QByteArray("65536") << 3389;
        QTest::newRow("-1") << QByteArray("-1") << 3389;
        QTest::newRow("a text") << QByteArray("\"3390\"") << 3389;
        QTest::newRow("1") << QByteArray("1") << 1;
        QTest::newRow("65535") << QByteArray("65535") << 65535;
        QTest::newRow("3390") << QByteArray("3390") << 3390;
    }

    void storedPort()
    {
        QFETCH(QByteArray, storedJson);
        m_preferences.presetRawJson(QString(kRdpGatewayPortKey), storedJson);
        m_preferences.presetBoolean(QString(kRdpGatewayEnabledKey), false);
        // A snapshot of the store, to prove below that the stored JSON is left untouched.
        const QByteArray before = m_preferences.toJson();

        const auto settings = initialized();

        QTEST(settings->port(), "expected");
        // What was stored stays, even where it is not used.
        QCOMPARE(m_preferences.toJson(), before);
        QCOMPARE(m_preferences.writeCount(), 0);
    }

    void storedFlags_data()
    {
        QTest::addColumn<QByteArray>("gatewayJson");
        QTest::addColumn<QByteArray>("browserJson");
        QTest::addColumn<bool>("gateway");
        QTest::addColumn<bool>("browser");
        QTest::newRow("both on") << QByteArray("true") << QByteArray("true") << true << true;
        // Any stored value that is not a JSON boolean reads as false, and an absent browser key
        // reads as false too.
        QTest::newRow("stored off beats the default")
            << QByteArray("false") << QByteArray() << false << false;
        QTest::newRow("mistyped gateway") << QByteArray("\"true\"") << QByteArray("true") << false
                                          << true;
        QTest::newRow("mistyped browser") << QByteArray("true") << QByteArray("1") << true << false;
        QTest::newRow("null gateway") << QByteArray("null") << QByteArray() << false << false;
    }

    void storedFlags()
    {
        QFETCH(QByteArray, gatewayJson);
        QFETCH(QByteArray, browserJson);
        m_preferences.presetInteger(QString(kRdpGatewayPortKey), 3390);
        m_preferences.presetRawJson(QString(kRdpGatewayEnabledKey), gatewayJson);
        // An empty browserJson means the browser key is not stored at all.
        if (!browserJson.isEmpty())
            m_preferences.presetRawJson(QString(kRdpBrowserEnabledKey), browserJson);

        // The default true must not win over a stored key, readable or not.
        const auto settings = initialized(true);

        QTEST(settings->gatewayEnabled(), "gateway");
        QTEST(settings->browserEnabled(), "browser");
        QCOMPARE(m_preferences.writeCount(), 0);
    }

    void switchOnIsRefusedWhileNothingListens_data()
    {
        QTest::addColumn<bool>("browserSwitch");
        QTest::newRow("gateway") << false;
        QTest::newRow("browser") << true;
    }

    void switchOnIsRefusedWhileNothingListens()
    {
        QFETCH(bool, browserSwitch);
        // Nothing listens here, so the probe made before switching on fails.
        const int port = closedPort();
        QVERIFY(port > 0);
        presetAll(port, false, false);
        const auto settings = initialized();
        QSignalSpy changes(settings.get(), &RdpGatewaySettings::changed);

        const bool accepted = runTask(browserSwitch ? settings->setBrowserEnabled(true)
                                                    : settings->setGatewayEnabled(true));

        // A refusal changes nothing: no flag, no signal and no write.
        QVERIFY(!accepted);
        QVERIFY(!settings->gatewayEnabled());
        QVERIFY(!settings->browserEnabled());
        QCOMPARE(changes.count(), 0);
        QCOMPARE(m_preferences.writeCount(), 0);
    }

    void switchingOffNeedsNoListener_data() { switchOnIsRefusedWhileNothingListens_data(); }

    void switchingOffNeedsNoListener()
    {
        QFETCH(bool, browserSwitch);
        const int port = closedPort();
        // Both switches are on over a closed port, to show that switching off makes no probe.
        presetAll(port, true, true);
        const auto settings = initialized();
        QSignalSpy changes(settings.get(), &RdpGatewaySettings::changed);

        QVERIFY(runTask(browserSwitch ? settings->setBrowserEnabled(false)
                                      : settings->setGatewayEnabled(false)));

        const QString key = browserSwitch ? QString(kRdpBrowserEnabledKey)
                                          : QString(kRdpGatewayEnabledKey);
        QCOMPARE(m_preferences.boolean(key), std::optional<bool>(false));
        // The switches are independent.
        QCOMPARE(settings->gatewayEnabled(), browserSwitch);
        QCOMPARE(settings->browserEnabled(), !browserSwitch);
        // Switching off emits one signal and makes one write.
        QCOMPARE(changes.count(), 1);
        QCOMPARE(m_preferences.writeCount(), 1);
    }

    void switchOnWithAListener_data() { switchOnIsRefusedWhileNothingListens_data(); }

    void switchOnWithAListener()
    {
        QFETCH(bool, browserSwitch);
        QTcpServer rdp;
        QVERIFY(rdp.listen(QHostAddress::LocalHost, 0));
        // rdp listens on this port, so the probe succeeds.
        presetAll(rdp.serverPort(), false, false);
        const auto settings = initialized();
        const QString key = browserSwitch ? QString(kRdpBrowserEnabledKey)
                                          : QString(kRdpGatewayEnabledKey);
        QStringList seen;
        connect(settings.get(), &RdpGatewaySettings::changed, this, [&] {
            const bool flag = browserSwitch ? settings->browserEnabled() : settings->gatewayEnabled();
            // Records the in-memory flag and the stored value at the moment the signal fires. For
            // example, "1/0" means the flag is on while the store still holds false.
            seen << QString::number(flag) + u'/' + QString::number(*m_preferences.boolean(key));
        });
        const auto turnOn = [&] {
            return browserSwitch ? settings->setBrowserEnabled(true)
                                 : settings->setGatewayEnabled(true);
        };

        QVERIFY(runTask(turnOn()));
        // Listeners see the value before it is stored.
        QCOMPARE(seen, QStringList{u"1/0"_s});
        QCOMPARE(m_preferences.boolean(key), std::optional<bool>(true));
        QCOMPARE(m_preferences.writeCount(), 1);

        // Already on: true, and nothing happens.
        QVERIFY(runTask(turnOn()));
        QCOMPARE(seen.count(), 1);
        QCOMPARE(m_preferences.writeCount(), 1);
    }

    void setPort_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("writes");
        // Invalid ports and the current port keep 3390 and write nothing. A different valid port
        // is written once and emits changed once.
        QTest::newRow("the same port") << 3390 << 3390 << 0;
        QTest::newRow("0") << 0 << 3390 << 0;
        QTest::newRow("65536") << 65536 << 3390 << 0;
        QTest::newRow("-3389") << -3389 << 3390 << 0;
        QTest::newRow("another port") << 3391 << 3391 << 1;
        QTest::newRow("65535") << 65535 << 65535 << 1;
    }

    void setPort()
    {
        QFETCH(int, port);
        QFETCH(int, writes);
        // Both flags on over a closed port: a port change must neither probe nor touch them.
        presetAll(3390, true, true);
        const auto settings = initialized();
        QSignalSpy changes(settings.get(), &RdpGatewaySettings::changed);

        QVERIFY(runTask(settings->setPort(port)));

        QTEST(settings->port(), "expected");
        QTEST(int(*m_preferences.integer(QString(kRdpGatewayPortKey))), "expected");
        QCOMPARE(m_preferences.writeCount(), writes);
        // Each write comes with exactly one changed signal.
        QCOMPARE(int(changes.count()), writes);
        QVERIFY(settings->gatewayEnabled());
        QVERIFY(settings->browserEnabled());
    }

    void armingSkipsTheProbe()
    {
        // Gateway on and browser off, over a closed port.
        presetAll(closedPort(), true, false);
        const auto settings = initialized();
        QSignalSpy changes(settings.get(), &RdpGatewaySettings::changed);

        // Succeeds although nothing listens, which shows armBrowserAccess turns the browser switch
        // on without probing.
        QVERIFY(runTask(settings->armBrowserAccess()));
        QVERIFY(settings->browserEnabled());
        QCOMPARE(m_preferences.boolean(QString(kRdpBrowserEnabledKey)), std::optional<bool>(true));
        QCOMPARE(changes.count(), 1);

        // A second arm is a no-op: no new signal and no new write.
        QVERIFY(runTask(settings->armBrowserAccess()));
        QCOMPARE(changes.count(), 1);
        QCOMPARE(m_preferences.writeCount(), 1);
    }

    void probeFindsAListener()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        // Uses the probe overload without a clock argument.
        QVERIFY(runTask(RdpGatewaySettings::portIsListening(server.serverPort())));
        // It really connected.
        QVERIFY(server.hasPendingConnections() || server.waitForNewConnection(2000));
    }

    void probeOfAClosedPortAnswersAtOnce()
    {
        const int port = closedPort();
        QVERIFY(port > 0);
        // The manual clock never runs out: only the refusal can end the probe.
        ManualClock clock;
        std::optional<bool> result;
        // Named, so its captures outlive the coroutine's suspensions.
        const auto body = [&]() -> QCoro::Task<> {
            result = co_await RdpGatewaySettings::portIsListening(port, clock);
        };
        // The task starts at once, and result is filled when the probe ends.
        auto probe = body();
        QVERIFY(settles(result));
        QCOMPARE(*result, false);
        // A refusal leaves no timer running.
        QCOMPARE(clock.activeTimerCount(), 0);
    }

    void probeSkipsPortsOutOfRange_data()
    {
        QTest::addColumn<int>("port");
        QTest::newRow("0") << 0;
        QTest::newRow("-1") << -1;
        QTest::newRow("65536") << 65536;
    }

    void probeSkipsPortsOutOfRange()
    {
        QFETCH(int, port);
        ManualClock clock;
        // No attempt, no timer: the task is done before it returns.
        std::optional<bool> result;
        // Named, so its captures outlive the coroutine's suspensions.
        const auto body = [&]() -> QCoro::Task<> {
            result = co_await RdpGatewaySettings::portIsListening(port, clock);
        };
        auto probe = body();
        // The result is already set on the next line, so an out-of-range port finishes without
        // ever suspending.
        QCOMPARE(*result, false);
        // No timer was ever started.
        QCOMPARE(clock.activeTimerCount(), 0);
    }

    void droppedConnectionEndsAtTheLimit()
    {
        FullBacklogListener listener;
        QVERIFY(listener.port() > 0);
        // With the queue full, the probe's connect goes unanswered.
        QVERIFY(listener.fill());

        ManualClock clock;
        std::optional<bool> result;
        const int port = listener.port();
        const auto body = [&]() -> QCoro::Task<> {
            result = co_await RdpGatewaySettings::portIsListening(port, clock);
        };
        auto probe = body();
        // Real events run but manual time stands still, so the probe is still waiting.
        processEventsFor(100ms);
        QVERIFY(!result.has_value());
        // The default limit is 400 ms. At 399 ms the probe still waits, and one more millisecond
        // ends it with false.
        clock.advance(399ms);
        processEventsFor(20ms);
        QVERIFY(!result.has_value());
        clock.advance(1ms);
        QVERIFY(settles(result));
        QCOMPARE(*result, false);
    }

    void droppedConnectionOnTheSystemClock()
    {
        FullBacklogListener listener;
        QVERIFY(listener.port() > 0);
        QVERIFY(listener.fill());
        // Uses the real clock. The probe's own limit has to end the wait well inside runTask's 5 s
        // bound.
        QVERIFY(!runTask(RdpGatewaySettings::portIsListening(listener.port()), 5s));
    }

    void switchOnOverADroppedPortIsRefused()
    {
        FullBacklogListener listener;
        QVERIFY(listener.fill());
        presetAll(listener.port(), false, false);
        ManualClock clock;
        // Passes a 250 ms probe limit to the constructor in place of the default.
        RdpGatewaySettings settings(m_preferences, clock, 250ms);
        runTask(settings.initialize(false));

        std::optional<bool> accepted;
        const auto body = [&]() -> QCoro::Task<> {
            accepted = co_await settings.setGatewayEnabled(true);
        };
        auto change = body();
        // The probe is pending, so accepted is still unset.
        processEventsFor(50ms);
        QVERIFY(!accepted.has_value());
        // The limit is the constructor's.
        clock.advance(250ms);
        QVERIFY(settles(accepted));
        QCOMPARE(*accepted, false);
        QVERIFY(!settings.gatewayEnabled());
        // The refused switch writes nothing to the store.
        QCOMPARE(m_preferences.writeCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestRdpGatewaySettings)
#include "tst_rdp_gateway_settings.moc"
