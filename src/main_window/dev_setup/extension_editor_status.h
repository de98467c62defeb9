#pragma once

#include "workspace/developer_tool_status.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorrel::core {
class AppLocalizations;
}

namespace quorrel::main_window {

// The state of the editor extension in one editor, as the tool inventory writes it into the
// extension's metadata "extension_editors": entries separated by ";", each the editor id, "=",
// the state and optionally "|" and a detail ("code=installed|1.4.2;cursor=missing").
struct ExtensionEditorStatus
{
    QString editorId; // "code", "cursor", "antigravity", "code-server" or any other
    QString state;    // "installed", "missing" or any other
    std::optional<QString> detail;

    // The entries in the order of the text; entries without an id or a state are skipped, and
    // an absent or blank value gives none.
    static QList<ExtensionEditorStatus> parseFromMetadata(const workspace::ToolMetadata &metadata);

    bool operator==(const ExtensionEditorStatus &other) const = default;
};

// "Installed", "Not installed" or "Editor not found"; an installed editor's detail follows on a
// second line.
QString extensionEditorStatusLabel(const core::AppLocalizations &texts,
                                   const ExtensionEditorStatus &status);
// The editor's name for the four known ids; any other id unchanged.
QString extensionEditorLabel(const core::AppLocalizations &texts, const QString &editorId);

} // namespace quorrel::main_window
