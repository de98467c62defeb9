#pragma once

#include "workspace/developer_tool_status.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

class QWidget;

namespace quorrel::main_window {

// The answer of the missing-tools dialog.
enum class MissingDevToolsDialogResult {
    openDevSetup,  // install the tools in the developer set-up view
    proceedAnyway, // go on without them
    dismissed,     // closed with the close button
};

// "MissingDevToolsDialogResult." followed by the value name.
QString missingDevToolsDialogResultText(MissingDevToolsDialogResult result);

struct MissingDevToolsDialogOptions
{
    bool allowProceedAnyway = true;
    // Cloning names the project in the lead text and labels the buttons for a clone.
    bool forClone = false;
    // A launch tool the project is opened with that is missing: one more row.
    std::optional<QString> launchToolLabel = std::nullopt;
    // Shown only together with forClone.
    std::optional<QString> projectName = std::nullopt;
};

// Lists the tools a project still lacks, each with its install hint (or, while its install is
// disabled, what it still needs), and offers the developer set-up view and, when allowed, to go
// on anyway. None when the dialog was closed by a click beside it or Escape, or the context
// went away (nothing is shown then).
QCoro::Task<std::optional<MissingDevToolsDialogResult>>
showMissingDevToolsDialog(QWidget *context, QList<workspace::DeveloperToolStatus> missingTools,
                          MissingDevToolsDialogOptions options = {});

} // namespace quorrel::main_window
