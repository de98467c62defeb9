/*
 * Turns a workspace snapshot, a project filter and install-queue state into the plain, comparable
 * DevSetupModel that the view renders. buildDevSetupModel resolves the filtered project and fills
 * the header fields. It then walks the fixed section table, gathering each section's tools,
 * sorting the IDE tools and filtering them by project. Each tool gets a card through
 * toolCardModel, whose strip comes from the first rule that fits: an active task, then verifying,
 * then actionStrip's ordered cases. ToolColor::resolve and DevSetupToolGridMetrics::forWidth are
 * used later when the model is painted and laid out.
 */
#include "main_window/dev_setup/dev_setup_model.h"

#include "core/l10n/local_client_messages.h"
#include "core/l10n/tool_status_facts.h"
#include "core/ui/app_color_palette.h"
#include "main_window/dev_setup/dev_setup_ids.h"
#include "main_window/dev_setup/tool_icons.h"
#include "workspace/project_tool_requirements.h"
#include "workspace/tool_status_cache.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quorrel::main_window {

namespace {

using workspace::DeveloperToolCategory;
using workspace::DeveloperToolStatus;
using Key = core::AppLocalizations::Key;

// Space between cards in a row, in logical pixels. forWidth adds it to the width because n cards
// have only n − 1 gaps between them.
constexpr double kGap = 12;
// The executable key that sortIdeTools moves to the front.
constexpr auto kExtensionKey = QLatin1String("olmuth-extension");

// The installed pill keeps its green in both themes.
const QColor kInstalledForeground{0x5A, 0xCB, 0xA8};
// Light-theme background of the installed pill. In dark themes resolve uses the palette's success
// colour at 0.12 alpha instead.
const QColor kInstalledBackgroundLight{0xE8, 0xF7, 0xF1};

// Keeps a column count between 1 and 999 and truncates toward zero, so a zero or negative width
// still yields one column.
int clampColumns(double columns)
{
    return int(std::clamp(columns, 1.0, 999.0));
}

struct SectionEntry
{
    Key title;
    const char *objectName;
    std::vector<DeveloperToolCategory> categories;
};

// Each section and the tool categories it gathers, in display order. A category named by no entry
// is never shown, and the dev-tools entry joins two categories.
const std::vector<SectionEntry> &sectionEntries()
{
    static const std::vector<SectionEntry> entries{
        {Key::local_section_system,
         "local-dev-setup-category-system",
         {DeveloperToolCategory::system}},
        {Key::local_section_dev_tools,
         "local-dev-setup-category-dev-tools",
         {DeveloperToolCategory::asdfPlugin, DeveloperToolCategory::versionManager}},
        {Key::local_section_mobile,
         "local-dev-setup-category-mobile",
         {DeveloperToolCategory::mobile}},
        {Key::local_section_ai_tools_apps,
         "local-dev-setup-category-ai-apps",
         {DeveloperToolCategory::aiApp}},
        {Key::local_section_ai_tools_terminal,
         "local-dev-setup-category-ai-terminal",
         {DeveloperToolCategory::aiTerminal}},
        {Key::local_section_ides, "local-dev-setup-category-ide", {DeveloperToolCategory::ide}},
        {Key::local_tab_remote_development,
         "local-dev-setup-category-remote-development",
         {DeveloperToolCategory::remoteDevelopment}},
    };
    return entries;
}

// Keeps the key beside the translated label, so the strip records where its label came from.
ToolStripModel keyStrip(ToolStripKind kind, Key key, const core::AppLocalizations &l10n,
                        core::AppIcon icon, bool tappable, ToolColor background,
                        ToolColor foreground)
{
    ToolStripModel strip;
    strip.kind = kind;
    strip.labelSource = ToolLabelSource::key;
    strip.labelKey = key;
    strip.label = l10n.text(key);
    strip.icon = icon;
    strip.tappable = tappable;
    strip.background = background;
    strip.foreground = foreground;
    return strip;
}

// A queue strip is never tappable. A running task reads as starting when the tool's facts make its
// action a start, and as running otherwise; every other task status reads as queued.
ToolStripModel queueStrip(const workspace::ToolInstallTask &task,
                          const core::AppLocalizations &l10n)
{
    Key key = Key::local_install_queue_status_queued;
    if (task.status() == workspace::ToolInstallTaskStatus::running) {
        key = core::LocalClientMessages::toolIsStartAction(l10n, task.tool().toToolStatusFacts())
                  ? Key::local_install_queue_status_starting
                  : Key::local_install_queue_status_running;
    }
    ToolStripModel strip = keyStrip(ToolStripKind::queue, key, l10n, core::AppIcon::download, false,
                                    {ToolColorRole::primarySoft}, {ToolColorRole::textPrimary});
    strip.taskStatus = task.status();
    return strip;
}

// Tries the rules in order: update available, installed but needing attention, unavailable on this
// platform, installed, installable, and otherwise locked. Only tappable strips get the install
// object name. The installed strip returns early with its own name instead.
ToolStripModel actionStrip(const DeveloperToolStatus &status, const core::AppLocalizations &l10n)
{
    const core::ToolStatusFacts facts = status.toToolStatusFacts();
    const auto installLabelStrip = [&](ToolStripKind kind, core::AppIcon otherIcon, bool tappable,
                                       ToolColor background, ToolColor foreground) {
        ToolStripModel strip;
        strip.kind = kind;
        strip.labelSource = ToolLabelSource::toolInstallLabel;
        strip.label = core::LocalClientMessages::localizedToolInstallLabel(l10n, facts);
        // The play icon is chosen by comparing the localised label with the start action's text.
        strip.icon = strip.label == l10n.local_action_start() ? core::AppIcon::play : otherIcon;
        strip.tappable = tappable;
        strip.background = background;
        strip.foreground = foreground;
        return strip;
    };

    ToolStripModel strip;
    if (status.hasUpdateAvailable()) {
        strip = keyStrip(ToolStripKind::update, Key::local_action_update, l10n,
                         core::AppIcon::systemUpdate, true, {ToolColorRole::primarySoft},
                         {ToolColorRole::primary});
    } else if (status.installed && status.needsAttention) {
        strip =
            installLabelStrip(ToolStripKind::attention, core::AppIcon::link, status.installEnabled,
                              {ToolColorRole::warning, 0.14}, {ToolColorRole::warning});
    } else if (status.platformUnavailable()) {
        strip = keyStrip(ToolStripKind::unavailable, Key::local_tool_status_not_available, l10n,
                         core::AppIcon::block, true, {ToolColorRole::textSecondary, 0.12},
                         {ToolColorRole::textSecondary});
    } else if (status.installed) {
        strip = keyStrip(ToolStripKind::installed, Key::local_dev_setup_status_installed, l10n,
                         core::AppIcon::checkCircle, false, {ToolColorRole::installedBackground},
                         {ToolColorRole::installedForeground});
        strip.objectName = dev_setup_ids::toolInstalled(status.executable);
        return strip;
    } else if (status.installEnabled) {
        strip = installLabelStrip(ToolStripKind::install, core::AppIcon::download, true,
                                  {ToolColorRole::primarySoft}, {ToolColorRole::textPrimary});
    } else {
        // The tool is neither installed nor installable. The strip shows the version label on the
        // warning colour and stays tappable, so it also gets the install object name.
        strip.kind = ToolStripKind::locked;
        strip.labelSource = ToolLabelSource::toolVersionLabel;
        strip.label = core::LocalClientMessages::localizedToolVersionLabel(l10n, facts);
        strip.icon = core::AppIcon::lock;
        strip.tappable = true;
        strip.background = {ToolColorRole::warning, 0.14};
        strip.foreground = {ToolColorRole::warning};
    }
    if (strip.tappable)
        strip.objectName = dev_setup_ids::toolInstall(status.executable);
    return strip;
}

} // namespace

