#include "remote/desktop_bridge.h"

#include "core/async/detached_task.h"
#include "core/async/lifetime_guard.h"
#include "core/async/resume.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/logging/kx_logger.h"
#include "core/platform/clock.h"
#include "remote/desktop_page.h"
#include "remote/http_request_head.h"
#include "remote/rdp_gateway_settings.h"
#include "remote/remote_development_config.h"
#include "remote/websocket_relay.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <coroutine>
#include <functional>
#include <optional>
#include <unordered_map>

using namespace Qt::StringLiterals;

namespace quorrel::remote {

namespace {

// These texts are sent as plain-text bodies; respondArm picks between the ready and not-ready
// texts by the VNC probe result alone.
constexpr QStringView kNotAvailableText = u"Desktop-Dienst ist nicht verfügbar.";
constexpr QStringView kDesktopNotActiveText = u"Desktop-Dienst ist nicht aktiv.";
constexpr QStringView kRdpWebClientNotActiveText = u"RDP-Webclient ist nicht aktiv.";
constexpr QStringView kRdpServiceNotActiveText = u"RDP-Dienst ist nicht aktiv.";
constexpr QStringView kDesktopReadyText = u"Desktop ist bereit.";
constexpr QStringView kDesktopNotReadyText = u"Desktop-Dienst ist noch nicht bereit.";

// What a service socket reads at a time, and so the most a relay sends past its queue limit;
// also what a browser socket buffers while its request head is read.
constexpr qint64 kSocketChunk = 64 * 1024;

// Says which service a relay path reaches. The desktop relay goes to the VNC port and both RDP
// kinds go to the gateway port; only rdpWithStatus sends a greeting first.
enum class Relay { desktop, rdpWithStatus, rdpTcp };
enum class Route {
    page,
    health,
    // A non-POST request to the arm path gets its own route, so it is answered 405 with an Allow
    // field rather than 404.
    arm,
    armWithoutPost,
    desktopRelay,
    rdpRelay,
    rdpTcpRelay,
    unknown
};

// The path alone decides; the query matters to the page only.
Route routeOf(const HttpRequestHead &head)
{
    // Parsing the target as a URL drops the query, so "/rdp?lang=de" routes as the page. The
    // comparisons are exact, so "/rdp/" is unknown.
    const QString path = QUrl(QString::fromLatin1(head.target)).path();
    if (path == u"/rdp")
        return Route::page;
    if (path == u"/rdp/health")
        return Route::health;
    if (path == u"/rdp/arm")
        return head.method == "POST" ? Route::arm : Route::armWithoutPost;
    if (path == u"/desktop/ws")
        return Route::desktopRelay;
    if (path == u"/rdp/ws")
        return Route::rdpRelay;
    if (path == u"/rdp/tcp")
        return Route::rdpTcpRelay;
    return Route::unknown;
}

// Only the statuses this file sends are named; every other code, including 502, falls to "Bad
// Gateway".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    default:
        return "Bad Gateway";
    }
}

bool isLoopbackName(const QString &host)
{
    // Only these two names count as loopback, so an IPv6 loopback literal is not admitted.
    return host == u"127.0.0.1" || host == u"localhost";
}

// One value or none; a field sent twice admits nothing, since either copy could be the one
// another reader believes.
std::optional<QByteArray> singleValue(const HttpRequestHead &head, QByteArrayView name, bool &twice)
{
    const QList<QByteArray> values = head.values(name);
    // twice is set before the count check, so callers can tell a repeated field from a missing
    // one, although both return none.
    twice = values.size() > 1;
    if (values.size() != 1)
        return std::nullopt;
    return values.first();
}

bool hostAdmitted(const HttpRequestHead &head)
{
    bool twice = false;
    const std::optional<QByteArray> host = singleValue(head, "Host", twice);
    if (twice)
        return false;
    // A missing Host becomes an empty authority with no loopback host and is refused. A port is
    // allowed, so "localhost:5123" passes.
    const QUrl url(u"http://"_s + QString::fromLatin1(host.value_or(QByteArray())),
                   QUrl::StrictMode);
    return url.isValid() && isLoopbackName(url.host());
}

