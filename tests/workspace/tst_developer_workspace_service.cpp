/*
 * Tests DeveloperWorkspaceService on a simulated Windows computer whose file system, environment,
 * clock and process runner are fakes; the runner records every call. The service's coroutine
 * methods are driven to completion with runTask, and install sessions are read record by record
 * until next() yields no value. The tests cover several behaviours: the desktop container reveal,
 * which writes a settings file before launching anything and then focuses the window through
 * PowerShell; install failures that happen before any step runs; the automatic CLI install; the
 * executable resolver shared with the nvm probes; and the missing-tool list. Two tests build the
 * service on the real system environment and expect a computer that is not Windows.
 */
#include "workspace/developer_workspace_service.h"

#include "workspace/project_tool_requirements.h"
#include "workspace/workspace_model.h"

#include "core/errors.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/http_client.h"
#include "core/platform/platform_paths.h"
#include "support/coro_test.h"
#include "support/fake_gitlab_access.h"
#include "support/memory_preferences_store.h"
#include "support/windows_test_computer.h"

#include <nlohmann/json.hpp>
#include <QTest>

using namespace quorrel::workspace;
using quorrel::test::FakeProcessRunner;
using quorrel::test::runTask;
using quorrel::test::WindowsTestComputer;

namespace {

// The reveal writes this settings file inside the fake roaming profile, and the tests read it back
// to check the flags.
const QString settingsFile = "C:\\Users\\dev\\AppData\\Roaming\\Docker\\settings-store.json";
const QString dockerDesktop = "C:\\Users\\dev\\AppData\\Local\\Docker\\Docker Desktop.exe";
const QString powerShell = WindowsTestComputer::powerShell;

// The fake PowerShell exists and answers every call with an empty success reply. Focus steps
// therefore always succeed, and a test adds expectations only for the other programs it cares
// about.
struct Computer : WindowsTestComputer
{
    Computer()
    {
        fileSystem.addFile(powerShell);
        runner.expect(powerShell, FakeProcessRunner::anyArguments()).repeatedly().reply({});
    }

    quorrel::core::FixedPlatformPaths paths;
    quorrel::test::MemoryPreferencesStore preferences;
    quorrel::core::NetworkHttpClient http;
    quorrel::test::FakeGitlabAccess gitlab;
    // Declared after the members it receives, and after the WindowsTestComputer base that supplies
    // the runner, file system, environment and clock. Members are built in declaration order, so
    // all of them exist before the service is constructed. The Windows search rules make
    // executable lookups take the Windows path.
    DeveloperWorkspaceService service{runner, fileSystem,  environment, paths,
                                      clock,  preferences, http,        gitlab,
                                      ExecutableSearchRules::Windows};
};

// The tool name is set to the executable. The optional update flag writes the `zv_update` metadata
// key that hasUpdateAvailable reads.
DeveloperToolStatus tool(const QString &executable, bool installed, bool update = false)
{
    DeveloperToolStatus status;
    status.executable = executable;
    status.name = executable;
    status.installed = installed;
    if (update)
        status.metadata.insert(u"zv_update"_qs, u"true"_qs);
    return status;
}

// Every record of an install until its end.
QCoro::Task<QList<ToolInstallProgress>> readRecords(ToolInstallSession session)
{
    QList<ToolInstallProgress> records;
    // Each call to next() yields one progress record, and an empty optional marks the end of the
    // session.
    while (true) {
        auto reading = session.next();
        const std::optional<ToolInstallProgress> record = co_await std::move(reading);
        if (!record)
            break;
        records.append(*record);
    }
    co_return records;
}

} // namespace

