#pragma once

#include "workspace/tool_install_queue.h"

#include <QCoroTask>

#include <functional>

class QWidget;

namespace quorrel::main_window {

// What the install dialog knows after the records so far.
struct InstallToolDialogState
{
    QList<workspace::ToolInstallProgress> records;
    bool finished = false;
    bool succeeded = false;
    bool logShown = false;
    bool cancelRequested = false;
    bool dockerDialogShown = false;
    bool dockerDialogClosed = false;
    bool awaitingDocker = false;
    // The last non-empty step list.
    QList<workspace::InstallProgressStep> steps;
};

// What the dialog must do after a change of its state, each after the next frame.
struct InstallToolDialogEffects
{
    bool openDockerDialog = false;
    bool closeDockerDialog = false;
    bool closeWithSuccess = false;
    // The records ended before a final one; the dialog logs it.
    bool endedWithoutFinalRecord = false;

    bool operator==(const InstallToolDialogEffects &other) const = default;
};

struct InstallToolDialogTransition
{
    InstallToolDialogState state;
    InstallToolDialogEffects effects;
};

// One progress record. Take the state by move: the record list is not copied then.
InstallToolDialogTransition reduceInstallToolDialog(InstallToolDialogState state,
                                                    const workspace::ToolInstallProgress &record);
// The end of the records. Without a final record before it, the dialog must not stay a modal
// that nothing closes: it finishes as not succeeded.
InstallToolDialogTransition endInstallToolDialog(InstallToolDialogState state);

// The modal progress of one long operation run outside the queue (Git set-up, clone): steps,
// percentage, log, cancel with confirmation. Clicks outside and Escape do nothing. True after a
// success (it then closes by itself); false when closed after a failure or cancel.
// openDockerDesktop is the Docker Desktop request's button; may be empty.
QCoro::Task<bool> showInstallToolDialog(QWidget *context, QString title,
                                        workspace::ToolInstallSession session,
                                        std::function<void()> openDockerDesktop = {});

// "Cancel installation of <name>?": true only when confirmed.
QCoro::Task<bool> confirmInstallCancel(QWidget *context, QString name);

} // namespace quorrel::main_window
