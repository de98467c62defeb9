/*
 * Serves scripted HTTP/1.1 replies on a loopback port for tests. FixtureHttpServer hands each
 * accepted socket to a FixtureConnection. The connection parses requests from its input buffer,
 * asks the server's answer() for a reply and plays it as a queue of timed write steps, optionally
 * followed by generated filler bytes that are paced by bytesWritten. answer() picks the most
 * specific FixtureRoute, whose queue of handlers produces the reply, and records every request
 * together with whether a route answered it. FixtureReply is a value built up by copying modifiers
 * that set status, headers, framing, pacing and how the reply ends.
 */
#include "fixture_http_server.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <exception>

namespace quorrel::test {

using namespace std::chrono_literals;

namespace {

// Bounds for what a client may send; beyond them the fixture answers and closes.
constexpr qsizetype maxHeadSize = 64 * 1024;
// Applies to a declared Content-Length and to the running total of chunk sizes; a larger declared
// length is refused with 413.
constexpr qsizetype maxBodySize = 64 * 1024 * 1024;

// Only words the status line: a code not listed still goes out with its own number, followed by
// the generic phrase.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 413:
        return "Content Too Large";
    case 422:
        return "Unprocessable Content";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Checks each comma-separated item, ignoring case and surrounding blanks, so "Keep-Alive, Upgrade"
// contains "keep-alive" but "keep-alive2" does not.
bool containsToken(const QByteArray &value, const QByteArray &token)
{
    const QList<QByteArray> parts = value.split(',');
    for (const QByteArray &part : parts) {
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

bool RecordedRequest::hasHeader(QByteArrayView name) const
{
    for (const core::HttpHeader &header : headers) {
        // Because qstrnicmp is given both lengths, names must match in full, only case is ignored.
        if (qstrnicmp(header.name.constData(), header.name.size(), name.data(), name.size()) == 0)
            return true;
    }
    return false;
}

// --- FixtureReply -------------------------------------------------------------------------

FixtureReply FixtureReply::bytes(QByteArray body, int status)
{
    FixtureReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

FixtureReply FixtureReply::text(QByteArray body, QByteArray contentType)
{
    // Takes the default status of bytes().
    return bytes(std::move(body)).withHeader("Content-Type", std::move(contentType));
}

FixtureReply FixtureReply::json(QByteArray json, int status)
{
    return bytes(std::move(json), status).withHeader("Content-Type", "application/json");
}

FixtureReply FixtureReply::noAnswer()
{
    FixtureReply reply;
    reply.ending = Ending::NeverAnswer;
    return reply;
}

FixtureReply FixtureReply::droppedAtOnce()
{
    FixtureReply reply;
    reply.ending = Ending::DropAtOnce;
    return reply;
}

FixtureReply FixtureReply::filler(qint64 size, QByteArray contentType)
{
    // The body stays empty; fillerSize bytes of 'f' are generated while the reply plays, so a
    // large reply is never held in memory.
    FixtureReply reply = bytes({}).withHeader("Content-Type", std::move(contentType));
    reply.fillerSize = size;
    return reply;
}

FixtureReply FixtureReply::withStatus(int status) const
{
    // Every modifier returns an altered copy and leaves *this unchanged, so one base reply can
    // serve several variants.
    FixtureReply copy = *this;
    copy.status = status;
    return copy;
}

FixtureReply FixtureReply::withHeader(QByteArray name, QByteArray value) const
{
    FixtureReply copy = *this;
    // Headers are appended, never replaced; a Content-Length added here stops play() from adding
    // its own.
    copy.headers.append({std::move(name), std::move(value)});
    return copy;
}

FixtureReply FixtureReply::chunked() const
{
    FixtureReply copy = *this;
    copy.framing = Framing::Chunked;
    return copy;
}

FixtureReply FixtureReply::closeDelimited() const
{
    FixtureReply copy = *this;
    copy.framing = Framing::CloseDelimited;
    return copy;
}

// Splits a stored body into writes of size bytes with delay between them; for filler only the
// piece size is used, and pacing comes from the client reading.
FixtureReply FixtureReply::inPieces(qsizetype size, std::chrono::milliseconds delay) const
{
    FixtureReply copy = *this;
    copy.pieceSize = size;
    copy.pieceDelay = delay;
    return copy;
}

FixtureReply FixtureReply::delayed(std::chrono::milliseconds delay) const
{
    FixtureReply copy = *this;
    copy.headDelay = delay;
    return copy;
}

// The head still announces the full length, but only the first bodyBytes of a stored body are sent
// before the connection closes; a chunked reply also lacks its closing zero chunk.
FixtureReply FixtureReply::droppedAfter(qsizetype bodyBytes) const
{
    FixtureReply copy = *this;
    copy.ending = Ending::Drop;
    copy.cutAfter = bodyBytes;
    return copy;
}

// Like droppedAfter, except the connection stays open and silent afterwards.
FixtureReply FixtureReply::stalledAfter(qsizetype bodyBytes) const
{
    FixtureReply copy = *this;
    copy.ending = Ending::Stall;
    copy.cutAfter = bodyBytes;
    return copy;
}

// --- FixtureRoute -------------------------------------------------------------------------

FixtureRoute::FixtureRoute(QByteArray method, QString path, bool prefix)
    : m_method(std::move(method))
    , m_path(std::move(path))
    , m_prefix(prefix)
{}

FixtureRoute &FixtureRoute::reply(FixtureReply reply)
{
    // Each reply() or handle() queues one answer; answer() decides how the queue advances.
    m_queue.push_back([reply = std::move(reply)](const RecordedRequest &) { return reply; });
    return *this;
}

FixtureRoute &FixtureRoute::handle(FixtureHandler handler)
{
    m_queue.push_back(std::move(handler));
    return *this;
}

FixtureRoute &FixtureRoute::whenUsedUp(WhenUsedUp policy)
{
    m_whenUsedUp = policy;
    return *this;
}

FixtureRoute &FixtureRoute::clear()
{
    m_queue.clear();
    // Resetting the flag lets the next queued entry be served without first being popped.
    m_frontUsed = false;
    return *this;
}

bool FixtureRoute::matches(const QByteArray &method, const QString &path) const
{
    // The method "*" matches any method; a prefix is compared as a plain string start, so "/a"
    // also matches "/ab".
    if (m_method != "*" && m_method != method)
        return false;
    return m_prefix ? path.startsWith(m_path) : path == m_path;
}

// The front entry is served and only marked as used; it is popped at the next request if another
// entry follows or the policy is NotFound. With replies A, B the requests get A, B, B, B…; under
// NotFound they get A, B, then nullopt, which becomes a 404.
std::optional<FixtureReply> FixtureRoute::answer(const RecordedRequest &request)
{
    if (m_queue.empty())
        return std::nullopt;
    if (m_frontUsed) {
        if (m_queue.size() > 1 || m_whenUsedUp == WhenUsedUp::NotFound) {
            m_queue.pop_front();
            m_frontUsed = false;
        }
        if (m_queue.empty())
            return std::nullopt;
    }
    m_frontUsed = true;
    ++m_hits;
    // A copy: the handler may add replies to this very route.
    const FixtureHandler handler = m_queue.front();
    // If the handler throws, m_frontUsed and m_hits have already been updated; the server turns
    // the exception into a 500.
    return handler(request);
}

// --- FixtureConnection --------------------------------------------------------------------

// One client connection: reads requests one after the other and plays the scripted replies.
class FixtureConnection final : public QObject
{
    Q_OBJECT
public:
    FixtureConnection(QTcpSocket *socket, FixtureHttpServer *server);
    ~FixtureConnection() override;

private:
    // What finishReply does once the reply is written: wait for the next request, close after
    // flushing, or go silent while keeping the socket open.
    enum class After { KeepOpen, Close, Stall };
    // One write of a reply: its bytes go out after delay, counted from the previous step.
    struct Step
    {
        std::chrono::milliseconds delay;
        QByteArray bytes;
    };

    void processInput();
    // Takes one complete request off the input; nullopt while it is incomplete. Answers and
    // closes on its own when the input is not HTTP or too large.
    std::optional<RecordedRequest> takeRequest();
    // Parses chunked framing starting at from and, on success, sets end just past the blank line
    // after the trailers. Nullopt covers both input still missing and a size line that does not
    // parse.
    std::optional<QByteArray> takeChunkedBody(qsizetype from, qsizetype &end) const;
    void play(const FixtureReply &reply, bool headOnly, bool keepAlive);
    void rejectAndClose(int status);
    void runSteps();
    void sendFiller();
    void finishReply();

    // Owned by this connection once the constructor has reparented it.
    QTcpSocket *m_socket;
    FixtureHttpServer *m_server;
    QByteArray m_input;
    std::deque<Step> m_steps;
    qint64 m_fillerLeft = 0; // filler bytes still to send after the steps
    // Length of each filler write: the reply's piece size, or 64 KiB when none is set.
    qsizetype m_fillerPiece = 0;
    bool m_fillerChunked = false;
    After m_after = After::KeepOpen;
    bool m_busy = false;   // a reply is being played
    bool m_done = false;   // closed or stalled: no more requests are answered
    bool m_inLoop = false; // processInput() is on the stack
};

// Parented to the server, so openConnections() counts it and the server's destructor deletes it;
// it deletes itself once the peer disconnects.
FixtureConnection::FixtureConnection(QTcpSocket *socket, FixtureHttpServer *server)
    : QObject(server)
    , m_socket(socket)
    , m_server(server)
{
    m_socket->setParent(this);
    connect(m_socket, &QTcpSocket::readyRead, this, &FixtureConnection::processInput);
    connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    // Filler is topped up only after all timed steps are done, whenever the socket drains; without
    // this, filler beyond the first queued amount would never be sent.
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        if (m_fillerLeft > 0 && m_steps.empty())
            sendFiller();
    });
    // Data buffered before readyRead was connected would raise no signal, so it is handled on the
    // next event-loop pass.
    if (m_socket->bytesAvailable() > 0)
        QTimer::singleShot(0, this, &FixtureConnection::processInput);
}

FixtureConnection::~FixtureConnection()
{
    // Cuts the socket's connections so that the socket, destroyed afterwards as a child, can no
    // longer call back into this object.
    m_socket->disconnect(this);
}

void FixtureConnection::processInput()
{
    // The socket is drained even when the data is then dropped, so unread input does not pile up
    // in it.
    const QByteArray data = m_socket->readAll();
    if (m_done)
        return; // nobody answers any more; the input is dropped
    m_input += data;
    // A nested call, for example from a handler that runs an event loop, only appends; the outer
    // loop picks the data up.
    if (m_inLoop)
        return;
    m_inLoop = true;
    // Each round consumes a request or stops; replies with delays end the loop and call back.
    while (!m_busy && !m_done) {
        std::optional<RecordedRequest> request = takeRequest();
        if (!request)
            break;
        const bool headOnly = request->method == "HEAD";
        const QByteArray connection = request->header("Connection");
        // HTTP/1.0 closes unless it asks for keep-alive, while HTTP/1.1 stays open unless it asks
        // for close; for example, "HTTP/1.0" with "Connection: Keep-Alive" stays open.
        const bool keepAlive = request->version == "HTTP/1.0"
                                   ? containsToken(connection, "keep-alive")
                                   : !containsToken(connection, "close");
        // The server records the request before any reply bytes are written, so requests() already
        // lists it while a delayed reply is pending.
        const FixtureReply reply = m_server->answer(*request);
        play(reply, headOnly, keepAlive);
    }
    m_inLoop = false;
}

std::optional<RecordedRequest> FixtureConnection::takeRequest()
{
    const qsizetype headEnd = m_input.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        // A head that is still unfinished past 64 KiB is refused with 431 instead of being
        // buffered further.
        if (m_input.size() > maxHeadSize)
            rejectAndClose(431);
        return std::nullopt;
    }
    const QList<QByteArray> lines = m_input.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    // Only a request line with exactly three space-separated parts and an HTTP/1.x version is
    // accepted; a double space, for instance, yields four parts and a 400.
    if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/1.")) {
        rejectAndClose(400);
        return std::nullopt;
    }

