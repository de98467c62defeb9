/*
 * Turns the tool's "extension_editors" metadata text into one status per editor, and maps a parsed
 * status or an editor id to the text shown for it. The labels take the parsed struct as it stands
 * and add nothing to the parsing.
 */
#include "main_window/dev_setup/extension_editor_status.h"

#include "core/l10n/app_localizations.h"

using namespace Qt::StringLiterals;

namespace quorrel::main_window {

QList<ExtensionEditorStatus>
ExtensionEditorStatus::parseFromMetadata(const workspace::ToolMetadata &metadata)
{
    QList<ExtensionEditorStatus> result;
    const QString value = metadata.value(workspace::tool_metadata::extensionEditors).trimmed();
    if (value.isEmpty())
        return result;
    for (const QString &raw : value.split(u';')) {
        const QString entry = raw.trimmed();
        const qsizetype equals = entry.indexOf(u'=');
        // The test equals <= 0 drops entries with no "=" at all (-1) and entries that begin with
        // it (0), so "=installed" never yields an empty id.
        if (equals <= 0)
            continue;
        const QString editorId = entry.left(equals).trimmed();
        const QString rest = entry.mid(equals + 1).trimmed();
        if (editorId.isEmpty() || rest.isEmpty())
            continue;
        // The state starts as everything after "=", and a "|" then splits off the detail. For
        // example, "code = installed | 1.4.2" gives id "code", state "installed" and detail
        // "1.4.2", while "cursor=missing|" leaves the detail as nullopt. An entry like "x=|note"
        // passes the check above but keeps an empty state.
        ExtensionEditorStatus status{.editorId = editorId, .state = rest, .detail = std::nullopt};
        const qsizetype bar = rest.indexOf(u'|');
        if (bar >= 0) {
            status.state = rest.left(bar).trimmed();
            const QString detail = rest.mid(bar + 1).trimmed();
            if (!detail.isEmpty())
                status.detail = detail;
        }
        result.append(status);
    }
    return result;
}

QString extensionEditorStatusLabel(const core::AppLocalizations &texts,
                                   const ExtensionEditorStatus &status)
{
    // The comparisons are exact and case-sensitive. Any other state, an empty one included, falls
    // through to the unavailable label.
    if (status.state == "installed"_L1) {
        const QString label = texts.local_tool_extension_status_installed();
        const QString detail = status.detail.value_or(QString()).trimmed();
        return detail.isEmpty() ? label : label + u'\n' + detail;
    }
    if (status.state == "missing"_L1)
        return texts.local_tool_extension_status_missing();
    return texts.local_tool_extension_status_unavailable();
}

QString extensionEditorLabel(const core::AppLocalizations &texts, const QString &editorId)
{
    if (editorId == "code"_L1)
        return texts.local_tool_extension_editor_vscode();
    if (editorId == "cursor"_L1)
        return texts.local_tool_extension_editor_cursor();
    if (editorId == "antigravity"_L1)
        return texts.local_tool_extension_editor_antigravity();
    if (editorId == "code-server"_L1)
        return texts.local_tool_extension_editor_code_server();
    return editorId;
}

} // namespace quorrel::main_window
