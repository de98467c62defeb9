/*
 * Drives wsl.exe and PowerShell to find out whether the WSL 2 backend is usable, installs it when
 * it is missing, and waits until it is ready. The public methods only bundle the four
 * collaborators into a Wsl value and pass it to free coroutines. ensureReady resolves wsl.exe and
 * probes it. It falls back to installBackend, which makes three plain wsl attempts and then one
 * elevated PowerShell run, and then polls probeWith until the backend is ready, a reboot is
 * pending or the polls run out. Every run goes through runProbe with a time limit, and its decoded
 * output is read by classifyWslOutput; the caller learns of progress and failures only through the
 * line callback.
 */
#include "wsl_shell_service.h"

#include "probe_run.h"

#include "core/platform/clock.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/process_output.h"
#include "core/platform/process_runner.h"
#include "core/shell/windows_system_programs.h"

#include <QRegularExpression>
#include <QStringList>

#include <array>

using namespace Qt::StringLiterals;

namespace quorrel::workspace {

namespace {

// The collaborators, copied into every task so that no task reads the service again.
struct Wsl
{
    // Non-owning pointers to the service's referenced collaborators. Tasks dereference them after
    // each suspension, so the targets must outlive every running task.
    core::ProcessRunner *runner;
    core::FileSystem *files;
    const core::Environment *environment;
    core::Clock *clock;
};

// The fixed German lines handed to the callback; each outcome of ensureReady and of the install
// steps reports exactly one of these lines or prefixes.
const QString wslMissingLine = u"wsl.exe wurde nicht gefunden."_s;
const QString checkingLine = u"Prüfe WSL2-Backend..."_s;
const QString readyLine = u"WSL2-Backend ist bereit."_s;
const QString rebootBeforeLine = u"WSL2 ist installiert, benötigt aber einen Windows-Neustart. "
                                 u"Bitte neu starten und die Docker-Installation erneut starten."_s;
const QString installingLine =
    u"WSL2-Backend fehlt oder ist unvollständig. Installiere WSL2 ohne Linux-Distribution "
    u"(kann Administratorrechte / UAC erfordern)..."_s;
const QString rebootAfterInstallLine =
    u"WSL2-Installation erfordert einen Windows-Neustart. Bitte neu starten und Docker danach "
    u"erneut installieren."_s;
const QString manualInstallLine =
    u"WSL2 konnte nicht automatisch eingerichtet werden. Bitte in einer Administrator-PowerShell "
    u"\"wsl --install --no-distribution\" ausführen, neu starten und erneut versuchen."_s;
const QString rebootWhilePollingLine =
    u"WSL2 wartet auf einen Windows-Neustart. Bitte neu starten und Docker erneut installieren."_s;
const QString notReadyInTimeLine =
    u"WSL2-Backend wurde nicht rechtzeitig bereit. Falls ein Neustart aussteht: Windows neu "
    u"starten und erneut versuchen. Sonst \"wsl --status\" prüfen."_s;
// Followed by failureText, so a run that did not exit still names its reason, such as a timeout or
// a start error.
const QString attemptFailedPrefix = u"WSL-Installationsversuch fehlgeschlagen: "_s;
const QString elevatingLine = u"Versuche WSL2-Installation mit Administratorrechten (UAC)..."_s;
const QString uacRefusedLine = u"UAC wurde abgebrochen – WSL2 konnte nicht installiert werden."_s;
const QString elevatedFailedPrefix = u"Elevated WSL-Install fehlgeschlagen: "_s;

// The exit code the elevated PowerShell text produces from its catch block, which lets
// installElevated tell a refused or failed elevation from other outcomes.
constexpr qint64 uacRefusedExitCode = 1223;

// Named here: GCC 12 mishandles braced lists and literals inside coroutines.
const QStringList statusArguments{u"--status"_s};
const QStringList listArguments{u"--list"_s, u"--quiet"_s};
// Tried in this order by installBackend. A later entry runs only when an earlier one did not exit,
// or exited non-zero without a reboot phrase.
const std::array<QStringList, 3> installAttempts{
    QStringList{u"--install"_s, u"--no-distribution"_s},
    QStringList{u"--install"_s, u"--no-distribution"_s, u"--web-download"_s},
    QStringList{u"--update"_s}};
const QString whereWsl = u"wsl.exe"_s;
const QString wherePowerShell = u"powershell"_s;

// Matched against lower-cased output, so every phrase must itself be lower case; any hit
// classifies the backend as missing.
const QStringList missingPhrases{u"not installed"_s, u"nicht installiert"_s,
                                 u"wsl_e_wsl_optional_component_required"_s,
                                 u"please enable the optional component"_s,
                                 u"aktivieren sie die optionale komponente"_s};
// Lower case for the same reason; they are consulted only after no missing phrase matched.
const QStringList rebootPhrases{
    u"requires a reboot"_s,      u"reboot required"_s,
    u"pending reboot"_s,         u"system is rebooted"_s,
    u"system reboot"_s,          u"neustart erforderlich"_s,
    u"computer must be restarted"_s, u"müssen den computer neu starten"_s,
    u"must restart"_s,           u"neu starten"_s};

// Plain case-sensitive substring search; callers lower the text first.
bool containsAny(const QString &text, const QStringList &phrases)
{
    for (const QString &phrase : phrases) {
        if (text.contains(phrase))
            return true;
    }
    return false;
}

// The fixed location tried before any PATH lookup, for example C:\Windows\System32\wsl.exe when
// the system root is C:\Windows.
QString wslPath(const core::Environment &environment)
{
    return core::windowsSystemRoot(environment) + u"\\System32\\wsl.exe"_s;
}

core::ProcessCommand commandOf(const QString &program, const QStringList &arguments)
{
    return core::ProcessCommand{.program = program, .arguments = arguments};
}

core::ProcessCommand whereCommand(const QString &entry)
{
    return commandOf(u"where"_s, QStringList{entry});
}

// -NoProfile keeps the user's profile scripts out of the run, so only the install text executes.
core::ProcessCommand elevatedCommand(const QString &powerShell)
{
    return commandOf(powerShell, QStringList{u"-NoProfile"_s, u"-Command"_s,
                                             WslShellService::elevatedInstallCommand()});
}

// Only an exited process has an exit code and output worth classifying; timeouts and start
// failures count as not run.
bool ran(const core::ProcessResult &result)
{
    return result.outcome == core::ProcessOutcome::Exited;
}

// Why a run gave no exit code, for the line that reports it.
QString failureText(const core::ProcessResult &result, std::chrono::seconds limit)
{
    // For example, installAttemptLimit of 900 s gives a line naming 900 seconds.
    if (result.outcome == core::ProcessOutcome::TimedOut)
        return u"Zeitlimit von %1 Sekunden überschritten."_s.arg(limit.count());
    if (!result.errorText.isEmpty())
        return result.errorText;
    return u"Der Prozess konnte nicht ausgeführt werden."_s;
}

WslBackendStatus classify(const core::ProcessResult &result)
{
    return WslShellService::classifyWslOutput(result.exitCode,
                                              decodeWslOutput(result.standardError),
                                              decodeWslOutput(result.standardOutput));
}

// Standard output, then standard error, line by line, trimmed, empty lines left out.
void forwardLines(const core::ProcessResult &result, const LineCallback &onLine)
{
    // The newline between the streams keeps the last stdout line and the first stderr line from
    // merging into one.
    const QString text = decodeWslOutput(result.standardOutput) + QLatin1Char('\n') +
                         decodeWslOutput(result.standardError);
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            onLine(trimmed);
    }
}

// For example, the third poll gives "(3/90)" with readinessPolls at 90.
QString waitingLine(int poll)
{
    return u"Warte auf WSL2-Backend... (%1/%2)"_s.arg(poll).arg(WslShellService::readinessPolls);
}

QString joinedArguments(const QStringList &arguments)
{
    return u"Starte: wsl "_s + arguments.join(QLatin1Char(' '));
}

// Runs `where` under runProbe's default limit. A failed run or a blank first line gives none, and
// when there are several matches only the first counts.
QCoro::Task<std::optional<QString>> firstLineOfWhere(Wsl wsl, QString entry)
{
    const core::ProcessCommand command = whereCommand(entry);
    const core::ProcessResult result = co_await runProbe(*wsl.runner, *wsl.clock, command);
    if (!result.succeeded())
        co_return std::nullopt;
    const QStringList lines = core::splitOutputLines(result.standardOutput);
    const QString first = lines.isEmpty() ? QString() : lines.first().trimmed();
    if (first.isEmpty())
        co_return std::nullopt;
    co_return first;
}

// The System32 copy wins, so PATH is consulted only when it is absent.
QCoro::Task<std::optional<QString>> resolveWsl(Wsl wsl)
{
    const QString fixed = wslPath(*wsl.environment);
    if (wsl.files->exists(fixed))
        co_return fixed;
    const std::optional<QString> found = co_await firstLineOfWhere(wsl, whereWsl);
    co_return found;
}

QCoro::Task<std::optional<QString>> resolvePowerShell(Wsl wsl)
{
    const QString fixed = core::windowsPowerShellPath(*wsl.environment);
    if (wsl.files->exists(fixed))
        co_return fixed;
    const std::optional<QString> found = co_await firstLineOfWhere(wsl, wherePowerShell);
    co_return found;
}

// Converts the seconds limit to the milliseconds runProbe takes.
QCoro::Task<core::ProcessResult> runWsl(Wsl wsl, QString executable, QStringList arguments,
                                        std::chrono::seconds limit)
{
    const core::ProcessCommand command = commandOf(executable, arguments);
    const std::chrono::milliseconds limitMs = limit;
    const core::ProcessResult result =
        co_await runProbe(*wsl.runner, *wsl.clock, command, limitMs);
    co_return result;
}

// --status decides when it exits with a clear answer. Otherwise --list --quiet decides: for
// example, --status exits 1 with no known phrase (unknown), then --list exits 0 (ready). A --list
// run that does not exit gives unknown.
QCoro::Task<WslBackendStatus> probeWith(Wsl wsl, QString executable)
{
    const core::ProcessResult status =
        co_await runWsl(wsl, executable, statusArguments, WslShellService::probeLimit);
    if (ran(status)) {
        const WslBackendStatus answer = classify(status);
        if (answer != WslBackendStatus::unknown)
            co_return answer;
    }
    const core::ProcessResult list =
        co_await runWsl(wsl, executable, listArguments, WslShellService::probeLimit);
    if (!ran(list))
        co_return WslBackendStatus::unknown;
    co_return classify(list);
}

// Without PowerShell the result is unknown, which ensureReady reports as a manual install.
QCoro::Task<WslBackendStatus> installElevated(Wsl wsl, QString executable, LineCallback onLine)
{
    const std::optional<QString> powerShell = co_await resolvePowerShell(wsl);
    if (!powerShell)
        co_return WslBackendStatus::unknown;
    const core::ProcessCommand command = elevatedCommand(*powerShell);
    const std::chrono::milliseconds limit = WslShellService::installAttemptLimit;
    const core::ProcessResult result = co_await runProbe(*wsl.runner, *wsl.clock, command, limit);
    if (!ran(result)) {
        onLine(elevatedFailedPrefix +
               failureText(result, WslShellService::installAttemptLimit));
        co_return WslBackendStatus::unknown;
    }
    forwardLines(result, onLine);
    // Output is forwarded before this check, so PowerShell's lines are shown even when elevation
    // was refused.
    if (result.exitCode == uacRefusedExitCode) {
        onLine(uacRefusedLine);
        co_return WslBackendStatus::unknown;
    }
    // The command prints wsl --status, so a clear classification answers at once; otherwise it
    // waits settlePause and probes afresh.
    const WslBackendStatus answer = classify(result);
    if (answer != WslBackendStatus::unknown)
        co_return answer;
    const std::chrono::milliseconds pause = WslShellService::settlePause;
    co_await wsl.clock->sleep(pause);
    const WslBackendStatus probed = co_await probeWith(wsl, executable);
    co_return probed;
}

QCoro::Task<WslBackendStatus> installBackend(Wsl wsl, QString executable, LineCallback onLine)
{
    for (const QStringList &arguments : installAttempts) {
        onLine(joinedArguments(arguments));
        const core::ProcessResult result =
            co_await runWsl(wsl, executable, arguments, WslShellService::installAttemptLimit);
        if (!ran(result)) {
            onLine(attemptFailedPrefix +
                   failureText(result, WslShellService::installAttemptLimit));
            continue;
        }
        forwardLines(result, onLine);
        // Checked before the exit code, because a run that asks for a reboot may exit non-zero and
        // must not lead on to the next attempt.
        if (classify(result) == WslBackendStatus::needsReboot)
            co_return WslBackendStatus::needsReboot;
        // A non-zero exit without a reboot phrase moves on to the next argument list.
        if (result.exitCode != 0)
            continue;
        const std::chrono::milliseconds pause = WslShellService::settlePause;
        co_await wsl.clock->sleep(pause);
        const WslBackendStatus probed = co_await probeWith(wsl, executable);
        // Freshly installed, the backend can still read as missing; the polling decides then.
        co_return probed == WslBackendStatus::notInstalled ? WslBackendStatus::ready : probed;
    }
    // Reached only when all three attempts failed to run or exited non-zero.
    onLine(elevatingLine);
    const WslBackendStatus elevated = co_await installElevated(wsl, executable, onLine);
    co_return elevated;
}

QCoro::Task<bool> ensureReady(Wsl wsl, LineCallback onLine)
{
    const std::optional<QString> executable = co_await resolveWsl(wsl);
    if (!executable) {
        onLine(wslMissingLine);
        co_return false;
    }
    onLine(checkingLine);
    // notInstalled and unknown both fall through to the install.
    const WslBackendStatus before = co_await probeWith(wsl, *executable);
    if (before == WslBackendStatus::ready) {
        onLine(readyLine);
        co_return true;
    }
    if (before == WslBackendStatus::needsReboot) {
        onLine(rebootBeforeLine);
        co_return false;
    }
    onLine(installingLine);
    const WslBackendStatus installed = co_await installBackend(wsl, *executable, onLine);
    if (installed == WslBackendStatus::needsReboot) {
        onLine(rebootAfterInstallLine);
        co_return false;
    }
    // A ready from installBackend may still mean "not yet usable", so the polling below settles
    // it; anything else except a reboot ends here.
    if (installed != WslBackendStatus::ready) {
        onLine(manualInstallLine);
        co_return false;
    }
    const std::chrono::milliseconds pause = WslShellService::pollPause;
    // Up to readinessPolls probes with pollPause after each one, including the last: 90 × 4 s
    // gives about six minutes of pauses plus each probe's own run time.
    for (int poll = 1; poll <= WslShellService::readinessPolls; ++poll) {
        const WslBackendStatus status = co_await probeWith(wsl, *executable);
        if (status == WslBackendStatus::ready) {
            onLine(readyLine);
            co_return true;
        }
        if (status == WslBackendStatus::needsReboot) {
            onLine(rebootWhilePollingLine);
            co_return false;
        }
        onLine(waitingLine(poll));
        co_await wsl.clock->sleep(pause);
    }
    onLine(notReadyInTimeLine);
    co_return false;
}

} // namespace