    RecordedRequest request;
    request.method = requestLine.at(0);
    request.target = requestLine.at(1);
    request.version = requestLine.at(2);
    // path() is fully decoded, so "%20" becomes a space, while target keeps the bytes as sent;
    // routes match on the decoded path.
    const QUrl target = QUrl::fromEncoded(request.target);
    request.path = target.path();
    request.query = QUrlQuery(target);
    // Lines are split on LF and trimmed of the CR; a line without a name before its colon is
    // skipped, and repeated headers are all kept in order.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }

    const qsizetype bodyStart = headEnd + 4;
    qsizetype end = bodyStart;
    // Chunked framing takes precedence over Content-Length; with neither, the request has no body
    // and ends at the head.
    if (containsToken(request.header("Transfer-Encoding"), "chunked")) {
        std::optional<QByteArray> body = takeChunkedBody(bodyStart, end);
        if (!body)
            return std::nullopt;
        request.body = std::move(*body);
    } else if (request.hasHeader("Content-Length")) {
        bool ok = false;
        const qsizetype length = request.header("Content-Length").toLongLong(&ok);
        // A non-numeric length gets 400, while a negative or oversized one gets 413.
        if (!ok || length < 0 || length > maxBodySize) {
            rejectAndClose(ok ? 413 : 400);
            return std::nullopt;
        }
        // While the body is incomplete, the head stays in m_input and is parsed again on the next
        // round.
        if (m_input.size() - bodyStart < length)
            return std::nullopt;
        request.body = m_input.mid(bodyStart, length);
        end = bodyStart + length;
    }
    // Only this request is removed; pipelined bytes after it stay for the next round.
    m_input.remove(0, end);
    return request;
}

std::optional<QByteArray> FixtureConnection::takeChunkedBody(qsizetype from, qsizetype &end) const
{
    QByteArray body;
    qsizetype position = from;
    // Every round consumes one chunk of the input, so the loop ends with it.
    while (true) {
        const qsizetype lineEnd = m_input.indexOf("\r\n", position);
        if (lineEnd < 0)
            return std::nullopt;
        QByteArray sizeText = m_input.mid(position, lineEnd - position);
        if (const qsizetype semicolon = sizeText.indexOf(';'); semicolon >= 0)
            sizeText.truncate(semicolon);
        bool ok = false;
        // Sizes are hexadecimal with any extension after ';' dropped, so "1a;x=y" gives 26.
        const qsizetype size = sizeText.trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0 || body.size() + size > maxBodySize)
            return std::nullopt;
        position = lineEnd + 2;
        if (size == 0) {
            // Trailers are skipped up to the empty line.
            const qsizetype trailerEnd = m_input.indexOf("\r\n", position);
            if (trailerEnd < 0)
                return std::nullopt;
            // A non-empty line after the zero chunk starts trailers, which run to the next blank
            // line; for "0\r\n\r\n" the body ends right after the second CRLF.
            if (trailerEnd != position) {
                const qsizetype blank = m_input.indexOf("\r\n\r\n", position);
                if (blank < 0)
                    return std::nullopt;
                end = blank + 4;
            } else {
                end = position + 2;
            }
            return body;
        }
        // Each chunk's data is followed by a CRLF, which is stepped over.
        if (m_input.size() < position + size + 2)
            return std::nullopt;
        body += m_input.mid(position, size);
        position += size + 2;
    }
}

