/*
 * Writes the workspace-trust settings into each known editor's user settings.json and supplies the
 * command-line flags with the same effect. ensureConfigured walks the editor ids, userSettingsPath
 * turns each id into a path built from APPDATA and the editor's folder name, and mergeSettings
 * hands that path to core::mergeJsonSettingsFile with a callback that overlays trustSettings on
 * the parsed JSON.
 */
#include "editor_trust_settings.h"

#include "core/json_settings_file.h"
#include "core/logging/kx_logger.h"
#include "core/platform/environment.h"

#include <nlohmann/json.hpp>

#include <exception>

using namespace Qt::StringLiterals;

namespace quorrel::workspace {

namespace {

core::Json trustSettings()
{
    core::Json settings = core::Json::object();
    settings["security.workspace.trust.enabled"] = false;
    settings["security.workspace.trust.startupPrompt"] = "never";
    settings["security.workspace.trust.emptyWindow"] = true;
    return settings;
}

// The match is exact and case-sensitive, so "Code" or "vscode" gives none, and userSettingsPath
// then gives none too.
std::optional<QString> settingsFolderName(const QString &editorId)
{
    if (editorId == "code"_L1)
        return u"Code"_s;
    if (editorId == "cursor"_L1)
        return u"Cursor"_s;
    if (editorId == "antigravity"_L1)
        return u"Antigravity"_s;
    return std::nullopt;
}

} // namespace

EditorTrustSettingsService::EditorTrustSettingsService(core::FileSystem &files,
                                                       const core::Environment &environment,
                                                       ExecutableSearchRules rules)
    : m_files(files)
    , m_environment(environment)
    , m_rules(rules)
{}

QStringList EditorTrustSettingsService::launchArgumentsFor(const QString &toolId)
{
    // Only cursor gets flags beyond the trust switch; an unknown id gets an empty list.
    if (toolId == "cursor"_L1)
        return {u"--disable-workspace-trust"_s, u"--new-window"_s, u"--classic"_s};
    if (toolId == "code"_L1 || toolId == "antigravity"_L1)
        return {u"--disable-workspace-trust"_s};
    return {};
}

std::optional<QString> EditorTrustSettingsService::userSettingsPath(const QString &editorId) const
{
    const std::optional<QString> folderName = settingsFolderName(editorId);
    if (!folderName)
        return std::nullopt;
    // The value is trimmed before the check, so a whitespace-only APPDATA counts as unset and no
    // path relative to the working folder is built.
    const QString appData = m_environment.value(u"APPDATA"_s).value_or(QString()).trimmed();
    if (appData.isEmpty())
        return std::nullopt;
    // Example: APPDATA "X:\data" and editor "cursor" give "X:\data\Cursor\User\settings.json"
    // under the Windows rules; under any other rules the same parts are joined with "/".
    const QChar separator =
        m_rules == ExecutableSearchRules::Windows ? QLatin1Char('\\') : QLatin1Char('/');
    return QStringList{appData, *folderName, u"User"_s, u"settings.json"_s}.join(separator);
}

void EditorTrustSettingsService::mergeSettings(const QString &settingsFile)
{
    // The callback takes the parsed settings by value and returns them with the trust keys set;
    // reading and writing the file are left to mergeJsonSettingsFile.
    const std::function<core::Json(core::Json)> merge = [](core::Json settings) {
        core::setJsonMembers(settings, trustSettings());
        return settings;
    };
    core::mergeJsonSettingsFile(m_files, settingsFile, merge, u"[EditorTrustSettings]"_s);
}

void EditorTrustSettingsService::ensureConfigured()
{
    for (const char *const name : {"code", "cursor", "antigravity"}) {
        const QString editor = QString::fromLatin1(name);
        const std::optional<QString> path = userSettingsPath(editor);
        if (!path)
            continue;
        // Catching everything keeps one editor's failure from stopping the loop for the editors
        // after it.
        try {
            mergeSettings(*path);
        } catch (...) {
            core::KxLogger::error(u"[EditorTrustSettings] failed for "_s + editor,
                                  std::current_exception());
        }
    }
}

} // namespace quorrel::workspace
