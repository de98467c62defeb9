#include "core/errors.h"
#include "core/platform/http_client.h"

#include "support/coro_test.h"
#include "support/fixture_http_server.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTimer>
#include <QTest>

using namespace quorrel::core;
using namespace quorrel::test;
using namespace std::chrono_literals;

namespace {

// None stands for success. Other covers any std::exception that is neither a TimeoutError nor a
// NetworkError.
enum class Failure { None, Network, Timeout, Other };

// A default-constructed Outcome means success with an empty message.
struct Outcome
{
    Failure failure = Failure::None;
    QString message;
};

// A null pointer means that no error occurred.
Outcome outcomeOf(std::exception_ptr error)
{
    if (!error)
        return {};
    // TimeoutError is caught before NetworkError, so a timeout is reported as Timeout even if the
    // two types are related. An exception not derived from std::exception is not caught here and
    // propagates to the caller.
    try {
        std::rethrow_exception(error);
    } catch (const TimeoutError &e) {
        return {Failure::Timeout, e.message()};
    } catch (const NetworkError &e) {
        return {Failure::Network, e.message()};
    } catch (const std::exception &e) {
        return {Failure::Other, QString::fromUtf8(e.what())};
    }
}

// Runs the task to its end and discards its result. Only the way it ended is returned: a default
// Outcome on success, or the classified exception.
template <typename T> Outcome outcomeOf(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (...) {
        return outcomeOf(std::current_exception());
    }
    return {};
}

// If head() throws, head stays default-constructed. body holds whatever chunks arrived before an
// error, and chunks and largestChunk let tests check that the body was handed over in pieces.
struct Drained
{
    HttpResponseHead head;
    QByteArray body;
    int chunks = 0;
    qsizetype largestChunk = 0;
    std::exception_ptr error;
};

// Reads a stream to its end or its failure.
QCoro::Task<Drained> drain(HttpStream &stream)
{
    // The loop ends when nextChunk yields an empty optional at the end of the body. An exception
    // from head() or from any chunk is stored rather than rethrown, so callers can inspect both
    // the bytes received and the failure.
    Drained drained;
    try {
        drained.head = co_await stream.head();
        while (const std::optional<QByteArray> chunk = co_await stream.nextChunk()) {
            drained.body += *chunk;
            ++drained.chunks;
            drained.largestChunk = std::max(drained.largestChunk, chunk->size());
        }
    } catch (...) {
        drained.error = std::current_exception();
    }
    co_return drained;
}

// The seed is fixed, so calls with the same size return the same bytes; streamIdleTimeout depends
// on this when it regenerates the expected body. bounded(256) covers every byte value, so the
// bodies are not valid text.
QByteArray pseudoRandomBytes(qsizetype size)
{
    QRandomGenerator generator(20240611);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// A port nobody listens on any more.
quint16 closedPort()
{
    // Listening on port 0 lets the system choose a free port. The function returns 0 on failure,
    // which callers check. After close() nothing listens on the port, though another process could
    // take it.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

} // namespace

// Metatypes for the QTest data columns that hold replies and header lists.
Q_DECLARE_METATYPE(FixtureReply)
Q_DECLARE_METATYPE(QList<HttpHeader>)

class HttpClientTest : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_server = std::make_unique<FixtureHttpServer>();
        QVERIFY(m_server->isListening());
        m_client = std::make_unique<NetworkHttpClient>();
    }

    void cleanup()
    {
        m_client.reset();
        m_server.reset();
    }

