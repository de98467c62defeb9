/*
 * Sets up the in-memory Windows environment variables, ties the fake runner's time limits to the
 * manual clock, and filters the runner's recorded calls by program.
 */
#include "support/windows_test_computer.h"

namespace quorrel::test {

WindowsTestComputer::WindowsTestComputer()
    : environment({{"USERPROFILE", "C:\\Users\\dev"},
                   {"LOCALAPPDATA", "C:\\Users\\dev\\AppData\\Local"},
                   {"APPDATA", "C:\\Users\\dev\\AppData\\Roaming"},
                   {"ProgramFiles", "C:\\Program Files"},
                   {"ProgramFiles(x86)", "C:\\Program Files (x86)"},
                   {"SystemRoot", "C:\\Windows"},
                   {"PATH", "C:\\Windows;C:\\bin"}})
{
    // Time limits on runner calls are measured on clock, which the test advances itself.
    runner.countTimeLimitsOn(clock);
}

void WindowsTestComputer::whereFindsNothing(const QString &entry)
{
    // repeatedly() lets this one reply answer any number of calls; exit code 1 is what where
    // returns when it finds nothing.
    runner.expect("where", {entry}).repeatedly().reply({.exitCode = 1});
}

QList<FakeProcessRunner::Call> WindowsTestComputer::callsOf(const QString &program) const
{
    QList<FakeProcessRunner::Call> matching;
    for (const FakeProcessRunner::Call &call : runner.calls()) {
        // Program names are compared exactly, so a difference in case or path does not match.
        if (call.command.program == program)
            matching.append(call);
    }
    return matching;
}

QStringList WindowsTestComputer::programsCalled() const
{
    QStringList programs;
    for (const FakeProcessRunner::Call &call : runner.calls())
        programs.append(call.command.program);
    return programs;
}

} // namespace quorrel::test
