/*
 * Checks how WindowsDockerDesktopSetup handles the user's Docker Desktop settings JSON, the Docker
 * Desktop executable and its window. It should merge the first-run keys into the settings, leave
 * non-object, broken or already-merged files byte-for-byte alone, start the first executable
 * candidate that launches, and raise the window through a hidden PowerShell with a bounded wait.
 * Each test builds a Computer whose fake file system, environment, process runner and clock all
 * feed one setup object. So every test seeds the fakes first, then calls the setup, then inspects
 * file contents, write counts and recorded process calls.
 */
#include "workspace/windows_docker_desktop_setup.h"

#include "core/errors.h"
#include "support/coro_test.h"
#include "support/windows_test_computer.h"

#include <nlohmann/json.hpp>
#include <QTest>

using namespace quorrel::workspace;
using namespace std::chrono_literals;
using quorrel::test::FakeProcessRunner;
using quorrel::test::processEventsFor;
using quorrel::test::runTask;
using quorrel::test::WindowsTestComputer;

namespace {

// Path the setup derives from the fake profile's APPDATA; tests seed and read this exact file.
const QString settingsFile = "C:\\Users\\dev\\AppData\\Roaming\\Docker\\settings-store.json";
// Machine-wide install location; candidatesFollowTheEnvironment expects it before the per-user
// path.
const QString machineDockerDesktop = "C:\\Program Files\\Docker\\Docker\\Docker Desktop.exe";
const QString userDockerDesktop = "C:\\Users\\dev\\AppData\\Local\\Docker\\Docker Desktop.exe";
const QString powerShell = WindowsTestComputer::powerShell;

struct Computer : WindowsTestComputer
{
    // Built from the base class's fakes, which already exist because base members are constructed
    // before this one.
    WindowsDockerDesktopSetup setup{fileSystem, environment, runner, clock};
};

} // namespace

