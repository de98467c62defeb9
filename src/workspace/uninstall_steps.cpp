/*
 * Maps an executable key to the ordered list of InstallSteps that remove that tool on Windows.
 * Keys starting with the asdf plug-in prefix produce one script step for that plug-in. Every other
 * key goes through a fixed table of package-manager runs and script steps built from the uninstall
 * scripts. supportsToolUninstall applies a few fixed answers and otherwise asks whether that
 * lookup yields any steps.
 */
#include "uninstall_steps.h"

#include "uninstall_scripts.h"

using namespace Qt::StringLiterals;

namespace quorrel::workspace {

namespace {

// Takes the step by value, so the caller's step is unchanged. Only requiresElevation is changed.
InstallStep elevated(InstallStep step)
{
    step.requiresElevation = true;
    return step;
}

// Keys must match exactly and are case-sensitive. Any key not listed, including the editor
// extension key, gives an empty list.
QList<InstallStep> windowsUninstallationStepsFor(const QString &key)
{
    if (key == u"git")
        return {windowsWingetStep(u"Git deinstallieren"_s, u"Git.Git"_s)};
    if (key == u"asdf")
        return {windowsScriptStep(u"asdf deinstallieren"_s, asdfUninstallScript())};
    if (key == u"zv")
        return {windowsScriptStep(u"zv CLI entfernen"_s, zvCliUninstallScript())};
    if (key == u"fvm")
        return {windowsScriptStep(u"FVM deaktivieren"_s, fvmUninstallScript())};
    if (key == u"nvm")
        return {windowsWingetStep(u"nvm-windows deinstallieren"_s,
                                  QString(nvmForWindowsWingetId))};
    if (key == u"hvm")
        return {windowsScriptStep(u"HVM entfernen"_s, hvmUninstallScript())};
    if (key == u"pvm")
        return {windowsScriptStep(u"PVM entfernen"_s, pvmUninstallScript())};
    if (key == u"docker")
        return {elevated(windowsWingetStep(u"Docker Desktop deinstallieren"_s,
                                           u"Docker.DockerDesktop"_s))};
    if (key == u"cursor")
        return {windowsWingetStep(u"Cursor deinstallieren"_s, u"Anysphere.Cursor"_s)};
    if (key == u"chrome")
        return {windowsWingetStep(u"Google Chrome deinstallieren"_s, u"Google.Chrome"_s)};
    if (key == u"antigravity")
        return {windowsWingetStep(u"Antigravity deinstallieren"_s, u"Google.AntigravityIDE"_s)};
    if (key == u"code")
        return {windowsWingetStep(u"VS Code deinstallieren"_s, u"Microsoft.VisualStudioCode"_s)};
    if (key == u"idea")
        return {windowsWingetStep(u"IntelliJ IDEA Ultimate Edition deinstallieren"_s,
                                  u"JetBrains.IntelliJIDEA.Ultimate"_s)};
    // Two steps in order: the package-manager uninstall, then the npm removal. This covers a CLI
    // installed either way, and the npm script exits 0 when npm is missing.
    if (key == u"claude")
        return {windowsWingetStep(u"Claude Code CLI deinstallieren (winget)"_s,
                                  u"Anthropic.ClaudeCode"_s),
                windowsScriptStep(u"Claude Code CLI über npm entfernen"_s,
                                  npmCliUninstallScript(u"@anthropic-ai/claude-code"_s))};
    if (key == u"claude-desktop")
        return {windowsWingetStep(u"Claude Code Desktop deinstallieren"_s, u"Anthropic.Claude"_s)};
    if (key == u"codex")
        return {windowsWingetStep(u"Codex CLI deinstallieren (winget)"_s, u"OpenAI.Codex"_s),
                windowsScriptStep(u"Codex CLI über npm entfernen"_s,
                                  npmCliUninstallScript(u"@openai/codex"_s))};
    // The third argument selects the msstore source instead of the default source for this ID.
    if (key == u"codex-desktop")
        return {windowsWingetStep(u"Codex Desktop deinstallieren"_s, u"9PLM9XGG6VKS"_s,
                                  u"msstore"_s)};
    // The package-manager run removes Android Studio first. The script then clears the SDK
    // folders, leftover Studio folders and user variables, and reports 1 if anything remains.
    if (key == u"android-sdk")
        return {windowsWingetStep(u"Android Studio deinstallieren"_s, u"Google.AndroidStudio"_s),
                windowsScriptStep(u"Android SDK entfernen"_s, androidSdkRemovalScript())};
    if (key == u"code-server")
        return {windowsScriptStep(u"Code-Server Docker-Image entfernen"_s,
                                  codeServerImageRemovalScript())};
    return {};
}

} // namespace

QList<InstallStep> resolveUninstallationSteps(const QString &executableKey)
{
    // Checked before the table, so a plug-in key can never collide with a table key.
    if (executableKey.startsWith(asdfPluginKeyPrefix)) {
        const QString plugin = executableKey.mid(asdfPluginKeyPrefix.size());
        // A key that is only the prefix, or the prefix plus spaces, gives no steps. For example,
        // "asdf-plugin-nodejs" yields plugin "nodejs" and the title "asdf Plugin nodejs
        // entfernen". The name is passed untrimmed and is shell-quoted in the script.
        if (plugin.trimmed().isEmpty())
            return {};
        return {windowsScriptStep(u"asdf Plugin "_s + plugin + u" entfernen"_s,
                                  asdfPluginRemovalScript(plugin))};
    }
    return windowsUninstallationStepsFor(executableKey);
}

// The fixed denials come first, then the extension, whose removal is not a step, is allowed. Any
// other key is allowed exactly when it resolves to steps.
bool supportsToolUninstall(const QString &executableKey)
{
    if (executableKey == u"brew" || executableKey == u"gitlab-token" ||
        executableKey == u"xcode-clt")
        return false;
    if (executableKey == olmuthExtensionKey)
        return true;
    // This builds the full step list, script texts included, only to test whether it is empty.
    return !resolveUninstallationSteps(executableKey).isEmpty();
}

} // namespace quorrel::workspace
