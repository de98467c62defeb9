// The host's start-up trace under wine: drive D: of the prefix is a temporary folder that holds
// the automation bridge's job folders, and a driver program built with the trace runs from there
// under the host's name, marking what each case scripts. The real host runs from a job folder
// too. Only this program maps D:, and it removes the mapping at the end.
#include "support/wine_session.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>
#include <optional>

using quorrel::test::WineSession;
using namespace std::chrono_literals;

namespace {

// Paths here are relative to the folder that D: maps to. init copies the driver to kExe42 before
// every case, so a case that passes no exe runs it from job 42.
const QString kJob42 = QStringLiteral("cache/pelloran-desktop-bridge/jobs/42");
const QString kExe42 = kJob42 + QStringLiteral("/app/trelvix_quorrel.exe");
// A sentinel for runDriver's variable meaning PELLORAN_DESKTOP_APP is not set at all. A null
// QString instead sets it to the exe's own Windows path, and an empty string sets it but leaves it
// empty.
const QString kUnset = QStringLiteral("<unset>");

// Gives the Windows form of a drive-relative path, e.g. "cache/x/42" becomes "D:\cache\x\42".
QString windowsOnD(const QString &relative)
{
    // The const argument is copied first because replace changes the string it is called on.
    return QStringLiteral("D:\\") + QString(relative).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

// Builds "mark N" argument pairs for each stage from `from` to `to` inclusive. For example,
// marks(0, 2) gives six entries ending in "mark 2", and from greater than to gives an empty list.
QStringList marks(unsigned from, unsigned to)
{
    QStringList commands;
    for (unsigned stage = from; stage <= to; ++stage)
        commands << QStringLiteral("mark") << QString::number(stage);
    return commands;
}

// One parsed trace line. Stage and phase stay apart; the cases join them with '/' to look them up
// in kStageNames.
struct TraceLine
{
    unsigned seq = 0;
    QString stage;
    QString phase;
    quint64 elapsedMicros = 0;
    quint64 pid = 0;
};

// The cases treat the index of a name as the stage number that "mark N" writes: line i of a full
// start must equal entry i, and stagesOnce maps lines back to indices.
const QStringList kStageNames{"wWinMain/entry",        "engineCreate/begin",
                              "engineCreate/end",      "pluginsRegister/begin",
                              "pluginsRegister/end",   "childAttached/point",
                              "forceRedraw/begin",     "forceRedraw/end",
                              "firstEngineFrame/point", "mainMessageLoop/begin"};

// The stage index of each line, or nullopt with the reason in `problem` when a line breaks the
// format: keys in order, no blank, a UTC time stamp, whole milliseconds, one line feed each.
std::optional<QList<TraceLine>> parseTrace(const QByteArray &content, QString *problem)
{
    // Compiled once for all calls. The pattern is anchored at both ends, so no leading or trailing
    // text passes. Captures 1 to 5 are seq, stage, phase, elapsedMicros and pid, in that order.
    static const QRegularExpression format(QStringLiteral(
        "^\\{\"seq\":(\\d+),\"stage\":\"(\\w+)\",\"phase\":\"(\\w+)\","
        "\"utc\":\"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z\","
        "\"elapsedMicros\":(\\d+),\"pid\":(\\d+)\\}$"));
    QList<TraceLine> lines;
    // A zero-byte file parses as zero lines rather than as an error.
    if (content.isEmpty())
        return lines;
    // Requiring the final line feed lets chopped(1) plus split give exactly one entry per line.
    // For example, "a\n\nb\n" gives "a", "" and "b", and the empty entry then fails the pattern.
    if (!content.endsWith('\n')) {
        *problem = QStringLiteral("the trace does not end with a line feed");
        return std::nullopt;
    }
    for (const QByteArray &raw : content.chopped(1).split('\n')) {
        const QRegularExpressionMatch match = format.match(QString::fromLatin1(raw));
        // The length limit is checked on the raw bytes, so a line that matches the pattern is
        // still rejected when it is too long.
        if (!match.hasMatch() || raw.size() > 254) {
            *problem = QStringLiteral("malformed line: ") + QString::fromLatin1(raw);
            return std::nullopt;
        }
        lines.append({match.captured(1).toUInt(), match.captured(2), match.captured(3),
                      match.captured(4).toULongLong(), match.captured(5).toULongLong()});
    }
    return lines;
}

} // namespace

// Each case talks to the driver only through wine, with the prefix's D: pointing at m_root. init
// empties that folder before each case, so nothing carries over between cases.
class NativeTraceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void mappedDriveIsFixed();
    void bridgeStartWritesTenLines_data();
    void bridgeStartWritesTenLines();
    void noTrace_data();
    void noTrace();
    void linkOnThePath_data();
    void linkOnThePath();
    void stagesOnce_data();
    void stagesOnce();
    void heldFoldersStayInPlace();
    void noFileSystemCallAfterTheFirstMark_data();
    void noFileSystemCallAfterTheFirstMark();
    void hostTracesItsStart_data();
    void hostTracesItsStart();

private:
    // The outcome of one driver run. The output holds trimmed, non-empty lines, and pid is taken
    // from a first line of the form "pid N".
    struct DriverRun
    {
        QStringList output;
        QString pid;
        QString problem; // empty when the driver ran to its end and every mark kept last-error
    };

