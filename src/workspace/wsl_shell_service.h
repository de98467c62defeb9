#pragma once

#include "step_runners.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

namespace quorrel::core {
class Clock;
class Environment;
class FileSystem;
class ProcessRunner;
} // namespace quorrel::core

namespace quorrel::workspace {

// What wsl.exe says about the WSL 2 backend; only compared.
enum class WslBackendStatus { ready, needsReboot, notInstalled, unknown };

// wsl.exe's output as text. It writes UTF-16LE, with or without a byte-order mark, and the text
// ends at the first zero unit; output without any zero byte is UTF-8 (malformed sequences
// replaced), which is what wsl.exe writes when told to and what PowerShell hands on.
QString decodeWslOutput(const QByteArray &bytes);

// Makes sure the WSL 2 backend Docker Desktop needs is there: finds out its state through
// wsl.exe, installs it without a Linux distribution (plainly, then elevated through UAC) and
// waits until it is ready. Every outcome is told to the line callback in German; failed and
// timed-out runs of wsl.exe and PowerShell become lines, never errors, and a run past its limit
// is left running. Keeps no state: the collaborators are copied into every task, so the service
// may go before its tasks, the collaborators may not.
//
//     const bool ready = co_await wsl.ensureWsl2BackendReady(onLine);
class WslShellService final
{
public:
    static constexpr std::chrono::seconds probeLimit{600};
    static constexpr std::chrono::seconds installAttemptLimit{900};
    static constexpr int readinessPolls = 90;
    static constexpr std::chrono::seconds pollPause{4};
    // Before the probe that follows a successful install run.
    static constexpr std::chrono::seconds settlePause{2};

    WslShellService(core::ProcessRunner &runner, core::FileSystem &files,
                    const core::Environment &environment, core::Clock &clock);

    // True once the backend is ready, installing it when it is missing.
    QCoro::Task<bool> ensureWsl2BackendReady(LineCallback onLine) const;
    // `wsl --status`, and `wsl --list --quiet` when that says nothing clear or does not end
    // within its limit.
    QCoro::Task<WslBackendStatus> probeWslBackendStatus() const;
    // wsl.exe below the Windows folder, else the first line `where wsl.exe` prints.
    QCoro::Task<std::optional<QString>> resolveWslExecutable() const;

    // Reads the phrases of wsl.exe and Windows, English and German; missing comes before a
    // pending restart, and without either phrase the exit code decides (0 ready, else unknown).
    static WslBackendStatus classifyWslOutput(qint64 exitCode, const QString &standardError,
                                              const QString &standardOutput);
    // The PowerShell text of the elevated install: wsl --install --no-distribution through
    // Start-Process -Verb RunAs, exit code 1223 when the elevation is refused or fails, else
    // the output of wsl --status (kept in a log file below TEMP).
    static QString elevatedInstallCommand();

private:
    core::ProcessRunner &m_runner;
    core::FileSystem &m_files;
    const core::Environment &m_environment;
    core::Clock &m_clock;
};

} // namespace quorrel::workspace
