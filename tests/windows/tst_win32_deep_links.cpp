// The deep-link plug-in on Windows under wine: a first program on the stand-in engine whose
// scripted application side records what it gets, and later starts that hand their links over.
#include "support/wine_session.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using namespace quorrel::test;
using namespace std::chrono_literals;

namespace {

constexpr char eventPrefix[] = "event quorrel/deep_link_events ";
// Log lines for the answers to calls on the deep_links channel start with this text, followed by
// the answer as a JSON object. replies() reads them in the order they were written.
constexpr char replyPrefix[] = "reply quorrel/deep_links ";

// A program started with links: the host's stand-in on the stand-in engine. To run the real
// host instead, return {"bin/trelvix_quorrel.exe", {}}; its program folder must then hold the
// stand-in qengine.dll, the plug-ins and data\app.so.
struct Program
{
    // Path of the executable inside the build tree, resolved through WineSession::treeFile when a
    // later start runs.
    QString treeFile;
    // Put before each later start's own arguments, so a host that needs options of its own still
    // gets the test's words after them.
    QStringList leadingArguments;
};

// The one place that decides which program every later start runs; startLater() reads it on each
// call.
Program laterStart()
{
    return {QStringLiteral("bin/deep_link_host.exe"), {}};
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A missing or unopenable file gives an empty array, so a poll on a log the program has not
    // written yet sees nothing instead of failing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<QByteArray> linesOf(const QString &path)
{
    QList<QByteArray> lines = readAll(path).split('\n');
    // Drops the empty pieces, including the one after the final newline: "a\nb\n" gives two lines,
    // not three.
    lines.removeAll(QByteArray());
    return lines;
}

// The links of the application side's events, in the order they came.
QStringList eventLinks(const QString &log)
{
    QStringList links;
    for (const QByteArray &line : linesOf(log)) {
        // A line with this prefix whose JSON does not parse gives an empty object and so an empty
        // link, which still counts toward the number of events.
        if (line.startsWith(eventPrefix))
            links << QJsonDocument::fromJson(line.mid(qsizetype(sizeof eventPrefix) - 1))
                         .object()
                         .value(QStringLiteral("link"))
                         .toString();
    }
    return links;
}

// The answers of the deep-link channel, in order.
QList<QJsonObject> replies(const QString &log)
{
    QList<QJsonObject> answers;
    for (const QByteArray &line : linesOf(log)) {
        // An unparsable answer becomes an empty object and still takes its place, so indexes into
        // the list follow the order of the answers.
        if (line.startsWith(replyPrefix))
            answers << QJsonDocument::fromJson(line.mid(qsizetype(sizeof replyPrefix) - 1))
                           .object();
    }
    return answers;
}

// Polls every 50 ms and lets the event loop run in between with QTest::qWait, so process output
// and signals keep flowing. With the default 30 s that is up to 600 checks.
bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds limit = 30s)
{
    for (auto waited = 0ms; waited < limit; waited += 50ms) {
        if (done())
            return true;
        QTest::qWait(50);
    }
    // One last check after the limit, so a condition that became true during the final wait still
    // counts.
    return done();
}

bool writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    // True only when the whole text was written. An empty text just creates or empties the file,
    // which is how a test opens a gate.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// A link of the schemes with exactly `size` bytes.
QString linkOfSize(qsizetype size)
{
    const QString prefix = QStringLiteral("trelvix://open-project?projectId=");
    // All characters are ASCII, so the character count equals the UTF-8 byte count. For 8192 the
    // 33-character prefix is followed by 8159 'p's.
    return prefix + QString(size - prefix.size(), QLatin1Char('p'));
}

// Given to the first program on its command line. It must come back as the answer to
// getInitialLink and never as an event.
const QString startLink = QStringLiteral("trelvix://open-project?projectId=p-start");
// Sent after each case to show that the running program still takes links.
const QString markerLink = QStringLiteral("olmuth://open-with?projectId=p-marker&tool=cursor");

} // namespace

