/*
 * Checks the HTTP request-head reader. requestHeadLength finds where a head ends in a byte buffer,
 * and parseRequestHead turns a complete head into a method, a target, a version and fields. Table
 * rows feed headLength and refusesMalformedHeads, while readsTheRequestLineAndFields checks one
 * well-formed head field by field.
 */
#include "remote/http_request_head.h"

#include <QTest>

using namespace quorrel::remote;

class TestHttpRequestHead : public QObject
{
    Q_OBJECT

private slots:
    void headLength_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qsizetype>("length");
        // "GET / HTTP/1.1\r\n\r\n" is 16 + 2 = 18 bytes, so the length counts through the blank
        // line's CRLF.
        QTest::newRow("complete") << QByteArray("GET / HTTP/1.1\r\n\r\n") << qsizetype(18);
        // The head is 16 + 9 + 2 = 27 bytes. The two bytes after it are not counted, since they
        // belong to whatever follows the head.
        QTest::newRow("with bytes after it")
            << QByteArray("GET / HTTP/1.1\r\nHost: a\r\n\r\n\x81\x05") << qsizetype(27);
        QTest::newRow("not yet") << QByteArray("GET / HTTP/1.1\r\nHost: a\r\n") << qsizetype(-1);
        // Only CRLF ends a head, so a blank line made of bare line feeds still gives -1.
        QTest::newRow("bare line feeds") << QByteArray("GET / HTTP/1.1\n\n") << qsizetype(-1);
        QTest::newRow("empty") << QByteArray() << qsizetype(-1);
    }

    void headLength()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qsizetype, length);
        QCOMPARE(requestHeadLength(bytes), length);
    }

    void readsTheRequestLineAndFields()
    {
        const std::optional<HttpRequestHead> head =
            parseRequestHead("POST /rdp/arm?x=1 HTTP/1.1\r\nHost:  127.0.0.1:5 \r\n"
                             "connection: keep-alive, Upgrade\r\nX-Empty:\r\n"
                             "HOST: second\r\n\r\n");
        QVERIFY(head);
        QCOMPARE(head->method, QByteArray("POST"));
        QCOMPARE(head->target, QByteArray("/rdp/arm?x=1"));
        QCOMPARE(head->version, QByteArray("HTTP/1.1"));
        // Names match without regard to case, repeated fields keep their order, and spaces around
        // a value are dropped.
        QCOMPARE(head->values("host"), (QList<QByteArray>{"127.0.0.1:5", "second"}));
        // An empty value yields one empty entry, not an empty list.
        QCOMPARE(head->values("X-Empty"), QList<QByteArray>{QByteArray()});
        QVERIFY(head->values("Origin").isEmpty());
        // The comma-separated list is searched token by token, and the token matches without
        // regard to case.
        QVERIFY(head->hasToken("Connection", "upgrade"));
        QVERIFY(!head->hasToken("Connection", "close"));
    }

    void refusesMalformedHeads_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::newRow("no version") << QByteArray("GET /\r\n\r\n");
        // A version text of HTTP/2.0 is refused.
        QTest::newRow("HTTP/2 text") << QByteArray("GET / HTTP/2.0\r\n\r\n");
        QTest::newRow("space in the target") << QByteArray("GET /a b HTTP/1.1\r\n\r\n");
        QTest::newRow("no method") << QByteArray(" / HTTP/1.1\r\n\r\n");
        QTest::newRow("method not a token") << QByteArray("G(T / HTTP/1.1\r\n\r\n");
        QTest::newRow("field without colon") << QByteArray("GET / HTTP/1.1\r\nHost\r\n\r\n");
        QTest::newRow("space before colon") << QByteArray("GET / HTTP/1.1\r\nHost : a\r\n\r\n");
        QTest::newRow("folded field") << QByteArray("GET / HTTP/1.1\r\nHost: a\r\n b\r\n\r\n");
        QTest::newRow("control byte in a value")
            << QByteArray("GET / HTTP/1.1\r\nHost: a\x01\r\n\r\n");
        // The parser itself also needs the terminating blank line.
        QTest::newRow("not complete") << QByteArray("GET / HTTP/1.1\r\n");
    }

    void refusesMalformedHeads()
    {
        QFETCH(QByteArray, head);
        QVERIFY(!parseRequestHead(head));
    }
};

QTEST_GUILESS_MAIN(TestHttpRequestHead)
#include "tst_http_request_head.moc"
