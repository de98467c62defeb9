/*
 * Exercises the JSON layer in core/json.h through Qt Test data-driven slots: parse-and-dump round
 * trips, rejection of malformed or overly deep text, and the typed readers that pull one member
 * out of an object. Each _data slot fills a table, and QtTest runs the slot of the same name
 * without the suffix once per row. Every rejection is checked as FormatError specifically, through
 * QVERIFY_THROWS_EXCEPTION or try/catch, so a reader or parser that throws any other type fails
 * these tests.
 */
#include "core/errors.h"
#include "core/json.h"

#include <nlohmann/json.hpp>
#include <QTest>

using namespace quorrel::core;

class JsonTest : public QObject
{
    Q_OBJECT
private slots:
    void keysKeepTheirOrder()
    {
        // Keys are out of alphabetical order and nested, and the text has no spaces and a raw
        // non-ASCII character, so byte-for-byte equality pins insertion order, compact output and
        // unescaped UTF-8 all at once.
        const QByteArray text = R"({"zeta":1,"alpha":{"b":true,"a":null},"mid":"ü"})";
        QCOMPARE(dumpJson(parseJson(text)), text);
    }

    void invalidTextIsAFormatError_data()
    {
        QTest::addColumn<QByteArray>("text");
        // A null QByteArray is zero bytes of input, which must be an error rather than an empty or
        // null document.
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("truncated") << QByteArray(R"({"a":)");
        // A trailing comma must fail, so the parser may not accept this relaxed syntax.
        QTest::newRow("trailing comma") << QByteArray(R"({"a":1,})");
    }
    void invalidTextIsAFormatError()
    {
        QFETCH(QByteArray, text);
        QVERIFY_THROWS_EXCEPTION(FormatError, parseJson(text));
    }

