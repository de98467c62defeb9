/*
 * Serves Git smart HTTP on the loopback interface for tests by relaying each request to `git
 * http-backend` as a CGI process. The fixture owns a listening server and a temporary project
 * root, and each accepted socket becomes a GitHttpConnection parented to the fixture. A connection
 * buffers input, parses one complete HTTP/1.1 request, checks its Basic credentials, runs one
 * backend for it and turns the backend's CGI output into an HTTP answer before it looks at the
 * next request. Each answered request is appended to the fixture's log, and a pack answer can be
 * cut in half to leave the client waiting.
 */
#include "git_http_fixture.h"

#include <QHostAddress>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

namespace quorrel::test {

namespace {

// A head without its blank line within 64 KiB, or a body over 64 MiB, is answered with 400 and the
// connection is closed; a backend run is killed after 60 s.
constexpr qsizetype maxHeadSize = 64 * 1024;
constexpr qsizetype maxBodySize = 64 * 1024 * 1024;
constexpr int backendLimitMs = 60 * 1000;

// Returns the trimmed value of the first header whose name matches case-insensitively, or an empty
// array when none does; trimming also drops the '\r' left by splitting on '\n'. A line that starts
// with its colon has no name and is skipped.
QByteArray headerOf(const QList<QByteArray> &lines, QByteArrayView name)
{
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

// Any code without a phrase here gets a generic one, e.g. 500 becomes "500 Status".
QByteArray statusLine(int status)
{
    switch (status) {
    case 200:
        return "200 OK";
    case 400:
        return "400 Bad Request";
    case 401:
        return "401 Unauthorized";
    case 403:
        return "403 Forbidden";
    case 404:
        return "404 Not Found";
    default:
        return QByteArray::number(status) + " Status";
    }
}

} // namespace

// One client connection: requests one after the other, each answered by its own backend run.
class GitHttpConnection final : public QObject
{
public:
    // The fixture's teardown deletes the connection, the socket becomes its child and goes with
    // it, and a disconnect schedules the connection's own deletion.
    GitHttpConnection(QTcpSocket *socket, GitHttpFixture *fixture)
        : QObject(fixture)
        , m_socket(socket)
        , m_fixture(fixture)
    {
        m_socket->setParent(this);
        connect(m_socket, &QTcpSocket::readyRead, this, &GitHttpConnection::readInput);
        connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        // Bytes already buffered before the connect are read on the next event-loop turn rather
        // than waiting for more data to raise readyRead.
        if (m_socket->bytesAvailable() > 0)
            QTimer::singleShot(0, this, &GitHttpConnection::readInput);
    }

    // Signals are cut first so neither the socket nor the backend calls back into a half-destroyed
    // connection; a running backend is killed and waited for, up to 5 s.
    ~GitHttpConnection() override
    {
        m_socket->disconnect(this);
        if (m_backend) {
            m_backend->disconnect(this);
            m_backend->kill();
            m_backend->waitForFinished(5000);
        }
    }

private:
    // recorded goes into the fixture's log, headers are the raw lines after the request line, and
    // body is the decoded body without chunk framing.
    struct Request
    {
        GitHttpRequest recorded;
        QList<QByteArray> headers;
        QByteArray body;
    };

    // Input is always buffered, but parsing waits while a backend runs or the connection has
    // stalled or failed, so requests are answered strictly one after another.
    void readInput()
    {
        m_input += m_socket->readAll();
        if (m_stalled || m_backend)
            return;
        std::optional<Request> request = takeRequest();
        if (request)
            answer(std::move(*request));
    }

    // Content-Length and chunked bodies; nullopt while the request is incomplete.
    std::optional<Request> takeRequest()
    {
        // Nothing is consumed until a whole request is present, so each call reparses from the
        // start of m_input.
        const qsizetype headEnd = m_input.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            if (m_input.size() > maxHeadSize)
                fail(400);
            return std::nullopt;
        }
        const QList<QByteArray> lines = m_input.left(headEnd).split('\n');
        const QList<QByteArray> first = lines.first().trimmed().split(' ');
        if (first.size() != 3) {
            fail(400);
            return std::nullopt;
        }
        Request request;
        request.headers = lines.mid(1);
        request.recorded.method = first.at(0);
        const QByteArray target = first.at(1);
        const qsizetype mark = target.indexOf('?');
        // Only the path is percent-decoded; the query reaches the backend as it was sent.
        request.recorded.path =
            QUrl::fromPercentEncoding(mark < 0 ? target : target.left(mark));
        request.recorded.query = mark < 0 ? QByteArray() : target.mid(mark + 1);
        request.recorded.authorization = headerOf(request.headers, "Authorization");

