#pragma once

#include <QString>

#include <QCoroTask>

#include <functional>

namespace quorrel::test {

// What a call or a task failed with, as the text of its error, so that a table can compare
// outcomes; noFailure() when it succeeded.
QString noFailure();
QString failureOf(const std::function<void()> &call);
QCoro::Task<QString> outcomeOf(QCoro::Task<> task);

} // namespace quorrel::test
