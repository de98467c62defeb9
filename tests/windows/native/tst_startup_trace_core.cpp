// The start-up trace's path rules, line format and bookkeeping, without Windows.
#include "startup_trace_core.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <limits>

using namespace startup_trace;

namespace {

// Converts between QString and the std::wstring that the trace core works on.
QString toQString(const std::wstring &text)
{
    return QString::fromStdWString(text);
}

std::wstring toWide(const QString &text)
{
    return text.toStdWString();
}

// The jobs folder of the bridge layout on drive D, ending in a backslash so that a job id can be
// appended directly.
const QString kJobs = QStringLiteral("D:\\cache\\pelloran-desktop-bridge\\jobs\\");

} // namespace

// Data-driven cases: each _data slot fills rows, and QTest runs the slot of the same name once for
// each row.
class StartupTraceCoreTest : public QObject
{
    Q_OBJECT

private slots:
    void stageNames_data();
    void stageNames();
    void prepareDrivePath_data();
    void prepareDrivePath();
    void bridgeLayout_data();
    void bridgeLayout();
    void layoutFolders();
    void traceFileName_data();
    void traceFileName();
    void lineFormat_data();
    void lineFormat();
    void lineRefusesUnknownStages();
    void bookkeeping_data();
    void bookkeeping();
};

// Indexes 0 to 9 map to fixed stage and phase pairs; 10 and every larger index, up to 4000000000,
// have no name.
void StartupTraceCoreTest::stageNames_data()
{
    QTest::addColumn<unsigned>("index");
    QTest::addColumn<QString>("stage");
    QTest::addColumn<QString>("phase");
    QTest::newRow("0") << 0u << "wWinMain" << "entry";
    QTest::newRow("1") << 1u << "engineCreate" << "begin";
    QTest::newRow("2") << 2u << "engineCreate" << "end";
    QTest::newRow("3") << 3u << "pluginsRegister" << "begin";
    QTest::newRow("4") << 4u << "pluginsRegister" << "end";
    QTest::newRow("5") << 5u << "childAttached" << "point";
    QTest::newRow("6") << 6u << "forceRedraw" << "begin";
    QTest::newRow("7") << 7u << "forceRedraw" << "end";
    QTest::newRow("8") << 8u << "firstEngineFrame" << "point";
    QTest::newRow("9") << 9u << "mainMessageLoop" << "begin";
    QTest::newRow("10 is none") << 10u << QString() << QString();
    QTest::newRow("large is none") << 4000000000u << QString() << QString();
}

void StartupTraceCoreTest::stageNames()
{
    QFETCH(unsigned, index);
    QFETCH(QString, stage);
    QFETCH(QString, phase);
    const std::optional<StageName> name = stageName(index);
    // An empty expected stage means "no name", so has_value must be false exactly in those rows.
    QCOMPARE(name.has_value(), !stage.isEmpty());
    if (name) {
        QCOMPARE(QString::fromLatin1(name->stage), stage);
        QCOMPARE(QString::fromLatin1(name->phase), phase);
    }
}

// Accepted paths are drive-absolute, made of an ASCII letter, a colon and a separator. Slashes
// become backslashes and one long-path prefix is removed; every other path is refused.
void StartupTraceCoreTest::prepareDrivePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("prepared"); // empty: refused
    QTest::newRow("plain") << "D:\\a\\b" << "D:\\a\\b";
    QTest::newRow("root") << "c:\\" << "c:\\";
    QTest::newRow("slashes") << "D:/a/b/" << "D:\\a\\b\\";
    QTest::newRow("long-path prefix") << "\\\\?\\D:\\a" << "D:\\a";
    QTest::newRow("long-path prefix in slashes") << "//?/D:/a" << "D:\\a";
    // A doubled prefix is refused rather than stripped twice.
    QTest::newRow("prefix only once") << "\\\\?\\\\\\?\\D:\\a" << QString();
    QTest::newRow("two characters") << "D:" << QString();
    QTest::newRow("drive-relative") << "D:a\\b" << QString();
    QTest::newRow("digit for a letter") << "1:\\a" << QString();
    QTest::newRow("letter beyond ASCII") << QString::fromUtf8("\xC3\x84:\\a") << QString();
    QTest::newRow("UNC share") << "\\\\server\\share\\a" << QString();
    QTest::newRow("device path") << "\\\\.\\D:\\a" << QString();
    QTest::newRow("relative") << "a\\b" << QString();
    QTest::newRow("empty") << "" << QString();
    // The limit is 32767 characters: "D:\" is 3 characters, and adding 32764 letters gives exactly
    // 32767, while one more letter is refused.
    const QString longest = QStringLiteral("D:\\") + QString(32764, QLatin1Char('a'));
    QTest::newRow("32767 characters") << longest << longest;
    QTest::newRow("32768 characters") << longest + QLatin1Char('a') << QString();
    // The length is checked after the prefix is removed: the 4 prefix characters plus 32764 give
    // 32768 in the input, yet the prepared 32764-character path is accepted.
    QTest::newRow("32768 with the prefix")
        << QStringLiteral("\\\\?\\") + longest.left(32764) << longest.left(32764);
}

