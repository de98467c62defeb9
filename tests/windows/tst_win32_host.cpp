// Runs the cross-built Windows host under wine in a program folder of its own (the host, the
// stand-in engine, logging plug-ins, data\app.so) and watches it from outside with the window
// probe: its window, its answers to the system's messages, the launch arguments the engine gets,
// and, in the host's recording build, the order of its process set-up calls.
#include "support/wine_session.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using quorrel::test::WineSession;
using namespace std::chrono_literals;

namespace {

// Logs its process set-up calls as "system ..." lines. It is used wherever a test checks call
// order, failure paths, console handling or the hand-over.
const QString recordingHost = QStringLiteral("trelvix_quorrel_recording.exe");
const QString productHost = QStringLiteral("trelvix_quorrel.exe");

using Settings = QMap<QString, QString>;

// The result of one runHost(). A host that never started comes back with finished false, exit code
// -1 and empty lists.
struct HostRun
{
    bool finished = false;
    int exitCode = -1;
    // Read after the process has ended.
    QByteArray standardError;
    QStringList probe; // the probe's lines
    QStringList log;   // the stand-in engine's log
};

// The value of "name=" among the probe's lines; the last one when it reported more than once.
QString probeValue(const QStringList &lines, const QString &name)
{
    // Null when the probe never reported the name. For the lines "rect=1,1,2,2" and "rect=3,3,4,4"
    // the result is the second value.
    QString value;
    for (const QString &line : lines) {
        if (line.startsWith(name + QLatin1Char('=')))
            value = line.mid(name.size() + 1);
    }
    return value;
}

QStringList probeValues(const QStringList &lines, const QString &name)
{
    // Every value in report order; claimedMessages takes index 1 for the second report.
    QStringList values;
    for (const QString &line : lines) {
        if (line.startsWith(name + QLatin1Char('=')))
            values << line.mid(name.size() + 1);
    }
    return values;
}

QStringList linesStartingWith(const QStringList &lines, const QString &prefix)
{
    QStringList found;
    for (const QString &line : lines) {
        if (line.startsWith(prefix))
            found << line;
    }
    return found;
}

// True when `expected` appears in `lines` in this order (other lines may come between).
bool inOrder(const QStringList &lines, const QStringList &expected, QString *missing)
{
    // Walks the lines once, matching each expected line at the first position after the previous
    // match. For the lines a,x,b the order a,b holds, while b,a fails with *missing set to a.
    // missing must point somewhere valid and is written only on failure.
    qsizetype at = 0;
    for (const QString &line : expected) {
        while (at < lines.size() && lines.at(at) != line)
            ++at;
        if (at == lines.size()) {
            *missing = line;
            return false;
        }
        // Steps past the match, so one line cannot serve two expected entries; a line expected
        // twice must occur twice.
        ++at;
    }
    return true;
}

class Win32HostTest : public QObject
{
    Q_OBJECT

private:
    WineSession m_wine;
    // Held by pointer so layOut() can replace it. The old QTemporaryDir, which removes its folder
    // on destruction by default, goes with it.
    std::unique_ptr<QTemporaryDir> m_folder;

    QString programFolder() const { return m_folder->filePath(QStringLiteral("program")); }
    // Outside the program folder, so it never mixes with the files laid out there.
    QString logPath() const { return m_folder->filePath(QStringLiteral("engine.log")); }

