#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace quorrel::core {
class Clock;
class Environment;
class FileSystem;
class ProcessRunner;
} // namespace quorrel::core

namespace quorrel::account {

// One line of a failed task's log.
struct InstallFailureLogLine
{
    QDateTime timestamp; // local time
    QString state;       // the install state's value name: "running", "failure", ...
    QString message;

    bool operator==(const InstallFailureLogLine &) const = default;
};

// What the report needs of a failed install or uninstall task. The install queue lives above
// this layer, so the application fills this in from the task it hands to the failure hook.
struct InstallFailureTask
{
    QString name;       // the task's display name
    QString executable; // the executable key of its tool
    QString status;     // the status's value name: "failure"
    std::optional<QDateTime> startedAt;
    std::optional<QDateTime> finishedAt;
    QList<InstallFailureLogLine> log;

    bool operator==(const InstallFailureTask &) const = default;
};

// What the report says about this computer.
struct SupportSystemInfo
{
    QString osVersion;  // the operating system's version text
    QString localeName; // the process's locale, such as "de_DE"

    static SupportSystemInfo current();
};

// Writes a plain-text debug report of a failed install task into the support folder below the
// user's profile, attaches its path to the task and sends it to the crash-report service.
//
//     setToolInstallFailureHook([&support](ToolInstallTaskPtr task) -> QCoro::Task<> {
//         // Named first: GCC 12 destroys a lambda made inside a co_await expression twice.
//         SupportDebugService::AttachReport attach = [task](const QString &path) {
//             task->attachDebugReport(path);
//         };
//         co_await support.reportInstallFailure(reportOf(*task), std::move(attach));
//     });
//
// Keeps no state; the collaborators must outlive it.
class SupportDebugService final
{
public:
    using AttachReport = std::function<void(const QString &path)>;

    SupportDebugService(core::FileSystem &files, const core::Environment &environment,
                        core::ProcessRunner &processes, core::Clock &clock,
                        SupportSystemInfo system = SupportSystemInfo::current());

    // Builds and writes the report, then attaches its path. A failed write goes to the crash
    // report service instead and attaches nothing; the install failure is reported in every
    // case. Never throws.
    QCoro::Task<> reportInstallFailure(InstallFailureTask task, AttachReport attach);

    QString buildDebugReport(const InstallFailureTask &task) const;
    // Writes the report as UTF-8 into the support folder, replacing a file of the same name;
    // returns the file's path. Throws core::Error when the folder or file cannot be written.
    QString writeDebugReport(const InstallFailureTask &task, const QString &report);
    // "%USERPROFILE%\.config\olmuth\support" ("." without USERPROFILE).
    QString supportFolder() const;

    // Shows the file selected in the Windows file manager. True once it ran, whatever it
    // answered; false when it could not start.
    QCoro::Task<bool> revealInFileManager(QString path);

    // Local time without a zone, with milliseconds, and microseconds when they are not zero.
    static QString isoLocalTime(const QDateTime &time);

private:
    core::FileSystem &m_files;
    const core::Environment &m_environment;
    core::ProcessRunner &m_processes;
    core::Clock &m_clock;
    SupportSystemInfo m_system;
};

} // namespace quorrel::account
