#pragma once

#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class QWidget;

namespace quorrel::core {
class ModalOverlay;
}

namespace quorrel::main_window {

// Automation ids of the section's dialogs.
namespace remote_development_dialog_ids {
inline constexpr QLatin1String loadingDialog{"remote-dev-loading-dialog"};
inline constexpr QLatin1String localNetworkDialog{"remote-dev-local-network-dialog"};
inline constexpr QLatin1String organizationRequiredDialog{"remote-dev-org-required-dialog"};
inline constexpr QLatin1String organizationRequiredClose{"remote-dev-org-required-close"};
// The enable button of the confirmation, the start button and the disable button.
inline constexpr QLatin1String activate{"local-remote-dev-activate"};
} // namespace remote_development_dialog_ids

// The loading dialog of an enable (true) or disable operation over the context's window. Only
// its close button ends it (then onClose runs); the caller closes it with dismiss(). Null when
// the context is gone.
QPointer<core::ModalOverlay> openRemoteDevelopmentLoadingDialog(QWidget *context, bool enabling,
                                                                std::function<void()> onClose);

// Asks before the computer is opened to the local network: true from its button, false from the
// close button, none when dismissed otherwise (or the context is gone).
QCoro::Task<std::optional<bool>> confirmLocalNetworkActivation(QWidget *context);

// Says that cloud remote development needs a selected organisation; returns when closed.
QCoro::Task<> showOrganizationRequiredDialog(QWidget *context);

} // namespace quorrel::main_window
