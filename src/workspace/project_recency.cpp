/*
 * Sorts a last-opened time into a recency group by whole calendar days in a time zone, and turns
 * three workspace enums into "Type.value" text.
 */
#include "project_recency.h"

#include "core/platform/clock.h"

using namespace Qt::StringLiterals;

namespace quorrel::workspace {

namespace {

constexpr qint64 dayMilliseconds = 24LL * 60 * 60 * 1000;

QDateTime midnightOf(const QDateTime &time, const QTimeZone &zone)
{
    // Comparing midnights compares dates, not hours: opened yesterday at 23:00 with now at 01:00
    // today gives midnights 24 hours apart, one day, last7Days.
    return QDateTime(time.toTimeZone(zone).date(), QTime(0, 0), zone);
}

} // namespace

ProjectRecencyGroup projectRecencyGroup(const std::optional<QDateTime> &lastOpenedAt,
                                        const QDateTime &now, const QTimeZone &zone)
{
    // A missing or invalid time is notOpened before any date arithmetic.
    if (!lastOpenedAt || !lastOpenedAt->isValid())
        return ProjectRecencyGroup::notOpened;
    // Integer division rounds toward zero, as the day count must.
    const qint64 days =
        midnightOf(*lastOpenedAt, zone).msecsTo(midnightOf(now, zone)) / dayMilliseconds;
    // An opening in the future gives a negative count and still lands here.
    if (days <= 0)
        return ProjectRecencyGroup::today;
    // Example: opened on the 1st and now the 8th is 7 days, last7Days; the 9th is 8 days,
    // last30Days.
    if (days <= 7)
        return ProjectRecencyGroup::last7Days;
    if (days <= 30)
        return ProjectRecencyGroup::last30Days;
    return ProjectRecencyGroup::older;
}

ProjectRecencyGroup projectRecencyGroup(const std::optional<QDateTime> &lastOpenedAt,
                                        const core::Clock &clock)
{
    return projectRecencyGroup(lastOpenedAt, clock.now(), QTimeZone::systemTimeZone());
}

QString projectRecencyGroupText(ProjectRecencyGroup group)
{
    switch (group) {
    case ProjectRecencyGroup::today:
        return u"ProjectRecencyGroup.today"_s;
    case ProjectRecencyGroup::last7Days:
        return u"ProjectRecencyGroup.last7Days"_s;
    case ProjectRecencyGroup::last30Days:
        return u"ProjectRecencyGroup.last30Days"_s;
    case ProjectRecencyGroup::older:
        return u"ProjectRecencyGroup.older"_s;
    case ProjectRecencyGroup::notOpened:
        // notOpened and any value outside the enum leave the switch, so the final return covers
        // them.
        break;
    }
    return u"ProjectRecencyGroup.notOpened"_s;
}

QString workspaceHealthText(WorkspaceHealth health)
{
    switch (health) {
    case WorkspaceHealth::ready:
        return u"WorkspaceHealth.ready"_s;
    case WorkspaceHealth::needsBootstrap:
        return u"WorkspaceHealth.needsBootstrap"_s;
    case WorkspaceHealth::needsClone:
        // needsClone and any value outside the enum share the final return.
        break;
    }
    return u"WorkspaceHealth.needsClone"_s;
}

QString developerToolCategoryText(DeveloperToolCategory category)
{
    // The value name comes from developerToolCategoryName, so this text follows whatever it
    // returns.
    return u"DeveloperToolCategory."_s + developerToolCategoryName(category);
}

} // namespace quorrel::workspace
