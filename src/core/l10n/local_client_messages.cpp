/*
 * Turns tool-status facts into UI text in the language of a given table. The status code describes
 * tools with fixed German phrases (the tool_status_text constants) plus metadata strings; these
 * functions match those phrases, by exact text, pattern, prefix, word or substring, and swap in
 * the matching AppLocalizations accessor. Text that matches nothing is passed through as written.
 * Every function takes the table explicitly and keeps no state apart from the lookup arrays and
 * one cached regular expression.
 */
#include "core/l10n/local_client_messages.h"

#include "core/l10n/app_localizations.h"
#include "core/l10n/tool_status_facts.h"
#include "core/l10n/tool_status_texts.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace quorrel::core::LocalClientMessages {
namespace {

namespace text = tool_status_text;
using Accessor = QString (AppLocalizations::*)() const;

// A missing key gives an empty string, so the callers' comparisons and isEmpty checks treat
// "absent" and "empty" the same way.
QString metadataValue(const ToolStatusFacts &tool, const char *key)
{
    return tool.metadata.value(QLatin1String(key));
}

// Only the exact lower-case text "true" counts as set; "True", "1" or a missing key all give
// false.
bool metadataFlag(const ToolStatusFacts &tool, const char *key)
{
    return metadataValue(tool, key) == u"true";
}

// Pairs a German status phrase with the accessor that yields the same status in the table's
// language; the accessor is called through a member pointer on whichever table is passed in.
struct FixedLabel
{
    QStringView german;
    Accessor localized;
};

// Searched in order and compared by whole-string equality, so the first entry whose German text
// equals the label wins.
const FixedLabel fixedLabels[] = {
    {text::notInstalled, &AppLocalizations::local_tool_status_not_installed},
    {text::asdfMissing, &AppLocalizations::local_tool_status_asdf_missing},
    {text::shellPathMissing, &AppLocalizations::local_tool_status_asdf_shell_path_missing},
    {text::homebrewMissing, &AppLocalizations::local_tool_status_homebrew_missing},
    {text::gitBashMissing, &AppLocalizations::local_tool_status_git_bash_missing},
    {text::identityMissing, &AppLocalizations::local_tool_status_identity_missing},
    {text::pluginInstalled, &AppLocalizations::local_tool_status_plugin_installed},
    {text::pluginMissing, &AppLocalizations::local_tool_status_plugin_missing},
    {text::notFound, &AppLocalizations::local_tool_status_not_found},
    {text::sdkIncomplete, &AppLocalizations::local_tool_status_sdk_incomplete},
    {text::dockerDesktopNotRunning,
     &AppLocalizations::local_tool_status_docker_desktop_not_running},
    {text::dockerCliOnly, &AppLocalizations::local_tool_status_docker_cli_only},
    {text::extensionAllEditors, &AppLocalizations::local_tool_status_extension_all_editors},
    {text::extensionNoEditors, &AppLocalizations::local_tool_status_extension_no_editors},
    {text::manageVersions, &AppLocalizations::local_tool_status_manage_versions},
    {text::versionInstalledInactive,
     &AppLocalizations::local_tool_status_version_installed_inactive},
    {text::oneVersionInstalled, &AppLocalizations::local_tool_status_one_version_installed},
    {text::installed, &AppLocalizations::local_tool_status_installed_generic},
};
// Guards only the count: adding a phrase to fixedVersionLabels without a row here fails the build.
// It does not check that both lists hold the same phrases.
static_assert(std::size(fixedLabels) == text::fixedVersionLabels.size(),
              "every fixed version label needs its localised text");

// Maps a lower-level name (an asdf plugin or an executable) to an accessor for its install hint.
struct NamedHint
{
    QStringView name;
    Accessor hint;
};

// Matched against the "pluginName" metadata value and tried before the executable hints.
const NamedHint pluginHints[] = {
    {u"nodejs", &AppLocalizations::local_tool_hint_plugin_nodejs},
    {u"flutter", &AppLocalizations::local_tool_hint_plugin_flutter},
    {u"java", &AppLocalizations::local_tool_hint_plugin_java},
    {u"hugo", &AppLocalizations::local_tool_hint_plugin_hugo},
    {u"python", &AppLocalizations::local_tool_hint_plugin_python},
    {u"php", &AppLocalizations::local_tool_hint_plugin_php},
    {u"ruby", &AppLocalizations::local_tool_hint_plugin_ruby},
};

// Matched against ToolStatusFacts::executable by exact, case-sensitive equality, so "Git" finds no
// hint.
const NamedHint executableHints[] = {
    {u"git", &AppLocalizations::local_tool_hint_git},
    {u"brew", &AppLocalizations::local_tool_hint_brew},
    {u"asdf", &AppLocalizations::local_tool_hint_asdf},
    {u"docker", &AppLocalizations::local_tool_hint_docker},
    {u"claude", &AppLocalizations::local_tool_hint_claude},
    {u"claude-desktop", &AppLocalizations::local_tool_hint_claude_desktop},
    {u"codex", &AppLocalizations::local_tool_hint_codex},
    {u"codex-desktop", &AppLocalizations::local_tool_hint_codex_desktop},
    {u"cursor", &AppLocalizations::local_tool_hint_cursor},
    {u"antigravity", &AppLocalizations::local_tool_hint_antigravity},
    {u"code", &AppLocalizations::local_tool_hint_vscode},
    {u"idea", &AppLocalizations::local_tool_hint_idea},
    {u"fvm", &AppLocalizations::local_tool_hint_fvm},
    {u"nvm", &AppLocalizations::local_tool_hint_nvm},
    {u"hvm", &AppLocalizations::local_tool_hint_hvm},
    {u"pvm", &AppLocalizations::local_tool_hint_pvm},
    {u"android-sdk", &AppLocalizations::local_tool_hint_android_sdk},
    {u"xcode-clt", &AppLocalizations::local_tool_hint_xcode_clt},
    {u"xcode", &AppLocalizations::local_tool_hint_xcode},
    {u"pod", &AppLocalizations::local_tool_hint_cocoapods},
    {u"olmuth-extension", &AppLocalizations::local_tool_hint_olmuth_extension},
    {u"zv", &AppLocalizations::local_tool_hint_zv_cli},
};

// A linear scan that returns the first entry with an equal name, or null so the caller can fall
// back to another table or the raw text.
template <size_t N> const NamedHint *findHint(const NamedHint (&hints)[N], const QString &name)
{
    const auto found = std::find_if(std::begin(hints), std::end(hints),
                                    [&](const NamedHint &hint) { return hint.name == name; });
    return found == std::end(hints) ? nullptr : found;
}

// Caps counts at INT_MAX so that a very long remaining time still fits the int parameter of the
// plural accessor; values below that, including negatives, pass unchanged.
int clampedCount(qint64 value)
{
    return int(std::min<qint64>(value, std::numeric_limits<int>::max()));
}

} // namespace