void FixtureConnection::rejectAndClose(int status)
{
    // Setting m_done first stops any further parsing; disconnectFromHost waits until the refusal
    // has been written.
    m_done = true;
    m_socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
                    "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    m_socket->disconnectFromHost();
}

// Turns a reply into steps: the head after headDelay, then the body in pieces separated by
// pieceDelay, then filler if any. m_busy holds off the next request until finishReply runs, and
// m_after tells finishReply what to do then.
void FixtureConnection::play(const FixtureReply &reply, bool headOnly, bool keepAlive)
{
    using Ending = FixtureReply::Ending;
    using Framing = FixtureReply::Framing;
    m_busy = true;
    m_steps.clear();

    if (reply.ending == Ending::DropAtOnce || reply.ending == Ending::NeverAnswer) {
        // Nothing is written; the single empty step only waits out headDelay before closing or
        // stalling.
        m_steps.push_back({reply.headDelay, {}});
        m_after = reply.ending == Ending::DropAtOnce ? After::Close : After::Stall;
        runSteps();
        return;
    }

    // HEAD, 1xx, 204 and 304 replies carry no body, yet a HEAD reply still announces the length
    // the body would have had.
    const bool hasBody =
        !headOnly && reply.status >= 200 && reply.status != 204 && reply.status != 304;
    const bool cut = reply.ending == Ending::Drop || reply.ending == Ending::Stall;
    const bool filler = reply.fillerSize > 0;
    const QByteArray body = filler ? QByteArray()
                            : cut  ? reply.body.left(reply.cutAfter)
                                   : reply.body;
    // For a cut reply, bodySize is still the full stored size, so the announced length exceeds
    // what is sent.
    const qint64 bodySize = filler ? reply.fillerSize : reply.body.size();

    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    bool hasLength = false;
    for (const core::HttpHeader &header : reply.headers) {
        head += header.name + ": " + header.value + "\r\n";
        hasLength = hasLength || header.name.compare("Content-Length", Qt::CaseInsensitive) == 0;
    }
    if (reply.status >= 200 && reply.status != 204 && reply.status != 304) {
        if (reply.framing == Framing::ContentLength && !hasLength)
            head += "Content-Length: " + QByteArray::number(bodySize) + "\r\n";
        else if (reply.framing == Framing::Chunked)
            head += "Transfer-Encoding: chunked\r\n";
    }
    // Close-delimited framing gets neither a length nor chunking, so the body only ends when the
    // connection closes.
    const bool close = !keepAlive || reply.framing == Framing::CloseDelimited;
    if (close)
        head += "Connection: close\r\n";
    head += "\r\n";
    m_steps.push_back({reply.headDelay, head});

    m_fillerLeft = filler && hasBody ? reply.fillerSize : 0;
    m_fillerPiece = reply.pieceSize > 0 ? reply.pieceSize : 64 * 1024;
    m_fillerChunked = reply.framing == Framing::Chunked;
    if (hasBody && !filler) {
        // Without a piece size the body goes out as one step. With size 2, the body "hello"
        // becomes "he", "ll", "o", and when chunked the first becomes "2\r\nhe\r\n".
        const qsizetype pieceSize = reply.pieceSize > 0 ? reply.pieceSize : body.size();
        for (qsizetype offset = 0; offset < body.size(); offset += pieceSize) {
            QByteArray piece = body.mid(offset, pieceSize);
            if (reply.framing == Framing::Chunked)
                piece = QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
            m_steps.push_back({offset == 0 ? 0ms : reply.pieceDelay, piece});
        }
        // With an empty body the zero chunk joins the head step, which is then the last; a cut
        // reply never sends it.
        if (reply.framing == Framing::Chunked && !cut)
            m_steps.back().bytes += "0\r\n\r\n";
    }

    // Stall wins over closing, even when the client asked to close.
    if (reply.ending == Ending::Stall)
        m_after = After::Stall;
    else if (reply.ending == Ending::Drop || close)
        m_after = After::Close;
    else
        m_after = After::KeepOpen;
    runSteps();
}

