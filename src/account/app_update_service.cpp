/*
 * Downloads an update installer, checks its SHA-256 against the manifest and, on Windows, hands
 * over to a generated PowerShell script that waits for this process to end, runs the installer,
 * confirms the new version and starts it. install() creates a shared Attempt, returns its session
 * at once and detaches run(), which moves through download, verifying and installing while
 * reporting through the Attempt's reporter; a cancel request aborts the live HTTP stream. The
 * script leaves a result log and a success or failure marker in an owner-only folder, which
 * consumePendingUpdateFailure() reads and removes at the next start. A lifetime token lets the
 * coroutines notice that the service is gone.
 */
#include "app_update_service.h"

#include "core/async/detached_task.h"
#include "core/async/resume.h"
#include "core/logging/kx_logger.h"
#include "core/json.h"
#include "core/path_names.h"
#include "core/platform/clock.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/platform_paths.h"
#include "core/platform/powershell_quoting.h"
#include "core/platform/process_runner.h"
#include "core/shell/windows_system_programs.h"

#include <nlohmann/json.hpp>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <coroutine>

using namespace Qt::StringLiterals;

namespace quorrel::account {

namespace {

// This user's own folder for what the script leaves: another local user must not plant or hold
// these files (a planted failure marker would report a failed update at every start).
constexpr QLatin1StringView kResultFolderName{"platform-app-updates"};
// The script writes these files and the marker readers here read them; both build the paths from
// these same names.
constexpr QLatin1StringView kResultLogName{"platform-app-update-result.log"};
constexpr QLatin1StringView kFailedMarkerName{"platform-app-update-failed.json"};
constexpr QLatin1StringView kSuccessMarkerName{"platform-app-update-success.json"};
constexpr QLatin1StringView kInstallLogName{"platform-app-update-install.log"};
// The QTemporaryDir template appends XXXXXX to this prefix, which QTemporaryDir replaces, so each
// attempt gets its own folder.
constexpr QLatin1StringView kDownloadFolderPrefix{"platform-app-update-"};
// Hashing reads 1 MiB at a time and yields between pieces, so a 100 MiB installer gives the event
// loop 100 turns.
constexpr qint64 kDigestPieceSize = 1 << 20;

// Joins with the separator the folder already uses, so Windows paths stay Windows paths.
QString joinPath(const QString &folder, const QString &name)
{
    // The folder decides the separator: "C:\Temp" with "a.exe" gives "C:\Temp\a.exe"; "/tmp/" with
    // "a" gives "/tmp/a"; a folder without a backslash gets '/'.
    const QChar separator =
        folder.contains(QLatin1Char('\\')) ? QLatin1Char('\\') : QLatin1Char('/');
    if (folder.endsWith(separator))
        return folder + name;
    return folder + separator + name;
}

// The folder part of a Windows or Unix path; empty when it has none.
QString parentFolder(const QString &path)
{
    // The later of the two separators wins: "C:\dir/x.exe" gives "C:\dir"; "x.exe" has neither
    // (both searches give -1) and gives an empty string.
    const qsizetype cut =
        std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return cut < 0 ? QString() : path.left(cut);
}

// Lets the event loop run before the coroutine goes on.
struct YieldToEventLoop
{
    // Always suspends; resumeLater schedules the handle to continue afterwards instead of resuming
    // it on the spot.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const { core::resumeLater(handle); }
    void await_resume() const noexcept {}
};

// Any error from the existence check or the removal is swallowed and logged as dropped.
void removeQuietly(core::FileSystem &files, const QString &path)
{
    try {
        if (files.exists(path))
            files.remove(path);
    } catch (...) {
        // A marker that stays is read again at the next start; nothing better can be done now.
        core::KxLogger::dropped(u"[AppUpdate] update marker not removed"_s);
    }
}

// Reads the whole file before parsing it.
core::Json readMarker(core::FileSystem &files, const QString &path)
{
    QByteArray content = files.readFile(path);
    // Windows PowerShell writes UTF-8 with a byte-order mark.
    if (content.startsWith("\xEF\xBB\xBF"))
        content.remove(0, 3);
    return core::parseJson(content);
}

// "exitCode" must be a number when present.
void checkNumber(const core::Json &object, std::string_view key)
{
    // A missing or null exitCode passes; any other non-number throws FormatError, which makes
    // consumePendingUpdateFailure drop the whole failure.
    const auto it = object.find(key);
    if (it != object.end() && !it->is_null() && !it->is_number())
        throw core::FormatError(u"Update marker member is not a number."_s);
}

// The executable the last successful attempt started; none when unknown.
std::optional<QString> successfulExecutable(core::FileSystem &files, const QString &path)
{
    // Every outcome that is not a readable string, including a missing file, a non-object marker
    // or an exception, becomes nullopt.
    try {
        if (!files.exists(path))
            return std::nullopt;
        const core::Json marker = readMarker(files, path);
        if (!marker.is_object())
            return std::nullopt;
        return core::optionalString(marker, "applicationExecutable");
    } catch (...) {
        core::KxLogger::dropped(u"[AppUpdate] success marker unreadable"_s);
        return std::nullopt;
    }
}

QString currentUserScopeArgument(bool elevated)
{
    // Only a non-elevated install gets the switch; its trailing space lets the script concatenate
    // it directly before the next installer argument.
    return elevated ? QString() : u"/CURRENTUSER "_s;
}

} // namespace

std::optional<double> AppUpdateProgress::progress() const
{
    // A total below 1 means the size is unknown, so there is no fraction; received is clamped into
    // range, so 25 of 100 gives 0.25 and 150 of 100 gives 1.0.
    if (totalBytes < 1)
        return std::nullopt;
    const qint64 clamped = std::clamp<qint64>(receivedBytes, 0, totalBytes);
    return double(clamped) / double(totalBytes);
}

std::optional<AppUpdateProgress> AppUpdateProgress::failedRecord(const QString &reason)
{
    // A failed state with zero counters and the reason as its message; the optional is always
    // engaged.
    return AppUpdateProgress{AppUpdateState::failed, 0, 0, reason};
}

AppUpdateCancelledException::AppUpdateCancelledException()
    : AppUpdateException(u"Update cancelled."_s)
{}

AppUpdateService::RunningProgram AppUpdateService::RunningProgram::current()
{
    // Native separators, so the path handed to the script has the Windows form.
    return {QDir::toNativeSeparators(QCoreApplication::applicationFilePath()),
            QCoreApplication::applicationPid()};
}

// Per-install state shared by the detached run() and the cancel handler; it lives as long as its
// last shared owner.
struct AppUpdateService::Attempt
{
    RemoteAppUpdateAsset asset;
    QString expectedVersion;
    core::OperationReporter<AppUpdateProgress> reporter;
    // Does not own the stream; the stream belongs to download(), and the cancel handler reaches it
    // through this pointer.
    core::HttpStream *download = nullptr; // while the body streams in
    QString folder;
    QString installerPath;
    QFile file;

