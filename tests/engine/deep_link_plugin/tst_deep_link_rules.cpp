/*
 * Tests the deep-link rules and the link relay core: which texts count as links of the app's two
 * schemes, how the first link is picked from launch arguments, UTF-8 checking, and which
 * handed-over texts are accepted. It also tests the JSON request and event exchange of
 * LinkRelayCore. Each slot ending in `_data` declares columns and rows, and QTest runs the slot of
 * the same name without the suffix once per row, fetching the values with QFETCH. The relay tests
 * give LinkRelayCore a callback that collects each emitted event as a string, and parse those
 * strings again with `parsed` before comparing.
 */
#include "link_relay_core.h"
#include "link_rules.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <string>
#include <vector>

using namespace quorrel::engine::deep_links;

namespace {

// Any text that is not a JSON object, including invalid JSON, yields an empty QJsonObject. A
// comparison against an expected object then fails instead of crashing.
QJsonObject parsed(const std::string &json)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
}

// toStdString copies all size() bytes. Invalid UTF-8 and embedded NUL bytes therefore reach the
// std::string functions under test exactly as written in the row.
std::string bytes(const QByteArray &text)
{
    return text.toStdString();
}

} // namespace

class DeepLinkRulesTest : public QObject
{
    Q_OBJECT
private slots:
    // The rows pin the match down. The text must start at its first byte with exactly one of the
    // two schemes, compared without regard to ASCII case, and a colon must follow directly.
    // Anything after the colon, even nothing, is allowed. For example "longer scheme" fails
    // because the scheme must end at the colon, and "leading blank" fails because nothing may come
    // before it.
    void tellsAppLinks_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("isLink");