bool originAdmitted(const HttpRequestHead &head, const std::optional<QString> &publicHost)
{
    bool twice = false;
    const std::optional<QByteArray> origin = singleValue(head, "Origin", twice);
    if (twice)
        return false;
    // A request without an Origin field is admitted here; the Host check still applies to it.
    if (!origin)
        return true;
    const QUrl url(QString::fromLatin1(*origin), QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme();
    const QString host = url.host();
    // Any other scheme is refused, and so is an origin with no scheme at all, such as the bare
    // text null.
    if (scheme != u"http" && scheme != u"https")
        return false;
    if (isLoopbackName(host))
        return true;
    // The platform's pages reach this computer under its public name over HTTPS only.
    const QString publicName = publicHost.value_or(QString()).trimmed().toLower();
    // The configured name is trimmed and lowered before comparing, so a name set with spaces or
    // capitals still matches. The same name over plain http is refused.
    return scheme == u"https" && !publicName.isEmpty() && host == publicName;
}

bool isWebSocketUpgrade(const HttpRequestHead &head)
{
    bool twice = false;
    const std::optional<QByteArray> key = singleValue(head, "Sec-WebSocket-Key", twice);
    // Needs GET, both tokens and a non-empty key. A repeated Sec-WebSocket-Key gives no key, so
    // the upgrade fails.
    return head.method == "GET" && head.hasToken("Upgrade", "websocket") &&
           head.hasToken("Connection", "upgrade") && key && !key->isEmpty();
}

// Called inside the handler that caught it.
void logDroppedRequest()
{
    core::KxLogger::dropped(u"[DesktopBridge] request failed"_s);
}

QString rdpStatusMessage(int port)
{
    // Built by hand; port 4000, for example, gives {"ok":true,"port":4000}. It is sent as the
    // relay's greeting on the status RDP path.
    return u"{\"ok\":true,\"port\":"_s + QString::number(port) + u"}"_s;
}

// The first answer of a connection attempt: connected, failed, or the time limit.
struct ConnectOutcome
{
    // Stays empty until the connected signal, an error or the timer settles it; later calls to
    // settle are ignored.
    std::optional<bool> connected;
    std::coroutine_handle<> waiter;

    void settle(bool value)
    {
        if (connected)
            return;
        connected = value;
        // The waiter is taken out with exchange so it is resumed only once. Settling before anyone
        // waits just records the value for await_ready.
        if (waiter)
            core::resumeLater(std::exchange(waiter, {}));
    }
};

struct ConnectAwaiter
{
    std::shared_ptr<ConnectOutcome> outcome;

    // If the outcome is already settled when the await starts, the coroutine does not suspend at
    // all.
    bool await_ready() const noexcept { return outcome->connected.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) noexcept { outcome->waiter = handle; }
    bool await_resume() const noexcept { return *outcome->connected; }
};

// A TCP connection to 127.0.0.1 on the port, or none when it is refused or not made within the
// limit. The socket lives in this frame until it is handed out, so nothing waits on a socket
// that is gone.
QCoro::Task<std::unique_ptr<QTcpSocket>> connectWithin(int port, core::Clock &clock,
                                                       std::chrono::milliseconds limit)
{
    auto socket = std::make_unique<QTcpSocket>();
    // The two socket handlers and the timer share this outcome, so whichever fires first decides
    // and the others find it already settled.
    const auto outcome = std::make_shared<ConnectOutcome>();
    QObject::connect(socket.get(), &QTcpSocket::connected, socket.get(),
                     [outcome] { outcome->settle(true); });
    QObject::connect(socket.get(), &QAbstractSocket::errorOccurred, socket.get(),
                     [outcome](QAbstractSocket::SocketError) { outcome->settle(false); });
    // The timer is held in this frame until the function returns.
    const std::unique_ptr<core::ClockTimer> timer =
        clock.schedule(limit, [outcome] { outcome->settle(false); });

    socket->setReadBufferSize(kSocketChunk);
    const QHostAddress loopback(QHostAddress::LocalHost);
    socket->connectToHost(loopback, quint16(port));
    ConnectAwaiter awaiter{outcome};
    const bool connected = co_await awaiter;
    // The handlers are removed so that a later error on this socket cannot touch the outcome once
    // it has been decided.
    QObject::disconnect(socket.get(), nullptr, socket.get(), nullptr);
    // A timeout settles false while the socket may still be connecting, so both the result and the
    // socket state are checked and the attempt is aborted.
    if (!connected || socket->state() != QAbstractSocket::ConnectedState) {
        socket->abort();
        co_return std::unique_ptr<QTcpSocket>();
    }
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    co_return std::move(socket);
}

// Every exchange holds this by reference. The server owns it, and the settings, config and clock
// it refers to must outlive the server.
struct BridgeContext
{
    RdpGatewaySettings &settings;
    const RemoteDevelopmentConfigService &config;
    core::Clock &clock;
    DesktopBridgeLimits limits;
};

// One browser connection: its request head, the answer, and for the relay paths the relay.
class Exchange final : public QObject
{
public:
    Exchange(BridgeContext &context, BrowserSocket *socket,
             std::function<void(Exchange *)> finished);
    ~Exchange() override;

private:
    void readHead();
    void finish();
    QCoro::Task<> answer(HttpRequestHead head);
    QCoro::Task<> route(HttpRequestHead head);
    QCoro::Task<> servePage(HttpRequestHead head);
    QCoro::Task<> serveHealth();
    QCoro::Task<> serveArm();
    QCoro::Task<> serveRelay(HttpRequestHead head, Relay relay);
    QCoro::Task<bool> probe(int port);
    void startRelay(std::unique_ptr<QTcpSocket> service, QString greeting);
    bool admitted(const HttpRequestHead &head) const;
    void respondMethodNotAllowed();
    void respondPage(const HttpRequestHead &head, bool vncListening, bool gatewayListening,
                     int gatewayPort);
    void respondHealth(bool gatewayEnabled, bool browserEnabled, int port, bool listening);
    void respondArm(bool vnc, bool rdp);
    void logRelayFailure(int port, bool upgrade);

    void respond(int status, const QByteArray &contentType = {}, const QByteArray &body = {},
                 const QList<std::pair<QByteArray, QByteArray>> &fields = {});
    void respondText(int status, QStringView text);
    void respondJson(const core::Json &body);

    BridgeContext &m_context;
    // Becomes null once the socket is deleted; every method checks for that before touching it.
    QPointer<BrowserSocket> m_socket;
    std::function<void(Exchange *)> m_finished;
    std::unique_ptr<core::ClockTimer> m_headTimer;
    std::unique_ptr<WebSocketRelay> m_relay;
    bool m_headRead = false;
    qsizetype m_headLength = 0;
    bool m_headOnly = false;
    bool m_responded = false;
    bool m_done = false;
    core::LifetimeGuard m_lifetime;
};

Exchange::Exchange(BridgeContext &context, BrowserSocket *socket,
                   std::function<void(Exchange *)> finished)
    : m_context(context)
    , m_socket(socket)
    , m_finished(std::move(finished))
{
    // Qt parenting makes the exchange own the socket. The destructor also aborts and deletes the
    // socket explicitly, before the relay and timer state are gone.
    socket->setParent(this);
    connect(socket, &QIODevice::readyRead, this, [this] { readHead(); });
    connect(socket, &QAbstractSocket::disconnected, this, [this] { finish(); });
    // When the head is not complete in time, the socket is aborted and the exchange ends. Checking
    // m_headRead covers a head that was finished just before the timer fired.
    m_headTimer = m_context.clock.schedule(m_context.limits.requestHeadTime, [this] {
        if (m_headRead || !m_socket)
            return;
        core::KxLogger::info(u"[DesktopBridge] request head not complete in time; closed"_s);
        m_socket->abort();
        finish();
    });
    // Called once now because bytes may already be buffered before the readyRead connection
    // existed.
    readHead();
}

Exchange::~Exchange()
{
    m_headTimer.reset();
    m_relay.reset();
    if (m_socket) {
        QObject::disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
        delete m_socket.data();
    }
}

void Exchange::finish()
{
    // The guard makes the server's callback run only once, even when a disconnect, the head timer
    // and the relay's end all report.
    if (m_done)
        return;
    m_done = true;
    if (m_finished)
        m_finished(this);
}

void Exchange::readHead()
{
    if (m_headRead || !m_socket)
        return;
    const qsizetype limit = m_context.limits.requestHeadLimit;
    // Peeked, not read: the WebSocket upgrade reads the same head again.
    const QByteArray bytes = m_socket->peek(limit);
    const qsizetype length = requestHeadLength(bytes);
    // requestHeadLength is negative until the whole head is in the peeked bytes. The connection is
    // closed only when the limit is reached without a complete head; otherwise it waits for more
    // data.
    if (length < 0) {
        if (bytes.size() >= limit) {
            core::KxLogger::info(u"[DesktopBridge] request head over "_s + QString::number(limit) +
                                 u" bytes; closed"_s);
            m_socket->abort();
            finish();
        }
        return;
    }
    m_headRead = true;
    m_headLength = length;
    m_headTimer.reset();
    // Only readyRead is dropped here; the disconnected handler stays, so a browser that leaves
    // still ends the exchange.
    QObject::disconnect(m_socket, &QIODevice::readyRead, this, nullptr);

    std::optional<HttpRequestHead> head = parseRequestHead(QByteArrayView(bytes).first(length));
    if (!head) {
        core::KxLogger::info(u"[DesktopBridge] malformed request head"_s);
        // A head that does not parse is answered with 502 and the not-available text.
        respondText(502, kNotAvailableText);
        return;
    }
    // A HEAD request gets the same status and fields but no body; see respond.
    m_headOnly = head->method == "HEAD";
    // Detached because readHead runs from a signal. The lifetime token taken in answer and its
    // callees decides whether a result may still be written.
    core::detach(answer(std::move(*head)));
}

QCoro::Task<> Exchange::answer(HttpRequestHead head)
{
    // The token is taken before any await, so the catch can tell whether the exchange was
    // destroyed meanwhile. respond ignores the error answer if one was already sent.
    const auto alive = m_lifetime.token();
    try {
        co_await route(std::move(head));
    } catch (const std::exception &) {
        logDroppedRequest();
        if (alive)
            respondText(502, kNotAvailableText);
    }
}

QCoro::Task<> Exchange::route(HttpRequestHead head)
{
    // Host and Origin are checked before routing, so a refused request gets 403 even on an unknown
    // path.
    if (!admitted(head)) {
        respond(403);
        co_return;
    }
    switch (routeOf(head)) {
    case Route::page:
        co_await servePage(std::move(head));
        break;
    case Route::health:
        co_await serveHealth();
        break;
    case Route::arm:
        co_await serveArm();
        break;
    case Route::armWithoutPost:
        respondMethodNotAllowed();
        break;
    case Route::desktopRelay:
        co_await serveRelay(std::move(head), Relay::desktop);
        break;
    case Route::rdpRelay:
        co_await serveRelay(std::move(head), Relay::rdpWithStatus);
        break;
    case Route::rdpTcpRelay:
        co_await serveRelay(std::move(head), Relay::rdpTcp);
        break;
    case Route::unknown:
        respond(404);
        break;
    }
}

bool Exchange::admitted(const HttpRequestHead &head) const
{
    return hostAdmitted(head) && originAdmitted(head, m_context.config.cloudPublicHostname());
}

void Exchange::respondMethodNotAllowed()
{
    respond(405, {}, {}, {{"Allow", "POST"}});
}

QCoro::Task<bool> Exchange::probe(int port)
{
    core::Clock &clock = m_context.clock;
    const std::chrono::milliseconds limit = m_context.limits.probeLimit;
    co_return co_await RdpGatewaySettings::portIsListening(port, clock, limit);
}

QCoro::Task<> Exchange::servePage(HttpRequestHead head)
{
    const auto alive = m_lifetime.token();
    const RdpGatewaySettings &settings = m_context.settings;
    // With the gateway off, the page says so with 404 and no ports are probed.
    if (!settings.gatewayEnabled()) {
        respond(404, "text/html; charset=utf-8", desktopGatewayOffPage());
        co_return;
    }
    const int gatewayPort = settings.port();
    const int vncPort = m_context.limits.vncPort;
    // The probes are awaited one after the other, and the lifetime is checked after each, since
    // the exchange may be gone by the time a probe ends.
    const bool gatewayListening = co_await probe(gatewayPort);
    if (!alive)
        co_return;
    const bool vncListening = co_await probe(vncPort);
    if (!alive)
        co_return;

    respondPage(head, vncListening, gatewayListening, gatewayPort);
}

void Exchange::respondPage(const HttpRequestHead &head, bool vncListening, bool gatewayListening,
                           int gatewayPort)
{
    const DesktopPageProbe probe{vncListening, gatewayListening, gatewayPort};
    const QUrl target(QString::fromLatin1(head.target));
    // The fully decoded lang query item and the joined Accept-Language values together choose the
    // page language. The page's own Content-Security-Policy is then sent as a header field.
    const QString lang = QUrlQuery(target).queryItemValue(u"lang"_s, QUrl::FullyDecoded);
    const QString acceptLanguage = QString::fromLatin1(head.values("Accept-Language").join(", "));
    const DesktopPage page = desktopPage(desktopPageLanguage(lang, acceptLanguage), probe);
    respond(200, "text/html; charset=utf-8", page.html,
            {{"Content-Security-Policy", page.contentSecurityPolicy}});
}

QCoro::Task<> Exchange::serveHealth()
{
    const auto alive = m_lifetime.token();
    const RdpGatewaySettings &settings = m_context.settings;
    // The settings are read before the probe, so the report shows them as they were when the
    // request arrived, together with the listening result from after it.
    const bool gatewayEnabled = settings.gatewayEnabled();
    const bool browserEnabled = settings.browserEnabled();
    const int port = settings.port();
    const bool listening = co_await probe(port);
    if (!alive)
        co_return;
    respondHealth(gatewayEnabled, browserEnabled, port, listening);
}

void Exchange::respondHealth(bool gatewayEnabled, bool browserEnabled, int port, bool listening)
{
    core::Json body = core::Json::object();
    body["gatewayEnabled"] = gatewayEnabled;
    body["browserEnabled"] = browserEnabled;
    body["port"] = port;
    body["listening"] = listening;
    respondJson(body);
}

QCoro::Task<> Exchange::serveArm()
{
    const auto alive = m_lifetime.token();
    RdpGatewaySettings &settings = m_context.settings;
    const int gatewayPort = settings.port();
    const int vncPort = m_context.limits.vncPort;
    const bool rdp = co_await probe(gatewayPort);
    if (!alive)
        co_return;
    const bool vnc = co_await probe(vncPort);
    if (!alive)
        co_return;

    // Arming happens only when the gateway is on, browser access is still off and at least one
    // port answered. A listening gateway enables browser access outright; with only VNC answering,
    // armBrowserAccess is called instead. For example, rdp false and vnc true calls
    // armBrowserAccess.
    if (settings.gatewayEnabled() && !settings.browserEnabled() && (rdp || vnc)) {
        if (rdp)
            co_await settings.setBrowserEnabled(true);
        else
            co_await settings.armBrowserAccess();
        if (!alive)
            co_return;
    }
    // The answer reports both probe results even when nothing was armed.
    respondArm(vnc, rdp);
}

void Exchange::respondArm(bool vnc, bool rdp)
{
    core::Json body = core::Json::object();
    body["vnc"] = vnc;
    body["rdp"] = rdp;
    body["message"] =
        core::toJsonString((vnc ? kDesktopReadyText : kDesktopNotReadyText).toString());
    respondJson(body);
}

void Exchange::logRelayFailure(int port, bool upgrade)
{
    if (!upgrade)
        core::KxLogger::info(u"[DesktopBridge] relay path without a WebSocket upgrade"_s);
    else
        core::KxLogger::info(u"[DesktopBridge] no connection to port "_s + QString::number(port));
    respondText(502, kNotAvailableText);
}

QCoro::Task<> Exchange::serveRelay(HttpRequestHead head, Relay relay)
{
    const auto alive = m_lifetime.token();
    const RdpGatewaySettings &settings = m_context.settings;
    int port = 0;
    QString greeting;
    // The desktop relay refuses with 403 before probing when the gateway or browser access is off.
    // The RDP relays probe first and report any of the three conditions as 409.
    if (relay == Relay::desktop) {
        if (!settings.gatewayEnabled() || !settings.browserEnabled()) {
            respond(403);
            co_return;
        }
        port = m_context.limits.vncPort;
        const bool listening = co_await probe(port);
        if (!alive)
            co_return;
        if (!listening) {
            respondText(409, kDesktopNotActiveText);
            co_return;
        }
    } else {
        port = settings.port();
        const bool listening = co_await probe(port);
        if (!alive)
            co_return;
        if (!settings.gatewayEnabled() || !settings.browserEnabled() || !listening) {
            respondText(409, relay == Relay::rdpWithStatus ? kRdpWebClientNotActiveText
                                                           : kRdpServiceNotActiveText);
            co_return;
        }
        if (relay == Relay::rdpWithStatus)
            greeting = rdpStatusMessage(port);
    }

    // The upgrade is checked only after the service has proved to be up, so a plain GET to a relay
    // path while the service is down gets 409 rather than 502.
    if (!isWebSocketUpgrade(head)) {
        logRelayFailure(port, false);
        co_return;
    }
    core::Clock &clock = m_context.clock;
    const std::chrono::milliseconds limit = m_context.limits.relayConnectLimit;
    // Connecting to the service has its own time limit, separate from the probe limit.
    std::unique_ptr<QTcpSocket> service = co_await connectWithin(port, clock, limit);
    if (!alive)
        co_return;
    if (!service) {
        logRelayFailure(port, true);
        co_return;
    }
    startRelay(std::move(service), greeting);
}

void Exchange::startRelay(std::unique_ptr<QTcpSocket> service, QString greeting)
{
    // The browser left while the service was being reached.
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState) {
        finish();
        return;
    }
    BrowserSocket *socket = m_socket;
    // The exchange stops listening to the socket so the relay alone handles its reads and its
    // disconnect. m_responded keeps respond from writing into the relayed stream.
    QObject::disconnect(socket, nullptr, this, nullptr);
    m_responded = true;
    WebSocketRelay::Setup setup;
    setup.greeting = std::move(greeting);
    setup.queueLimit = m_context.limits.relayQueueLimit;
    setup.messageLimit = m_context.limits.relayMessageLimit;
    // The relay is given the head length because the head was only peeked and still sits unread in
    // the socket.
    setup.headLength = m_headLength;
    // When the relay ends it finishes the exchange, and the server then removes it.
    setup.ended = [this] { finish(); };
    m_relay = std::make_unique<WebSocketRelay>(socket, std::move(service), std::move(setup));
    m_relay->start();
}

