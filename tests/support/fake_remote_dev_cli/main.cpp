// Stand-in for the platform CLI in tests, built as tq and zv.
//
//   remote-dev up [--stdio-lifetime] --listen HOST:PORT …   serves the local interface of the
//       remote-development service on 127.0.0.1:PORT (whatever HOST says) until standard input
//       closes (only with --stdio-lifetime, as the real tool).
//   remote-dev tools --json                                  answers the code-server check.
//
// The test steers it with a JSON scenario file named by FAKE_REMOTE_DEV_SCENARIO, read again for
// every answer so that a running child can change its mind; every key is optional (the keys are
// listed in tests/support/fake_remote_dev_cli_path.h). What the program saw goes as one JSON
// object per line into the file named by FAKE_REMOTE_DEV_RECORD; several children may share it.
//
// Every wait of its own is bounded: a child that ignores everything still ends after
// "maxLifetimeMs".
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

constexpr int kUsageExitCode = 2;
constexpr int kListenFailedExitCode = 98;
constexpr int kLifetimeExitCode = 124;
constexpr int kDefaultMaxLifetimeMs = 180000;
constexpr int kDefaultHangMs = 60000;
constexpr int kDefaultListenRetryMs = 2000;
// Upper bound on the bytes buffered for one connection; a request whose head and body together
// exceed it has its socket aborted without an answer.
constexpr qsizetype kMaxRequestBytes = 1024 * 1024;

// Uses the executable's base name without its last suffix, so a build named tq.exe records as "tq"
// and every event line says which of the builds wrote it.
QString programName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

// The scenario as the test last wrote it; a file caught half-written keeps the previous one.
class Scenario
{
public:
    // The path is read once; since scenario() keeps a single instance, it stays fixed for the life
    // of the process while the file's content is read again on every query.
    Scenario()
        : m_path(qEnvironmentVariable("FAKE_REMOTE_DEV_SCENARIO"))
    {}

    // Returns an empty object when no path is set. An unreadable file, a parse error or a
    // top-level value that is not an object returns the last object that parsed, which starts out
    // empty, so a test rewriting the file never makes a value flicker back to its fallback.
    QJsonObject current()
    {
        if (m_path.isEmpty())
            return {};
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            return m_last;
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error == QJsonParseError::NoError && document.isObject())
            m_last = document.object();
        return m_last;
    }

    // Only JSON numbers count; QJsonValue::toInt also gives the fallback for a non-integral or
    // out-of-range number, so 2.5 or "5" both yield the fallback.
    int integer(const QString &key, int fallback)
    {
        const QJsonValue value = current().value(key);
        return value.isDouble() ? value.toInt(fallback) : fallback;
    }

    // Only the JSON value true counts; 1 or "true" read as false.
    bool flag(const QString &key) { return current().value(key).toBool(false); }

    // Any non-string gives the fallback, but a present empty string is returned as the empty
    // string.
    QString text(const QString &key, const QString &fallback = {})
    {
        const QJsonValue value = current().value(key);
        return value.isString() ? value.toString() : fallback;
    }

private:
    QString m_path;
    QJsonObject m_last;
};

// One shared instance, so the last good scenario survives between the many calls made while
// answering.
Scenario &scenario()
{
    static Scenario instance;
    return instance;
}

// One line per event; an unbuffered append is one write, so children sharing the file do not
// interleave within a line.
void record(QJsonObject event)
{
    // The variable is read on every event; when it is unset, recording is skipped silently.
    const QString path = qEnvironmentVariable("FAKE_REMOTE_DEV_RECORD");
    if (path.isEmpty())
        return;
    // The pid and the program name tell apart the lines of several children appending to one file.
    event.insert(QStringLiteral("pid"), QCoreApplication::applicationPid());
    event.insert(QStringLiteral("program"), programName());
    QFile file(path);
    // The file is opened again for each event; if that fails, the event is lost and only a message
    // on standard error shows it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        std::fprintf(stderr, "fake CLI: cannot append to %s\n", qPrintable(path));
        return;
    }
    // Compact JSON holds no raw newline, so the appended newline makes exactly one line per event.
    file.write(QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n');
}

