#include "http_client.h"

#include "core/errors.h"

#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

#include <coroutine>
#include <functional>

namespace quorrel::core {

using namespace std::chrono_literals;

QByteArray headerValue(const QList<HttpHeader> &headers, QByteArrayView name)
{
    for (const HttpHeader &header : headers) {
        if (qstrnicmp(header.name.constData(), header.name.size(), name.data(), name.size()) == 0)
            return header.value;
    }
    return {};
}

namespace {

// The charset parameter of a Content-Type value, unquoted; empty when there is none.
QByteArray charsetOf(const QByteArray &contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts.at(i).trimmed();
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0 || parameter.left(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray value = parameter.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value.trimmed();
    }
    return {};
}

} // namespace

QString HttpResponse::text() const
{
    const QByteArray charset = charsetOf(header("Content-Type"));
    QStringDecoder decoder;
    if (!charset.isEmpty())
        decoder = QStringDecoder(charset.constData());
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Utf8);
    QString text = decoder.decode(body);
    if (decoder.hasError()) {
        throw FormatError(QStringLiteral("Response body is not valid %1 text.")
                              .arg(QString::fromLatin1(decoder.name())));
    }
    return text;
}

bool HttpRequest::followsSameOriginOnly() const
{
    return carriesSecret || !headerValue(headers, "Authorization").isEmpty();
}

namespace {

// Names the server in error texts. The path, the query and the headers stay out: they can
// carry tokens.
QString hostLabel(const QUrl &url)
{
    const QString host = url.host();
    if (host.isEmpty())
        return QStringLiteral("an invalid address");
    return url.port() >= 0 ? QStringLiteral("%1:%2").arg(host).arg(url.port()) : host;
}

QString failureMessage(const QString &host, const QString &reason)
{
    return QStringLiteral("Network request to %1 failed: %2.").arg(host, reason);
}

QString tooLargeMessage(const QString &host, qint64 limit)
{
    return failureMessage(host, QStringLiteral("the answer is larger than %1 bytes").arg(limit));
}

QString redirectRefusedMessage(const QString &host)
{
    return failureMessage(host, QStringLiteral("redirect to another server refused"));
}

// Fixed texts rather than QNetworkReply::errorString(), which may quote the whole URL.
QString reasonFor(QNetworkReply::NetworkError code)
{
    switch (code) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("connection refused");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("connection closed by the server");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("host not found");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("connection timed out");
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("request cancelled");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("TLS handshake failed");
    case QNetworkReply::TemporaryNetworkFailureError:
        return QStringLiteral("temporary network failure");
    case QNetworkReply::TooManyRedirectsError:
        return QStringLiteral("too many redirects");
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("redirect to a less secure address refused");
    case QNetworkReply::ProxyConnectionRefusedError:
        return QStringLiteral("proxy refused the connection");
    case QNetworkReply::ProxyConnectionClosedError:
        return QStringLiteral("proxy closed the connection");
    case QNetworkReply::ProxyNotFoundError:
        return QStringLiteral("proxy not found");
    case QNetworkReply::ProxyTimeoutError:
        return QStringLiteral("proxy timed out");
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return QStringLiteral("proxy authentication required");
    case QNetworkReply::ProtocolUnknownError:
        return QStringLiteral("unsupported protocol");
    case QNetworkReply::ProtocolFailure:
        return QStringLiteral("invalid HTTP answer");
    default:
        return QString::fromLatin1(
            QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code));
    }
}

