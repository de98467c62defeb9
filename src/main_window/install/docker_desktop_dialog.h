#pragma once

#include <QCoroTask>

#include <functional>

class QWidget;

namespace quorrel::main_window {

// "Waiting for Docker Desktop": completes when the dialog is closed (by the user, a click
// outside, or closeDockerDesktopWaitingDialog). openDockerDesktop is its button; may be empty.
// SEAM: the install dialog work replaces the bodies.
QCoro::Task<> showDockerDesktopConfirmDialog(QWidget *context,
                                             std::function<void()> openDockerDesktop);
// Closes the dialogs above that are open over the context; nothing when there is none.
void closeDockerDesktopWaitingDialog(QWidget *context);
// The same request as a banner inside another dialog.
QWidget *buildDockerDesktopWaitingBanner(std::function<void()> openDockerDesktop,
                                         QWidget *parent);

} // namespace quorrel::main_window
