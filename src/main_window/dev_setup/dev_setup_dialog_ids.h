#pragma once

#include <QLatin1StringView>
#include <QString>

// Automation ids of the tool dialogs of the developer set-up view: the tool settings, the
// installed versions, the uninstall confirmation, the missing tools and the unavailable tool.
namespace quorrel::main_window::dev_setup_dialog_ids {

inline constexpr QLatin1StringView toolSettingsDialog{"local-tool-settings-dialog"};
inline constexpr QLatin1StringView toolSettingsDescription{"local-tool-settings-description"};
inline constexpr QLatin1StringView toolSettingsInfoBox{"local-tool-settings-info"};
inline constexpr QLatin1StringView toolSettingsVersion{"local-tool-settings-version"};
inline constexpr QLatin1StringView toolSettingsInstallPath{"local-tool-settings-install-path"};
inline constexpr QLatin1StringView toolSettingsOpenPath{"local-tool-settings-open-path"};
inline constexpr QLatin1StringView toolSettingsEditors{"local-tool-settings-editors"};
inline constexpr QLatin1StringView toolSettingsConfigure{"local-tool-settings-configure"};
inline constexpr QLatin1StringView toolSettingsUninstall{"local-tool-settings-uninstall"};
// One row per editor: the prefix and the editor id.
inline QString toolSettingsEditor(const QString &editorId)
{
    return QStringLiteral("local-tool-settings-editor-") + editorId;
}

// The title of the settings and versions dialogs: the tool's picture and name.
inline constexpr QLatin1StringView toolDialogTitle{"local-tool-dialog-title"};
inline constexpr QLatin1StringView toolDialogTitleIcon{"local-tool-dialog-title-icon"};
inline constexpr QLatin1StringView toolDialogTitleText{"local-tool-dialog-title-text"};

inline constexpr QLatin1StringView toolVersionsDialog{"local-tool-versions-dialog"};
inline constexpr QLatin1StringView toolVersionsHint{"local-tool-versions-hint"};
inline constexpr QLatin1StringView toolVersionsHeading{"local-tool-versions-heading"};
inline constexpr QLatin1StringView toolVersionsEmpty{"local-tool-versions-empty"};
inline constexpr QLatin1StringView toolVersionsChip{"local-tool-versions-chip"};
inline constexpr QLatin1StringView toolVersionsClose{"local-tool-versions-close"};

inline constexpr QLatin1StringView uninstallConfirmDialog{"local-tool-uninstall-confirm-dialog"};
inline constexpr QLatin1StringView uninstallConfirmBody{"local-tool-uninstall-confirm-body"};
inline constexpr QLatin1StringView uninstallConfirmCancel{"local-tool-uninstall-confirm-cancel"};
inline constexpr QLatin1StringView uninstallConfirmAccept{"local-tool-uninstall-confirm-accept"};

inline constexpr QLatin1StringView missingToolsDialog{"local-missing-tools-dialog"};
inline constexpr QLatin1StringView missingToolsLead{"local-missing-tools-lead"};
inline constexpr QLatin1StringView missingToolsProceed{"local-missing-tools-proceed"};
inline constexpr QLatin1StringView missingToolsOpenDevSetup{"local-missing-tools-open-dev-setup"};
inline constexpr QLatin1StringView missingToolsLaunchToolRow{"local-missing-tools-row-launch-tool"};
// One row per missing tool: the prefix and the executable key.
inline QString missingToolsRow(const QString &executable)
{
    return QStringLiteral("local-missing-tools-row-") + executable;
}

inline constexpr QLatin1StringView unavailableToolDialog{"local-unavailable-tool-dialog"};
inline constexpr QLatin1StringView unavailableToolReason{"local-unavailable-tool-reason"};
inline constexpr QLatin1StringView unavailableToolClose{"local-unavailable-tool-close"};

} // namespace quorrel::main_window::dev_setup_dialog_ids
