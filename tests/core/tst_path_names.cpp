/*
 * Table-driven checks of isPlainFileName and isPlainPathSegment, where each row gives a string and
 * whether each function accepts it. In this table the two differ only on names that start with a
 * dash, which pass as file names but not as path segments.
 */
#include "core/path_names.h"

#include <QTest>

using namespace quorrel::core;

class PathNamesTest : public QObject
{
    Q_OBJECT
private slots:
    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plainFileName");
        QTest::addColumn<bool>("plainSegment");

        QTest::newRow("word") << "frontend" << true << true;
        QTest::newRow("dots inside") << "Trelvix.Quorrel-0.26.0+208.exe" << true << true;
        QTest::newRow("blanks inside") << "My Project" << true << true;
        QTest::newRow("non-ASCII") << "Grüße-Ålesund" << true << true;
        QTest::newRow("leading dot") << ".tool-versions" << true << true;
        QTest::newRow("dash inside") << "a-b" << true << true;
        // Leading dashes are refused only as path segments, so a segment cannot be taken for a
        // command-line option.
        QTest::newRow("leading dash") << "-rf" << true << false;
        QTest::newRow("double dash option") << "--upload-pack=touch" << true << false;

        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("dot") << "." << false << false;
        QTest::newRow("dot dot") << ".." << false << false;
        QTest::newRow("slash") << "a/b" << false << false;
        QTest::newRow("backslash") << "a\\b" << false << false;
        QTest::newRow("parent through backslash") << "..\\x" << false << false;
        // Any colon is refused, so drive letters, drive-relative names and named streams are
        // rejected alike.
        QTest::newRow("drive") << "C:" << false << false;
        QTest::newRow("drive relative") << "C:x" << false << false;
        QTest::newRow("alternate data stream") << "a.txt:secret" << false << false;
        QTest::newRow("tab") << "a\tb" << false << false;
        QTest::newRow("line feed") << "a\nb" << false << false;
        // NUL and DEL count as control characters, like tab and line feed.
        QTest::newRow("NUL") << QString("a") + QChar(0) << false << false;
        QTest::newRow("DEL") << QString("a") + QChar(0x7f) << false << false;
        for (const char *reserved : {"<", ">", "\"", "|", "?", "*"})
            QTest::addRow("reserved %s", reserved) << QString("a%1b").arg(reserved) << false << false;
        // A trailing dot or blank makes a name not plain.
        QTest::newRow("trailing dot") << "name." << false << false;
        QTest::newRow("trailing blank") << "name " << false << false;

        // Device names are refused in any letter case, with or without an extension, even with
        // blanks before the extension, and for digits 0 to 9 or a superscript one after COM or
        // LPT.
        QTest::newRow("CON") << "CON" << false << false;
        QTest::newRow("con lower case") << "con" << false << false;
        QTest::newRow("NUL with extension") << "nul.txt" << false << false;
        QTest::newRow("device, blank, extension") << "aux .json" << false << false;
        QTest::newRow("PRN") << "Prn" << false << false;
        QTest::newRow("COM1") << "COM1" << false << false;
        QTest::newRow("COM0") << "com0.log" << false << false;
        QTest::newRow("LPT9") << "LPT9" << false << false;
        QTest::newRow("superscript COM") << QString("COM") + QChar(0x00b9) << false << false;
        QTest::newRow("CONIN$") << "CONIN$" << false << false;
        QTest::newRow("CONOUT$") << "conout$.txt" << false << false;
        // Only a whole device name before the first dot counts; longer words, COM10 and a device
        // name after a dot are accepted.
        QTest::newRow("device name inside a word") << "console" << true << true;
        QTest::newRow("COM10 is no device") << "COM10" << true << true;
        QTest::newRow("device as a suffix") << "my.con" << true << true;
    }
    void names()
    {
        QFETCH(QString, name);
        QFETCH(bool, plainFileName);
        QFETCH(bool, plainSegment);
        QCOMPARE(isPlainFileName(name), plainFileName);
        QCOMPARE(isPlainPathSegment(name), plainSegment);
    }
};

QTEST_GUILESS_MAIN(PathNamesTest)
#include "tst_path_names.moc"
