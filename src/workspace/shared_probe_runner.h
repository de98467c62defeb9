#pragma once

#include "core/platform/process_runner.h"

#include <QHash>
#include <QString>

#include <memory>

namespace quorrel::workspace {

// A process runner for one tool inventory: run() calls with the same command (program, arguments,
// environment, working folder, input and limit) share one process, and a later call gets the
// answer the first one got. Several inventory entries ask Docker the same questions; each is
// asked once. start() and startDetached() go straight to the runner underneath, which must
// outlive this object, as must this object every task it returned.
class SharedProbeRunner final : public core::ProcessRunner
{
public:
    explicit SharedProbeRunner(core::ProcessRunner &runner);
    ~SharedProbeRunner() override;
    SharedProbeRunner(const SharedProbeRunner &) = delete;
    SharedProbeRunner &operator=(const SharedProbeRunner &) = delete;

    QCoro::Task<core::ProcessResult> run(core::ProcessCommand command) override;
    std::unique_ptr<core::RunningProcess> start(core::ProcessCommand command) override;
    bool startDetached(const core::ProcessCommand &command) override;

    // Processes actually started through run(), for figures.
    int processesRun() const { return m_processesRun; }

private:
    struct Probe;

    core::ProcessRunner &m_runner;
    QHash<QString, std::shared_ptr<Probe>> m_probes;
    int m_processesRun = 0;
};

} // namespace quorrel::workspace
