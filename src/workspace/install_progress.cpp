/*
 * Turns the progress enums into display names, computes facts about step lists, and maps a last
 * record to the outcome of its operation. Step lists are never changed in place: withStepStatus
 * returns a new list. finishToolInstall is the single place where the last record is reported and
 * the reporter finished, always in that order.
 */
#include "install_progress.h"

#include <algorithm>

namespace quorrel::workspace {

// Example: skipped gives "InstallProgressStepStatus.skipped".
QString statusText(InstallProgressStepStatus status)
{
    const auto name = [status] {
        switch (status) {
        case InstallProgressStepStatus::pending:
            return "pending";
        case InstallProgressStepStatus::running:
            return "running";
        case InstallProgressStepStatus::done:
            return "done";
        case InstallProgressStepStatus::failed:
            return "failed";
        case InstallProgressStepStatus::skipped:
            return "skipped";
        }
        // The return after it only gives every path a value.
        Q_UNREACHABLE();
        return "pending";
    }();
    return QStringLiteral("InstallProgressStepStatus.") + QLatin1String(name);
}

bool isFinishedStepStatus(InstallProgressStepStatus status)
{
    // Relies on the enum order: done, failed and skipped are the last three values, so reordering
    // them breaks this test.
    return status >= InstallProgressStepStatus::done;
}

QList<InstallProgressStep> withStepStatus(const QList<InstallProgressStep> &steps,
                                          const QString &id, InstallProgressStepStatus status)
{
    QList<InstallProgressStep> result;
    result.reserve(steps.size());
    // Every step with a matching id is replaced with its id and label kept; all others are copied
    // as they are.
    for (const InstallProgressStep &step : steps)
        result.append(step.id == id ? InstallProgressStep{step.id, step.label, status} : step);
    return result;
}

qsizetype finishedStepCount(const QList<InstallProgressStep> &steps)
{
    return std::count_if(steps.cbegin(), steps.cend(), [](const InstallProgressStep &step) {
        return isFinishedStepStatus(step.status);
    });
}

// Example: cancelled gives "DeveloperToolInstallState.cancelled".
QString stateText(DeveloperToolInstallState state)
{
    const auto name = [state] {
        switch (state) {
        case DeveloperToolInstallState::running:
            return "running";
        case DeveloperToolInstallState::success:
            return "success";
        case DeveloperToolInstallState::failure:
            return "failure";
        case DeveloperToolInstallState::cancelled:
            return "cancelled";
        }
        Q_UNREACHABLE();
        return "running";
    }();
    return QStringLiteral("DeveloperToolInstallState.") + QLatin1String(name);
}

bool ToolInstallProgress::needsDockerDesktopConfirmation() const
{
    // A record with no action id never matches.
    return userActionId == QString(dockerDesktopConfirmActionId);
}

std::optional<ToolInstallProgress> ToolInstallProgress::failedRecord(const QString &reason)
{
    ToolInstallProgress failure;
    // Always returns a record; the message is the fixed prefix and the reason.
    failure.message = QStringLiteral("Installation fehlgeschlagen: ") + reason;
    failure.state = DeveloperToolInstallState::failure;
    return failure;
}

core::OperationResult ToolInstallProgress::outcome() const
{
    // success and cancelled map directly; a running or failure record becomes a failed outcome
    // carrying its message.
    switch (state) {
    case DeveloperToolInstallState::success:
        return core::OperationResult::succeeded();
    case DeveloperToolInstallState::cancelled:
        return core::OperationResult::cancelled();
    case DeveloperToolInstallState::running:
    case DeveloperToolInstallState::failure:
        break;
    }
    return core::OperationResult::failed(message);
}

void finishToolInstall(ToolInstallReporter &reporter, ToolInstallProgress last)
{
    // The outcome is taken before last is moved into the reporter.
    const core::OperationResult result = last.outcome();
    reporter.report(std::move(last));
    reporter.finish(result);
}

} // namespace quorrel::workspace
