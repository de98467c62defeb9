#pragma once

#include "core/platform/process_runner.h"

#include <QCoroTask>

#include <chrono>

namespace quorrel::core {
class Clock;
} // namespace quorrel::core

namespace quorrel::workspace {

// The limit of every lookup, probe and query of a tool.
inline constexpr std::chrono::milliseconds probeTimeLimit = std::chrono::seconds(15);

// Runs a short probe on the clock's time: when the limit passes first, the answer is TimedOut at
// once and the process is left to end by itself (a hanging `where` or PowerShell must not hold
// the lookup, and killing it gains nothing).
QCoro::Task<core::ProcessResult> runProbe(core::ProcessRunner &runner, core::Clock &clock,
                                          core::ProcessCommand processCommand,
                                          std::chrono::milliseconds limit = probeTimeLimit);

} // namespace quorrel::workspace
