#pragma once

#include "core/platform/process_runner.h"

#include <QByteArray>
#include <QMetaObject>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace quorrel::core {
class Clock;
}

namespace quorrel::workspace {

// Disconnects what it holds when it goes.
class Connections final
{
public:
    Connections() = default;
    Connections(const Connections &) = delete;
    Connections &operator=(const Connections &) = delete;
    ~Connections() { disconnectAll(); }

    void add(QMetaObject::Connection connection) { m_connections.push_back(std::move(connection)); }
    void disconnectAll();

private:
    std::vector<QMetaObject::Connection> m_connections;
};

// Both outputs of a started process, as they arrived.
struct CollectedOutput
{
    QByteArray standardOutput;
    QByteArray standardError;
};

// Appends the process's output to `output` while the connections are held.
void collectOutput(core::RunningProcess &process, const std::shared_ptr<CollectedOutput> &output,
                   Connections &connections);

// The result of a started process, or none when the limit on the clock passed first; the process
// is then left running for the caller to stop. The process must live until this completes.
QCoro::Task<std::optional<core::ProcessResult>>
waitOnClock(core::RunningProcess &process, core::Clock &clock, std::chrono::milliseconds limit);

} // namespace quorrel::workspace
