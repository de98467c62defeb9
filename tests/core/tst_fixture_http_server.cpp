/*
 * Tests the fixture HTTP server that the other network tests run against: reply queues and what
 * happens once they run out, request handlers, route precedence, connection reuse, pipelined and
 * chunked request parsing, large filler bodies under three kinds of framing, and the rejection of
 * an oversized request head. Each test function, and each data row, gets a fresh server and
 * NetworkHttpClient from init, and cleanup destroys both. The private send helper runs the
 * client's coroutine to its end through runTask, so each test reads as straight-line code.
 * Assertions rely on what the server records: requests, unmatched requests, route hits, open
 * connections and filler bytes sent.
 */
#include "core/platform/http_client.h"

#include "support/coro_test.h"
#include "support/fixture_http_server.h"

#include <QTcpSocket>
#include <QTest>

using namespace quorrel::core;
using namespace quorrel::test;
using namespace std::chrono_literals;

// Registers FixtureReply as a metatype so QTest data tables can hold it in a column, as
// fillerBodiesArriveWhole_data does.
Q_DECLARE_METATYPE(FixtureReply)

class FixtureHttpServerTest : public QObject
{
    Q_OBJECT
private slots:
    // QTest calls init before every test function and every data row, so no row sees routes or
    // recorded requests from another.
    void init()
    {
        m_server = std::make_unique<FixtureHttpServer>();
        QVERIFY(m_server->isListening());
        // The server must listen on the IPv4 loopback, because tests compare error texts and hosts
        // that name 127.0.0.1.
        QCOMPARE(m_server->baseUrl().host(), QStringLiteral("127.0.0.1"));
        m_client = std::make_unique<NetworkHttpClient>();
    }

    void cleanup()
    {
        // Tears down in reverse order of creation, the client before the server.
        m_client.reset();
        m_server.reset();
    }

    // Two replies are queued (401, then 200) and four requests are sent. With RepeatLast the 200
    // keeps answering; with NotFound the route answers 404 once both replies are used.
    void queuedRepliesAreUsedInOrder_data()
    {
        QTest::addColumn<FixtureRoute::WhenUsedUp>("whenUsedUp");
        QTest::addColumn<QList<int>>("statuses");
        QTest::newRow("then the last repeats")
            << FixtureRoute::WhenUsedUp::RepeatLast << QList<int>{401, 200, 200, 200};
        QTest::newRow("then 404") << FixtureRoute::WhenUsedUp::NotFound
                                  << QList<int>{401, 200, 404, 404};
    }

    void queuedRepliesAreUsedInOrder()
    {
        QFETCH(FixtureRoute::WhenUsedUp, whenUsedUp);
        QFETCH(QList<int>, statuses);
        // route returns a reference that stays valid for the hits() check at the end; each reply
        // call appends to the queue in call order.
        FixtureRoute &route = m_server->route("POST", QStringLiteral("/token"))
                                  .reply(FixtureReply::json("{}", 401))
                                  .reply(FixtureReply::json(R"({"access_token":"a"})"))
                                  .whenUsedUp(whenUsedUp);

        QList<int> seen;
        for (qsizetype i = 0; i < statuses.size(); ++i)
            seen.append(send("POST", QStringLiteral("/token")).status);

        QCOMPARE(seen, statuses);
        // Worked numbers: RepeatLast gives 1 + 3 = 4 hits, while NotFound gives 1 + 1 = 2. The two
        // 404s do not count as hits; they are recorded as unmatched, yet they still appear in
        // requests(), which stays at 4.
        QCOMPARE(route.hits(), int(statuses.count(200) + statuses.count(401)));
        QCOMPARE(m_server->unmatchedRequests().size(), statuses.count(404));
        QCOMPARE(m_server->requests().size(), statuses.size());
    }

    // Without whenUsedUp, the third request still gets "second", so by default the last reply
    // repeats. A reply queued after the queue was used up is served next. clear() leaves the route
    // with nothing to serve, so it answers 404.
    void replyAddedAfterUseIsServedNext()
    {
        FixtureRoute &route = m_server->route("GET", QStringLiteral("/me"));
        route.reply(FixtureReply::text("first"));
        QCOMPARE(send("GET", QStringLiteral("/me")).body, QByteArray("first"));
        route.reply(FixtureReply::text("second"));
        QCOMPARE(send("GET", QStringLiteral("/me")).body, QByteArray("second"));
        QCOMPARE(send("GET", QStringLiteral("/me")).body, QByteArray("second"));
        route.clear();
        QCOMPARE(send("GET", QStringLiteral("/me")).status, 404);
    }

