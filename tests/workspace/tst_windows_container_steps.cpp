/*
 * Tests WindowsContainerSteps, the steps that make sure WSL and Docker Desktop are ready and that
 * the code-server image can be pulled and run. A WindowsTestComputer supplies a fake process
 * runner, file system, environment and clock in place of the real machine. Computer wires the
 * resolver, the Docker service, the inspectors, the Docker Desktop setup and the WSL service into
 * one WindowsContainerSteps. Each test scripts process replies with runner.expect and runs a step
 * to its end through runMovingClock. It then checks the exit code, the reported lines with their
 * clock times, and the recorded calls.
 */
#include "workspace/windows_container_steps.h"

#include "workspace/code_server_docker.h"
#include "workspace/executable_resolver.h"
#include "workspace/tool_checks.h"
#include "workspace/windows_docker_desktop_setup.h"
#include "workspace/wsl_shell_service.h"

#include "support/coro_test.h"
#include "support/manual_clock_run.h"
#include "support/windows_test_computer.h"

#include <QDateTime>
#include <QTest>

using namespace quorrel::workspace;
using namespace std::chrono_literals;
using quorrel::core::ProcessOutcome;
using quorrel::test::FakeProcessRunner;
using quorrel::test::runMovingClock;
using quorrel::test::ScriptedProcess;
using quorrel::test::WindowsTestComputer;

// Registers ScriptedProcess so it can be used as a QTest data column.
Q_DECLARE_METATYPE(quorrel::test::ScriptedProcess)

namespace {

const QString dockerExe = "C:\\Program Files\\Docker\\Docker\\resources\\bin\\docker.exe";
const QString dockerDesktopExe = "C:\\Program Files\\Docker\\Docker\\Docker Desktop.exe";
const QString settingsFile = "C:\\Users\\dev\\AppData\\Roaming\\Docker\\settings-store.json";
const QString wslExe = "C:\\Windows\\System32\\wsl.exe";
const QString powerShell = WindowsTestComputer::powerShell;
// The daemon check. A zero exit counts as an answering daemon, and exit 1 as one not answering
// yet.
const QStringList dockerInfo{"info", "--format", "{{.ServerVersion}}"};
const QStringList pullArguments{"pull", "codercom/code-server:latest"};
const QStringList versionRun{"run", "--rm", "codercom/code-server:latest", "--version"};

const QString dockerReady = "Docker ist bereit.";
const QString startingDocker =
    QString::fromUtf8("Starte Docker Desktop und warte, bis die Engine läuft.");
const QString confirmHint = QString::fromUtf8(
    "Warte auf Docker Desktop. Falls ein Fenster mit Lizenz, WSL oder einer anderen Bestätigung "
    "offen ist, bitte dort abschließen.");
const QString notAnswering = QString::fromUtf8(
    "Docker Desktop wurde gestartet, antwortet aber noch nicht. Bitte Initialisierung in Docker "
    "Desktop abschließen und erneut versuchen.");
const QString notVerified = "Code-Server Docker-Image konnte nicht verifiziert werden.";

// One reported line with its optional action and the fake clock time it arrived at, which the
// tests use to measure waits.
struct Line
{
    QString text;
    std::optional<QString> action;
    QDateTime at;
};

struct Computer : WindowsTestComputer
{
    // Members are built in declaration order, so the resolver and docker service exist before the
    // inspectors, and every service exists before steps, which is given all of them.
    ExecutableResolver resolver{runner, fileSystem, environment, clock,
                                ExecutableSearchRules::Windows};
    CodeServerDockerService docker{runner, fileSystem, environment, clock,
                                   ExecutableSearchRules::Windows};
    ToolInspectors inspectors{resolver, docker, fileSystem, environment};
    WindowsDockerDesktopSetup dockerDesktop{fileSystem, environment, runner, clock};
    WslShellService wsl{runner, fileSystem, environment, clock};
    WindowsContainerSteps steps{wsl, dockerDesktop, docker, inspectors, environment, clock};
    QList<Line> lines;

