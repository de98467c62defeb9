// A real browser on the web desktop page: headless Chromium opens "/rdp" of a running desktop
// bridge, connects, and its VNC client reaches an X server through the bridge's relay.

#include "remote/desktop_bridge.h"
#include "remote/rdp_gateway_settings.h"
#include "remote/remote_development_config.h"

#include "core/platform/clock.h"
#include "core/platform/platform_info.h"

#include "support/coro_test.h"
#include "support/memory_preferences_store.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::remote;
using namespace quorrel::test;
using namespace std::chrono_literals;

namespace {

// Bounds each wait for Xvfb, x11vnc and Chromium to come up.
constexpr int kStartLimitMs = 20000;
// Bounds each single DevTools exchange and each page poll.
constexpr int kCallLimitMs = 15000;
// The page arms, loads and connects; a slow machine needs a while, the test no timing.
constexpr int kConnectLimitMs = 30000;

// Listens on port 0 so the system picks a port, and returns that number after the server closes.
// Returns 0 if listening fails.
int freeLoopbackPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

// One connect attempt bounded by 500 ms, so the caller can poll it inside a longer wait.
bool portAnswers(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    return socket.waitForConnected(500);
}

// Ends a child: politely, then by force; each wait bounded.
void stopProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// A client of Chromium's DevTools protocol on one page target.
class DevTools
{
public:
    // Connects the handler before opening so that no message arriving early is lost. Returns false
    // if the socket is not connected within kCallLimitMs.
    bool open(const QUrl &url)
    {
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, &m_socket,
                         [this](const QString &text) { received(text); });
        m_socket.open(url);
        return QTest::qWaitFor([&] { return m_socket.state() == QAbstractSocket::ConnectedState; },
                               kCallLimitMs);
    }

    // The result of a command; a protocol error or no answer in time fails the test.
    std::optional<QJsonObject> call(const QString &method, const QJsonObject &params = {})
    {
        // Ids start at 1 and grow, so each reply can be matched to its command. received() files
        // replies by id, and this method spins the event loop until its own id appears.
        const int id = ++m_lastId;
        const QJsonObject message{{u"id"_s, id}, {u"method"_s, method}, {u"params"_s, params}};
        m_socket.sendTextMessage(
            QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
        if (!QTest::qWaitFor([&] { return m_answers.count(id) > 0; }, kCallLimitMs)) {
            qWarning("DevTools gave no answer to %s", qPrintable(method));
            return std::nullopt;
        }
        const QJsonObject answer = m_answers.at(id);
        // The answer is removed once claimed, so the map holds only replies that nobody has taken
        // yet.
        m_answers.erase(id);
        if (answer.contains(u"error"_s)) {
            qWarning("DevTools refused %s: %s", qPrintable(method),
                     QJsonDocument(answer.value(u"error"_s).toObject()).toJson().constData());
            return std::nullopt;
        }
        return answer.value(u"result"_s).toObject();
    }

    // The value of a page expression (promises awaited), or an undefined value on failure.
    QJsonValue evaluate(const QString &expression)
    {
        // returnByValue brings the result back as plain JSON, and awaitPromise makes async
        // expressions resolve first. An exceptionDetails entry means the expression threw.
        const QJsonObject params{
            {u"expression"_s, expression}, {u"returnByValue"_s, true}, {u"awaitPromise"_s, true}};
        const std::optional<QJsonObject> result = call(u"Runtime.evaluate"_s, params);
        if (!result || result->contains(u"exceptionDetails"_s))
            return QJsonValue(QJsonValue::Undefined);
        return result->value(u"result"_s).toObject().value(u"value"_s);
    }

    // A real mouse click in the middle of the element.
    bool click(const QString &id)
    {
        // Returns null for an element with zero width, so clicking a hidden element fails instead
        // of landing on whatever is underneath.
        const QJsonValue box =
            evaluate(uR"((() => { const r = document.getElementById("%1").getBoundingClientRect();
                 return r.width > 0 ? [r.x + r.width / 2, r.y + r.height / 2] : null; })())"_s.arg(
                id));
        if (!box.isArray())
            return false;
        const double x = box.toArray().at(0).toDouble();
        const double y = box.toArray().at(1).toDouble();
        // A press and then a release at the same point. The first failed call stops the click.
        for (const QString &type : {u"mousePressed"_s, u"mouseReleased"_s}) {
            const QJsonObject params{{u"type"_s, type},
                                     {u"x"_s, x},
                                     {u"y"_s, y},
                                     {u"button"_s, u"left"_s},
                                     {u"clickCount"_s, 1}};
            if (!call(u"Input.dispatchMouseEvent"_s, params))
                return false;
        }
        return true;
    }

    QString text(const QString &id)
    {
        // An absent element yields "<missing>", so a failed comparison prints readable text.
        return evaluate(uR"(document.getElementById("%1")?.textContent ?? "<missing>")"_s.arg(id))
            .toString();
    }

    bool visible(const QString &id)
    {
        // An element that is not rendered has no client rects, so it counts as invisible.
        return evaluate(uR"((() => { const e = document.getElementById("%1");
                              return !!e && e.getClientRects().length > 0; })())"_s.arg(id))
            .toBool();
    }

    bool screenshot(const QString &fileName)
    {
        const std::optional<QJsonObject> shot =
            call(u"Page.captureScreenshot"_s, QJsonObject{{u"format"_s, u"png"_s}});
        if (!shot)
            return false;
        QFile file(fileName);
        // The capture arrives as base64 and is written relative to the working directory. Any
        // write that is empty or fails returns false.
        return file.open(QIODevice::WriteOnly) &&
               file.write(QByteArray::fromBase64(shot->value(u"data"_s).toString().toLatin1())) > 0;
    }

    // Console and log entries the page produced (CSP refusals among them).
    const QStringList &messages() const { return m_messages; }