class DeveloperWorkspaceServiceTest : public QObject
{
    Q_OBJECT
private slots:
    // The desktop executable is started detached first and PowerShell then runs twice, focusing
    // the window and focusing it again. The settings file must end up with both onboarding flags
    // set to true.
    void revealStartsFocusesAndFocusesAgain()
    {
        Computer computer;
        computer.fileSystem.addFile(dockerDesktop);
        computer.runner.expect(dockerDesktop, QStringList{}).reply({});

        QVERIFY(runTask(computer.service.revealDockerDesktopOnWindows()));
        QCOMPARE(computer.programsCalled(), QStringList({dockerDesktop, powerShell, powerShell}));
        QCOMPARE(computer.runner.calls().first().kind, FakeProcessRunner::CallKind::StartDetached);
        const auto settings = quorrel::core::parseJson(computer.fileSystem.readFile(settingsFile));
        // The false default makes a missing key fail the comparison instead of throwing.
        QCOMPARE(settings.value("EnableIntegrationWithDefaultWslDistro", false), true);
        QCOMPARE(settings.value("DisplayedOnboarding", false), true);
    }

    // Without the executable the reveal returns false but still makes exactly one PowerShell focus
    // call. The settings file is written anyway.
    void revealWithoutDockerDesktopStillFocusesOnce()
    {
        Computer computer;
        QVERIFY(!runTask(computer.service.revealDockerDesktopOnWindows()));
        QCOMPARE(computer.programsCalled(), QStringList({powerShell}));
        QVERIFY(computer.fileSystem.exists(settingsFile));
    }

    // The settings write comes before any program is started, so a failed write raises an error
    // and leaves the runner with no calls.
    void revealStopsWhenTheSettingsCannotBeWritten()
    {
        Computer computer;
        computer.fileSystem.addFile(dockerDesktop);
        computer.fileSystem.failNextWrite();
        QVERIFY_THROWS_EXCEPTION(quorrel::core::Error,
                                 runTask(computer.service.revealDockerDesktopOnWindows()));
        QVERIFY(computer.runner.calls().isEmpty());
    }

    // Uses the real environment and file system and is skipped where APPDATA is set. Otherwise the
    // reveal must return false without running anything, using the constructor that takes no
    // search-rules argument.
    void onThisLinuxComputerRevealDoesNothing()
    {
        quorrel::core::SystemEnvironment environment;
        if (environment.value(u"APPDATA"_qs))
            QSKIP("APPDATA is set here, as on Windows");
        quorrel::core::LocalFileSystem files;
        FakeProcessRunner runner; // any call would fail the test
        quorrel::test::ManualClock clock;
        quorrel::test::MemoryPreferencesStore preferences;
        quorrel::core::NetworkHttpClient http;
        const quorrel::core::SystemPlatformPaths paths;
        quorrel::test::FakeGitlabAccess gitlab;
        DeveloperWorkspaceService service(runner, files, environment, paths, clock, preferences,
                                          http, gitlab);
        QVERIFY(!runTask(service.revealDockerDesktopOnWindows()));
        QVERIFY(runner.calls().isEmpty());
    }