// The order of checks sets precedence. Unavailability beats an update, an update beats the version
// label, and the label is tried as a fixed phrase, then as "<n> + suffix", then as a prefixed
// phrase. Anything else is returned as given.
QString localizedToolVersionLabel(const AppLocalizations &table, const ToolStatusFacts &tool)
{
    if (tool.platformUnavailable)
        return table.local_tool_status_not_available();
    // The two version strings are passed through unlocalised; a missing key gives an empty string
    // in the text.
    if (metadataFlag(tool, "extension_update")) {
        return table.local_tool_status_extension_update_available(
            metadataValue(tool, "extension_local_version"),
            metadataValue(tool, "extension_remote_version"));
    }
    if (metadataFlag(tool, "zv_update")) {
        return table.local_tool_status_zv_update_available(
            metadataValue(tool, "zv_local_version"), metadataValue(tool, "zv_remote_version"));
    }
    const QString &label = tool.versionLabel;
    for (const FixedLabel &fixed : fixedLabels) {
        if (label == fixed.german)
            return (table.*fixed.localized)();
    }
    // Built once on the first call and reused. It anchors the whole label as digits followed by
    // the German suffix, for example "3" + suffix captures "3".
    static const QRegularExpression versionCount(
        u"^([0-9]+)"_qs + text::versionsInstalledSuffix.toString() + u"$"_qs);
    if (const auto match = versionCount.match(label); match.hasMatch()) {
        bool ok = false;
        const int count = match.capturedView(1).toInt(&ok);
        // toInt fails when the digits overflow int; the label then goes on to the prefix check
        // and, most likely, is returned unchanged.
        if (ok) {
            // A count of 1 reuses the fixed one-version text instead of the plural accessor.
            return count == 1 ? table.local_tool_status_one_version_installed()
                              : table.local_tool_status_n_versions_installed(count);
        }
    }
    if (label.startsWith(text::partiallyInstalledPrefix)) {
        QString localized = label;
        // Replaces the leading text::partiallyInstalled.size() characters with the localised
        // prefix and keeps the rest of the label, such as the editor list, as written.
        return localized.replace(0, text::partiallyInstalled.size(),
                                 table.local_tool_status_extension_partial_prefix());
    }
    return label;
}

