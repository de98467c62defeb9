// The whole tool inventory on a cold cache, on a Windows computer in memory whose every child
// process answers after a fixed latency: how many processes it starts, how many of them repeat a
// probe already asked, and how long it takes against the slowest catalogue entry inspected alone
// (the least any inventory that runs its entries side by side can take).

#include "workspace/developer_workspace_service.h"

#include "core/app_version_info.h"
#include "core/platform/clock.h"
#include "core/platform/environment.h"
#include "core/platform/http_client.h"
#include "core/platform/platform_paths.h"
#include "support/coro_test.h"
#include "support/fake_gitlab_access.h"
#include "support/fake_process_runner.h"
#include "support/memory_file_system.h"
#include "support/memory_preferences_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <cstdio>

using namespace quorrel;
using namespace std::chrono_literals;

namespace {

// These paths are both the files put into the memory file system and the programs the fake runner
// expects.
const QString powerShell = "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
const QString gitExe = "C:\\Program Files\\Git\\cmd\\git.exe";
const QString gitBash = "C:\\Program Files\\Git\\bin\\bash.exe";
const QString dockerExe = "C:\\Program Files\\Docker\\Docker\\resources\\bin\\docker.exe";

// Lets the Docker expectations tell the subcommands apart by their first argument.
bool startsWith(const QStringList &arguments, const QString &first)
{
    return !arguments.isEmpty() && arguments.first() == first;
}

// Git with Git Bash, Docker Desktop running with the code-server image, VS Code at its
// installer's place; everything else is missing.
struct Computer
{
    // Every expectation answers as often as asked and only after the latency. "where" fails with
    // exit code 1 for any arguments and any case of its name, so nothing is found through it.
    explicit Computer(std::chrono::milliseconds latency)
    {
        paths.home = "C:\\Users\\dev";
        paths.temporary = "C:\\Users\\dev\\AppData\\Local\\Temp";
        for (const QString &file : {gitExe, gitBash, dockerExe, powerShell,
                                    QString("C:\\Program Files\\Docker\\Docker\\Docker Desktop.exe")})
            fileSystem.addFile(file);
        runner.setUnexpectedCallHandler([](const QString &message) {
            std::fprintf(stderr, "unexpected: %s\n", qPrintable(message));
        });
        // Git answers only when the arguments are exactly "--version".
        runner.expect(gitExe, {"--version"})
            .repeatedly()
            .reply({.standardOutput = "git version 2.47.1.windows.1\n", .delay = latency});
        runner.expect(dockerExe, [](const QStringList &a) { return startsWith(a, "info"); })
            .repeatedly()
            .reply({.standardOutput = "28.2.2\n", .delay = latency});
        runner.expect(dockerExe, {"--version"})
            .repeatedly()
            .reply({.standardOutput = "Docker version 28.2.2, build e6534b4\n", .delay = latency});
        runner.expect(dockerExe, [](const QStringList &a) { return startsWith(a, "image"); })
            .repeatedly()
            .reply({.standardOutput = "[{}]\n", .delay = latency});
        runner.expect(dockerExe, [](const QStringList &a) { return startsWith(a, "run"); })
            .repeatedly()
            .reply({.standardOutput = "4.99.0 abc123 with Code 1.99.0\n", .delay = latency});
        runner.expect("where", test::FakeProcessRunner::anyArguments())
            .ignoringProgramCase()
            .repeatedly()
            .reply({.exitCode = 1, .delay = latency});
        // PowerShell answers any arguments with nothing but the delay.
        runner.expect(powerShell, test::FakeProcessRunner::anyArguments())
            .repeatedly()
            .reply({.delay = latency});
    }

