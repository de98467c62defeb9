/*
 * Builds the launch-tool table for the project details from the workspace's launch options. Each
 * entry pairs an executable with its group, and labels and picture paths are looked up in those
 * options by exact executable match. projectTools filters the table by group and keeps table
 * order, and detailsLaunchTools joins the groups as editors, then AI apps, then AI command-line
 * tools.
 */
#include "main_window/projects/project_launch_table.h"

#include "main_window/dev_setup/tool_icons.h"

using namespace Qt::StringLiterals;

namespace quorrel::main_window {

namespace {

// Linear search in which the first exact match wins; null when no option has that executable.
const workspace::ProjectLaunchToolOption *optionFor(const QString &executable)
{
    for (const workspace::ProjectLaunchToolOption &option : workspace::projectLaunchToolOptions()) {
        if (option.executable == executable)
            return &option;
    }
    return nullptr;
}

LauncherDefinition definition(const QString &executable, ProjectToolCategory group)
{
    const workspace::ProjectLaunchToolOption *option = optionFor(executable);
    // Every executable in the table is expected among the options; when the assert is compiled out
    // and none matches, the executable itself becomes the label.
    Q_ASSERT(option);
    return LauncherDefinition{option ? option->label : executable, executable, executable, group};
}

} // namespace

const QList<LauncherDefinition> &launcherDefinitions()
{
    // Built once, on the first call, so every later call returns the same list.
    static const QList<LauncherDefinition> definitions{
        definition(u"claude-desktop"_s, ProjectToolCategory::aiApp),
        definition(u"codex-desktop"_s, ProjectToolCategory::aiApp),
        definition(u"claude"_s, ProjectToolCategory::aiTerminal),
        definition(u"codex"_s, ProjectToolCategory::aiTerminal),
        definition(u"idea"_s, ProjectToolCategory::ide),
        definition(u"code"_s, ProjectToolCategory::ide),
        definition(u"cursor"_s, ProjectToolCategory::aiApp),
        definition(u"antigravity"_s, ProjectToolCategory::aiApp),
    };
    return definitions;
}

core::AppIcon launcherIcon(const QString &executable)
{
    if (optionFor(executable) || executable == "code-server"_L1)
        return toolIconForExecutable(executable);
    return core::AppIcon::play;
}

std::optional<QString> launcherAssetPath(const QString &executable)
{
    if (const workspace::ProjectLaunchToolOption *option = optionFor(executable))
        return option->iconAsset;
    return std::nullopt;
}

QList<ProjectToolState> projectTools(ProjectToolCategory group)
{
    QList<ProjectToolState> tools;
    for (const LauncherDefinition &definition : launcherDefinitions()) {
        if (definition.group != group)
            continue;
        tools.append(ProjectToolState{definition.label, definition.toolId,
                                      launcherIcon(definition.executable),
                                      launcherAssetPath(definition.executable)});
    }
    return tools;
}

QList<ProjectToolState> detailsLaunchTools()
{
    // With the table above this gives idea, code, claude-desktop, codex-desktop, cursor,
    // antigravity, claude, codex.
    return projectTools(ProjectToolCategory::ide) + projectTools(ProjectToolCategory::aiApp) +
           projectTools(ProjectToolCategory::aiTerminal);
}

std::optional<workspace::ProjectLaunchToolOption>
launchToolOptionForLink(const std::optional<QString> &tool)
{
    if (!tool)
        return std::nullopt;
    // Surrounding spaces are dropped, so " code " finds the code option; a blank or
    // whitespace-only tool gives none.
    const QString wanted = tool->trimmed();
    if (wanted.isEmpty())
        return std::nullopt;
    if (const workspace::ProjectLaunchToolOption *option = optionFor(wanted))
        return *option;
    return std::nullopt;
}

} // namespace quorrel::main_window