// Each test starts at most one first program, whose log is first.log in the shared folder, and any
// number of later starts with logs of their own. cleanup() stops the first program between tests.
class Win32DeepLinksTest : public QObject
{
    Q_OBJECT

public:
    // Kills a first program that is still running, so no wine process outlives the test object.
    ~Win32DeepLinksTest() override { stopFirst(); }

private:
    WineSession m_wine;
    // Shared by all tests and emptied by init(), so file names repeat between tests but never
    // carry old contents.
    QTemporaryDir m_folder;
    // Owned here; each startFirst() replaces it and stopFirst() releases it.
    std::unique_ptr<QProcess> m_first;
    // Counts later starts over the whole run, so each gets its own log name (later-1.log,
    // later-2.log and so on). It is never reset.
    int m_starts = 0;

    QString file(const QString &name) const { return m_folder.filePath(name); }

    QProcessEnvironment environment(const QString &log, const QStringList &script) const
    {
        // The script lies beside its log, so each program reads only its own steps.
        const QString scriptFile = log + QStringLiteral(".script");
        writeFile(scriptFile, script.join(QLatin1Char('\n')).toUtf8() + '\n');
        // Holds only the variables this test adds, not a copy of the system environment.
        QProcessEnvironment extra;
        // Links with letters beyond ASCII reach wine's command line as UTF-8.
        extra.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        // The engine runs under wine and needs Windows paths, hence windowsPath for the log and
        // for the script.
        extra.insert(QStringLiteral("QUORREL_FAKE_ENGINE_LOG"), WineSession::windowsPath(log));
        extra.insert(QStringLiteral("QUORREL_FAKE_ENGINE_APP_SCRIPT"),
                     WineSession::windowsPath(scriptFile));
        return extra;
    }

    QString gate(const QString &name) const
    {
        // A script step after which the application side goes on only once the test creates this
        // file. The tests rely on this to hold listening back and to decide when the first program
        // reaches quit.
        return QStringLiteral("send test/gate ") + WineSession::windowsPath(file(name));
    }

    // The first program: its application side listens for events at once, then runs `script`.
    bool startFirst(const QStringList &arguments, const QStringList &script)
    {
        // getInitialLink is sent before the test's steps, so the first answer in first.log is
        // always the start link's. The closing quit lets the program end by itself once its script
        // is through.
        const QStringList lines =
            QStringList{QStringLiteral("listen quorrel/deep_link_events"),
                        QStringLiteral("send quorrel/deep_links {\"method\":\"getInitialLink\"}")} +
            script + QStringList{QStringLiteral("quit")};
        m_first = m_wine.start(m_wine.treeFile(QStringLiteral("bin/deep_link_host.exe")),
                               arguments, environment(file(QStringLiteral("first.log")), lines));
        // The start link's answer comes after the registration, so the window is open then.
        return m_first->waitForStarted(30000) &&
               waitFor([this] { return !replies(file(QStringLiteral("first.log"))).isEmpty(); });
    }

    int finishFirst()
    {
        // -1 stands for every kind of failure: no program, no end within 60 s, or an abnormal end.
        // Otherwise the result is the program's own exit code.
        if (!m_first)
            return -1;
        // waitForFinished() answers false for a program that has already ended.
        if (m_first->state() != QProcess::NotRunning && !m_first->waitForFinished(60000))
            return -1;
        return m_first->exitStatus() == QProcess::NormalExit ? m_first->exitCode() : -1;
    }

    void stopFirst()
    {
        // Only a running program is killed; its end is awaited for up to 10 s.
        if (m_first && m_first->state() != QProcess::NotRunning) {
            m_first->kill();
            m_first->waitForFinished(10000);
        }
        // Released in every case, so the next startFirst() begins without an old process.
        m_first.reset();
    }

    // The outcome of one later start together with the log it wrote.
    struct Later
    {
        WineSession::Result result;
        QString log;
        bool handedOver() const
        {
            // A start that runs itself logs register_plugin. Ending with 0 without that entry is
            // taken as handing the link over.
            return result.finished && result.exitCode == 0 &&
                   !readAll(log).contains("register_plugin");
        }
    };