// Writes steps until one has a delay; that delay is zeroed and a timer owned by this connection
// resumes here, so each delay is waited once and ends with the connection.
void FixtureConnection::runSteps()
{
    while (!m_steps.empty()) {
        Step &step = m_steps.front();
        if (step.delay > 0ms) {
            const auto delay = std::exchange(step.delay, 0ms);
            QTimer::singleShot(delay, this, &FixtureConnection::runSteps);
            return;
        }
        m_socket->write(step.bytes);
        m_steps.pop_front();
    }
    if (m_fillerLeft > 0)
        sendFiller();
    else
        finishReply();
}

// Runs from runSteps and from bytesWritten, keeping about 256 KiB queued: a 1 MiB filler in 64 KiB
// pieces queues four pieces, then adds more as the queue drains.
void FixtureConnection::sendFiller()
{
    // Qt's own buffer stays small; the rest waits until the client reads.
    constexpr qint64 queued = 256 * 1024;
    while (m_fillerLeft > 0 && m_socket->bytesToWrite() < queued) {
        const qsizetype size = qsizetype(std::min<qint64>(m_fillerPiece, m_fillerLeft));
        QByteArray piece(size, 'f');
        if (m_fillerChunked)
            piece = QByteArray::number(size, 16) + "\r\n" + piece + "\r\n";
        m_fillerLeft -= size;
        // Counts body bytes only, not chunk framing.
        m_server->m_fillerBytesSent += size;
        if (m_fillerLeft == 0 && m_fillerChunked)
            piece += "0\r\n\r\n";
        m_socket->write(piece);
    }
    if (m_fillerLeft == 0)
        finishReply();
}

