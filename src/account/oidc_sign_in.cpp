/*
 * Carries out one browser sign-in with the authorisation-code flow and PKCE. run() binds a
 * RedirectListener on a free loopback port, builds the authorisation address from a fresh random
 * verifier and state, has the opener show it and then waits for the browser's redirect. The
 * listener takes only the request line of the first complete request head, answers that connection
 * with a fixed completion page and aborts every other connection. The returned code and state are
 * checked, then the code, the verifier and the same redirect address are posted as a form to the
 * token endpoint. The listener lives in run()'s frame, so its destructor closes it whether run()
 * returns or throws.
 */
#include "oidc_sign_in.h"

#include "account/backend_client.h"
#include "core/async/resume.h"
#include "core/errors.h"
#include "core/platform/clock.h"
#include "core/platform/http_client.h"
#include "core/platform/url_opener.h"

#include <nlohmann/json.hpp>
#include <QCryptographicHash>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <coroutine>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace quorrel::account {

namespace {

// generateRandomString picks from these with a uniform bounded draw, so every character of a
// verifier or state carries about six bits.
constexpr QLatin1StringView kUnreservedCharacters{
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~"};
// 64 characters lie inside the 43 to 128 characters PKCE allows for a verifier.
constexpr int kVerifierLength = 64;
// The state is compared as exact text against the one the redirect brings back.
constexpr int kStateLength = 32;
// A request head larger than this is taken as it is; a browser's redirect is far smaller.
constexpr qsizetype kMaxRequestHead = 64 * 1024;

// Absent or null keys give an empty text; a value of another kind still throws from
// core::optionalString.
QString textOrEmpty(const core::Json &object, std::string_view key)
{
    return core::optionalString(object, key).value_or(QString());
}

QByteArray completionPage()
{
    return QByteArrayLiteral(
        "<!DOCTYPE html>\n<html lang=\"de\">\n<head><meta charset=\"utf-8\"><title>Trelvix</title>"
        "</head>\n<body>\n<h1>Trelvix</h1>\n<p>Die Anmeldung wurde abgeschlossen. Dieses Fenster "
        "kann jetzt geschlossen werden.</p>\n</body>\n</html>\n");
}

// Content-Length counts the bytes of the body so the browser knows where the page ends;
// "Connection: close" matches answer() closing the socket once written, and no-store keeps the
// page out of the browser cache.
QByteArray completionResponse()
{
    const QByteArray body = completionPage();
    return "HTTP/1.1 200 OK\r\n"
           "Content-Type: text/html; charset=utf-8\r\n"
           "Content-Length: " +
           QByteArray::number(body.size()) +
           "\r\n"
           "Cache-Control: no-store\r\n"
           "Connection: close\r\n\r\n" +
           body;
}

// The request target of a complete request head ("GET /auth/callback?code=… HTTP/1.1"), or
// none while the head is still incomplete.
std::optional<QByteArray> requestTarget(const QByteArray &received)
{
    // A head ends at the first blank line; bare "\n\n" is also accepted for clients that send
    // plain newlines.
    qsizetype end = received.indexOf("\r\n\r\n");
    if (end < 0)
        end = received.indexOf("\n\n");
    // Without a blank line the wait goes on only below the limit; at 64 KiB or more the first line
    // is parsed anyway, so an endless head cannot hold the wait open.
    if (end < 0 && received.size() < kMaxRequestHead)
        return std::nullopt;
    // The target is the second space-separated field of the first line, e.g. "GET
    // /auth/callback?code=a&state=b HTTP/1.1" gives "/auth/callback?code=a&state=b"; a line with
    // fewer fields gives an empty target, which still ends the wait and then fails the code check
    // in run().
    const qsizetype lineEnd = received.indexOf('\n');
    const QByteArray line = received.left(lineEnd < 0 ? received.size() : lineEnd).trimmed();
    const QList<QByteArray> parts = line.split(' ');
    return parts.size() >= 2 ? parts.at(1) : QByteArray();
}

// The one-shot loopback listener of a sign-in attempt. Every connection is read (browsers open
// spare connections that never carry a request); the first complete request head ends the
// wait. Destroying the listener closes it with force, except for the answer being written.
class RedirectListener final
{
public:
    explicit RedirectListener(core::Clock &clock)
        : m_clock(clock)
    {}
    ~RedirectListener() { close(); }
    RedirectListener(const RedirectListener &) = delete;
    RedirectListener &operator=(const RedirectListener &) = delete;

    void listen()
    {
        // Connected before listen() so no pending connection is missed; the server as context
        // object ends the connection together with it.
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server,
                         [this] { acceptPending(); });
        // Port 0 lets the system choose a free port, so port() has its meaning only after this
        // succeeds.
        if (!m_server.listen(QHostAddress::LocalHost, 0)) {
            throw core::NetworkError(
                u"Could not listen on 127.0.0.1 for the sign-in redirect: %1."_s.arg(
                    m_server.errorString()));
        }
    }

    quint16 port() const { return m_server.serverPort(); }

    // The target of the first request; none when the limit passed first.
    QCoro::Task<std::optional<QByteArray>> firstRequest(std::chrono::milliseconds limit)
    {
        // A request that already arrived skips the wait. Otherwise the timer and the first request
        // race through finishWait(); whichever comes first resumes this coroutine and the later
        // one is ignored.
        if (!m_target) {
            m_timer = m_clock.schedule(limit, [this] { finishWait(); });
            // Does not suspend at all when the wait ended before this point, e.g. by a timeout.
            co_await Awaiter{this};
            m_timer.reset();
        }
        // Returns a copy of the target; none means the timer ended the wait.
        co_return std::as_const(m_target);
    }

    // Sends the response on the connection of the first request and closes it once written.
    void answer(const QByteArray &response)
    {
        // A QPointer reads as null once its socket object is gone, and then nothing is sent.
        QTcpSocket *socket = m_requester.data();
        if (!socket)
            return;
        // Taken out of m_sockets so that close() does not abort it while the answer is still being
        // written.
        m_requester.clear();
        m_sockets.removeAll(socket);
        // Outlives the listener until the bytes are out.
        socket->setParent(nullptr);
        // With neither the server nor the list owning it any more, deleting itself on disconnect
        // or error is what frees the socket.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::errorOccurred, socket, &QObject::deleteLater);
        socket->write(response);
        // Qt closes the connection only after the pending bytes have been written.
        socket->disconnectFromHost();
    }

    void close()
    {
        // The timer goes first so it cannot call finishWait() during teardown. Exchanging the list
        // empties it, so the second call from the destructor after run()'s own close() has nothing
        // left to abort.
        m_timer.reset();
        m_server.close();
        for (const QPointer<QTcpSocket> &socket : std::exchange(m_sockets, {})) {
            if (socket) {
                socket->abort();
                socket->deleteLater();
            }
        }
    }

private:
    // await_ready lets a wait that already ended continue at once; await_suspend stores the handle
    // that finishWait() resumes.
    struct Awaiter
    {
        RedirectListener *listener;
        bool await_ready() const noexcept { return listener->m_waitEnded; }
        void await_suspend(std::coroutine_handle<> handle) { listener->m_waiter = handle; }
        void await_resume() const noexcept {}
    };

    // While the wait runs, every connection is kept and read, because the request may come on any
    // of them; connections arriving after it ended are aborted at once.
    void acceptPending()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            if (m_waitEnded) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            m_sockets.append(socket);
            // Each socket gets its own buffer, shared with its handler, because a head may arrive
            // spread over several readyRead signals.
            auto received = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
                received->append(socket->readAll());
                // After the wait has ended, data is still drained from the socket but no longer
                // parsed.
                if (m_waitEnded)
                    return;
                if (const std::optional<QByteArray> target = requestTarget(*received)) {
                    m_target = *target;
                    m_requester = socket;
                    finishWait();
                }
            });
        }
    }

    // m_waitEnded makes this run once, whether the timer or a request calls it. Accepting is
    // paused at once, and the stored handle is cleared before it goes to core::resumeLater, so it
    // is handed over at most once.
    void finishWait()
    {
        if (m_waitEnded)
            return;
        m_waitEnded = true;
        m_server.pauseAccepting();
        // No handle is stored when the limit passed before firstRequest() began to wait; that case
        // ends in await_ready instead.
        if (m_waiter)
            core::resumeLater(std::exchange(m_waiter, {}));
    }

    core::Clock &m_clock;
    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_sockets;
    QPointer<QTcpSocket> m_requester;
    std::unique_ptr<core::ClockTimer> m_timer;
    std::optional<QByteArray> m_target;
    bool m_waitEnded = false;
    std::coroutine_handle<> m_waiter;
};