private:
    // Messages with an id are command replies. The rest are events, and only three kinds of event
    // are kept.
    void received(const QString &text)
    {
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        if (message.contains(u"id"_s)) {
            m_answers[message.value(u"id"_s).toInt()] = message;
            return;
        }
        const QString method = message.value(u"method"_s).toString();
        const QJsonObject params = message.value(u"params"_s).toObject();
        // These events only arrive after Log.enable and Runtime.enable have been called.
        if (method == u"Log.entryAdded")
            m_messages << params.value(u"entry"_s).toObject().value(u"text"_s).toString();
        else if (method == u"Runtime.exceptionThrown")
            m_messages << QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Compact));
        else if (method == u"Runtime.consoleAPICalled")
            m_messages << QString::fromUtf8(
                QJsonDocument(params.value(u"args"_s).toArray()).toJson(QJsonDocument::Compact));
    }

    QWebSocket m_socket;
    int m_lastId = 0;
    std::map<int, QJsonObject> m_answers;
    QStringList m_messages;
};

} // namespace

// cleanup() stops the processes in the reverse order of starting: browser, then VNC server, then X
// server.
class DesktopBridgeBrowserTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void browserConnectsToTheDesktop();

private:
    // Xvfb on a display it picks itself, and x11vnc on a free loopback port; the VNC port or 0.
    int startDesktop(QString &skipReason);
    // Headless Chromium on about:blank; its DevTools port or 0.
    int startBrowser(QString &skipReason);

    QTemporaryDir m_temp;
    QProcess m_xvfb;
    QProcess m_vnc;
    QProcess m_browser;
};

void DesktopBridgeBrowserTest::init()
{
    // The temporary directory holds the logs and the browser profile for the whole test.
    QVERIFY(m_temp.isValid());
}

void DesktopBridgeBrowserTest::cleanup()
{
    stopProcess(m_browser);
    stopProcess(m_vnc);
    stopProcess(m_xvfb);
}