void Exchange::respond(int status, const QByteArray &contentType, const QByteArray &body,
                       const QList<std::pair<QByteArray, QByteArray>> &fields)
{
    // Only the first answer is written; later calls, and calls after the socket is gone, do
    // nothing.
    if (m_responded || !m_socket)
        return;
    m_responded = true;
    QByteArray bytes =
        "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    if (!contentType.isEmpty())
        bytes += "Content-Type: " + contentType + "\r\n";
    for (const auto &[name, value] : fields)
        bytes += name + ": " + value + "\r\n";
    // Every answer closes the connection, so no second request is read on it. Content-Length is
    // the full body length even for HEAD, where the body itself is left out.
    bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    if (!m_headOnly)
        bytes += body;

    // Unread request bytes would turn the close into a reset that can cost the browser the
    // answer.
    m_socket->skip(m_socket->bytesAvailable());
    connect(m_socket, &QIODevice::readyRead, this,
            [this] { m_socket->skip(m_socket->bytesAvailable()); });
    // A short write aborts the socket and ends the exchange at once. Otherwise the exchange ends
    // when the disconnected signal arrives after the graceful close.
    if (m_socket->write(bytes) != bytes.size()) {
        m_socket->abort();
        finish();
        return;
    }
    m_socket->disconnectFromHost();
}