void FixtureConnection::finishReply()
{
    // Reached only after every step and all filler has been written.
    switch (m_after) {
    case After::KeepOpen:
        m_busy = false;
        // A request that came in meanwhile is answered now (a no-op while the loop runs).
        if (!m_input.isEmpty() || m_socket->bytesAvailable() > 0)
            QTimer::singleShot(0, this, &FixtureConnection::processInput);
        break;
    case After::Close:
        m_done = true;
        m_socket->disconnectFromHost(); // after the written bytes went out
        break;
    case After::Stall:
        // No more writes happen, yet the socket stays open until the peer leaves or the server is
        // destroyed.
        m_done = true;
        break;
    }
}

// --- FixtureHttpServer --------------------------------------------------------------------

FixtureHttpServer::FixtureHttpServer(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    // Takes every pending connection on each signal; each FixtureConnection takes ownership of its
    // socket.
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection())
            new FixtureConnection(socket, this);
    });
    // Port 0 lets the system choose one; on failure the object stays usable, and port() then
    // reports 0.
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        qWarning("FixtureHttpServer: cannot listen: %s", qPrintable(m_server->errorString()));
}

FixtureHttpServer::~FixtureHttpServer()
{
    // Closing first stops new connections from arriving while the existing ones are deleted.
    m_server->close();
    // Connections first, while the routes they might ask still exist.
    qDeleteAll(findChildren<FixtureConnection *>(Qt::FindDirectChildrenOnly));
}

