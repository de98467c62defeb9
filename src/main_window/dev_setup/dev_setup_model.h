#pragma once

#include "core/l10n/app_localizations.h"
#include "core/ui/app_icons.h"
#include "workspace/tool_install_queue.h"
#include "workspace/workspace_model.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace quorrel::core {
class AppColorPalette;
}

namespace quorrel::main_window {

// The width of every tool card for the width a section has (logical pixels): as many columns
// as keep cards at most 240 wide, and fewer when that would make them narrower than 180.
struct DevSetupToolGridMetrics
{
    double cardWidth = 0;

    static DevSetupToolGridMetrics forWidth(double availableWidth);
};

// What the bottom strip of a tool card shows, in the order the rules are tried.
enum class ToolStripKind {
    queue,       // the tool has a queued or running task
    verifying,   // re-checked after an install or uninstall and not settled yet
    update,      // a newer version is published
    attention,   // installed but needing attention
    unavailable, // cannot be used on this platform
    installed,
    install,
    locked, // not installed and its prerequisites are missing
};

// A colour of the cards by the palette's name, at an opacity; the installed pill has colours of
// its own in both themes.
enum class ToolColorRole {
    primary,
    primarySoft,
    textPrimary,
    textSecondary,
    surfaceMuted,
    success,
    warning,
    installedBackground,
    installedForeground,
};

struct ToolColor
{
    ToolColorRole role = ToolColorRole::textSecondary;
    double opacity = 1.0;

    QColor resolve(const core::AppColorPalette &palette) const;
    bool operator==(const ToolColor &other) const = default;
};

// Where a strip's label comes from.
enum class ToolLabelSource { key, toolInstallLabel, toolVersionLabel };

struct ToolStripModel
{
    ToolStripKind kind = ToolStripKind::install;
    QString label;
    ToolLabelSource labelSource = ToolLabelSource::key;
    // The label's key when its source is a key.
    std::optional<core::AppLocalizations::Key> labelKey;
    core::AppIcon icon = core::AppIcon::download;
    // A tap hands the status to the install request.
    bool tappable = false;
    ToolColor background;
    ToolColor foreground;
    // Empty when the strip carries no automation id.
    QString objectName;
    // The task of a queue strip.
    std::optional<workspace::ToolInstallTaskStatus> taskStatus;

    bool operator==(const ToolStripModel &other) const = default;
};

struct ToolCardModel
{
    workspace::DeveloperToolStatus status;
    QString objectName;
    core::AppIcon icon = core::AppIcon::checkCircle;
    std::optional<QString> assetPath;
    ToolColor iconTint;
    ToolStripModel strip;

    bool operator==(const ToolCardModel &other) const = default;
};

struct ToolSectionModel
{
    QString title;
    QString objectName;
    QList<ToolCardModel> cards;

    bool operator==(const ToolSectionModel &other) const = default;
};

// Everything the set-up view shows, from top to bottom.
struct DevSetupModel
{
    // None before the tools were saved once.
    std::optional<QString> lastCheckedText;
    // The projects the filter offers; empty: no filter button.
    QList<workspace::WorkspaceProject> filterProjects;
    std::optional<workspace::WorkspaceProject> filterProject;
    std::optional<QString> filterHint;
    bool recheckEnabled = true;
    // The sections with cards, in their fixed order.
    QList<ToolSectionModel> sections;

    bool operator==(const DevSetupModel &other) const = default;
};

// The active task of a tool by its executable key, or null.
using ActiveToolTaskLookup =
    std::function<workspace::ToolInstallTaskPtr(const QString &executable)>;

struct DevSetupModelInputs
{
    workspace::DeveloperWorkspaceSnapshot snapshot;
    std::optional<QString> projectFilter;
    // The executable keys being re-checked, as they stood when the model was made.
    QSet<QString> verifyingExecutables;
    ActiveToolTaskLookup activeTask;
    // Local time of the last save of the tool statuses.
    std::optional<QDateTime> lastSavedAt;
    bool toolCheckRequired = false;
};

DevSetupModel buildDevSetupModel(const DevSetupModelInputs &inputs,
                                 const core::AppLocalizations &l10n);

// The snapshot's project whose id the filter names; none for no id, an empty one or an id the
// snapshot lacks.
std::optional<workspace::WorkspaceProject>
devSetupSelectedProject(const workspace::DeveloperWorkspaceSnapshot &snapshot,
                        const std::optional<QString> &projectFilter);
// The tools the project needs and recommends, in their order; all without a project.
QList<workspace::DeveloperToolStatus>
filterDevSetupTools(const std::optional<workspace::WorkspaceProject> &project,
                    const QList<workspace::DeveloperToolStatus> &tools);
// The editor extension first, the others by name in code-unit order; equal names keep their
// order.
QList<workspace::DeveloperToolStatus> sortIdeTools(QList<workspace::DeveloperToolStatus> tools);
// "Last checked: 05.03.2025 09:07" in the table's language.
QString lastCheckedText(const core::AppLocalizations &l10n, const QDateTime &savedAt);

// The card of one tool: its icon, tint and the first strip rule that fits.
ToolCardModel toolCardModel(const workspace::DeveloperToolStatus &status,
                            const workspace::ToolInstallTaskPtr &activeTask, bool verifying,
                            const core::AppLocalizations &l10n);

} // namespace quorrel::main_window
