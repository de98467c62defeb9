#pragma once

#include "install_step.h"
#include "step_runners.h"

#include "core/async/lifetime_guard.h"

#include <QCoroTask>

#include <chrono>

namespace quorrel::core {
class Clock;
class Environment;
} // namespace quorrel::core

namespace quorrel::workspace {

class CodeServerDockerService;
class ToolInspectors;
class WindowsDockerDesktopSetup;
class WslShellService;

// Starts Docker Desktop from its known places and, when it started, brings its window forward.
// True when it started.
QCoro::Task<bool> startDockerDesktopOnWindows(WindowsDockerDesktopSetup &dockerDesktop,
                                              const core::Environment &environment);

// The install engine's steps that get containers going on Windows: the WSL 2 backend, a running
// Docker engine and code-server's image. Each step reports in German lines and ends with an exit
// code; none of them can be stopped from outside, they end by themselves.
//
//     const qint64 code = co_await steps.runWindowsDockerEnsureStep(
//         [&](const QString &line, const std::optional<QString> &action) { ... });
//
// The objects passed in must outlive the steps; a step still waiting when the steps go throws
// core::StateError.
class WindowsContainerSteps final
{
public:
    static constexpr std::chrono::seconds dockerReadyLimit{300};
    static constexpr std::chrono::seconds dockerHintAfter{8};
    static constexpr std::chrono::seconds dockerPollPause{3};

    WindowsContainerSteps(WslShellService &wsl, WindowsDockerDesktopSetup &dockerDesktop,
                          CodeServerDockerService &codeServer, ToolInspectors &inspectors,
                          const core::Environment &environment, core::Clock &clock);
    WindowsContainerSteps(const WindowsContainerSteps &) = delete;
    WindowsContainerSteps &operator=(const WindowsContainerSteps &) = delete;

    // 0 when the WSL 2 backend is ready (installed if need be), else 1.
    QCoro::Task<qint64> runWindowsWslEnsureStep(LineCallback onLine);
    // Merges Docker Desktop's first-run settings, starts it when its engine does not answer and
    // waits up to 300 s for the engine, asking the user (docker-desktop-confirm) once after 8 s
    // to finish what Docker Desktop shows. 0 ready; 1 not started, not answering, or no Docker
    // Desktop beside a Docker command-line tool; 127 no Docker at all. A settings file that
    // cannot be written throws.
    QCoro::Task<qint64> runWindowsDockerEnsureStep(ActionLineCallback onLine);
    // Pulls code-server's image and checks that code-server in it tells its version: 0 with the
    // version as last line, the pull's code when it failed, 1 when no version can be read.
    // A Docker that does not start is thrown as core::ProcessError.
    QCoro::Task<qint64> runWindowsCodeServerDockerPullStep(LineCallback onLine);

private:
    WslShellService &m_wsl;
    WindowsDockerDesktopSetup &m_dockerDesktop;
    CodeServerDockerService &m_codeServer;
    ToolInspectors &m_inspectors;
    const core::Environment &m_environment;
    core::Clock &m_clock;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::workspace
