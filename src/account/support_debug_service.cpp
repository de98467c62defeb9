/*
 * Handles the failed installation of a tool: builds a plain-text report, writes it into the user's
 * support folder, hands the path to an optional callback and passes the failure, plus any failure
 * to write the report, to core::SentryBootstrap. Times in the report and in the file name come
 * from the injected clock, shown as local ISO time with milliseconds. revealInFileManager() then
 * lets explorer point at a written file.
 */
#include "support_debug_service.h"

#include "core/app_version_info.h"
#include "core/errors.h"
#include "core/logging/sentry_bootstrap.h"
#include "core/logging/stack_trace.h"
#include "core/platform/clock.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/process_runner.h"
#include "core/shell/windows_system_programs.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSysInfo>

#include <exception>

using namespace Qt::StringLiterals;

namespace quorrel::account {

namespace {

// Fifty-character rules set the header and the log apart in the report.
const QString kRule(50, QLatin1Char('='));
const QString kLogRule(50, QLatin1Char('-'));

// Keeps a key safe as part of a file name.
QString fileNameSafe(const QString &text)
{
    // For example "tool v2.exe" becomes "tool_v2_exe"; letters outside ASCII become '_' as well.
    QString safe = text;
    for (QChar &character : safe) {
        const char16_t c = character.unicode();
        const bool allowed = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                             (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
        if (!allowed)
            character = QLatin1Char('_');
    }
    return safe;
}

QString optionalTime(const std::optional<QDateTime> &time)
{
    // A time that was never set shows as "-".
    return time ? SupportDebugService::isoLocalTime(*time) : u"-"_s;
}

} // namespace

SupportSystemInfo SupportSystemInfo::current()
{
    // The locale name has Qt's form such as "de_DE".
    return {QSysInfo::prettyProductName(), QLocale::system().name()};
}

SupportDebugService::SupportDebugService(core::FileSystem &files,
                                         const core::Environment &environment,
                                         core::ProcessRunner &processes, core::Clock &clock,
                                         SupportSystemInfo system)
    : m_files(files)
    , m_environment(environment)
    , m_processes(processes)
    , m_clock(clock)
    , m_system(std::move(system))
{}

QCoro::Task<> SupportDebugService::reportInstallFailure(InstallFailureTask task,
                                                        AttachReport attach)
{
    // Built before writing, so the same text reaches both the file and the install-failure capture
    // even when writing fails.
    const QString report = buildDebugReport(task);
    std::exception_ptr writeFailure;
    std::optional<QString> stackTrace;
    // Writing and the callback share one try, so a callback that throws counts as a write failure
    // too; the stack trace is taken inside the handler, where the failure is current.
    try {
        const QString path = writeDebugReport(task, report);
        if (attach)
            attach(path);
    } catch (...) {
        writeFailure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    // Captured after the try block, because C++ does not allow co_await inside a catch handler.
    if (writeFailure) {
        co_await core::SentryBootstrap::captureException(
            writeFailure, u"Debug-Report für %1 konnte nicht geschrieben werden"_s.arg(task.name),
            stackTrace);
    }
    // The install failure is reported whether or not the report file could be written.
    co_await core::SentryBootstrap::captureInstallFailure(task.name, report, task.executable);
}

QString SupportDebugService::buildDebugReport(const InstallFailureTask &task) const
{
    QStringList lines;
    lines << u"Trelvix – Quorrel Debug-Report"_s << kRule
          << u"Erstellt am: "_s + isoLocalTime(m_clock.now())
          << u"App-Version: "_s + core::AppVersionInfo::versionLabel()
          << u"Betriebssystem: windows"_s << u"OS-Version: "_s + m_system.osVersion
          << u"Locale: "_s + m_system.localeName << QString()
          << u"Tool: %1 (%2)"_s.arg(task.name, task.executable) << u"Status: "_s + task.status
          << u"Gestartet: "_s + optionalTime(task.startedAt)
          << u"Beendet: "_s + optionalTime(task.finishedAt) << QString()
          << u"Installationsprotokoll:"_s << kLogRule;
    for (const InstallFailureLogLine &entry : task.log) {
        const QString time = isoLocalTime(entry.timestamp);
        // Keeps what follows 'T', the time of day with milliseconds, since the date already stands
        // in the header.
        const QString timeOfDay = time.mid(time.indexOf(QLatin1Char('T')) + 1);
        lines << u"[%1] [%2] %3"_s.arg(timeOfDay, entry.state, entry.message);
    }
    // Lines joined by '\n' with a final newline after the last log line.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString SupportDebugService::supportFolder() const
{
    // A missing or empty USERPROFILE puts the folder under the current directory ".".
    const QString profile = m_environment.value(u"USERPROFILE"_s).value_or(QString());
    const QString base = profile.isEmpty() ? u"."_s : profile;
    QChar separator = QDir::separator();
    // The separator follows the one the base already uses, a backslash first: a base
    // "C:\Users\name" gives "C:\Users\name\.config\olmuth\support".
    if (base.contains(QLatin1Char('\\')))
        separator = QLatin1Char('\\');
    else if (base.contains(QLatin1Char('/')))
        separator = QLatin1Char('/');
    QString folder = base;
    for (const char *name : {".config", "olmuth", "support"}) {
        // A base that already ends in the separator does not get it twice.
        if (!folder.endsWith(separator))
            folder += separator;
        folder += QLatin1StringView(name);
    }
    return folder;
}

QString SupportDebugService::writeDebugReport(const InstallFailureTask &task, const QString &report)
{
    const QString folder = supportFolder();
    m_files.createFolders(folder);
    // Colons are not allowed in Windows file names, so they become '-'; the format always holds a
    // '.', so the truncation drops exactly the milliseconds, e.g. "T14:05:09.123" becomes
    // "T14-05-09".
    QString stamp = isoLocalTime(m_clock.now()).replace(QLatin1Char(':'), QLatin1Char('-'));
    stamp.truncate(stamp.indexOf(QLatin1Char('.')));
    const QChar separator =
        folder.contains(QLatin1Char('\\')) ? QLatin1Char('\\') : QLatin1Char('/');
    // The file name takes the tool's executable made safe and the stamp, e.g.
    // "debug-tool_v2_exe-…T14-05-09.txt".
    const QString path =
        folder + separator + u"debug-%1-%2.txt"_s.arg(fileNameSafe(task.executable), stamp);
    // Anything thrown while creating the folder or writing reaches the catch in
    // reportInstallFailure().
    m_files.writeFileAtomically(path, report.toUtf8());
    return path;
}

QCoro::Task<bool> SupportDebugService::revealInFileManager(QString path)
{
    core::ProcessCommand command;
    // By its full path when the system folder is known, so no other explorer.exe is found.
    command.program = core::windowsSystemRootFromEnvironment(m_environment)
                          ? core::windowsExplorerPath(m_environment)
                          : u"explorer.exe"_s;
    command.arguments = {u"/select,"_s,
                         QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())};
    // After ten seconds the call returns and explorer keeps running rather than being ended.
    command.timeout = std::chrono::seconds(10);
    command.onTimeout = core::TimeoutPolicy::LeaveRunning;
    const core::ProcessResult result = co_await m_processes.run(std::move(command));
    // Only a failure to start counts as failure; the exit code is not looked at.
    co_return result.outcome != core::ProcessOutcome::FailedToStart;
}

QString SupportDebugService::isoLocalTime(const QDateTime &time)
{
    // QDateTime keeps milliseconds only, so there are never microseconds to add.
    return time.toLocalTime().toString(u"yyyy-MM-dd'T'HH:mm:ss.zzz"_s);
}

} // namespace quorrel::account
