// Resolves every tool key of the inventory on a cold cache, on a Windows computer in memory whose
// every child process answers after a fixed latency, and prints how many processes started and
// how long it took: once with all lookups side by side (as the inventory runs them) and once
// one after another. The nvm inspection, with its probes, comes last.

#include "workspace/executable_candidates.h"
#include "workspace/executable_resolver.h"
#include "workspace/windows_nvm.h"

#include "core/platform/clock.h"
#include "core/platform/environment.h"
#include "support/coro_test.h"
#include "support/fake_process_runner.h"
#include "support/memory_file_system.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <cstdio>
#include <vector>

using namespace quorrel;
using namespace std::chrono_literals;

namespace {

// The keys every run resolves; their count is the "of N" figure in each report line and sets how
// many keys the sequential estimate walks.
const QStringList toolKeys{"git",
                           "fvm",
                           "nvm",
                           "hvm",
                           "pvm",
                           "docker",
                           "zv",
                           "chrome",
                           "claude",
                           "codex",
                           "claude-desktop",
                           "codex-desktop",
                           "cursor",
                           "antigravity",
                           "code",
                           "code-server",
                           "idea",
                           "olmuth-extension",
                           "android-sdk"};

// Shared by the fake file system and the runner's expectations, so a program the resolver finds on
// disk is the same program the runner answers for.
const QString powerShell = "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
const QString nvmFolder = "C:\\Users\\dev\\AppData\\Local\\nvm";

// A whole simulated machine; each run builds a fresh one so the resolver's cache starts cold and
// runner.calls() holds only that run's processes.
struct Computer
{
    explicit Computer(std::chrono::milliseconds latency)
    {
        // Git and VS Code sit at their installers' places, Docker only `where` knows, nvm with
        // Node.js 22.14.0 active; the rest is missing.
        fileSystem.addFile("C:\\Program Files\\Git\\cmd\\git.exe");
        fileSystem.addFile(
            "C:\\Users\\dev\\AppData\\Local\\Programs\\Microsoft VS Code\\bin\\code.cmd");
        fileSystem.addFile("D:\\Docker\\docker.exe");
        fileSystem.addFile(powerShell);
        fileSystem.addFile(nvmFolder + "\\nvm.exe");
        fileSystem.addFile(
            nvmFolder + "\\settings.txt",
            "root: C:\\Users\\dev\\AppData\\Local\\nvm\r\npath: C:\\nvm4w\\nodejs\r\n");
        fileSystem.addFile("C:\\nvm4w\\nodejs\\node.exe");
        // A call no expectation covers is printed to stderr rather than stopping the bench, so a
        // run still finishes and the stray probe stays visible.
        runner.setUnexpectedCallHandler([](const QString &message) {
            std::fprintf(stderr, "unexpected: %s\n", qPrintable(message));
        });
        // Only the `where docker` probe returns a path; every other `where` exits with 1, so those
        // keys read as not found through `where`.
        runner.expect("where", {"docker"})
            .repeatedly()
            .reply({.standardOutput = "D:\\Docker\\docker.exe\r\n", .delay = latency});
        runner.expect("where", test::FakeProcessRunner::anyArguments())
            .repeatedly()
            .reply({.exitCode = 1, .delay = latency});
        // PowerShell answers with the default reply; in this bench only its delay and its place in
        // the call count matter.
        runner.expect(powerShell, test::FakeProcessRunner::anyArguments())
            .repeatedly()
            .reply({.delay = latency});
        // `nvm list`, `nvm current` and the node under the settings' path all report 22.14.0, so
        // the inspection meets one consistent version.
        runner.expect(nvmFolder + "\\nvm.exe", {"list"})
            .repeatedly()
            .reply({.standardOutput = "  * 22.14.0 (Currently using 64-bit executable)\r\n",
                    .delay = latency});
        runner.expect(nvmFolder + "\\nvm.exe", {"current"})
            .repeatedly()
            .reply({.standardOutput = "v22.14.0\r\n", .delay = latency});
        runner.expect("C:\\nvm4w\\nodejs\\node.exe", {"--version"})
            .repeatedly()
            .reply({.standardOutput = "v22.14.0\r\n", .delay = latency});
    }

