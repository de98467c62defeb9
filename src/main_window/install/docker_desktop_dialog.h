#pragma once

#include <QCoroTask>

#include <functional>

class QWidget;

namespace quorrel::main_window {

// "Waiting for Docker Desktop": completes when the dialog is closed (by the user, a click
// outside, or closeDockerDesktopWaitingDialog). openDockerDesktop is its button, called without
// waiting; the dialog stays. May be empty.
QCoro::Task<> showDockerDesktopConfirmDialog(QWidget *context,
                                             std::function<void()> openDockerDesktop);
// Closes the dialogs above from the top of the context's window for as long as the top one is
// such a dialog; any other dialog on top stops it. Nothing when there is none.
void closeDockerDesktopWaitingDialog(QWidget *context);
// The same request as a banner inside another dialog.
QWidget *buildDockerDesktopWaitingBanner(std::function<void()> openDockerDesktop, QWidget *parent);

} // namespace quorrel::main_window