void recordExit(const QString &reason, int code)
{
    record(QJsonObject{{QStringLiteral("event"), QStringLiteral("exit")},
                       {QStringLiteral("reason"), reason},
                       {QStringLiteral("code"), code}});
}

// Blocking writes on purpose: a parent that does not read the pipe stalls this program's event
// loop, and with it the answers, as it would stall the real tool.
void writeBurst(std::FILE *stream, qint64 bytes)
{
    // Repeats a numbered line of 59 bytes and cuts the last one short so that exactly the
    // requested count is written. For example, 100 bytes gives one full line and the first 41
    // bytes of the next. Zero or a negative count writes nothing, and a short write stops the loop
    // early.
    qint64 written = 0;
    qint64 line = 0;
    while (written < bytes) {
        char text[96];
        const int length = std::snprintf(
            text, sizeof text, "remote-dev: log line %08lld of a chatty service ........\n",
            static_cast<long long>(line++));
        const qint64 now = std::min<qint64>(length, bytes - written);
        if (std::fwrite(text, 1, static_cast<size_t>(now), stream) != static_cast<size_t>(now))
            break;
        written += now;
    }
    std::fflush(stream);
}

// Both counts default to 0, so without "stdoutBytes" or "stderrBytes" nothing is written. Standard
// output is filled before standard error.
void writeConfiguredOutput()
{
    writeBurst(stdout, scenario().integer(QStringLiteral("stdoutBytes"), 0));
    writeBurst(stderr, scenario().integer(QStringLiteral("stderrBytes"), 0));
}

// A status with no entry still gets a phrase, so the status line stays well-formed for whatever
// code a scenario chooses.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

struct Request
{
    QByteArray method;
    QByteArray target;
    QByteArray contentType;
    QJsonObject headers; // lower-case names
    QByteArray body;
};

// A delayMs above zero defers the send through a timer; the route has already been recorded by
// then.
struct Reply
{
    int status = 200;
    QByteArray body;
    int delayMs = 0;
};

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The local interface: "/health", "/status" and "/projects/<slug>/<action>".
class Service : public QObject
{
public:
    // The ids come from the environment in runUp and are echoed by /health.
    Service(QString workspaceId, QString computerId)
        : m_workspaceId(std::move(workspaceId))
        , m_computerId(std::move(computerId))
    {
        connect(&m_server, &QTcpServer::newConnection, this, &Service::accept);
    }

    // Binds only the loopback address, whatever host was asked for. Port 0 gets a free port, which
    // port() reads back.
    bool listen(quint16 port) { return m_server.listen(QHostAddress::LocalHost, port); }
    quint16 port() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }

private:
    void accept()
    {
        // Drains every pending connection, since one newConnection signal can stand for several.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // The socket frees itself after disconnecting, and its destruction drops its partial
            // buffer, so m_buffers keeps no key for a deleted socket.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QObject::destroyed, this,
                    [this, socket] { m_buffers.remove(socket); });
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        }
    }

    // Collects bytes per socket until the blank line ending the head and the whole declared body
    // are present. Before that it returns and waits for the next readyRead.
    void readFrom(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        if (buffer.size() > kMaxRequestBytes) {
            m_buffers.remove(socket);
            socket->abort();
            return;
        }
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        // Splitting on '\n' and trimming each line also removes the '\r' of CRLF endings.
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        // "POST /projects/a/start HTTP/1.1" gives method "POST" and target "/projects/a/start". A
        // malformed line leaves them empty, which later routes to 404 or 405.
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        Request request;
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        qsizetype contentLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            // Names are lower-cased; for a repeated header, the last value replaces the earlier
            // ones in the recorded object.
            request.headers.insert(QString::fromLatin1(name), QString::fromLatin1(value));
            // A non-numeric Content-Length reads as 0, so the body is taken as empty.
            if (name == "content-length")
                contentLength = value.toLongLong();
            else if (name == "content-type")
                request.contentType = value;
        }
        // With the head ending at offset 100 and a length of 20, at least 124 bytes must have
        // arrived: 100, plus 4 for the blank line, plus 20.
        if (buffer.size() < headEnd + 4 + contentLength)
            return;
        // Bytes past the declared body are dropped; each connection serves exactly one request.
        request.body = buffer.mid(headEnd + 4, contentLength);
        m_buffers.remove(socket);
        // Once a request is complete, further bytes on the connection no longer start a second
        // request.
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        answer(socket, request);
    }

    // route() records the request before any configured output burst. A burst of blocking writes
    // can therefore hold back the answer, but never the record.
    void answer(QTcpSocket *socket, const Request &request)
    {
        Reply reply = route(request);
        if (scenario().flag(QStringLiteral("outputEveryRequest")))
            writeConfiguredOutput();
        // The socket may be gone before a delayed send runs, for example if the client
        // disconnects. The guard turns the send into a no-op then.
        QPointer<QTcpSocket> guarded(socket);
        auto send = [guarded, reply] {
            if (!guarded)
                return;
            QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' +
                              reasonPhrase(reply.status) + "\r\n";
            head += "Content-Type: application/json\r\n";
            head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
            // Connection: close and the disconnect after writing keep the
            // one-request-per-connection rule the reader relies on.
            head += "Connection: close\r\n\r\n";
            guarded->write(head + reply.body);
            guarded->disconnectFromHost();
        };
        // The socket is the timer's context object, so a pending delayed answer is dropped if the
        // socket is destroyed first.
        if (reply.delayMs > 0)
            QTimer::singleShot(reply.delayMs, socket, send);
        else
            send();
    }

    // The query is stripped for matching but kept in "target", so a test sees both.
    Reply route(const Request &request)
    {
        const qsizetype query = request.target.indexOf('?');
        const QByteArray path = query < 0 ? request.target : request.target.left(query);
        QJsonObject event{{QStringLiteral("event"), QStringLiteral("request")},
                          {QStringLiteral("method"), QString::fromLatin1(request.method)},
                          {QStringLiteral("path"), QString::fromLatin1(path)},
                          {QStringLiteral("target"), QString::fromLatin1(request.target)},
                          {QStringLiteral("headers"), request.headers}};
        // Everything that reached the interface, so that a test can tell no secret did.
        if (!request.body.isEmpty())
            event.insert(QStringLiteral("rawBody"), QString::fromUtf8(request.body));
        Reply reply;
        // /health and /status accept only GET; any other method gets 405 with an empty object,
        // still recorded.
        if (path == "/health") {
            record(event);
            reply = request.method == "GET" ? health() : Reply{405, "{}"};
        } else if (path == "/status") {
            record(event);
            reply = request.method == "GET" ? status() : Reply{405, "{}"};
        } else if (path.startsWith("/projects/")) {
            reply = projectAction(request, path, event);
        } else {
            record(event);
            reply = {404, R"({"error":"not found"})"};
        }
        return reply;
    }

    // The scenario's value for a reply field: absent gives the fallback, null leaves the field
    // out.
    static void put(QJsonObject &object, const QString &key, const QJsonValue &fallback)
    {
        const QJsonObject current = scenario().current();
        if (!current.contains(key)) {
            object.insert(key, fallback);
            return;
        }
        const QJsonValue value = current.value(key);
        if (!value.isNull())
            object.insert(key, value);
    }

    // Status and delay come from the scenario even when "healthBody" replaces the whole body. An
    // empty "healthBody" keeps the built one.
    Reply health()
    {
        Reply reply;
        reply.status = scenario().integer(QStringLiteral("healthCode"), 200);
        reply.delayMs = scenario().integer(QStringLiteral("healthDelayMs"), 0);
        // "wrongIds" appends the same suffix to both ids, so a caller that checks either one sees
        // a mismatch.
        const QString suffix =
            scenario().flag(QStringLiteral("wrongIds")) ? QStringLiteral("-elsewhere") : QString();
        QJsonObject body;
        put(body, QStringLiteral("service"), QStringLiteral("trelvix-cli-remote-dev"));
        put(body, QStringLiteral("workspaceId"), m_workspaceId + suffix);
        put(body, QStringLiteral("computerId"), m_computerId + suffix);
        put(body, QStringLiteral("tunnelConnected"), true);
        // The version is written directly and cannot be changed or removed by the scenario.
        body.insert(QStringLiteral("version"), QStringLiteral("0.0.0-fake"));
        reply.body = compact(body);
        const QString raw = scenario().text(QStringLiteral("healthBody"));
        if (!raw.isEmpty())
            reply.body = raw.toUtf8();
        return reply;
    }

    // Lists every project that has had a successful start or stop, ordered by slug because
    // m_instances is a QMap. "statusBody" replaces the whole list.
    Reply status()
    {
        Reply reply;
        reply.status = scenario().integer(QStringLiteral("statusCode"), 200);
        reply.delayMs = scenario().integer(QStringLiteral("statusDelayMs"), 0);
        QJsonArray live;
        for (const QJsonObject &instance : std::as_const(m_instances))
            live.append(instance);
        QJsonObject body;
        put(body, QStringLiteral("instances"), live);
        reply.body = compact(body);
        const QString raw = scenario().text(QStringLiteral("statusBody"));
        if (!raw.isEmpty())
            reply.body = raw.toUtf8();
        return reply;
    }

    Reply projectAction(const Request &request, const QByteArray &path, QJsonObject event)
    {
        // The sizeof includes the terminating NUL, hence the minus one. "/projects/my%20app/start"
        // gives parts "my%20app" and "start", and so slug "my app".
        const QList<QByteArray> parts = path.mid(qsizetype(sizeof "/projects/") - 1).split('/');
        const QString slug = QUrl::fromPercentEncoding(parts.value(0));
        const QString action = QString::fromLatin1(parts.value(1));
        event.insert(QStringLiteral("slug"), slug);
        event.insert(QStringLiteral("action"), action);
        event.insert(QStringLiteral("contentType"), QString::fromLatin1(request.contentType));
        QJsonParseError error{};
        const QJsonDocument sent = QJsonDocument::fromJson(request.body, &error);
        if (error.error == QJsonParseError::NoError && sent.isObject())
            event.insert(QStringLiteral("body"), sent.object());
        else
            event.insert(QStringLiteral("bodyText"), QString::fromUtf8(request.body));
        // Recorded before any check, so rejected and malformed project calls still show up in the
        // record.
        record(event);

        // "/projects/a/start/x" (three parts) or "/projects//start" (empty slug) both get 404
        // before the method is checked.
        if (parts.size() != 2 || slug.isEmpty())
            return {404, R"({"error":"not found"})"};
        if (request.method != "POST")
            return {405, R"({"error":"method not allowed"})"};
        if (action != QLatin1String("start") && action != QLatin1String("stop"))
            return {404, R"({"error":"unknown action"})"};

        Reply reply;
        reply.status = scenario().integer(QStringLiteral("actionCode"), 200);
        reply.delayMs = scenario().integer(QStringLiteral("actionDelayMs"), 0);
        // A non-empty "actionBody" is sent with the scenario's status and leaves the instances
        // unchanged, whatever that status is.
        const QString refusal = scenario().text(QStringLiteral("actionBody"));
        if (!refusal.isEmpty()) {
            reply.body = refusal.toUtf8();
            return reply;
        }
        // A non-2xx "actionCode" refuses the action without touching the instance.
        if (reply.status < 200 || reply.status > 299) {
            reply.body = R"({"error":"refused"})";
            return reply;
        }
        // A missing or non-string projectId, or a body that is not an object, falls back to the
        // slug.
        QString projectId = sent.object().value(QStringLiteral("projectId")).toString();
        if (projectId.isEmpty())
            projectId = slug;
        // The first action for a slug inserts an empty object, which makes the map size count it.
        // The first slug therefore gets 13337, the next new slug 13338, and a slug keeps its port
        // across later actions. A stop on an unseen slug also creates an instance, with status
        // "stopped".
        QJsonObject &instance = m_instances[slug];
        if (instance.isEmpty())
            instance.insert(QStringLiteral("upstreamPort"), 13337 + int(m_instances.size()) - 1);
        instance.insert(QStringLiteral("projectId"), projectId);
        instance.insert(QStringLiteral("projectSlug"), slug);
        instance.insert(QStringLiteral("status"), action == QLatin1String("start")
                                                      ? QStringLiteral("running")
                                                      : QStringLiteral("stopped"));
        reply.body = compact(instance);
        return reply;
    }

    QTcpServer m_server;
    // Partial requests per connection, kept only until the request is complete or the socket goes
    // away.
    QHash<QTcpSocket *, QByteArray> m_buffers;
    // Project instances by slug; they live only as long as this process.
    QMap<QString, QJsonObject> m_instances;
    QString m_workspaceId;
    QString m_computerId;
};