    // A later start with these arguments. When it does not hand over, it runs itself: its
    // application side asks for its start link and quits.
    Later startLater(const QStringList &arguments)
    {
        const Program program = laterStart();
        // Each later start gets a fresh log, so handedOver() and replies() look only at this
        // start's output.
        const QString log = file(QStringLiteral("later-%1.log").arg(++m_starts));
        // When the start runs itself, its only answer is the one to getInitialLink, which the
        // tests read as its start link.
        const QProcessEnvironment extra = environment(
            log, {QStringLiteral("send quorrel/deep_links {\"method\":\"getInitialLink\"}"),
                  QStringLiteral("quit")});
        return {m_wine.run(m_wine.treeFile(program.treeFile),
                           program.leadingArguments + arguments, extra, 90s),
                log};
    }

    WineSession::Result probe(const QStringList &arguments)
    {
        // The probe sends one message to the running program as its arguments describe. It gets an
        // empty script and probe.log.
        return m_wine.run(m_wine.treeFile(QStringLiteral("bin/deep_link_probe.exe")), arguments,
                          environment(file(QStringLiteral("probe.log")), {}), 60s);
    }

private slots:
    void initTestCase()
    {
        // Without wine, every test of the class is skipped.
        if (!m_wine.skipReason().isEmpty())
            QSKIP(qPrintable(m_wine.skipReason()));
        // The deep-link plug-in must be present in the build tree before any test runs.
        QVERIFY(QFile::exists(m_wine.treeFile(QStringLiteral("bin/deep_link_plugin.dll"))));
    }

    void init()
    {
        QVERIFY(m_folder.isValid());
        // Removes the previous test's files, so an old gate file cannot open a gate early and old
        // logs cannot add lines.
        for (const QString &name : QDir(m_folder.path()).entryList(QDir::Files))
            QFile::remove(file(name));
    }

    // Stops a first program that a failed test left running.
    void cleanup() { stopFirst(); }

    void laterStartsHandTheirLinksToTheFirst()
    {
        // A non-ASCII link with a character outside the Basic Multilingual Plane (a surrogate pair
        // in UTF-16); it must arrive unchanged.
        const QString first = QStringLiteral("olmuth://open-with?projectId=p-1&name=ä€𝄞");
        const QString second = QStringLiteral("trelvix://install-tools?projectId=p-2");
        // An upper-case scheme still counts as the scheme; the test expects this link delivered.
        const QString third = QStringLiteral("TRELVIX://open-project?projectId=p-3");
        // The application side waits at the listen gate before calling listen, so links handed
        // over until then must be held.
        QVERIFY(startFirst({QStringLiteral("--workspace-mode"), startLink},
                           {gate(QStringLiteral("listen")),
                            QStringLiteral("send quorrel/deep_links {\"method\":\"listen\"}"),
                            gate(QStringLiteral("end"))}));
        const QString log = file(QStringLiteral("first.log"));
        QCOMPARE(replies(log).value(0).value(QStringLiteral("link")).toString(), startLink);

        // The option in front of the link does not hide it.
        const Later one = startLater({QStringLiteral("--workspace-mode"), first});
        QVERIFY(one.handedOver());
        QVERIFY(startLater({second}).handedOver());
        // Not listening yet: the links wait in the plug-in.
        QCOMPARE(eventLinks(log), QStringList());

        // Opening the gate lets listen go out; the held links then arrive in the order they were
        // handed over.
        QVERIFY(writeFile(file(QStringLiteral("listen")), {}));
        QVERIFY(waitFor([&] { return eventLinks(log).size() == 2; }));
        QCOMPARE(eventLinks(log), (QStringList{first, second}));
        QVERIFY(waitFor([&] { return replies(log).size() == 2; }));
        // The second answer belongs to the listen call.
        QCOMPARE(replies(log).at(1), QJsonObject({{"listening", true}}));

        // Once the program is listening, a new link arrives straight away as the next event.
        QVERIFY(startLater({third}).handedOver());
        QVERIFY(waitFor([&] { return eventLinks(log).size() == 3; }));
        QCOMPARE(eventLinks(log), (QStringList{first, second, third}));

        // Opening the end gate lets the script reach quit.
        QVERIFY(writeFile(file(QStringLiteral("end")), {}));
        QCOMPARE(finishFirst(), 0);
        // The start link stays the first program's own and never comes as an event.
        QCOMPARE(eventLinks(log).count(startLink), 0);
    }