class WindowsDockerDesktopSetupTest : public QObject
{
    Q_OBJECT
private slots:
    // In every row DisplayedOnboarding ends up true, while EnableIntegrationWithDefaultWslDistro
    // is added only when absent.
    void mergesFirstRunSettings_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty") << QByteArray("{}")
                               << QByteArray(R"({"DisplayedOnboarding":true,)"
                                             R"("EnableIntegrationWithDefaultWslDistro":true})");
        // A lower-case key is set true where it stands, and the capitalised key is still appended
        // after it.
        QTest::newRow("old spelling is set too")
            << QByteArray(R"({"displayedOnboarding":false})")
            << QByteArray(R"({"displayedOnboarding":true,"DisplayedOnboarding":true,)"
                          R"("EnableIntegrationWithDefaultWslDistro":true})");
        QTest::newRow("user's integration choice stays")
            << QByteArray(R"({"EnableIntegrationWithDefaultWslDistro":false,"x":1})")
            << QByteArray(R"({"EnableIntegrationWithDefaultWslDistro":false,"x":1,)"
                          R"("DisplayedOnboarding":true})");
        // Existing keys keep their position and nested values pass through unchanged; new keys go
        // at the end.
        QTest::newRow("keys keep their place")
            << QByteArray(R"({"a":1,"DisplayedOnboarding":false,"b":[1,{"c":null}]})")
            << QByteArray(R"({"a":1,"DisplayedOnboarding":true,"b":[1,{"c":null}],)"
                          R"("EnableIntegrationWithDefaultWslDistro":true})");
    }
    void mergesFirstRunSettings()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QByteArray, expected);
        const auto merged = mergeDockerDesktopFirstRunSettings(quorrel::core::parseJson(settings));
        // Compared as compact text, so key order is part of what is checked.
        QCOMPARE(quorrel::core::dumpJson(merged), expected);
    }

    // With neither file nor folder present, the file is created and written indented by two
    // spaces, ending with a newline.
    void writesMissingSettingsIntoANewFolder()
    {
        Computer computer;
        computer.setup.applyFirstRunSettings();
        QCOMPARE(computer.fileSystem.readFile(settingsFile),
                 QByteArray("{\n  \"DisplayedOnboarding\": true,\n"
                            "  \"EnableIntegrationWithDefaultWslDistro\": true\n}\n"));
    }

    // Rows cover a JSON array, unparsable text, a JSON string, and a file that already holds both
    // keys with the onboarding one true.
    void leavesFilesItShouldNotTouch_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("a list") << QByteArray("[1,2]");
        QTest::newRow("broken JSON") << QByteArray("{\"DisplayedOnboarding\": ");
        QTest::newRow("a text") << QByteArray("\"settings\"");
        QTest::newRow("already merged")
            << QByteArray("{\"EnableIntegrationWithDefaultWslDistro\":false,"
                          "\"DisplayedOnboarding\":true}");
    }
    void leavesFilesItShouldNotTouch()
    {
        QFETCH(QByteArray, content);
        Computer computer;
        computer.fileSystem.addFile(settingsFile, content);
        computer.setup.applyFirstRunSettings();
        QCOMPARE(computer.fileSystem.readFile(settingsFile), content);
        // A zero write count proves nothing was rewritten, not even identical content.
        QCOMPARE(computer.fileSystem.writeCount(), 0);
    }

    // The user's false integration choice survives; only DisplayedOnboarding is appended.
    void mergesIntoAnExistingFile()
    {
        Computer computer;
        computer.fileSystem.addFile(
            settingsFile, R"({"AutoStart":false,"EnableIntegrationWithDefaultWslDistro":false})");
        computer.setup.applyFirstRunSettings();
        QCOMPARE(computer.fileSystem.readFile(settingsFile),
                 QByteArray("{\n  \"AutoStart\": false,\n"
                            "  \"EnableIntegrationWithDefaultWslDistro\": false,\n"
                            "  \"DisplayedOnboarding\": true\n}\n"));
    }

    // An empty APPDATA counts as missing: no folder is created and no settings path is reported.
    void withoutAppDataNothingHappens()
    {
        Computer computer;
        computer.environment.set("APPDATA", "");
        computer.setup.applyFirstRunSettings();
        QVERIFY(!computer.fileSystem.exists("C:\\Users\\dev\\AppData\\Roaming\\Docker"));
        QCOMPARE(computer.fileSystem.writeCount(), 0);
        QCOMPARE(computer.setup.settingsFilePath(), QString());
    }

    void aFailedWriteReachesTheCaller()
    {
        Computer computer;
        computer.fileSystem.failNextWrite();
        // A failed write surfaces as core::Error instead of being swallowed, and no file is left
        // behind.
        QVERIFY_THROWS_EXCEPTION(quorrel::core::Error, computer.setup.applyFirstRunSettings());
        QVERIFY(!computer.fileSystem.exists(settingsFile));
    }

    void candidatesFollowTheEnvironment()
    {
        Computer computer;
        QCOMPARE(windowsDockerDesktopExecutableCandidates(computer.environment),
                 QStringList({machineDockerDesktop, userDockerDesktop}));
        // The machine path survives an unset ProgramFiles, so a default stands in for it; an empty
        // LOCALAPPDATA drops the per-user candidate.
        computer.environment.unset("ProgramFiles");
        computer.environment.set("LOCALAPPDATA", "");
        QCOMPARE(windowsDockerDesktopExecutableCandidates(computer.environment),
                 QStringList({machineDockerDesktop}));
    }

    // Four cases: no file exists, so nothing is tried; only the user file exists and it is started
    // detached; the machine copy fails to start, so the user copy is tried next; the only
    // candidate fails, giving false.
    void startsTheFirstCandidateThatStarts()
    {
        const QStringList candidates{machineDockerDesktop, userDockerDesktop};
        {
            Computer computer;
            QVERIFY(!computer.setup.startVisible(candidates));
            QVERIFY(computer.runner.calls().isEmpty());
        }
        {
            Computer computer;
            computer.fileSystem.addFile(userDockerDesktop);
            computer.runner.expect(userDockerDesktop, QStringList{}).reply({});
            QVERIFY(computer.setup.startVisible(candidates));
            QCOMPARE(computer.runner.calls().size(), 1);
            QCOMPARE(computer.runner.calls().first().kind,
                     FakeProcessRunner::CallKind::StartDetached);
        }
        {
            Computer computer;
            computer.fileSystem.addFile(machineDockerDesktop);
            computer.fileSystem.addFile(userDockerDesktop);
            computer.runner.expect(machineDockerDesktop, QStringList{})
                .reply({.outcome = quorrel::core::ProcessOutcome::FailedToStart});
            computer.runner.expect(userDockerDesktop, QStringList{}).reply({});
            QVERIFY(computer.setup.startVisible(candidates));
            // Both expectations being consumed shows the machine copy was tried before the user
            // copy.
            QCOMPARE(computer.runner.unconsumedExpectations(), QStringList());
        }
        {
            Computer computer;
            computer.fileSystem.addFile(machineDockerDesktop);
            computer.runner.expect(machineDockerDesktop, QStringList{})
                .reply({.outcome = quorrel::core::ProcessOutcome::FailedToStart});
            QVERIFY(!computer.setup.startVisible(candidates));
        }
    }

    // An exit code of 1 still yields true, so the result does not depend on PowerShell's exit
    // status.
    void focusesThroughAHiddenPowerShell()
    {
        Computer computer;
        computer.fileSystem.addFile(powerShell);
        computer.runner.expect(powerShell, FakeProcessRunner::anyArguments())
            .reply({.exitCode = 1});
        QVERIFY(runTask(computer.setup.focusWindow()));
        QCOMPARE(computer.runner.calls().size(), 1);
        const QStringList arguments = computer.runner.calls().first().command.arguments;
        QCOMPARE(arguments.mid(0, 4),
                 QStringList({"-NoProfile", "-WindowStyle", "Hidden", "-Command"}));
        QVERIFY(arguments.at(4).contains("WScript.Shell"));
        QVERIFY(arguments.at(4).contains("AppActivate"));
        QVERIFY(arguments.at(4).contains("'*Docker Desktop*'"));
    }

    // The reply takes ten minutes, yet the focus task must finish once the fake clock reaches five
    // seconds.
    void focusGivesUpAfterFiveSeconds()
    {
        Computer computer;
        computer.fileSystem.addFile(powerShell);
        computer.runner.expect(powerShell, FakeProcessRunner::anyArguments())
            .reply({.delay = 10min});
        bool done = false;
        // The setup and the flag are passed as parameters rather than captures, so they live in
        // the coroutine frame after the lambda temporary is gone.
        auto focus = [](WindowsDockerDesktopSetup &setup, bool &done) -> QCoro::Task<> {
            co_await setup.focusWindow();
            done = true;
        }(computer.setup, done);
        // Lets the coroutine start the process and reach its timed wait before the clock moves.
        processEventsFor(20ms);
        computer.clock.advance(4s);
        processEventsFor(20ms);
        QVERIFY(!done);
        computer.clock.advance(1s);
        QTRY_VERIFY(done);
        // On timeout the PowerShell process is left running rather than killed.
        QCOMPARE(computer.runner.calls().first().command.onTimeout,
                 quorrel::core::TimeoutPolicy::LeaveRunning);
    }

    // Without a PowerShell executable the task still resolves true and starts nothing.
    void noPowerShellNoFocus()
    {
        Computer computer;
        QVERIFY(runTask(computer.setup.focusWindow()));
        QVERIFY(computer.runner.calls().isEmpty());
    }
};

QTEST_GUILESS_MAIN(WindowsDockerDesktopSetupTest)
#include "tst_windows_docker_desktop_setup.moc"
