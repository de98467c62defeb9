/*
 * Tests the construction of Windows toast XML. escapeToastText escapes markup characters in a set
 * order and removes characters XML cannot carry, and nativeToastXml builds a fixed toast, visual,
 * binding, two-text document. A local parse helper reads the output back with QXmlStreamReader to
 * prove that any message, title or launch text yields well-formed XML and comes back as given,
 * less the dropped characters.
 */
#include "core/notifications/platform_toast.h"
#include "core/notifications/toast_xml.h"

#include <QTest>
#include <QXmlStreamReader>

using namespace quorrel::core;

namespace {

struct ParsedToast
{
    QString duration;
    QString launch;
    QString bindingTemplate;
    QStringList texts;
    // Every start element name in document order, so injected markup shows up as extra entries.
    QStringList elements;
};

// Reads the document back as Windows would, failing on anything that is not well-formed XML.
ParsedToast parse(const QString &xml, QString *error)
{
    ParsedToast parsed;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            parsed.elements << reader.name().toString();
            const auto attributes = reader.attributes();
            if (reader.name() == QLatin1String("toast")) {
                parsed.duration = attributes.value(QLatin1String("duration")).toString();
                parsed.launch = attributes.value(QLatin1String("launch")).toString();
            } else if (reader.name() == QLatin1String("binding")) {
                parsed.bindingTemplate = attributes.value(QLatin1String("template")).toString();
            } else if (reader.name() == QLatin1String("text")) {
                // readElementText consumes up to the closing tag and resolves entities, so texts
                // holds what would be shown; for example "&amp;amp;" reads back as "&amp;".
                parsed.texts << reader.readElementText();
            }
        }
    }
    // error is written only on failure, so a caller's empty string means the document was
    // well-formed.
    if (reader.hasError())
        *error = reader.errorString();
    return parsed;
}

} // namespace

class ToastXmlTest : public QObject
{
    Q_OBJECT
private slots:
    void escapesInTheGivenOrder_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("plain") << "Git for Windows"
                               << "Git for Windows";
        // & is escaped before <, so "&lt;" becomes "&amp;lt;" and is shown literally; escaping <
        // first would have turned its own output into "&amp;lt;" by accident.
        QTest::newRow("ampersand first") << "&lt;"
                                         << "&amp;lt;";
        QTest::newRow("all four") << "a & b < c > d \"e\""
                                  << "a &amp; b &lt; c &gt; d &quot;e&quot;";
        // The apostrophe is left alone because the document quotes its attributes with double
        // quotes, as the expected shape below shows.
        QTest::newRow("apostrophe stays") << "it's"
                                          << "it's";
        QTest::newRow("umlauts stay") << QStringLiteral("Größe ✓") << QStringLiteral("Größe ✓");
        // Tab, newline and carriage return are the only characters below 0x20 that XML 1.0 allows,
        // so they stay.
        QTest::newRow("white space stays") << "one\ttwo\nthree\r"
                                           << "one\ttwo\nthree\r";
        // All other control characters, NUL included, are removed: a, 0x01, b, 0x1B, c, NUL, d
        // becomes "abcd".
        QTest::newRow("control characters go")
            << QStringLiteral("a\u0001b\u001bc") + QChar(0) + QStringLiteral("d") << "abcd";
        QTest::newRow("non-characters go") << QStringLiteral("x\uFFFEy\uFFFFz") << "xyz";
        // An unpaired high or low surrogate is dropped, while a proper pair, as in the next row,
        // is kept as one character.
        QTest::newRow("lone surrogates go")
            << QString(QChar(0xD800)) + QStringLiteral("ok") + QChar(0xDC00) << "ok";
        QTest::newRow("paired surrogates stay")
            << QString::fromUcs4(U"rocket \U0001F680") << QString::fromUcs4(U"rocket \U0001F680");
    }

    void escapesInTheGivenOrder()
    {
        QFETCH(QString, text);
        QFETCH(QString, escaped);
        QCOMPARE(escapeToastText(text), escaped);
    }

    void documentHasTheExpectedShape()
    {
        const PlatformToast toast(QStringLiteral("toast-7"), QStringLiteral("Added to queue:"),
                                  QStringLiteral("Node.js"), nullptr);
        // The first argument becomes the launch attribute, and the second and third arguments
        // become the two text elements in that order.
        QCOMPARE(nativeToastXml(toast),
                 QStringLiteral("<toast duration=\"short\" launch=\"toast-7\"><visual><binding "
                                "template=\"ToastGeneric\"><text>Added to queue:</text><text>"
                                "Node.js</text></binding></visual></toast>"));
    }

    void anyTextSurvivesTheRoundTrip_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shownMessage");
        QTest::addColumn<QString>("shownTitle");
        // The title tries to close the text and binding elements; once escaped, the element list
        // must stay at exactly five entries.
        QTest::newRow("markup") << "<b>bold</b> & \"quoted\""
                                << "</text></binding><text>injected"
                                << "<b>bold</b> & \"quoted\""
                                << "</text></binding><text>injected";
        // Because & is always escaped, entity references in the input are not resolved and are
        // shown exactly as typed.
        QTest::newRow("entities stay literal") << "&amp;"
                                               << "&#x41;"
                                               << "&amp;"
                                               << "&#x41;";
        // BEL, NUL and ESC are dropped, so "[31m" remains visible in the title.
        QTest::newRow("control characters") << QStringLiteral("Install\u0007 failed\u0000")
                                            << QStringLiteral("\u001b[31mGit") << "Install failed"
                                            << "[31mGit";
        // Empty inputs still produce two empty text elements.
        QTest::newRow("empty") << ""
                               << ""
                               << ""
                               << "";
    }

    void anyTextSurvivesTheRoundTrip()
    {
        QFETCH(QString, message);
        QFETCH(QString, title);
        QFETCH(QString, shownMessage);
        QFETCH(QString, shownTitle);
        const PlatformToast toast(QStringLiteral("toast-12"), message, title, nullptr);

        QString error;
        const ParsedToast parsed = parse(nativeToastXml(toast), &error);

        QCOMPARE(error, QString());
        QCOMPARE(parsed.elements, (QStringList{QStringLiteral("toast"), QStringLiteral("visual"),
                                               QStringLiteral("binding"), QStringLiteral("text"),
                                               QStringLiteral("text")}));
        QCOMPARE(parsed.duration, QStringLiteral("short"));
        QCOMPARE(parsed.launch, QStringLiteral("toast-12"));
        QCOMPARE(parsed.bindingTemplate, QStringLiteral("ToastGeneric"));
        QCOMPARE(parsed.texts, (QStringList{shownMessage, shownTitle}));
    }

    void launchArgumentIsEscapedToo()
    {
        // A raw " or & would break the launch attribute, so the launch value must be escaped and
        // read back unchanged.
        const PlatformToast toast(QStringLiteral("a\"b&c"), QString(), QString(), nullptr);
        QString error;
        const ParsedToast parsed = parse(nativeToastXml(toast), &error);
        QCOMPARE(error, QString());
        QCOMPARE(parsed.launch, QStringLiteral("a\"b&c"));
    }
};

QTEST_GUILESS_MAIN(ToastXmlTest)
#include "tst_toast_xml.moc"
