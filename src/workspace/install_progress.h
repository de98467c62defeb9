#pragma once

// Qt first: moc cannot parse <concepts> (reached through the stream header) unless a Qt header
// came before it.
#include <QList>
#include <QString>

#include "core/async/operation.h"

#include <optional>

namespace quorrel::workspace {

// The state of one step of a long operation. Displays compare by position: done, failed and
// skipped are the finished states.
enum class InstallProgressStepStatus {
    pending,
    running,
    done,
    failed,
    skipped,
};

// "InstallProgressStepStatus." followed by the value name.
QString statusText(InstallProgressStepStatus status);
// done, failed and skipped.
bool isFinishedStepStatus(InstallProgressStepStatus status);

// One line of a step list. A step list is never edited in place: a change builds a new list
// with a new step of the same id and label (withStepStatus).
struct InstallProgressStep
{
    QString id; // stable within one operation: "load-repos", "repo:" + path, "asdf:" + tool ...
    QString label;
    InstallProgressStepStatus status = InstallProgressStepStatus::pending;

    bool operator==(const InstallProgressStep &other) const = default;
};

// A copy of the steps in which every step with the id has the new status; other steps and the
// order stay. An unknown id gives an unchanged copy.
[[nodiscard]] QList<InstallProgressStep> withStepStatus(const QList<InstallProgressStep> &steps,
                                                        const QString &id,
                                                        InstallProgressStepStatus status);
// How many steps are in a finished state.
qsizetype finishedStepCount(const QList<InstallProgressStep> &steps);

enum class DeveloperToolInstallState {
    running, // intermediate records
    success,
    failure,
    cancelled,
};

// "DeveloperToolInstallState." followed by the value name.
QString stateText(DeveloperToolInstallState state);

// The only user action in use: Docker Desktop waits for the user to accept its terms.
inline constexpr QLatin1String dockerDesktopConfirmActionId{"docker-desktop-confirm"};

// One progress record of a long operation (install, uninstall, clone, Git set-up).
struct ToolInstallProgress
{
    QString message{};
    DeveloperToolInstallState state = DeveloperToolInstallState::running;
    QList<InstallProgressStep> steps{};    // a copy of the current list; empty for installs
    std::optional<QString> userActionId{}; // an action the user must take outside the program

    bool needsDockerDesktopConfirmation() const;
    bool operator==(const ToolInstallProgress &other) const = default;

    // The record a failed operation ends with: "Installation fehlgeschlagen: " and the reason.
    static std::optional<ToolInstallProgress> failedRecord(const QString &reason);
    // The outcome a last record's state names; a running record is no end, so a failure.
    core::OperationResult outcome() const;
};

// A running long operation. Its records end with a success, failure or cancelled record; a
// consumer takes the last such state as the outcome. An operation that cannot be cancelled (the
// editor extension install) does not accept a cancel; one that can may be cancelled at any time
// and more than once, and a cancel does nothing after the end. A producer that goes away before
// the end leaves a failure record behind (failedRecord).
using ToolInstallSession = core::OperationSession<ToolInstallProgress>;
using ToolInstallReporter = core::OperationReporter<ToolInstallProgress>;

// Reports the last record and ends the operation with the outcome it names.
void finishToolInstall(ToolInstallReporter &reporter, ToolInstallProgress last);

} // namespace quorrel::workspace