    void handlerAnswersFromTheRequest()
    {
        // The handler reads the header as "x-tag" while the client sends "X-Tag", so request
        // header lookup ignores case. The reply for this request is "t|42|payload".
        m_server->route("PATCH", QStringLiteral("/echo"))
            .handle([](const RecordedRequest &request) {
                return FixtureReply::text(
                    request.header("x-tag") + '|' +
                    request.query.queryItemValue(QStringLiteral("q")).toUtf8() + '|' +
                    request.body);
            });

        const HttpResponse response =
            send("PATCH", QStringLiteral("/echo?q=42"), {{"X-Tag", "t"}}, "payload");

        QCOMPARE(response.body, QByteArray("t|42|payload"));
    }

    // The rows encode the expected precedence: an exact route beats a prefix, a longer prefix
    // beats a shorter one, and a GET route is chosen over the "*" route with the same prefix.
    // DELETE reaches only "*". An empty answeredBy means that no route matches.
    void routesMatchByPrecedence_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("answeredBy");
        QTest::newRow("exact beats prefix")
            << QByteArray("GET") << "/files/a" << QByteArray("exact");
        QTest::newRow("prefix") << QByteArray("GET") << "/files/b" << QByteArray("files");
        QTest::newRow("longer prefix")
            << QByteArray("GET") << "/files/deep/x" << QByteArray("deep");
        QTest::newRow("any method") << QByteArray("DELETE") << "/files/b" << QByteArray("any");
        QTest::newRow("no route") << QByteArray("GET") << "/other" << QByteArray();
    }

    void routesMatchByPrecedence()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, answeredBy);
        // Routes are registered in an order unrelated to precedence. If the first registered route
        // won, the exact and longer-prefix rows would fail; if the last one won, every /files/ row
        // would get "any".
        m_server->routePrefix("GET", QStringLiteral("/files/")).reply(FixtureReply::text("files"));
        m_server->routePrefix("GET", QStringLiteral("/files/deep/"))
            .reply(FixtureReply::text("deep"));
        m_server->route("GET", QStringLiteral("/files/a")).reply(FixtureReply::text("exact"));
        m_server->routePrefix("*", QStringLiteral("/files/")).reply(FixtureReply::text("any"));

        const HttpResponse response = send(method, path);

        // An unmatched request must answer 404 and be recorded once with the path it asked for.
        if (answeredBy.isEmpty()) {
            QCOMPARE(response.status, 404);
            QCOMPARE(m_server->unmatchedRequests().size(), 1);
            QCOMPARE(m_server->unmatchedRequests().first().path, path);
        } else {
            QCOMPARE(response.status, 200);
            QCOMPARE(response.body, answeredBy);
            QVERIFY(m_server->unmatchedRequests().isEmpty());
        }
    }

    // Each of the 24 replies waits 20 ms, so the requests overlap and the client has to spread
    // them over its connections.
    void parallelRequestsReuseConnections()
    {
        m_server->routePrefix("GET", QStringLiteral("/item/"))
            .handle([](const RecordedRequest &request) {
                return FixtureReply::text(request.path.toUtf8()).delayed(20ms);
            });
        constexpr int count = 24;

        // All send calls are made before the first co_await, so the requests are in flight
        // together; awaiting them in index order keeps each body in the same slot as its request.
        auto all = [this]() -> QCoro::Task<QList<QByteArray>> {
            std::vector<QCoro::Task<HttpResponse>> pending;
            for (int i = 0; i < count; ++i) {
                pending.push_back(
                    m_client->send({.url = m_server->url(QStringLiteral("/item/%1").arg(i))}));
            }
            QList<QByteArray> bodies;
            for (auto &task : pending)
                bodies.append((co_await task).body);
            co_return bodies;
        };
        const QList<QByteArray> bodies = runTask(all());

        for (int i = 0; i < count; ++i)
            QCOMPARE(bodies.at(i), QStringLiteral("/item/%1").arg(i).toUtf8());
        QCOMPARE(m_server->requests().size(), count);
        // Qt opens a few connections per host and sends the rest over them again.
        QVERIFY2(m_server->openConnections() < count,
                 qPrintable(QString::number(m_server->openConnections())));
    }

    // The handler echoes the body, which shows that the server reassembled each request's body
    // correctly.
    void pipelinedAndChunkedRequestsOnOneConnection()
    {
        m_server->route("POST", QStringLiteral("/upload")).handle([](const RecordedRequest &r) {
            return FixtureReply::text("got " + r.body);
        });
        // A raw socket sends exactly the bytes below: two requests back to back on one connection,
        // without waiting for the first answer.
        QTcpSocket socket;
        QByteArray received;
        connect(&socket, &QTcpSocket::readyRead, this, [&] { received += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, m_server->port());

        // The first body is framed by Content-Length 3 ("one"). The second is chunked: a 3-byte
        // chunk "two", a 4-byte chunk "-two" carrying an extension ";ext=1" that must be ignored,
        // and the terminating zero chunk.
        socket.write("POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\none"
                     "POST /upload HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                     "3\r\ntwo\r\n4;ext=1\r\n-two\r\n0\r\n\r\n");

        QTRY_VERIFY(received.contains("got two-two"));
        // Answers must come in request order, and the connection must stay open afterwards.
        QVERIFY(received.indexOf("got one") < received.indexOf("got two-two"));
        QCOMPARE(m_server->requests().size(), 2);
        QCOMPARE(m_server->requests().at(1).body, QByteArray("two-two"));
        QCOMPARE(m_server->requests().at(1).header("transfer-encoding"), QByteArray("chunked"));
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
    }

    // The framingHeader column names the response header that must show how the body is delimited:
    // Content-Length, Transfer-Encoding for chunked, or Connection for close-delimited.
    void fillerBodiesArriveWhole_data()
    {
        QTest::addColumn<FixtureReply>("reply");
        QTest::addColumn<QByteArray>("framingHeader");
        // 3 MiB plus 17 bytes, so with 1000-byte pieces the last piece holds only 745 bytes.
        const qint64 size = 3 * 1024 * 1024 + 17;
        QTest::newRow("Content-Length")
            << FixtureReply::filler(size) << QByteArray("Content-Length");
        QTest::newRow("chunked") << FixtureReply::filler(size).chunked()
                                 << QByteArray("Transfer-Encoding");
        QTest::newRow("close-delimited, odd pieces")
            << FixtureReply::filler(size).closeDelimited().inPieces(1000)
            << QByteArray("Connection");
    }

    void fillerBodiesArriveWhole()
    {
        QFETCH(FixtureReply, reply);
        QFETCH(QByteArray, framingHeader);
        m_server->route("GET", QStringLiteral("/filler")).reply(reply);

        // Two requests per row. With close-delimited framing the first answer ends its connection,
        // so the second request must succeed on a new one.
        const HttpResponse first = send("GET", QStringLiteral("/filler"));
        const HttpResponse second = send("GET", QStringLiteral("/filler"));

        for (const HttpResponse &response : {first, second}) {
            QCOMPARE(response.status, 200);
            QVERIFY(!response.header(framingHeader).isEmpty());
            QCOMPARE(response.body.size(), reply.fillerSize);
            // A filler body consists only of 'f' bytes, so counting them proves that nothing was
            // lost or duplicated.
            QCOMPARE(response.body.count('f'), reply.fillerSize);
        }
        // fillerBytesSent adds up across both replies.
        QCOMPARE(m_server->fillerBytesSent(), 2 * reply.fillerSize);
    }

    // The server must answer 431 and close the connection without recording a request.
    void oversizedHeadIsRejected()
    {
        QTcpSocket socket;
        QByteArray received;
        connect(&socket, &QTcpSocket::readyRead, this, [&] { received += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, m_server->port());

        // A 100 KiB header with no terminating blank line, so the head never ends and the server
        // has to reject it on size alone.
        socket.write("GET / HTTP/1.1\r\nX-Long: " + QByteArray(100 * 1024, 'x'));

        QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        QVERIFY(received.startsWith("HTTP/1.1 431 "));
        QVERIFY(m_server->requests().isEmpty());
    }

private:
    // Builds the request with designated initializers. The method defaults to whatever the caller
    // passes, and the headers and body are moved in.
    HttpResponse send(const QByteArray &method, const QString &pathAndQuery,
                      QList<HttpHeader> headers = {}, QByteArray body = {})
    {
        return runTask(m_client->send({.method = method,
                                       .url = m_server->url(pathAndQuery),
                                       .headers = std::move(headers),
                                       .body = std::move(body)}));
    }

    std::unique_ptr<FixtureHttpServer> m_server;
    std::unique_ptr<NetworkHttpClient> m_client;
};

// QTEST_GUILESS_MAIN runs the tests with a QCoreApplication event loop and no GUI.
QTEST_GUILESS_MAIN(FixtureHttpServerTest)
#include "tst_fixture_http_server.moc"
