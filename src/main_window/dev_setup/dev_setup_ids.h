/*
 * Builds the object names that the developer set-up view gives its widgets, so tests and assistive
 * tools can find them. Every per-tool name starts from toolCard's prefix plus the executable key,
 * and each part of a card appends its own suffix. Section grids append to the section's id, and
 * filter chips append the project id to their own prefix.
 */
#pragma once

#include <QString>

// Automation ids of the developer set-up view: object names that tests and assistive tools find.
namespace quorrel::main_window::dev_setup_ids {

// The key goes in as it stands. For a key git this gives local-dev-setup-tool-git, and toolInstall
// then yields local-dev-setup-tool-git-install.
inline QString toolCard(const QString &executable)
{
    return QStringLiteral("local-dev-setup-tool-") + executable;
}
inline QString toolInstall(const QString &executable)
{
    return toolCard(executable) + QStringLiteral("-install");
}
inline QString toolInstalled(const QString &executable)
{
    return toolCard(executable) + QStringLiteral("-status-installed");
}
inline QString toolVerifying(const QString &executable)
{
    return toolCard(executable) + QStringLiteral("-status-verifying");
}
inline QString toolQueue(const QString &executable)
{
    return toolCard(executable) + QStringLiteral("-status-queue");
}
inline QString toolSettings(const QString &executable)
{
    return toolCard(executable) + QStringLiteral("-settings");
}
inline QString toolName(const QString &executable)
{
    return toolCard(executable) + QStringLiteral("-name");
}
// The section id is the same object name ToolCategorySection gives its title, so a card grid is
// found by its heading's name.
inline QString sectionCards(const QString &sectionId)
{
    return sectionId + QStringLiteral("-cards");
}

inline constexpr char view[] = "local-dev-setup";
inline constexpr char lastChecked[] = "local-dev-setup-last-checked";
inline constexpr char recheck[] = "local-dev-setup-recheck";
inline constexpr char filterHint[] = "local-dev-setup-project-filter-hint";
inline constexpr char filterButton[] = "local-dev-setup-project-filter";
inline constexpr char filterButtonLabel[] = "local-dev-setup-project-filter-label";
inline constexpr char filterClear[] = "local-dev-setup-project-filter-clear";
inline constexpr char filterDialog[] = "local-dev-setup-project-filter-dialog";
inline constexpr char filterSearch[] = "local-dev-setup-project-filter-search";
inline constexpr char filterNoResults[] = "local-dev-setup-project-filter-no-results";
inline constexpr char filterChipAll[] = "local-dev-setup-project-filter-all";
inline QString filterChip(const QString &projectId)
{
    return QStringLiteral("local-dev-setup-project-filter-project-") + projectId;
}

} // namespace quorrel::main_window::dev_setup_ids