// Standard input is watched by a thread of its own: a blocking read works on every platform,
// and a raw read holds no stdio lock that the process's end might wait for.
void watchStandardInput(QObject *receiver, std::function<void()> onClosed)
{
    // Reads and discards everything until end of file (0) or an error (negative). The detached
    // thread is never joined, which is why the process ends through _Exit rather than returning.
    std::thread([receiver, onClosed = std::move(onClosed)] {
        char buffer[4096];
        for (;;) {
#ifdef Q_OS_WIN
            const int count = _read(0, buffer, sizeof buffer);
#else
            const ssize_t count = ::read(0, buffer, sizeof buffer);
#endif
            if (count > 0)
                continue;
            break;
        }
        // A queued call runs onClosed on the receiver's thread, the event loop, and not on this
        // reader thread.
        QMetaObject::invokeMethod(receiver, onClosed, Qt::QueuedConnection);
    }).detach();
}

#ifndef Q_OS_WIN
// Self-pipe: the signal handler writes one byte, and a socket notifier in the event loop reads it
// and does the real work outside the handler.
int g_termPipe[2] = {-1, -1};

// Only write() runs inside the handler; a failed write is ignored, and the signal is then lost.
extern "C" void onTerminateSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(g_termPipe[1], &byte, 1);
}
#endif

