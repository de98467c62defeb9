/*
 * Fixed automation ids for the project details dialog, its groups and buttons, and for the
 * membership dialog. Each is a constexpr QLatin1String, so it is a compile-time view of the
 * literal and building it allocates nothing.
 */
#pragma once

#include <QLatin1String>

// Automation ids of the details and membership dialogs.
namespace quorrel::main_window::project_opening_ids {

// The dialog's own id, followed by the ids of its close control and its path and description
// texts.
inline constexpr QLatin1String detailsDialog{"project-details-dialog"};
inline constexpr QLatin1String detailsClose{"project-details-close"};
inline constexpr QLatin1String detailsPath{"project-details-path"};
inline constexpr QLatin1String detailsDescription{"project-details-description"};
inline constexpr QLatin1String actionsGroup{"project-details-actions"};
inline constexpr QLatin1String openWithGroup{"project-details-open-with"};
inline constexpr QLatin1String reposGroup{"project-details-repos"};
inline constexpr QLatin1String linksGroup{"project-details-links"};
// Unlike its neighbours, the clone button's id starts with local-action rather than
// project-details.
inline constexpr QLatin1String cloneAction{"local-action-clone-project"};
inline constexpr QLatin1String fileManagerAction{"project-details-open-folder"};
inline constexpr QLatin1String terminalAction{"project-details-open-terminal"};
inline constexpr QLatin1String copyPathAction{"project-details-copy-path"};
inline constexpr QLatin1String platformPageAction{"project-details-open-platform"};
// Followed by the tool id.
inline constexpr QLatin1String toolActionPrefix{"project-details-tool-"};
// Followed by the repository's place in the list, from 0.
inline constexpr QLatin1String repositoryActionPrefix{"project-details-repo-"};
// A single id for the group link button, with no per-item suffix unlike the two prefixes above.
inline constexpr QLatin1String gitlabAction{"project-details-gitlab"};

// The membership dialog's own id, followed by its close, open-in-web and cancel controls.
inline constexpr QLatin1String membershipDialog{"project-membership-dialog"};
inline constexpr QLatin1String membershipClose{"project-membership-close"};
inline constexpr QLatin1String membershipOpenWeb{"project-membership-open-web"};
inline constexpr QLatin1String membershipCancel{"project-membership-cancel"};

} // namespace quorrel::main_window::project_opening_ids