// QUrl::toPercentEncoding leaves only unreserved characters as they are, so '&', '=' or spaces
// inside a value cannot split the form: formField("scope", "openid profile") gives
// "scope=openid%20profile". The name is taken as given.
QByteArray formField(const char *name, const QString &value)
{
    return QByteArray(name) + '=' + QUrl::toPercentEncoding(value);
}

} // namespace

OidcClientConfig OidcClientConfig::fromJson(const core::Json &object)
{
    OidcClientConfig config;
    config.authorizeUrl = textOrEmpty(object, "authorizeUrl");
    config.clientId = textOrEmpty(object, "clientId");
    config.logoutUrl = textOrEmpty(object, "logoutUrl");
    // Only the scope has a fallback; every other missing field stays empty.
    config.scope = core::optionalString(object, "scope").value_or(defaultScope());
    config.tokenUrl = textOrEmpty(object, "tokenUrl");
    return config;
}

QUrl oidcConfigUrl(const QString &backendUrl)
{
    // The path is appended to the base text as given, and the query is then set to native=1 alone.
    QUrl url(backendUrl + "/auth/oidc/config"_L1);
    QUrlQuery query;
    query.addQueryItem(u"native"_s, u"1"_s);
    url.setQuery(query);
    return url;
}

QString generateRandomString(int length)
{
    QString text;
    text.reserve(length);
    // The system generator is Qt's cryptographically secure source, unlike the default seeded one.
    QRandomGenerator *secure = QRandomGenerator::system();
    for (int i = 0; i < length; ++i)
        text.append(kUnreservedCharacters.at(secure->bounded(int(kUnreservedCharacters.size()))));
    return text;
}