// A code-server the service started: the same program, waiting until it is ended.
int runCodeServer(const QStringList &arguments)
{
    // The bound comes from the argument, in 100 ms steps; a non-numeric argument gives 0 and the
    // program returns at once. Otherwise only a kill ends it earlier, for example after 1800 naps
    // for 180000.
    const int maxMs = arguments.value(1).toInt();
    for (int waited = 0; waited < maxMs; waited += 100)
        QThread::msleep(100);
    return 0;
}

int runTools(const QStringList &arguments)
{
    record(QJsonObject{{QStringLiteral("event"), QStringLiteral("tools")},
                       {QStringLiteral("arguments"), QJsonArray::fromStringList(arguments)}});
    // An unknown mode behaves like "true"; only "fail" returns a non-zero code (toolsExitCode, 1
    // by default).
    const QString mode = scenario().text(QStringLiteral("tools"), QStringLiteral("true"));
    const auto answer = [](bool available) {
        const QJsonObject reply{{QStringLiteral("codeServerAvailable"), available},
                                {QStringLiteral("docker"), false}};
        std::fputs(compact(reply).constData(), stdout);
        std::fputs("\n", stdout);
        std::fflush(stdout);
    };
    if (mode == QLatin1String("false")) {
        answer(false);
    } else if (mode == QLatin1String("garbage")) {
        std::fputs("code-server: yes\n{\"codeServerAvailable\": tru", stdout);
    } else if (mode == QLatin1String("notObject")) {
        std::fputs("[true]\n", stdout);
    } else if (mode == QLatin1String("fail")) {
        // Says yes on standard output, so that only the exit code tells the failure.
        answer(true);
        std::fputs("remote-dev tools: check failed\n", stderr);
        return scenario().integer(QStringLiteral("toolsExitCode"), 1);
    } else if (mode == QLatin1String("hang")) {
        // Sleeps in 50 ms steps without an event loop, so the process answers nothing until the
        // wait ends.
        const int hangMs = scenario().integer(QStringLiteral("hangMs"), kDefaultHangMs);
        for (int waited = 0; waited < hangMs; waited += 50)
            QThread::msleep(50);
        // A caller without a time-out would read yes at last.
        answer(true);
    } else {
        answer(true);
    }
    std::fflush(stdout);
    return 0;
}

