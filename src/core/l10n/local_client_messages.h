#pragma once

#include <QString>

#include <chrono>

namespace quorrel::core {

class AppLocalizations;
struct ToolStatusFacts;

// Turns the German wording of tool statuses (see tool_status_texts.h) and a few other values into
// the texts of the UI language. Stateless; a text that matches no rule is returned unchanged.
namespace LocalClientMessages {

// The status line of a tool card and of the tool settings dialog.
QString localizedToolVersionLabel(const AppLocalizations &table, const ToolStatusFacts &tool);
// The label of the tool's action button.
QString localizedToolInstallLabel(const AppLocalizations &table, const ToolStatusFacts &tool);
// The action label is the localised "start" action (a running task reads as starting).
bool toolIsStartAction(const AppLocalizations &table, const ToolStatusFacts &tool);
// The explanation of the tool's state; the install hint when it has no info text.
QString localizedToolInfoText(const AppLocalizations &table, const ToolStatusFacts &tool);
// The one-line description of the tool.
QString localizedToolInstallHint(const AppLocalizations &table, const ToolStatusFacts &tool);

// The remaining validity of an access token: expired, days, hours or minutes (at least 1).
QString tokenValidityLabel(const AppLocalizations &table, std::chrono::microseconds remaining);
// "admin" and "developer" localised; other roles unchanged.
QString roleLabel(const AppLocalizations &table, const QString &role);
// The role label, " · " and the project count.
QString organizationProjectLine(const AppLocalizations &table, const QString &role,
                                int projectCount);

// These always give the Windows wording (command line, Explorer).
QString openInTerminalLabel(const AppLocalizations &table);
QString openInFileManagerLabel(const AppLocalizations &table);
QString openInTerminalFailureMessage(const AppLocalizations &table);
QString openInFileManagerFailureMessage(const AppLocalizations &table);
QString workspaceRootOpenFailureMessage(const AppLocalizations &table);

} // namespace LocalClientMessages
} // namespace quorrel::core
