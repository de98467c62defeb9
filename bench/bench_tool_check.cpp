// The tool check with progress over 19 catalogue entries whose inspections run chains of child
// processes that each answer after a fixed latency: its wall time against the least any check of
// three workers can take, how many inspections ran at once, and how long the event loop stalled
// at worst while the events streamed to a listener.
//
// The least time is the larger of the total probe time over three and the makespan of the whole
// entries taken in catalogue order by three workers (19 equal entries need seven rounds).

#include "workspace/developer_workspace_service.h"
#include "workspace/tool_check_runner.h"

#include "core/platform/process_runner.h"
#include "support/coro_test.h"
#include "support/fake_process_runner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace quorrel;
using namespace std::chrono_literals;

namespace {

// The longest gap between turns of a timer that asks to run every millisecond.
class StallMeter
{
public:
    // A 1 ms interval makes the timer fire on nearly every loop turn. Each tick restarts the
    // elapsed clock and keeps the largest gap, so a 30 ms block shows up as about 30.
    StallMeter()
    {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_sinceLastTurn.restart());
        });
    }
    // Clears the previous maximum so the meter can be reused, and starts the clock from this call
    // so the first tick's gap counts.
    void start()
    {
        m_longest = 0;
        m_sinceLastTurn.start();
        m_timer.start();
    }
    // Only gaps closed by a tick count: the time between the last tick and this call is not
    // included.
    qint64 stop()
    {
        m_timer.stop();
        return m_longest;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceLastTurn;
    qint64 m_longest = 0;
};

// A catalogue whose every entry asks its chain of probes one after the other.
class ProbeChains
{
public:
    // Every "probe" call, whatever its arguments and however often it is made, answers "1.0.0"
    // after the latency. Any other program goes to the handler, which only prints to stderr.
    ProbeChains(std::chrono::milliseconds latency, std::vector<int> chains)
        : m_chains(std::move(chains))
    {
        m_runner.setUnexpectedCallHandler([](const QString &message) {
            std::fprintf(stderr, "unexpected: %s\n", qPrintable(message));
        });
        m_runner.expect("probe", test::FakeProcessRunner::anyArguments())
            .repeatedly()
            .reply({.standardOutput = "1.0.0\n", .delay = latency});
    }

    workspace::ToolCheckRunnerSeams seams()
    {
        // Entry i takes chain length m_chains[i], so the chains must be at least as long as the
        // catalogue, or at() throws std::out_of_range. The git identity is ignored, and persisting
        // statuses does nothing.
        return {.checkEntries =
                    [this](std::optional<workspace::GitIdentity>) {
                        QList<workspace::ToolCheckEntry> entries;
                        const QStringList keys =
                            workspace::DeveloperWorkspaceService::toolCatalogueKeys();
                        for (qsizetype i = 0; i < keys.size(); ++i) {
                            const QString key = keys.at(i);
                            const int length = m_chains.at(std::size_t(i));
                            entries.append({.displayName = key,
                                            .executable = key,
                                            .category = workspace::DeveloperToolCategory::system,
                                            .inspect = [this, key, length] {
                                                return inspect(key, length);
                                            }});
                        }
                        return entries;
                    },
                .persistToolStatuses = [](QList<workspace::DeveloperToolStatus>) -> QCoro::Task<> {
                    co_return;
                }};
    }

    int maxRunning() const { return m_maxRunning; }
    // Every recorded call, so after a full check it equals the sum of the chain lengths.
    int processes() const { return int(m_runner.calls().size()); }

private:
    // The probes are awaited one after another, so an entry of length 3 takes about 3 × latency.
    // m_running counts inspections between entry and finish, and its peak shows how many ran at
    // once.
    QCoro::Task<workspace::DeveloperToolStatus> inspect(QString key, int length)
    {
        m_maxRunning = std::max(m_maxRunning, ++m_running);
        for (int i = 0; i < length; ++i) {
            core::ProcessCommand command;
            command.program = QStringLiteral("probe");
            // The key and index make each probe in the catalogue distinct.
            command.arguments = QStringList{key, QString::number(i)};
            co_await m_runner.run(std::move(command));
        }
        --m_running;
        workspace::DeveloperToolStatus status;
        status.name = key;
        status.executable = key;
        status.installed = true;
        co_return status;
    }

    std::vector<int> m_chains;
    test::FakeProcessRunner m_runner;
    int m_running = 0;
    int m_maxRunning = 0;
};

