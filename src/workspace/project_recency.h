#pragma once

#include "developer_tool_status.h"
#include "workspace_model.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace quorrel::core {
class Clock;
}

namespace quorrel::workspace {

// How long ago a project was last opened, by calendar days; the projects view groups by it.
enum class ProjectRecencyGroup {
    today,
    last7Days,
    last30Days,
    older,
    notOpened,
};

// The calendar dates of now and of the last opening in the zone, each as its midnight,
// subtracted in whole 24-hour periods rounded toward zero: 0 or less (a time in the future too)
// is today, up to 7 the last 7 days, up to 30 the last 30 days. So a day that spans a
// daylight-saving change counts as 23 or 25 hours and rounds down.
ProjectRecencyGroup projectRecencyGroup(const std::optional<QDateTime> &lastOpenedAt,
                                        const QDateTime &now, const QTimeZone &zone);
// The same in the system's time zone at the clock's now.
ProjectRecencyGroup projectRecencyGroup(const std::optional<QDateTime> &lastOpenedAt,
                                        const core::Clock &clock);

// Text forms: the type name, a dot and the value name ("ProjectRecencyGroup.today").
QString projectRecencyGroupText(ProjectRecencyGroup group);
QString workspaceHealthText(WorkspaceHealth health);
QString developerToolCategoryText(DeveloperToolCategory category);

} // namespace quorrel::workspace
