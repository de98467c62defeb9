#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace quorrel::core {

struct HttpHeader
{
    QByteArray name;
    QByteArray value;
};

// The value of the first header with this name, compared without regard to case; empty when
// there is none.
QByteArray headerValue(const QList<HttpHeader> &headers, QByteArrayView name);

struct HttpRequest
{
    QByteArray method = "GET"; // any method; GET, POST, PATCH, PUT, DELETE and HEAD are common
    QUrl url{};
    QList<HttpHeader> headers{};
    QByteArray body{};
    // Limit for the whole exchange, from sending to the last body byte; 0 means none.
    // HttpClient::stream() does not use it: streams have their own limits (HttpStreamOptions).
    std::chrono::milliseconds timeout{60000};
    // Set when the headers or the body carry a secret (a bearer, a refresh token, an
    // authorisation code, an agent token): redirects are then followed only to the same
    // scheme, host and port, and a hop anywhere else fails as NetworkError before that server
    // is contacted. An Authorization header counts as a secret without it.
    bool carriesSecret = false;
    // The most body bytes send() takes in; a longer answer fails as NetworkError and the rest
    // is not read. 0 means no limit. Streams have their own (HttpStreamOptions).
    qint64 maxBodyBytes = 0;

    bool followsSameOriginOnly() const;
};

// A complete answer. Any status is an answer, 404 and 500 included; only a missing answer
// throws (see HttpClient).
struct HttpResponse
{
    int status = 0;
    QList<HttpHeader> headers{};
    QByteArray body{};

    bool isSuccess() const { return status >= 200 && status < 300; }
    // Case-insensitive; empty when absent.
    QByteArray header(QByteArrayView name) const { return headerValue(headers, name); }
    // The body decoded by the charset that Content-Type names: UTF-8 when it names none or one
    // that is not known, Latin-1 only when it says so. Throws FormatError when the bytes are
    // not valid in that charset.
    QString text() const;
};

// Status and headers of a streamed answer, known before its body.
struct HttpResponseHead
{
    int status = 0;
    QList<HttpHeader> headers{};
    std::optional<qint64> contentLength{}; // none when the server does not say (chunked, close)

    bool isSuccess() const { return status >= 200 && status < 300; }
    QByteArray header(QByteArrayView name) const { return headerValue(headers, name); }
};

// Limits of a stream; 0 means none. There is no limit for the whole transfer.
struct HttpStreamOptions
{
    // From sending the request to the status line and headers (redirects included).
    std::chrono::milliseconds firstResponseTimeout{30000};
    // Longest time without a new byte while nothing received is left unread, so a slow
    // consumer never trips it.
    std::chrono::milliseconds idleTimeout{60000};
    // The most body bytes the stream hands over; 0 means no limit. A longer body fails as
    // NetworkError, at once when its Content-Length says so, and the rest is not read.
    qint64 maxBodyBytes = 0;
};

// One streamed request, started when HttpClient::stream() returns. A single consumer awaits
// head() and then nextChunk() until it gives nullopt:
//
//     auto stream = client.stream({.url = installerUrl});
//     const HttpResponseHead head = co_await stream->head();
//     while (const auto chunk = co_await stream->nextChunk())
//         file.write(*chunk);
//
// Body bytes are handed over as they arrive, at most maxChunkSize at a time, and the stream
// holds at most about that much unread; the whole body is never buffered. A failure (no
// connection, a dropped connection, a time limit passed) throws NetworkError or TimeoutError
// from the awaiting call, after the bytes that did arrive were handed over. A body cut short
// is found by its Content-Length; a chunked or close-delimited body that the server cuts off
// can look complete (Qt does not always tell), so a download checks its digest.
//
// Keep the stream alive while a call is awaited; abort() ends a pending call. The HttpClient
// that made the stream must outlive it.
class HttpStream
{
public:
    static constexpr qsizetype maxChunkSize = 1 << 20;

    virtual ~HttpStream() = default;

    // The answer's status and headers; any status is an answer. May be awaited again.
    virtual QCoro::Task<HttpResponseHead> head() = 0;
    // The next piece of the body; nullopt once the body is complete. May be called without
    // awaiting head() first.
    virtual QCoro::Task<std::optional<QByteArray>> nextChunk() = 0;
    // Stops the transfer and drops what was not read yet. A pending or later nextChunk() then
    // throws NetworkError, so a cut-off body never looks complete; so does head() when the
    // head had not arrived. Does nothing after nextChunk() gave nullopt or threw.
    virtual void abort() = 0;
};

// HTTP for every service; each service holds a client of its own. A non-2xx status is a
// normal answer. No answer at all (no connection, refused, dropped, TLS failure) throws
// NetworkError; passing a time limit throws TimeoutError. Error texts name the host and port
// only, never the path, the query or a header value, which may carry tokens.
class HttpClient
{
public:
    virtual ~HttpClient() = default;

    virtual QCoro::Task<HttpResponse> send(HttpRequest request) = 0;
    // Starts the request at once; see HttpStream.
    virtual std::unique_ptr<HttpStream> stream(HttpRequest request,
                                               HttpStreamOptions options = {}) = 0;
};

// HttpClient on a QNetworkAccessManager of its own. Follows redirects that keep the scheme
// or go from http to https, no others; for a request that carries a secret, only those that
// keep the scheme, host and port. It must outlive its pending requests and streams.
class NetworkHttpClient final : public HttpClient
{
public:
    NetworkHttpClient();
    ~NetworkHttpClient() override;
    NetworkHttpClient(const NetworkHttpClient &) = delete;
    NetworkHttpClient &operator=(const NetworkHttpClient &) = delete;

    QCoro::Task<HttpResponse> send(HttpRequest request) override;
    std::unique_ptr<HttpStream> stream(HttpRequest request,
                                       HttpStreamOptions options = {}) override;

private:
    std::unique_ptr<QNetworkAccessManager> m_manager;
};

} // namespace quorrel::core
