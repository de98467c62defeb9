#pragma once

#include <coroutine>

namespace quorrel::core {

// Resumes a suspended coroutine from the event loop rather than from the caller's stack, so a
// producer never runs its consumer inside its own call (and a consumer that ends the producer
// cannot pull the ground from under it).
void resumeLater(std::coroutine_handle<> handle);

} // namespace quorrel::core
