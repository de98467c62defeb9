#pragma once

// Qt first: moc cannot parse <concepts> (reached through the stream header) unless a Qt header
// came before it.
#include <QString>
#include <QStringList>

#include "app_version_check.h"

#include "core/async/lifetime_guard.h"
#include "core/async/operation.h"
#include "core/errors.h"
#include "core/platform/http_client.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorrel::core {
class Clock;
class ClockTimer;
class Environment;
class FileSystem;
class PlatformPaths;
class ProcessRunner;
} // namespace quorrel::core

namespace quorrel::account {

enum class AppUpdateState {
    downloading,
    verifying,
    installing,
    failed, // the last record of an attempt that did not hand over
};

// One progress record of an update attempt.
struct AppUpdateProgress
{
    AppUpdateState state = AppUpdateState::downloading;
    qint64 receivedBytes = 0;
    qint64 totalBytes = 0;
    // failed: "cancelled" for a cancelled attempt, else the failure's text. Whether an attempt
    // was cancelled is its session's outcome, not this text.
    std::optional<QString> message;

    // receivedBytes / totalBytes clamped to 0..1; none (indeterminate) without a total.
    std::optional<double> progress() const;
    bool operator==(const AppUpdateProgress &) const = default;

    // The failed record with the failure's text.
    static std::optional<AppUpdateProgress> failedRecord(const QString &reason);
};

// The records of one attempt, ending with the attempt, its cancel operation and its outcome:
// Cancelled for a cancelled attempt, Failed for one that ended with any other failed record,
// Succeeded after the hand-over. Cancelling takes effect at the next received chunk or right
// after the download.
using AppUpdateSession = core::OperationSession<AppUpdateProgress>;

// A failed update attempt; the message is what the progress record shows.
class AppUpdateException : public core::Error
{
public:
    using Error::Error;
    QString typeName() const override { return QStringLiteral("AppUpdateException"); }
};

class AppUpdateCancelledException final : public AppUpdateException
{
public:
    AppUpdateCancelledException();
    QString typeName() const override { return QStringLiteral("AppUpdateCancelledException"); }
};

// What the update script recorded about a failed last attempt.
struct AppUpdateFailureInfo
{
    QString message; // "unknown" when the marker has none

    bool operator==(const AppUpdateFailureInfo &) const = default;
};

// The inputs of the Windows update script.
struct WindowsUpdateScriptInputs
{
    QString executablePath; // the running program
    qint64 processId = 0;   // the running program
    QString installerPath;
    // The file version the new executable must carry ("0.27.0.210"); empty accepts none.
    QString expectedVersion;
    QString expectedSha256; // of the installer, lower case
    // Where the result log and the markers go (AppUpdateService::windowsUpdateResultFolder).
    QString resultFolder;
};

// Installs a newer release: downloads the installer into a fresh temporary folder, verifies its
// SHA-256, and on Windows hands over to a PowerShell script that waits for this program to end,
// runs the installer silently, checks the new executable's version and starts it; then this
// program ends. The script leaves a result log and a success or failed marker in this user's own
// folder below the temporary folder, which the next start reads (consumePendingUpdateFailure).
//
//     const AppUpdateSession session = updates.install(*result.asset, result.latestLabel);
//     while (const auto record = co_await session.next()) show(*record);
//
// Attempts never throw: a failure ends the stream with a failed record. The service and its
// collaborators must outlive the attempts it started.
class AppUpdateService final
{
public:
    using ExitOperation = std::function<void(int exitCode)>;

    // The program that is being replaced.
    struct RunningProgram
    {
        QString executablePath;
        qint64 processId = 0;

        static RunningProgram current();
    };

    static constexpr auto executableName = "trelvix_quorrel.exe";
    // How long the program lingers after starting the script.
    static constexpr std::chrono::milliseconds handOverDelay{700};
    // When the temporary folder of an attempt that did not hand over is removed.
    static constexpr std::chrono::seconds cleanupDelay{1800};