    // Counters default to zero and the message to none, as in the verifying and installing
    // reports.
    void report(AppUpdateState state, qint64 received = 0, qint64 total = 0,
                std::optional<QString> message = std::nullopt)
    {
        reporter.report(AppUpdateProgress{state, received, total, std::move(message)});
    }
    bool cancelled() const { return reporter.cancelRequested(); }
    void throwIfCancelled() const
    {
        if (cancelled())
            throw AppUpdateCancelledException();
    }
};

AppUpdateService::AppUpdateService(core::HttpClient &http, core::FileSystem &files,
                                   core::ProcessRunner &processes,
                                   const core::Environment &environment,
                                   const core::PlatformPaths &paths, core::Clock &clock,
                                   ExitOperation exitProcess, RunningProgram program)
    : m_http(http)
    , m_files(files)
    , m_processes(processes)
    , m_environment(environment)
    , m_paths(paths)
    , m_clock(clock)
    , m_exitProcess(std::move(exitProcess))
    , m_program(std::move(program))
{}

AppUpdateService::~AppUpdateService() = default;

AppUpdateSession AppUpdateService::install(RemoteAppUpdateAsset asset, QString latestLabel)
{
    // Shared so run() keeps it alive while the cancel handler holds it only weakly.
    auto attempt = std::make_shared<Attempt>();
    // Computed before the asset is moved in, because it reads the asset's file name.
    attempt->expectedVersion = expectedFileVersion(latestLabel, asset.fileName);
    attempt->asset = std::move(asset);
    // Weak: the handler lives in the attempt's own operation.
    attempt->reporter.acceptCancel([weak = std::weak_ptr<Attempt>(attempt)] {
        const auto running = weak.lock();
        // A stalled body would otherwise hold the cancel back.
        if (running && running->download)
            running->download->abort();
    });
    // The session is taken before the attempt is moved into run(), which owns it from then on.
    const AppUpdateSession session = attempt->reporter.session();
    core::detach(run(std::move(attempt)));
    return session;
}

QCoro::Task<> AppUpdateService::run(std::shared_ptr<Attempt> attempt)
{
    // The attempt is shared with its session; only the service may go while this runs.
    const auto alive = m_lifetime.token();
    // Stays succeeded unless the catch block replaces it.
    core::OperationResult result = core::OperationResult::succeeded();
    try {
        // Both checks run before any folder or connection is made, so a refused asset leaves
        // nothing to clean up.
        if (!core::isPlainFileName(attempt->asset.fileName))
            throw AppUpdateException(u"Installer file name is not a plain file name."_s);
        if (!isTrustedUpdateUrl(QUrl(attempt->asset.url, QUrl::StrictMode)))
            throw AppUpdateException(u"Installer address is not https."_s);
        // After each await the service's lifetime is checked first, then a cancel request.
        co_await download(*attempt);
        alive.throwIfGone();
        attempt->throwIfCancelled();

        attempt->report(AppUpdateState::verifying);
        const QString digest = co_await sha256ForFile(attempt->installerPath);
        alive.throwIfGone();
        // The manifest digest is lowercased to match sha256ForFile's lowercase hex, so "AB12…"
        // matches "ab12…"; the error message shows the manifest text as given.
        const QString expected = attempt->asset.sha256.toLower();
        if (digest != expected) {
            throw AppUpdateException(
                u"Checksum mismatch: expected %1, got %2."_s.arg(attempt->asset.sha256, digest));
        }
        attempt->throwIfCancelled();

        attempt->report(AppUpdateState::installing);
        // Only the exe type proceeds to installation; every other type fails with its own message.
        switch (attempt->asset.installerType) {
        case AppUpdateInstallerType::exe:
            co_await handOverToWindowsInstaller(*attempt);
            break;
        case AppUpdateInstallerType::dmg:
            throw AppUpdateException(u"macOS disk image on non-macOS host."_s);
        case AppUpdateInstallerType::deb:
            throw AppUpdateException(u"Linux package on non-Linux host."_s);
        case AppUpdateInstallerType::unknown:
            throw AppUpdateException(u"Unsupported update artifact."_s);
        }
    } catch (...) {
        // A cancel aborts a running download, which then fails as a network error.
        if (attempt->cancelled()) {
            // A cancel ends as a cancelled result but is still reported in the failed state, with
            // the message "cancelled".
            result = core::OperationResult::cancelled();
            attempt->report(AppUpdateState::failed, 0, 0, u"cancelled"_s);
        } else {
            // Any other exception becomes a failed result whose reason is the message
            // describeException extracts.
            result = core::OperationResult::failed(
                core::describeException(std::current_exception()).message);
            attempt->reporter.report(*AppUpdateProgress::failedRecord(result.reason));
        }
    }
    // Runs on success and failure alike: the stream pointer is cleared, the file closed and the
    // reporter finished before cleanup is scheduled.
    attempt->download = nullptr;
    if (attempt->file.isOpen())
        attempt->file.close();
    attempt->reporter.finish(result);
    // Cleanup is scheduled only while the service lives, since scheduleCleanup uses its clock and
    // cleanup list.
    if (alive && !attempt->folder.isEmpty() && QDir(attempt->folder).exists())
        scheduleCleanup(attempt->folder);
}

QCoro::Task<> AppUpdateService::download(Attempt &attempt)
{
    const QString temporary = QDir::fromNativeSeparators(m_paths.temporaryFolder());
    // The folder is made inside the platform's temporary folder.
    QTemporaryDir folder(temporary + QLatin1Char('/') + kDownloadFolderPrefix + u"XXXXXX"_s);
    if (!folder.isValid())
        throw AppUpdateException(
            u"Cannot create the update folder: %1"_s.arg(folder.errorString()));
    // The folder must outlive this QTemporaryDir: the installer is run from it later, and
    // scheduleCleanup removes it after cleanupDelay.
    folder.setAutoRemove(false);
    attempt.folder = QDir::toNativeSeparators(folder.path());
    attempt.installerPath = joinPath(attempt.folder, attempt.asset.fileName);

    core::HttpRequest request;
    request.url = QUrl(attempt.asset.url);
    // The manifest names the size; a longer body is not what it describes and is not read on.
    core::HttpStreamOptions limits = m_downloadLimits;
    // The manifest's size becomes the body limit for this download.
    limits.maxBodyBytes = attempt.asset.sizeBytes;
    const std::unique_ptr<core::HttpStream> stream = m_http.stream(std::move(request), limits);
    attempt.download = stream.get();
    const core::HttpResponseHead head = co_await stream->head();
    if (!head.isSuccess())
        throw AppUpdateException(u"Download failed with HTTP %1."_s.arg(head.status));
    // The reported total is the Content-Length when it is at least 1, otherwise the manifest size;
    // a reply without a length still shows progress against the manifest's figure.
    const qint64 total =
        head.contentLength.value_or(0) >= 1 ? *head.contentLength : attempt.asset.sizeBytes;

    attempt.file.setFileName(attempt.installerPath);
    if (!attempt.file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw AppUpdateException(
            u"Cannot write the installer: %1"_s.arg(attempt.file.errorString()));
    }
    attempt.report(AppUpdateState::downloading, 0, total);
    qint64 received = 0;
    // Ends when nextChunk yields nothing; each chunk first checks for a cancel, then must be
    // written whole, then its bytes are reported.
    while (const std::optional<QByteArray> chunk = co_await stream->nextChunk()) {
        attempt.throwIfCancelled();
        if (attempt.file.write(*chunk) != chunk->size()) {
            throw AppUpdateException(
                u"Cannot write the installer: %1"_s.arg(attempt.file.errorString()));
        }
        received += chunk->size();
        attempt.report(AppUpdateState::downloading, received, total);
    }
    // Cleared before the stream is destroyed at the end of this function.
    attempt.download = nullptr;
    // The flush result is kept before closing, and the file's error is checked after the close as
    // well.
    const bool flushed = attempt.file.flush();
    attempt.file.close();
    if (!flushed || attempt.file.error() != QFileDevice::NoError) {
        throw AppUpdateException(
            u"Cannot write the installer: %1"_s.arg(attempt.file.errorString()));
    }
}

QCoro::Task<> AppUpdateService::handOverToWindowsInstaller(const Attempt &attempt)
{
    const auto alive = m_lifetime.token();
    // Windows PowerShell is located only when SystemRoot is set.
    const std::optional<QString> powershell = windowsPowershellPath(m_environment);
    if (!powershell)
        throw AppUpdateException(u"Cannot find Windows PowerShell: SystemRoot is not set."_s);

    const QString resultFolder = windowsUpdateResultFolder(m_paths);
    // The folder is made owner-only before the script is told to write its markers there.
    m_files.ensureOwnerOnlyFolder(resultFolder);

    WindowsUpdateScriptInputs inputs;
    inputs.resultFolder = resultFolder;
    inputs.executablePath = m_program.executablePath;
    inputs.processId = m_program.processId;
    inputs.installerPath = attempt.installerPath;
    inputs.expectedVersion = attempt.expectedVersion;
    // Lowercased to match the script, which lowercases Get-FileHash's output before comparing.
    inputs.expectedSha256 = attempt.asset.sha256.toLower();
    const QString script = buildWindowsUpdateRelaunchScript(inputs);
    // The script's name carries the clock's milliseconds, so attempts started at different
    // milliseconds write different scripts.
    const QString scriptPath =
        joinPath(m_paths.temporaryFolder(),
                 u"platform-app-windows-update-%1.ps1"_s.arg(m_clock.now().toMSecsSinceEpoch()));
    // Windows PowerShell reads a script without a byte-order mark in the ANSI code page, which
    // would garble a path outside it.
    m_files.writeFileAtomically(scriptPath, QByteArray("\xEF\xBB\xBF") + script.toUtf8());

    core::ProcessCommand command;
    command.program = *powershell;
    command.arguments = windowsPowershellArguments(scriptPath);
    // Started detached, so the script keeps running after this process exits.
    if (!m_processes.startDetached(command))
        throw AppUpdateException(u"Cannot start Windows PowerShell for the update."_s);

    // Waits handOverDelay, then exits through m_exitProcess so the installer can replace the
    // program's files; if the service is gone by then, nothing exits.
    co_await m_clock.sleep(handOverDelay);
    if (!alive)
        co_return;
    m_exitProcess(0);
}

void AppUpdateService::scheduleCleanup(const QString &folder)
{
    // Nobody waits for it and a failure changes nothing; the timer dies with the service.
    auto timer =
        m_clock.schedule(std::chrono::duration_cast<std::chrono::milliseconds>(cleanupDelay),
                         [folder] { QDir(folder).removeRecursively(); });
    // The timers are kept in the service, so destroying the service also ends any removal still
    // pending.
    m_cleanups.push_back(std::move(timer));
}

std::optional<AppUpdateFailureInfo> AppUpdateService::consumePendingUpdateFailure()
{
    // Uses the real file system and platform paths.
    core::LocalFileSystem files;
    core::SystemPlatformPaths paths;
    return consumePendingUpdateFailure(files, paths);
}

std::optional<AppUpdateFailureInfo>
AppUpdateService::consumePendingUpdateFailure(core::FileSystem &files,
                                              const core::PlatformPaths &paths)
{
    try {
        // If the folder cannot be made owner-only, nothing in it is read and no failure is
        // reported.
        files.ensureOwnerOnlyFolder(windowsUpdateResultFolder(paths));
    } catch (const core::Error &error) {
        core::KxLogger::warning(u"[AppUpdate] results of the last update not read: "_s +
                                error.message());
        return std::nullopt;
    }
    const QString failedPath = windowsUpdateFailedMarkerPath(paths);
    const QString successPath = windowsUpdateSuccessMarkerPath(paths);
    try {
        // Without a failure marker, neither marker is touched and there is nothing to report.
        if (!files.exists(failedPath))
            return std::nullopt;
    } catch (...) {
        core::KxLogger::dropped(u"[AppUpdate] failure marker not found"_s);
        return std::nullopt;
    }

    std::optional<AppUpdateFailureInfo> failure;
    try {
        const core::Json marker = readMarker(files, failedPath);
        if (marker.is_object()) {
            // exitCode, installLog and timestamp are read only to check their kinds; a wrong kind
            // throws and the failure is dropped, though both markers are still removed.
            checkNumber(marker, "exitCode");
            core::optionalString(marker, "installLog");
            core::optionalString(marker, "timestamp");
            failure = AppUpdateFailureInfo{
                core::optionalString(marker, "message").value_or(u"unknown"_s)};
            // The success marker is consulted only once a failure marker has been read as an
            // object.
            const std::optional<QString> executable = successfulExecutable(files, successPath);
            // Slashes are turned into backslashes, the text is trimmed and lowercased, so
            // "C:/Apps/X.EXE " compares as "c:\apps\x.exe".
            const QString normalized = executable.value_or(QString())
                                           .replace(QLatin1Char('/'), QLatin1Char('\\'))
                                           .trimmed()
                                           .toLower();
            // The former executable name could not be started again after an update that
            // itself succeeded.
            if (failure->message == "Update script error"_L1 &&
                normalized.endsWith("brinmoor_application.exe"_L1))
                failure.reset();
        }
    } catch (...) {
        core::KxLogger::dropped(u"[AppUpdate] failure marker unreadable"_s);
        failure.reset();
    }
    // Both markers are removed whatever was read, so a failure is reported at most once.
    removeQuietly(files, failedPath);
    removeQuietly(files, successPath);
    return failure;
}

QString AppUpdateService::windowsUpdateResultLogPath()
{
    return windowsUpdateResultLogPath(core::SystemPlatformPaths());
}

QString AppUpdateService::windowsUpdateResultFolder(const core::PlatformPaths &paths)
{
    return joinPath(paths.temporaryFolder(), kResultFolderName);
}

QString AppUpdateService::windowsUpdateResultLogPath(const core::PlatformPaths &paths)
{
    return joinPath(windowsUpdateResultFolder(paths), kResultLogName);
}

QString AppUpdateService::windowsUpdateFailedMarkerPath(const core::PlatformPaths &paths)
{
    return joinPath(windowsUpdateResultFolder(paths), kFailedMarkerName);
}

QString AppUpdateService::windowsUpdateSuccessMarkerPath(const core::PlatformPaths &paths)
{
    return joinPath(windowsUpdateResultFolder(paths), kSuccessMarkerName);
}

QCoro::Task<QString> AppUpdateService::sha256ForFile(QString path)
{
    // Opened inside the coroutine, so an unreadable installer throws from the awaiting run().
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw core::Error(u"Cannot read %1: %2"_s.arg(path, file.errorString()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // An empty read ends the loop both at the end of the file and on an error, so the error is
    // checked after the loop.
    while (true) {
        const QByteArray piece = file.read(kDigestPieceSize);
        if (piece.isEmpty())
            break;
        hash.addData(piece);
        co_await YieldToEventLoop{};
    }
    if (file.error() != QFileDevice::NoError)
        throw core::Error(u"Cannot read %1: %2"_s.arg(path, file.errorString()));
    // Hex digits in lowercase, the form run() and the script compare against.
    co_return QString::fromLatin1(hash.result().toHex());
}

bool AppUpdateService::windowsRequiresElevation(const QString &executablePath)
{
    // A case-insensitive substring test after turning slashes into backslashes, so "C:/PROGRAM
    // FILES (x86)/app.exe" also requires elevation.
    return QString(executablePath)
        .replace(QLatin1Char('/'), QLatin1Char('\\'))
        .toLower()
        .contains("\\program files"_L1);
}

QStringList AppUpdateService::windowsPowershellArguments(const QString &scriptPath)
{
    // Skips the user's profile and bypasses the execution policy for this one script.
    return {u"-NoProfile"_s, u"-ExecutionPolicy"_s, u"Bypass"_s, u"-File"_s, scriptPath};
}

QString AppUpdateService::windowsCommandLineArgument(const QString &text)
{
    // Texts without a space, tab or quote are returned as they are. Otherwise backslashes are
    // counted and written only when a non-backslash follows: `a\"b` becomes `"a\\\"b"` and `C:\dir
    // x\` becomes `"C:\dir x\\"`.
    if (!text.contains(QLatin1Char(' ')) && !text.contains(QLatin1Char('\t')) &&
        !text.contains(QLatin1Char('"')))
        return text;
    // Backslashes count only before a quote: they are doubled there, and before the closing
    // quote, so that the quote keeps its meaning.
    QString quoted(QLatin1Char('"'));
    qsizetype backslashes = 0;
    for (const QChar character : text) {
        if (character == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        if (character == QLatin1Char('"')) {
            quoted += QString(backslashes * 2 + 1, QLatin1Char('\\'));
            quoted += QLatin1Char('"');
        } else {
            quoted += QString(backslashes, QLatin1Char('\\'));
            quoted += character;
        }
        backslashes = 0;
    }
    quoted += QString(backslashes * 2, QLatin1Char('\\'));
    quoted += QLatin1Char('"');
    return quoted;
}

std::optional<QString> AppUpdateService::windowsPowershellPath(const core::Environment &environment)
{
    // Without SystemRoot in the environment there is no path.
    if (!core::windowsSystemRootFromEnvironment(environment))
        return std::nullopt;
    return core::windowsPowerShellPath(environment);
}

QString AppUpdateService::expectedFileVersion(const QString &latestLabel, const QString &fileName)
{
    static const QRegularExpression label(u"^(\\d+\\.\\d+\\.\\d+)[.-](\\d+)$"_s);
    const QRegularExpressionMatch match = label.match(latestLabel.trimmed());
    if (match.hasMatch())
        return match.captured(1) + QLatin1Char('.') + match.captured(2);
    if (const auto fromName = AppVersionCheckService::versionFromInstallerName(fileName))
        return fromName->version + QLatin1Char('.') + QString::number(fromName->build);
    return {};
}

QString AppUpdateService::buildWindowsUpdateRelaunchScript(const WindowsUpdateScriptInputs &inputs)
{
    // The executable's path decides both the RunAs verb and whether the installer gets the
    // current-user switch.
    const bool elevated = windowsRequiresElevation(inputs.executablePath);
    // Every value written into the script goes through powerShellQuoted.
    const auto q = [](const QString &text) { return core::powerShellQuoted(text); };
    QString script;
    const auto line = [&script](const QString &text) { script += text + QLatin1Char('\n'); };

    // Stop turns every error into an exception, which the script's final catch records as a
    // failure marker.
    line(u"$ErrorActionPreference = 'Stop'"_s);
    line(u"$resultFolder = "_s + q(inputs.resultFolder));
    line(u"$resultLog = Join-Path $resultFolder "_s + q(kResultLogName));
    line(u"$failedMarker = Join-Path $resultFolder "_s + q(kFailedMarkerName));
    line(u"$successMarker = Join-Path $resultFolder "_s + q(kSuccessMarkerName));
    line(u"$installLog = Join-Path $env:TEMP "_s + q(kInstallLogName));
    line(u"$uacCancelledCode = 1223"_s);
    line(u"$appPath = "_s + q(inputs.executablePath));
    line(u"$installDir = "_s + q(parentFolder(inputs.executablePath)));
    // A number, so it is written unquoted.
    line(u"$processId = "_s + QString::number(inputs.processId));
    line(u"$exeName = "_s + q(QString::fromLatin1(executableName)));
    line(u"$installerPath = "_s + q(inputs.installerPath));
    line(u"$expectedSha256 = "_s + q(inputs.expectedSha256));
    line(u"$expectedVersion = "_s + q(inputs.expectedVersion));
    line(u"$requiresElevation = "_s + (elevated ? u"$true"_s : u"$false"_s));
    line(u"$scopeArg = "_s + q(currentUserScopeArgument(elevated)));
    // Joined piece by piece: a path inside an expanding string could run code.
    line(u"$installerArgs = '/VERYSILENT /SUPPRESSMSGBOXES ' + $scopeArg + "
         "'/FORCECLOSEAPPLICATIONS /NORESTART /LOG=\"' + $installLog + '\" /DIR=\"' + "
         "$installDir + '\"'"_s);
    script += uR"(
function Write-ResultLine([string]$message, [long]$exitCode) {
    $line = '[' + (Get-Date).ToString('o') + '] ' + $message + ' (exit=' + $exitCode + ')'
    Add-Content -LiteralPath $resultLog -Value $line -Encoding UTF8
}

function Write-FailedMarker([string]$message, [long]$exitCode) {
    $marker = [ordered]@{
        exitCode = $exitCode
        message = $message
        installLog = $installLog
        timestamp = (Get-Date).ToString('o')
    }
    $marker | ConvertTo-Json | Set-Content -LiteralPath $failedMarker -Encoding UTF8
}

function Write-SuccessMarker([string]$executable) {
    $marker = [ordered]@{
        applicationExecutable = $executable
        installDir = (Split-Path -Parent $executable)
        timestamp = (Get-Date).ToString('o')
    }
    $marker | ConvertTo-Json | Set-Content -LiteralPath $successMarker -Encoding UTF8
}

function Test-ElevationCancelled([string]$message) {
    if ([string]::IsNullOrWhiteSpace($message)) { return $false }
    $text = $message.ToLowerInvariant()
    $needles = @('canceled by the user', 'cancelled by the user', 'operation was canceled',
        'operation was cancelled', 'the operation was canceled', 'durch den benutzer abgebrochen',
        'vom benutzer abgebrochen', '1223')
    foreach ($needle in $needles) {
        if ($text.Contains($needle)) { return $true }
    }
    return $false
}

function Test-ExpectedVersion([string]$path) {
    if ([string]::IsNullOrWhiteSpace($expectedVersion) -or [string]::IsNullOrWhiteSpace($path)) {
        return $false
    }
    if (-not (Test-Path -LiteralPath $path -PathType Leaf)) { return $false }
    try {
        $productVersion = (Get-Item -LiteralPath $path).VersionInfo.ProductVersion
    } catch {
        return $false
    }
    if ([string]::IsNullOrWhiteSpace($productVersion)) { return $false }
    $version = $productVersion.Replace('+', '.').Trim()
    if ($version -eq $expectedVersion) { return $true }
    return $version.StartsWith($expectedVersion + '.', [System.StringComparison]::Ordinal)
}

function Find-UpdatedExecutable {
    $candidates = @(Join-Path $installDir $exeName)
    if ($env:ProgramFiles) {
        $candidates += Join-Path (Join-Path $env:ProgramFiles 'Trelvix Quorrel') $exeName
    }
    if ($env:LOCALAPPDATA) {
        $programs = Join-Path $env:LOCALAPPDATA 'Programs'
        $candidates += Join-Path (Join-Path $programs 'Trelvix Quorrel') $exeName
    }
    $candidates += $appPath
    foreach ($candidate in $candidates) {
        if (Test-ExpectedVersion $candidate) { return $candidate }
    }
    return $null
}

if ($processId -gt 0) {
    $deadline = (Get-Date).AddSeconds(60)
    while (((Get-Date) -lt $deadline) -and (Get-Process -Id $processId -ErrorAction SilentlyContinue)) {
        Start-Sleep -Milliseconds 300
    }
}
Get-Process -Name 'trelvix_quorrel', 'brinmoor_application' -ErrorAction SilentlyContinue |
    Stop-Process -Force -ErrorAction SilentlyContinue
Start-Sleep -Seconds 2

try {
    $actualSha256 = (Get-FileHash -LiteralPath $installerPath -Algorithm SHA256).Hash.ToLowerInvariant()
    if ($actualSha256 -ne $expectedSha256) {
        Write-ResultLine 'Installer checksum mismatch' 1
        Write-FailedMarker 'Installer checksum mismatch' 1
        exit 1
    }
    $startInfo = New-Object System.Diagnostics.ProcessStartInfo
    $startInfo.FileName = $installerPath
    $startInfo.Arguments = $installerArgs
    $startInfo.UseShellExecute = $true
    if ($requiresElevation) { $startInfo.Verb = 'RunAs' }
    $installer = [System.Diagnostics.Process]::Start($startInfo)
    if ($null -eq $installer) {
        Write-ResultLine 'UAC cancelled' $uacCancelledCode
        Write-FailedMarker 'UAC cancelled' $uacCancelledCode
        exit $uacCancelledCode
    }
    $installer.WaitForExit()
    $installerExitCode = 0
    try { $installerExitCode = $installer.ExitCode } catch { $installerExitCode = 0 }
    if ($installerExitCode -ne 0) {
        Write-ResultLine ('Installer failed with exit code ' + $installerExitCode) $installerExitCode
        Write-FailedMarker 'Installer failed' $installerExitCode
        exit $installerExitCode
    }
    $found = Find-UpdatedExecutable
    $deadline = (Get-Date).AddSeconds(90)
    while (($null -eq $found) -and ((Get-Date) -lt $deadline)) {
        Start-Sleep -Seconds 1
        $found = Find-UpdatedExecutable
    }
    if ($null -eq $found) {
        Write-ResultLine 'Installer finished but the application version did not change' 1
        Write-FailedMarker 'Installer did not replace the application' 1
        exit 1
    }
    Write-ResultLine 'Update installed successfully' 0
    Write-SuccessMarker $found
    Start-Process -FilePath $found
    exit 0
} catch {
    $message = $_.Exception.Message
    if (Test-ElevationCancelled $message) {
        Write-ResultLine 'UAC cancelled' $uacCancelledCode
        Write-FailedMarker 'UAC cancelled' $uacCancelledCode
        exit $uacCancelledCode
    }
    Write-ResultLine ('Update script error: ' + $message) 1
    Write-FailedMarker 'Update script error' 1
    exit 1
}
)"_s;
    return script;
}

} // namespace quorrel::account