// Four executables are decided from state and metadata, ignoring their label. Every other label is
// lower-cased and classified by keyword, and install is the default.
QString localizedToolInstallLabel(const AppLocalizations &table, const ToolStatusFacts &tool)
{
    const QString &executable = tool.executable;
    if (executable == u"git")
        return tool.installed ? table.local_action_configure() : table.local_tool_status_install();
    if (executable == u"docker") {
        return tool.installLabel == text::dockerDesktopStart ? table.local_action_start()
                                                             : table.local_tool_status_install();
    }
    if (executable == u"olmuth-extension") {
        if (metadataFlag(tool, "extension_update"))
            return table.local_action_update();
        return tool.installed ? table.local_tool_reinstall_olmuth_extension()
                              : table.local_tool_status_install();
    }
    if (executable == u"zv") {
        return metadataFlag(tool, "zv_update") ? table.local_action_update()
                                               : table.local_tool_status_install();
    }
    const QString label = tool.installLabel.toLower();
    // Whole-label or last-word matching, so a word that only appears inside another word does not
    // count; "update" below matches anywhere instead.
    const auto isOrEndsWithWord = [&](QStringView word) {
        return label == word || label.endsWith(u' ' + word.toString());
    };
    // Start is checked before update, so a label ending in the start word gives Start even if it
    // also contains the update word.
    if (isOrEndsWithWord(text::startWord))
        return table.local_action_start();
    if (label.contains(text::updateWord))
        return table.local_action_update();
    if (isOrEndsWithWord(text::configureWord))
        return table.local_action_configure();
    return table.local_tool_status_install();
}

// Compares localised strings, so it depends on the start label of the same table; two action texts
// that were identical in one language would both count as start.
bool toolIsStartAction(const AppLocalizations &table, const ToolStatusFacts &tool)
{
    return localizedToolInstallLabel(table, tool) == table.local_action_start();
}

// Platform reasons come first, then the version labels that name a missing prerequisite. With no
// info text the install hint is used; otherwise known German info phrases are matched by substring
// and anything else is returned verbatim.
QString localizedToolInfoText(const AppLocalizations &table, const ToolStatusFacts &tool)
{
    const QString reason = metadataValue(tool, "platformUnavailableReason");
    if (reason == text::unavailableAsdfWindows)
        return table.local_tool_info_asdf_unsupported_windows();
    if (reason == text::unavailableDesktopApp)
        return table.local_tool_info_desktop_app_unsupported();

    const QString pluginName = metadataValue(tool, "pluginName");
    if (tool.versionLabel == text::asdfMissing) {
        // Both texts take the tool name; the plugin variant is chosen only by a non-empty
        // pluginName, which is not itself put into the text.
        return pluginName.isEmpty() ? table.local_tool_info_requires_asdf(tool.name)
                                    : table.local_tool_info_requires_asdf_plugin(tool.name);
    }
    if (tool.versionLabel == text::shellPathMissing) {
        return tool.executable == u"zv" ? table.local_tool_info_zv_cli_shell_path()
                                        : table.local_tool_info_asdf_shell_path();
    }
    if (tool.versionLabel == text::homebrewMissing)
        return table.local_tool_info_requires_homebrew(tool.name);
    if (!tool.infoText)
        return localizedToolInstallHint(table, tool);

    const QString &info = *tool.infoText;
    // The git phrases are tested in this order and the first substring found wins, so the more
    // specific Windows phrase must stay first.
    if (tool.executable == u"git") {
        if (info.contains(text::gitForWindowsInfo))
            return table.local_tool_info_git_windows_missing();
        if (info.contains(text::gitMustBeInstalledInfo))
            return table.local_tool_info_git_missing();
        if (info.contains(text::gitBashInstalledInfo))
            return table.local_tool_info_git_ready_windows();
        if (info.contains(text::gitConfigureInfo))
            return table.local_tool_info_git_ready();
    }
    if (!pluginName.isEmpty() && info.contains(text::asdfPluginInfo))
        return table.local_tool_info_plugin(pluginName);
    return info;
}