int DesktopBridgeBrowserTest::startDesktop(QString &skipReason)
{
    const QString xvfb = QStandardPaths::findExecutable(u"Xvfb"_s);
    const QString x11vnc = QStandardPaths::findExecutable(u"x11vnc"_s);
    if (xvfb.isEmpty() || x11vnc.isEmpty()) {
        skipReason = u"Xvfb and x11vnc are needed (Debian packages xvfb and x11vnc)"_s;
        return 0;
    }
    // Xvfb writes the number of the display it took to the descriptor it is given.
    m_xvfb.setProcessChannelMode(QProcess::SeparateChannels);
    // -displayfd 1 asks Xvfb to report its display number on standard output, which is read below.
    m_xvfb.start(xvfb, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1024x768x24"_s,
                        u"-nolisten"_s, u"tcp"_s});
    QByteArray displayNumber;
    // Collects standard output until a full line arrives or Xvfb exits. Exiting also ends the
    // wait, so a crash fails fast.
    const bool started = QTest::qWaitFor(
        [&] {
            displayNumber += m_xvfb.readAllStandardOutput();
            return displayNumber.contains('\n') || m_xvfb.state() == QProcess::NotRunning;
        },
        kStartLimitMs);
    if (!started || !displayNumber.contains('\n')) {
        skipReason =
            u"Xvfb did not start: "_s + QString::fromLocal8Bit(m_xvfb.readAllStandardError());
        return 0;
    }
    // The trimmed number becomes a display name such as ":1".
    const QString display = u":"_s + QString::fromLatin1(displayNumber.trimmed());

    const int port = freeLoopbackPort();
    m_vnc.setProcessChannelMode(QProcess::MergedChannels);
    m_vnc.setStandardOutputFile(m_temp.filePath(u"x11vnc.log"_s));
    m_vnc.start(x11vnc,
                {u"-display"_s, display, u"-rfbport"_s, QString::number(port), u"-localhost"_s,
                 u"-nopw"_s, u"-forever"_s, u"-shared"_s, u"-solid"_s, u"#1E3A5F"_s});
    // Waits until the chosen port answers or x11vnc exits. On failure it logs the last 2000 bytes
    // of the log and returns 0 without setting skipReason, so the caller's QVERIFY2 fails instead
    // of skipping.
    if (!QTest::qWaitFor([&] { return m_vnc.state() == QProcess::NotRunning || portAnswers(port); },
                         kStartLimitMs) ||
        m_vnc.state() == QProcess::NotRunning) {
        QFile log(m_temp.filePath(u"x11vnc.log"_s));
        log.open(QIODevice::ReadOnly);
        qWarning("x11vnc: %s", log.readAll().right(2000).constData());
        return 0;
    }
    return port;
}

int DesktopBridgeBrowserTest::startBrowser(QString &skipReason)
{
    const QString chromium = QStandardPaths::findExecutable(u"chromium"_s);
    if (chromium.isEmpty()) {
        skipReason = u"Chromium is needed (Debian package chromium)"_s;
        return 0;
    }
    // HOME and the profile both point into the temporary directory, so the browser reads no user
    // state.
    const QString profile = m_temp.filePath(u"chromium-profile"_s);
    QDir().mkpath(profile);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, m_temp.path());
    // The browser runs with no X display in its environment.
    environment.remove(u"DISPLAY"_s);
    m_browser.setProcessEnvironment(environment);
    m_browser.setProcessChannelMode(QProcess::MergedChannels);
    m_browser.setStandardOutputFile(m_temp.filePath(u"chromium.log"_s));
    m_browser.start(chromium,
                    {u"--headless"_s, u"--no-sandbox"_s, u"--disable-gpu"_s, u"--disable-quic"_s,
                     u"--no-first-run"_s, u"--no-default-browser-check"_s,
                     u"--disable-background-networking"_s, u"--disable-component-update"_s,
                     u"--disable-sync"_s, u"--disable-dev-shm-usage"_s, u"--mute-audio"_s,
                     u"--window-size=1280,800"_s, u"--user-data-dir="_s + profile,
                     u"--remote-debugging-port=0"_s, u"about:blank"_s});
    // The port Chromium chose, first line of this file once it listens.
    QFile portFile(profile + u"/DevToolsActivePort"_s);
    // The port file can exist before its first line is written. A read that gives 0 simply polls
    // again.
    int port = 0;
    // Either way the port below tells.
    [[maybe_unused]] const bool settled = QTest::qWaitFor(
        [&] {
            if (m_browser.state() == QProcess::NotRunning)
                return true;
            if (portFile.open(QIODevice::ReadOnly)) {
                port = portFile.readLine().trimmed().toInt();
                portFile.close();
            }
            return port > 0;
        },
        kStartLimitMs);
    // Port 0 means Chromium exited or never wrote its port, and the log tail becomes the skip
    // reason.
    if (port <= 0) {
        QFile log(m_temp.filePath(u"chromium.log"_s));
        log.open(QIODevice::ReadOnly);
        skipReason =
            u"Chromium did not start: "_s + QString::fromLocal8Bit(log.readAll().right(2000));
    }
    return port;
}

