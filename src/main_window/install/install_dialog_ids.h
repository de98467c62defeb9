/*
 * Inline constexpr Latin-1 names, grouped by the view that carries them: the install dialog with
 * its cancel confirmation, the Docker Desktop waiting dialog, the downloads button with the queue
 * dialog and its rows, and the task details dialog. Because each name is an inline constexpr,
 * every file that includes this header shares one definition, so whoever sets a name and whoever
 * looks it up compare the same text.
 */
#pragma once

#include <QLatin1String>

// Automation ids of the install dialogs and queue views.
namespace quorrel::main_window::install_ids {

// The install dialog and its parts: message, loading state, steps, log toggle, cancel and close.
inline constexpr QLatin1String installDialog{"install-tool-dialog"};
inline constexpr QLatin1String installMessage{"install-message"};
inline constexpr QLatin1String installLoading{"install-loading"};
inline constexpr QLatin1String installSteps{"install-steps"};
inline constexpr QLatin1String logToggle{"install-log-toggle"};
inline constexpr QLatin1String installCancel{"install-cancel"};
inline constexpr QLatin1String installClose{"install-close"};

// The confirmation shown before an install is cancelled, with its back and accept buttons.
inline constexpr QLatin1String cancelConfirmDialog{"install-cancel-confirm"};
inline constexpr QLatin1String cancelConfirmBack{"install-cancel-confirm-back"};
inline constexpr QLatin1String cancelConfirmAccept{"install-cancel-confirm-accept"};

// Also the dialog's route name: only these are closed by closeDockerDesktopWaitingDialog.
inline constexpr QLatin1String dockerDialog{"docker-desktop-waiting"};
// Parts inside the Docker Desktop waiting dialog.
inline constexpr QLatin1String dockerBanner{"docker-desktop-banner"};
inline constexpr QLatin1String dockerOpen{"docker-desktop-open"};

// The navigation's downloads button and badge, then the queue dialog, its empty state, its
// clear-finished action and each row with its own cancel and remove buttons.
inline constexpr QLatin1String downloadsButton{"nav-tool-download"};
inline constexpr QLatin1String downloadsBadge{"nav-tool-download-badge"};
inline constexpr QLatin1String queueDialog{"install-queue-dialog"};
inline constexpr QLatin1String queueEmpty{"install-queue-empty"};
inline constexpr QLatin1String queueClearFinished{"install-queue-clear-finished"};
inline constexpr QLatin1String queueRow{"install-queue-row"};
inline constexpr QLatin1String rowCancel{"install-queue-row-cancel"};
inline constexpr QLatin1String rowRemove{"install-queue-row-remove"};

// The details of one task: its status, help, reveal-file action, cancel and close.
inline constexpr QLatin1String detailsDialog{"install-task-details"};
inline constexpr QLatin1String detailsStatus{"install-task-status"};
inline constexpr QLatin1String detailsHelp{"install-task-help"};
inline constexpr QLatin1String detailsRevealFile{"install-task-reveal-file"};
inline constexpr QLatin1String detailsCancel{"install-task-cancel"};
inline constexpr QLatin1String detailsClose{"install-task-close"};

} // namespace quorrel::main_window::install_ids