    // The Linux-side path of a D: path, since m_root is the folder that D: maps to.
    QString onD(const QString &relative) const { return m_root.filePath(relative); }
    void placeProgram(const QString &source, const QString &relativeExe);
    DriverRun runDriver(const QStringList &commands, const QString &relativeExe = kExe42,
                        const QString &variable = {});
    // The debug folder's trace of the process, checked against its name and format.
    std::optional<QList<TraceLine>> traceOf(const QString &jobRelative, const QString &pid,
                                            QString *problem) const;
    QStringList debugFolders() const;

    // Null until initTestCase runs; every run and start goes through it.
    std::unique_ptr<WineSession> m_session;
    // Must outlive m_root, which lies inside it; it is removed when the test object goes.
    QTemporaryDir m_temporary;
    QDir m_root;
    // Stays empty until initTestCase has reached the mapping, so cleanupTestCase removes nothing
    // after an early skip.
    QString m_driveLink;
};

void NativeTraceTest::initTestCase()
{
    // A non-empty skip reason means wine cannot be used, so the whole test is skipped before
    // anything is mapped.
    m_session = std::make_unique<WineSession>();
    if (!m_session->skipReason().isEmpty())
        QSKIP(qPrintable(m_session->skipReason()));
    QVERIFY(QFileInfo::exists(m_session->treeFile(QStringLiteral("bin/trace_driver.exe"))));
    QVERIFY(m_temporary.isValid());
    // A subfolder of the temporary folder becomes the root of D:.
    m_root = QDir(m_temporary.path() + QStringLiteral("/d"));
    QVERIFY(QDir().mkpath(m_root.path()));
    const QString prefix = m_session->environment().value(QStringLiteral("WINEPREFIX"));
    QVERIFY(!prefix.isEmpty());
    // Wine keeps each drive letter as an entry in the prefix's dosdevices folder; this one is D:.
    m_driveLink = prefix + QStringLiteral("/dosdevices/d:");
    // A mapping left by an earlier run that did not finish.
    if (QFileInfo(m_driveLink).isSymLink())
        QVERIFY(QFile::remove(m_driveLink));
    // A plain file or folder at that entry means D: is in other use, and setup stops rather than
    // replace it.
    QVERIFY2(!QFileInfo::exists(m_driveLink), "drive D: of the prefix is taken");
    // QFile::link makes m_driveLink a symbolic link to m_root, which maps D: to the temporary
    // folder.
    QVERIFY(QFile::link(m_root.path(), m_driveLink));
}

void NativeTraceTest::cleanupTestCase()
{
    // Only a symbolic link is removed, so a D: entry that stopped setup is left in place.
    if (!m_driveLink.isEmpty() && QFileInfo(m_driveLink).isSymLink())
        QFile::remove(m_driveLink);
}