    // Docker Desktop with its command-line tool and Windows PowerShell to focus it with.
    void installDockerDesktop()
    {
        fileSystem.addFile(dockerExe);
        fileSystem.addFile(dockerDesktopExe);
        fileSystem.addFile(powerShell);
        // PowerShell answers any arguments, any number of times, with an empty reply, so focusing
        // calls never run out of expectations.
        runner.expect(powerShell, FakeProcessRunner::anyArguments()).repeatedly().reply({});
    }
    // The daemon fails this many times, then answers every time.
    void daemonAnswersAfter(int failures)
    {
        // Expectations are consumed in order. With failures = 3, three checks fail and the fourth
        // and every later one reports version 27.3.1.
        for (int i = 0; i < failures; ++i)
            runner.expect(dockerExe, dockerInfo).reply({.exitCode = 1});
        runner.expect(dockerExe, dockerInfo).repeatedly().reply({.standardOutput = "27.3.1\n"});
    }
    qint64 ensureDocker()
    {
        // Each line is stamped with clock.now(), so tests can measure the time between lines.
        const auto onLine = [this](const QString &text, const std::optional<QString> &action) {
            lines.append({text, action, clock.now()});
        };
        return runMovingClock(clock, steps.runWindowsDockerEnsureStep(onLine));
    }
    QStringList texts() const
    {
        QStringList texts;
        for (const Line &line : lines)
            texts << line.text;
        return texts;
    }
    int hints() const
    {
        int count = 0;
        for (const Line &line : lines)
            count += line.text == confirmHint ? 1 : 0;
        return count;
    }
    int detachedStarts() const
    {
        int count = 0;
        for (const FakeProcessRunner::Call &call : runner.calls())
            count += call.kind == FakeProcessRunner::CallKind::StartDetached ? 1 : 0;
        return count;
    }
};

} // namespace

class WindowsContainerStepsTest : public QObject
{
    Q_OBJECT
private slots:
    void wslStepGivesZeroOnlyWhenReady_data()
    {
        QTest::addColumn<bool>("wslThere");
        QTest::addColumn<ScriptedProcess>("status");
        QTest::addColumn<qint64>("exitCode");
        QTest::newRow("ready")
            << true << ScriptedProcess{.standardOutput = "Default Version: 2"} << qint64(0);
        QTest::newRow("reboot pending")
            << true << ScriptedProcess{.standardOutput = "Pending reboot"} << qint64(1);
        QTest::newRow("no wsl.exe") << false << ScriptedProcess{} << qint64(1);
    }
    void wslStepGivesZeroOnlyWhenReady()
    {
        QFETCH(bool, wslThere);
        QFETCH(ScriptedProcess, status);
        QFETCH(qint64, exitCode);
        Computer computer;
        if (wslThere) {
            computer.fileSystem.addFile(wslExe);
            computer.runner.expect(wslExe, {"--status"}).reply(status);
        } else {
            computer.whereFindsNothing("wsl.exe");
        }
        QStringList lines;
        const auto onLine = [&lines](const QString &line) { lines << line; };
        // Only a ready WSL status gives 0. A pending reboot or a missing wsl.exe gives 1, and
        // every case reports at least one line.
        QCOMPARE(runMovingClock(computer.clock, computer.steps.runWindowsWslEnsureStep(onLine)),
                 exitCode);
        QVERIFY(!lines.isEmpty());
    }

    void dockerReadyAtOnceAfterTheMerge()
    {
        Computer computer;
        computer.installDockerDesktop();
        computer.daemonAnswersAfter(0);
        QCOMPARE(computer.ensureDocker(), 0);
        // A daemon that answers at once gives a single line with no action, and Docker Desktop is
        // not started.
        QCOMPARE(computer.texts(), QStringList{dockerReady});
        QVERIFY(!computer.lines.first().action);
        QCOMPARE(computer.detachedStarts(), 0);
        // Even without a start, the step writes DisplayedOnboarding into the Docker Desktop
        // settings file.
        QVERIFY(computer.fileSystem.readFile(settingsFile).contains("\"DisplayedOnboarding\": true"));
    }

