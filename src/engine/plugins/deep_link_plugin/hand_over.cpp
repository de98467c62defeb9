/*
 * Carries a link from a later start of the program to the first one over a local stream socket.
 * The later start uses POSIX calls bounded by poll deadlines (handOverLink, someoneListensAt),
 * because it runs before any event loop exists. The first program uses HandOverServer on Qt's
 * event loop. A later start writes one UTF-8 line and counts the hand-over as done only when the
 * answer begins with "ok\n". The server checks the line with isAppLink, answers, closes the
 * connection and then emits linkReceived. On systems other than Unix the client side returns
 * false.
 */
#include "deep_link_plugin_internal.h"
#include "link_rules.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include <string>
#include <string_view>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace quorrel::engine::deep_links {

namespace {

constexpr char socketName[] = "trelvix-quorrel-links";
constexpr char confirmation[] = "ok\n";
// A link is short; anything longer is no link of ours.
constexpr qint64 longestLine = 64 * 1024;
// A connection that sends no complete line is dropped after this.
constexpr std::chrono::seconds connectionLimit{5};

#if defined(Q_OS_UNIX)

using Clock = std::chrono::steady_clock;

// Owns one file descriptor and closes it when it goes out of scope, so every early return in the
// client code drops the connection. A negative descriptor, as from a failed socket(), is left
// alone.
class Descriptor final
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

// connected and busy both mean that a program is behind the socket; only refused means there is
// none.
enum class Connection { connected, refused, busy };

// A non-blocking connection to the socket at the path; `socket` is the descriptor to use.
Connection connectTo(const QString &socketPath, const Descriptor &socket)
{
    const QByteArray native = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Refused also covers a failed socket(), an empty path, and a path that does not fit sun_path
    // together with the NUL that the zero-filled address supplies.
    if (socket.get() < 0 || native.isEmpty() || size_t(native.size()) >= sizeof(address.sun_path))
        return Connection::refused;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    int result = 0;
    // The call is retried while a signal interrupts it.
    do {
        result =
            ::connect(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof(address));
    } while (result != 0 && errno == EINTR);
    // On a non-blocking Unix-domain socket, EINPROGRESS or EAGAIN means the connection is not
    // complete yet; the caller then waits for the socket to become writable.
    if (result == 0)
        return Connection::connected;
    // A listening program whose queue is full is still there.
    if (errno == EAGAIN || errno == EINPROGRESS)
        return Connection::busy;
    return Connection::refused;
}

int newSocket()
{
    // The socket is non-blocking, so connect, send and recv never hang and all waiting goes
    // through waitFor's deadline. Close-on-exec keeps it out of child processes.
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

// Waits for the descriptor until the deadline; false when the time ran out or it failed.
bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        // The remaining time is recomputed on each pass, so a poll cut short by a signal never
        // stretches the total past the deadline. A poll that times out returns 0, and the next
        // pass then finds no time left.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, int(left.count()));
        if (ready > 0)
            return (entry.revents & events) != 0;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

#endif

} // namespace

bool isAppLink(const QString &text)
{
    // Converts the text to UTF-8 and applies the shared byte rules of link_rules.
    return isAppLink(std::string_view(text.toStdString()));
}

std::optional<QString> firstAppLink(const QStringList &arguments)
{
    // Arguments are checked in order, so when several are links the earliest wins.
    for (const QString &argument : arguments) {
        if (isAppLink(argument))
            return argument;
    }
    return std::nullopt;
}

QString handOverSocketPath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Without a runtime folder the path is empty, and HandOverServer::listen refuses an empty
    // path.
    if (folder.isEmpty())
        return {};
    return QDir(folder).filePath(QLatin1String(socketName));
}