void NativeTraceTest::init()
{
    // Wine hands out the same process ids run after run, so each case starts from an empty
    // drive: an old trace of the same id would look like the "existing trace file" case.
    for (const QString &entry : m_root.entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot))
        QVERIFY(QDir(m_root.filePath(entry)).removeRecursively() || QFile::remove(m_root.filePath(entry)));
    // Emptying the drive removed the driver too, so it is copied back to kExe42. Cases that need
    // another location place a further copy themselves.
    placeProgram(m_session->treeFile(QStringLiteral("bin/trace_driver.exe")), kExe42);
}

void NativeTraceTest::placeProgram(const QString &source, const QString &relativeExe)
{
    const QString target = onD(relativeExe);
    QVERIFY(QDir().mkpath(QFileInfo(target).path()));
    // QFile::copy does not overwrite an existing file, so any old copy is removed first.
    QFile::remove(target);
    // The failure message names the target path.
    QVERIFY2(QFile::copy(source, target), qPrintable(target));
}

NativeTraceTest::DriverRun NativeTraceTest::runDriver(const QStringList &commands,
                                                      const QString &relativeExe,
                                                      const QString &variable)
{
    // Three outcomes for the variable: kUnset leaves it out, null sets it to the exe's own path,
    // and any other value, even an empty one, is passed unchanged. For example, null with kExe42
    // gives "D:\cache\pelloran-desktop-bridge\jobs\42\app\trelvix_quorrel.exe".
    QProcessEnvironment extra;
    if (variable != kUnset)
        extra.insert(QStringLiteral("PELLORAN_DESKTOP_APP"),
                     variable.isNull() ? windowsOnD(relativeExe) : variable);
    // The program runs by its D: path, with the commands as its arguments and a 60-second limit.
    const WineSession::Result result =
        m_session->run(windowsOnD(relativeExe), commands, extra, 60s);
    DriverRun run;
    // Empty lines are dropped and the rest trimmed, so a line ending in "\r\n" compares equal to
    // its bare text.
    run.output = QString::fromLocal8Bit(result.standardOutput).split(QLatin1Char('\n'),
                                                                     Qt::SkipEmptyParts);
    for (QString &line : run.output)
        line = line.trimmed();
    // The pid is kept as text because traceOf builds the trace file name from it.
    if (!run.output.isEmpty() && run.output.first().startsWith(QLatin1String("pid ")))
        run.pid = run.output.first().mid(4);
    // A run that did not finish, exited non-zero or printed no pid line is a failure. The
    // two-argument arg fills %2 and %3 after %1.
    if (!result.finished || result.exitCode != 0 || run.pid.isEmpty())
        run.problem = QStringLiteral("the driver failed (exit %1): %2 %3")
                          .arg(result.exitCode)
                          .arg(run.output.join(QLatin1Char('|')),
                               QString::fromLocal8Bit(result.standardError));
    // Any line saying a mark changed the last error replaces an earlier problem; when there are
    // several, the last one wins.
    for (const QString &line : std::as_const(run.output)) {
        if (line.startsWith(QLatin1String("last-error-changed")))
            run.problem = QStringLiteral("a mark changed the last error: ") + line;
    }
    return run;
}

std::optional<QList<TraceLine>> NativeTraceTest::traceOf(const QString &jobRelative,
                                                         const QString &pid,
                                                         QString *problem) const
{
    const QDir debug(onD(jobRelative + QStringLiteral("/pelloran-debug")));
    // The folder must hold exactly the one expected file. An extra file or subfolder fails, and so
    // does a missing or empty folder, since its listing is empty. For example, pid 32 expects
    // "startup-native-32.jsonl".
    const QStringList files = debug.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    const QString name = QStringLiteral("startup-native-%1.jsonl").arg(pid);
    if (files != QStringList{name}) {
        *problem = QStringLiteral("the debug folder holds %1, not %2")
                       .arg(files.join(QLatin1Char(',')), name);
        return std::nullopt;
    }
    QFile file(debug.filePath(name));
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = file.errorString();
        return std::nullopt;
    }
    std::optional<QList<TraceLine>> lines = parseTrace(file.readAll(), problem);
    // parseTrace has already written the reason into problem.
    if (!lines)
        return lines;
    // Every line must name the driver's process, and its elapsed time must be whole milliseconds:
    // 2000 passes, 1500 fails.
    for (const TraceLine &line : std::as_const(*lines)) {
        if (QString::number(line.pid) != pid) {
            *problem = QStringLiteral("a line names process %1").arg(line.pid);
            return std::nullopt;
        }
        if (line.elapsedMicros % 1000 != 0) {
            *problem = QStringLiteral("elapsedMicros %1 is no whole millisecond")
                           .arg(line.elapsedMicros);
            return std::nullopt;
        }
    }
    return lines;
}

