/*
 * Builds the Git Bash scripts that undo tool installs on Windows by joining fixed shell snippets
 * and filling placeholders. Each public function returns one complete script. Snippets that define
 * shell functions are placed before the bodies that call them, because bash needs a function
 * defined before it runs. Snippets shared with the install scripts come from their own functions,
 * so the install and uninstall sides use the same PATH refresh and SDK lookups. The PowerShell
 * commands inside the snippets read folders only from environment variables.
 */
#include "uninstall_scripts.h"

#include "code_server_docker.h"
#include "install_scripts.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace quorrel::workspace {

namespace {

// The read-modify-write of the user Path runs in PowerShell itself, so nothing of the folder
// ever becomes part of a command text.
const char *const removeUserPath = R"bash(
_windows_remove_user_path() {
  local folder="${1:-}"
  if [ -z "$folder" ]; then
    return 0
  fi
  QUORREL_ENV_NAME=Path QUORREL_ENV_VALUE="$folder" powershell.exe -NoProfile -Command '$current = [Environment]::GetEnvironmentVariable($env:QUORREL_ENV_NAME, "User"); if (-not [string]::IsNullOrEmpty($current)) { $kept = @($current -split ";" | Where-Object { $_ -ne "" -and $_ -ne $env:QUORREL_ENV_VALUE }); [Environment]::SetEnvironmentVariable($env:QUORREL_ENV_NAME, ($kept -join ";"), "User") }'
}
)bash";

// A tool folder below the profile: removed when it is there, then dropped from the user Path
// in its Windows form followed by the suffix.
const char *const removeToolFolder = R"bash(
_windows_remove_tool_folder() {
  local folder="$1" removed="$2" missing="$3" suffix="${4:-}" windows
  if [ -n "$folder" ] && [ -d "$folder" ]; then
    rm -rf "$folder"
    echo "$removed"
  else
    echo "$missing"
  fi
  if [ -n "$folder" ] && windows="$(cygpath -w "$folder" 2>/dev/null)" && [ -n "$windows" ]; then
    _windows_remove_user_path "$windows$suffix"
  fi
}
)bash";

// Every removal here tolerates failure, so under set -e the script fails only if the final echo
// does. scoop is asked to uninstall only when it is on the PATH. Data under ~/.asdf is never
// touched.
const char *const asdfBody = R"bash(
set -e
rm -f "$HOME/.asdf/bin/asdf" "$HOME/.asdf/bin/asdf.exe" 2>/dev/null || true
if command -v scoop >/dev/null 2>&1; then
  scoop uninstall asdf || true
fi
echo "asdf Binary entfernt (Daten unter ~/.asdf bleiben erhalten)."
)bash";

// An unset or empty LOCALAPPDATA leaves the folder blank. _windows_remove_tool_folder then prints
// the "nicht gefunden" line and skips the Path cleanup.
const char *const zvCliBody = R"bash(
set -e
ZV_CLI_DIR=""
if [ -n "${LOCALAPPDATA:-}" ]; then
  ZV_CLI_DIR="$LOCALAPPDATA/zv-cli"
fi
_windows_remove_tool_folder "$ZV_CLI_DIR" "zv CLI Verzeichnis entfernt." "zv CLI Verzeichnis nicht gefunden – überspringe."
)bash";

// Same pattern as the zv body: an unset LOCALAPPDATA leads to the "nicht gefunden" message and no
// Path change.
const char *const hvmBody = R"bash(
set -e
HVM_DIR=""
if [ -n "${LOCALAPPDATA:-}" ]; then
  HVM_DIR="$LOCALAPPDATA/hvm"
fi
_windows_remove_tool_folder "$HVM_DIR" "HVM Verzeichnis entfernt." "HVM Verzeichnis nicht gefunden – überspringe."
)bash";

// The folder in the user profile comes first, converted to Posix form. If USERPROFILE is unset,
// cygpath yields nothing, or that .pvm is not a folder, $HOME/.pvm is used instead. The '\bin'
// suffix makes the Path entry removed the bin folder, e.g. C:\Users\x\.pvm\bin rather than
// C:\Users\x\.pvm.
const char *const pvmBody = R"bash(
set -e
PVM_ROOT=""
if [ -n "${USERPROFILE:-}" ]; then
  PVM_PROFILE="$(cygpath -u "$USERPROFILE" 2>/dev/null || true)"
  if [ -n "$PVM_PROFILE" ]; then
    PVM_ROOT="$PVM_PROFILE/.pvm"
  fi
fi
if [ -z "$PVM_ROOT" ] || [ ! -d "$PVM_ROOT" ]; then
  PVM_ROOT="$HOME/.pvm"
fi
_windows_remove_tool_folder "$PVM_ROOT" "PVM Verzeichnis entfernt." "PVM Verzeichnis nicht gefunden – überspringe." '\bin'
)bash";