QString codeChallenge(const QString &verifier)
{
    // The 32-byte SHA-256 digest becomes 43 characters of base64url once the padding is left off.
    const QByteArray digest =
        QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(
        digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QUrl authorizationUrl(const OidcClientConfig &config, const QString &redirectUri,
                      const QString &challenge, const QString &state)
{
    QUrl url(config.authorizeUrl);
    // Built by hand from formField() so every value is percent-encoded the same way; setQuery
    // replaces any query the configured authorisation address already had.
    const QByteArray query =
        formField("client_id", config.clientId) + '&' + formField("redirect_uri", redirectUri) +
        '&' + formField("response_type", u"code"_s) + '&' + formField("scope", config.scope) + '&' +
        formField("code_challenge", challenge) + '&' +
        formField("code_challenge_method", u"S256"_s) + '&' + formField("state", state);
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

OidcBrowserSignIn::OidcBrowserSignIn(core::HttpClient &http, core::UrlOpener &opener,
                                     core::Clock &clock)
    : m_http(http)
    , m_opener(opener)
    , m_clock(clock)
{}

QCoro::Task<core::Json> OidcBrowserSignIn::run(OidcClientConfig config)
{
    // Bound first because the redirect address needs its port; a failed bind throws before the
    // browser is opened.
    RedirectListener listener(m_clock);
    listener.listen();

    const QString verifier = generateRandomString(kVerifierLength);
    const QString state = generateRandomString(kStateLength);
    const QString redirectUri =
        u"http://127.0.0.1:%1%2"_s.arg(listener.port()).arg(QLatin1StringView(callbackPath));
    const QUrl address = authorizationUrl(config, redirectUri, codeChallenge(verifier), state);

    // A false result throws; the listener is still closed by its destructor.
    if (!co_await m_opener.openUrl(address))
        throw BackendRequestException(
            u"Der Authentik-Login konnte nicht im Browser geoeffnet werden."_s);

    // The wait is measured by the clock given to the constructor, not by wall time.
    const std::optional<QByteArray> target = co_await listener.firstRequest(redirectWaitLimit);
    if (!target) {
        throw BrowserSignInTimeoutError(
            u"No sign-in redirect reached 127.0.0.1:%1 within %2 seconds."_s.arg(listener.port())
                .arg(redirectWaitLimit.count()));
    }
    // The target keeps its percent-encoding when parsed, and only the two values read are decoded;
    // both are trimmed.
    const QUrlQuery query(QUrl::fromEncoded(*target).query(QUrl::FullyEncoded));
    const QString code = query.queryItemValue(u"code"_s, QUrl::FullyDecoded).trimmed();
    const QString returnedState = query.queryItemValue(u"state"_s, QUrl::FullyDecoded).trimmed();

    // The browser gets the page whatever the outcome, before anything is checked.
    listener.answer(completionResponse());
    // Aborts every remaining connection; the answered one was already taken out of the list and
    // finishes its write.
    listener.close();

    // A redirect carrying an error instead of a code also ends here, as does one whose state
    // differs from the one sent.
    if (code.isEmpty() || returnedState != state)
        throw BackendRequestException(u"Der Authentik-Login wurde nicht bestaetigt."_s);

    core::HttpRequest request;
    request.method = "POST";
    request.url = QUrl(config.tokenUrl);
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = formField("grant_type", u"authorization_code"_s) + '&' +
                   formField("client_id", config.clientId) + '&' + formField("code", code) + '&' +
                   formField("redirect_uri", redirectUri) + '&' +
                   formField("code_verifier", verifier);
    request.carriesSecret = true;
    // The token reply is capped at the same size as backend replies.
    request.maxBodyBytes = BackendClient::maxReplyBytes;
    const core::HttpResponse response = co_await m_http.send(std::move(request));
    co_return decodeObjectResponse(response, {code, verifier});
}

} // namespace quorrel::account