int statusOf(const QNetworkReply &reply)
{
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// QNetworkReply reports an HTTP error status as an error code too (404 as ContentNotFoundError,
// 400 as ProtocolInvalidOperationError, ...). Only the codes below mean the answer is missing
// or cut off.
bool isTransportFailure(QNetworkReply::NetworkError code, int status)
{
    if (status == 0)
        return true;
    if (code == QNetworkReply::NoError)
        return false;
    if (code == QNetworkReply::ProxyAuthenticationRequiredError)
        return status != 407;
    return (code > 0 && code < 200) || code == QNetworkReply::ProtocolUnknownError ||
           code == QNetworkReply::ProtocolFailure;
}

// The error to throw for a finished reply, or null when it carries an answer.
std::exception_ptr noAnswerError(const QNetworkReply &reply, const QString &host)
{
    const QNetworkReply::NetworkError code = reply.error();
    const int status = statusOf(reply);
    if (!isTransportFailure(code, status))
        return nullptr;
    const QString reason =
        code == QNetworkReply::NoError ? QStringLiteral("no HTTP answer") : reasonFor(code);
    const QString message = failureMessage(host, reason);
    if (code == QNetworkReply::TimeoutError)
        return std::make_exception_ptr(TimeoutError(message));
    return std::make_exception_ptr(NetworkError(message));
}

// Qt announces the head of a redirect before it follows it; the head that counts comes after.
// A redirect it refuses ends the reply with an error instead.
bool isFollowedRedirect(const QNetworkReply &reply)
{
    switch (statusOf(reply)) {
    case 301:
    case 302:
    case 303:
    case 307:
    case 308:
        return reply.hasRawHeader("Location");
    default:
        return false;
    }
}

QList<HttpHeader> headersOf(const QNetworkReply &reply)
{
    QList<HttpHeader> headers;
    const auto pairs = reply.rawHeaderPairs();
    headers.reserve(pairs.size());
    for (const auto &[name, value] : pairs)
        headers.append({name, value});
    return headers;
}

HttpResponseHead headOf(const QNetworkReply &reply)
{
    HttpResponseHead head{statusOf(reply), headersOf(reply), std::nullopt};
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid())
        head.contentLength = length.toLongLong();
    return head;
}

// The body length the server announced, when the bytes we get must match it: Qt hands over
// decompressed bytes for a compressed body, and some answers carry no body at all.
std::optional<qint64> announcedBodyLength(const QNetworkReply &reply, const QByteArray &method)
{
    const int status = statusOf(reply);
    if (method == "HEAD" || status < 200 || status == 204 || status == 304)
        return std::nullopt;
    const QByteArray encoding = reply.rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity")
        return std::nullopt;
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() ? std::optional<qint64>(length.toLongLong()) : std::nullopt;
}

// Qt 6.4 ends a reply without an error when the server closes the connection in the middle of
// the body; only the announced length can tell. (A cut-off chunked body goes unnoticed.)
std::exception_ptr cutOffError(const QNetworkReply &reply, const QByteArray &method,
                               qint64 received, const QString &host)
{
    const std::optional<qint64> announced = announcedBodyLength(reply, method);
    if (!announced || received >= *announced)
        return nullptr;
    return std::make_exception_ptr(
        NetworkError(failureMessage(host, reasonFor(QNetworkReply::RemoteHostClosedError))));
}

bool isSameOrigin(const QUrl &a, const QUrl &b)
{
    const auto defaultPort = [](const QUrl &url) {
        const QString scheme = url.scheme().toLower();
        return scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
    };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(defaultPort(a)) == b.port(defaultPort(b));
}

// Qt copies every header of a request, Authorization included, to each redirect hop. For a
// request that carries a secret every hop is checked first; one that leaves the origin calls
// refuse(), which must abort the reply, and the other server is never contacted.
void checkRedirects(QNetworkReply *reply, const QObject *context, const QUrl &origin,
                    std::function<void()> refuse)
{
    QObject::connect(reply, &QNetworkReply::redirected, context,
                     [reply, origin, refuse = std::move(refuse)](const QUrl &target) {
                         if (isSameOrigin(origin, reply->url().resolved(target)))
                             emit reply->redirectAllowed();
                         else
                             refuse();
                     });
}

QNetworkReply *startReply(QNetworkAccessManager &manager, const HttpRequest &request)
{
    QNetworkRequest networkRequest(request.url);
    for (const HttpHeader &header : request.headers)
        networkRequest.setRawHeader(header.name, header.value);
    // Without it Qt would label the body as a form and warn.
    if (!request.body.isEmpty() && headerValue(request.headers, "Content-Type").isEmpty())
        networkRequest.setRawHeader("Content-Type", "application/octet-stream");
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                request.followsSameOriginOnly()
                                    ? QNetworkRequest::UserVerifiedRedirectPolicy
                                    : QNetworkRequest::NoLessSafeRedirectPolicy);

    const QByteArray &method = request.method;
    const bool noBody = request.body.isEmpty();
    if (method == "GET" && noBody)
        return manager.get(networkRequest);
    if (method == "HEAD" && noBody)
        return manager.head(networkRequest);
    if (method == "DELETE" && noBody)
        return manager.deleteResource(networkRequest);
    if (method == "POST")
        return manager.post(networkRequest, request.body);
    if (method == "PUT")
        return manager.put(networkRequest, request.body);
    return manager.sendCustomRequest(networkRequest, method, request.body);
}

