/*
 * Tests the WSL service against a scripted fake Windows computer: decoding wsl.exe output bytes,
 * sorting wsl.exe output into a backend status, probing with --status and then --list, finding
 * wsl.exe through where, and the whole ensure flow of install attempts, elevation and polling. The
 * Computer fixture queues replies on a fake process runner, one expectation per call and taken in
 * the order given for the same command. Each flow test scripts the wsl.exe replies, runs
 * ensureWsl2BackendReady on a moving clock, and then compares the emitted progress lines and the
 * recorded call sequence.
 */
#include "workspace/wsl_shell_service.h"

#include "support/coro_test.h"
#include "support/manual_clock_run.h"
#include "support/windows_test_computer.h"

#include <QTest>

using namespace quorrel::workspace;
using namespace std::chrono_literals;
using quorrel::core::ProcessOutcome;
using quorrel::test::FakeProcessRunner;
using quorrel::test::runMovingClock;
using quorrel::test::runTask;
using quorrel::test::ScriptedProcess;
using quorrel::test::WindowsTestComputer;

// QTest::addColumn and QFETCH can only carry types registered as metatypes, so both types used as
// data columns are declared here.
Q_DECLARE_METATYPE(quorrel::test::ScriptedProcess)
Q_DECLARE_METATYPE(quorrel::workspace::WslBackendStatus)

namespace {

const QString wslExe = "C:\\Windows\\System32\\wsl.exe";
const QString powerShell = WindowsTestComputer::powerShell;
// Argument lists are compared exactly against the recorded calls, so their order and spelling must
// match what the service passes to wsl.exe.
const QStringList statusArguments{"--status"};
const QStringList listArguments{"--list", "--quiet"};
const QStringList plainInstall{"--install", "--no-distribution"};
const QStringList webInstall{"--install", "--no-distribution", "--web-download"};
const QStringList update{"--update"};

// The service's progress lines are compared as exact strings, so any change to their wording must
// be mirrored here.
const QString checking = QString::fromUtf8("Prüfe WSL2-Backend...");
const QString ready = "WSL2-Backend ist bereit.";
const QString installing = QString::fromUtf8(
    "WSL2-Backend fehlt oder ist unvollständig. Installiere WSL2 ohne Linux-Distribution "
    "(kann Administratorrechte / UAC erfordern)...");
const QString manualInstall = QString::fromUtf8(
    "WSL2 konnte nicht automatisch eingerichtet werden. Bitte in einer Administrator-PowerShell "
    "\"wsl --install --no-distribution\" ausführen, neu starten und erneut versuchen.");
const QString elevating = "Versuche WSL2-Installation mit Administratorrechten (UAC)...";
const QString uacRefused =
    QString::fromUtf8("UAC wurde abgebrochen – WSL2 konnte nicht installiert werden.");

// Builds UTF-16LE bytes the way wsl.exe writes them: an optional FF FE mark, then the low byte and
// the high byte of each unit, so "A" without a mark gives 41 00.
QByteArray utf16(const QString &text, bool byteOrderMark = true)
{
    QByteArray bytes = byteOrderMark ? QByteArray("\xFF\xFE", 2) : QByteArray();
    for (const QChar unit : text) {
        bytes.append(char(unit.unicode() & 0xFF));
        bytes.append(char(unit.unicode() >> 8));
    }
    return bytes;
}

// What wsl.exe says when the backend runs: exit 0, no phrase of the classifier.
const ScriptedProcess statusReady{.standardOutput = utf16("Standardversion: 2\r\n")};
// A status without any phrase that failed: the list run decides.
const ScriptedProcess vague{.exitCode = 1, .standardOutput = utf16("Fehler.\r\n")};
// Exit 1 together with the not-installed phrase, so the status run alone yields notInstalled and
// no list run follows.
const ScriptedProcess missing{.exitCode = 1,
                              .standardOutput = utf16("WSL is not installed.\r\n")};

// Extends the Windows test computer with a service wired to its fake runner, file system,
// environment and clock, plus a log of every line the service emits.
struct Computer : WindowsTestComputer
{
    // Declared after the base members it receives, so the runner, file system, environment and
    // clock already exist when the service is built.
    WslShellService wsl{runner, fileSystem, environment, clock};
    QStringList lines;

