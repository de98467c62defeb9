/*
 * Runs the Windows container setup steps: the WSL 2 backend check, bringing up a reachable Docker
 * engine, and pulling and verifying code-server's image. Each step reports progress through a line
 * callback and returns an exit-style code. The Docker step merges first-run settings, starts
 * Docker Desktop through WindowsDockerDesktopSetup if the daemon does not answer, and polls on the
 * injected Clock until a deadline. After every suspension, the steps check a lifetime token so
 * that a destroyed WindowsContainerSteps stops the coroutine.
 */
#include "windows_container_steps.h"

#include "code_server_docker.h"
#include "install_progress.h"
#include "tool_checks.h"
#include "windows_docker_desktop_setup.h"
#include "wsl_shell_service.h"

#include "core/logging/kx_logger.h"
#include "core/platform/clock.h"

#include <QDateTime>
#include <QStringList>

#include <exception>

using namespace Qt::StringLiterals;

namespace quorrel::workspace {

namespace {

const QString dockerReadyLine = u"Docker ist bereit."_s;
const QString startingDockerLine = u"Starte Docker Desktop und warte, bis die Engine läuft."_s;
const QString notStartedLine =
    u"Docker Desktop konnte nicht gestartet werden. Bitte manuell starten."_s;
const QString confirmHintLine =
    u"Warte auf Docker Desktop. Falls ein Fenster mit Lizenz, WSL oder einer anderen Bestätigung "
    u"offen ist, bitte dort abschließen."_s;
const QString notAnsweringLine =
    u"Docker Desktop wurde gestartet, antwortet aber noch nicht. Bitte Initialisierung in Docker "
    u"Desktop abschließen und erneut versuchen."_s;
const QString noDockerLine = u"Docker CLI nicht gefunden. Bitte Docker Desktop installieren."_s;
const QString desktopMissingLine =
    u"Docker Desktop läuft nicht. Bitte Docker Desktop installieren und erneut versuchen."_s;
const QString notVerifiedLine = u"Code-Server Docker-Image konnte nicht verifiziert werden."_s;
const QString versionNotReadLog = u"[CodeServerDocker] version of the pulled image not read"_s;

// The same "command not found" code the scripts use when docker is missing from the PATH.
constexpr qint64 dockerMissingExitCode = 127;

// Attached to the lines that ask the user to finish something in Docker Desktop.
std::optional<QString> confirmAction()
{
    return QString(dockerDesktopConfirmActionId);
}

// Returns the first non-blank line of output, trimmed. For example, "\n 1.2.3 x\nmore\n" gives
// "1.2.3 x", and all-blank text gives "".
QString firstLine(const QString &text)
{
    return text.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
}

} // namespace

QCoro::Task<bool> startDockerDesktopOnWindows(WindowsDockerDesktopSetup &dockerDesktop,
                                              const core::Environment &environment)
{
    const QStringList candidates = windowsDockerDesktopExecutableCandidates(environment);
    // Tries the candidates in order. Focusing is awaited only after a successful start, and
    // focusWindow never throws.
    const bool started = dockerDesktop.startVisible(candidates);
    if (started)
        co_await dockerDesktop.focusWindow();
    co_return started;
}

WindowsContainerSteps::WindowsContainerSteps(WslShellService &wsl,
                                             WindowsDockerDesktopSetup &dockerDesktop,
                                             CodeServerDockerService &codeServer,
                                             ToolInspectors &inspectors,
                                             const core::Environment &environment,
                                             core::Clock &clock)
    : m_wsl(wsl)
    , m_dockerDesktop(dockerDesktop)
    , m_codeServer(codeServer)
    , m_inspectors(inspectors)
    , m_environment(environment)
    , m_clock(clock)
{}

QCoro::Task<qint64> WindowsContainerSteps::runWindowsWslEnsureStep(LineCallback onLine)
{
    const bool ready = co_await m_wsl.ensureWsl2BackendReady(std::move(onLine));
    co_return ready ? 0 : 1;
}

QCoro::Task<qint64> WindowsContainerSteps::runWindowsDockerEnsureStep(ActionLineCallback onLine)
{
    // Each co_await below may resume after this object is gone. Every resume is therefore followed
    // by throwIfGone before any member or onLine is touched.
    const auto alive = m_lifetime.token();
    const std::optional<QString> noAction;
    // Runs before the reachability check, so the settings are merged even when the engine already
    // answers.
    m_dockerDesktop.applyFirstRunSettings();
    if (co_await m_codeServer.isDockerDaemonReachable()) {
        alive.throwIfGone();
        onLine(dockerReadyLine, noAction);
        co_return 0;
    }
    alive.throwIfGone();
    const bool desktopExists = co_await m_inspectors.windowsDockerDesktopExists();
    alive.throwIfGone();
    // Without Docker Desktop, the result depends on the CLI: a CLI alone gives 1, and no CLI gives
    // 127.
    if (!desktopExists) {
        const bool cli = co_await m_codeServer.isDockerCliAvailable();
        alive.throwIfGone();
        if (!cli) {
            onLine(noDockerLine, noAction);
            co_return dockerMissingExitCode;
        }
        onLine(desktopMissingLine, noAction);
        co_return 1;
    }

    onLine(startingDockerLine, noAction);
    const bool started = co_await startDockerDesktopOnWindows(m_dockerDesktop, m_environment);
    alive.throwIfGone();
    if (!started) {
        onLine(notStartedLine, noAction);
        co_return 1;
    }
    // The deadline is 300 s after the start. Probes are spaced 3 s apart plus the time each probe
    // takes. The hint appears at the first failed probe at least 8000 ms in, for example around 9
    // s. A probe that begins just before the deadline still counts.
    const QDateTime waitStart = m_clock.now();
    const QDateTime deadline = waitStart.addSecs(dockerReadyLimit.count());
    const std::chrono::milliseconds pause = dockerPollPause;
    const qint64 hintAfterMs = std::chrono::milliseconds(dockerHintAfter).count();
    bool hinted = false;
    while (m_clock.now() < deadline) {
        const bool reachable = co_await m_codeServer.isDockerDaemonReachable();
        alive.throwIfGone();
        if (reachable) {
            onLine(dockerReadyLine, noAction);
            co_return 0;
        }
        // The hinted flag limits the hint and the window focus to once per wait.
        if (!hinted && waitStart.msecsTo(m_clock.now()) >= hintAfterMs) {
            hinted = true;
            onLine(confirmHintLine, confirmAction());
            co_await m_dockerDesktop.focusWindow();
            alive.throwIfGone();
        }
        co_await m_clock.sleep(pause);
        alive.throwIfGone();
    }
    // Reached only when the clock passes the deadline without a successful probe.
    onLine(notAnsweringLine, confirmAction());
    co_return 1;
}

QCoro::Task<qint64> WindowsContainerSteps::runWindowsCodeServerDockerPullStep(LineCallback onLine)
{
    const auto alive = m_lifetime.token();
    // A non-zero pull code is returned unchanged, before any version check.
    const qint64 pulled = co_await m_codeServer.pullImage(onLine);
    alive.throwIfGone();
    if (pulled != 0)
        co_return pulled;
    std::optional<QString> version;
    try {
        // Any exception from readVersion is logged and dropped, so version stays empty.
        version = co_await m_codeServer.readVersion();
    } catch (...) {
        // A run that fails or hangs leaves the image unverified, which the line below says.
        core::KxLogger::dropped(versionNotReadLog);
    }
    alive.throwIfGone();
    const QString line = version ? firstLine(*version) : QString();
    // Both a failed read and output with no non-blank line end here with 1.
    if (line.isEmpty()) {
        onLine(notVerifiedLine);
        co_return 1;
    }
    onLine(line);
    co_return 0;
}

} // namespace quorrel::workspace