    // The program itself as the later start: it hands its link over before it makes an engine
    // (so before any window) and ends with 0.
    void secondHostHandsItsLinkOverWithoutAWindow()
    {
        QVERIFY(startFirst({}, {QStringLiteral("send quorrel/deep_links {\"method\":\"listen\"}"),
                                gate(QStringLiteral("end"))}));
        const QString log = file(QStringLiteral("first.log"));
        // Two answers, the start link's and the listen call's, mean the first program is listening
        // before the host starts.
        QVERIFY(waitFor([&] { return replies(log).size() == 2; }));

        const QString hostLog = file(QStringLiteral("host.log"));
        // The script's quit is there in case the host runs itself instead of handing over.
        const WineSession::Result host =
            m_wine.run(m_wine.treeFile(QStringLiteral("bin/trelvix_quorrel.exe")), {markerLink},
                       environment(hostLog, {QStringLiteral("quit")}), 90s);
        QVERIFY(host.finished);
        QCOMPARE(host.exitCode, 0);
        // The host's log must show no engine creation; on failure the log is printed.
        QVERIFY2(!readAll(hostLog).contains("qe_engine_create"), readAll(hostLog).constData());
        // The marker must arrive as the only event.
        QVERIFY(waitFor([&] { return eventLinks(log) == QStringList{markerLink}; }));

        QVERIFY(writeFile(file(QStringLiteral("end")), {}));
        QCOMPARE(finishFirst(), 0);
    }

    void runningProgramTakesOnlyShortUtf8LinksOfTheSchemes_data()
    {
        QTest::addColumn<QStringList>("message"); // the probe's arguments
        QTest::addColumn<QString>("taken");       // null: refused

        // 8192 bytes must be accepted, while the next row adds one byte and must be refused.
        const QString exact = linkOfSize(8 * 1024);
        QTest::newRow("link") << QStringList{"send", markerLink + "&n=1"} << markerLink + "&n=1";
        QTest::newRow("exactly 8 KiB") << QStringList{"send", exact} << exact;
        QTest::newRow("over 8 KiB")
            << QStringList{"send", linkOfSize(8 * 1024 + 1)} << QString();
        QTest::newRow("foreign address")
            << QStringList{"send", "https://example.test/"} << QString();
        QTest::newRow("program path")
            << QStringList{"send", "C:\\windows\\system32\\notepad.exe"} << QString();
        // "trelvix://x?n=" with a Latin-1 byte, and with a NUL inside.
        QTest::newRow("not UTF-8")
            << QStringList{"send-hex", "7472656c7669783a2f2f783f6e3de4"} << QString();
        QTest::newRow("embedded NUL")
            << QStringList{"send-hex", "7472656c7669783a2f2f7800783f6e3d31"} << QString();
        QTest::newRow("empty") << QStringList{"send", ""} << QString();
        // These two messages carry a different tag or come with no sender window, and both must be
        // refused.
        QTest::newRow("another tag")
            << QStringList{"send-tagged", "1", "trelvix://x"} << QString();
        QTest::newRow("no sender window")
            << QStringList{"send-anonymous", "trelvix://x"} << QString();
    }

    void runningProgramTakesOnlyShortUtf8LinksOfTheSchemes()
    {
        QFETCH(QStringList, message);
        QFETCH(QString, taken);
        QVERIFY(startFirst({}, {QStringLiteral("send quorrel/deep_links {\"method\":\"listen\"}"),
                                gate(QStringLiteral("end"))}));
        const QString log = file(QStringLiteral("first.log"));
        QVERIFY(waitFor([&] { return replies(log).size() == 2; }));

        const WineSession::Result sent = probe(message);
        QVERIFY(sent.finished);
        // The probe ends with 0 when the message was taken and with 4 when it was refused.
        QCOMPARE(sent.exitCode, taken.isNull() ? 4 : 0);
        // A link after it still comes, so the program went on.
        QVERIFY(startLater({markerLink}).handedOver());
        // A taken link comes before the marker, since it was sent first.
        const QStringList expected =
            taken.isNull() ? QStringList{markerLink} : QStringList{taken, markerLink};
        // Waits for at least the expected count. The exact list is compared only after the program
        // has ended, so any extra event would still show.
        QVERIFY(waitFor([&] { return eventLinks(log).size() >= expected.size(); }));
        QVERIFY(writeFile(file(QStringLiteral("end")), {}));
        QCOMPARE(finishFirst(), 0);
        QCOMPARE(eventLinks(log), expected);
    }

