#pragma once

#include "core/ui/app_icons.h"
#include "workspace/project_launch_tools.h"

#include <QList>
#include <QString>

#include <optional>

// The one table of the tools a project can be opened with, as the details dialog groups them
// and as open-with links name them. Labels and pictures come from the workspace's launch
// options; this table adds only the details' grouping and order.
namespace quorrel::main_window {

enum class ProjectToolCategory { ide, aiApp, aiTerminal };

// One launch tool the details dialog offers; the tool id is the executable key.
struct LauncherDefinition
{
    QString label;
    QString executable;
    QString toolId;
    ProjectToolCategory group = ProjectToolCategory::ide;

    bool operator==(const LauncherDefinition &other) const = default;
};

// One launch tool as offered for a project.
struct ProjectToolState
{
    QString label;
    QString toolId;
    core::AppIcon icon = core::AppIcon::play;
    std::optional<QString> imageAsset;

    bool operator==(const ProjectToolState &other) const = default;
};

// The eight definitions in the details' fixed order.
const QList<LauncherDefinition> &launcherDefinitions();

// The launch tools' own icons ("code-server" shares the code icon); a generic launch icon for
// any other key.
core::AppIcon launcherIcon(const QString &executable);
// The picture of one of the eight launch tools; none for any other key.
std::optional<QString> launcherAssetPath(const QString &executable);

// The definitions of the group, in the table's order.
QList<ProjectToolState> projectTools(ProjectToolCategory group);
// Every launch tool of the details dialog: editors, then AI apps, then AI command-line tools.
QList<ProjectToolState> detailsLaunchTools();

// The option an open-with link names: the trimmed tool compared exactly, letter case
// included, in option order; none for a link without a tool or an unknown one.
std::optional<workspace::ProjectLaunchToolOption>
launchToolOptionForLink(const std::optional<QString> &tool);

} // namespace quorrel::main_window