// Lets one coroutine wait until wake() is called. The resume is posted to the event loop, so it
// never runs inside a signal of the reply, and it is dropped when this object goes.
class Wakeup final : public QObject
{
public:
    auto wait()
    {
        struct Awaiter
        {
            Wakeup *wakeup;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> waiter) noexcept
            {
                wakeup->m_waiter = waiter;
            }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }

    void wake()
    {
        if (!m_waiter || m_posted)
            return;
        m_posted = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_posted = false;
                if (const std::coroutine_handle<> waiter = std::exchange(m_waiter, {}))
                    waiter.resume();
            },
            Qt::QueuedConnection);
    }

private:
    std::coroutine_handle<> m_waiter;
    bool m_posted = false;
};

// Owns a reply: aborts it when still running and deletes it from the event loop, since the
// reply may be the sender of the signal that is being handled. The manager deletes its replies
// when it goes, hence the QPointer.
class ReplyHandle
{
public:
    explicit ReplyHandle(QNetworkReply *reply)
        : m_reply(reply)
    {}
    ~ReplyHandle()
    {
        if (m_reply) {
            if (m_reply->isRunning())
                m_reply->abort();
            m_reply->deleteLater();
        }
    }
    ReplyHandle(const ReplyHandle &) = delete;
    ReplyHandle &operator=(const ReplyHandle &) = delete;

    QNetworkReply *get() const { return m_reply.data(); }
    QNetworkReply *operator->() const { return m_reply.data(); }

private:
    QPointer<QNetworkReply> m_reply;
};

class NetworkHttpStream final : public QObject, public HttpStream
{
public:
    NetworkHttpStream(QNetworkReply *reply, const HttpRequest &request, HttpStreamOptions options);
    ~NetworkHttpStream() override;

    QCoro::Task<HttpResponseHead> head() override;
    QCoro::Task<std::optional<QByteArray>> nextChunk() override;
    void abort() override;

private:
    void onMetaDataChanged();
    void onReadyRead();
    void onFinished();
    void takeHead();
    // Fails the stream, dropping what was not read, when the body passed its limit.
    bool failIfTooLarge();
    void failDroppingUnread(QString message);
    void fail(std::exception_ptr error);
    void updateIdleTimer();
    QString timeoutMessage(const char *what, std::chrono::milliseconds limit) const;

    QPointer<QNetworkReply> m_reply;
    QByteArray m_method;
    QString m_host;
    qint64 m_received = 0;
    const qint64 m_maxBodyBytes;
    QTimer m_firstResponseTimer;
    QTimer m_idleTimer;
    // Woken when the reply gets its head, more data or its end, or the stream fails.
    Wakeup m_changed;
    std::optional<HttpResponseHead> m_head;
    std::exception_ptr m_failure;
    bool m_finished = false; // the reply has ended, with or without an error
    bool m_ended = false;    // nextChunk() reported the end of the body
    bool m_aborted = false;  // unread bytes are dropped, not handed over
    const bool m_idleLimit;
};

