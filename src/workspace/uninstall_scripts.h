#pragma once

#include <QString>

namespace quorrel::workspace {

// The Git Bash scripts of the uninstall steps. They share the install scripts' shell functions
// (PATH refresh, Node.js and SDK lookups) and, like them, hand folders to PowerShell in
// environment variables only: every PowerShell command text is a constant.

// `_windows_remove_user_path FOLDER`: drops the entries equal to the folder (in any letter
// case) and the empty ones from the user-scope Path; a blank or unset Path is left alone.
QString windowsRemoveUserPathFunction();

// Each script's outcome is its exit code; the German lines are what the user reads.
QString asdfUninstallScript();   // the asdf binary; ~/.asdf stays
QString zvCliUninstallScript();  // $LOCALAPPDATA/zv-cli and its Path entry
QString fvmUninstallScript();    // deactivates fvm in the SDK it was activated with
QString hvmUninstallScript();    // $LOCALAPPDATA/hvm and its Path entry
QString pvmUninstallScript();    // the profile's .pvm and its bin entry of the Path
// `npm uninstall -g` of an AI command-line tool's package ("@openai/codex"); ends with 0 when
// npm cannot be found.
QString npmCliUninstallScript(const QString &npmPackage);
// Android Studio and the Android SDK. A folder named by ANDROID_HOME or ANDROID_SDK_ROOT (of the
// process or the user scope) or the default SDK folder is removed, and filters the user Path,
// only when it is neither a drive root nor the home or profile folder and holds an SDK folder
// (platform-tools, cmdline-tools, build-tools or platforms); any other stays with the line
// "Nicht entfernt (kein Android SDK): " and the path.
QString androidSdkRemovalScript();
QString codeServerImageRemovalScript();
// `asdf plugin remove` with the name, then `asdf plugin-remove` when that fails.
QString asdfPluginRemovalScript(const QString &pluginName);

} // namespace quorrel::workspace
