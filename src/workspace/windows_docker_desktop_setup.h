#pragma once

#include "core/json.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace quorrel::core {
class Clock;
class Environment;
class FileSystem;
class ProcessRunner;
} // namespace quorrel::core

namespace quorrel::workspace {

// Where Docker Desktop's executable may be, in the order it is looked for: below ProgramFiles
// (default "C:\Program Files"), then below LOCALAPPDATA when that is set.
QStringList windowsDockerDesktopExecutableCandidates(const core::Environment &environment);

// Docker Desktop's settings with the program's first-run settings merged in: onboarding marked
// as shown (both spellings Docker Desktop has used, the lower one only where present) and the
// default WSL distribution's integration on unless the user chose otherwise. Everything else
// keeps its value and place; added keys come last.
core::Json mergeDockerDesktopFirstRunSettings(core::Json settings);

// What Docker Desktop needs before the program can use its engine: its first-run settings, a
// visible start, its window in front. Keeps no state between calls.
class WindowsDockerDesktopSetup final
{
public:
    WindowsDockerDesktopSetup(core::FileSystem &files, const core::Environment &environment,
                              core::ProcessRunner &processes, core::Clock &clock);

    // Merges the first-run settings into APPDATA\Docker\settings-store.json. Without APPDATA it
    // does nothing; a file that cannot be read or holds no JSON object stays as it is; an
    // unchanged merge writes nothing. A failure to create the folder or write the file throws.
    void applyFirstRunSettings();
    // Starts the first existing candidate detached, trying the next when starting fails.
    bool startVisible(const QStringList &candidates);
    // Activates the window of every process named like "Docker Desktop" through a hidden
    // PowerShell; gives up after 5 s and never fails.
    QCoro::Task<> focusWindow();

    // The settings file, or empty when APPDATA is unset or empty.
    QString settingsFilePath() const;

private:
    core::FileSystem &m_files;
    const core::Environment &m_environment;
    core::ProcessRunner &m_processes;
    core::Clock &m_clock;
};

} // namespace quorrel::workspace