// There is no set -e here, so a failed deactivate or rm goes on to the success line. Only a
// missing dart ends early, with 127, the shell's "command not found" code. The Pub cache shims are
// deleted only when LOCALAPPDATA is set.
const char *const fvmBody = R"bash(
_windows_resolve_dart || true
if ! command -v dart >/dev/null 2>&1; then
  echo "Dart SDK nicht im PATH"
  exit 127
fi
dart pub global deactivate fvm || true
if [ -n "${LOCALAPPDATA:-}" ]; then
  rm -f "$LOCALAPPDATA/Pub/Cache/bin/fvm" "$LOCALAPPDATA/Pub/Cache/bin/fvm.bat" 2>/dev/null || true
fi
echo "FVM entfernt."
)bash";

// A missing npm counts as nothing to remove and ends with 0. MSYS2_ARG_CONV_EXCL='*' stops the
// MSYS layer under Git Bash from rewriting the package argument as a path. A failed uninstall is
// ignored.
const char *const npmBody = R"bash(
_windows_resolve_nvm || true
if ! command -v npm >/dev/null 2>&1; then
  exit 0
fi
MSYS2_ARG_CONV_EXCL='*' npm uninstall -g __NPM_PACKAGE__ || true
)bash";

// Paths are taken in both forms: the Windows form shows a drive root, the Posix form is what
// the tests for folders and the removal use.
const char *const androidBody = R"bash(
set -e
_android_posix_path() {
  if command -v cygpath >/dev/null 2>&1; then
    cygpath -u "$1"
  else
    printf '%s\n' "$1"
  fi
}
_android_windows_path() {
  if command -v cygpath >/dev/null 2>&1; then
    cygpath -w "$1"
  else
    printf '%s\n' "$1"
  fi
}
_android_trim_slashes() {
  local value="$1"
  while [ "${value%/}" != "$value" ]; do
    value="${value%/}"
  done
  while [ "${value%\\}" != "$value" ]; do
    value="${value%\\}"
  done
  printf '%s' "$value"
}
_android_same_folder() {
  local first second
  first="$(_android_trim_slashes "$1")"
  second="$(_android_trim_slashes "$2")"
  if [ -z "$first" ] || [ -z "$second" ]; then
    return 1
  fi
  if [ "${first,,}" = "${second,,}" ]; then
    return 0
  fi
  [ -e "$first" ] && [ -e "$second" ] && [ "$first" -ef "$second" ]
}
_android_user_env() {
  QUORREL_ENV_NAME="$1" powershell.exe -NoProfile -Command '[Console]::OutputEncoding = [Text.Encoding]::UTF8; [Environment]::GetEnvironmentVariable($env:QUORREL_ENV_NAME, "User")' 2>/dev/null | tr -d '\r' || true
}
# 0 when the folder may go: no drive root, not the home or profile folder, an SDK folder inside.
_android_is_sdk_root() {
  local posix windows home sub
  posix="$(_android_trim_slashes "$(_android_posix_path "$1" 2>/dev/null || true)")"
  case "$posix" in
    ""|/[A-Za-z]) return 1 ;;
  esac
  windows="$(_android_trim_slashes "$(_android_windows_path "$posix" 2>/dev/null || true)")"
  case "$windows" in
    ""|[A-Za-z]:) return 1 ;;
  esac
  for home in "${HOME:-}" "${USERPROFILE:-}"; do
    if [ -n "$home" ] && _android_same_folder "$posix" "$(_android_posix_path "$home" 2>/dev/null || true)"; then
      return 1
    fi
  done
  for sub in platform-tools cmdline-tools build-tools platforms; do
    if [ -d "$posix/$sub" ]; then
      return 0
    fi
  done
  return 1
}
ANDROID_SEEN=()
ANDROID_SDK_ROOTS=()
ANDROID_SDK_ROOTS_WINDOWS=""
# A candidate named by a variable is reported when it stays; a default folder only when it is
# there.
_android_consider_root() {
  local value="${1:-}" always="${2:-}" posix seen windows
  if [ -z "$value" ]; then
    return 0
  fi
  posix="$(_android_trim_slashes "$(_android_posix_path "$value" 2>/dev/null || true)")"
  for seen in "${ANDROID_SEEN[@]}"; do
    if _android_same_folder "$seen" "$posix"; then
      return 0
    fi
  done
  ANDROID_SEEN+=("${posix:-/}")
  if _android_is_sdk_root "$value"; then
    ANDROID_SDK_ROOTS+=("$posix")
    windows="$(_android_trim_slashes "$(_android_windows_path "$posix")")"
    ANDROID_SDK_ROOTS_WINDOWS="${ANDROID_SDK_ROOTS_WINDOWS:+$ANDROID_SDK_ROOTS_WINDOWS;}$windows"
  elif [ -n "$always" ] || [ -e "$posix" ]; then
    echo "Nicht entfernt (kein Android SDK): $value"
  fi
}
_android_remove_tree() {
  local target="${1:-}"
  if [ -z "$target" ]; then
    return 0
  fi
  target="$(_android_posix_path "$target")"
  if [ -z "$target" ] || { [ ! -e "$target" ] && [ ! -L "$target" ]; }; then
    return 0
  fi
  rm -rf "$target" 2>/dev/null || true
  if [ -e "$target" ] || [ -L "$target" ]; then
    echo "Konnte nicht entfernen: $target"
    return 1
  fi
  echo "Entfernt: $target"
}