// The order is plugin hint, then executable hint, then the tool's own installHint text unchanged,
// which may be empty.
QString localizedToolInstallHint(const AppLocalizations &table, const ToolStatusFacts &tool)
{
    const QString pluginName = metadataValue(tool, "pluginName");
    if (!pluginName.isEmpty()) {
        if (const NamedHint *hint = findHint(pluginHints, pluginName))
            return (table.*hint->hint)();
    }
    if (const NamedHint *hint = findHint(executableHints, tool.executable))
        return (table.*hint->hint)();
    return tool.installHint;
}

// Chooses the coarsest unit that fits. Negative is expired. 25 hours gives days=1, so "1 day". 5 h
// 59 min gives 5 hours. Under an hour it gives whole minutes, with a minimum of 1, so 0 or 30
// seconds both read as one minute and exactly zero is not yet expired.
QString tokenValidityLabel(const AppLocalizations &table, std::chrono::microseconds remaining)
{
    using namespace std::chrono;
    const qint64 micros = remaining.count();
    if (micros < 0)
        return table.local_token_expired();
    const qint64 days = micros / duration_cast<microseconds>(hours(24)).count();
    if (days >= 1)
        return table.local_token_remaining_days(clampedCount(days));
    const qint64 hourMicros = duration_cast<microseconds>(hours(1)).count();
    if (micros < hourMicros) {
        const qint64 minutes =
            micros / duration_cast<microseconds>(std::chrono::minutes(1)).count();
        return table.local_token_remaining_minutes(int(std::max<qint64>(minutes, 1)));
    }
    // Here micros lies between one hour and just under a day, so the quotient is 1 to 23 and the
    // int cast is exact.
    return table.local_token_remaining_hours(int(micros / hourMicros));
}

// Only "admin" and "developer" are translated; any other role string is shown exactly as the
// server sent it.
QString roleLabel(const AppLocalizations &table, const QString &role)
{
    if (role == u"admin")
        return table.platform_role_admin();
    if (role == u"developer")
        return table.platform_role_developer();
    return role;
}

// For example "developer" with 3 projects gives the developer label, " · ", then the plural text
// for 3.
QString organizationProjectLine(const AppLocalizations &table, const QString &role,
                                int projectCount)
{
    return roleLabel(table, role) + u" · "_qs + table.local_org_project_count(projectCount);
}

// Returns the cmd wording on every call; nothing here checks the platform.
QString openInTerminalLabel(const AppLocalizations &table)
{
    return table.local_shell_open_in_cmd();
}

// Always the Explorer wording, like the failure messages below.
QString openInFileManagerLabel(const AppLocalizations &table)
{
    return table.local_shell_open_in_explorer();
}

QString openInTerminalFailureMessage(const AppLocalizations &table)
{
    return table.local_shell_open_terminal_failed_windows();
}

QString openInFileManagerFailureMessage(const AppLocalizations &table)
{
    return table.local_shell_open_folder_failed_explorer();
}

QString workspaceRootOpenFailureMessage(const AppLocalizations &table)
{
    return table.local_shell_open_workspace_failed_explorer();
}

} // namespace quorrel::core::LocalClientMessages