void Exchange::respondText(int status, QStringView text)
{
    respond(status, "text/plain; charset=utf-8", text.toUtf8());
}

void Exchange::respondJson(const core::Json &body)
{
    respond(200, "application/json; charset=utf-8", core::dumpJson(body));
}

} // namespace

class NativeRemoteDesktopSidecar::Server final : public QTcpServer
{
public:
    explicit Server(BridgeContext context)
        : m_context(std::move(context))
    {}

    ~Server() override
    {
        // Stops accepting first, so no new exchange is made while the existing ones are being
        // destroyed.
        close();
        // Cuts open requests and ends relays, while the context they use is still here.
        m_exchanges.clear();
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // The socket is created without a parent; once the descriptor is taken, the exchange
        // becomes its parent.
        auto *socket = new BrowserSocket();
        if (!socket->setSocketDescriptor(descriptor)) {
            core::KxLogger::warning(u"[DesktopBridge] could not take a connection: "_s +
                                    socket->errorString());
            delete socket;
            return;
        }
        // The buffer holds at least one head limit, so a head as long as the limit can be peeked
        // whole.
        socket->setReadBufferSize(
            std::max<qint64>(kSocketChunk, m_context.limits.requestHeadLimit));
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto exchange = std::make_unique<Exchange>(m_context, socket, [this](Exchange *done) {
            // Later, so that no exchange goes while its own code runs.
            QMetaObject::invokeMethod(
                this, [this, done] { m_exchanges.erase(done); }, Qt::QueuedConnection);
        });
        // The map is keyed by the exchange's own address, which is what the finished callback
        // passes back for removal.
        Exchange *key = exchange.get();
        m_exchanges.emplace(key, std::move(exchange));
    }

private:
    BridgeContext m_context;
    std::unordered_map<Exchange *, std::unique_ptr<Exchange>> m_exchanges;
};

