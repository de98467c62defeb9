#include "detached_task.h"

#include "uncaught_errors.h"

namespace quorrel::core {

namespace {
QCoro::Task<> guard(QCoro::Task<> task)
{
    try {
        co_await task;
    } catch (...) {
        reportUncaughtError(std::current_exception());
    }
}
} // namespace

void detach(QCoro::Task<> task)
{
    // The guard's own task is dropped here; QCoro keeps its frame until it completes.
    guard(std::move(task));
}

} // namespace quorrel::core