        qsizetype end = headEnd + 4;
        if (headerOf(request.headers, "Transfer-Encoding").toLower().contains("chunked")) {
            qsizetype position = end;
            // Every round takes one chunk, so the loop ends with the input.
            while (true) {
                const qsizetype lineEnd = m_input.indexOf("\r\n", position);
                if (lineEnd < 0)
                    return std::nullopt;
                // E.g. a size line "1a;ext=x" gives hex 1a, 26 bytes; the extension after ';' is
                // ignored.
                QByteArray sizeText = m_input.mid(position, lineEnd - position);
                if (const qsizetype semicolon = sizeText.indexOf(';'); semicolon >= 0)
                    sizeText.truncate(semicolon);
                bool ok = false;
                const qsizetype size = sizeText.trimmed().toLongLong(&ok, 16);
                // The running total is checked, so many small chunks cannot get past the 64 MiB
                // cap.
                if (!ok || size < 0 || request.body.size() + size > maxBodySize) {
                    fail(400);
                    return std::nullopt;
                }
                position = lineEnd + 2;
                if (size == 0) {
                    const qsizetype blank = m_input.indexOf("\r\n", position);
                    if (blank < 0)
                        return std::nullopt;
                    end = blank + 2;
                    break;
                }
                // The chunk's data and its closing CRLF must both be buffered; the CRLF is skipped
                // unchecked.
                if (m_input.size() < position + size + 2)
                    return std::nullopt;
                request.body += m_input.mid(position, size);
                position += size + 2;
            }
        } else if (const QByteArray length = headerOf(request.headers, "Content-Length");
                   !length.isEmpty()) {
            bool ok = false;
            const qsizetype size = length.toLongLong(&ok);
            if (!ok || size < 0 || size > maxBodySize) {
                fail(400);
                return std::nullopt;
            }
            // E.g. Content-Length 300 with 120 bytes after the head waits for more; without either
            // header the request has no body.
            if (m_input.size() - end < size)
                return std::nullopt;
            request.body = m_input.mid(end, size);
            end += size;
        }
        // Only this request's bytes are removed; pipelined requests behind it stay for the next
        // round.
        m_input.remove(0, end);
        return request;
    }

    void answer(Request request)
    {
        request.recorded.authorized = m_fixture->isAuthorized(request.recorded.authorization);
        if (!request.recorded.authorized) {
            request.recorded.status = 401;
            m_fixture->record(request.recorded);
            // Content-Length 13 is the size of "Unauthorized\n"; no backend runs, so the next
            // buffered request can be taken at once.
            send("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"fixture\"\r\n"
                 "Content-Type: text/plain\r\nContent-Length: 13\r\n\r\nUnauthorized\n");
            continueWithNext();
            return;
        }

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("GIT_PROJECT_ROOT", m_fixture->projectRoot());
        environment.insert("GIT_HTTP_EXPORT_ALL", "1");
        environment.insert("GATEWAY_INTERFACE", "CGI/1.1");
        environment.insert("SERVER_PROTOCOL", "HTTP/1.1");
        environment.insert("REQUEST_METHOD", QString::fromLatin1(request.recorded.method));
        environment.insert("PATH_INFO", request.recorded.path);
        environment.insert("QUERY_STRING", QString::fromLatin1(request.recorded.query));
        // The backend enables receive-pack by default only when REMOTE_USER is set, so this lets
        // clients push.
        environment.insert("REMOTE_USER", "oauth2");
        environment.insert("REMOTE_ADDR", "127.0.0.1");
        environment.insert("CONTENT_TYPE",
                           QString::fromLatin1(headerOf(request.headers, "Content-Type")));
        // The decoded length, so a chunked upload is announced with its real size.
        environment.insert("CONTENT_LENGTH", QString::number(request.body.size()));
        // The backend inflates gzip'd bodies itself and speaks the protocol the client asks for.
        const QByteArray encoding = headerOf(request.headers, "Content-Encoding");
        if (!encoding.isEmpty())
            environment.insert("HTTP_CONTENT_ENCODING", QString::fromLatin1(encoding));
        const QByteArray protocol = headerOf(request.headers, "Git-Protocol");
        if (!protocol.isEmpty())
            environment.insert("HTTP_GIT_PROTOCOL", QString::fromLatin1(protocol));
        // A GIT_DIR in the test's environment must not reach the backend.
        environment.remove("GIT_DIR");

        // Held until the backend finishes, when its status is filled in and it is recorded.
        m_pending = request.recorded;
        m_backend = new QProcess(this);
        m_backend->setProcessEnvironment(environment);
        m_backend->setProgram("git");
        m_backend->setArguments({"http-backend"});
        // Either signal ends the run; backendFinished ignores the second.
        connect(m_backend, &QProcess::finished, this, &GitHttpConnection::backendFinished);
        connect(m_backend, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                backendFinished();
        });
        // A local: a failed start may already have ended the run (and cleared the member).
        QProcess *backend = m_backend;
        // The timer's context is the process, so the timer goes with it; a kill after 60 s still
        // ends in finished and an answer.
        QTimer::singleShot(backendLimitMs, backend, [backend] { backend->kill(); });
        backend->start();
        backend->write(request.body);
        // Closing stdin gives the backend its end of input.
        backend->closeWriteChannel();
    }

