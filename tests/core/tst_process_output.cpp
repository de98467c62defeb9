/*
 * Checks the helpers that decode and split the output of child processes, using table-driven QTest
 * data functions. decodeUtf8OrLatin1 reads the whole buffer as UTF-8 only when all of it is valid,
 * and otherwise reads all of it as Latin-1. decodeUtf16Le and decodeSystemCodePage cover the other
 * encodings, and cleanProcessText tidies finished text. OutputLineSplitter is fed chunks through
 * push, which returns only completed lines, and finish, which hands out the unterminated rest
 * once. splitOutputLines must give the same lines for the whole output passed at once.
 */
#include "core/platform/process_output.h"

#include <QTest>

using namespace quorrel::core;

class ProcessOutputTest : public QObject
{
    Q_OBJECT
private slots:
    // Each row pairs raw bytes with the expected text. A single invalid sequence anywhere makes
    // the whole buffer Latin-1, so even the valid UTF-8 pair at the start of the "one bad byte"
    // row turns into two characters.
    void utf8OrLatin1_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << QByteArray("git version 2.43.0")
                               << QStringLiteral("git version 2.43.0");
        QTest::newRow("utf-8 umlauts")
            << QByteArray("Gr\xC3\xBC\xC3\x9F\x65 \xC3\x84rger") << QStringLiteral("Grüße Ärger");
        // A leading UTF-8 byte order mark is removed rather than decoded into a visible character.
        QTest::newRow("utf-8 bom dropped") << QByteArray("\xEF\xBB\xBFok") << QStringLiteral("ok");
        QTest::newRow("latin-1 umlaut") << QByteArray("M\xFCller") << QStringLiteral("Müller");
        QTest::newRow("one bad byte makes all latin-1")
            << QByteArray("\xC3\xA4 und \xE4") << QStringLiteral("Ã¤ und ä");
        // A lead byte with no continuation at the end counts as invalid, so the trailing byte
        // becomes its own Latin-1 character.
        QTest::newRow("truncated sequence at the end")
            << QByteArray("abc\xC3") << QStringLiteral("abcÃ");
        // The overlong two-byte form is rejected like any other invalid sequence, so each byte
        // maps to its own Latin-1 character.
        QTest::newRow("overlong encoding") << QByteArray("\xC0\xAF") << QStringLiteral("À¯");
        QTest::newRow("empty") << QByteArray() << QString();
    }
    void utf8OrLatin1()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(decodeUtf8OrLatin1(bytes), text);
    }

    void utf16Le_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        const QString sample = QStringLiteral("Ubuntu-22.04 Läuft\r\n");
        // The bytes are taken straight from the QString's UTF-16 units, two bytes per unit, and no
        // separate encoder is involved.
        const QByteArray encoded(reinterpret_cast<const char *>(sample.utf16()), sample.size() * 2);
        QTest::newRow("without bom") << encoded << sample;
        QTest::newRow("with bom") << QByteArray("\xFF\xFE") + encoded << sample;
        // A lone trailing byte cannot form a unit and is dropped. For the same reason, the
        // single-byte row decodes to empty text.
        QTest::newRow("odd trailing byte") << encoded + '\x41' << sample;
        QTest::newRow("bom only") << QByteArray("\xFF\xFE") << QString();
        QTest::newRow("single byte") << QByteArray("x") << QString();
    }
    void utf16Le()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(decodeUtf16Le(bytes), text);
    }

    void systemCodePageOutsideWindowsIsUtf8OrLatin1()
    {
#ifdef Q_OS_WIN
        QSKIP("the ANSI code page depends on this computer");
#else
        // Outside Windows the same rule as decodeUtf8OrLatin1 applies: the valid pair decodes as
        // UTF-8, and the lone byte falls back to Latin-1, so both give the same character.
        QCOMPARE(decodeSystemCodePage("\xC3\xA4"), QStringLiteral("ä"));
        QCOMPARE(decodeSystemCodePage("\xE4"), QStringLiteral("ä"));
#endif
    }

    void cleanText_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("clean");
        // CRLF becomes LF, and the trailing line break is trimmed away along with other
        // surrounding white space.
        QTest::newRow("crlf lines") << QStringLiteral("a\r\nb\r\n") << QStringLiteral("a\nb");
        // A lone CR is deleted rather than turned into a line break, so progress-style rewrites
        // run together into one line.
        QTest::newRow("cr inside a line")
            << QStringLiteral("50%\r100%") << QStringLiteral("50%100%");
        QTest::newRow("surrounding blanks")
            << QStringLiteral("  \t v1.2 \n\n") << QStringLiteral("v1.2");
        QTest::newRow("only white space") << QStringLiteral(" \r\n\r ") << QString();
        QTest::newRow("inner blanks kept") << QStringLiteral("a  b") << QStringLiteral("a  b");
    }
    void cleanText()
    {
        QFETCH(QString, raw);
        QFETCH(QString, clean);
        QCOMPARE(cleanProcessText(raw), clean);
    }

    void lineSplitter_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("afterFinish");
        using Chunks = QList<QByteArray>;
        QTest::newRow("lf") << Chunks{"a\nb\n"} << QStringList{"a", "b"} << QStringList{};
        QTest::newRow("crlf") << Chunks{"a\r\nb\r\n"} << QStringList{"a", "b"} << QStringList{};
        QTest::newRow("lone cr") << Chunks{"10%\r20%\r"} << QStringList{"10%", "20%"}
                                 << QStringList{};
        // A CR that ends a chunk must not yield an extra empty line when its LF arrives in the
        // next chunk.
        QTest::newRow("crlf split between chunks")
            << Chunks{"a\r", "\nb\r", "\n"} << QStringList{"a", "b"} << QStringList{};
        QTest::newRow("line split anywhere")
            << Chunks{"he", "ll", "o\nwor", "ld"} << QStringList{"hello"} << QStringList{"world"};
        // Consecutive terminators keep their empty lines: LF, then CRLF, gives two empty lines
        // between "a" and "b".
        QTest::newRow("empty lines kept")
            << Chunks{"a\n\n", "\r\nb\n"} << QStringList{"a", "", "", "b"} << QStringList{};
        // The CR after "a\r\n" is a line end of its own, which gives an empty line. "b" has no
        // terminator and only comes out of finish.
        QTest::newRow("cr lf then lone cr")
            << Chunks{"a\r\n\rb"} << QStringList{"a", ""} << QStringList{"b"};
        QTest::newRow("lines untrimmed")
            << Chunks{"  x  \n"} << QStringList{"  x  "} << QStringList{};
        // Bytes are decoded only once a line is complete, so a UTF-8 sequence split across chunks
        // still decodes correctly. Each line picks UTF-8 or Latin-1 for itself, as the next row
        // shows.
        QTest::newRow("utf-8 character split between chunks")
            << Chunks{"gr\xC3", "\xBC\xC3\x9F\n"} << QStringList{"grüß"} << QStringList{};
        QTest::newRow("latin-1 line beside utf-8 line")
            << Chunks{"\xE4\n\xC3\xA4\n"} << QStringList{"ä", "ä"} << QStringList{};
        // An empty chunk yields no lines, and finish then has nothing to hand out.
        QTest::newRow("nothing") << Chunks{""} << QStringList{} << QStringList{};
    }
    void lineSplitter()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, afterFinish);
        OutputLineSplitter splitter;
        QStringList got;
        for (const QByteArray &chunk : chunks)
            got += splitter.push(chunk);
        QCOMPARE(got, lines);
        QCOMPARE(splitter.finish(), afterFinish);
        // A second finish returns nothing, because the leftover is handed out only once.
        QCOMPARE(splitter.finish(), QStringList());
        // The one-shot function must agree with streaming, so the joined chunks give the pushed
        // lines followed by the leftover.
        QCOMPARE(splitOutputLines(chunks.join()), lines + afterFinish);
    }

    void lineSplitterUsesTheGivenDecoder()
    {
        // The given decoder is applied to each complete line and to the leftover at finish, in
        // place of the default UTF-8-or-Latin-1 choice.
        OutputLineSplitter splitter(
            [](const QByteArray &bytes) { return QString::fromLatin1(bytes).toUpper(); });
        QCOMPARE(splitter.push("ab\ncd"), QStringList{"AB"});
        QCOMPARE(splitter.finish(), QStringList{"CD"});
    }
};

QTEST_GUILESS_MAIN(ProcessOutputTest)
#include "tst_process_output.moc"