// Maps the role to a colour, then multiplies that colour's alpha by the opacity. For example,
// warning at 0.14 gives the opaque warning colour at alpha 0.14. The dark installed background at
// 0.12 with opacity 0.5 would give 0.06. An opacity of 1 or more leaves the alpha as it was.
QColor ToolColor::resolve(const core::AppColorPalette &palette) const
{
    QColor color;
    switch (role) {
    case ToolColorRole::primary:
        color = palette.primary;
        break;
    case ToolColorRole::primarySoft:
        color = palette.primarySoft;
        break;
    case ToolColorRole::textPrimary:
        color = palette.textPrimary;
        break;
    case ToolColorRole::textSecondary:
        color = palette.textSecondary;
        break;
    case ToolColorRole::surfaceMuted:
        color = palette.surfaceMuted;
        break;
    case ToolColorRole::success:
        color = palette.success;
        break;
    case ToolColorRole::warning:
        color = palette.warning;
        break;
    case ToolColorRole::installedBackground:
        if (palette.brightness() == core::Brightness::Light) {
            color = kInstalledBackgroundLight;
        } else {
            color = palette.success;
            color.setAlphaF(0.12f);
        }
        break;
    case ToolColorRole::installedForeground:
        color = kInstalledForeground;
        break;
    }
    if (opacity < 1.0)
        color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// First takes as many columns as keep cards at most 240 wide (252 is 240 plus one gap). If the
// cards come out under 180, it takes as many 180-wide columns as fit (192 is 180 plus a gap). For
// 1000 pixels: ceil(1012/252) gives 5 columns of 190.4. For 360: 2 columns of 174 are too narrow,
// so floor(372/192) gives 1 column of 360.
DevSetupToolGridMetrics DevSetupToolGridMetrics::forWidth(double w)
{
    int columns = clampColumns(std::ceil((w + kGap) / 252.0));
    double width = (w - (columns - 1) * kGap) / columns;
    if (width < 180 && columns > 1) {
        columns = clampColumns(std::floor((w + kGap) / 192.0));
        width = (w - (columns - 1) * kGap) / columns;
    }
    return {width};
}

// Returns the first project with that id. A filter naming a project the snapshot no longer has
// yields none, so every tool is listed.
std::optional<workspace::WorkspaceProject>
devSetupSelectedProject(const workspace::DeveloperWorkspaceSnapshot &snapshot,
                        const std::optional<QString> &projectFilter)
{
    if (!projectFilter || projectFilter->isEmpty())
        return std::nullopt;
    for (const workspace::WorkspaceProject &project : snapshot.projects) {
        if (project.id == *projectFilter)
            return project;
    }
    return std::nullopt;
}

// Keeps the order of the given tools, not the order of the project's requirements, and keeps
// duplicates. A project whose requirements list nothing leaves no tools.
QList<DeveloperToolStatus>
filterDevSetupTools(const std::optional<workspace::WorkspaceProject> &project,
                    const QList<DeveloperToolStatus> &tools)
{
    if (!project)
        return tools;
    const QStringList wanted = workspace::ProjectToolRequirements::executablesForProject(*project);
    QList<DeveloperToolStatus> kept;
    for (const DeveloperToolStatus &tool : tools) {
        if (wanted.contains(tool.executable))
            kept.append(tool);
    }
    return kept;
}

QList<DeveloperToolStatus> sortIdeTools(QList<DeveloperToolStatus> tools)
{
    // A key, not a "which one first" test: that test called the extension first against itself,
    // which no sort may be given.
    std::stable_sort(tools.begin(), tools.end(),
                     [](const DeveloperToolStatus &a, const DeveloperToolStatus &b) {
                         const bool aLater = a.executable != kExtensionKey;
                         const bool bLater = b.executable != kExtensionKey;
                         if (aLater != bLater)
                             return !aLater;
                         return a.name < b.name;
                     });
    return tools;
}

// The date pattern is fixed rather than taken from the locale; only the sentence around it is
// translated.
QString lastCheckedText(const core::AppLocalizations &l10n, const QDateTime &savedAt)
{
    return l10n.local_tool_check_last_checked(savedAt.toString(QStringLiteral("dd.MM.yyyy HH:mm")));
}

// The icon is tinted success for installed or updatable tools, warning when they need attention,
// and secondary text otherwise. An active task wins over every other rule. A verifying tool shows
// the checking strip only while it is not settled, so an installed tool with no attention or
// update shows its installed strip at once.
ToolCardModel toolCardModel(const DeveloperToolStatus &status,
                            const workspace::ToolInstallTaskPtr &activeTask, bool verifying,
                            const core::AppLocalizations &l10n)
{
    ToolCardModel card;
    card.status = status;
    card.objectName = dev_setup_ids::toolCard(status.executable);
    card.icon = toolIcon(status);
    card.assetPath = toolAssetPath(status);
    const bool update = status.hasUpdateAvailable();
    if (status.installed || update) {
        card.iconTint = {status.needsAttention ? ToolColorRole::warning : ToolColorRole::success};
    } else {
        card.iconTint = {ToolColorRole::textSecondary};
    }
    const bool settled = status.installed && !status.needsAttention && !update;
    if (activeTask) {
        card.strip = queueStrip(*activeTask, l10n);
    } else if (verifying && !settled) {
        card.strip = keyStrip(ToolStripKind::verifying, Key::local_tool_check_status_checking, l10n,
                              core::AppIcon::refresh, false, {ToolColorRole::surfaceMuted},
                              {ToolColorRole::primary});
        card.strip.objectName = dev_setup_ids::toolVerifying(status.executable);
    } else {
        card.strip = actionStrip(status, l10n);
    }
    return card;
}

// Resolves the filtered project once and uses it for the hint and for every section. Tools hidden
// on this platform are dropped first. Each section gathers its categories in snapshot order, and
// the IDE list is sorted before filtering, which keeps that order. Sections left with no tools are
// skipped.
DevSetupModel buildDevSetupModel(const DevSetupModelInputs &inputs,
                                 const core::AppLocalizations &l10n)
{
    DevSetupModel model;
    const std::optional<workspace::WorkspaceProject> project =
        devSetupSelectedProject(inputs.snapshot, inputs.projectFilter);
    if (inputs.lastSavedAt)
        model.lastCheckedText = lastCheckedText(l10n, *inputs.lastSavedAt);
    model.filterProjects = inputs.snapshot.projects;
    if (!model.filterProjects.isEmpty())
        model.filterProject = project;
    if (project)
        model.filterHint = l10n.local_dev_setup_project_filter_hint(project->name);
    model.recheckEnabled = !inputs.toolCheckRequired;

    const QList<DeveloperToolStatus> tools =
        workspace::omitToolsHiddenOnPlatform(inputs.snapshot.tools);
    for (const SectionEntry &entry : sectionEntries()) {
        QList<DeveloperToolStatus> listed;
        for (const DeveloperToolStatus &tool : tools) {
            if (std::find(entry.categories.begin(), entry.categories.end(), tool.category) !=
                entry.categories.end())
                listed.append(tool);
        }
        if (entry.title == Key::local_section_ides)
            listed = sortIdeTools(std::move(listed));
        listed = filterDevSetupTools(project, listed);
        if (listed.isEmpty())
            continue;
        ToolSectionModel section;
        section.title = l10n.text(entry.title);
        section.objectName = QString::fromLatin1(entry.objectName);
        for (const DeveloperToolStatus &tool : listed) {
            // Without a lookup, no card has an active task.
            const workspace::ToolInstallTaskPtr task =
                inputs.activeTask ? inputs.activeTask(tool.executable) : nullptr;
            section.cards.append(toolCardModel(
                tool, task, inputs.verifyingExecutables.contains(tool.executable), l10n));
        }
        model.sections.append(std::move(section));
    }
    return model;
}

} // namespace quorrel::main_window