    void backendFinished()
    {
        if (!m_backend)
            return;
        // Clearing m_backend lets readInput take the next request; the process is deleted later
        // because its own signal is still running.
        QProcess *backend = std::exchange(m_backend, nullptr);
        backend->disconnect(this);
        const QByteArray output = backend->readAllStandardOutput();
        backend->deleteLater();

        // CGI headers may end with CRLF CRLF or bare LF LF; bodyStart skips whichever separator
        // was found.
        qsizetype headEnd = output.indexOf("\r\n\r\n");
        qsizetype bodyStart = headEnd + 4;
        if (headEnd < 0) {
            headEnd = output.indexOf("\n\n");
            bodyStart = headEnd + 2;
        }
        // No header block, e.g. from a crashed backend, becomes a 500.
        if (headEnd < 0) {
            m_pending.status = 500;
            m_fixture->record(m_pending);
            send("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n");
            continueWithNext();
            return;
        }
        // CGI answers default to 200; "Status: 404 Not Found" gives 404, and that line is not
        // passed on.
        int status = 200;
        QByteArray headers;
        for (const QByteArray &raw : output.left(headEnd).split('\n')) {
            const QByteArray line = raw.trimmed();
            if (line.isEmpty())
                continue;
            if (line.toLower().startsWith("status:")) {
                status = line.mid(7).trimmed().split(' ').first().toInt();
                continue;
            }
            headers += line + "\r\n";
        }
        const QByteArray body = output.mid(bodyStart);
        m_pending.status = status;
        // Only pack-carrying fetch answers stall: a POST to .../git-upload-pack whose body
        // contains "PACK".
        const bool stall = m_fixture->stallsPackTransfers() && m_pending.method == "POST" &&
                           m_pending.path.endsWith("/git-upload-pack") && body.contains("PACK");
        m_pending.stalled = stall;
        m_fixture->record(m_pending);
        const QByteArray head = "HTTP/1.1 " + statusLine(status) + "\r\n" + headers +
                                "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
        // The head announces the full length but only half the body goes out, e.g. 1000 announced
        // and 500 sent, so the client keeps waiting; m_stalled stops all further parsing here.
        if (stall) {
            send(head + body.left(body.size() / 2));
            m_stalled = true;
            emit m_fixture->requestStalled();
            return;
        }
        send(head + body);
        continueWithNext();
    }

    void continueWithNext()
    {
        // Posted rather than called so the stack unwinds first; with nothing buffered, readyRead
        // brings the next request.
        if (!m_input.isEmpty())
            QTimer::singleShot(0, this, &GitHttpConnection::readInput);
    }

    void send(const QByteArray &bytes) { m_socket->write(bytes); }

    // After the error, m_stalled keeps readInput from parsing what is left.
    void fail(int status)
    {
        send("HTTP/1.1 " + statusLine(status) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        m_socket->disconnectFromHost();
        m_stalled = true;
    }

    QTcpSocket *m_socket;
    GitHttpFixture *m_fixture;
    QByteArray m_input;
    QProcess *m_backend = nullptr;
    GitHttpRequest m_pending;
    bool m_stalled = false;
};

GitHttpFixture::GitHttpFixture(QByteArray token, QObject *parent)
    : QObject(parent)
    , m_token(std::move(token))
    , m_server(new QTcpServer(this))
    , m_folder(std::make_unique<QTemporaryDir>())
{
    // Port 0 lets the system pick a free port, which port() reports.
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection())
            new GitHttpConnection(socket, this);
    });
}

// Members such as m_folder are destroyed after this body and QObject deletes children only after
// that, so connections go here; without Q_OBJECT they are found by dynamic_cast.
GitHttpFixture::~GitHttpFixture()
{
    // Connections first: their backends run in the folder that goes next.
    QList<QObject *> connections;
    for (QObject *child : children()) {
        if (dynamic_cast<GitHttpConnection *>(child))
            connections.append(child);
    }
    qDeleteAll(connections);
}

bool GitHttpFixture::isListening() const
{
    return m_server->isListening() && m_folder->isValid();
}

quint16 GitHttpFixture::port() const
{
    return m_server->serverPort();
}

QString GitHttpFixture::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(port());
}

QString GitHttpFixture::projectRoot() const
{
    return m_folder->path();
}

QString GitHttpFixture::repositoryFolder(const QString &path) const
{
    // E.g. "group/app" gives "<root>/group/app.git".
    return m_folder->path() + QLatin1Char('/') + path + QStringLiteral(".git");
}

QString GitHttpFixture::createBareRepository(const QString &path)
{
    const QString folder = repositoryFolder(path);
    QProcess git;
    // Blocks up to 20 s; a timeout, crash or non-zero exit gives an empty string.
    git.start("git", {"init", "-q", "--bare", "-b", "main", folder});
    if (!git.waitForFinished(20000) || git.exitStatus() != QProcess::NormalExit ||
        git.exitCode() != 0)
        return {};
    return folder;
}

bool GitHttpFixture::isAuthorized(const QByteArray &authorization) const
{
    // An exact, case-sensitive match; an empty header never matches.
    return authorization == "Basic " + QByteArray("oauth2:" + m_token).toBase64();
}

} // namespace quorrel::test