void StartupTraceCoreTest::prepareDrivePath()
{
    QFETCH(QString, path);
    QFETCH(QString, prepared);
    const std::optional<std::wstring> result = startup_trace::prepareDrivePath(toWide(path));
    QCOMPARE(result.has_value(), !prepared.isEmpty());
    if (result)
        QCOMPARE(toQString(*result), prepared);
}

// A bridge start is <drive>:\cache\pelloran-desktop-bridge\jobs\<id>\app\trelvix_quorrel.exe,
// matched without regard to case, where id is 1 to 20 ASCII digits. The job folder keeps the
// caller's spelling, as the other-case row shows.
void StartupTraceCoreTest::bridgeLayout_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("jobFolder"); // empty: not a bridge start
    const QString exe = QStringLiteral("\\app\\trelvix_quorrel.exe");
    QTest::newRow("job 42") << kJobs + "42" + exe << kJobs + "42";
    // mid(1) drops the drive letter, so this row puts Q in place of D.
    QTest::newRow("other drive") << "Q" + kJobs.mid(1) + "7" + exe << "Q" + kJobs.mid(1) + "7";
    QTest::newRow("other case")
        << "d:\\CACHE\\Pelloran-Desktop-Bridge\\JOBS\\42\\APP\\TRELVIX_QUORREL.EXE"
        << "d:\\CACHE\\Pelloran-Desktop-Bridge\\JOBS\\42";
    QTest::newRow("one digit") << kJobs + "0" + exe << kJobs + "0";
    // The limit counts digits: twenty nines exceed the largest 64-bit unsigned value
    // 18446744073709551615 but still pass, while twenty-one do not.
    QTest::newRow("20 digits") << kJobs + QString(20, '9') + exe << kJobs + QString(20, '9');
    QTest::newRow("21 digits") << kJobs + QString(21, '9') + exe << QString();
    // Here "app" sits where the id belongs; the next row instead leaves an empty segment between
    // two backslashes.
    QTest::newRow("no digits") << kJobs + exe.mid(1) << QString();
    QTest::newRow("empty job id") << kJobs + exe << QString();
    QTest::newRow("a letter") << kJobs + "4a2" + exe << QString();
    QTest::newRow("a sign") << kJobs + "-42" + exe << QString();
    QTest::newRow("a blank") << kJobs + "4 2" + exe << QString();
    QTest::newRow("full-width digit")
        << kJobs + QString::fromUtf8("4\xEF\xBC\x92") + exe << QString();
    QTest::newRow("another name") << kJobs + "42\\app\\trelvix.exe" << QString();
    QTest::newRow("another folder") << kJobs + "42\\bin\\trelvix_quorrel.exe" << QString();
    QTest::newRow("one level deeper") << kJobs + "42\\app\\x\\trelvix_quorrel.exe" << QString();
    QTest::newRow("something after") << kJobs + "42" + exe + "\\x" << QString();
    QTest::newRow("nothing after the id") << kJobs + "42" << QString();
    QTest::newRow("nothing after the jobs folder") << kJobs << QString();
    QTest::newRow("another cache")
        << "D:\\caches\\pelloran-desktop-bridge\\jobs\\42" + exe << QString();
    QTest::newRow("not at the drive root")
        << "D:\\x\\cache\\pelloran-desktop-bridge\\jobs\\42" + exe << QString();
    QTest::newRow("another bridge")
        << "D:\\cache\\pelloran-desktop-bridge2\\jobs\\42" + exe << QString();
    // "D-" replaces "D:", so the colon after the drive letter is required.
    QTest::newRow("no colon") << "D-" + kJobs.mid(2) + "42" + exe << QString();
    QTest::newRow("empty") << QString() << QString();
}

void StartupTraceCoreTest::bridgeLayout()
{
    QFETCH(QString, executable);
    QFETCH(QString, jobFolder);
    const std::optional<BridgeLayout> layout = bridgeLayoutOf(toWide(executable));
    QCOMPARE(layout.has_value(), !jobFolder.isEmpty());
    if (layout)
        QCOMPARE(toQString(layout->jobFolder), jobFolder);
}

