/*
 * Maps tool check states to their text form and to finished states, and collects the finished
 * results of a progress event. statusText prefixes the enumerator's name with the type name,
 * toolCheckItemStatusFor ranks the checks on an inspected status, and completedTools keeps only
 * items whose check has ended.
 */
#include "tool_check_progress.h"

namespace quorrel::workspace {

QString statusText(ToolCheckItemStatus status)
{
    // The switch covers every enumerator, so Q_UNREACHABLE marks the tail as impossible; the
    // return after it still gives every path a value.
    const auto name = [status] {
        switch (status) {
        case ToolCheckItemStatus::pending:
            return "pending";
        case ToolCheckItemStatus::checking:
            return "checking";
        case ToolCheckItemStatus::installed:
            return "installed";
        case ToolCheckItemStatus::updateAvailable:
            return "updateAvailable";
        case ToolCheckItemStatus::missing:
            return "missing";
        case ToolCheckItemStatus::unavailable:
            return "unavailable";
        }
        Q_UNREACHABLE();
        return "pending";
    }();
    // For example, updateAvailable gives "ToolCheckItemStatus.updateAvailable".
    return QStringLiteral("ToolCheckItemStatus.") + QLatin1String(name);
}

ToolCheckItemStatus toolCheckItemStatusFor(const DeveloperToolStatus &status)
{
    // The order of the tests decides the result: a status that is both platform-unavailable and
    // not installed gives unavailable, never missing.
    if (status.platformUnavailable())
        return ToolCheckItemStatus::unavailable;
    if (status.hasUpdateAvailable())
        return ToolCheckItemStatus::updateAvailable;
    if (!status.installed)
        return ToolCheckItemStatus::missing;
    return ToolCheckItemStatus::installed;
}

QList<DeveloperToolStatus> ToolCheckProgress::completedTools() const
{
    QList<DeveloperToolStatus> tools;
    for (const ToolCheckItem &item : items) {
        // Items still pending or checking have no result and are skipped, so the list can be
        // shorter than items.
        if (item.result)
            tools.append(*item.result);
    }
    return tools;
}

} // namespace quorrel::workspace