bool FixtureHttpServer::isListening() const
{
    return m_server->isListening();
}

quint16 FixtureHttpServer::port() const
{
    return m_server->serverPort();
}

QUrl FixtureHttpServer::baseUrl() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    // The IPv4 loopback literal matches the LocalHost listen address.
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port());
    return url;
}

QUrl FixtureHttpServer::url(const QString &pathAndQuery) const
{
    return baseUrl().resolved(QUrl(pathAndQuery));
}

FixtureRoute &FixtureHttpServer::route(const QByteArray &method, const QString &path)
{
    return addRoute(method, path, false);
}

FixtureRoute &FixtureHttpServer::routePrefix(const QByteArray &method, const QString &prefix)
{
    return addRoute(method, prefix, true);
}

// Returns the existing route when method, path and prefix flag all match, so repeated route()
// calls configure the same queue; unique_ptr keeps returned references valid as more routes are
// added.
FixtureRoute &FixtureHttpServer::addRoute(const QByteArray &method, const QString &path,
                                          bool prefix)
{
    for (const auto &route : m_routes) {
        if (route->m_method == method && route->m_path == path && route->m_prefix == prefix)
            return *route;
    }
    m_routes.push_back(std::unique_ptr<FixtureRoute>(new FixtureRoute(method, path, prefix)));
    return *m_routes.back();
}

QList<RecordedRequest> FixtureHttpServer::requests(const QByteArray &method,
                                                   const QString &path) const
{
    // Compares the method and the decoded path exactly; the query is ignored.
    QList<RecordedRequest> found;
    for (const RecordedRequest &request : m_requests) {
        if (request.method == method && request.path == path)
            found.append(request);
    }
    return found;
}

QList<RecordedRequest> FixtureHttpServer::unmatchedRequests() const
{
    QList<RecordedRequest> found;
    for (const RecordedRequest &request : m_requests) {
        if (!request.matched)
            found.append(request);
    }
    return found;
}

int FixtureHttpServer::openConnections() const
{
    return int(findChildren<FixtureConnection *>(Qt::FindDirectChildrenOnly).size());
}

FixtureReply FixtureHttpServer::answer(RecordedRequest &request)
{
    // An exact route beats any prefix route, and among prefix routes the longest prefix wins;
    // between equals the one added first stays.
    FixtureRoute *best = nullptr;
    for (const auto &route : m_routes) {
        if (!route->matches(request.method, request.path))
            continue;
        if (!best || (best->m_prefix && !route->m_prefix) ||
            (best->m_prefix && route->m_prefix && route->m_path.size() > best->m_path.size())) {
            best = route.get();
        }
    }

    std::optional<FixtureReply> reply;
    if (best) {
        // A throwing handler becomes a 500 with the exception's message as its body, so the
        // exception never reaches the event loop.
        try {
            reply = best->answer(request);
        } catch (const std::exception &error) {
            qWarning("FixtureHttpServer: handler for %s %s threw: %s", request.method.constData(),
                     qPrintable(request.path), error.what());
            reply = FixtureReply::text(error.what()).withStatus(500);
        }
    }
    // Unmatched means no route fitted or the chosen route's queue gave nothing; both get the 404
    // below.
    request.matched = reply.has_value();
    m_requests.append(request);
    // Listeners see the request before any of its reply is written.
    emit requestReceived(request);
    if (reply)
        return *reply;
    return FixtureReply::text("No fixture reply for " + request.method + ' ' +
                              request.path.toUtf8() + '\n')
        .withStatus(404);
}

} // namespace quorrel::test

#include "fixture_http_server.moc"