// The input spells the app folder as App. The ancestors run from the drive root down to the jobs
// folder, and only the root keeps a trailing backslash. The derived folders are built from the job
// folder with lower-case app and pelloran-debug names, not copied from the input.
void StartupTraceCoreTest::layoutFolders()
{
    const std::optional<BridgeLayout> layout =
        bridgeLayoutOf(toWide(kJobs + "42\\App\\trelvix_quorrel.exe"));
    QVERIFY(layout);
    QCOMPARE(toQString(layout->driveRoot), QStringLiteral("D:\\"));
    QStringList ancestors;
    for (const std::wstring &folder : layout->ancestors)
        ancestors << toQString(folder);
    const QStringList expected{"D:\\", "D:\\cache", "D:\\cache\\pelloran-desktop-bridge",
                               "D:\\cache\\pelloran-desktop-bridge\\jobs"};
    QCOMPARE(ancestors, expected);
    QCOMPARE(toQString(layout->jobFolder), kJobs + "42");
    QCOMPARE(toQString(layout->appFolder), kJobs + "42\\app");
    QCOMPARE(toQString(layout->debugFolder), kJobs + "42\\pelloran-debug");
}

// Files are named startup-native-<pid>.jsonl with the pid in decimal, so both 0 and the largest
// value 4294967295 appear in full.
void StartupTraceCoreTest::traceFileName_data()
{
    QTest::addColumn<quint32>("pid");
    QTest::addColumn<QString>("path");
    QTest::newRow("small") << quint32(32) << "D:\\x\\startup-native-32.jsonl";
    QTest::newRow("zero") << quint32(0) << "D:\\x\\startup-native-0.jsonl";
    QTest::newRow("largest") << std::numeric_limits<quint32>::max()
                             << "D:\\x\\startup-native-4294967295.jsonl";
}

void StartupTraceCoreTest::traceFileName()
{
    QFETCH(quint32, pid);
    QFETCH(QString, path);
    QCOMPARE(toQString(traceFilePath(L"D:\\x", pid)), path);
}

// Each line is one JSON object with six keys in a fixed order, followed by a newline; utc is given
// as seven separate fields.
void StartupTraceCoreTest::lineFormat_data()
{
    QTest::addColumn<quint32>("seq");
    QTest::addColumn<unsigned>("stage");
    QTest::addColumn<QList<unsigned>>("utc"); // year, month, day, hour, minute, second, ms
    QTest::addColumn<quint64>("elapsedMillis");
    QTest::addColumn<quint32>("pid");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("first line")
        << quint32(1) << 0u << QList<unsigned>{2026, 3, 4, 5, 6, 7, 8} << quint64(0)
        << quint32(32)
        << QByteArray("{\"seq\":1,\"stage\":\"wWinMain\",\"phase\":\"entry\","
                      "\"utc\":\"2026-03-04T05:06:07.008Z\",\"elapsedMicros\":0,\"pid\":32}\n");
    QTest::newRow("late line")
        << quint32(10) << 9u << QList<unsigned>{1999, 12, 31, 23, 59, 59, 999}
        << quint64(1234) << quint32(4096)
        << QByteArray("{\"seq\":10,\"stage\":\"mainMessageLoop\",\"phase\":\"begin\","
                      "\"utc\":\"1999-12-31T23:59:59.999Z\",\"elapsedMicros\":1234000,"
                      "\"pid\":4096}\n");
    // max/1000 is 18446744073709551 ms, and times 1000 that gives 18446744073709551000, just below
    // the 64-bit limit 18446744073709551615, so the conversion does not overflow.
    QTest::newRow("largest values")
        << std::numeric_limits<quint32>::max() << 8u
        << QList<unsigned>{9999, 12, 31, 23, 59, 59, 999}
        << quint64(std::numeric_limits<quint64>::max() / 1000)
        << std::numeric_limits<quint32>::max()
        << QByteArray("{\"seq\":4294967295,\"stage\":\"firstEngineFrame\",\"phase\":\"point\","
                      "\"utc\":\"9999-12-31T23:59:59.999Z\","
                      "\"elapsedMicros\":18446744073709551000,\"pid\":4294967295}\n");
}