QStringList NativeTraceTest::debugFolders() const
{
    QStringList found;
    // Without FollowSymlinks the walk does not enter linked folders, so a folder reachable only
    // through a link is not counted twice.
    QDirIterator it(m_root.path(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Every folder named pelloran-debug anywhere on the drive is reported, relative to the
        // drive root.
        if (it.fileName() == QLatin1String("pelloran-debug"))
            found << m_root.relativeFilePath(path);
    }
    return found;
}

// The other cases rely on it: a drive of another type writes no trace.
void NativeTraceTest::mappedDriveIsFixed()
{
    // With the variable unset, the driver only reports the type of D:, which it prints as a
    // "drive-type N" line.
    const DriverRun run = runDriver({QStringLiteral("drive-of"), QStringLiteral("D:\\")},
                                    kExe42, kUnset);
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
    QVERIFY(run.output.contains(QStringLiteral("drive-type 3"))); // DRIVE_FIXED
}

void NativeTraceTest::bridgeStartWritesTenLines_data()
{
    QTest::addColumn<QString>("exe");      // below D:
    QTest::addColumn<QString>("variable"); // PELLORAN_DESKTOP_APP; null: the exe's own path
    // The job id is made of twenty '7' digits.
    const QString job20 = QStringLiteral("cache/pelloran-desktop-bridge/jobs/") + QString(20, '7');
    QTest::newRow("as started") << kExe42 << QString();
    QTest::newRow("forward slashes")
        << kExe42 << "D:/cache/pelloran-desktop-bridge/jobs/42/app/trelvix_quorrel.exe";
    QTest::newRow("long-path prefix")
        << kExe42 << "\\\\?\\D:\\cache\\pelloran-desktop-bridge\\jobs\\42\\app\\trelvix_quorrel.exe";
    QTest::newRow("other case")
        << kExe42 << "d:\\CACHE\\Pelloran-Desktop-Bridge\\JOBS\\42\\APP\\TRELVIX_QUORREL.EXE";
    QTest::newRow("dot segments")
        << kExe42
        << "D:\\cache\\.\\pelloran-desktop-bridge\\jobs\\42\\app\\..\\app\\trelvix_quorrel.exe";
    QTest::newRow("job id of 20 digits") << job20 + "/app/trelvix_quorrel.exe" << QString();
}

void NativeTraceTest::bridgeStartWritesTenLines()
{
    QFETCH(QString, exe);
    QFETCH(QString, variable);
    // kExe42 already holds the driver from init; any other row needs a copy at its own path.
    if (exe != kExe42)
        placeProgram(m_session->treeFile(QStringLiteral("bin/trace_driver.exe")), exe);
    // Keeps the first four '/'-separated parts, e.g. "cache/pelloran-desktop-bridge/jobs/42",
    // which is the folder traceOf searches.
    const QString job = exe.section(QLatin1Char('/'), 0, 3);

    // Open until the tenth line, closed after it; later marks add nothing.
    const QStringList commands = marks(0, 8) + QStringList{"probe-trace"} + marks(9, 9)
                                 + QStringList{"probe-trace"} + marks(0, 9);
    const DriverRun run = runDriver(commands, exe, variable);
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
    // Only the two probe lines contain "trace ", and they must appear in this order.
    QCOMPARE(run.output.filter(QStringLiteral("trace ")),
             (QStringList{"trace open", "trace closed"}));

    QString problem;
    const std::optional<QList<TraceLine>> lines = traceOf(job, run.pid, &problem);
    QVERIFY2(lines, qPrintable(problem));
    QCOMPARE(lines->size(), 10);
    // Elapsed times may repeat but never go back; repeats are allowed because whole milliseconds
    // can coincide.
    quint64 previous = 0;
    for (int i = 0; i < 10; ++i) {
        const TraceLine &line = lines->at(i);
        // seq counts from 1 with no gap.
        QCOMPARE(line.seq, unsigned(i + 1));
        QCOMPARE(line.stage + QLatin1Char('/') + line.phase, kStageNames.at(i));
        QVERIFY(line.elapsedMicros >= previous);
        previous = line.elapsedMicros;
    }
}

void NativeTraceTest::noTrace_data()
{
    QTest::addColumn<QString>("exe");
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QStringList>("setup"); // driver commands before the marks
    QTest::addColumn<bool>("debugFolderMayStay");

    const QString jobs = QStringLiteral("cache/pelloran-desktop-bridge/jobs/");
    const QString exeName = QStringLiteral("/app/trelvix_quorrel.exe");
    // The Windows form of the job folder, used as a link-at argument below.
    const QString job42 = windowsOnD(kJob42);
    // Each row must start no trace. The first rows vary the variable or the path shape, the drive
    // rows report another drive type, and the later rows put a link or an existing file on the
    // path.
    QTest::newRow("no variable") << kExe42 << kUnset << QStringList() << false;
    QTest::newRow("empty variable") << kExe42 << "" << QStringList() << false;
    QTest::newRow("variable names another job")
        << kExe42 << windowsOnD(jobs + "43" + exeName) << QStringList() << false;
    QTest::newRow("variable names the file only")
        << kExe42 << "trelvix_quorrel.exe" << QStringList() << false;
    QTest::newRow("job id of 21 digits")
        << jobs + QString(21, '7') + exeName << QString() << QStringList() << false;
    QTest::newRow("job id with a letter") << jobs + "4a2" + exeName << QString() << QStringList()
                                          << false;
    QTest::newRow("another executable name")
        << jobs + "42/app/trelvix.exe" << QString() << QStringList() << false;
    QTest::newRow("not in the app folder")
        << jobs + "42/bin/trelvix_quorrel.exe" << QString() << QStringList() << false;
    QTest::newRow("not below the cache")
        << "caches/pelloran-desktop-bridge/jobs/42" + exeName << QString() << QStringList()
        << false;
    QTest::newRow("removable drive") << kExe42 << QString() << QStringList{"drive-type", "2"}
                                     << false;
    QTest::newRow("network drive") << kExe42 << QString() << QStringList{"drive-type", "4"}
                                   << false;
    QTest::newRow("CD-ROM drive") << kExe42 << QString() << QStringList{"drive-type", "5"}
                                  << false;
    QTest::newRow("link at the jobs folder")
        << kExe42 << QString() << QStringList{"link-at", windowsOnD(jobs.chopped(1))} << false;
    QTest::newRow("link at the job folder") << kExe42 << QString()
                                            << QStringList{"link-at", job42} << false;
    QTest::newRow("link at the app folder")
        << kExe42 << QString() << QStringList{"link-at", job42 + "\\app"} << false;
    QTest::newRow("link at the executable")
        << kExe42 << QString() << QStringList{"link-at", windowsOnD(kExe42)} << false;
    // Only this row and the next one allow a debug folder to remain after the run.
    QTest::newRow("link at the debug folder")
        << kExe42 << QString() << QStringList{"link-at", job42 + "\\pelloran-debug"} << true;
    QTest::newRow("existing trace file") << kExe42 << QString() << QStringList{"pre-create"}
                                         << true;
}

void NativeTraceTest::noTrace()
{
    QFETCH(QString, exe);
    QFETCH(QString, variable);
    QFETCH(QStringList, setup);
    QFETCH(bool, debugFolderMayStay);
    if (exe != kExe42)
        placeProgram(m_session->treeFile(QStringLiteral("bin/trace_driver.exe")), exe);

    // The setup commands run first, then all ten marks, then the probe, which must never report
    // the trace open.
    const DriverRun run = runDriver(setup + marks(0, 9) + QStringList{"probe-trace"}, exe, variable);
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
    QVERIFY(!run.output.contains(QStringLiteral("trace open")));
    const QStringList folders = debugFolders();
    if (!debugFolderMayStay) {
        // No pelloran-debug folder may exist anywhere on the drive.
        QCOMPARE(folders, QStringList());
        return;
    }
    // What may stay is the debug folder, with at most an empty file in it.
    QVERIFY(folders.size() <= 1);
    for (const QString &folder : folders) {
        // Only files directly in the folder are checked; each must have size zero.
        QDirIterator files(onD(folder), QDir::Files);
        while (files.hasNext()) {
            const QString file = files.next();
            QCOMPARE(QFileInfo(file).size(), qint64(0));
        }
    }
}

// Real links, made on the Linux side of the drive: the trace resolves where each handle ends up
// and finds the path changed.
void NativeTraceTest::linkOnThePath_data()
{
    QTest::addColumn<QString>("linked"); // below D:, moved elsewhere and replaced by a link
    QTest::addColumn<bool>("debugFolderMayStay");
    QTest::newRow("jobs folder") << QStringLiteral("cache/pelloran-desktop-bridge/jobs") << false;
    QTest::newRow("job folder") << kJob42 << false;
    QTest::newRow("app folder") << kJob42 + QStringLiteral("/app") << false;
    QTest::newRow("executable") << kExe42 << false;
    QTest::newRow("debug folder") << kJob42 + QStringLiteral("/pelloran-debug") << true;
}

void NativeTraceTest::linkOnThePath()
{
    QFETCH(QString, linked);
    QFETCH(bool, debugFolderMayStay);
    // For example, "cache/pelloran-desktop-bridge/jobs/42/app" is moved to "elsewhere/app".
    const QString target = onD(QStringLiteral("elsewhere/") + QFileInfo(linked).fileName());
    QVERIFY(QDir().mkpath(onD(QStringLiteral("elsewhere"))));
    // The debug folder does not exist before a run, so it is created empty to have something to
    // move. The other paths already exist from init.
    if (!QFileInfo::exists(onD(linked)))
        QVERIFY(QDir().mkpath(onD(linked)));
    QVERIFY(QDir().rename(onD(linked), target));
    // The link stands at the old path, so the Windows path still resolves, but only through the
    // link.
    QVERIFY(QFile::link(target, onD(linked)));

    // With the default exe and a null variable, the variable names the driver's own path, as in a
    // normal bridge start.
    const DriverRun run = runDriver(marks(0, 9) + QStringList{"probe-trace"});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
    QVERIFY(!run.output.contains(QStringLiteral("trace open")));
    // Any startup-native file anywhere on the drive fails the case; the failure message names the
    // first one found.
    QDirIterator traces(m_root.path(), {QStringLiteral("startup-native-*")}, QDir::Files,
                        QDirIterator::Subdirectories);
    QVERIFY2(!traces.hasNext(), qPrintable(traces.hasNext() ? traces.next() : QString()));
    if (!debugFolderMayStay)
        QCOMPARE(debugFolders(), QStringList());
}

void NativeTraceTest::stagesOnce_data()
{
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QList<unsigned>>("written"); // stages in the order of their lines
    QTest::addColumn<bool>("openAtEnd");
    // Three marks then stop: three lines, and the trace stays open because it has not reached ten.
    QTest::newRow("a failed start") << marks(0, 2) << QList<unsigned>{0, 1, 2} << true;
    // Traced: the second "mark 3" adds nothing, 10 and 11 write no line, then 0 and 9 are written,
    // and the final 0 is a repeat. That gives 3, 0, 9, and the trace stays open.
    QTest::newRow("repeats and index 10")
        << QStringList{"mark", "3", "mark", "3", "mark", "10", "mark", "11", "mark", "0",
                       "mark", "9", "mark", "0"}
        << QList<unsigned>{3, 0, 9} << true;
    // Only marks 1 and 0 give lines, in that order; stage 2, named by the second "locked", never
    // appears.
    QTest::newRow("a held lock drops the mark")
        << QStringList{"locked", "0", "mark", "1", "locked", "2", "mark", "0"}
        << QList<unsigned>{1, 0} << true;
    // Ten distinct stages close the trace even in reverse order, and the lines keep the order in
    // which they were marked.
    QTest::newRow("ten lines in any order")
        << QStringList{"mark", "9", "mark", "8", "mark", "7", "mark", "6", "mark", "5",
                       "mark", "4", "mark", "3", "mark", "2", "mark", "1", "mark", "0"}
        << QList<unsigned>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0} << false;
}

