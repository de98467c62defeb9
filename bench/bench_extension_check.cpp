// One inspection of the editor extension on a Windows computer in memory with VS Code, Cursor,
// Antigravity and code-server in Docker, every child process answering after a fixed latency:
// the editor commands and container runs it starts, how many repeat one already asked, and the
// same for the separate calls an inspection is made of (legacy move, statuses, highest
// version) run one after the other without sharing their answers.

#include "workspace/code_server_controller_port.h"
#include "workspace/code_server_docker.h"
#include "workspace/executable_resolver.h"
#include "workspace/olmuth_extension_service.h"

#include "account/app_version_check.h"
#include "core/platform/clock.h"
#include "core/platform/environment.h"
#include "core/platform/http_client.h"
#include "core/platform/platform_paths.h"
#include "support/coro_test.h"
#include "support/fake_process_runner.h"
#include "support/memory_file_system.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <cstdio>

using namespace quorrel;
using namespace std::chrono_literals;

namespace {

// The four executables are added to the in-memory file system by the constructor below; dockerExe
// is also what isEditorCommandOrRun uses to tell container runs from other Docker calls.
const QString dockerExe = "C:\\Program Files\\Docker\\Docker\\resources\\bin\\docker.exe";
const QString codeExe = "C:\\Tools\\VS Code\\code.exe";
const QString cursorExe = "C:\\Users\\dev\\AppData\\Local\\Programs\\cursor\\Cursor.exe";
const QString antigravityExe = "C:\\Tools\\Antigravity\\antigravity.exe";

// A controller port that names one fixed shared extensions folder and has nothing to stop; the
// service gets it as a pointer.
class SharedFolder final : public workspace::CodeServerControllerPort
{
public:
    QString sharedExtensionsDirectoryPath() const override
    {
        return "C:\\Users\\dev\\AppData\\Roaming\\olmuth\\code-server-extensions";
    }
    // Finishes at once, so awaiting it adds no latency to the figures.
    QCoro::Task<> stopAllLocal() override { co_return; }
};

// VS Code and code-server have the extension, Cursor an older one, Antigravity none.
struct Computer
{
    // Every scripted reply waits for the given latency, so each child process costs at least that
    // much time. Because each expectation is marked repeatedly(), a repeated call gets the same
    // answer again and is counted by printCommands instead of failing.
    explicit Computer(std::chrono::milliseconds latency)
    {
        for (const QString &file : {dockerExe, codeExe, cursorExe, antigravityExe})
            fileSystem.addFile(file);
        // Unexpected calls are only printed to stderr, so the run goes on and its figures still
        // print.
        runner.setUnexpectedCallHandler([](const QString &message) {
            std::fprintf(stderr, "unexpected: %s\n", qPrintable(message));
        });
        // Each editor answers two forms of the listing: with --show-versions it gives the line
        // passed in, and without it a single unrelated extension.
        const auto listing = [&](const QString &exe, const QByteArray &withVersions) {
            runner.expect(exe, {"--list-extensions", "--show-versions"})
                .repeatedly()
                .reply({.standardOutput = withVersions, .delay = latency});
            runner.expect(exe, {"--list-extensions"})
                .repeatedly()
                .reply({.standardOutput = "other.ext\n", .delay = latency});
        };
        listing(codeExe, "brinmoor.olmuth@1.4.0\n");
        listing(cursorExe, "brinmoor.olmuth@1.3.9\n");
        listing(antigravityExe, "other.ext@1.0.0\n");
        // The where lookups answer with the executable path and a CRLF line ending, as the Windows
        // command prints it.
        runner.expect("where", {"code"})
            .repeatedly()
            .reply({.standardOutput = codeExe.toUtf8() + "\r\n", .delay = latency});
        runner.expect("where", {"antigravity"})
            .repeatedly()
            .reply({.standardOutput = antigravityExe.toUtf8() + "\r\n", .delay = latency});
        // Docker calls are matched on their first argument alone, so any info, image or run call
        // matches whatever its other arguments are.
        runner.expect(dockerExe, [](const QStringList &a) { return a.value(0) == "info"; })
            .repeatedly()
            .reply({.standardOutput = "28.2.2\n", .delay = latency});
        runner.expect(dockerExe, [](const QStringList &a) { return a.value(0) == "image"; })
            .repeatedly()
            .reply({.standardOutput = "[{}]\n", .delay = latency});
        // The container run answers with a version listing, the same form the editors give.
        runner.expect(dockerExe, [](const QStringList &a) { return a.value(0) == "run"; })
            .repeatedly()
            .reply({.standardOutput = "brinmoor.olmuth@1.4.0\n", .delay = latency});
    }