void StartupTraceCoreTest::lineFormat()
{
    QFETCH(quint32, seq);
    QFETCH(unsigned, stage);
    QFETCH(QList<unsigned>, utc);
    QFETCH(quint64, elapsedMillis);
    QFETCH(quint32, pid);
    QFETCH(QByteArray, line);
    // The fields are in the column's order: year, month, day, hour, minute, second, millisecond.
    const UtcTime time{utc[0], utc[1], utc[2], utc[3], utc[4], utc[5], utc[6]};
    char buffer[kLineBufferSize];
    const std::size_t length = formatLine(buffer, seq, stage, time, elapsedMillis, pid);
    QCOMPARE(QByteArray(buffer, qsizetype(length)), line);
    // One JSON object per line, as a reader of the file sees it.
    QJsonParseError error;
    // chopped(1) removes the trailing newline before parsing. Six distinct keys show that no field
    // was dropped or repeated, since a repeated key would collapse into one.
    const QJsonDocument document = QJsonDocument::fromJson(line.chopped(1), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(document.object().keys().size(), 6);
}

void StartupTraceCoreTest::lineRefusesUnknownStages()
{
    char buffer[kLineBufferSize];
    const UtcTime time{2026, 1, 1, 0, 0, 0, 0};
    // An unknown stage such as 10 gives length 0, meaning there is nothing to write; stage 0 gives
    // a non-zero length.
    QCOMPARE(formatLine(buffer, 1, 10, time, 0, 1), std::size_t(0));
    QCOMPARE(formatLine(buffer, 1, 0, time, 0, 1) > 0, true);
}

// A script of marks: each entry is a stage; the check passes or fails at the first mark that
// needs it. The result lists what each mark did ("skip", "check", "write") and the stages written.
void StartupTraceCoreTest::bookkeeping_data()
{
    QTest::addColumn<QList<unsigned>>("marks");
    QTest::addColumn<bool>("checkPasses");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<unsigned>>("written");

    const QList<unsigned> allStages{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // A full start writes ten lines: the first mark runs the check, and each of the nine others
    // writes.
    QStringList tenWrites{"check"};
    for (int i = 1; i < 10; ++i)
        tenWrites << "write";
    QTest::newRow("a normal start") << allStages << true << tenWrites << allStages;
    // After the tenth line the book is closed for good, so any later mark is skipped.
    QTest::newRow("nothing after ten lines")
        << (allStages + QList<unsigned>{0, 5}) << true << (tenWrites + QStringList{"skip", "skip"})
        << allStages;
    QTest::newRow("a failed start") << QList<unsigned>{0, 1, 2} << true
                                    << QStringList{"check", "write", "write"}
                                    << QList<unsigned>{0, 1, 2};
    // Trace: 3 runs the check and is written; the repeated 3 is skipped; 10 and 11 are skipped as
    // unknown stages; 0 and 9 are written; the second 0 is skipped because it was already written.
    QTest::newRow("repeats and index 10")
        << QList<unsigned>{3, 3, 10, 11, 0, 9, 0} << true
        << QStringList{"check", "skip", "skip", "skip", "write", "write", "skip"}
        << QList<unsigned>{3, 0, 9};
    // An unknown first mark is skipped without using up the check, so the check runs at stage 4.
    QTest::newRow("a first mark above the stages runs no check")
        << QList<unsigned>{10, 4} << true << QStringList{"skip", "check"}
        << QList<unsigned>{4};
    // After a failed check, closeForGood makes every later mark skip.
    QTest::newRow("a failed check is never repeated")
        << QList<unsigned>{0, 1, 2, 9} << false << QStringList{"check", "skip", "skip", "skip"}
        << QList<unsigned>{};
}

// Drives Bookkeeping as the trace writer would. On CheckFirst it marks the attempt, then opens the
// book or closes it for good depending on the check. Before each write, linesWritten must equal
// the number of lines so far. written() returns true only for the tenth line, after which the book
// is closed for good.
void StartupTraceCoreTest::bookkeeping()
{
    QFETCH(QList<unsigned>, marks);
    QFETCH(bool, checkPasses);
    QFETCH(QStringList, steps);
    QFETCH(QList<unsigned>, written);

    Bookkeeping book;
    QStringList seen;
    QList<unsigned> stages;
    for (unsigned stage : marks) {
        const Bookkeeping::Next next = book.next(stage);
        if (next == Bookkeeping::Next::Skip) {
            seen << "skip";
            continue;
        }
        if (next == Bookkeeping::Next::CheckFirst) {
            seen << "check";
            book.markAttempted();
            if (!checkPasses) {
                book.closeForGood();
                continue;
            }
            book.opened();
        } else {
            seen << "write";
        }
        QCOMPARE(book.linesWritten(), quint32(stages.size()));
        stages << stage;
        const bool last = book.written(stage);
        QCOMPARE(last, stages.size() == 10);
        if (last)
            book.closeForGood();
    }
    QCOMPARE(seen, steps);
    QCOMPARE(stages, written);
    // stagesWritten is a bit mask with bit n set for each written stage n; stages 3, 0 and 9 give
    // 8 + 1 + 512 = 521.
    quint32 bits = 0;
    for (unsigned stage : written)
        bits |= 1u << stage;
    QCOMPARE(book.stagesWritten(), bits);
    QCOMPARE(book.linesWritten(), quint32(written.size()));
    // Every row reaches a check, including the one that starts with an unknown stage, so
    // attempted() holds in all of them.
    QVERIFY(book.attempted());
}

// Runs the cases under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(StartupTraceCoreTest)
#include "tst_startup_trace_core.moc"