NativeRemoteDesktopSidecar::NativeRemoteDesktopSidecar(RdpGatewaySettings &gatewaySettings,
                                                       const RemoteDevelopmentConfigService &config,
                                                       core::Clock &clock,
                                                       DesktopBridgeLimits limits, QObject *parent)
    : QObject(parent)
    , m_gatewaySettings(gatewaySettings)
    , m_config(config)
    , m_clock(clock)
    , m_limits(limits)
{}

NativeRemoteDesktopSidecar::~NativeRemoteDesktopSidecar()
{
    dispose();
}

QString NativeRemoteDesktopSidecar::start()
{
    // Calling start again while running reuses the server and returns the same address.
    if (!m_server) {
        auto server =
            std::make_unique<Server>(BridgeContext{m_gatewaySettings, m_config, m_clock, m_limits});
        const QHostAddress loopback(QHostAddress::LocalHost);
        // Port 0 lets the system pick a free port. On failure StateError is thrown and no server
        // is kept, so a later start tries again.
        if (!server->listen(loopback, 0))
            throw core::StateError(u"The desktop bridge cannot listen on 127.0.0.1: "_s +
                                   server->errorString());
        m_server = std::move(server);
        core::KxLogger::info(u"[DesktopBridge] listening on port "_s +
                             QString::number(m_server->serverPort()));
    }
    return u"http://127.0.0.1:"_s + QString::number(m_server->serverPort());
}

void NativeRemoteDesktopSidecar::dispose()
{
    // Dropping the server closes it and ends every open exchange and relay; a later start makes a
    // new server on a newly chosen port.
    m_server.reset();
}

bool NativeRemoteDesktopSidecar::isRunning() const
{
    return m_server != nullptr;
}

} // namespace quorrel::remote
