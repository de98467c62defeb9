/*
 * Appends each process call's command to m_commands and then passes the call on, either to the
 * runner given at construction or to its own QProcessRunner. Commands are kept in call order for
 * commandsWithArgument and argumentText to search.
 */
#include "recording_process_runner.h"

namespace quorrel::test {

RecordingProcessRunner::RecordingProcessRunner(core::ProcessRunner &target)
    : m_target(&target)
{}

core::ProcessRunner &RecordingProcessRunner::target()
{
    // m_target is null only after the default constructor, and then m_real does the work.
    return m_target ? *m_target : m_real;
}

QCoro::Task<core::ProcessResult> RecordingProcessRunner::run(core::ProcessCommand command)
{
    // The command is copied into the list before it is moved on, so the record keeps it whole.
    m_commands.append(command);
    // Not a coroutine: the command moves straight on, and the runner's own task is returned.
    return target().run(std::move(command));
}

std::unique_ptr<core::RunningProcess> RecordingProcessRunner::start(core::ProcessCommand command)
{
    m_commands.append(command);
    return target().start(std::move(command));
}

bool RecordingProcessRunner::startDetached(const core::ProcessCommand &command)
{
    m_commands.append(command);
    return target().startDetached(command);
}

QList<core::ProcessCommand>
RecordingProcessRunner::commandsWithArgument(const QString &argument) const
{
    QList<core::ProcessCommand> found;
    for (const core::ProcessCommand &command : m_commands) {
        if (command.arguments.contains(argument))
            found.append(command);
    }
    return found;
}

QString RecordingProcessRunner::argumentText() const
{
    QStringList lines;
    for (const core::ProcessCommand &command : m_commands) {
        // Each command adds its program and then each argument as its own line. Native arguments
        // follow only when not empty, then the working folder.
        lines << command.program << command.arguments;
        if (!command.nativeArguments.isEmpty())
            lines << command.nativeArguments;
        lines << command.workingFolder;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace quorrel::test
