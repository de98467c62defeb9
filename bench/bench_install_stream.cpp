// One script step printing many lines through real bash and the install engine, read by a
// consumer as the install queue reads it: how long the event loop stalls at worst while the
// lines stream, and the peak resident memory after a short and after a long run (it should not
// grow with the number of lines).

#include "workspace/executable_resolver.h"
#include "workspace/git_tool.h"
#include "workspace/install_engine.h"
#include "workspace/step_runners.h"

#include "core/platform/clock.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/platform_paths.h"
#include "core/platform/process_runner.h"
#include "support/coro_test.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace quorrel;
using namespace std::chrono_literals;

namespace {

long peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The longest gap between turns of a timer that asks to run every millisecond.
class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_sinceLastTurn.restart());
        });
    }
    void start()
    {
        m_longest = 0;
        m_sinceLastTurn.start();
        m_timer.start();
    }
    qint64 stop()
    {
        m_timer.stop();
        return std::max(m_longest, m_sinceLastTurn.elapsed());
    }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceLastTurn;
    qint64 m_longest = 0;
};

QCoro::Task<int> countRecords(workspace::ToolInstallSession session)
{
    int records = 0;
    while (true) {
        auto reading = session.next();
        const std::optional<workspace::ToolInstallProgress> record = co_await std::move(reading);
        if (!record)
            break;
        ++records;
    }
    co_return records;
}

struct Bench
{
    Bench() { paths.temporary = temporary.path(); }

    workspace::InstallEngineSeams seams()
    {
        workspace::InstallEngineSeams seams;
        seams.resolveSteps = [this](QString) -> QCoro::Task<QList<workspace::InstallStep>> {
            co_return QList<workspace::InstallStep>{
                workspace::windowsScriptStep(QStringLiteral("Ausgabe"), script)};
        };
        seams.resolveGitBash = []() -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("bash");
        };
        return seams;
    }

    QTemporaryDir temporary;
    core::FixedPlatformPaths paths;
    core::QProcessRunner runner;
    core::LocalFileSystem fileSystem;
    core::SystemEnvironment environment;
    core::SystemClock clock;
    workspace::ExecutableResolver resolver{runner, fileSystem, environment, clock,
                                           workspace::ExecutableSearchRules::Posix};
    workspace::GitTool gitTool{resolver, runner, fileSystem, environment, paths, clock};
    workspace::StepRunners runners{resolver, gitTool, runner, fileSystem, environment, paths, clock};
    QString script;
    // Windows rules for the engine alone, so that it installs here; the runners use the bash on
    // PATH.
    workspace::InstallEngine engine{runners, seams(), workspace::ExecutableSearchRules::Windows};
};

void run(Bench &bench, int lines)
{
    bench.script = QStringLiteral("seq -f 'Zeile %g von einer langen Ausgabe' 1 %1").arg(lines);
    StallMeter stalls;
    QElapsedTimer elapsed;
    elapsed.start();
    stalls.start();
    const int records = test::runTask(countRecords(bench.engine.installTool(QStringLiteral("x"))),
                                      std::chrono::minutes(5));
    const qint64 longestStall = stalls.stop();
    std::printf("%7d lines: %7d records in %5lld ms, longest stall %4lld ms, peak RSS %6ld KiB\n",
                lines, records, static_cast<long long>(elapsed.elapsed()),
                static_cast<long long>(longestStall), peakResidentKiB());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    Bench bench;
    std::printf("install stream through bash (goal: stalls <= 16 ms, memory flat)\n");
    run(bench, 10);
    run(bench, 10000);
    run(bench, 100000);
    run(bench, 100000);
    return 0;
}