    test::MemoryFileSystem fileSystem;
    // PATH names only System32, where the file system holds just PowerShell, so no tool key is
    // found through a plain PATH folder.
    core::MemoryEnvironment environment{{{"USERPROFILE", "C:\\Users\\dev"},
                                         {"LOCALAPPDATA", "C:\\Users\\dev\\AppData\\Local"},
                                         {"APPDATA", "C:\\Users\\dev\\AppData\\Roaming"},
                                         {"ProgramFiles", "C:\\Program Files"},
                                         {"ProgramFiles(x86)", "C:\\Program Files (x86)"},
                                         {"PATH", "C:\\Windows\\System32"}}};
    test::FakeProcessRunner runner;
    core::SystemClock clock;
    // The resolver and the nvm inspector share this one runner, so the processes of both land in
    // the same call list.
    workspace::ExecutableResolver resolver{runner, fileSystem, environment, clock,
                                           workspace::ExecutableSearchRules::Windows};
    workspace::WindowsNvm nvm{resolver, runner, fileSystem, environment, clock};
};

// Counts the keys that resolve to a path. Side by side, every lookup task is started before the
// first is awaited, so their child processes overlap; otherwise each key waits for the one before
// it.
QCoro::Task<int> resolveAll(workspace::ExecutableResolver &resolver, bool sideBySide)
{
    int found = 0;
    if (sideBySide) {
        std::vector<QCoro::Task<std::optional<QString>>> lookups;
        for (const QString &key : toolKeys)
            lookups.push_back(resolver.resolveToolPath(key));
        // Awaiting in list order still lets the others run meanwhile, so the total wait is about
        // the slowest lookup, not the sum of all.
        for (auto &lookup : lookups)
            found += (co_await std::move(lookup)).has_value() ? 1 : 0;
    } else {
        for (const QString &key : toolKeys)
            found += (co_await resolver.resolveToolPath(key)).has_value() ? 1 : 0;
    }
    co_return found;
}

// What a lookup that runs `where` for every listed entry, one after another, would start.
int entriesOfTheSequentialLookup(const Computer &computer)
{
    // Counts, without starting anything, the `where` calls a lookup would make if it probed each
    // entry in turn.
    int processes = 0;
    for (const QString &key : toolKeys) {
        // Desktop-app keys are charged a flat four processes instead of walking their entries.
        if (workspace::isDesktopAppExecutable(key)) {
            processes += 4;
            continue;
        }
        // The entries are the key's known install places, for antigravity also those of
        // antigravity-ide and the bare name antigravity-ide, and last the key itself.
        QStringList entries =
            workspace::knownExecutableCandidates(key, computer.environment, computer.fileSystem);
        if (key == "antigravity")
            entries << workspace::knownExecutableCandidates("antigravity-ide", computer.environment,
                                                            computer.fileSystem)
                    << "antigravity-ide";
        entries << key;
        // A path that exists stops the walk without being counted; every other entry costs one
        // process. For example, a key with three listed places, none installed, costs four: three
        // places plus the bare key.
        for (const QString &entry : entries) {
            if (entry.contains('\\') && workspace::isExistingFile(computer.fileSystem, entry))
                break;
            ++processes;
        }
    }
    return processes;
}

// Processes started more than once with the same program and arguments.
int repeatedProbes(const test::FakeProcessRunner &runner)
{
    // A probe's identity is its program and arguments joined with newlines; the first occurrence
    // is remembered and every later one counts, so three identical calls give two repeats.
    QStringList seen;
    int repeated = 0;
    for (const test::FakeProcessRunner::Call &call : runner.calls()) {
        const QString probe =
            (QStringList{call.command.program} + call.command.arguments).join('\n');
        if (seen.contains(probe))
            ++repeated;
        else
            seen.append(probe);
    }
    return repeated;
}

void report(const char *what, const test::FakeProcessRunner &runner, qint64 milliseconds, int found)
{
    // The process count is every call the runner recorded, repeats included.
    std::printf("%-44s %4d processes  %6lld ms  (%d of %d found, %d repeated)\n", what,
                int(runner.calls().size()), static_cast<long long>(milliseconds), found,
                int(toolKeys.size()), repeatedProbes(runner));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    // The delay each child process waits; the estimate line multiplies it by the counted
    // processes, e.g. 10 processes at 20 ms give 200 ms.
    const auto latency = 20ms;
    std::printf("Every child process answers after %lld ms; %d tool keys, cold cache.\n",
                static_cast<long long>(latency.count()), int(toolKeys.size()));

    {
        Computer computer(latency);
        // The estimate is computed, not measured: the counting function runs once for the count
        // and once more for the time.
        std::printf(
            "%-44s %4d processes  %6lld ms  (estimate: one after another)\n",
            "where for every entry, in sequence", entriesOfTheSequentialLookup(computer),
            static_cast<long long>(entriesOfTheSequentialLookup(computer) * latency.count()));
    }
    // One after another runs first, then side by side, each on its own Computer so neither run
    // sees the other's cache or calls.
    for (const bool sideBySide : {false, true}) {
        Computer computer(latency);
        QElapsedTimer timer;
        timer.start();
        // runTask waits at most 120 s for the task.
        const int found = test::runTask(resolveAll(computer.resolver, sideBySide), 120s);
        report(sideBySide ? "all keys side by side" : "keys one after another", computer.runner,
               timer.elapsed(), found);
    }
    {
        // A separate Computer again, so the nvm inspection's processes and repeats are counted
        // alone.
        Computer computer(latency);
        QElapsedTimer timer;
        timer.start();
        const workspace::DeveloperToolStatus status =
            test::runTask(computer.nvm.inspectWindowsNvm(), 120s);
        std::printf("%-44s %4d processes  %6lld ms  (%s, %d repeated)\n", "nvm inspection",
                    int(computer.runner.calls().size()), static_cast<long long>(timer.elapsed()),
                    qPrintable(status.versionLabel), repeatedProbes(computer.runner));
    }
    return 0;
}