// Whole entries in catalogue order, each taken by the first worker to be free.
qint64 listScheduleMs(const std::vector<int> &chains, qint64 latencyMs)
{
    // Each entry goes to the worker that is free earliest, with ties going to the lowest index,
    // and the result is when the last worker finishes. With 19 one-probe entries at 20 ms on three
    // workers, the workers end at 140, 120 and 120, so the result is 140.
    std::array<qint64, workspace::ToolCheckRunner::workerCount> freeAt{};
    for (const int length : chains) {
        qint64 &earliest = *std::min_element(freeAt.begin(), freeAt.end());
        earliest += length * latencyMs;
    }
    return *std::max_element(freeAt.begin(), freeAt.end());
}

struct Figures
{
    qint64 wallMs = 0;
    qint64 stallMs = 0;
    int events = 0;
    int maxRunning = 0;
    int processes = 0;
};

// The stall meter and wall clock start before the session is requested, so both cover setup, every
// inspection and the draining of events.
Figures runCheck(std::chrono::milliseconds latency, const std::vector<int> &chains)
{
    ProbeChains catalogue(latency, chains);
    workspace::ToolCheckRunner runner(catalogue.seams());
    StallMeter stalls;
    Figures figures;
    QElapsedTimer timer;
    stalls.start();
    timer.start();
    const workspace::ToolCheckSession session = runner.inspectToolsWithProgress(std::nullopt);
    const auto listen = [&]() -> QCoro::Task<int> {
        int events = 0;
        // Ends when next() yields an empty result, which marks the end of the session.
        while (const auto event = co_await session.next())
            ++events;
        co_return events;
    };
    // runTask drives the loop until listen finishes, with a 120-second limit.
    figures.events = test::runTask(listen(), 120s);
    figures.wallMs = timer.elapsed();
    figures.stallMs = stalls.stop();
    figures.maxRunning = catalogue.maxRunning();
    figures.processes = catalogue.processes();
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const auto latency = 20ms;
    const qint64 latencyMs = latency.count();
    // Every scenario is sized from this count, as seams() needs one chain per catalogue key.
    const qsizetype entries = workspace::DeveloperWorkspaceService::toolCatalogueKeys().size();

    struct Scenario
    {
        const char *name;
        std::vector<int> chains; // probes per entry, in catalogue order
    };
    std::vector<Scenario> scenarios{
        {"equal, one probe each", std::vector<int>(std::size_t(entries), 1)},
        {"equal, three probes each", std::vector<int>(std::size_t(entries), 3)},
        {"mixed 1 to 4", {}},
        {"one long chain first", std::vector<int>(std::size_t(entries), 1)},
        {"one long chain last", std::vector<int>(std::size_t(entries), 1)},
    };
    // i * 7 % 4 + 1 cycles 1, 4, 3, 2, so entry 0 has 1 probe and entry 1 has 4.
    for (qsizetype i = 0; i < entries; ++i)
        scenarios[2].chains.push_back(int(i * 7 % 4) + 1);
    scenarios[3].chains.front() = 8;
    // With 19 entries at 20 ms, a last chain of 8 starts at 120 ms on the first free worker, so
    // the schedule is 280 ms while sum/3 is 173. Placed first, the chain of 8 gives a schedule of
    // only 180 ms.
    scenarios[4].chains.back() = 8;

    std::printf("Every probe answers after %lld ms; %d entries, %d workers.\n",
                static_cast<long long>(latencyMs), int(entries),
                int(workspace::ToolCheckRunner::workerCount));
    std::printf("%-26s %7s %7s %7s %6s %5s %5s %6s %6s\n", "scenario", "wall", "sum/3", "sched",
                "ratio", "peak", "stall", "events", "procs");
    bool withinGoal = true;
    for (const Scenario &scenario : scenarios) {
        qint64 total = 0;
        for (const int length : scenario.chains)
            total += length * latencyMs;
        // Integer division truncates: 520 / 3 gives 173.
        const qint64 third = total / qint64(workspace::ToolCheckRunner::workerCount);
        const qint64 schedule = listScheduleMs(scenario.chains, latencyMs);
        // Neither bound can be beaten, so the larger one is the least possible wall time.
        const qint64 ideal = std::max(third, schedule);
        const Figures figures = runCheck(latency, scenario.chains);
        const double ratio = double(figures.wallMs) / double(ideal);
        // One missed scenario marks the whole goal missed. The exit code stays 0 either way.
        withinGoal = withinGoal && ratio <= 1.1 && figures.maxRunning <= 3
                     && figures.stallMs <= 16;
        std::printf("%-26s %5lldms %5lldms %5lldms %5.2fx %5d %3lldms %6d %6d\n", scenario.name,
                    static_cast<long long>(figures.wallMs), static_cast<long long>(third),
                    static_cast<long long>(schedule), ratio, figures.maxRunning,
                    static_cast<long long>(figures.stallMs), figures.events, figures.processes);
    }
    std::printf("goal (within 1.1x, at most 3 at once, no stall over 16 ms): %s\n",
                withinGoal ? "met" : "missed");
    return 0;
}