void NativeTraceTest::stagesOnce()
{
    QFETCH(QStringList, commands);
    QFETCH(QList<unsigned>, written);
    QFETCH(bool, openAtEnd);

    const DriverRun run = runDriver(commands + QStringList{"probe-trace"});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
    // probe-trace is the last command, so its answer is the last output line.
    QCOMPARE(run.output.last(), openAtEnd ? QStringLiteral("trace open")
                                          : QStringLiteral("trace closed"));
    QString problem;
    const std::optional<QList<TraceLine>> lines = traceOf(kJob42, run.pid, &problem);
    QVERIFY2(lines, qPrintable(problem));
    QList<unsigned> stages;
    for (int i = 0; i < lines->size(); ++i) {
        QCOMPARE(lines->at(i).seq, unsigned(i + 1));
        // A name missing from kStageNames gives -1 and fails the check that follows.
        const int stage = int(kStageNames.indexOf(lines->at(i).stage + '/' + lines->at(i).phase));
        QVERIFY(stage >= 0);
        stages << unsigned(stage);
    }
    QCOMPARE(stages, written);
}

void NativeTraceTest::heldFoldersStayInPlace()
{
    // The folders are probed once after the first mark and once after the tenth.
    const DriverRun run = runDriver(marks(0, 0) + QStringList{"probe-folders"} + marks(1, 9)
                                    + QStringList{"probe-folders"});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
    // Skipping the pid line leaves only the two probes' lines, six each, for the job, app and
    // debug folders in that order.
    const QStringList probes = run.output.mid(1);
    // While the trace is open, the sharing of the held handles refuses both; once it closed, the
    // same folders move (and come back), and removal meets only their contents.
    const QString sharingViolation = QStringLiteral("32");
    QStringList expected;
    for (const char *folder : {"job", "app", "debug"}) {
        expected << QStringLiteral("move-refused %1 %2").arg(folder, sharingViolation)
                 << QStringLiteral("remove-refused %1 %2").arg(folder, sharingViolation);
    }
    for (const char *folder : {"job", "app", "debug"}) {
        expected << QStringLiteral("moved %1").arg(folder)
                 << QStringLiteral("remove-refused %1 145").arg(folder); // ERROR_DIR_NOT_EMPTY
    }
    QCOMPARE(probes, expected);
}