// A UTF-16 byte-order mark or any zero byte selects UTF-16LE; for example the bytes 'O',0,'K',0
// decode to "OK". Text without a zero byte is read as UTF-8.
QString decodeWslOutput(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    if (bytes.startsWith("\xFF\xFE") || bytes.contains('\0')) {
        // decodeUtf16Le drops the mark; a zero unit ends what wsl.exe meant to say.
        QString text = core::decodeUtf16Le(bytes);
        const qsizetype end = text.indexOf(QChar(u'\0'));
        if (end >= 0)
            text.truncate(end);
        return text;
    }
    QString text = QString::fromUtf8(bytes);
    // A leading U+FEFF is removed so that classification and forwarded lines start with real text.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

WslShellService::WslShellService(core::ProcessRunner &runner, core::FileSystem &files,
                                 const core::Environment &environment, core::Clock &clock)
    : m_runner(runner)
    , m_files(files)
    , m_environment(environment)
    , m_clock(clock)
{}

// Passes the collaborators by address, so the returned task never touches the service object
// itself.
QCoro::Task<bool> WslShellService::ensureWsl2BackendReady(LineCallback onLine) const
{
    return ensureReady(Wsl{&m_runner, &m_files, &m_environment, &m_clock}, std::move(onLine));
}

// A missing wsl.exe counts as notInstalled here, while ensureReady reports it with its own line.
QCoro::Task<WslBackendStatus> WslShellService::probeWslBackendStatus() const
{
    const Wsl wsl{&m_runner, &m_files, &m_environment, &m_clock};
    const std::optional<QString> executable = co_await resolveWsl(wsl);
    if (!executable)
        co_return WslBackendStatus::notInstalled;
    const WslBackendStatus status = co_await probeWith(wsl, *executable);
    co_return status;
}

QCoro::Task<std::optional<QString>> WslShellService::resolveWslExecutable() const
{
    return resolveWsl(Wsl{&m_runner, &m_files, &m_environment, &m_clock});
}

WslBackendStatus WslShellService::classifyWslOutput(qint64 exitCode, const QString &standardError,
                                                    const QString &standardOutput)
{
    // Compiled once. \breboot also matches "rebooted" and "rebooting", while \bneustart\b needs
    // the whole word, so "neustarten" is caught only by the listed phrase "neu starten".
    static const QRegularExpression rebootWord(u"\\breboot"_s);
    static const QRegularExpression neustartWord(u"\\bneustart\\b"_s);
    // Stdout comes first, then stderr, lower-cased as a whole.
    const QString text = (standardOutput + QLatin1Char('\n') + standardError).toLower();
    // A distribution-not-found code counts as missing only when the text also mentions install.
    if (containsAny(text, missingPhrases) ||
        (text.contains(u"wsl_e_wsldistributionnotfound"_s) && text.contains(u"install"_s)))
        return WslBackendStatus::notInstalled;
    if (containsAny(text, rebootPhrases) || rebootWord.match(text).hasMatch() ||
        neustartWord.match(text).hasMatch())
        return WslBackendStatus::needsReboot;
    // With no phrase found, exit code 0 means ready and any other code means unknown.
    return exitCode == 0 ? WslBackendStatus::ready : WslBackendStatus::unknown;
}

// The statements are joined by spaces and each ends in ';'. The GUID in the log name keeps
// overlapping runs apart, and Get-Content -Raw prints the log so that classify reads the wsl
// --status output.
QString WslShellService::elevatedInstallCommand()
{
    // A refused UAC prompt makes Start-Process fail; -ErrorAction Stop lets the catch see it
    // whichever way PowerShell reports it, and 1223 is what the caller reads as "refused".
    return QStringList{
        u"$p = Join-Path $env:TEMP ('zv-wsl-install-' + [guid]::NewGuid() + '.log');"_s,
        u"try { Start-Process -FilePath wsl.exe -ArgumentList '--install','--no-distribution' "
        u"-Verb RunAs -Wait -WindowStyle Hidden -ErrorAction Stop } catch { exit 1223 };"_s,
        u"wsl.exe --status *>&1 | Out-File -FilePath $p -Encoding utf8;"_s,
        u"Get-Content -Raw $p"_s}
        .join(QLatin1Char(' '));
}

} // namespace quorrel::workspace