struct UpOptions
{
    QString listenHost;
    int listenPort = -1;
    bool stdioLifetime = false;
};

// Splits at the last colon, so "[::1]:8080" gives host "[::1]" and port 8080. A missing value, a
// missing colon or a bad port leaves port -1, which runUp treats as a usage error. Port 0 is
// accepted.
UpOptions parseUp(const QStringList &arguments)
{
    UpOptions options;
    options.stdioLifetime = arguments.contains(QStringLiteral("--stdio-lifetime"));
    const qsizetype at = arguments.indexOf(QStringLiteral("--listen"));
    if (at < 0 || at + 1 >= arguments.size())
        return options;
    const QString address = arguments.at(at + 1);
    const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return options;
    bool ok = false;
    const int port = address.mid(colon + 1).toInt(&ok);
    if (ok && port >= 0 && port <= 65535) {
        options.listenHost = address.left(colon);
        options.listenPort = port;
    }
    return options;
}

// Ends the process without running destructors: the standard-input thread may still be blocked
// in its read, and nothing here owns anything the system does not take back.
[[noreturn]] void endProcess(int code)
{
    // _Exit does not flush stdio buffers, so both are flushed first or buffered output would be
    // lost.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

// Records the start, checks the arguments, may give up at once, installs SIGTERM handling, listens
// with retries, may spawn the code-server child, arms the exit timers, then runs the event loop.
// Every path ends through finish() or an early return.
int runUp(QCoreApplication &app, const QStringList &arguments)
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QJsonObject variables;
    const QStringList names = environment.keys();
    for (const QString &name : names) {
        // Only TQ_ variables are recorded, so other environment contents never reach the record
        // file.
        if (name.startsWith(QLatin1String("TQ_")))
            variables.insert(name, environment.value(name));
    }
    record(QJsonObject{{QStringLiteral("event"), QStringLiteral("start")},
                       {QStringLiteral("arguments"), QJsonArray::fromStringList(arguments)},
                       {QStringLiteral("environment"), variables}});

    const UpOptions options = parseUp(arguments);
    if (options.listenPort < 0) {
        std::fputs("remote-dev up: --listen HOST:PORT is required\n", stderr);
        recordExit(QStringLiteral("usage"), kUsageExitCode);
        return kUsageExitCode;
    }

    // An "exitCode" with no positive "exitAfterMs" ends the program here, before it ever listens.
    // With a positive delay, the timer further down ends it instead.
    const int exitAfterMs = scenario().integer(QStringLiteral("exitAfterMs"), 0);
    const QJsonValue exitCode = scenario().current().value(QStringLiteral("exitCode"));
    if (exitCode.isDouble() && exitAfterMs <= 0) {
        std::fprintf(stderr, "remote-dev up: giving up with code %d\n", exitCode.toInt());
        recordExit(QStringLiteral("scenario"), exitCode.toInt());
        return exitCode.toInt();
    }

    // Set up before the program listens: a test may end it as soon as it answers.
    QProcess codeServer;
#ifndef Q_OS_WIN
    std::unique_ptr<QSocketNotifier> terminateNotifier;
    // If the pipe cannot be made, no handler is installed and SIGTERM keeps its default action.
    if (::pipe(g_termPipe) == 0) {
        // Not handed on to the code-server child.
        ::fcntl(g_termPipe[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(g_termPipe[1], F_SETFD, FD_CLOEXEC);
        terminateNotifier = std::make_unique<QSocketNotifier>(g_termPipe[0], QSocketNotifier::Read);
        // The lambda holds codeServer by reference. That is valid because the event loop runs
        // inside runUp and the lambda ends the process itself.
        QObject::connect(terminateNotifier.get(), &QSocketNotifier::activated, &app, [&codeServer] {
            char byte = 0;
            [[maybe_unused]] const ssize_t ignoredRead = ::read(g_termPipe[0], &byte, 1);
            // With "ignoreSigterm", the signal is only recorded and the program keeps running.
            const bool ignored = scenario().flag(QStringLiteral("ignoreSigterm"));
            record(QJsonObject{{QStringLiteral("event"), QStringLiteral("sigterm")},
                               {QStringLiteral("ignored"), ignored}});
            if (ignored)
                return;
            if (codeServer.state() != QProcess::NotRunning) {
                codeServer.kill();
                codeServer.waitForFinished(2000);
            }
            recordExit(QStringLiteral("sigterm"), 143);
            // Ends by the signal itself, as a program without a handler would.
            std::fflush(stdout);
            std::fflush(stderr);
            // The default action is restored and the signal raised again, so the parent sees death
            // by SIGTERM. endProcess runs only if raise returns.
            std::signal(SIGTERM, SIG_DFL);
            std::raise(SIGTERM);
            endProcess(143);
        });
        struct sigaction action = {};
        action.sa_handler = onTerminateSignal;
        sigemptyset(&action.sa_mask);
        // SA_RESTART makes interrupted blocking calls, such as the standard-input read, resume
        // instead of failing.
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, nullptr);
    }
#endif

    // Either id is empty when its variable is unset.
    Service service(environment.value(QStringLiteral("TQ_WORKSPACE_ID")),
                    environment.value(QStringLiteral("TQ_COMPUTER_ID")));
    // A child started right after an earlier one was killed may find the port still taken for a
    // moment; it tries again for a while, then gives up as the real tool would.
    const quint16 port = static_cast<quint16>(options.listenPort);
    bool listening = service.listen(port);
    const int retryMs = scenario().integer(QStringLiteral("listenRetryMs"), kDefaultListenRetryMs);
    if (!listening && retryMs > 0) {
        record(QJsonObject{{QStringLiteral("event"), QStringLiteral("listenRetrying")},
                           {QStringLiteral("port"), options.listenPort},
                           {QStringLiteral("error"), service.errorString()}});
        QElapsedTimer waited;
        waited.start();
        // Sleeping blocks the event loop, which has nothing to serve yet. With the default 2000 ms
        // this makes about 40 attempts, 50 ms apart.
        while (!listening && waited.elapsed() < retryMs) {
            QThread::msleep(50);
            listening = service.listen(port);
        }
    }
    if (!listening) {
        std::fprintf(stderr, "remote-dev up: cannot listen on port %d: %s\n", options.listenPort,
                     qPrintable(service.errorString()));
        record(QJsonObject{{QStringLiteral("event"), QStringLiteral("listenFailed")},
                           {QStringLiteral("port"), options.listenPort},
                           {QStringLiteral("error"), service.errorString()}});
        recordExit(QStringLiteral("listenFailed"), kListenFailedExitCode);
        return kListenFailedExitCode;
    }
    // The host recorded is the loopback address actually bound. The port is the one the server
    // reports, which differs from the requested one when 0 was asked for.
    record(QJsonObject{{QStringLiteral("event"), QStringLiteral("listening")},
                       {QStringLiteral("host"), QStringLiteral("127.0.0.1")},
                       {QStringLiteral("requestedHost"), options.listenHost},
                       {QStringLiteral("port"), service.port()}});

    // The child is this same program with the lifetime bound as its argument. All its standard
    // streams go to the null device, so it never reads or writes this program's streams.
    if (scenario().flag(QStringLiteral("spawnChild"))) {
        codeServer.setProgram(QCoreApplication::applicationFilePath());
        codeServer.setArguments({QStringLiteral("--fake-code-server"),
                                 QString::number(scenario().integer(QStringLiteral("maxLifetimeMs"),
                                                                    kDefaultMaxLifetimeMs))});
        codeServer.setStandardInputFile(QProcess::nullDevice());
        codeServer.setStandardOutputFile(QProcess::nullDevice());
        codeServer.setStandardErrorFile(QProcess::nullDevice());
        codeServer.start();
        // The "codeServer" event appears only if the child started within five seconds.
        if (codeServer.waitForStarted(5000))
            record(QJsonObject{{QStringLiteral("event"), QStringLiteral("codeServer")},
                               {QStringLiteral("codeServerPid"), codeServer.processId()}});
    }
    // Kills a still-running child and waits for it, then records and ends the process; it never
    // returns.
    const auto finish = [&codeServer](const QString &reason, int code) {
        if (codeServer.state() != QProcess::NotRunning) {
            codeServer.kill();
            codeServer.waitForFinished(2000);
        }
        recordExit(reason, code);
        endProcess(code);
    };

    // Closing standard input ends the program only with --stdio-lifetime and without
    // "ignoreStdinClose". Otherwise the event is recorded and the program keeps running.
    watchStandardInput(&app, [&options, &finish] {
        const bool ignored =
            !options.stdioLifetime || scenario().flag(QStringLiteral("ignoreStdinClose"));
        record(QJsonObject{{QStringLiteral("event"), QStringLiteral("stdinClosed")},
                           {QStringLiteral("ignored"), ignored}});
        if (!ignored)
            finish(QStringLiteral("stdinClosed"), 0);
    });

    // Only a positive "exitAfterMs" reaches here with a numeric exitCode; the other case returned
    // earlier.
    if (exitCode.isDouble()) {
        QTimer::singleShot(exitAfterMs, &app, [&finish, code = exitCode.toInt()] {
            std::fprintf(stderr, "remote-dev up: giving up with code %d\n", code);
            finish(QStringLiteral("scenario"), code);
        });
    }
    // The lifetime bound ends the program with kLifetimeExitCode even when it ignores SIGTERM and
    // standard input.
    QTimer::singleShot(scenario().integer(QStringLiteral("maxLifetimeMs"), kDefaultMaxLifetimeMs),
                       &app, [&finish] { finish(QStringLiteral("lifetime"), kLifetimeExitCode); });

    // The initial burst is written before the event loop, so a parent that does not read the pipe
    // blocks the program before it serves any request.
    writeConfiguredOutput();
    const int code = app.exec();
    finish(QStringLiteral("quit"), code);
    return code;
}

} // namespace

// Dispatches on the leading arguments; anything unrecognised prints usage and returns
// kUsageExitCode.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Drops the program path so that index 0 is the first real argument.
    const QStringList arguments = app.arguments().mid(1);
    // This branch is how the child spawned under "spawnChild" runs.
    if (arguments.value(0) == QLatin1String("--fake-code-server"))
        return runCodeServer(arguments);
    if (arguments.value(0) == QLatin1String("remote-dev")) {
        if (arguments.value(1) == QLatin1String("up"))
            return runUp(app, arguments);
        if (arguments.value(1) == QLatin1String("tools"))
            return runTools(arguments);
    }
    std::fputs("usage: remote-dev up --listen HOST:PORT [--stdio-lifetime] …\n"
               "       remote-dev tools --json\n",
               stderr);
    return kUsageExitCode;
}