void NativeTraceTest::noFileSystemCallAfterTheFirstMark_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QStringList>("first"); // up to the point from which nothing may be called
    // A variable of kUnset or a path that is not the driver's means the trace never starts; a null
    // variable names the driver itself.
    QTest::newRow("outside a bridge start") << kUnset << marks(0, 0);
    QTest::newRow("another executable named") << "D:\\x\\trelvix_quorrel.exe" << marks(0, 0);
    QTest::newRow("after a failed check")
        << QString() << (QStringList{"link-at", windowsOnD(kJob42)} + marks(0, 0));
    QTest::newRow("after the tenth line") << QString() << marks(0, 9);
}

void NativeTraceTest::noFileSystemCallAfterTheFirstMark()
{
    QFETCH(QString, variable);
    QFETCH(QStringList, first);
    // Between the two counts come twenty marks and the out-of-range mark 10. Equal counts show
    // that none of them made a file system call.
    const DriverRun run = runDriver(first + QStringList{"fs-calls"} + marks(0, 9) + marks(0, 9)
                                        + QStringList{"mark", "10", "fs-calls"},
                                    kExe42, variable);
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
    const QStringList counts = run.output.filter(QStringLiteral("fs-calls "));
    // Exactly two count lines are expected, compared as whole text.
    QCOMPARE(counts.size(), 2);
    QCOMPARE(counts.at(1), counts.at(0));
}