    void sendsMethodHeadersAndBody_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("GET") << QByteArray("GET") << QByteArray();
        QTest::newRow("POST with JSON")
            << QByteArray("POST") << QByteArray(R"({"deviceId":"d-1"})");
        QTest::newRow("PATCH with JSON")
            << QByteArray("PATCH") << QByteArray(R"({"remoteDevEnabled":true})");
        QTest::newRow("PUT") << QByteArray("PUT") << QByteArray("plain bytes");
        QTest::newRow("DELETE") << QByteArray("DELETE") << QByteArray();
    }

    // The client must pass the method, query, headers and body through unchanged.
    void sendsMethodHeadersAndBody()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, body);
        m_server->route(method, QStringLiteral("/my/computers/c-7"))
            .reply(FixtureReply::json(R"({"ok":true})", 201).withHeader("X-Request-Id", "r-42"));

        // The query contains a percent-encoded space, which the server side must hand back as "a
        // b" when asked with FullyDecoded.
        const HttpResponse response = runTask(m_client->send({
            .method = method,
            .url = m_server->url(QStringLiteral("/my/computers/c-7?native=1&name=a%20b")),
            .headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer t-1"}},
            .body = body,
        }));

        QCOMPARE(response.status, 201);
        QCOMPARE(response.body, QByteArray(R"({"ok":true})"));
        // Response headers are looked up by name regardless of case: "x-request-id" and
        // "CONTENT-TYPE" both match.
        QCOMPARE(response.header("x-request-id"), QByteArray("r-42"));
        QCOMPARE(response.header("CONTENT-TYPE"), QByteArray("application/json"));

        QCOMPARE(m_server->requests().size(), 1);
        const RecordedRequest request = m_server->requests().first();
        QVERIFY(request.matched);
        QCOMPARE(request.method, method);
        QCOMPARE(request.path, QStringLiteral("/my/computers/c-7"));
        QCOMPARE(request.query.queryItemValue(QStringLiteral("native")), QStringLiteral("1"));
        QCOMPARE(request.query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded),
                 QStringLiteral("a b"));
        QCOMPARE(request.header("authorization"), QByteArray("Bearer t-1"));
        QCOMPARE(request.header("content-type"), QByteArray("application/json"));
        QCOMPARE(request.body, body);
    }

    void nonSuccessStatusIsAnAnswer_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("400") << 400;
        QTest::newRow("401") << 401;
        QTest::newRow("404") << 404;
        QTest::newRow("407") << 407;
        QTest::newRow("422") << 422;
        QTest::newRow("500") << 500;
        QTest::newRow("503") << 503;
    }

    // Statuses from 400 to 503, including 407, must come back as responses rather than exceptions.
    // isSuccess() is false and the body is kept.
    void nonSuccessStatusIsAnAnswer()
    {
        QFETCH(int, status);
        const QByteArray body = R"({"message":["first","second"]})";
        m_server->route("GET", QStringLiteral("/auth/me")).reply(FixtureReply::json(body, status));

        const HttpResponse response =
            runTask(m_client->send({.url = m_server->url(QStringLiteral("/auth/me"))}));

        QCOMPARE(response.status, status);
        QVERIFY(!response.isSuccess());
        QCOMPARE(response.body, body);
    }

    // The rows cover a missing Content-Type, a missing charset, a quoted value, a parameter name
    // in mixed case ("Charset"), the alias latin1 among other parameters, and an unknown charset,
    // which falls back to UTF-8. Latin-1 rows send single-byte encodings, so decoding them as
    // UTF-8 would not give back the text.
    void decodesByCharset_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("bytes");
        const QString text = QStringLiteral("Grüße, Ärger: ß");
        QTest::newRow("no Content-Type: UTF-8") << QByteArray() << text.toUtf8();
        QTest::newRow("no charset: UTF-8") << QByteArray("application/json") << text.toUtf8();
        QTest::newRow("utf-8") << QByteArray("text/plain; charset=utf-8") << text.toUtf8();
        QTest::newRow("quoted UTF-8") << QByteArray("text/html;charset=\"UTF-8\"") << text.toUtf8();
        QTest::newRow("ISO-8859-1")
            << QByteArray("text/plain; charset=ISO-8859-1") << text.toLatin1();
        QTest::newRow("latin1 among parameters")
            << QByteArray("text/plain; format=flowed; Charset=latin1") << text.toLatin1();
        QTest::newRow("unknown charset: UTF-8")
            << QByteArray("text/plain; charset=x-no-such") << text.toUtf8();
    }

    void decodesByCharset()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, bytes);
        // A Content-Type header is added only for rows that name one.
        FixtureReply reply = FixtureReply::bytes(bytes);
        if (!contentType.isEmpty())
            reply = reply.withHeader("Content-Type", contentType);
        m_server->route("GET", QStringLiteral("/text")).reply(reply);

        const HttpResponse response =
            runTask(m_client->send({.url = m_server->url(QStringLiteral("/text"))}));

        QCOMPARE(response.text(), QStringLiteral("Grüße, Ärger: ß"));
    }

    // 0xff and 0xfe are never valid in UTF-8, so text() must throw FormatError. In Latin-1 every
    // byte maps to a character, and 0xff decodes to "ÿ".
    void invalidBytesForTheCharsetAreAFormatError()
    {
        const HttpResponse response{
            200, {{"Content-Type", "text/plain; charset=utf-8"}}, "ok \xff\xfe"};
        QVERIFY_THROWS_EXCEPTION(FormatError, response.text());
        const HttpResponse latin1{
            200, {{"Content-Type", "text/plain; charset=iso-8859-1"}}, "\xff"};
        QCOMPARE(latin1.text(), QStringLiteral("ÿ"));
    }

    void compressedBodyArrivesDecoded()
    {
        // Smaller than its compressed form, so a length check on the wrong bytes would fail.
        const QByteArray body = "tiny";
        // qCompress prefixes a 4-byte length to a zlib stream; mid(4) drops the prefix and leaves
        // the zlib data that HTTP calls deflate. The body must arrive decoded through both send
        // and stream.
        m_server->route("GET", QStringLiteral("/deflate"))
            .reply(FixtureReply::text(qCompress(body).mid(4))
                       .withHeader("Content-Encoding", "deflate"));

        QCOMPARE(runTask(m_client->send({.url = m_server->url(QStringLiteral("/deflate"))})).body,
                 body);
        auto stream = m_client->stream({.url = m_server->url(QStringLiteral("/deflate"))});
        const Drained drained = runTask(drain(*stream));
        QVERIFY(!drained.error);
        QCOMPARE(drained.body, body);
    }

    void followsRedirectOnTheSameScheme()
    {
        // A 302 with a relative Location; the client resolves it against the request URL.
        m_server->route("GET", QStringLiteral("/old"))
            .reply(FixtureReply::bytes({}, 302).withHeader("Location", "/new"));
        m_server->route("GET", QStringLiteral("/new")).reply(FixtureReply::text("moved here"));

        const HttpResponse response =
            runTask(m_client->send({.url = m_server->url(QStringLiteral("/old"))}));
        QCOMPARE(response.status, 200);
        QCOMPARE(response.body, QByteArray("moved here"));

        auto stream = m_client->stream({.url = m_server->url(QStringLiteral("/old"))});
        const Drained drained = runTask(drain(*stream));
        QVERIFY(!drained.error);
        QCOMPARE(drained.head.status, 200);
        QCOMPARE(drained.body, QByteArray("moved here"));
        // One request to /new comes from send and one from stream.
        QCOMPARE(m_server->requests(QByteArray("GET"), QStringLiteral("/new")).size(), 2);
    }

    // A request that carries a secret must never hand it to another server, whichever way
    // the secret travels; one without follows redirects as before.
    void secretsFollowRedirectsOnlyWithinTheOrigin_data()
    {
        // Bearer rows set carriesSecret to false yet are still refused towards another server, so
        // an Authorization header alone counts as a secret. The body row uses 307, which keeps the
        // POST method and its body on the redirect.
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<QList<HttpHeader>>("headers");
        QTest::addColumn<bool>("carriesSecret");
        QTest::addColumn<QStringList>("hops"); // "same" or "other" server, in order
        QTest::addColumn<bool>("followed");

        const QList<HttpHeader> bearer{{"Authorization", "Bearer secret-bearer-1"}};
        const QStringList same{QStringLiteral("same")};
        const QStringList other{QStringLiteral("other")};
        QTest::newRow("bearer, same server")
            << QByteArray("GET") << 302 << bearer << false << same << true;
        QTest::newRow("bearer, other server")
            << QByteArray("GET") << 302 << bearer << false << other << false;
        QTest::newRow("bearer, other server on the second hop")
            << QByteArray("GET") << 302 << bearer << false
            << QStringList{QStringLiteral("same"), QStringLiteral("other")} << false;
        const QList<HttpHeader> ownHeader{{"X-Report-Auth", "key=secret-3"}};
        QTest::newRow("secret in a header of its own, same server")
            << QByteArray("GET") << 302 << ownHeader << true << same << true;
        QTest::newRow("secret in a header of its own, other server")
            << QByteArray("GET") << 302 << ownHeader << true << other << false;
        QTest::newRow("secret in the body, other server")
            << QByteArray("POST") << 307 << QList<HttpHeader>{} << true << other << false;
        QTest::newRow("no secret, other server")
            << QByteArray("GET") << 302 << QList<HttpHeader>{} << false << other << true;
    }

    void secretsFollowRedirectsOnlyWithinTheOrigin()
    {
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        QFETCH(QList<HttpHeader>, headers);
        QFETCH(bool, carriesSecret);
        QFETCH(QStringList, hops);
        QFETCH(bool, followed);
        FixtureHttpServer other;
        QVERIFY(other.isListening());

        // Each hop answers with a redirect to the next; the last one serves the answer.
        for (qsizetype i = 0; i < hops.size(); ++i) {
            FixtureHttpServer &server = hops.at(i) == QLatin1String("other") ? other : *m_server;
            // Worked trace for hops {"same", "other"}: /hop0 on m_server redirects to m_server
            // /hop1, /hop1 on m_server redirects to other /hop2, and other /hop2 answers
            // "arrived". Every redirect is served by m_server.
            const QString path = QStringLiteral("/hop%1").arg(i + 1);
            m_server->route(method, QStringLiteral("/hop%1").arg(i))
                .reply(FixtureReply::bytes({}, status)
                           .withHeader("Location", server.url(path).toEncoded()));
            if (i + 1 == hops.size())
                server.route(method, path).reply(FixtureReply::text("arrived"));
        }
        const HttpRequest request{.method = method,
                                  .url = m_server->url(QStringLiteral("/hop0")),
                                  .headers = headers,
                                  .body = method == "POST" ? QByteArray("refresh_token=secret-2")
                                                           : QByteArray(),
                                  .carriesSecret = carriesSecret};
        // The refusal names the host and port of m_server, the server that sent the refused
        // redirect, on every row.
        const QString refused =
            QStringLiteral("Network request to 127.0.0.1:%1 failed: redirect to another server "
                           "refused.")
                .arg(m_server->port());

        HttpResponse response;
        // The request is passed to the coroutine by value and the response is written through a
        // reference, because the same request is sent again below through stream.
        const Outcome sent = outcomeOf(
            [](HttpClient &client, HttpRequest request, HttpResponse &into) -> QCoro::Task<> {
                into = co_await client.send(std::move(request));
            }(*m_client, request, response));
        // The stream must follow or refuse redirects exactly like send.
        auto stream = m_client->stream(request);
        const Drained drained = runTask(drain(*stream));

        if (followed) {
            QCOMPARE(sent.message, QString());
            QCOMPARE(sent.failure, Failure::None);
            QCOMPARE(response.body, QByteArray("arrived"));
            QCOMPARE(outcomeOf(drained.error).message, QString());
            QCOMPARE(drained.body, QByteArray("arrived"));
        } else {
            QCOMPARE(sent.failure, Failure::Network);
            QCOMPARE(sent.message, refused);
            QCOMPARE(outcomeOf(drained.error).failure, Failure::Network);
            QCOMPARE(outcomeOf(drained.error).message, refused);
            QVERIFY(other.requests().isEmpty()); // not even a connection carried a request
        }
        // A followed redirect takes the headers along.
        FixtureHttpServer &last = hops.last() == QLatin1String("other") ? other : *m_server;
        const QList<RecordedRequest> reached =
            last.requests(method, QStringLiteral("/hop%1").arg(hops.size()));
        // Two requests when the redirects are followed, one from send and one from stream; none
        // when they are refused.
        QCOMPARE(reached.size(), followed ? 2 : 0);
        for (const RecordedRequest &received : reached) {
            // Every header of the original request, including Authorization, must reach the final
            // hop.
            for (const HttpHeader &header : headers)
                QCOMPARE(received.header(header.name), header.value);
        }
    }

    void bodyLimit_data()
    {
        QTest::addColumn<FixtureReply>("reply");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("fits");
        // 200000 pseudo-random bytes, served in 16 KiB pieces on most rows.
        const QByteArray body = pseudoRandomBytes(200 * 1000);
        QTest::newRow("Content-Length at the limit")
            << FixtureReply::bytes(body).inPieces(16 * 1024) << qint64(body.size()) << true;
        QTest::newRow("chunked at the limit")
            << FixtureReply::bytes(body).chunked().inPieces(16 * 1024) << qint64(body.size())
            << true;
        // With a limit of size - 1, the body is exactly one byte over.
        QTest::newRow("Content-Length one byte over")
            << FixtureReply::bytes(body) << qint64(body.size() - 1) << false;
        QTest::newRow("chunked one byte over")
            << FixtureReply::bytes(body).chunked().inPieces(16 * 1024) << qint64(body.size() - 1)
            << false;
        // A close-delimited body has no announced length, so the limit can only be noticed while
        // reading.
        QTest::newRow("close-delimited over")
            << FixtureReply::bytes(body).closeDelimited().inPieces(16 * 1024) << qint64(1000)
            << false;
        // A limit of 0 means no limit at all.
        QTest::newRow("no limit") << FixtureReply::bytes(body).chunked() << qint64(0) << true;
    }

    void bodyLimit()
    {
        QFETCH(FixtureReply, reply);
        QFETCH(qint64, limit);
        QFETCH(bool, fits);
        m_server->route("GET", QStringLiteral("/big")).reply(reply);
        const QUrl url = m_server->url(QStringLiteral("/big"));
        const QString tooLarge =
            QStringLiteral("Network request to 127.0.0.1:%1 failed: the answer is larger than "
                           "%2 bytes.")
                .arg(m_server->port())
                .arg(limit);

        HttpResponse response;
        const Outcome sent = outcomeOf(
            [](HttpClient &client, HttpRequest request, HttpResponse &into) -> QCoro::Task<> {
                into = co_await client.send(std::move(request));
            }(*m_client, {.url = url, .maxBodyBytes = limit}, response));
        auto stream = m_client->stream({.url = url}, {.maxBodyBytes = limit});
        const Drained drained = runTask(drain(*stream));

        if (fits) {
            QCOMPARE(sent.failure, Failure::None);
            QVERIFY(response.body == reply.body);
            QVERIFY(!drained.error);
            QVERIFY(drained.body == reply.body);
        } else {
            QCOMPARE(sent.failure, Failure::Network);
            QCOMPARE(sent.message, tooLarge);
            QCOMPARE(outcomeOf(drained.error).failure, Failure::Network);
            QCOMPARE(outcomeOf(drained.error).message, tooLarge);
            // The head arrived before the limit was reached, and the bytes delivered before the
            // failure never exceed the limit.
            QCOMPARE(drained.head.status, 200);
            QVERIFY(drained.body.size() <= limit);
        }
    }

    // The client stops reading at the limit and closes the connection, so the server gets
    // to send little more than the limit and what the sockets hold.
    void aBodyOverTheLimitIsNotReadToItsEnd_data()
    {
        QTest::addColumn<bool>("streamed");
        QTest::newRow("send") << false;
        QTest::newRow("stream") << true;
    }

    // A 512 MiB body against a 1 MiB limit; 1024 * 1024 is the 1048576 in the expected message.
    // Staying under 128 MiB sent, and reaching zero open connections, show that the client stopped
    // reading and closed the connection rather than draining the body.
    void aBodyOverTheLimitIsNotReadToItsEnd()
    {
        QFETCH(bool, streamed);
        constexpr qint64 size = 512LL * 1024 * 1024;
        constexpr qint64 limit = 1024 * 1024;
        m_server->route("GET", QStringLiteral("/endless"))
            .reply(FixtureReply::filler(size).chunked());
        const QUrl url = m_server->url(QStringLiteral("/endless"));

        Outcome outcome;
        if (streamed) {
            auto stream = m_client->stream({.url = url}, {.maxBodyBytes = limit});
            outcome = outcomeOf(runTask(drain(*stream)).error);
        } else {
            outcome = outcomeOf(m_client->send({.url = url, .maxBodyBytes = limit}));
        }

        QCOMPARE(outcome.failure, Failure::Network);
        QVERIFY2(outcome.message.contains(QStringLiteral("larger than 1048576 bytes")),
                 qPrintable(outcome.message));
        QTRY_COMPARE(m_server->openConnections(), 0);
        QVERIFY2(m_server->fillerBytesSent() < size / 4,
                 qPrintable(QString::number(m_server->fillerBytesSent())));
    }

    void totalTimeLimitThrowsTimeoutError()
    {
        // The server records the request and never answers, so only the 300 ms timeout can end it.
        m_server->route("GET", QStringLiteral("/slow")).reply(FixtureReply::noAnswer());

        const Outcome outcome = outcomeOf(
            m_client->send({.url = m_server->url(QStringLiteral("/slow")), .timeout = 300ms}));

        QCOMPARE(outcome.failure, Failure::Timeout);
        QCOMPARE(outcome.message,
                 QStringLiteral("Network request to 127.0.0.1:%1 timed out after 300 ms.")
                     .arg(m_server->port()));
        QCOMPARE(m_server->requests().size(), 1);
    }

    // 100 bytes in 10-byte pieces 100 ms apart take about a second, well past the 300 ms limit.
    void slowBodyCountsAgainstTheTotalLimit()
    {
        // The head comes at once; the limit covers the body too.
        m_server->route("GET", QStringLiteral("/trickle"))
            .reply(FixtureReply::text(QByteArray(100, 'x')).inPieces(10, 100ms));

        const Outcome outcome = outcomeOf(
            m_client->send({.url = m_server->url(QStringLiteral("/trickle")), .timeout = 300ms}));

        QCOMPARE(outcome.failure, Failure::Timeout);
    }

    void clientEndingBeforeTheAnswerFailsTheRequest()
    {
        // The reply goes with the client; the waiting request must not touch it afterwards.
        m_server->route("GET", QStringLiteral("/slow")).reply(FixtureReply::noAnswer());
        QCoro::Task<HttpResponse> pending =
            m_client->send({.url = m_server->url(QStringLiteral("/slow"))});
        // The timer destroys the client while the request is still waiting. outcomeOf keeps the
        // event loop running until the timer fires, and the pending task must then end with a
        // NetworkError instead of waiting forever.
        QTimer::singleShot(100ms, this, [this] { m_client.reset(); });

        const Outcome outcome = outcomeOf(std::move(pending));

        QCOMPARE(outcome.failure, Failure::Network);
        QCOMPARE(outcome.message,
                 QStringLiteral("Network request to 127.0.0.1:%1 ended with its client.")
                     .arg(m_server->port()));
    }

    void refusedConnectionThrowsNetworkError()
    {
        // closedPort returns 0 if it could not listen, which would make the URL meaningless.
        const quint16 port = closedPort();
        QVERIFY(port != 0);

        const Outcome outcome = outcomeOf(
            m_client->send({.url = QUrl(QStringLiteral("http://127.0.0.1:%1/auth/me").arg(port))}));

        QCOMPARE(outcome.failure, Failure::Network);
        QCOMPARE(outcome.message,
                 QStringLiteral("Network request to 127.0.0.1:%1 failed: connection refused.")
                     .arg(port));
    }

    // The drop comes either before any reply bytes, after 100 of 1000 body bytes sent at once, or
    // after 100 bytes sent in 30-byte pieces.
    void droppedConnectionThrowsNetworkError_data()
    {
        QTest::addColumn<FixtureReply>("reply");
        const QByteArray body(1000, 'b');
        QTest::newRow("before the head") << FixtureReply::droppedAtOnce();
        QTest::newRow("inside the body") << FixtureReply::text(body).droppedAfter(100);
        QTest::newRow("inside the body, in pieces")
            << FixtureReply::text(body).inPieces(30, 10ms).droppedAfter(100);
    }

    void droppedConnectionThrowsNetworkError()
    {
        QFETCH(FixtureReply, reply);
        m_server->route("GET", QStringLiteral("/drop")).reply(reply);

        // Only the prefix of the message is checked, because the reason that follows it may differ
        // between the rows.
        const Outcome outcome =
            outcomeOf(m_client->send({.url = m_server->url(QStringLiteral("/drop"))}));

        QCOMPARE(outcome.failure, Failure::Network);
        QVERIFY2(
            outcome.message.startsWith(
                QStringLiteral("Network request to 127.0.0.1:%1 failed: ").arg(m_server->port())),
            qPrintable(outcome.message));
    }

    // Each row fails in a different way: a refused connection, a silent server (timeout) or a
    // dropped connection, each through send and through stream. Secrets sit in the path, the query
    // and the Authorization header.
    void errorTextsHideQueryPathAndHeaders_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("streamed");
        QTest::newRow("refused") << QStringLiteral("refused") << true << false;
        QTest::newRow("timed out") << QStringLiteral("silent") << false << false;
        QTest::newRow("dropped") << QStringLiteral("drop") << false << false;
        QTest::newRow("stream refused") << QStringLiteral("refused") << true << true;
        QTest::newRow("stream timed out") << QStringLiteral("silent") << false << true;
        QTest::newRow("stream dropped") << QStringLiteral("drop") << false << true;
    }

    void errorTextsHideQueryPathAndHeaders()
    {
        QFETCH(QString, route);
        QFETCH(bool, refused);
        QFETCH(bool, streamed);
        // Prefix routes, because the URL continues with /path-secret-3 after /silent or /drop.
        m_server->routePrefix("GET", QStringLiteral("/silent")).reply(FixtureReply::noAnswer());
        m_server->routePrefix("GET", QStringLiteral("/drop"))
            .reply(FixtureReply::text(QByteArray(100, 'd')).droppedAfter(10));
        QUrl url = m_server->url(
            QStringLiteral("/%1/path-secret-3?access_token=query-secret-1").arg(route));
        // setPort keeps the secret path and query on the refused URL, so that case is tested as
        // well.
        if (refused)
            url.setPort(closedPort());
        const HttpRequest request{
            .url = url, .headers = {{"Authorization", "Bearer header-secret-2"}}, .timeout = 300ms};

        Outcome outcome;
        if (streamed) {
            // The stream gets its own 300 ms first-answer timeout, so the silent rows end in time.
            auto stream = m_client->stream(request, {.firstResponseTimeout = 300ms});
            outcome = outcomeOf(runTask(drain(*stream)).error);
        } else {
            outcome = outcomeOf(m_client->send(request));
        }

        QVERIFY(outcome.failure == Failure::Network || outcome.failure == Failure::Timeout);
        QVERIFY2(outcome.message.contains(QStringLiteral("127.0.0.1")),
                 qPrintable(outcome.message));
        // Not even the "?" that starts a query may appear in the message, so the URL has to be cut
        // back to host and port.
        for (const char *secret : {"query-secret-1", "header-secret-2", "path-secret-3", "?"})
            QVERIFY2(!outcome.message.contains(QLatin1String(secret)), qPrintable(outcome.message));
    }

    void streamsBodyAsItArrives_data()
    {
        QTest::addColumn<FixtureReply>("reply");
        QTest::addColumn<bool>("lengthKnown");
        // A 3 MiB random body, large enough that the stream has to hand it over in several chunks.
        const QByteArray body = pseudoRandomBytes(3 * 1024 * 1024);
        QTest::newRow("Content-Length")
            << FixtureReply::text(body, "application/octet-stream").inPieces(64 * 1024) << true;
        QTest::newRow("chunked")
            << FixtureReply::text(body, "application/octet-stream").chunked().inPieces(100 * 1000)
            << false;
        QTest::newRow("close-delimited") << FixtureReply::text(body, "application/octet-stream")
                                                .closeDelimited()
                                                .inPieces(64 * 1024)
                                         << false;
    }

    void streamsBodyAsItArrives()
    {
        QFETCH(FixtureReply, reply);
        QFETCH(bool, lengthKnown);
        m_server->route("GET", QStringLiteral("/installer.exe")).reply(reply);

        auto stream = m_client->stream({.url = m_server->url(QStringLiteral("/installer.exe"))});
        const Drained drained = runTask(drain(*stream));

        QVERIFY(!drained.error);
        QCOMPARE(drained.head.status, 200);
        QCOMPARE(drained.head.header("content-type"), QByteArray("application/octet-stream"));
        QCOMPARE(drained.head.contentLength,
                 lengthKnown ? std::optional<qint64>(reply.body.size()) : std::nullopt);
        QCOMPARE(drained.body.size(), reply.body.size());
        QVERIFY(drained.body == reply.body);
        // Handed over piece by piece, never as one buffer of the whole body.
        QVERIFY(drained.chunks >= 3);
        QVERIFY(drained.largestChunk <= HttpStream::maxChunkSize);
        // The end is reported again to a caller that asks once more.
        QCOMPARE(runTask(stream->nextChunk()), std::optional<QByteArray>());
    }

    // A 404 is an answer for streams as well: no error, and the body is delivered.
    void streamedErrorStatusIsAnAnswer()
    {
        m_server->route("GET", QStringLiteral("/gone"))
            .reply(FixtureReply::text("not here").withStatus(404));

        auto stream = m_client->stream({.url = m_server->url(QStringLiteral("/gone"))});
        const Drained drained = runTask(drain(*stream));

        QVERIFY(!drained.error);
        QCOMPARE(drained.head.status, 404);
        QCOMPARE(drained.body, QByteArray("not here"));
    }

    // The server never answers. The head fails with a Timeout, and a later nextChunk must fail
    // with a Timeout too rather than report an empty body.
    void streamFirstResponseTimeout()
    {
        m_server->route("GET", QStringLiteral("/download")).reply(FixtureReply::noAnswer());

        auto stream = m_client->stream({.url = m_server->url(QStringLiteral("/download"))},
                                       {.firstResponseTimeout = 300ms});
        const Outcome head = outcomeOf(stream->head());
        const Outcome chunk = outcomeOf(stream->nextChunk());

        QCOMPARE(head.failure, Failure::Timeout);
        QCOMPARE(
            head.message,
            QStringLiteral("Network request to 127.0.0.1:%1 timed out: no answer within 300 ms.")
                .arg(m_server->port()));
        QCOMPARE(chunk.failure, Failure::Timeout);
    }

    // 1000 of 10000 bytes arrive, then the server stops sending. The head still reports the
    // announced 10000 bytes, the body holds exactly the first 1000, and the 300 ms idle timeout
    // ends the stream.
    void streamIdleTimeout()
    {
        m_server->route("GET", QStringLiteral("/download"))
            .reply(FixtureReply::text(pseudoRandomBytes(10000)).stalledAfter(1000));

        auto stream = m_client->stream({.url = m_server->url(QStringLiteral("/download"))},
                                       {.idleTimeout = 300ms});
        const Drained drained = runTask(drain(*stream));

        QCOMPARE(drained.head.status, 200);
        QCOMPARE(drained.head.contentLength, std::optional<qint64>(10000));
        QCOMPARE(drained.body, pseudoRandomBytes(10000).left(1000));
        const Outcome outcome = outcomeOf(drained.error);
        QCOMPARE(outcome.failure, Failure::Timeout);
        QCOMPARE(outcome.message,
                 QStringLiteral("Network request to 127.0.0.1:%1 timed out: no data for 300 ms.")
                     .arg(m_server->port()));
    }

    // The connection drops after 1200 of 5000 bytes; in 400-byte pieces, exactly three pieces go
    // out first.
    void streamDroppedConnectionThrowsAfterTheBytesThatArrived_data()
    {
        QTest::addColumn<FixtureReply>("reply");
        const QByteArray body = pseudoRandomBytes(5000);
        QTest::newRow("at once") << FixtureReply::text(body).droppedAfter(1200);
        QTest::newRow("in pieces")
            << FixtureReply::text(body).inPieces(400, 10ms).droppedAfter(1200);
    }

    void streamDroppedConnectionThrowsAfterTheBytesThatArrived()
    {
        QFETCH(FixtureReply, reply);
        m_server->route("GET", QStringLiteral("/download")).reply(reply);

        auto stream = m_client->stream({.url = m_server->url(QStringLiteral("/download"))});
        const Drained drained = runTask(drain(*stream));

        // Every byte that arrived before the drop must be delivered before the error.
        QCOMPARE(drained.body, reply.body.left(1200));
        QCOMPARE(outcomeOf(drained.error).failure, Failure::Network);
    }

    void streamAbortEndsTheTransfer()
    {
        // 64 pieces of 1 KiB, 50 ms apart, take about three seconds, so the transfer is still
        // running when abort is called.
        m_server->route("GET", QStringLiteral("/download"))
            .reply(FixtureReply::text(pseudoRandomBytes(64 * 1024)).inPieces(1024, 50ms));

        auto stream = m_client->stream({.url = m_server->url(QStringLiteral("/download"))});
        QCOMPARE(runTask(stream->head()).status, 200);
        const std::optional<QByteArray> first = runTask(stream->nextChunk());
        QVERIFY(first && !first->isEmpty());
        // Waits until the server counts the connection, so that the later drop to zero shows the
        // abort closed it.
        QTRY_COMPARE(m_server->openConnections(), 1);

        stream->abort();

        // After abort, reading must fail with its own "was aborted" text.
        const Outcome outcome = outcomeOf(stream->nextChunk());
        QCOMPARE(outcome.failure, Failure::Network);
        QCOMPARE(
            outcome.message,
            QStringLiteral("Network request to 127.0.0.1:%1 was aborted.").arg(m_server->port()));
        const HttpResponseHead again = runTask(stream->head()); // the head stays known, whole
        QCOMPARE(again.status, 200);
        QVERIFY(!again.headers.isEmpty());
        QTRY_COMPARE(m_server->openConnections(), 0);  // the connection was closed
    }

    void streamAbortEndsAPendingRead()
    {
        // The server sends 100 bytes and then stalls, so a second read can only wait.
        m_server->route("GET", QStringLiteral("/download"))
            .reply(FixtureReply::text(QByteArray(5000, 'p')).stalledAfter(100));

        auto stream = m_client->stream({.url = m_server->url(QStringLiteral("/download"))});
        // The first read is expected to return exactly the 100 bytes sent before the stall.
        QCOMPARE(runTask(stream->nextChunk()).value_or(QByteArray()), QByteArray(100, 'p'));
        QCoro::Task<std::optional<QByteArray>> pending = stream->nextChunk();
        // Lets the second read start waiting before the abort.
        processEventsFor(50ms);

        stream->abort();

        // Abort must end the read that was already waiting, with a NetworkError.
        QCOMPARE(outcomeOf(std::move(pending)).failure, Failure::Network);
    }

private:
    std::unique_ptr<FixtureHttpServer> m_server;
    std::unique_ptr<NetworkHttpClient> m_client;
};

// Runs the tests with a QCoreApplication event loop and no GUI.
QTEST_GUILESS_MAIN(HttpClientTest)
#include "tst_http_client.moc"