    // Members are initialised in declaration order, and resolver, docker and service hold
    // references to the members above them, so those must stay declared first.
    test::MemoryFileSystem fileSystem;
    core::MemoryEnvironment environment{{{"USERPROFILE", "C:\\Users\\dev"},
                                         {"LOCALAPPDATA", "C:\\Users\\dev\\AppData\\Local"},
                                         {"APPDATA", "C:\\Users\\dev\\AppData\\Roaming"},
                                         {"ProgramFiles", "C:\\Program Files"},
                                         {"SystemRoot", "C:\\Windows"},
                                         {"PATH", "C:\\Windows\\System32"}}};
    test::FakeProcessRunner runner;
    core::SystemClock clock;
    core::FixedPlatformPaths paths;
    core::NetworkHttpClient http;
    SharedFolder sharedFolder;
    workspace::ExecutableResolver resolver{runner, fileSystem, environment, clock,
                                           workspace::ExecutableSearchRules::Windows};
    workspace::CodeServerDockerService docker{runner, fileSystem, environment, clock,
                                              workspace::ExecutableSearchRules::Windows};
    account::VscodePluginVersionCheckService versionCheck{http};
    workspace::OlmuthExtensionService service{resolver,     docker, runner, fileSystem,
                                              environment,  paths,  clock,  http,
                                              versionCheck, {},     &sharedFolder};
};

// Only container runs count among Docker calls, and where lookups never count; every other call
// counts. For example, docker.exe info gives false, code.exe --list-extensions gives true.
bool isEditorCommandOrRun(const test::FakeProcessRunner::Call &call)
{
    if (call.command.program == dockerExe)
        return call.command.arguments.value(0) == "run";
    return call.command.program != "where";
}

// Prints the editor commands and container runs; the number that repeat one already started.
int printCommands(const test::FakeProcessRunner &runner)
{
    QStringList seen;
    int repeated = 0;
    for (const test::FakeProcessRunner::Call &call : runner.calls()) {
        if (!isEditorCommandOrRun(call))
            continue;
        // The key is the program and its arguments joined by spaces; spaces inside a path do no
        // harm because every call is joined the same way.
        const QString command =
            (QStringList{call.command.program} + call.command.arguments).join(' ');
        // The check comes before the append, so three identical calls count as two repeats: the
        // first adds nothing and each later one adds one.
        const bool again = seen.contains(command);
        repeated += again ? 1 : 0;
        seen.append(command);
        std::printf("    %s%s\n", again ? "again: " : "", qPrintable(command));
    }
    return repeated;
}

// The three calls are awaited one after another, each on its own, so none reuses an answer another
// one got; the status count it returns is not used by main.
QCoro::Task<int> separateCalls(workspace::OlmuthExtensionService &service)
{
    co_await service.migrateLegacyCodeServerExtensionIfNeeded();
    const QList<workspace::EditorExtensionStatus> statuses =
        co_await service.inspectEditorExtensionStatuses();
    co_await service.getHighestInstalledExtensionVersion();
    co_return int(statuses.size());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const auto latency = 20ms;
    std::printf("Every child process answers after %lld ms; four editors, code-server in "
                "Docker with the shared folder.\n",
                static_cast<long long>(latency.count()));

    // Declared outside the block so the goal line can still read it after that block's Computer is
    // gone.
    int repeatedInInspection = 0;
    {
        Computer computer(latency);
        QElapsedTimer timer;
        timer.start();
        const workspace::OlmuthExtensionInspection inspection =
            test::runTask(computer.service.inspect(), 120s);
        // Read right after the task ends, so printing the commands is not included in the time.
        const qint64 elapsed = timer.elapsed();
        std::printf("one inspection (highest %s):\n",
                    qPrintable(inspection.highestVersion.value_or("none")));
        repeatedInInspection = printCommands(computer.runner);
        std::printf("  %d processes in all, %d editor commands or runs repeated, %lld ms\n",
                    int(computer.runner.calls().size()), repeatedInInspection,
                    static_cast<long long>(elapsed));
    }
    {
        // A fresh Computer, so this block's call list holds only the separate calls.
        Computer computer(latency);
        QElapsedTimer timer;
        timer.start();
        test::runTask(separateCalls(computer.service), 120s);
        const qint64 elapsed = timer.elapsed();
        std::printf("the same as separate calls:\n");
        const int repeated = printCommands(computer.runner);
        std::printf("  %d processes in all, %d editor commands or runs repeated, %lld ms\n",
                    int(computer.runner.calls().size()), repeated,
                    static_cast<long long>(elapsed));
    }
    // The goal is judged on the single inspection alone; repeats in the separate calls are printed
    // but not judged.
    std::printf("goal: no editor command or container run twice in one inspection: %s\n",
                repeatedInInspection == 0 ? "met" : "missed");
    return 0;
}