NetworkHttpStream::NetworkHttpStream(QNetworkReply *reply, const HttpRequest &request,
                                     HttpStreamOptions options)
    : m_reply(reply)
    , m_method(request.method)
    , m_host(hostLabel(request.url))
    , m_maxBodyBytes(options.maxBodyBytes)
    , m_idleLimit(options.idleTimeout > 0ms)
{
    if (request.followsSameOriginOnly()) {
        checkRedirects(m_reply, this, request.url,
                       [this] { failDroppingUnread(redirectRefusedMessage(m_host)); });
    }
    // Qt stops reading from the socket while this much is unread, which bounds the memory.
    m_reply->setReadBufferSize(maxChunkSize);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &NetworkHttpStream::onMetaDataChanged);
    connect(m_reply, &QNetworkReply::readyRead, this, &NetworkHttpStream::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &NetworkHttpStream::onFinished);

    m_firstResponseTimer.setSingleShot(true);
    m_firstResponseTimer.setInterval(options.firstResponseTimeout);
    connect(
        &m_firstResponseTimer, &QTimer::timeout, this,
        [this, limit = options.firstResponseTimeout] {
            fail(std::make_exception_ptr(TimeoutError(timeoutMessage("no answer within", limit))));
        });
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(options.idleTimeout);
    connect(&m_idleTimer, &QTimer::timeout, this, [this, limit = options.idleTimeout] {
        fail(std::make_exception_ptr(TimeoutError(timeoutMessage("no data for", limit))));
    });
    if (options.firstResponseTimeout > 0ms)
        m_firstResponseTimer.start();
}

NetworkHttpStream::~NetworkHttpStream()
{
    if (m_reply) {
        // Our slots must not run on a half-destroyed object when abort() emits finished.
        m_reply->disconnect(this);
        if (!m_finished)
            m_reply->abort();
        m_reply->deleteLater();
    }
}

QString NetworkHttpStream::timeoutMessage(const char *what, std::chrono::milliseconds limit) const
{
    return QStringLiteral("Network request to %1 timed out: %2 %3 ms.")
        .arg(m_host, QLatin1String(what))
        .arg(limit.count());
}

QCoro::Task<HttpResponseHead> NetworkHttpStream::head()
{
    while (true) {
        if (m_head)
            co_return std::as_const(*m_head); // a copy: every call gets the whole head
        if (m_failure)
            std::rethrow_exception(m_failure);
        co_await m_changed.wait();
    }
}

QCoro::Task<std::optional<QByteArray>> NetworkHttpStream::nextChunk()
{
    while (true) {
        if (m_ended)
            co_return std::nullopt;
        if (failIfTooLarge())
            std::rethrow_exception(m_failure);
        // Bytes that arrived before a failure are handed over first.
        if (!m_aborted && m_reply && m_reply->bytesAvailable() > 0) {
            QByteArray chunk = m_reply->read(maxChunkSize);
            m_received += chunk.size();
            updateIdleTimer();
            co_return chunk;
        }
        if (m_failure)
            std::rethrow_exception(m_failure);
        if (m_finished) {
            m_failure = cutOffError(*m_reply, m_method, m_received, m_host);
            if (m_failure)
                std::rethrow_exception(m_failure);
            m_ended = true;
            co_return std::nullopt;
        }
        co_await m_changed.wait();
    }
}

void NetworkHttpStream::abort()
{
    if (m_ended || m_failure)
        return;
    failDroppingUnread(QStringLiteral("Network request to %1 was aborted.").arg(m_host));
}

void NetworkHttpStream::failDroppingUnread(QString message)
{
    m_aborted = true;
    fail(std::make_exception_ptr(NetworkError(std::move(message))));
}

bool NetworkHttpStream::failIfTooLarge()
{
    if (m_maxBodyBytes <= 0 || m_failure || m_ended || !m_head)
        return false;
    const qint64 unread = m_reply ? m_reply->bytesAvailable() : 0;
    if (m_head->contentLength.value_or(0) <= m_maxBodyBytes &&
        m_received + unread <= m_maxBodyBytes)
        return false;
    failDroppingUnread(tooLargeMessage(m_host, m_maxBodyBytes));
    return true;
}

void NetworkHttpStream::onMetaDataChanged()
{
    if (m_head || m_failure || statusOf(*m_reply) == 0 || isFollowedRedirect(*m_reply))
        return;
    takeHead();
    m_changed.wake();
}

void NetworkHttpStream::onReadyRead()
{
    if (!m_head && !m_failure && !isFollowedRedirect(*m_reply))
        takeHead();
    m_idleTimer.stop();
    failIfTooLarge();
    m_changed.wake();
}

void NetworkHttpStream::onFinished()
{
    m_finished = true;
    m_firstResponseTimer.stop();
    m_idleTimer.stop();
    if (!m_failure) {
        m_failure = noAnswerError(*m_reply, m_host);
        if (!m_failure && !m_head)
            takeHead();
    }
    m_changed.wake();
}

