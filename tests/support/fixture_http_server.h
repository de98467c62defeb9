#pragma once

#include "core/platform/http_client.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTcpServer;

namespace quorrel::test {

// One request as the fixture received it, recorded once it is complete and before the reply.
struct RecordedRequest
{
    QByteArray method;
    QByteArray version; // "HTTP/1.1"
    QByteArray target;  // as sent: path and query, percent-encoded
    QString path;       // the path of the target, without the query
    QUrlQuery query;
    QList<core::HttpHeader> headers; // as sent, in order
    QByteArray body;                 // Content-Length or chunked bodies, decoded
    bool matched = false;            // false when no route answered (the fixture sent 404)

    // Case-insensitive; empty when absent.
    QByteArray header(QByteArrayView name) const { return core::headerValue(headers, name); }
    bool hasHeader(QByteArrayView name) const;
};

// A scripted answer. Build it with a factory and adjust it with the with...() functions, which
// return a changed copy:
//
//     FixtureReply::json(R"({"id":"u1"})")
//     FixtureReply::text(bytes).chunked().inPieces(64 * 1024, 20ms)
//     FixtureReply::text(bytes).stalledAfter(1000)   // for idle time-outs
//     FixtureReply::filler(64 * 1024 * 1024).chunked() // a large body, made as it is sent
struct FixtureReply
{
    enum class Framing {
        ContentLength,  // Content-Length header (unless the headers already carry one)
        Chunked,        // Transfer-Encoding: chunked, one chunk per piece
        CloseDelimited, // neither; the end of the body is the end of the connection
    };
    enum class Ending {
        Complete,
        Drop,        // close the connection after `cutAfter` body bytes
        Stall,       // send `cutAfter` body bytes, then nothing; the connection stays open
        DropAtOnce,  // close at once; Qt then sends the request again, up to twice
        NeverAnswer, // send nothing and keep the connection open
    };

    int status = 200;
    QList<core::HttpHeader> headers;
    QByteArray body;
    Framing framing = Framing::ContentLength;
    qsizetype pieceSize = 0;                 // body sent in pieces of this size; 0: one piece
    std::chrono::milliseconds headDelay{0};  // before the status line
    std::chrono::milliseconds pieceDelay{0}; // before every piece after the first
    Ending ending = Ending::Complete;
    qsizetype cutAfter = 0; // body bytes sent before Drop or Stall
    // When above 0, `body` is ignored and this many filler bytes are sent instead, one piece
    // (of pieceSize, 64 KiB by default) whenever the client has taken the ones before, so a
    // client that stops reading stops the server too. Endings other than Complete and piece
    // delays do not apply.
    qint64 fillerSize = 0;

    // A body without Content-Type.
    static FixtureReply bytes(QByteArray body, int status = 200);
    static FixtureReply text(QByteArray body, QByteArray contentType = "text/plain; charset=utf-8");
    // "application/json" without a charset, as most servers send it.
    static FixtureReply json(QByteArray json, int status = 200);
    static FixtureReply noAnswer();
    static FixtureReply droppedAtOnce();
    // `size` bytes of filler; see fillerSize.
    static FixtureReply filler(qint64 size, QByteArray contentType = "application/octet-stream");

    [[nodiscard]] FixtureReply withStatus(int status) const;
    [[nodiscard]] FixtureReply withHeader(QByteArray name, QByteArray value) const;
    [[nodiscard]] FixtureReply chunked() const;
    [[nodiscard]] FixtureReply closeDelimited() const;
    [[nodiscard]] FixtureReply inPieces(qsizetype size, std::chrono::milliseconds delay = {}) const;
    [[nodiscard]] FixtureReply delayed(std::chrono::milliseconds headDelay) const;
    [[nodiscard]] FixtureReply droppedAfter(qsizetype bodyBytes) const;
    [[nodiscard]] FixtureReply stalledAfter(qsizetype bodyBytes) const;
};

using FixtureHandler = std::function<FixtureReply(const RecordedRequest &request)>;

// Answers the requests of one method and path. Replies and handlers wait in a queue; each
// request takes the next one. When one is left it serves every further request (RepeatLast,
// the default), or it is used once and later requests get 404 (NotFound).
class FixtureRoute final
{
public:
    enum class WhenUsedUp { RepeatLast, NotFound };

    FixtureRoute &reply(FixtureReply reply);
    FixtureRoute &handle(FixtureHandler handler);
    FixtureRoute &whenUsedUp(WhenUsedUp policy);
    // Forgets the queued replies; the route answers 404 until it gets new ones.
    FixtureRoute &clear();
    // How many requests this route answered.
    int hits() const { return m_hits; }

private:
    friend class FixtureHttpServer;
    FixtureRoute(QByteArray method, QString path, bool prefix);
    bool matches(const QByteArray &method, const QString &path) const;
    std::optional<FixtureReply> answer(const RecordedRequest &request);

    QByteArray m_method;
    QString m_path;
    bool m_prefix;
    std::deque<FixtureHandler> m_queue;
    bool m_frontUsed = false;
    WhenUsedUp m_whenUsedUp = WhenUsedUp::RepeatLast;
    int m_hits = 0;
};

// An HTTP/1.1 server on 127.0.0.1 with a port of its own, for tests. Routes match by method
// ("*" matches any) and path: an exact route wins over a prefix route, a longer prefix over a
// shorter one. Every request is recorded, an unmatched one too (it gets 404). Connections stay
// open between requests (Qt reuses them) unless a reply ends them.
//
//     FixtureHttpServer server;
//     server.route("GET", "/auth/me").reply(FixtureReply::json(R"({"id":"u1"})"));
//     ... send to server.url("/auth/me") ...
//     QCOMPARE(server.requests().last().header("Authorization"), "Bearer t1");
class FixtureHttpServer final : public QObject
{
    Q_OBJECT
public:
    explicit FixtureHttpServer(QObject *parent = nullptr);
    ~FixtureHttpServer() override;

    bool isListening() const;
    quint16 port() const;
    QUrl baseUrl() const; // http://127.0.0.1:<port>
    // baseUrl() with a path and an optional query, e.g. url("/a/b?x=1").
    QUrl url(const QString &pathAndQuery) const;

    // The route for this method and exact path, made on first use.
    FixtureRoute &route(const QByteArray &method, const QString &path);
    // The route for every path that starts with the prefix.
    FixtureRoute &routePrefix(const QByteArray &method, const QString &prefix);

    QList<RecordedRequest> requests() const { return m_requests; }
    QList<RecordedRequest> requests(const QByteArray &method, const QString &path) const;
    QList<RecordedRequest> unmatchedRequests() const;
    void clearRequests() { m_requests.clear(); }
    // Connections the server has open now (idle, answering or stalled).
    int openConnections() const;
    // Filler body bytes handed to the sockets so far, over all replies.
    qint64 fillerBytesSent() const { return m_fillerBytesSent; }

Q_SIGNALS:
    // Emitted for every request, right after it was recorded.
    void requestReceived(const quorrel::test::RecordedRequest &request);

private:
    friend class FixtureConnection;
    FixtureRoute &addRoute(const QByteArray &method, const QString &path, bool prefix);
    FixtureReply answer(RecordedRequest &request);

    QTcpServer *m_server;
    std::vector<std::unique_ptr<FixtureRoute>> m_routes;
    QList<RecordedRequest> m_requests;
    qint64 m_fillerBytesSent = 0;
};

} // namespace quorrel::test