_android_consider_root "${ANDROID_HOME:-}" always
_android_consider_root "${ANDROID_SDK_ROOT:-}" always
_android_consider_root "$(_android_user_env ANDROID_HOME)" always
_android_consider_root "$(_android_user_env ANDROID_SDK_ROOT)" always
if [ -n "${LOCALAPPDATA:-}" ]; then
  _android_consider_root "$LOCALAPPDATA/Android/Sdk"
  _android_consider_root "$LOCALAPPDATA/Android/sdk"
fi

if [ -n "${PROGRAMFILES:-}" ]; then
  _android_remove_tree "$PROGRAMFILES/Android/Android Studio"
fi
if [ -n "${LOCALAPPDATA:-}" ]; then
  _android_remove_tree "$LOCALAPPDATA/Programs/Android/Android Studio"
fi
for ANDROID_ROOT in "${ANDROID_SDK_ROOTS[@]}"; do
  _android_remove_tree "$ANDROID_ROOT"
done

QUORREL_ANDROID_SDK_ROOTS="$ANDROID_SDK_ROOTS_WINDOWS" powershell.exe -NoProfile -Command '$ErrorActionPreference = "Stop"; foreach ($name in @("ANDROID_HOME", "ANDROID_SDK_ROOT")) { [Environment]::SetEnvironmentVariable($name, $null, "User") }; $roots = @([string]$env:QUORREL_ANDROID_SDK_ROOTS -split ";" | Where-Object { $_.Trim() } | ForEach-Object { $_.Trim().TrimEnd("\") }); $current = [Environment]::GetEnvironmentVariable("Path", "User"); if ($roots.Count -gt 0 -and -not [string]::IsNullOrWhiteSpace($current)) { $kept = @($current -split ";" | Where-Object { $entry = $_.Trim().TrimEnd("\"); $entry -and -not ($roots | Where-Object { $entry -ieq $_ -or $entry.StartsWith($_ + "\", [StringComparison]::OrdinalIgnoreCase) }) }); [Environment]::SetEnvironmentVariable("Path", ($kept -join ";"), "User") }'

ANDROID_FAILED=0
if [ -n "${LOCALAPPDATA:-}" ] && [ -e "$(_android_posix_path "$LOCALAPPDATA/Android/Sdk/platform-tools/adb.exe")" ]; then
  echo "Android SDK ist weiterhin vorhanden."
  ANDROID_FAILED=1
fi
if [ -n "${LOCALAPPDATA:-}" ] && [ -e "$(_android_posix_path "$LOCALAPPDATA/Programs/Android/Android Studio/bin/studio64.exe")" ]; then
  echo "Android Studio ist weiterhin vorhanden."
  ANDROID_FAILED=1
fi
if [ -n "${PROGRAMFILES:-}" ] && [ -e "$(_android_posix_path "$PROGRAMFILES/Android/Android Studio/bin/studio64.exe")" ]; then
  echo "Android Studio ist weiterhin vorhanden."
  ANDROID_FAILED=1
fi
exit "$ANDROID_FAILED"
)bash";

// Ends with 127 when docker is not on the PATH. Otherwise a failed rmi, such as for an image that
// is not there, is ignored, and the closing line is printed either way.
const char *const codeServerBody = R"bash(
if ! command -v docker >/dev/null 2>&1; then
  echo "docker nicht im PATH"
  exit 127
fi
docker rmi "__IMAGE__" || true
echo "Code-Server Image entfernt (falls vorhanden)."
)bash";

// The asdf environment every project script sets up; this one only removes a plug-in.
const char *const asdfEnvironment = R"bash(
ASDF_DATA_DIR="${ASDF_DATA_DIR:-$HOME/.asdf}"
export ASDF_DATA_DIR
PATH="$ASDF_DATA_DIR/bin:$ASDF_DATA_DIR/shims:$PATH"
export PATH
for _zv_brew in /opt/homebrew/bin/brew /usr/local/bin/brew /home/linuxbrew/.linuxbrew/bin/brew "$HOME/.linuxbrew/bin/brew"; do
  if [ -x "$_zv_brew" ] && _zv_brew_env="$("$_zv_brew" shellenv 2>/dev/null)"; then
    eval "$_zv_brew_env"
    break
  fi