    Computer() { fileSystem.addFile(wslExe); }

    // Adds exactly one expectation for wsl.exe with these exact arguments, so a command the
    // service runs twice needs two calls here.
    void wslAnswers(const QStringList &arguments, ScriptedProcess reply)
    {
        runner.expect(wslExe, arguments).reply(std::move(reply));
    }
    // The status run and the list run both fail without a phrase.
    void probeUnknown()
    {
        wslAnswers(statusArguments, vague);
        wslAnswers(listArguments, vague);
    }
    // Every line the service emits is appended to lines, and runMovingClock advances the fake
    // clock so the service's pauses and timeouts finish without real waiting.
    bool ensure()
    {
        const auto onLine = [this](const QString &line) { lines << line; };
        return runMovingClock(clock, wsl.ensureWsl2BackendReady(onLine));
    }
    // Only wsl.exe calls are listed, in call order, which leaves where and PowerShell calls out of
    // the comparison.
    QList<QStringList> wslCalls() const
    {
        QList<QStringList> calls;
        for (const FakeProcessRunner::Call &call : callsOf(wslExe))
            calls << call.command.arguments;
        return calls;
    }
};

} // namespace

class WslShellServiceTest : public QObject
{
    Q_OBJECT
private slots:
    // Rows cover empty input, UTF-16LE with and without a mark, truncation at a zero unit, an odd
    // trailing byte, and UTF-8 with invalid bytes or a UTF-8 mark.
    void decodesWslOutput_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << QByteArray() << QString();
        QTest::newRow("UTF-16LE with mark") << utf16(QString::fromUtf8("Standardverteilung: ü"))
                                            << QString::fromUtf8("Standardverteilung: ü");
        // With no mark, the interleaved zero bytes of ASCII text are what mark the input as
        // UTF-16LE.
        QTest::newRow("UTF-16LE without mark, told by its zero bytes")
            << utf16("Default Version: 2", false) << "Default Version: 2";
        // The two zero bytes after "ready" form one zero UTF-16 unit, so the x and y units after
        // it never reach the text.
        QTest::newRow("ends at the first zero unit")
            << utf16("ready", false) + QByteArray("\0\0x\0y\0", 6) << "ready";
        // utf16("ab") gives six bytes and the extra "c" makes seven; the unpaired seventh byte is
        // dropped.
        QTest::newRow("odd last byte left out") << utf16("ab") + QByteArray("c") << "ab";
        QTest::newRow("UTF-8") << QByteArray("Neustart erforderlich: \xC3\xBC")
                               << QString::fromUtf8("Neustart erforderlich: ü");
        // The invalid FF byte becomes U+FFFD, the Unicode replacement character, while the bytes
        // around it decode normally.
        QTest::newRow("malformed UTF-8 replaced")
            << QByteArray("a\xFF" "b") << QString::fromUtf8("a\xEF\xBF\xBD" "b");
        QTest::newRow("UTF-8 mark dropped") << QByteArray("\xEF\xBB\xBFok") << "ok";
    }
    void decodesWslOutput()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(decodeWslOutput(bytes), text);
    }

    // Rows show that a known phrase in either stream outranks the exit code, that without a phrase
    // exit 0 means ready and any other exit code means unknown, and that matching ignores case.
    void classifies_data()
    {
        QTest::addColumn<qint64>("exitCode");
        QTest::addColumn<QString>("standardError");
        QTest::addColumn<QString>("standardOutput");
        QTest::addColumn<WslBackendStatus>("expected");
        const auto row = [](const char *name, qint64 code, const char *error, const char *output,
                            WslBackendStatus expected) {
            QTest::newRow(name) << code << QString::fromUtf8(error) << QString::fromUtf8(output)
                                << expected;
        };
        using S = WslBackendStatus;
        row("exit 0 without phrase", 0, "", "Default Version: 2", S::ready);
        row("exit 1 without phrase", 1, "", "Something odd", S::unknown);
        // When both appear, the not-installed phrase wins over the reboot phrase, even with exit
        // 0.
        row("missing before reboot", 0, "A reboot is pending", "WSL is NOT installed", S::notInstalled);
        row("German missing", 1, "", "Das Feature ist nicht installiert.", S::notInstalled);
        row("optional component code", 1, "Wsl/WSL_E_WSL_OPTIONAL_COMPONENT_REQUIRED", "",
            S::notInstalled);
        // Distribution-not-found alone stays unknown; it counts as not installed only when the
        // output also points to wsl --install.
        row("no distribution without install", 1, "WSL_E_WSLDISTRIBUTIONNOTFOUND", "", S::unknown);
        row("no distribution with install", 1, "WSL_E_WSLDISTRIBUTIONNOTFOUND",
            "Use wsl --install", S::notInstalled);
        row("enable the optional component", 1, "",
            "Please enable the Optional Component first.", S::notInstalled);
        row("German optional component", 1, "", "Aktivieren Sie die optionale Komponente.",
            S::notInstalled);
        row("requires a reboot", 0, "", "The operation requires a reboot.", S::needsReboot);
        row("Rebooting by the word's start", 0, "", "Rebooting now", S::needsReboot);
        // These rows show where the reboot phrases must begin: "prereboot" and "Neustarts" do not
        // match, while "Rebooting" and "Neustart" as a separate word do.
        row("no word start before reboot", 0, "", "prereboot hook", S::ready);
        row("Neustarts alone is no word", 0, "", "Neustarts", S::ready);
        row("Neustart as a word", 1, "", "Ein Neustart steht aus", S::needsReboot);
        row("neu starten", 0, "", "Bitte den PC neu starten", S::needsReboot);
        row("computer must be restarted", 0, "The computer must be restarted.", "", S::needsReboot);
        row("German restart phrase", 1, "", "Sie müssen den Computer neu starten", S::needsReboot);
    }
    void classifies()
    {
        QFETCH(qint64, exitCode);
        QFETCH(QString, standardError);
        QFETCH(QString, standardOutput);
        QFETCH(WslBackendStatus, expected);
        QCOMPARE(WslShellService::classifyWslOutput(exitCode, standardError, standardOutput),
                 expected);
    }

    // The status run decides whenever it yields a known status; only an unknown status leads to a
    // list run, and a working list run then means ready.
    void probes_data()
    {
        QTest::addColumn<ScriptedProcess>("status");
        QTest::addColumn<bool>("listAsked");
        QTest::addColumn<ScriptedProcess>("list");
        QTest::addColumn<WslBackendStatus>("expected");
        using S = WslBackendStatus;
        // When listAsked is false, the list column is an unused empty placeholder and no list
        // expectation is queued.
        QTest::newRow("status says ready") << statusReady << false << ScriptedProcess{} << S::ready;
        QTest::newRow("status says missing without a mark")
            << ScriptedProcess{.exitCode = 1,
                               .standardOutput = utf16("WSL is not installed", false)}
            << false << ScriptedProcess{} << S::notInstalled;
        QTest::newRow("status says reboot on standard error")
            << ScriptedProcess{.standardError = utf16("A system reboot is required")} << false
            << ScriptedProcess{} << S::needsReboot;
        QTest::newRow("vague status, list works")
            << vague << true << ScriptedProcess{.standardOutput = utf16("docker-desktop\r\n")}
            << S::ready;
        QTest::newRow("vague status, list fails") << vague << true << vague << S::unknown;
        // A 601 s delay runs past the 600 s timeout checked at the end of probes, so the status
        // run counts as unknown and the list reply decides.
        QTest::newRow("status times out, list decides")
            << ScriptedProcess{.delay = 601s} << true << missing << S::notInstalled;
        QTest::newRow("neither starts")
            << ScriptedProcess{.outcome = ProcessOutcome::FailedToStart} << true
            << ScriptedProcess{.outcome = ProcessOutcome::FailedToStart} << S::unknown;
        QTest::newRow("list times out too")
            << ScriptedProcess{.delay = 601s} << true << ScriptedProcess{.delay = 601s}
            << S::unknown;
    }
    // Checks the probe result, that status and optional list are the only wsl.exe calls and in
    // that order, and that each call carries a 600 s timeout.
    void probes()
    {
        QFETCH(ScriptedProcess, status);
        QFETCH(bool, listAsked);
        QFETCH(ScriptedProcess, list);
        QFETCH(WslBackendStatus, expected);
        Computer computer;
        computer.wslAnswers(statusArguments, status);
        if (listAsked)
            computer.wslAnswers(listArguments, list);
        QCOMPARE(runMovingClock(computer.clock, computer.wsl.probeWslBackendStatus()), expected);
        QList<QStringList> calls{statusArguments};
        if (listAsked)
            calls << listArguments;
        QCOMPARE(computer.wslCalls(), calls);
        // Loops over every call the runner recorded, not only wsl.exe calls, so any other process
        // started during a probe must carry the same timeout.
        for (const FakeProcessRunner::Call &call : computer.runner.calls())
            QCOMPARE(call.command.timeout, std::optional<std::chrono::milliseconds>(600s));
    }

    // The first where line is trimmed and used, and later lines are ignored; when where finds
    // nothing, probing yields notInstalled and ensure stops at once.
    void resolvesWslThroughWhere()
    {
        Computer computer;
        computer.fileSystem.remove(wslExe);
        computer.runner.expect("where", {"wsl.exe"})
            .reply({.standardOutput = "  D:\\Windows\\System32\\wsl.exe\r\nC:\\other\\wsl.exe\r\n"});
        QCOMPARE(runTask(computer.wsl.resolveWslExecutable()),
                 std::optional<QString>("D:\\Windows\\System32\\wsl.exe"));

        Computer nowhere;
        nowhere.fileSystem.remove(wslExe);
        nowhere.whereFindsNothing("wsl.exe");
        QCOMPARE(runTask(nowhere.wsl.resolveWslExecutable()), std::nullopt);
        // Calling the probe directly emits nothing, since only ensure reports through the line
        // callback.
        QCOMPARE(runTask(nowhere.wsl.probeWslBackendStatus()), WslBackendStatus::notInstalled);
        QVERIFY(nowhere.lines.isEmpty());
        // Ensure emits the not-found line alone, without the checking line that precedes every
        // other flow.
        const bool found = nowhere.ensure();
        QVERIFY(!found);
        QCOMPARE(nowhere.lines, QStringList{"wsl.exe wurde nicht gefunden."});
    }

    // A ready status makes ensure return true after a single status call and exactly the checking
    // and ready lines.
    void readyAtOnce()
    {
        Computer computer;
        computer.wslAnswers(statusArguments, statusReady);
        QVERIFY(computer.ensure());
        QCOMPARE(computer.lines, (QStringList{checking, ready}));
    }

    // A reboot found before any install stops ensure with false after the status call alone, so no
    // install is attempted.
    void rebootPendingBeforeInstalling()
    {
        Computer computer;
        computer.wslAnswers(statusArguments, {.standardOutput = utf16("Pending reboot")});
        QVERIFY(!computer.ensure());
        QCOMPARE(computer.lines.size(), 2);
        QVERIFY(computer.lines.last().startsWith(
            QString::fromUtf8("WSL2 ist installiert, benötigt aber einen Windows-Neustart.")));
        QCOMPARE(computer.wslCalls(), QList<QStringList>{statusArguments});
    }

    // After an install that exits 0, a missing result from the next probe goes on to polling
    // instead of failing; each poll that is not ready adds one numbered wait line, and the
    // install's output is echoed trimmed, with blank lines dropped.
    void installsThenPollsUntilReady()
    {
        Computer computer;
        computer.wslAnswers(statusArguments, missing);
        computer.wslAnswers(plainInstall,
                            {.standardOutput = utf16("Installing: WSL\r\n\r\n  Done.  \r\n")});
        // Right after the install the backend may still read as missing; polling decides.
        computer.wslAnswers(statusArguments, missing);
        computer.probeUnknown();
        computer.wslAnswers(statusArguments, statusReady);
        QVERIFY(computer.ensure());
        QCOMPARE(computer.lines,
                 (QStringList{checking, installing, "Starte: wsl --install --no-distribution",
                              "Installing: WSL", "Done.", "Warte auf WSL2-Backend... (1/90)",
                              ready}));
        // Calls after the install are the follow-up probe (missing), one poll reading unknown
        // through both runs, and a poll that reads ready.
        QCOMPARE(computer.wslCalls(),
                 (QList<QStringList>{statusArguments, plainInstall, statusArguments,
                                     statusArguments, listArguments, statusArguments}));
        // An expectation left unused would mean the service stopped probing earlier than the
        // script assumes.
        QCOMPARE(computer.runner.unconsumedExpectations(), QStringList());
    }

    // The plain install has a 900 s timeout, so a 901 s delay makes it time out; the failure is
    // reported and the web-download attempt runs next. lines.mid(2) skips the checking and
    // installing lines.
    void aTimedOutAttemptGoesOnWithTheWebDownload()
    {
        Computer computer;
        computer.wslAnswers(statusArguments, missing);
        computer.wslAnswers(plainInstall, {.delay = 901s});
        computer.wslAnswers(webInstall, {});
        computer.wslAnswers(statusArguments, statusReady);
        computer.wslAnswers(statusArguments, statusReady);
        QVERIFY(computer.ensure());
        QCOMPARE(computer.lines.mid(2),
                 (QStringList{"Starte: wsl --install --no-distribution",
                              QString::fromUtf8("WSL-Installationsversuch fehlgeschlagen: "
                                                "Zeitlimit von 900 Sekunden überschritten."),
                              "Starte: wsl --install --no-distribution --web-download", ready}));
        const QList<FakeProcessRunner::Call> calls = computer.callsOf(wslExe);
        QCOMPARE(calls.at(1).command.timeout, std::optional<std::chrono::milliseconds>(900s));
        // The timed-out install is started with LeaveRunning, so the fake records that policy
        // rather than a kill.
        QCOMPARE(calls.at(1).command.onTimeout, quorrel::core::TimeoutPolicy::LeaveRunning);
    }

    // A reboot phrase in an attempt's own output ends ensure with false right away, with no probe
    // and no further attempts after it.
    void rebootAfterAnAttempt()
    {
        Computer computer;
        computer.wslAnswers(statusArguments, missing);
        computer.wslAnswers(plainInstall, {.exitCode = 1});
        computer.wslAnswers(webInstall,
                            {.standardOutput = utf16("The requested operation requires a reboot.")});
        QVERIFY(!computer.ensure());
        QCOMPARE(computer.lines.last(),
                 QString::fromUtf8("WSL2-Installation erfordert einen Windows-Neustart. Bitte neu "
                                   "starten und Docker danach erneut installieren."));
        QCOMPARE(computer.wslCalls(), (QList<QStringList>{statusArguments, plainInstall, webInstall}));
    }

    // Attempts run as plain install, web download, update, then elevated PowerShell; a failure to
    // start reports its error text, exit 1 leaves no line, and exit 1223 is reported as a refused
    // UAC prompt followed by the manual-install line.
    void refusedUacEndsWithTheUacLine()
    {
        Computer computer;
        computer.fileSystem.addFile(powerShell);
        computer.wslAnswers(statusArguments, missing);
        computer.wslAnswers(plainInstall, {.exitCode = 1});
        computer.wslAnswers(webInstall, {.outcome = ProcessOutcome::FailedToStart,
                                         .errorText = "The system cannot find the file"});
        computer.wslAnswers(update, {.exitCode = 4294967295});
        computer.runner.expect(powerShell, FakeProcessRunner::anyArguments())
            .reply({.exitCode = 1223});
        QVERIFY(!computer.ensure());
        QCOMPARE(computer.lines.mid(2),
                 (QStringList{"Starte: wsl --install --no-distribution",
                              "Starte: wsl --install --no-distribution --web-download",
                              "WSL-Installationsversuch fehlgeschlagen: The system cannot find "
                              "the file",
                              "Starte: wsl --update", elevating, uacRefused, manualInstall}));
        const QStringList arguments = computer.callsOf(powerShell).value(0).command.arguments;
        // PowerShell runs with -NoProfile and -Command, and the service's own elevated command
        // text is the third argument.
        QCOMPARE(arguments.mid(0, 2), (QStringList{"-NoProfile", "-Command"}));
        QCOMPARE(arguments.value(2), WslShellService::elevatedInstallCommand());
    }

    // PowerShell only gives 1223 when the refused elevation is caught; a command that went on
    // to read the log would end with Get-Content's code instead.
    void elevatedCommandCatchesTheRefusal()
    {
        // Checks the command's layout: only the elevated Start-Process sits inside try, a refusal
        // exits with 1223 from catch, the status is written to a log file after that, and the log
        // is read at the end so its text becomes the process output.
        const QString command = WslShellService::elevatedInstallCommand();
        const qsizetype tryAt = command.indexOf("try {");
        const qsizetype startAt = command.indexOf("Start-Process -FilePath wsl.exe");
        const qsizetype catchAt = command.indexOf("} catch { exit 1223 }");
        const qsizetype statusAt = command.indexOf("wsl.exe --status *>&1 | Out-File");
        QVERIFY(tryAt >= 0);
        QVERIFY(tryAt < startAt);
        QVERIFY(startAt < catchAt);
        QVERIFY(catchAt < statusAt);
        QVERIFY(command.contains("-ArgumentList '--install','--no-distribution' -Verb RunAs -Wait"));
        // The log path is joined from TEMP and a new GUID, so each run writes its own file.
        QVERIFY(command.startsWith("$p = Join-Path $env:TEMP ('zv-wsl-install-' + "
                                   "[guid]::NewGuid() + '.log');"));
        QVERIFY(command.endsWith("Get-Content -Raw $p"));
    }

    // Rows cover PowerShell found at its usual path or through where, and what the elevated output
    // leads to: ready directly, a probe after a vague answer, a reboot, or a timeout.
    void elevatedOutcomes_data()
    {
        QTest::addColumn<bool>("powerShellAtItsPlace");
        QTest::addColumn<ScriptedProcess>("elevated");
        QTest::addColumn<bool>("probedAfter");
        QTest::addColumn<QStringList>("elevatedLines");
        QTest::addColumn<bool>("readyInTheEnd");
        QTest::newRow("status printed as ready, found through where")
            << false << ScriptedProcess{.standardOutput = "Standardversion: 2\r\n"} << false
            << QStringList{"Standardversion: 2", ready} << true;
        QTest::newRow("vague answer, the probe decides")
            << true << ScriptedProcess{.exitCode = 5} << true << QStringList{ready} << true;
        QTest::newRow("reboot printed")
            << true << ScriptedProcess{.standardOutput = utf16("Neustart erforderlich")} << false
            << QStringList{"Neustart erforderlich",
                           QString::fromUtf8("WSL2-Installation erfordert einen Windows-Neustart. "
                                             "Bitte neu starten und Docker danach erneut "
                                             "installieren.")}
            << false;
        // The elevated run has the same 900 s limit as the attempts, so 901 s ends it with a
        // timeout line and then the manual-install line.
        QTest::newRow("times out")
            << true << ScriptedProcess{.delay = 901s} << false
            << QStringList{QString::fromUtf8("Elevated WSL-Install fehlgeschlagen: Zeitlimit von "
                                             "900 Sekunden überschritten."),
                           manualInstall}
            << false;
    }
    void elevatedOutcomes()
    {
        QFETCH(bool, powerShellAtItsPlace);
        QFETCH(ScriptedProcess, elevated);
        QFETCH(bool, probedAfter);
        QFETCH(QStringList, elevatedLines);
        QFETCH(bool, readyInTheEnd);
        Computer computer;
        QString shell = powerShell;
        // The fixture adds only wsl.exe to the file system, so without this the service has to
        // look PowerShell up through where.
        if (powerShellAtItsPlace) {
            computer.fileSystem.addFile(powerShell);
        } else {
            shell = "D:\\PS\\powershell.exe";
            computer.runner.expect("where", {"powershell"}).reply({.standardOutput = "D:\\PS\\powershell.exe\r\n"});
        }
        computer.wslAnswers(statusArguments, missing);
        computer.wslAnswers(plainInstall, {.exitCode = 1});
        computer.wslAnswers(webInstall, {.exitCode = 1});
        computer.wslAnswers(update, {.exitCode = 1});
        // Any arguments are accepted here; the command text itself is checked in
        // refusedUacEndsWithTheUacLine.
        computer.runner.expect(shell, FakeProcessRunner::anyArguments()).reply(elevated);
        if (probedAfter)
            computer.wslAnswers(statusArguments, statusReady);
        if (readyInTheEnd)
            computer.wslAnswers(statusArguments, statusReady);
        QCOMPARE(computer.ensure(), readyInTheEnd);
        // The checking line always comes first, so the elevating line must have an index above
        // zero.
        const qsizetype elevatingAt = computer.lines.indexOf(elevating);
        QVERIFY(elevatingAt > 0);
        QCOMPARE(computer.lines.mid(elevatingAt + 1), elevatedLines);
        QCOMPARE(computer.runner.unconsumedExpectations(), QStringList());
    }

    // With PowerShell neither at its usual path nor found by where, the manual-install line
    // directly follows the elevating line.
    void noPowerShellMeansManualInstall()
    {
        Computer computer;
        computer.whereFindsNothing("powershell");
        computer.wslAnswers(statusArguments, missing);
        computer.wslAnswers(plainInstall, {.exitCode = 1});
        computer.wslAnswers(webInstall, {.exitCode = 1});
        computer.wslAnswers(update, {.exitCode = 1});
        QVERIFY(!computer.ensure());
        QCOMPARE(computer.lines.mid(computer.lines.size() - 2),
                 (QStringList{elevating, manualInstall}));
    }

    // Polling that never reaches ready gives up after 90 wait lines with a timeout message, and
    // the clock checks pin down every pause.
    void pollsNinetyTimesFourSecondsApart()
    {
        Computer computer;
        computer.wslAnswers(statusArguments, missing);
        computer.wslAnswers(plainInstall, {});
        computer.wslAnswers(statusArguments, missing);
        // Repeating expectations answer every later status and list call with the vague reply, so
        // each poll reads unknown until the limit is reached.
        computer.runner.expect(wslExe, statusArguments).repeatedly().reply(vague);
        computer.runner.expect(wslExe, listArguments).repeatedly().reply(vague);
        QList<QDateTime> waitedAt;
        // The wait lines' timestamps are taken from the fake clock as they are emitted, to measure
        // the spacing between polls.
        const auto onLine = [&](const QString &line) {
            computer.lines << line;
            if (line.startsWith("Warte auf WSL2-Backend"))
                waitedAt << computer.clock.now();
        };
        const QDateTime start = computer.clock.now();
        QVERIFY(!runMovingClock(computer.clock, computer.wsl.ensureWsl2BackendReady(onLine)));
        QCOMPARE(waitedAt.size(), 90);
        QCOMPARE(computer.lines.at(computer.lines.size() - 2),
                 "Warte auf WSL2-Backend... (90/90)");
        QCOMPARE(computer.lines.last(),
                 QString::fromUtf8("WSL2-Backend wurde nicht rechtzeitig bereit. Falls ein "
                                   "Neustart aussteht: Windows neu starten und erneut versuchen. "
                                   "Sonst \"wsl --status\" prüfen."));
        // The install's pause of 2 s before its probe, then 4 s between polls, the last included.
        QCOMPARE(start.secsTo(waitedAt.first()), 2);
        for (qsizetype i = 1; i < waitedAt.size(); ++i)
            QCOMPARE(waitedAt.at(i - 1).secsTo(waitedAt.at(i)), 4);
        QCOMPARE(waitedAt.last().secsTo(computer.clock.now()), 4);
    }

    // A reboot status found while polling ends ensure at once, with its own message different from
    // the reboot messages given before or after an attempt.
    void rebootWhilePolling()
    {
        Computer computer;
        computer.wslAnswers(statusArguments, missing);
        computer.wslAnswers(plainInstall, {});
        computer.wslAnswers(statusArguments, missing);
        computer.probeUnknown();
        computer.wslAnswers(statusArguments, {.standardOutput = utf16("Rebooting required")});
        QVERIFY(!computer.ensure());
        QCOMPARE(computer.lines.mid(computer.lines.size() - 2),
                 (QStringList{"Warte auf WSL2-Backend... (1/90)",
                              "WSL2 wartet auf einen Windows-Neustart. Bitte neu starten und "
                              "Docker erneut installieren."}));
    }
};

// The tests need no GUI, and including the moc file is required because the Q_OBJECT test class is
// defined in this cpp file.
QTEST_GUILESS_MAIN(WslShellServiceTest)
#include "tst_wsl_shell_service.moc"