    void laterStartsThatKeepTheirLink_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("startLink"); // of the later start itself; null: none

        // 8704 bytes, more than the 8 KiB the running program takes, so the later start must keep
        // it as its own start link.
        const QString oversized = linkOfSize(8 * 1024 + 512);
        QTest::newRow("oversized link") << QStringList{oversized} << oversized;
        QTest::newRow("foreign address only")
            << QStringList{"https://example.test/"} << QString();
        QTest::newRow("no arguments") << QStringList{} << QString();
    }

    void laterStartsThatKeepTheirLink()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, startLink);
        QVERIFY(startFirst({}, {QStringLiteral("send quorrel/deep_links {\"method\":\"listen\"}"),
                                gate(QStringLiteral("end"))}));
        const QString log = file(QStringLiteral("first.log"));
        QVERIFY(waitFor([&] { return replies(log).size() == 2; }));

        const Later later = startLater(arguments);
        QVERIFY(later.result.finished);
        QCOMPARE(later.result.exitCode, 0);
        // The start ran itself even though a first program was listening.
        QVERIFY(!later.handedOver());
        const QJsonValue own = replies(later.log).value(0).value(QStringLiteral("link"));
        // isNull separates a JSON null from an empty string, which toString alone would make
        // equal.
        QCOMPARE(own.isNull(), startLink.isNull());
        QCOMPARE(own.toString(), startLink);

        // After a start that kept its link, hand-over still works, and the first program gets only
        // the marker.
        QVERIFY(startLater({markerLink}).handedOver());
        QVERIFY(waitFor([&] { return !eventLinks(log).isEmpty(); }));
        QVERIFY(writeFile(file(QStringLiteral("end")), {}));
        QCOMPARE(finishFirst(), 0);
        QCOMPARE(eventLinks(log), QStringList{markerLink});
    }

    void withoutRunningProgramTheLinkIsTheStartLink_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("startLink"); // null: none

        QTest::newRow("after an option")
            << QStringList{"--workspace-mode", startLink} << startLink;
        // With two links, only the first counts.
        QTest::newRow("first of two") << QStringList{markerLink, startLink} << markerLink;
        QTest::newRow("letters beyond ASCII")
            << QStringList{QStringLiteral("trelvix://open-project?projectId=ä€𝄞")}
            << QStringLiteral("trelvix://open-project?projectId=ä€𝄞");
        QTest::newRow("foreign address") << QStringList{"https://example.test/"} << QString();
        QTest::newRow("none") << QStringList{} << QString();
    }

    void withoutRunningProgramTheLinkIsTheStartLink()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, startLink);
        // No first program runs here, so the start always runs itself.
        const Later start = startLater(arguments);
        QVERIFY(start.result.finished);
        QCOMPARE(start.result.exitCode, 0);
        QVERIFY(!start.handedOver());
        const QList<QJsonObject> answers = replies(start.log);
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers.at(0).value(QStringLiteral("link")).isNull(), startLink.isNull());
        QCOMPARE(answers.at(0).value(QStringLiteral("link")).toString(), startLink);
        // A program that runs itself gets no event for its own start link.
        QCOMPARE(eventLinks(start.log), QStringList());
    }

    // A host that never calls the hand-over: the plug-in reads the process's own command line.
    void withoutTheHostsWordTheCommandLineCounts()
    {
        const QString link = QStringLiteral("olmuth://install-tools?projectId=ä-1");
        // The script adds no steps, so the program only answers getInitialLink and quits.
        QVERIFY(startFirst({QStringLiteral("--no-hand-over"), QStringLiteral("--workspace-mode"),
                            link},
                           {}));
        QCOMPARE(finishFirst(), 0);
        QCOMPARE(replies(file(QStringLiteral("first.log"))).value(0).value(QStringLiteral("link")),
                 QJsonValue(link));
    }
};

// A main without a GUI application; QProcess and QTest::qWait need only the event loop.
QTEST_GUILESS_MAIN(Win32DeepLinksTest)
#include "tst_win32_deep_links.moc"