        QTest::newRow("trelvix") << QByteArray("trelvix://open-project?projectId=1") << true;
        QTest::newRow("olmuth without slashes") << QByteArray("olmuth:install-tools") << true;
        QTest::newRow("scheme alone") << QByteArray("trelvix:") << true;
        QTest::newRow("capitals") << QByteArray("TRELVIX://x") << true;
        QTest::newRow("mixed case") << QByteArray("OlMuTh://x") << true;
        // A default-constructed QByteArray gives an empty std::string, which is never a link.
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("no colon") << QByteArray("trelvix") << false;
        QTest::newRow("longer scheme") << QByteArray("trelvixx://x") << false;
        QTest::newRow("prefixed scheme") << QByteArray("xolmuth:y") << false;
        QTest::newRow("leading blank") << QByteArray(" trelvix://x") << false;
        QTest::newRow("https") << QByteArray("https://example.test/") << false;
        QTest::newRow("option") << QByteArray("--workspace-mode") << false;
        // A letter that folds to ASCII in Unicode is still not the scheme.
        QTest::newRow("dotted capital I") << QByteArray("TRELV\xc4\xb0X://x") << false;
    }

    void tellsAppLinks()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, isLink);
        // isAppLink sees raw bytes. The non-ASCII capital row therefore checks that case folding
        // stays limited to ASCII letters.
        QCOMPARE(isAppLink(bytes(text)), isLink);
    }

    // firstAppLink returns the first argument that is a link, skipping options and links of other
    // schemes. Rows expecting no link use a null QString.
    void findsTheFirstLinkOfTheArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("link"); // null: none

        QTest::newRow("none") << QStringList{} << QString();
        QTest::newRow("only options") << QStringList{"--workspace-mode", "-x"} << QString();
        QTest::newRow("after an option")
            << QStringList{"--workspace-mode", "trelvix://open-project?projectId=1"}
            << "trelvix://open-project?projectId=1";
        QTest::newRow("first of two")
            << QStringList{"olmuth:a", "trelvix:b"} << "olmuth:a";
        // The non-ASCII row goes QString to UTF-8 to QString. It only compares equal if
        // firstAppLink returns the argument's bytes unaltered.
        QTest::newRow("non-ASCII kept")
            << QStringList{"https://x", QString::fromUtf8("trelvix://open?name=\xc3\xa4\xe2\x82\xac")}
            << QString::fromUtf8("trelvix://open?name=\xc3\xa4\xe2\x82\xac");
    }

    void findsTheFirstLinkOfTheArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, link);
        // QString::toStdString encodes UTF-8, so the function under test gets each argument as
        // UTF-8 bytes.
        std::vector<std::string> utf8;
        for (const QString &argument : arguments)
            utf8.push_back(argument.toStdString());
        const std::optional<std::string> found = firstAppLink(utf8);
        // Only the null QString() rows expect no result. A row with an empty but non-null string
        // would demand that some link be found.
        QCOMPARE(found.has_value(), !link.isNull());
        if (found)
            QCOMPARE(QString::fromStdString(*found), link);
    }

    // Besides ASCII and valid two-, three- and four-byte sequences, the rows reject a lone Latin-1
    // byte, a stray continuation byte and a truncated sequence. They also reject overlong
    // encodings, a surrogate, a code point above U+10FFFF and a five-byte lead byte, each as named
    // by its row.
    void checksUtf8_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");

        QTest::newRow("ASCII") << QByteArray("abc") << true;
        QTest::newRow("two, three and four bytes")
            << QByteArray("\xc3\xa4\xe2\x82\xac\xf0\x9d\x84\x9e") << true;
        QTest::newRow("highest code point") << QByteArray("\xf4\x8f\xbf\xbf") << true;
        QTest::newRow("Latin-1 byte") << QByteArray("\xe4") << false;
        QTest::newRow("lone continuation") << QByteArray("a\x80") << false;
        QTest::newRow("cut off") << QByteArray("\xe2\x82") << false;
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << false;
        QTest::newRow("overlong three bytes") << QByteArray("\xe0\x80\xaf") << false;
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << false;
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
        QTest::newRow("five-byte lead") << QByteArray("\xf8\x88\x80\x80\x80") << false;
    }

    void checksUtf8()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QCOMPARE(isUtf8(bytes(text)), valid);
    }

    // A handed-over text is accepted only when it is non-empty, valid UTF-8, free of NUL bytes, a
    // link of the schemes, and no longer than 8 KiB.
    void acceptsOnlyShortUtf8LinksOfTheSchemes_data()
    {
        QTest::addColumn<QByteArray>("handedOver");
        QTest::addColumn<bool>("accepted");

        const QByteArray prefix("trelvix://open-project?projectId=");
        // Builds a text of exactly `size` bytes: the prefix followed by 'a' filler. For example,
        // padded(8192) is accepted and padded(8193) is refused. `size` must be at least the prefix
        // length.
        const auto padded = [&prefix](qsizetype size) {
            return prefix + QByteArray(size - prefix.size(), 'a');
        };
        QTest::newRow("link") << QByteArray("olmuth://open-with?tool=cursor") << true;
        QTest::newRow("non-ASCII link") << QByteArray("trelvix://x?n=\xc3\xa4") << true;
        QTest::newRow("exactly 8 KiB") << padded(8 * 1024) << true;
        QTest::newRow("one byte more") << padded(8 * 1024 + 1) << false;
        QTest::newRow("foreign scheme") << QByteArray("https://example.test/") << false;
        QTest::newRow("program path") << QByteArray("C:\\Windows\\notepad.exe") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("not UTF-8") << QByteArray("trelvix://x?n=\xe4") << false;
        // The explicit length of 13 keeps the NUL and the byte after it. Without the length, the
        // constructor would stop at the NUL.
        QTest::newRow("embedded NUL") << QByteArray("trelvix://x\0y", 13) << false;
    }

    void acceptsOnlyShortUtf8LinksOfTheSchemes()
    {
        QFETCH(QByteArray, handedOver);
        QFETCH(bool, accepted);
        // An accepted hand-over must come back byte for byte as given, not normalised.
        const std::optional<std::string> link = acceptedHandOver(bytes(handedOver));
        QCOMPARE(link.has_value(), accepted);
        if (link)
            QCOMPARE(QByteArray::fromStdString(*link), handedOver);
    }

    // The relay keeps its start link and answers getInitialLink from it at any time. It holds back
    // delivered links until a listen request arrives, then flushes them in delivery order as
    // {"event":"link","link":...}. After that, each delivery is emitted at once.
    void relayKeepsLinksUntilListenedThenSendsInOrder()
    {
        std::vector<std::string> events;
        LinkRelayCore relay("trelvix://start",
                            [&events](const std::string &event) { events.push_back(event); });

        // Asking for the start link before listening neither emits anything nor starts listening.
        QCOMPARE(parsed(relay.answer(R"({"method":"getInitialLink"})")).value("link").toString(),
                 QStringLiteral("trelvix://start"));
        relay.deliver("olmuth://first");
        relay.deliver("trelvix://second");
        QVERIFY(events.empty());
        QVERIFY(!relay.isListening());

        // The reply and the flush of both held links happen within this one answer() call, so two
        // events exist right after it returns.
        QCOMPARE(parsed(relay.answer(R"({"method":"listen"})")),
                 QJsonObject({{"listening", true}}));
        QVERIFY(relay.isListening());
        QCOMPARE(events.size(), size_t(2));
        QCOMPARE(parsed(events[0]), QJsonObject({{"event", "link"}, {"link", "olmuth://first"}}));
        QCOMPARE(parsed(events[1]), QJsonObject({{"event", "link"}, {"link", "trelvix://second"}}));

        // Once listening, a delivery is emitted immediately rather than held.
        relay.deliver("trelvix://third");
        QCOMPARE(events.size(), size_t(3));
        QCOMPARE(parsed(events[2]).value("link").toString(), QStringLiteral("trelvix://third"));
        // A second listen request does not replay links already sent.
        relay.answer(R"({"method":"listen"})");
        QCOMPARE(events.size(), size_t(3)); // nothing is sent twice
        // The start link stays what it was.
        QCOMPARE(parsed(relay.answer(R"({"method":"getInitialLink"})")).value("link").toString(),
                 QStringLiteral("trelvix://start"));
    }

    // Replies are compared as exact bytes, which pins their compact form. Anything that is not a
    // JSON object with a known string "method" gets the same error reply. Extra members such as
    // "id" are ignored, and with no start link getInitialLink answers with null.
    void relayAnswers_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("answer");

        QTest::newRow("start link") << QByteArray(R"({"method":"getInitialLink"})")
                                    << QByteArray(R"({"link":null})");
        QTest::newRow("extra members") << QByteArray(R"({"id":7,"method":"listen"})")
                                       << QByteArray(R"({"listening":true})");
        QTest::newRow("unknown") << QByteArray(R"({"method":"openEverything"})")
                                 << QByteArray(R"({"error":"unknown method"})");
        QTest::newRow("method not a text") << QByteArray(R"({"method":1})")
                                           << QByteArray(R"({"error":"unknown method"})");
        QTest::newRow("array") << QByteArray(R"(["listen"])")
                               << QByteArray(R"({"error":"unknown method"})");
        QTest::newRow("not JSON") << QByteArray("listen")
                                  << QByteArray(R"({"error":"unknown method"})");
        QTest::newRow("empty") << QByteArray() << QByteArray(R"({"error":"unknown method"})");
        QTest::newRow("cut off") << QByteArray(R"({"method":"listen")")
                                 << QByteArray(R"({"error":"unknown method"})");
    }

    void relayAnswers()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);
        int events = 0;
        // No start link is given, and the callback only counts. The count staying at zero shows
        // that answering alone never emits an event, even for listen with nothing held.
        LinkRelayCore relay(std::nullopt, [&events](const std::string &) { ++events; });
        QCOMPARE(QByteArray::fromStdString(relay.answer(bytes(request))), answer);
        QCOMPARE(events, 0);
    }

    void relayPassesNonAsciiLinksAsTheyCame()
    {
        std::vector<std::string> events;
        // This link carries two-, three- and four-byte UTF-8 sequences. It must pass unchanged
        // through the constructor, the getInitialLink reply and a delivered event.
        const std::string link = "trelvix://open?name=\xc3\xa4\xe2\x82\xac\xf0\x9d\x84\x9e";
        LinkRelayCore relay(link, [&events](const std::string &event) { events.push_back(event); });
        // The reply is compared after parsing, so the relay may escape characters in its JSON as
        // long as they decode to the same text.
        QCOMPARE(parsed(relay.answer(R"({"method":"getInitialLink"})")).value("link").toString(),
                 QString::fromStdString(link));
        relay.answer(R"({"method":"listen"})");
        relay.deliver(link);
        QCOMPARE(events.size(), size_t(1));
        QCOMPARE(parsed(events[0]).value("link").toString(), QString::fromStdString(link));
    }
};

QTEST_MAIN(DeepLinkRulesTest)
#include "tst_deep_link_rules.moc"