    // A fresh program folder: the host's two builds, qengine.dll, the three plug-ins and, unless
    // told otherwise, data\app.so.
    bool layOut(bool withApplication)
    {
        // A new temporary folder on each call, so neither the files nor the engine log of an
        // earlier layout remain.
        m_folder = std::make_unique<QTemporaryDir>();
        QDir folder(programFolder());
        // mkpath creates program and program\data in one step.
        if (!m_folder->isValid() || !folder.mkpath(QStringLiteral("data")))
            return false;
        const QStringList files{QStringLiteral("bin/") + productHost,
                                QStringLiteral("bin/") + recordingHost,
                                QStringLiteral("bin/qengine.dll"),
                                QStringLiteral("bin/fake_plugins/deep_link_plugin.dll"),
                                QStringLiteral("bin/fake_plugins/url_open_plugin.dll"),
                                QStringLiteral("bin/fake_plugins/toast_plugin.dll")};
        for (const QString &file : files) {
            // Files land flat in the program folder under their last path segment, so
            // bin/fake_plugins/toast_plugin.dll becomes toast_plugin.dll. QFile::copy fails when
            // the target exists, which the fresh folder rules out.
            if (!QFile::copy(m_wine.treeFile(file),
                             folder.filePath(file.section(QLatin1Char('/'), -1))))
                return false;
        }
        // Without the application, the data folder still exists but stays empty.
        if (!withApplication)
            return true;
        QFile app(folder.filePath(QStringLiteral("data/app.so")));
        // Any non-empty content will do.
        return app.open(QIODevice::WriteOnly) && app.write("stand-in application") > 0;
    }

    QProcessEnvironment settings(const QMap<QString, QString> &values) const
    {
        // Starts empty: it holds only the engine's log path and the given settings.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("QUORREL_FAKE_ENGINE_LOG"),
                           WineSession::windowsPath(logPath()));
        for (auto it = values.begin(); it != values.end(); ++it)
            environment.insert(QStringLiteral("QUORREL_FAKE_ENGINE_") + it.key(), it.value());
        return environment;
    }

    // Starts the host (through the launcher when launcherOptions is not null), runs the probe's
    // steps against it once its window exists, closes it and waits for the end. Without a window
    // (expectWindow false) only waits for the end.
    HostRun runHost(const QString &host, const QStringList &arguments,
                    const QMap<QString, QString> &values, const QStringList &probeSteps,
                    bool expectWindow = true, const QStringList *launcherOptions = nullptr)
    {
        HostRun run;
        const QProcessEnvironment environment = settings(values);
        const QString hostPath = WineSession::windowsPath(QDir(programFolder()).filePath(host));
        std::unique_ptr<QProcess> process;
        // A non-null pointer chooses the launcher even for an empty option list. The launcher gets
        // its options, then the host's path, then the host's arguments.
        if (launcherOptions) {
            process = m_wine.start(m_wine.treeFile(QStringLiteral("bin/quorrel_launcher.exe")),
                                   *launcherOptions + QStringList{hostPath} + arguments,
                                   environment, programFolder());
        } else {
            process = m_wine.start(hostPath, arguments, environment, programFolder());
        }
        // A host that did not start returns the default HostRun, so the caller's finished check
        // fails.
        if (!process->waitForStarted(30000))
            return run;
        if (expectWindow) {
            // Shown means set up; steps that look at the hidden window wait themselves.
            QStringList steps{QStringLiteral("wait"), QStringLiteral("20000")};
            // A test whose steps begin with their own wait-visible keeps its own limit, as
            // window() does for a window that must stay hidden.
            if (probeSteps.value(0) != QLatin1String("wait-visible"))
                steps << QStringLiteral("wait-visible") << QStringLiteral("20000");
            steps += probeSteps;
            // Closing the window is what ends the host; the probe then waits up to 20 s for the
            // window to go.
            steps += QStringList{QStringLiteral("close"), QStringLiteral("wait-gone"),
                                 QStringLiteral("20000")};
            // The probe gets no settings of its own and 60 s in all.
            const WineSession::Result probe = m_wine.run(
                m_wine.treeFile(QStringLiteral("bin/quorrel_window_probe.exe")), steps, {}, 60s);
            run.probe = QString::fromUtf8(probe.standardOutput).split(QLatin1Char('\n'));
            // trimmed() also strips the carriage returns of Windows line ends, so values compare
            // as plain text.
            for (QString &line : run.probe)
                line = line.trimmed();
        }
        // Without a window the host must end on its own within 60 s. A host that does not is
        // killed, and the run counts as not finished.
        run.finished = process->waitForFinished(60000);
        if (!run.finished) {
            process->kill();
            process->waitForFinished(5000);
        }
        // An abnormal end, a kill included, gives -1 rather than an exit code.
        run.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
        run.standardError = process->readAllStandardError();
        QFile log(logPath());
        if (log.open(QIODevice::ReadOnly))
            run.log = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return run;
    }