    // `files` writes the script and reads the markers; the download goes to the real temporary
    // folder of `paths`. `exitProcess` ends this program after the hand-over.
    AppUpdateService(core::HttpClient &http, core::FileSystem &files,
                     core::ProcessRunner &processes, const core::Environment &environment,
                     const core::PlatformPaths &paths, core::Clock &clock,
                     ExitOperation exitProcess, RunningProgram program = RunningProgram::current());
    ~AppUpdateService();
    AppUpdateService(const AppUpdateService &) = delete;
    AppUpdateService &operator=(const AppUpdateService &) = delete;

    // Starts an attempt and returns at once. `latestLabel` is the check's latest label
    // ("0.27.0-210"), from which the expected version of the new executable is taken; the
    // installer's file name is the fallback. An asset whose file name is not a plain name or
    // whose address is not trusted fails before anything is fetched. The download reads no
    // more than the asset's sizeBytes: a longer body fails it. A cancel before the hand-over
    // ends the attempt as cancelled, also during verification.
    AppUpdateSession install(RemoteAppUpdateAsset asset, QString latestLabel = {});

    // The first-response limit (30 s) and the idle limit (60 s) of the download; its body
    // limit is always the asset's size.
    void setDownloadLimits(core::HttpStreamOptions limits) { m_downloadLimits = limits; }
    const core::HttpStreamOptions &downloadLimits() const { return m_downloadLimits; }

    // The failure the last attempt's script recorded, or none; removes both markers whenever
    // the failed one exists. Nothing is read (and none given) when the result folder is not this
    // user's own. The overload without arguments reads this computer's files.
    static std::optional<AppUpdateFailureInfo> consumePendingUpdateFailure();
    static std::optional<AppUpdateFailureInfo>
    consumePendingUpdateFailure(core::FileSystem &files, const core::PlatformPaths &paths);

    // The script's files, in a folder below the temporary folder that only this user may write
    // to; it is made (owner-only) and checked before the script is written and before the
    // markers are read.
    static QString windowsUpdateResultFolder(const core::PlatformPaths &paths);
    static QString windowsUpdateResultLogPath();
    static QString windowsUpdateResultLogPath(const core::PlatformPaths &paths);
    static QString windowsUpdateFailedMarkerPath(const core::PlatformPaths &paths);
    static QString windowsUpdateSuccessMarkerPath(const core::PlatformPaths &paths);

    // The file's SHA-256 as 64 lower-case hexadecimal digits; read in pieces between which the
    // event loop runs. Throws core::Error when the file cannot be read.
    static QCoro::Task<QString> sha256ForFile(QString path);

    static QString buildWindowsUpdateRelaunchScript(const WindowsUpdateScriptInputs &inputs);
    // Installed below a "Program Files" folder.
    static bool windowsRequiresElevation(const QString &executablePath);
    // The arguments of the PowerShell start, as the process runner takes them (it quotes each
    // argument for the command line itself).
    static QStringList windowsPowershellArguments(const QString &scriptPath);
    // How one argument is written on a Windows command line.
    static QString windowsCommandLineArgument(const QString &text);
    // Windows PowerShell below the system folder that the environment names (SystemRoot, else
    // windir); none when neither is set.
    static std::optional<QString> windowsPowershellPath(const core::Environment &environment);
    // The file version the installer must produce: from the latest label ("0.27.0-210" gives
    // "0.27.0.210"), else from the installer's file name, else empty.
    static QString expectedFileVersion(const QString &latestLabel, const QString &fileName);

private:
    struct Attempt;

    QCoro::Task<> run(std::shared_ptr<Attempt> attempt);
    QCoro::Task<> download(Attempt &attempt);
    QCoro::Task<> handOverToWindowsInstaller(const Attempt &attempt);
    void scheduleCleanup(const QString &folder);

    core::HttpClient &m_http;
    core::FileSystem &m_files;
    core::ProcessRunner &m_processes;
    const core::Environment &m_environment;
    const core::PlatformPaths &m_paths;
    core::Clock &m_clock;
    ExitOperation m_exitProcess;
    RunningProgram m_program;
    core::HttpStreamOptions m_downloadLimits;
    std::vector<std::unique_ptr<core::ClockTimer>> m_cleanups;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::account
