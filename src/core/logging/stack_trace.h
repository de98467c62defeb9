#pragma once

#include <QString>

#include <optional>

namespace quorrel::core {

// The calling thread's stack as text, one frame a line, innermost first, without the frames of
// this function and the `skipFrames` callers above it. None where the platform cannot walk the
// stack cheaply. Frames name the module and offset; symbols only where the binary exports them.
std::optional<QString> currentStackTrace(int skipFrames = 0);

} // namespace quorrel::core