// The host itself in a job folder, with the stand-in engine: a normal start writes all ten
// stages, a failed one the first three. The engine draws its first frame once the message loop
// runs, so the first-frame line comes after the loop's.
void NativeTraceTest::hostTracesItsStart_data()
{
    QTest::addColumn<QString>("engineFailure"); // QUORREL_FAKE_ENGINE_FAIL
    QTest::addColumn<QList<int>>("stages");
    QTest::newRow("normal start") << QString() << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 9, 8};
    QTest::newRow("engine fails") << QStringLiteral("engine") << QList<int>{0, 1, 2};
}

void NativeTraceTest::hostTracesItsStart()
{
    QFETCH(QString, engineFailure);
    QFETCH(QList<int>, stages);
    const QDir bin(m_session->treeFile(QStringLiteral("bin")));
    // The host executable and every DLL beside it in bin are copied into the job's app folder.
    placeProgram(bin.filePath(QStringLiteral("trelvix_quorrel.exe")), kExe42);
    for (const QString &library : bin.entryList({QStringLiteral("*.dll")}, QDir::Files))
        placeProgram(bin.filePath(library), kJob42 + QStringLiteral("/app/") + library);
    QVERIFY(QDir().mkpath(onD(kJob42 + QStringLiteral("/app/data"))));
    // An empty app.so is created in app/data.
    QFile app(onD(kJob42 + QStringLiteral("/app/data/app.so")));
    QVERIFY(app.open(QIODevice::WriteOnly));
    app.close();

    QProcessEnvironment extra;
    // The variable names the host's own path on D:, as in a bridge start.
    extra.insert(QStringLiteral("PELLORAN_DESKTOP_APP"), windowsOnD(kExe42));
    if (!engineFailure.isEmpty())
        extra.insert(QStringLiteral("QUORREL_FAKE_ENGINE_FAIL"), engineFailure);
    // The session returns the process, and this case owns it.
    const std::unique_ptr<QProcess> host = m_session->start(windowsOnD(kExe42), {}, extra);
    QVERIFY(host->waitForStarted(30000));
    // A host that opened its window keeps running: the trace is complete with its tenth line.
    const QString debug = onD(kJob42 + QStringLiteral("/pelloran-debug"));
    QDeadlineTimer deadline(60s);
    // Polls every 200 ms for up to 60 seconds. It stops when the host exits, or when exactly one
    // trace file holds ten line feeds.
    while (!host->waitForFinished(200) && !deadline.hasExpired()) {
        const QStringList files = QDir(debug).entryList({QStringLiteral("*.jsonl")}, QDir::Files);
        QFile trace(debug + QLatin1Char('/') + files.value(0));
        // The size check comes first, so open is only tried when exactly one file is listed.
        if (files.size() == 1 && trace.open(QIODevice::ReadOnly) && trace.readAll().count('\n') == 10)
            break;
    }
    // A host still running after the wait is killed, so the trace is read from a process that has
    // stopped.
    if (host->state() != QProcess::NotRunning) {
        host->kill();
        QVERIFY(host->waitForFinished(10000));
    }
    const QStringList files = QDir(debug).entryList({QStringLiteral("*.jsonl")}, QDir::Files);
    QCOMPARE(files.size(), 1);
    // Takes the pid from the file name: "startup-native-1234.jsonl" gives "1234.jsonl" after the
    // second dash, then "1234".
    const QString pid = files.first().section(QLatin1Char('-'), 2).section(QLatin1Char('.'), 0, 0);
    QString problem;
    const std::optional<QList<TraceLine>> lines = traceOf(kJob42, pid, &problem);
    QVERIFY2(lines, qPrintable(problem));
    // Each line's stage must be the kStageNames entry at the row's next index, and seq must count
    // from 1.
    QCOMPARE(lines->size(), stages.size());
    for (int i = 0; i < lines->size(); ++i) {
        QCOMPARE(lines->at(i).seq, unsigned(i + 1));
        QCOMPARE(lines->at(i).stage + QLatin1Char('/') + lines->at(i).phase,
                 kStageNames.at(stages.at(i)));
    }
}

// Runs the cases with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(NativeTraceTest)
#include "tst_native_trace.moc"
