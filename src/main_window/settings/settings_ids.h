/*
 * Holds the object names that the settings pane, the stand-alone settings screen, the settings
 * content and its two dialogs use for their widgets. Code that builds a widget and code that finds
 * it by name share one spelling through these constants. Each value is matched as an exact string,
 * so changing one here changes the name that every lookup must use.
 */
#pragma once

#include <QLatin1String>

// Automation ids of the settings content and its dialogs.
namespace quorrel::main_window::settings_ids {

// The settings pane's placeholder body sets this same text as a literal rather than through this
// constant. Renaming it here alone would leave the two names apart.
inline constexpr QLatin1String content{"settings_content"};
// Set on SettingsScreen itself, not on the content it scrolls.
inline constexpr QLatin1String screen{"settings-screen"};

inline constexpr QLatin1String userCard{"local-settings-user"};
inline constexpr QLatin1String userName{"settings-user-name"};
inline constexpr QLatin1String userEmail{"settings-user-email"};
inline constexpr QLatin1String userAvatar{"settings-user-avatar"};
inline constexpr QLatin1String userMenu{"settings-user-menu"};
inline constexpr QLatin1String userEdit{"settings-user-edit"};
// Section cards begin with "local-settings-" and their rows with "settings-". The names are used
// as they stand, so a lookup must spell out the exact prefix.
inline constexpr QLatin1String logout{"local-settings-logout"};

inline constexpr QLatin1String organizationSection{"settings-organization-section"};
inline constexpr QLatin1String organizationRow{"settings-organization-row"};

inline constexpr QLatin1String workspace{"local-settings-workspace"};
inline constexpr QLatin1String workspaceSkeleton{"settings-workspace-loading"};
inline constexpr QLatin1String defaultToolRow{"settings-default-tool-row"};
inline constexpr QLatin1String defaultToolMenu{"settings-default-tool-menu"};
inline constexpr QLatin1String workspaceRootRow{"settings-workspace-root-row"};
inline constexpr QLatin1String workspaceRootMenu{"settings-workspace-root-menu"};
inline constexpr QLatin1String workspaceRootSpinner{"settings-workspace-root-busy"};

inline constexpr QLatin1String remoteDevelopment{"local-settings-remote-development"};
inline constexpr QLatin1String rdpGatewaySwitch{"settings-rdp-gateway-switch"};
inline constexpr QLatin1String rdpBrowserSwitch{"settings-rdp-browser-switch"};
inline constexpr QLatin1String rdpBrowserSubtitle{"settings-rdp-browser-subtitle"};
inline constexpr QLatin1String rdpPortSubtitle{"settings-rdp-port-subtitle"};
inline constexpr QLatin1String rdpPort{"local-settings-rdp-port"};
inline constexpr QLatin1String rdpPortSave{"settings-rdp-port-save"};

inline constexpr QLatin1String links{"local-settings-links"};
inline constexpr QLatin1String webPanelRow{"settings-web-panel-row"};
inline constexpr QLatin1String wikiRow{"settings-wiki-row"};

inline constexpr QLatin1String updates{"local-settings-updates"};
inline constexpr QLatin1String checkForUpdatesRow{"settings-check-for-updates"};
inline constexpr QLatin1String updateSpinner{"settings-update-check-busy"};

inline constexpr QLatin1String about{"settings-about"};

// Row parts, found inside a row.
inline constexpr QLatin1String rowTitle{"title"};
// These two names are looked up only inside a row, so they need to be unique within one row and
// not across the whole content.
inline constexpr QLatin1String rowValue{"value"};

inline constexpr QLatin1String defaultToolDialog{"settings-default-tool-dialog"};
// Only a prefix, since one tile is built per tool. The dialog, Cancel and Save names above and
// below also begin with it. A search by this prefix alone therefore matches them as well, not only
// the tiles.
inline constexpr QLatin1String defaultToolTilePrefix{"settings-default-tool-"};
inline constexpr QLatin1String defaultToolCancel{"settings-default-tool-cancel"};
inline constexpr QLatin1String defaultToolSave{"settings-default-tool-save"};

inline constexpr QLatin1String rdpPortClosedDialog{"settings-rdp-port-closed-dialog"};
inline constexpr QLatin1String rdpPortClosedText{"settings-rdp-port-closed-text"};

} // namespace quorrel::main_window::settings_ids