    // A tool with no step-table entry yields a single failure record before any lookup or other
    // process call is made.
    void anInstallOnWindowsTakesItsStepsFromTheStepTable()
    {
        Computer computer;
        // asdf has no steps of its own: the engine says so before it looks for Git Bash.
        const QList<ToolInstallProgress> records =
            runTask(readRecords(computer.service.installTool(u"asdf"_qs)));
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().state, DeveloperToolInstallState::failure);
        QCOMPARE(records.first().message,
                 u"F\u00fcr \"asdf\" ist keine Installation hinterlegt."_qs);
        QVERIFY(computer.runner.calls().isEmpty());
    }

    // Every `where` lookup exits with code 1, so Git Bash is not found. The install ends with one
    // failure record, and no winget call may appear among the recorded calls.
    void aWindowsInstallWithoutGitBashStopsBeforeItsFirstStep()
    {
        Computer computer;
        computer.runner.expect(u"where"_qs, FakeProcessRunner::anyArguments())
            .repeatedly()
            .reply({.exitCode = 1});
        const QList<ToolInstallProgress> records =
            runTask(readRecords(computer.service.installTool(u"chrome"_qs)));
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().state, DeveloperToolInstallState::failure);
        QCOMPARE(records.first().message, u"Git Bash fehlt. Bitte zuerst Git installieren."_qs);
        for (const FakeProcessRunner::Call &call : computer.runner.calls())
            QVERIFY2(call.command.program != u"winget"_qs, qPrintable(call.command.program));
    }

    // With Posix search rules the install refuses at once: one failure record and no process
    // calls.
    void onThisLinuxComputerAnInstallFailsAtOnce()
    {
        quorrel::core::SystemEnvironment environment;
        quorrel::core::LocalFileSystem files;
        FakeProcessRunner runner; // any call would fail the test
        quorrel::test::ManualClock clock;
        quorrel::test::MemoryPreferencesStore preferences;
        quorrel::core::NetworkHttpClient http;
        const quorrel::core::SystemPlatformPaths paths;
        quorrel::test::FakeGitlabAccess gitlab;
        DeveloperWorkspaceService service(runner, files, environment, paths, clock, preferences,
                                          http, gitlab, ExecutableSearchRules::Posix);
        const QList<ToolInstallProgress> records = runTask(readRecords(service.installTool(u"nvm"_qs)));
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().state, DeveloperToolInstallState::failure);
        QCOMPARE(records.first().message, u"Installationen sind nur unter Windows verf\u00fcgbar."_qs);
        QVERIFY(runner.calls().isEmpty());
    }

    // When the CLI is already installed, the input list comes back unchanged, nothing is run and
    // no tool statuses are persisted.
    void theAutomaticCliInstallLeavesAnInstalledCliAlone()
    {
        Computer computer;
        const QList<DeveloperToolStatus> tools{tool("git", true), tool("zv", true)};
        QCOMPARE(runTask(computer.service.autoInstallZvCliIfNeeded(tools)), tools);
        QVERIFY(computer.runner.calls().isEmpty());
        QVERIFY(!runTask(computer.service.hasPersistedToolStatuses()));
    }

    // The nvm probe finds the executable through a single `where` call. The service's resolver
    // must then return the same path without another call, which shows that both use one shared
    // resolver.
    void nvmAndEveryLookupShareOneResolver()
    {
        Computer computer;
        // Not at a fixed place: only `where` finds it.
        const QString nvm = u"D:\\Tools\\nvm\\nvm.exe"_qs;
        computer.fileSystem.addFile(nvm);
        computer.runner.expect(u"where"_qs, QStringList{u"nvm"_qs})
            .reply({.standardOutput = nvm.toUtf8() + "\r\n"});
        QVERIFY(runTask(computer.service.windowsNvm().windowsNvmIsInstalled()));
        const qsizetype lookups = computer.runner.calls().size();
        QCOMPARE(lookups, 1);
        // Found once through nvm's probes, known at once to the service's resolver.
        QCOMPARE(runTask(computer.service.executableResolver().resolveExecutable(u"nvm"_qs)),
                 std::optional<QString>(nvm));
        QCOMPARE(computer.runner.calls().size(), lookups);
    }

    // Of the tools that are not installed, only docker is in the result for this project with a
    // single backend component; the uninstalled zv and chrome are left out. The service must
    // return the same list as ProjectToolRequirements does for the same snapshot.
    void missingToolsAreTheRequiredOnesNotReady()
    {
        WorkspaceProject project;
        project.id = u"p1"_qs;
        project.components = {ProjectComponentDescriptor{u"api"_qs, u"backend"_qs, u"fastapi"_qs}};
        const DeveloperWorkspaceSnapshot snapshot{u"C:\\work"_qs,
                                                  {tool("git", true), tool("zv", false, true),
                                                   tool("docker", false), tool("chrome", false)},
                                                  {}};

        Computer computer;
        const QList<DeveloperToolStatus> missing =
            computer.service.missingToolsForProject(snapshot, project);
        QCOMPARE(missing, ProjectToolRequirements::missingToolsForProject(snapshot, project));
        QCOMPARE(missing.size(), 1);
        QCOMPARE(missing.first().executable, u"docker"_qs);
    }
};

// The runner needs no GUI application object, and the moc include is needed for the Q_OBJECT class
// defined in this file.
QTEST_GUILESS_MAIN(DeveloperWorkspaceServiceTest)
#include "tst_developer_workspace_service.moc"
