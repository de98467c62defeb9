#pragma once

#include "core/platform/process_runner.h"

#include <QList>
#include <QString>

namespace quorrel::test {

// A runner that hands every command to another one (the real runner by default) and keeps it,
// so that a test can show what went into argument lists and environments of real processes.
//
//     RecordingProcessRunner runner;
//     ... run the code under test with runner ...
//     QVERIFY(!runner.argumentText().contains(secret));
class RecordingProcessRunner final : public core::ProcessRunner
{
public:
    RecordingProcessRunner() = default;
    // Commands go on to the given runner, which must outlive this one.
    explicit RecordingProcessRunner(core::ProcessRunner &target);

    QCoro::Task<core::ProcessResult> run(core::ProcessCommand command) override;
    std::unique_ptr<core::RunningProcess> start(core::ProcessCommand command) override;
    bool startDetached(const core::ProcessCommand &command) override;

    // Every command, in the order it was given.
    const QList<core::ProcessCommand> &commands() const { return m_commands; }
    // The commands whose arguments hold this one (as a whole argument).
    QList<core::ProcessCommand> commandsWithArgument(const QString &argument) const;
    // Programs, arguments, native arguments and working folders of every command, one a line.
    QString argumentText() const;
    void clear() { m_commands.clear(); }

private:
    core::ProcessRunner &target();

    core::QProcessRunner m_real;
    core::ProcessRunner *m_target = nullptr;
    QList<core::ProcessCommand> m_commands;
};

} // namespace quorrel::test