done
_zv_with_asdf_install_lock() {
  local lock_dir="${XDG_CACHE_HOME:-$HOME/.cache}/olmuth"
  mkdir -p "$lock_dir"
  if command -v flock >/dev/null 2>&1; then
    flock "$lock_dir/asdf-install.lock" "$@"
  else
    "$@"
  fi
}
if ! command -v asdf >/dev/null 2>&1 && command -v brew >/dev/null 2>&1; then
  brew install asdf
fi
if command -v brew >/dev/null 2>&1; then
  _zv_asdf_prefix="$(brew --prefix asdf 2>/dev/null)"
  if [ -n "$_zv_asdf_prefix" ] && [ -d "$_zv_asdf_prefix" ]; then
    PATH="$_zv_asdf_prefix/libexec/bin:$PATH"
    export PATH
  fi
fi
)bash";

// Runs after asdfEnvironment, so asdf is looked up on a PATH that already includes the asdf data
// dir and any Homebrew asdf. Exits 1 when it is still not found. The older plugin-remove spelling
// runs only when plugin remove fails.
const char *const asdfPluginBody = R"bash(
if ! command -v asdf >/dev/null 2>&1; then
  echo "asdf nicht gefunden"
  exit 1
fi
asdf plugin remove __PLUGIN__ 2>/dev/null || asdf plugin-remove __PLUGIN__
)bash";

// Trims the snippet and ends it with exactly one newline. For example, "\n set -e\n" becomes "set
// -e\n". Concatenating such parts therefore always starts each snippet on a new line.
QString text(const char *script)
{
    return QString::fromUtf8(script).trimmed() + u"\n"_s;
}

// Joins with no separator because text() already ends each part with a newline, then trims the
// trailing newline. For example, {"a\n", "b\n"} becomes "a\nb".
QString joined(const QStringList &parts)
{
    return parts.join(QString()).trimmed();
}

} // namespace

// Exposed on its own because the tool-folder scripts below must define it before
// _windows_remove_tool_folder, which calls it.
QString windowsRemoveUserPathFunction()
{
    return text(removeUserPath);
}

QString asdfUninstallScript()
{
    return joined({text(asdfBody)});
}

QString zvCliUninstallScript()
{
    // Order matters: _windows_remove_user_path, then _windows_remove_tool_folder, which calls it,
    // then the body, which calls the latter.
    return joined({windowsRemoveUserPathFunction(), text(removeToolFolder), text(zvCliBody)});
}

// The body calls _windows_resolve_dart, so windowsResolveDartFunction must come before it.
QString fvmUninstallScript()
{
    // The install's SDK lookup, so that both find the same SDK.
    return joined({windowsRefreshPathScript(), windowsResolveDartFunction(), text(fvmBody)});
}

QString hvmUninstallScript()
{
    return joined({windowsRemoveUserPathFunction(), text(removeToolFolder), text(hvmBody)});
}

// Same function order as the zv script; only the body differs, passing the '\bin' suffix.
QString pvmUninstallScript()
{
    return joined({windowsRemoveUserPathFunction(), text(removeToolFolder), text(pvmBody)});
}

// The package name is inserted only after text(), in posixShellQuoted's form, so it reaches npm as
// a single argument.
QString npmCliUninstallScript(const QString &npmPackage)
{
    QString body = text(npmBody);
    body.replace(u"__NPM_PACKAGE__"_s, posixShellQuoted(npmPackage));
    // The body calls _windows_resolve_nvm, so windowsResolveNvmFunction has to come before it.
    return joined({windowsRefreshPathScript(), windowsResolveNvmFunction(), body});
}

QString androidSdkRemovalScript()
{
    return joined({text(androidBody)});
}

QString codeServerImageRemovalScript()
{
    QString body = text(codeServerBody);
    // The image name lands inside the script's double quotes around __IMAGE__.
    body.replace(u"__IMAGE__"_s, QString(codeServerDockerImage));
    // The PATH refresh runs first so that the body's command -v docker can see a docker installed
    // during this session.
    return joined({windowsRefreshPathScript(), body});
}

QString asdfPluginRemovalScript(const QString &pluginName)
{
    QString body = text(asdfPluginBody);
    body.replace(u"__PLUGIN__"_s, posixShellQuoted(pluginName));
    // The asdf environment goes first: it sets ASDF_DATA_DIR and PATH, may install asdf with
    // Homebrew, and adds Homebrew's asdf prefix before the body checks for asdf.
    return joined({text(asdfEnvironment), body});
}

} // namespace quorrel::workspace