void DesktopBridgeBrowserTest::browserConnectsToTheDesktop()
{
    // A missing tool or a failed start skips the test. A VNC port of 0 with no reason is a
    // failure.
    QString skipReason;
    const int vncPort = startDesktop(skipReason);
    if (!skipReason.isEmpty())
        QSKIP(qPrintable(skipReason));
    QVERIFY2(vncPort > 0, "x11vnc did not listen");

    // The gateway on (as in workspace mode); browser access is the arm endpoint's to switch on.
    MemoryPreferencesStore preferences;
    core::SystemClock clock;
    core::FixedPlatformInfo platform;
    RdpGatewaySettings gateway(preferences, clock);
    // initialize(true) turns the gateway on. Browser access starts off and only the page's arm
    // request turns it on.
    QVERIFY(runTask(gateway.initialize(true)));
    QVERIFY(gateway.gatewayEnabled());
    QVERIFY(!gateway.browserEnabled());
    RemoteDevelopmentConfigService config(preferences, platform);
    QVERIFY(runTask(config.initialize()));
    DesktopBridgeLimits limits;
    // Points the bridge's VNC relay at x11vnc. The RDP port keeps whatever the settings hold.
    limits.vncPort = vncPort;
    NativeRemoteDesktopSidecar bridge(gateway, config, clock, limits);
    const QString base = bridge.start();
    QVERIFY(base.startsWith(u"http://127.0.0.1:"));

    const int devToolsPort = startBrowser(skipReason);
    if (!skipReason.isEmpty())
        QSKIP(qPrintable(skipReason));

    // The page target of the browser.
    QNetworkAccessManager network;
    QNetworkRequest listRequest(QUrl(u"http://127.0.0.1:%1/json/list"_s.arg(devToolsPort)));
    listRequest.setTransferTimeout(kCallLimitMs);
    std::unique_ptr<QNetworkReply> list(network.get(listRequest));
    QVERIFY(QTest::qWaitFor([&] { return list->isFinished(); }, kCallLimitMs));
    QUrl pageSocket;
    // If the browser lists several page targets, the last one found is used.
    for (const QJsonValue &target : QJsonDocument::fromJson(list->readAll()).array()) {
        if (target.toObject().value(u"type"_s).toString() == u"page")
            pageSocket = QUrl(target.toObject().value(u"webSocketDebuggerUrl"_s).toString());
    }
    QVERIFY2(pageSocket.isValid() && pageSocket.host() == u"127.0.0.1", "no page target");

    DevTools devTools;
    QVERIFY(devTools.open(pageSocket));
    // Enabling these domains lets console, log and exception events reach messages().
    QVERIFY(devTools.call(u"Page.enable"_s));
    QVERIFY(devTools.call(u"Runtime.enable"_s));
    QVERIFY(devTools.call(u"Log.enable"_s));
    // lang=en fixes the page language, so the English texts below are stable.
    QVERIFY(devTools.call(u"Page.navigate"_s, QJsonObject{{u"url"_s, base + u"/rdp?lang=en"_s}}));
    // Polls until the page has loaded and the connect button exists, because navigate returns
    // before that.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return devTools
                .evaluate(u"document.readyState === \"complete\" && "
                          "document.getElementById(\"rdp-connect\") !== null"_s)
                .toBool();
        },
        kCallLimitMs));

    // The bundled client loaded under the page's policy.
    QCOMPARE(devTools.evaluate(u"typeof globalThis.DesktopVncClient"_s).toString(), u"function"_s);
    QCOMPARE(devTools.text(u"rdp-title"_s), u"Web Desktop"_s);
    QVERIFY(!devTools.visible(u"rdp-status"_s));
    QVERIFY(!devTools.visible(u"stage"_s));
    QVERIFY(devTools.screenshot(u"remote_desktop_page_intro.png"_s));

    QVERIFY(devTools.click(u"rdp-connect"_s));
    const QRegularExpression resolution(u"^\\d+ × \\d+$"_s);
    // Connected when the intro status says so, the size detail reads "W × H" and the stage is
    // shown.
    const bool connected = QTest::qWaitFor(
        [&] {
            // The intro's status turns "Connected" only when the client reports it.
            return devTools.text(u"rdp-status"_s) == u"Connected" &&
                   resolution.match(devTools.text(u"detail-size"_s)).hasMatch() &&
                   devTools.visible(u"stage"_s);
        },
        kConnectLimitMs);
    QVERIFY2(connected,
             qPrintable(u"status \"%1\", size \"%2\", intro status \"%3\"; page said: %4"_s.arg(
                 devTools.text(u"detail-status"_s), devTools.text(u"detail-size"_s),
                 devTools.text(u"rdp-status"_s), devTools.messages().join(u" | "))));
    // Matches the 1024x768 screen Xvfb was started with.
    QCOMPARE(devTools.text(u"detail-size"_s), u"1024 × 768"_s);
    QCOMPARE(devTools.text(u"detail-status"_s), u"Connected"_s);
    QVERIFY(!devTools.visible(u"intro"_s));
    // Arming switched browser access on: only the VNC server listens.
    QVERIFY(gateway.browserEnabled());

    // The dock: open shows the details, the address is the page's own.
    QVERIFY(!devTools.visible(u"dock-panel"_s));
    QVERIFY(devTools.click(u"dock-toggle"_s));
    QVERIFY(devTools.visible(u"dock-panel"_s));
    QVERIFY(devTools.visible(u"dock-collapse"_s));
    QCOMPARE(devTools.text(u"detail-host"_s), QUrl(base).authority());
    QVERIFY(devTools.screenshot(u"remote_desktop_page_connected.png"_s));
    QVERIFY(devTools.click(u"dock-collapse"_s));
    QVERIFY(!devTools.visible(u"dock-panel"_s));

    QVERIFY(devTools.click(u"dock-toggle"_s));
    QVERIFY(devTools.click(u"disconnect"_s));
    QVERIFY(QTest::qWaitFor([&] { return devTools.visible(u"intro"_s); }, kCallLimitMs));
    QCOMPARE(devTools.text(u"rdp-status"_s), u"Desktop disconnected."_s);
    QVERIFY(!devTools.visible(u"stage"_s));
    QCOMPARE(devTools.evaluate(u"document.getElementById(\"rdp-connect\").disabled"_s).toBool(),
             false);

    // Any Content Security Policy refusal the page logged during the run fails the test.
    for (const QString &message : devTools.messages())
        QVERIFY2(!message.contains(u"Content Security Policy"), qPrintable(message));

    // A browser that does not close in time is ended by the clean-up.
    devTools.call(u"Browser.close"_s);
    [[maybe_unused]] const bool closed =
        QTest::qWaitFor([&] { return m_browser.state() == QProcess::NotRunning; }, 5000);
    // Disposes the bridge while the VNC server still runs, and before cleanup() stops the
    // processes.
    bridge.dispose();
}

QTEST_GUILESS_MAIN(DesktopBridgeBrowserTest)
#include "tst_desktop_bridge_browser.moc"