    void dockerDesktopStartingSlowly_data()
    {
        QTest::addColumn<int>("failures"); // the check before the start included
        QTest::addColumn<int>("hints");
        // With polls 3 s apart, 3 failures means an answer at 6 s, before the hint, and 6 failures
        // means 15 s, after it.
        QTest::newRow("answers at the first poll") << 1 << 0;
        QTest::newRow("answers 6 s into the wait") << 3 << 0;
        QTest::newRow("answers 15 s into the wait") << 6 << 1;
        QTest::newRow("answers after two minutes") << 41 << 1;
    }
    void dockerDesktopStartingSlowly()
    {
        QFETCH(int, failures);
        QFETCH(int, hints);
        Computer computer;
        computer.installDockerDesktop();
        computer.daemonAnswersAfter(failures);
        // Docker Desktop.exe is expected to be started once, without arguments.
        computer.runner.expect(dockerDesktopExe, QStringList{}).reply({});
        QCOMPARE(computer.ensureDocker(), 0);
        QCOMPARE(computer.texts().first(), startingDocker);
        QCOMPARE(computer.texts().last(), dockerReady);
        // Two lines, starting and ready, plus the hint when the wait ran past it.
        QCOMPARE(computer.lines.size(), 2 + hints);
        QCOMPARE(computer.hints(), hints);
        QCOMPARE(computer.detachedStarts(), 1);
        // Focused once after the start, and once more with the hint.
        QCOMPARE(computer.callsOf(powerShell).size(), 1 + hints);
        // Polls come 3 s apart: the daemon's answer tells how long the wait took.
        const QDateTime started = computer.lines.first().at;
        // The first failing check comes before the start and is not a poll, so the wait is 3 ×
        // (failures − 1). For example, 41 failures give 120 s.
        QCOMPARE(started.secsTo(computer.lines.last().at), 3 * (failures - 1));
        if (hints == 1) {
            const Line &hint = computer.lines.at(1);
            QCOMPARE(hint.action, std::optional<QString>("docker-desktop-confirm"));
            const qint64 after = started.secsTo(hint.at);
            // The hint arrives at the first poll at or after 8 s, so within one 3 s interval of
            // it.
            QVERIFY2(after >= 8 && after < 8 + 3, qPrintable(QString::number(after)));
        }
    }

    void dockerDesktopNeverAnswers()
    {
        Computer computer;
        computer.installDockerDesktop();
        computer.runner.expect(dockerExe, dockerInfo).repeatedly().reply({.exitCode = 1});
        computer.runner.expect(dockerDesktopExe, QStringList{}).reply({});
        // A daemon that never answers ends with 1 after about 300 s. The final line carries the
        // same confirm action as the hint.
        QCOMPARE(computer.ensureDocker(), 1);
        QCOMPARE(computer.hints(), 1);
        QCOMPARE(computer.texts().last(), notAnswering);
        QCOMPARE(computer.lines.last().action, std::optional<QString>("docker-desktop-confirm"));
        const qint64 waited = computer.lines.first().at.secsTo(computer.lines.last().at);
        QVERIFY2(waited >= 300 && waited < 300 + 3, qPrintable(QString::number(waited)));
    }

    void dockerDesktopThatDoesNotStart()
    {
        Computer computer;
        computer.installDockerDesktop();
        computer.daemonAnswersAfter(1);
        computer.runner.expect(dockerDesktopExe, QStringList{})
            .reply({.outcome = ProcessOutcome::FailedToStart});
        QCOMPARE(computer.ensureDocker(), 1);
        QCOMPARE(computer.texts(),
                 (QStringList{startingDocker, "Docker Desktop konnte nicht gestartet werden. "
                                              "Bitte manuell starten."}));
        QVERIFY(computer.callsOf(powerShell).isEmpty());
    }

    void withoutDockerDesktop_data()
    {
        QTest::addColumn<bool>("cli");
        QTest::addColumn<qint64>("exitCode");
        QTest::addColumn<QString>("line");
        // 127 when no docker executable is found at all. 1 when docker.exe exists but Docker
        // Desktop does not, since there is nothing to start.
        QTest::newRow("no Docker at all")
            << false << qint64(127) << "Docker CLI nicht gefunden. Bitte Docker Desktop installieren.";
        QTest::newRow("a command-line tool alone")
            << true << qint64(1)
            << QString::fromUtf8("Docker Desktop läuft nicht. Bitte Docker Desktop installieren "
                                 "und erneut versuchen.");
    }
    void withoutDockerDesktop()
    {
        QFETCH(bool, cli);
        QFETCH(qint64, exitCode);
        QFETCH(QString, line);
        Computer computer;
        if (cli) {
            computer.fileSystem.addFile(dockerExe);
            computer.runner.expect(dockerExe, dockerInfo).repeatedly().reply({.exitCode = 1});
        } else {
            computer.whereFindsNothing("docker");
        }
        QCOMPARE(computer.ensureDocker(), exitCode);
        QCOMPARE(computer.texts(), QStringList{line});
        QCOMPARE(computer.detachedStarts(), 0);
    }