bool handOverLink(const QString &socketPath, const QString &link, std::chrono::milliseconds limit)
{
#if defined(Q_OS_UNIX)
    // One deadline covers connect, write and read together, so the whole call waits at most
    // `limit`.
    const Clock::time_point deadline = Clock::now() + limit;
    const Descriptor socket(newSocket());
    switch (connectTo(socketPath, socket)) {
    case Connection::refused:
        return false;
    case Connection::busy: {
        // Once the socket turns writable, SO_ERROR tells whether the pending connect succeeded.
        if (!waitFor(socket.get(), POLLOUT, deadline))
            return false;
        int error = 0;
        socklen_t length = sizeof(error);
        if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return false;
        break;
    }
    case Connection::connected:
        break;
    }

    // The line is the link plus the newline that ends it for the server; "trelvix:x" goes out as
    // 10 bytes.
    const QByteArray line = link.toUtf8() + '\n';
    qsizetype written = 0;
    while (written < line.size()) {
        if (!waitFor(socket.get(), POLLOUT, deadline))
            return false;
        const ssize_t count = ::send(socket.get(), line.constData() + written,
                                     size_t(line.size() - written), MSG_NOSIGNAL);
        if (count < 0 && errno != EINTR && errno != EAGAIN)
            return false;
        if (count > 0)
            written += count;
    }

    QByteArray answer;
    // Reading stops at a newline or after 64 bytes. Only an answer beginning with "ok\n" confirms,
    // so the server's "no\n" gives false.
    while (!answer.contains('\n') && answer.size() < 64) {
        if (!waitFor(socket.get(), POLLIN, deadline))
            return false;
        char buffer[64];
        const ssize_t count = ::recv(socket.get(), buffer, sizeof buffer, 0);
        if (count == 0)
            return false; // closed without confirming
        if (count < 0 && errno != EINTR && errno != EAGAIN)
            return false;
        if (count > 0)
            answer.append(buffer, count);
    }
    return answer.startsWith(confirmation);
#else
    Q_UNUSED(socketPath)
    Q_UNUSED(link)
    Q_UNUSED(limit)
    return false;
#endif
}

bool someoneListensAt(const QString &socketPath)
{
#if defined(Q_OS_UNIX)
    // The probe connection closes when `socket` goes out of scope. A full queue counts as someone
    // listening.
    const Descriptor socket(newSocket());
    return connectTo(socketPath, socket) != Connection::refused;
#else
    Q_UNUSED(socketPath)
    return false;
#endif
}

HandOverServer::HandOverServer(QObject *parent)
    : QObject(parent)
    , m_server(new QLocalServer(this))
{
    connect(m_server, &QLocalServer::newConnection, this, &HandOverServer::accept);
}

HandOverServer::~HandOverServer() = default;

bool HandOverServer::listen(const QString &socketPath)
{
    if (socketPath.isEmpty() || m_server->isListening())
        return false;
    // A live program keeps its socket; the file is removed only when nobody answers the probe.
    if (someoneListensAt(socketPath))
        return false;
    // What is left is the socket file of a program that ended without cleaning up.
    QLocalServer::removeServer(socketPath);
    // UserAccessOption limits the socket to the user who owns it.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    return m_server->listen(socketPath);
}

bool HandOverServer::isListening() const
{
    return m_server->isListening();
}

void HandOverServer::accept()
{
    // Drains every pending connection, because one newConnection signal may stand for several.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        // The socket is the timer's context, so the timer does nothing if the socket was already
        // deleted. Otherwise it ends a connection that has stalled.
        QTimer::singleShot(connectionLimit, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        // Data may already be buffered before readyRead was connected, so the first read happens
        // at once.
        read(socket);
    }
}

void HandOverServer::read(QLocalSocket *socket)
{
    // Without a complete line it waits for more data, but it aborts once more than longestLine
    // bytes are buffered with no newline.
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > longestLine)
            socket->abort();
        return;
    }
    // trimmed() removes the ending newline and any surrounding whitespace, so "trelvix:x\r\n"
    // gives "trelvix:x".
    const QString line = QString::fromUtf8(socket->readLine(longestLine)).trimmed();
    const bool taken = isAppLink(line);
    socket->write(taken ? QByteArray(confirmation) : QByteArray("no\n"));
    socket->flush();
    // The answer is flushed and the connection closed before linkReceived is emitted, so the later
    // start gets its answer whatever the connected slots do.
    socket->disconnectFromServer();
    if (taken)
        emit linkReceived(line);
}

} // namespace quorrel::engine::deep_links
