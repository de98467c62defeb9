#pragma once

#include <QCoroTask>

namespace quorrel::core {

// Lets a started task run on by itself. Whatever it throws goes to the uncaught-error hook
// (uncaught_errors.h) instead of vanishing with the task. Use it for fire-and-forget work
// started from the event loop; a task whose result someone needs is awaited instead.
void detach(QCoro::Task<> task);

} // namespace quorrel::core
