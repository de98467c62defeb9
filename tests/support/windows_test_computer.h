#pragma once

#include "core/platform/environment.h"
#include "support/fake_process_runner.h"
#include "support/manual_clock.h"
#include "support/memory_file_system.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace quorrel::test {

// A Windows computer in memory: profile C:\Users\dev, the usual profile and program folders,
// SystemRoot C:\Windows and PATH "C:\Windows;C:\bin". Nothing is installed, and every program
// call must be scripted on runner. A test that needs another environment changes environment
// after construction; a test's own collaborators live in a struct derived from this one.
struct WindowsTestComputer
{
    // Where PowerShell lives below SystemRoot.
    static constexpr auto powerShell =
        "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";

    WindowsTestComputer();

    // `where <entry>` fails every time it is asked.
    void whereFindsNothing(const QString &entry);
    QList<FakeProcessRunner::Call> callsOf(const QString &program) const;
    // In call order, one entry a call.
    QStringList programsCalled() const;

    MemoryFileSystem fileSystem;
    core::MemoryEnvironment environment;
    FakeProcessRunner runner;
    ManualClock clock;
};

} // namespace quorrel::test
