#pragma once

#include "core/platform/process_runner.h"

#include <QHash>
#include <QString>

#include <memory>

namespace quorrel::workspace {

// A process runner whose probes can be shared for the length of a tool inventory: while a
// SharingScope is open, run() calls with the same command (program, arguments, environment,
// working folder, input and limit) share one process, and a later call gets the answer the first
// one got. Several inventory entries ask `where` and Docker the same questions; each is asked
// once. Without a scope every call runs its own process, so a tool installed after an inventory
// is seen by the next. start() and startDetached() always go straight to the runner underneath,
// which must outlive this object, as must this object every task it returned.
class SharedProbeRunner final : public core::ProcessRunner
{
public:
    // Answers are shared while at least one scope is open and forgotten when the last one closes.
    class SharingScope final
    {
    public:
        explicit SharingScope(SharedProbeRunner &runner);
        ~SharingScope();
        SharingScope(const SharingScope &) = delete;
        SharingScope &operator=(const SharingScope &) = delete;

    private:
        SharedProbeRunner &m_runner;
    };

    explicit SharedProbeRunner(core::ProcessRunner &runner);
    ~SharedProbeRunner() override;
    SharedProbeRunner(const SharedProbeRunner &) = delete;
    SharedProbeRunner &operator=(const SharedProbeRunner &) = delete;

    QCoro::Task<core::ProcessResult> run(core::ProcessCommand command) override;
    std::unique_ptr<core::RunningProcess> start(core::ProcessCommand command) override;
    bool startDetached(const core::ProcessCommand &command) override;

    // Processes started through run() while sharing, for figures.
    int processesRun() const { return m_processesRun; }

private:
    struct Probe;

    core::ProcessRunner &m_runner;
    QHash<QString, std::shared_ptr<Probe>> m_probes;
    int m_openScopes = 0;
    int m_processesRun = 0;
};

} // namespace quorrel::workspace