    // Sets AppsUseLightTheme in wine's registry through reg, or deletes it when value is empty.
    bool setLightTheme(const QString &value)
    {
        const QString key = QStringLiteral(
            "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize");
        const QStringList arguments =
            value.isEmpty()
                ? QStringList{QStringLiteral("delete"), key, QStringLiteral("/v"),
                              QStringLiteral("AppsUseLightTheme"), QStringLiteral("/f")}
                : QStringList{QStringLiteral("add"), key,
                              QStringLiteral("/v"),  QStringLiteral("AppsUseLightTheme"),
                              QStringLiteral("/t"),  QStringLiteral("REG_DWORD"),
                              QStringLiteral("/d"),  value,
                              QStringLiteral("/f")};
        const WineSession::Result result = m_wine.run(QStringLiteral("reg"), arguments);
        // Deleting a value that is not there fails too, and leaves what the test wants.
        return result.finished && (value.isEmpty() || result.exitCode == 0);
    }

private slots:
    void init()
    {
        if (!m_wine.skipReason().isEmpty())
            QSKIP(qPrintable(m_wine.skipReason()));
        // A fresh program folder with the application for every test.
        QVERIFY(layOut(true));
    }

    void launchArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("throughLauncher");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("none") << QStringList{} << false << QStringList{};
        QTest::newRow("workspace mode") << QStringList{QStringLiteral("--workspace-mode")} << false
                                        << QStringList{QStringLiteral("--workspace-mode")};
        const QString wide = QString::fromUtf8("\xc3\xa4\xe2\x82\xac\xf0\x9d\x84\x9e");
        QTest::newRow("outside Latin") << QStringList{wide} << false << QStringList{wide};
        // The launcher turns \uD800 into a lone high surrogate on the command line.
        QTest::newRow("unpaired surrogate")
            << QStringList{QStringLiteral("first"), QStringLiteral("\\uD800"),
                           QStringLiteral("a b")}
            << true << QStringList{QStringLiteral("first"), QString(), QStringLiteral("a b")};
    }

    void launchArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, throughLauncher);
        QFETCH(QStringList, expected);
        // An empty option list, passed by pointer so that runHost goes through the launcher.
        const QStringList noOptions;
        const HostRun run =
            runHost(productHost, arguments, {}, {}, true, throughLauncher ? &noOptions : nullptr);
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        // Exactly one count line, "arguments N", with N the number of expected words.
        QCOMPARE(linesStartingWith(run.log, QStringLiteral("arguments ")),
                 QStringList{QStringLiteral("arguments %1").arg(expected.size())});
        QStringList received;
        // The space in the prefix keeps the count line "arguments N" out of this list.
        for (const QString &line : linesStartingWith(run.log, QStringLiteral("argument "))) {
            const qsizetype open = line.indexOf(QLatin1Char('['));
            // The word lies between the first '[' and the last character. For a line such as
            // "argument 1 [a b]" the '[' is at index 11, and mid(12, 3) gives "a b".
            received << line.mid(open + 1, line.size() - open - 2);
        }
        QCOMPARE(received, expected);
        // The same words went to the deep-link plug-in before the engine existed.
        QString handOver =
            QStringLiteral("plugin deep_link_plugin hand-over %1").arg(expected.size());
        for (const QString &word : expected)
            handOver += QStringLiteral(" [%1]").arg(word);
        QVERIFY(run.log.indexOf(handOver) >= 0);
        // indexOf with the expression finds the first qe_engine_create line. If there is none it
        // gives -1, and the check fails.
        QVERIFY(run.log.indexOf(handOver) <
                run.log.indexOf(QRegularExpression(QStringLiteral("qe_engine_create .*"))));
    }

    void window_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("shown");
        QTest::newRow("first paint") << QString() << true;
        QTest::newRow("rendered before the callback") << QStringLiteral("FRAME_AT_CREATE") << true;
        // With HOLD_FRAMES=1 no frame comes, and the window must stay hidden.
        QTest::newRow("no frame") << QStringLiteral("HOLD_FRAMES") << false;
    }

    void window()
    {
        QFETCH(QString, setting);
        QFETCH(bool, shown);
        QMap<QString, QString> values;
        // An empty setting runs the engine with its defaults.
        if (!setting.isEmpty())
            values.insert(setting, QStringLiteral("1"));
        // A window that must stay hidden gets a while to show itself wrongly.
        const HostRun run = runHost(productHost, {}, values,
                                    {QStringLiteral("wait-visible"),
                                     shown ? QStringLiteral("20000") : QStringLiteral("3000"),
                                     QStringLiteral("report")});
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(probeValue(run.probe, QStringLiteral("window")), QStringLiteral("found"));
        QCOMPARE(probeValue(run.probe, QStringLiteral("title")), QStringLiteral("Trelvix Quorrel"));
        QCOMPARE(probeValue(run.probe, QStringLiteral("visible")),
                 shown ? QStringLiteral("1") : QStringLiteral("0"));
        bool ok = false;
        // The probe reports the style in hexadecimal.
        const uint style = probeValue(run.probe, QStringLiteral("style")).toUInt(&ok, 16);
        QVERIFY(ok);
        constexpr uint overlappedWindow = 0x00cf0000; // caption, system menu, sizing frame, boxes
        constexpr uint visible = 0x10000000;
        // Only the bits in 0x00ff0000 are compared, and they must match exactly.
        QCOMPARE(style & 0x00ff0000u, overlappedWindow);
        QCOMPARE(bool(style & visible), shown);
        QVERIFY(!(style & 0xc0000000u)); // neither a popup nor a child
        QCOMPARE(probeValue(run.probe, QStringLiteral("childclass")),
                 QStringLiteral("QUORREL_FAKE_ENGINE_VIEW"));
        // The child's rectangle must equal the client area, so the view fills the window.
        QCOMPARE(probeValue(run.probe, QStringLiteral("child")),
                 probeValue(run.probe, QStringLiteral("client")));
        // wait-gone saw the window disappear after close.
        QCOMPARE(probeValue(run.probe, QStringLiteral("gone")), QStringLiteral("1"));
        // The callback showed the window once and the engine ended with it.
        QCOMPARE(linesStartingWith(run.log, QStringLiteral("frame "))
                     .filter(QStringLiteral(" callback"))
                     .size(),
                 shown ? 1 : 0);
        // The view controller is destroyed whether or not the window was ever shown.
        QVERIFY(run.log.contains(QStringLiteral("qe_view_controller_destroy")));
    }

    void failedStart_data()
    {
        // Every row must end the same way: exit code 1 and the view-controller message on standard
        // error.
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("withApplication");
        QTest::newRow("engine") << QStringLiteral("engine") << true;
        QTest::newRow("view") << QStringLiteral("view") << true;
        QTest::newRow("no data\\app.so") << QString() << false;
    }

    void failedStart()
    {
        QFETCH(QString, failure);
        QFETCH(bool, withApplication);
        // Lays the folder out again, without data\app.so for the last row; the folder from init()
        // is dropped.
        QVERIFY(layOut(withApplication));
        QMap<QString, QString> values;
        if (!failure.isEmpty())
            values.insert(QStringLiteral("FAIL"), failure);
        // No window is expected, so runHost only waits for the host to end.
        const HostRun run = runHost(recordingHost, {}, values, {}, false);
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.standardError.contains("Failed to create view controller."),
                 run.standardError.constData());
        // The host got as far as mark 2 before failing.
        QVERIFY(run.log.contains(QStringLiteral("system mark 2")));
        // Never shown, no message loop, COM left as it was.
        QCOMPARE(linesStartingWith(run.log, QStringLiteral("frame ")), QStringList{});
        QVERIFY(!run.log.contains(QStringLiteral("system mark 3")));
        QVERIFY(!run.log.contains(QStringLiteral("system mark 8")));
        QVERIFY(!run.log.contains(QStringLiteral("system mark 9")));
        QVERIFY(!run.log.contains(QStringLiteral("system CoUninitialize")));
    }

    void dpiScaling_data()
    {
        // The expected rectangle scales with dpi/96. At 120 the factor 1.25 gives 1600 by 900 and
        // an offset of 12.5 that shows as 12; at 144 the factor 1.5 gives 15,15,1920,1080.
        QTest::addColumn<QString>("dpi");
        QTest::addColumn<QString>("rect");
        QTest::newRow("96") << QStringLiteral("96") << QStringLiteral("10,10,1280,720");
        QTest::newRow("120") << QStringLiteral("120") << QStringLiteral("12,12,1600,900");
        QTest::newRow("144") << QStringLiteral("144") << QStringLiteral("15,15,1920,1080");
    }

    void dpiScaling()
    {
        QFETCH(QString, dpi);
        QFETCH(QString, rect);
        const HostRun run =
            runHost(productHost, {}, {{QStringLiteral("DPI"), dpi}}, {QStringLiteral("report")});
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(probeValue(run.probe, QStringLiteral("rect")), rect);
        // The view starts at the client area's size in physical pixels.
        const QStringList client =
            probeValue(run.probe, QStringLiteral("client")).split(QLatin1Char(','));
        // Four comma-separated fields. The third and fourth must be the size the view controller
        // was created with.
        QCOMPARE(client.size(), 4);
        QVERIFY(run.log.contains(
            QStringLiteral("qe_view_controller_create %1x%2").arg(client[2], client[3])));
    }

    void messages_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("probeName");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("logLine");
        // The probe sends a DPI change to 120 with a suggested rectangle, and the window must take
        // exactly that rectangle.
        QTest::newRow("WM_DPICHANGED")
            << QStringList{QStringLiteral("dpichanged"), QStringLiteral("120"),
                           QStringLiteral("40"),         QStringLiteral("30"),
                           QStringLiteral("1000"),       QStringLiteral("700"),
                           QStringLiteral("report")}
            << QStringLiteral("rect") << QStringLiteral("40,30,1000,700") << QString();
        // After activation the focus must be on the child.
        QTest::newRow("WM_ACTIVATE")
            << QStringList{QStringLiteral("activate")} << QStringLiteral("focus-after")
            << QStringLiteral("child") << QString();
        // One font change must make the engine reload its system fonts exactly once.
        QTest::newRow("WM_FONTCHANGE")
            << QStringList{QStringLiteral("fontchange")} << QString() << QString()
            << QStringLiteral("qe_engine_reload_system_fonts");
    }

    void messages()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, probeName);
        QFETCH(QString, expected);
        QFETCH(QString, logLine);
        const HostRun run = runHost(productHost, {}, {}, steps);
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        if (!probeName.isEmpty())
            QCOMPARE(probeValue(run.probe, probeName), expected);
        if (!logLine.isEmpty())
            QCOMPARE(run.log.count(logLine), 1);
        // Before activation the focus must have been on nothing.
        if (probeName == QLatin1String("focus-after"))
            QCOMPARE(probeValue(run.probe, QStringLiteral("focus-before")), QStringLiteral("none"));
    }

    // WM_SIZE fits the child to the client area unless the engine claims the message; a claimed
    // message gets the engine's result and nothing of the window's own handling.
    void claimedMessages_data()
    {
        // The claim setting reads as message:result; 0x8005:42 must make the probe's send of
        // 0x8005 return 42.
        QTest::addColumn<QString>("claim");
        QTest::addColumn<bool>("childFollows");
        QTest::addColumn<QString>("customResult");
        QTest::newRow("nothing claimed") << QString() << true << QStringLiteral("0");
        QTest::newRow("custom message claimed")
            << QStringLiteral("0x8005:42") << true << QStringLiteral("42");
        // Message 5 is WM_SIZE. When it is claimed, the child keeps its old rectangle.
        QTest::newRow("WM_SIZE claimed") << QStringLiteral("5:0") << false << QStringLiteral("0");
    }

    void claimedMessages()
    {
        QFETCH(QString, claim);
        QFETCH(bool, childFollows);
        QFETCH(QString, customResult);
        QMap<QString, QString> values;
        if (!claim.isEmpty())
            values.insert(QStringLiteral("CLAIM"), claim);
        // The steps are: a first report, a resize to 800 by 600, a second report, then a send of
        // 0x8005 with both parameters 0.
        const HostRun run =
            runHost(productHost, {}, values,
                    {QStringLiteral("report"), QStringLiteral("resize"), QStringLiteral("800"),
                     QStringLiteral("600"), QStringLiteral("report"), QStringLiteral("send"),
                     QStringLiteral("0x8005"), QStringLiteral("0"), QStringLiteral("0")});
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        // The window itself takes the new size in every row.
        QCOMPARE(probeValues(run.probe, QStringLiteral("rect")).value(1),
                 QStringLiteral("10,10,800,600"));
        const QStringList children = probeValues(run.probe, QStringLiteral("child"));
        const QStringList clients = probeValues(run.probe, QStringLiteral("client"));
        QCOMPARE(children.size(), 2);
        QCOMPARE(clients.size(), 2);
        // The resize changed the client area, so a child that kept its rectangle differs from the
        // new client.
        QVERIFY(clients[0] != clients[1]);
        // The child either matches the new client area or keeps the rectangle of the first report.
        QCOMPARE(children[1], childFollows ? clients[1] : children[0]);
        // Without a claim on 0x8005 the result is 0, as the first and last rows show.
        QCOMPARE(probeValue(run.probe, QStringLiteral("result")), customResult);
    }

    void titleBarTheme_data()
    {
        QTest::addColumn<QString>("appsUseLightTheme");
        QTest::addColumn<QStringList>("calls");
        const QString dark = QStringLiteral("system DwmSetWindowAttribute 20 1 4");
        const QString light = QStringLiteral("system DwmSetWindowAttribute 20 0 4");
        QTest::newRow("0: dark") << QStringLiteral("0") << QStringList{dark, dark};
        QTest::newRow("1: light") << QStringLiteral("1") << QStringList{light, light};
        // With the value absent, no title-bar attribute call may happen at all.
        QTest::newRow("absent") << QString() << QStringList{};
    }

    void titleBarTheme()
    {
        QFETCH(QString, appsUseLightTheme);
        QFETCH(QStringList, calls);
        QVERIFY(setLightTheme(appsUseLightTheme));
        const HostRun run = runHost(recordingHost, {}, {}, {QStringLiteral("colorization")});
        // Deletes the value again before any check, so a failed comparison cannot leave the theme
        // set for later tests.
        setLightTheme(QString());
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        // Once when the window is made, once more on the colourisation message.
        QCOMPARE(linesStartingWith(run.log, QStringLiteral("system DwmSetWindowAttribute")), calls);
        if (!calls.isEmpty()) {
            // The first call comes before mark 1.
            QVERIFY(run.log.indexOf(calls[0]) < run.log.indexOf(QStringLiteral("system mark 1")));
            // The last call comes after mark 9.
            QVERIFY(run.log.lastIndexOf(calls[1]) >
                    run.log.indexOf(QStringLiteral("system mark 9")));
        }
    }

    void recordedOrder_data()
    {
        QTest::addColumn<Settings>("console");
        QTest::addColumn<QStringList>("consoleCalls");
        const QString attach = QStringLiteral("system AttachConsole 0xffffffff");
        const QString debugger = QStringLiteral("system IsDebuggerPresent");
        // Attaching is always tried first. In the attached row nothing else follows; in the others
        // IsDebuggerPresent does, and only in the debugger row is a console allocated with both
        // streams reopened on it.
        QTest::newRow("attached") << Settings{{QStringLiteral("ATTACH_CONSOLE"),
                                               QStringLiteral("1")}}
                                  << QStringList{attach};
        QTest::newRow("a debugger")
            << Settings{{QStringLiteral("DEBUGGER"), QStringLiteral("1")},
                        {QStringLiteral("ALLOC_CONSOLE"), QStringLiteral("1")}}
            << QStringList{attach, debugger, QStringLiteral("system AllocConsole"),
                           QStringLiteral("system reopen stdout CONOUT$"),
                           QStringLiteral("system reopen stderr CONOUT$")};
        QTest::newRow("neither") << Settings{} << QStringList{attach, debugger};
    }

    void recordedOrder()
    {
        QFETCH(Settings, console);
        QFETCH(QStringList, consoleCalls);
        const HostRun run = runHost(recordingHost, {}, console,
                                    {QStringLiteral("wait-visible"), QStringLiteral("20000")});
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        const QStringList system = linesStartingWith(run.log, QStringLiteral("system "));
        QStringList expected{QStringLiteral("system mark 0")};
        // QUORREL_APP_USER_MODEL_ID must expand to a string literal, since it is joined to the
        // text at compile time.
        expected
            << consoleCalls << QStringLiteral("system CoInitializeEx 0x2")
            << QStringLiteral("system RegisterApplicationRestart \"\" 3")
            << QStringLiteral(
                   "system SetCurrentProcessExplicitAppUserModelID " QUORREL_APP_USER_MODEL_ID);
        // Marks 1 to 7 in order, then 9; mark 8 is checked separately below.
        for (int stage = 1; stage <= 7; ++stage)
            expected << QStringLiteral("system mark %1").arg(stage);
        expected << QStringLiteral("system mark 9") << QStringLiteral("system CoUninitialize");
        // Exactly these calls before the loop, in this order; the first frame comes on the loop.
        QStringList withoutFrame = system;
        // Mark 8 must appear exactly once; it is taken out because it comes with the first frame
        // on the loop.
        QCOMPARE(withoutFrame.removeAll(QStringLiteral("system mark 8")), 1);
        // The title-bar calls are taken out because their number depends on the registry value.
        withoutFrame.removeAll(QStringLiteral("system DwmSetWindowAttribute 20 1 4"));
        withoutFrame.removeAll(QStringLiteral("system DwmSetWindowAttribute 20 0 4"));
        QCOMPARE(withoutFrame, expected);
        QVERIFY(system.indexOf(QStringLiteral("system mark 8")) >
                system.indexOf(QStringLiteral("system mark 7")));
        // The plug-ins between marks 3 and 4, deep link first, each with a registrar of its own.
        const QStringList plugins = linesStartingWith(run.log, QStringLiteral("plugin "))
                                        .filter(QStringLiteral(" registered "));
        QCOMPARE(plugins.size(), 3);
        QStringList names;
        QStringList registrars;
        for (const QString &line : plugins) {
            names << line.section(QLatin1Char(' '), 1, 1);
            registrars << line.section(QLatin1Char(' '), 3, 3);
        }
        QCOMPARE(names,
                 (QStringList{QStringLiteral("deep_link_plugin"), QStringLiteral("url_open_plugin"),
                              QStringLiteral("toast_plugin")}));
        // Three distinct registrars for three plug-ins.
        QCOMPARE(QSet<QString>(registrars.begin(), registrars.end()).size(), 3);
        QString missing;
        // All three registrations must fall between mark 3 and mark 4.
        QVERIFY2(inOrder(run.log,
                         {QStringLiteral("system mark 3"), plugins[0], plugins[1], plugins[2],
                          QStringLiteral("system mark 4")},
                         &missing),
                 qPrintable(missing));
    }

    // After attaching to the parent's console the streams that came without a handle go there;
    // handed-over ones (redirections) stay.
    void consoleStreams_data()
    {
        QTest::addColumn<QStringList>("launcherOptions");
        QTest::addColumn<QStringList>("reopened");
        QTest::newRow("both redirected") << QStringList{} << QStringList{};
        QTest::newRow("no stdout") << QStringList{QStringLiteral("--null-stdout")}
                                   << QStringList{QStringLiteral("system reopen stdout CONOUT$")};
        QTest::newRow("no stderr") << QStringList{QStringLiteral("--null-stderr")}
                                   << QStringList{QStringLiteral("system reopen stderr CONOUT$")};
        QTest::newRow("neither") << QStringList{QStringLiteral("--null-stdout"),
                                                QStringLiteral("--null-stderr")}
                                 << QStringList{QStringLiteral("system reopen stdout CONOUT$"),
                                                QStringLiteral("system reopen stderr CONOUT$")};
    }

    void consoleStreams()
    {
        QFETCH(QStringList, launcherOptions);
        QFETCH(QStringList, reopened);
        // FAIL=engine ends the host with 1 before any window, and ATTACH_CONSOLE makes the attach
        // succeed, so no debugger check may follow.
        const HostRun run = runHost(recordingHost, {},
                                    {{QStringLiteral("ATTACH_CONSOLE"), QStringLiteral("1")},
                                     {QStringLiteral("FAIL"), QStringLiteral("engine")}},
                                    {}, false, &launcherOptions);
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 1);
        // Only the streams the launcher gave no handle are reopened.
        QCOMPARE(linesStartingWith(run.log, QStringLiteral("system reopen ")), reopened);
        QString missing;
        // Any reopening happens after attaching and before COM is initialised.
        QVERIFY2(inOrder(run.log,
                         QStringList{QStringLiteral("system AttachConsole 0xffffffff")} + reopened +
                             QStringList{QStringLiteral("system CoInitializeEx 0x2")},
                         &missing),
                 qPrintable(missing));
        QVERIFY(!run.log.contains(QStringLiteral("system IsDebuggerPresent")));
        // A redirected standard error still gets the failure.
        QCOMPARE(run.standardError.contains("Failed to create view controller."),
                 !launcherOptions.contains(QStringLiteral("--null-stderr")));
    }

    void handOver()
    {
        // With HAND_OVER=1 the hand-over ends the host: it exits with 0 and the plug-in logs the
        // link, but no qe_ line and no mark 1 may appear.
        const HostRun run =
            runHost(recordingHost, {QStringLiteral("trelvix://open")},
                    {{QStringLiteral("HAND_OVER"), QStringLiteral("1")}}, {}, false);
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.log.contains(
            QStringLiteral("plugin deep_link_plugin hand-over 1 [trelvix://open]")));
        QCOMPARE(linesStartingWith(run.log, QStringLiteral("qe_")), QStringList{});
        QVERIFY(!run.log.contains(QStringLiteral("system mark 1")));
    }
};

} // namespace

// A main without a GUI application; the host's window lives in the wine process and is watched
// through the probe.
QTEST_GUILESS_MAIN(Win32HostTest)
#include "tst_win32_host.moc"
