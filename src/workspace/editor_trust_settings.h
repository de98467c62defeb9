#pragma once

#include "executable_resolver.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quorrel::core {
class Environment;
class FileSystem;
} // namespace quorrel::core

namespace quorrel::workspace {

// Turns the editors' workspace-trust prompt off, so that a freshly cloned project opens without
// the trust dialog, and knows the arguments that do the same on an editor's command line. Keeps
// no state: make one for each use.
//
//     EditorTrustSettingsService(files, environment).ensureConfigured();
//
// Settings files are APPDATA (trimmed) joined with "Code", "Cursor" or "Antigravity" and
// "User\settings.json": with backslashes under the Windows rules, with "/" under the Posix ones.
class EditorTrustSettingsService final
{
public:
    EditorTrustSettingsService(core::FileSystem &files, const core::Environment &environment,
                               ExecutableSearchRules rules = hostExecutableSearchRules());

    // Merges the trust settings into the file of "code", "cursor" and "antigravity", in this
    // order. Never fails: an editor whose file cannot be written is logged and the next follows;
    // without APPDATA nothing is touched.
    void ensureConfigured();

    // What goes before the project folder on the editor's command line.
    static QStringList launchArgumentsFor(const QString &toolId);

    // None for an editor without a settings file or when APPDATA is unset or blank.
    std::optional<QString> userSettingsPath(const QString &editorId) const;
    // The merge of one file: the three settings set, the rest kept byte for byte in meaning and
    // order. A file that is no JSON object is left as it is (logged); write failures throw.
    void mergeSettings(const QString &settingsFile);

private:
    core::FileSystem &m_files;
    const core::Environment &m_environment;
    ExecutableSearchRules m_rules;
};

} // namespace quorrel::workspace