    void nestingIsLimited_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("accepted");
        // arrays(3) yields [[[]]]: depth counts bracket pairs, with the innermost array empty.
        const auto arrays = [](int depth) {
            return QByteArray("[").repeated(depth) + QByteArray("]").repeated(depth);
        };
        // objects(2) yields {"a":{"a":1}}, one object per level with the value 1 at the bottom.
        const auto objects = [](int depth) {
            QByteArray text;
            for (int i = 0; i < depth; ++i)
                text += "{\"a\":";
            return text + "1" + QByteArray("}").repeated(depth);
        };
        // Rows at maxJsonDepth and maxJsonDepth + 1 fix the limit exactly for both container
        // kinds, so an off-by-one in either direction fails one of them.
        QTest::newRow("arrays at the limit") << arrays(maxJsonDepth) << true;
        QTest::newRow("arrays one past the limit") << arrays(maxJsonDepth + 1) << false;
        QTest::newRow("objects at the limit") << objects(maxJsonDepth) << true;
        QTest::newRow("objects one past the limit") << objects(maxJsonDepth + 1) << false;
        // Very deep input, closed or left unclosed, must end in FormatError like any other invalid
        // text.
        QTest::newRow("100000 arrays") << arrays(100000) << false;
        QTest::newRow("100000 objects") << objects(100000) << false;
        QTest::newRow("unclosed 100000 arrays") << QByteArray("[").repeated(100000) << false;
        // One object around arrays already at the limit adds a level, so objects and arrays count
        // toward one shared depth.
        QTest::newRow("mixed past the limit")
            << QByteArray("{\"k\":") + arrays(maxJsonDepth) + "}" << false;
        // Brackets inside a string literal are content, not structure, so 1000 of them do not
        // raise the depth.
        QTest::newRow("brackets in a string do not nest")
            << QByteArray("[\"") + QByteArray("[").repeated(1000) + "\"]" << true;
        // 5000 siblings, each two levels deep inside the outer array, give a depth of only 3: the
        // limit applies to nesting, not to element count.
        QTest::newRow("wide is not deep")
            << QByteArray("[") + QByteArray("[[1]],").repeated(5000) + "0]" << true;
    }
    void nestingIsLimited()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, accepted);
        if (accepted) {
            const Json value = parseJson(text);
            // Accepted input must dump, reparse and dump again to identical text, so a value at
            // the limit can also be written back out.
            QCOMPARE(dumpJson(value), dumpJson(parseJson(dumpJson(value))));
        } else {
            QVERIFY_THROWS_EXCEPTION(FormatError, parseJson(text));
        }
    }

    // The reader's own text would quote what it read, a token perhaps.
    void parseErrorsQuoteNothing()
    {
        try {
            // The unterminated string holds a token-like value; the message must contain none of
            // it, yet still start with the fixed prefix.
            parseJson("{\"access_token\":\"geheim-123");
            QFAIL("no error");
        } catch (const FormatError &error) {
            QVERIFY2(!error.message().contains(QLatin1String("geheim")), qPrintable(error.message()));
            QVERIFY2(error.message().startsWith(QLatin1String("Invalid JSON")),
                     qPrintable(error.message()));
        }
    }

    void objectIsRequiredWhereAsked()
    {
        // [1,2] is valid JSON, but parseJsonObject requires an object at the top level.
        QVERIFY_THROWS_EXCEPTION(FormatError, parseJsonObject("[1,2]"));
        QVERIFY(parseJsonObject("{}").is_object());
    }

    void readers_data()
    {
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("expected"); // "throws", "absent" or the value read
        // Each member text is spliced raw into {"k":...} in readers, so it must be valid JSON by
        // itself.
        const struct
        {
            const char *name, *member, *reader, *expected;
        } rows[] = {
            {"string present", R"("v")", "string", "v"},
            {"string null is absent", "null", "string", "absent"},
            {"string of a number", "5", "string", "throws"},
            {"bool present", "true", "bool", "true"},
            {"bool of a string", R"("true")", "bool", "throws"},
            {"int present", "42", "int", "42"},
            {"int as whole float", "42.0", "int", "42"},
            {"int of a fraction", "4.5", "int", "throws"},
            {"large int keeps 64 bits", "2316632107", "int", "2316632107"},
            {"int of a string", R"("42")", "int", "throws"},
            {"int of a huge float", "1e300", "int", "throws"},
            {"int of a huge negative float", "-1e300", "int", "throws"},
            {"int of 2^63 as float", "9223372036854775808.0", "int", "throws"},
            {"int of -2^63 as float", "-9223372036854775808.0", "int", "-9223372036854775808"},
            {"int of 2^63 as integer", "9223372036854775808", "int", "throws"},
            {"int of the largest unsigned", "18446744073709551615", "int", "throws"},
            {"int of the largest signed", "9223372036854775807", "int", "9223372036854775807"},
            {"int of the smallest signed", "-9223372036854775808", "int", "-9223372036854775808"},
            {"object of an array", "[]", "object", "throws"},
            {"array of an object", "{}", "array", "throws"},
        };
        // The int rows bracket the signed 64-bit range: 2316632107 exceeds 32 bits and is kept,
        // ±1e300 and 2^63 as float or integer throw, and -2^63 as float is exactly the int64
        // minimum and is accepted; 42.0 reads as 42 while 4.5 throws.
        for (const auto &row : rows)
            QTest::newRow(row.name) << QByteArray(row.member) << QString::fromLatin1(row.reader)
                                    << QString::fromUtf8(row.expected);
    }
    void readers()
    {
        QFETCH(QByteArray, member);
        QFETCH(QString, reader);
        QFETCH(QString, expected);
        // The key k is always present here, so an absent result can come only from a JSON null.
        const Json object = parseJsonObject("{\"k\":" + member + "}");
        auto read = [&]() -> QString {
            if (reader == QLatin1String("string")) {
                const auto value = optionalString(object, "k");
                return value ? *value : QStringLiteral("absent");
            }
            if (reader == QLatin1String("bool")) {
                const auto value = optionalBool(object, "k");
                return value ? (*value ? QStringLiteral("true") : QStringLiteral("false"))
                             : QStringLiteral("absent");
            }
            if (reader == QLatin1String("int")) {
                const auto value = optionalInt(object, "k");
                return value ? QString::number(*value) : QStringLiteral("absent");
            }
            if (reader == QLatin1String("object"))
                return optionalObject(object, "k") ? QStringLiteral("present") : QStringLiteral("absent");
            // Any reader name not matched above falls through to the array reader.
            return optionalArray(object, "k") ? QStringLiteral("present") : QStringLiteral("absent");
        };
        // A throws row must raise FormatError; otherwise the reader's text form must equal the
        // expected column, where absent stands for an empty optional.
        if (expected == QLatin1String("throws")) {
            QVERIFY_THROWS_EXCEPTION(FormatError, read());
        } else {
            QCOMPARE(read(), expected);
        }
    }

    void requiredReadersRejectAbsenceAndNull()
    {
        // Unlike the optional readers, which report null as absent, the require readers reject
        // null, a missing key and a wrong type alike.
        const Json object = parseJsonObject(R"({"n":null,"s":"x"})");
        QCOMPARE(requireString(object, "s"), QStringLiteral("x"));
        QVERIFY_THROWS_EXCEPTION(FormatError, requireString(object, "n"));
        QVERIFY_THROWS_EXCEPTION(FormatError, requireString(object, "missing"));
        QVERIFY_THROWS_EXCEPTION(FormatError, requireInt(object, "s"));
    }

    void membersOfANonObjectAreRejected()
    {
        const Json list = parseJson("[1]");
        // Asking an array for a member is an error, not an absent value.
        QVERIFY_THROWS_EXCEPTION(FormatError, optionalString(list, "k"));
    }

    void errorNamesTheKey()
    {
        const Json object = parseJsonObject(R"({"version":3})");
        try {
            // version holds a number, so requireString throws, and the message must name the key
            // in double quotes.
            requireString(object, "version");
            QFAIL("no error");
        } catch (const FormatError &e) {
            QVERIFY2(e.message().contains(QLatin1String("\"version\"")), qPrintable(e.message()));
        }
    }
};

QTEST_GUILESS_MAIN(JsonTest)
#include "tst_json.moc"