void NetworkHttpStream::takeHead()
{
    m_head = headOf(*m_reply);
    m_firstResponseTimer.stop();
    updateIdleTimer();
    failIfTooLarge();
}

void NetworkHttpStream::fail(std::exception_ptr error)
{
    m_failure = std::move(error);
    m_firstResponseTimer.stop();
    m_idleTimer.stop();
    if (m_reply && !m_finished)
        m_reply->abort();
    m_changed.wake();
}

void NetworkHttpStream::updateIdleTimer()
{
    const bool waitingForData =
        m_head && !m_finished && !m_failure && m_reply && m_reply->bytesAvailable() == 0;
    if (waitingForData && m_idleLimit)
        m_idleTimer.start();
    else
        m_idleTimer.stop();
}

} // namespace

NetworkHttpClient::NetworkHttpClient()
    : m_manager(std::make_unique<QNetworkAccessManager>())
{
    m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

NetworkHttpClient::~NetworkHttpClient() = default;

QCoro::Task<HttpResponse> NetworkHttpClient::send(HttpRequest request)
{
    const QString host = hostLabel(request.url);
    const ReplyHandle reply(startReply(*m_manager, request));
    // Qt's network thread reads ahead without bound unless told otherwise; this keeps it near
    // what was taken in, so a limit stops the transfer close to the limit.
    reply->setReadBufferSize(HttpStream::maxChunkSize);
    Wakeup wakeup;
    QTimer limit;
    bool timedOut = false;
    std::optional<QString> refusal; // why the reply was aborted here
    QByteArray body;
    const auto refuse = [&](QString why) {
        refusal = std::move(why);
        reply->abort();
    };
    // Read as it arrives, so that an answer over the limit is stopped at the limit.
    const auto takeBody = [&](bool complete) {
        if (refusal || (!complete && isFollowedRedirect(*reply.get())))
            return;
        const qint64 max = request.maxBodyBytes;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (max > 0 && (length.toLongLong() > max || body.size() + reply->bytesAvailable() > max))
            refuse(tooLargeMessage(host, max));
        else
            body += reply->readAll();
    };
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &wakeup, [&] {
        if (statusOf(*reply.get()) != 0)
            takeBody(false);
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &wakeup, [&] { takeBody(false); });
    if (request.followsSameOriginOnly())
        checkRedirects(reply.get(), &wakeup, request.url,
                       [&] { refuse(redirectRefusedMessage(host)); });
    QObject::connect(reply.get(), &QNetworkReply::finished, &wakeup, [&wakeup] { wakeup.wake(); });
    // The manager takes its replies with it when the client ends before the answer.
    QObject::connect(reply.get(), &QObject::destroyed, &wakeup, [&wakeup] { wakeup.wake(); });
    QObject::connect(&limit, &QTimer::timeout, &wakeup, [&] {
        timedOut = true;
        wakeup.wake();
    });
    if (request.timeout > 0ms) {
        limit.setSingleShot(true);
        limit.start(request.timeout);
    }
    while (reply.get() && !reply->isFinished() && !timedOut)
        co_await wakeup.wait();
    if (!reply.get())
        throw NetworkError(QStringLiteral("Network request to %1 ended with its client.").arg(host));
    if (refusal)
        throw NetworkError(*refusal);
    if (!reply->isFinished()) {
        throw TimeoutError(QStringLiteral("Network request to %1 timed out after %2 ms.")
                               .arg(host)
                               .arg(request.timeout.count()));
    }
    if (const std::exception_ptr error = noAnswerError(*reply.get(), host))
        std::rethrow_exception(error);
    takeBody(true);
    if (refusal)
        throw NetworkError(*refusal);
    HttpResponse response{statusOf(*reply.get()), headersOf(*reply.get()), std::move(body)};
    if (const std::exception_ptr error =
            cutOffError(*reply.get(), request.method, response.body.size(), host)) {
        std::rethrow_exception(error);
    }
    co_return response;
}

std::unique_ptr<HttpStream> NetworkHttpClient::stream(HttpRequest request,
                                                      HttpStreamOptions options)
{
    return std::make_unique<NetworkHttpStream>(startReply(*m_manager, request), request, options);
}

} // namespace quorrel::core