    void imageStep_data()
    {
        QTest::addColumn<bool>("daemon");
        QTest::addColumn<ScriptedProcess>("pull");
        QTest::addColumn<bool>("versionAsked");
        QTest::addColumn<ScriptedProcess>("version");
        QTest::addColumn<qint64>("exitCode");
        QTest::addColumn<QString>("lastLine");
        // The first non-blank line of the version output, trimmed, is reported last. The leading
        // spaces and the x64 line are dropped.
        QTest::newRow("verified")
            << true << ScriptedProcess{} << true
            << ScriptedProcess{.standardOutput = "  4.96.4 8f2a1c0 with Code 1.96.4\nx64\n"}
            << qint64(0) << "4.96.4 8f2a1c0 with Code 1.96.4";
        QTest::newRow("pulled but no version")
            << true << ScriptedProcess{} << true << ScriptedProcess{.exitCode = 1} << qint64(1)
            << notVerified;
        // Output that is only blanks counts as no version.
        QTest::newRow("pulled but blank version")
            << true << ScriptedProcess{} << true << ScriptedProcess{.standardOutput = " \n\n"}
            << qint64(1) << notVerified;
        // A failed pull passes its exit code through and reports its stderr text, and the version
        // run is never made.
        QTest::newRow("pull failed")
            << true
            << ScriptedProcess{.exitCode = 18,
                               .standardError = "Error response from daemon: manifest unknown\n"}
            << false << ScriptedProcess{} << qint64(18)
            << "Error response from daemon: manifest unknown";
        // Without a daemon no pull is attempted, and the step gives 1.
        QTest::newRow("no daemon") << false << ScriptedProcess{} << false << ScriptedProcess{}
                                   << qint64(1)
                                   << QString::fromUtf8("Docker Desktop läuft nicht. Bitte Docker "
                                                        "Desktop starten.");
    }
    void imageStep()
    {
        QFETCH(bool, daemon);
        QFETCH(ScriptedProcess, pull);
        QFETCH(bool, versionAsked);
        QFETCH(ScriptedProcess, version);
        QFETCH(qint64, exitCode);
        QFETCH(QString, lastLine);
        Computer computer;
        computer.fileSystem.addFile(dockerExe);
        computer.runner.expect(dockerExe, dockerInfo)
            .repeatedly()
            .reply({.exitCode = daemon ? 0 : 1, .standardOutput = "27.3.1\n"});
        if (daemon)
            computer.runner.expect(dockerExe, pullArguments).reply(pull);
        if (versionAsked)
            computer.runner.expect(dockerExe, versionRun).reply(version);
        QStringList lines;
        const auto onLine = [&lines](const QString &line) { lines << line; };
        QCOMPARE(runMovingClock(computer.clock,
                                computer.steps.runWindowsCodeServerDockerPullStep(onLine)),
                 exitCode);
        QCOMPARE(lines.last(), lastLine);
        // Every scripted reply must be used, so a pull or version run that was expected but
        // skipped fails the row.
        QCOMPARE(computer.runner.unconsumedExpectations(), QStringList());
    }

    void noDockerForTheImage()
    {
        Computer computer;
        computer.whereFindsNothing("docker");
        QStringList lines;
        const auto onLine = [&lines](const QString &line) { lines << line; };
        QCOMPARE(runMovingClock(computer.clock,
                                computer.steps.runWindowsCodeServerDockerPullStep(onLine)),
                 127);
        // A missing docker gives 127 and this single line.
        QCOMPARE(lines, QStringList{"Docker CLI nicht gefunden."});
    }
};

QTEST_GUILESS_MAIN(WindowsContainerStepsTest)
#include "tst_windows_container_steps.moc"