    test::MemoryFileSystem fileSystem;
    // PATH holds only System32, so none of the installed tools lie on it.
    core::MemoryEnvironment environment{{{"USERPROFILE", "C:\\Users\\dev"},
                                         {"LOCALAPPDATA", "C:\\Users\\dev\\AppData\\Local"},
                                         {"APPDATA", "C:\\Users\\dev\\AppData\\Roaming"},
                                         {"ProgramFiles", "C:\\Program Files"},
                                         {"ProgramFiles(x86)", "C:\\Program Files (x86)"},
                                         {"SystemRoot", "C:\\Windows"},
                                         {"PATH", "C:\\Windows\\System32"}}};
    test::FakeProcessRunner runner;
    core::SystemClock clock;
    core::FixedPlatformPaths paths;
    test::MemoryPreferencesStore preferences;
    core::NetworkHttpClient http;
    test::FakeGitlabAccess gitlab;
    // Declared last because members are built in declaration order; placed higher, it would get
    // references to members not yet constructed.
    workspace::DeveloperWorkspaceService service{runner, fileSystem,  environment, paths,
                                                 clock,  preferences, http,        gitlab,
                                                 workspace::ExecutableSearchRules::Windows};
};

// Processes started more than once with the same program and arguments.
int repeatedProbes(const test::FakeProcessRunner &runner)
{
    // A probe's key joins program, arguments and native arguments with newlines. The first
    // sighting is stored, and each later one counts and is printed, so three identical git
    // --version calls give 2.
    QStringList seen;
    int repeated = 0;
    for (const test::FakeProcessRunner::Call &call : runner.calls()) {
        const QString probe = (QStringList{call.command.program} + call.command.arguments +
                               QStringList{call.command.nativeArguments})
                                  .join('\n');
        if (seen.contains(probe)) {
            ++repeated;
            std::printf("    again: %s\n", qPrintable(QString(probe).replace('\n', ' ')));
        } else
            seen.append(probe);
    }
    return repeated;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    core::AppVersionInfo::initializeFrom("0.26.0+208");
    const auto latency = 20ms;
    const QStringList keys = workspace::DeveloperWorkspaceService::toolCatalogueKeys();
    std::printf("Every child process answers after %lld ms; %d catalogue entries, cold cache.\n",
                static_cast<long long>(latency.count()), int(keys.size()));

    // Each key gets a fresh Computer, so every inspection starts on a cold cache and counts only
    // its own processes.
    QString slowestKey;
    qint64 slowest = 0;
    for (const QString &key : keys) {
        Computer computer(latency);
        QElapsedTimer timer;
        timer.start();
        test::runTask(computer.service.inspectSingleTool(key, std::nullopt), 120s);
        const qint64 elapsed = timer.elapsed();
        std::printf("  %-18s alone %4d processes  %5lld ms\n", qPrintable(key),
                    int(computer.runner.calls().size()), static_cast<long long>(elapsed));
        // Strictly greater, so on a tie the earlier key stays the slowest.
        if (elapsed > slowest) {
            slowest = elapsed;
            slowestKey = key;
        }
    }

    // Another fresh Computer, so the whole inventory also runs on a cold cache.
    Computer computer(latency);
    QElapsedTimer timer;
    timer.start();
    const auto tools = test::runTask(computer.service.inspectTools(std::nullopt), 120s);
    const qint64 whole = timer.elapsed();
    int installed = 0;
    for (const auto &tool : tools)
        installed += tool.installed ? 1 : 0;
    std::printf("inventory: %d processes, %d repeated, %lld ms; %d of %d installed\n",
                int(computer.runner.calls().size()), repeatedProbes(computer.runner),
                static_cast<long long>(whole), installed, int(tools.size()));
    // Prints 0.00 when no entry took a measurable millisecond, instead of dividing by zero.
    std::printf("slowest entry alone: %s, %lld ms; inventory / slowest = %.2f (goal: at most "
                "1.10)\n",
                qPrintable(slowestKey), static_cast<long long>(slowest),
                slowest > 0 ? double(whole) / double(slowest) : 0.0);
    // The ratio is only reported; the exit code is 0 whatever it is.
    return 0;
}
