#pragma once

#include "executable_resolver.h"

#include "core/errors.h"

#include <QCoroTask>
#include <QLatin1String>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace quorrel::core {
class Clock;
class Environment;
class FileSystem;
class ProcessRunner;
} // namespace quorrel::core

namespace quorrel::workspace {

// The image code-server runs from; it is never installed as a program of its own.
inline constexpr QLatin1String codeServerDockerImage{"codercom/code-server:latest"};
// What stands for code-server's executable path when it runs through Docker, for the tool status
// and the editor that runs it.
inline constexpr QLatin1String codeServerDockerEditor{"docker:code-server"};

// What a one-off code-server run printed and how it ended.
struct CodeServerRunResult
{
    qint64 exitCode = 0;
    QString standardOutput;
    QString standardError;

    bool operator==(const CodeServerRunResult &other) const = default;
};

// A one-off code-server run that passed its time limit; the container was stopped.
class CodeServerTimeoutError final : public core::TimeoutError
{
public:
    explicit CodeServerTimeoutError(std::chrono::milliseconds timeout);
    std::chrono::milliseconds timeout() const noexcept { return m_timeout; }
    QString typeName() const override { return QStringLiteral("CodeServerTimeoutError"); }

private:
    std::chrono::milliseconds m_timeout;
};

// code-server as the image codercom/code-server:latest run by Docker's command-line tool: finds
// the tool, tells whether the daemon answers and the image is there, pulls the image, reads
// code-server's version and runs code-server once in a throw-away container with the host
// folders its arguments name mounted.
//
//     CodeServerDockerService docker(runner, files, environment, clock);
//     if (co_await docker.isCodeServerAvailable())
//         const CodeServerRunResult listed = co_await docker.runEphemeral(arguments);
//
// It keeps nothing: every call looks the tool up again and starts its own processes, and calls
// may overlap. The service may go before the tasks it returned, the collaborators may not.
class CodeServerDockerService final
{
public:
    static constexpr std::chrono::seconds daemonTimeLimit{8};
    static constexpr std::chrono::seconds pullTimeLimit{900};
    static constexpr std::chrono::seconds defaultRunTimeLimit{30};

    CodeServerDockerService(core::ProcessRunner &runner, core::FileSystem &fileSystem,
                            const core::Environment &environment, core::Clock &clock,
                            ExecutableSearchRules rules = hostExecutableSearchRules());

    // Windows: Docker Desktop's docker.exe in its known places, else what `where docker` prints
    // first (15 s). Posix: the first docker on PATH. None when nothing is found.
    QCoro::Task<std::optional<QString>> resolveDockerExecutable() const;
    QCoro::Task<bool> isDockerCliAvailable() const;
    // `docker info` exits with 0 within 8 s.
    QCoro::Task<bool> isDockerDaemonReachable() const;
    // `docker image inspect` of the image exits with 0 within 15 s. Throws core::ProcessError
    // when Docker does not start.
    QCoro::Task<bool> isImageAvailable() const;
    // The daemon answers and the image is there; the image is not asked about otherwise.
    QCoro::Task<bool> isCodeServerAvailable() const;
    // code-server's `--version` output, trimmed; none for a failed run or no output. Throws what
    // runEphemeral() throws.
    QCoro::Task<std::optional<QString>> readVersion() const;
    // Pulls the image and sends its progress lines (a carriage return ends one too) and the
    // outcome's text to onLine. The pull's exit code; 127 without Docker, 1 without a daemon
    // and 1 when 900 s pass, the pull being stopped. Throws core::ProcessError when Docker does
    // not start.
    QCoro::Task<qint64> pullImage(std::function<void(const QString &)> onLine) const;
    // Runs code-server once with the arguments in a container removed afterwards. The folders
    // named after --extensions-dir and --user-data-dir, the package folder of
    // --install-extension and the existing files and folders named by absolute paths are
    // mounted, each folder once at the place it got first, and the arguments name them there.
    // 127 without Docker and 1 without a daemon, with the reason as standard error. Throws
    // CodeServerTimeoutError when the limit passes (the run is stopped), core::ProcessError when
    // Docker does not start, and core::Error when an argument's path cannot be tested.
    QCoro::Task<CodeServerRunResult>
    runEphemeral(QStringList arguments,
                 std::chrono::milliseconds timeout = defaultRunTimeLimit) const;

private:
    core::ProcessRunner &m_runner;
    core::FileSystem &m_fileSystem;
    const core::Environment &m_environment;
    core::Clock &m_clock;
    ExecutableSearchRules m_rules;
};

} // namespace quorrel::workspace
