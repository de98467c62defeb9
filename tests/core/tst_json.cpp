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
        const QByteArray text = R"({"zeta":1,"alpha":{"b":true,"a":null},"mid":"ü"})";
        QCOMPARE(dumpJson(parseJson(text)), text);
    }

    void invalidTextIsAFormatError_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("truncated") << QByteArray(R"({"a":)");
        QTest::newRow("trailing comma") << QByteArray(R"({"a":1,})");
    }
    void invalidTextIsAFormatError()
    {
        QFETCH(QByteArray, text);
        QVERIFY_THROWS_EXCEPTION(FormatError, parseJson(text));
    }

    void objectIsRequiredWhereAsked()
    {
        QVERIFY_THROWS_EXCEPTION(FormatError, parseJsonObject("[1,2]"));
        QVERIFY(parseJsonObject("{}").is_object());
    }

    void readers_data()
    {
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("expected"); // "throws", "absent" or the value read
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
            {"object of an array", "[]", "object", "throws"},
            {"array of an object", "{}", "array", "throws"},
        };
        for (const auto &row : rows)
            QTest::newRow(row.name) << QByteArray(row.member) << QString::fromLatin1(row.reader)
                                    << QString::fromUtf8(row.expected);
    }
    void readers()
    {
        QFETCH(QByteArray, member);
        QFETCH(QString, reader);
        QFETCH(QString, expected);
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
            return optionalArray(object, "k") ? QStringLiteral("present") : QStringLiteral("absent");
        };
        if (expected == QLatin1String("throws")) {
            QVERIFY_THROWS_EXCEPTION(FormatError, read());
        } else {
            QCOMPARE(read(), expected);
        }
    }

    void requiredReadersRejectAbsenceAndNull()
    {
        const Json object = parseJsonObject(R"({"n":null,"s":"x"})");
        QCOMPARE(requireString(object, "s"), QStringLiteral("x"));
        QVERIFY_THROWS_EXCEPTION(FormatError, requireString(object, "n"));
        QVERIFY_THROWS_EXCEPTION(FormatError, requireString(object, "missing"));
        QVERIFY_THROWS_EXCEPTION(FormatError, requireInt(object, "s"));
    }

    void membersOfANonObjectAreRejected()
    {
        const Json list = parseJson("[1]");
        QVERIFY_THROWS_EXCEPTION(FormatError, optionalString(list, "k"));
    }

    void errorNamesTheKey()
    {
        const Json object = parseJsonObject(R"({"version":3})");
        try {
            requireString(object, "version");
            QFAIL("no error");
        } catch (const FormatError &e) {
            QVERIFY2(e.message().contains(QLatin1String("\"version\"")), qPrintable(e.message()));
        }
    }
};

QTEST_GUILESS_MAIN(JsonTest)
#include "tst_json.moc"
