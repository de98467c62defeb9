/*
 * Builds Git Bash scripts as text from raw-string fragments, for the install steps to run. Each
 * public function joins a PATH refresh prelude, the helper functions its body calls and the body,
 * after replacing placeholders such as __NODE_VERSION__, __NPM_PACKAGE__, __DIGEST_AMD64__ and
 * __ZV_CLI_MANIFEST_URL__. Order matters: a function must be defined before a later fragment calls
 * it, and the refresh fragment runs itself as soon as it is defined. Fragments are joined with no
 * separator, so each starts and ends with a newline; the joined script is then trimmed. Every file
 * downloaded by a body goes through the SHA-256 check before it is used.
 */
#include "install_scripts.h"

#include "executable_candidates.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace quorrel::workspace {

namespace {

// The pinned SHA-256 digests of every file the scripts download and then run. The HVM digests
// are not known here yet: until they are filled in, the HVM script refuses its download.
const char *const hvmDigestAmd64 = "";
const char *const hvmDigestArm64 = "";
const char *const pvmDigestAmd64 =
    "744ad366d40171fcafb5e6e2bbd9a2991b2f78b149b2cf238596f064d112c73f";
const char *const androidCommandLineToolsSha256 =
    "4d6931209eebb1bfb7c7e8b240a6a3cb3ab24479ea294f3539429574b1eec862";

// A digest goes into a script only as 64 hex digits; anything else becomes the empty text,
// which matches no file.
QString digestText(const QString &digest)
{
    // Compiled once; digests are trimmed and lowercased first, so a 64-digit uppercase digest is
    // accepted while 63 digits become empty.
    static const QRegularExpression hex(u"^[0-9a-f]{64}$"_s);
    const QString lower = digest.trimmed().toLower();
    return hex.match(lower).hasMatch() ? lower : QString();
}

// Each folder is put in front of PATH, so the one added last is searched first;
// _windows_posix_form turns "C:\Program Files" into "/c/Program Files". ProgramFiles(x86) is read
// through printenv because bash cannot name a variable with brackets. NVM_HOME is taken from the
// first candidate folder that exists.
const char *const refreshPath = R"bash(
_windows_posix_form() {
  local value="${1//\\//}"
  case "$value" in
    [A-Za-z]:*)
      local drive="${value:0:1}"
      value="/${drive,,}${value:2}"
      ;;
  esac
  printf '%s' "$value"
}
_windows_refresh_path() {
  local entry program_files program_files_x86 candidate
  for entry in "/c/Program Files/Dart/dart-sdk/bin" "/c/tools/dart-sdk/bin" \
      "/c/Program Files/nodejs" "/c/Program Files/nvm" "/c/Program Files (x86)/nodejs" \
      "/c/Program Files/Git/cmd" "/c/Program Files/Git/bin" "/c/Program Files/Git/usr/bin"; do
    PATH="$entry:$PATH"
  done
  if [ -n "${USERPROFILE:-}" ] && [ -d "$USERPROFILE/fvm/default/bin" ]; then
    PATH="$USERPROFILE/fvm/default/bin:$PATH"
  elif [ -n "${HOME:-}" ] && [ -d "$HOME/fvm/default/bin" ]; then
    PATH="$HOME/fvm/default/bin:$PATH"
  fi
  if [ -n "${ProgramFiles:-}" ]; then
    program_files="$(_windows_posix_form "$ProgramFiles")"
    PATH="$program_files/nodejs:$PATH"
    PATH="$program_files/nvm:$PATH"
  fi
  program_files_x86="$(printenv 'ProgramFiles(x86)' 2>/dev/null || true)"
  if [ -n "$program_files_x86" ]; then
    PATH="$(_windows_posix_form "$program_files_x86")/nodejs:$PATH"
  fi
  for candidate in "${APPDATA:+$APPDATA/nvm}" "${LOCALAPPDATA:+$LOCALAPPDATA/nvm}" \
      "${NVM_HOME:-}" "/c/Program Files/nvm"; do
    if [ -n "$candidate" ] && [ -d "$candidate" ]; then
      NVM_HOME="$candidate"
      export NVM_HOME
      PATH="$NVM_HOME:$PATH"
      break
    fi
  done
  if [ -z "${NVM_SYMLINK:-}" ] && [ -d "/c/Program Files/nodejs" ]; then
    NVM_SYMLINK="/c/Program Files/nodejs"
  fi
  if [ -n "${NVM_SYMLINK:-}" ]; then
    export NVM_SYMLINK
    PATH="$NVM_SYMLINK:$PATH"
  fi
  if [ -n "${LOCALAPPDATA:-}" ]; then
    PATH="$LOCALAPPDATA/zv-cli:$LOCALAPPDATA/hvm:$LOCALAPPDATA/Microsoft/WinGet/Links:$LOCALAPPDATA/Pub/Cache/bin:$LOCALAPPDATA/nvm:$PATH"
  fi
  if [ -n "${HOME:-}" ] && [ -d "$HOME/.pvm/bin" ]; then
    PATH="$HOME/.pvm/bin:$PATH"
  elif [ -n "${USERPROFILE:-}" ] && [ -d "$USERPROFILE/.pvm/bin" ]; then
    PATH="$USERPROFILE/.pvm/bin:$PATH"
  fi
  if [ -n "${APPDATA:-}" ]; then
    PATH="$APPDATA/npm:$APPDATA/nvm:$PATH"
  fi
  if [ -n "${ChocolateyInstall:-}" ] && [ -d "$ChocolateyInstall/bin" ]; then
    PATH="$ChocolateyInstall/bin:$PATH"
  elif [ -d "/c/ProgramData/chocolatey/bin" ]; then
    PATH="/c/ProgramData/chocolatey/bin:$PATH"
  fi
  for candidate in "${SCOOP:+$SCOOP/shims}" "${USERPROFILE:+$USERPROFILE/scoop/shims}" \
      "${HOME:+$HOME/scoop/shims}"; do
    if [ -n "$candidate" ] && [ -d "$candidate" ]; then
      PATH="$candidate:$PATH"
      break
    fi
  done
  export PATH
  return 0
}
_windows_refresh_path
)bash";

// Both an empty expected digest and a mismatch print the message and return 1; callers follow it
// with "|| exit 1", so the file is never used.
const char *const verifySha256 = R"bash(
_windows_verify_sha256() {
  local file="$1" expected="${2,,}" actual
  actual="$(sha256sum "$file" | cut -d' ' -f1)"
  if [ -z "$expected" ] || [ "$actual" != "$expected" ]; then
    echo "Prüfsumme von ${file##*/} stimmt nicht (erwartet: ${expected:-keine hinterlegt}, erhalten: $actual). Die Datei wird nicht verwendet."
    return 1
  fi
  return 0
}
)bash";

// The user's Path is read and written by constant commands; the folder and the new value
// travel in environment variables, so no quote in a folder can change the command. The read
// prints UTF-8, so that a folder with non-ASCII letters is written back as it was.
const char *const userEnvironment = R"bash(
_windows_prepend_user_path() {
  local folder="${1:-}" current wanted entry
  local -a entries=()
  if [ -z "$folder" ]; then
    return 0
  fi
  current="$(QUORREL_ENV_NAME=Path powershell.exe -NoProfile -Command '[Console]::OutputEncoding = [Text.Encoding]::UTF8; [Environment]::GetEnvironmentVariable($env:QUORREL_ENV_NAME, "User")')" || return $?
  current="${current//$'\r'/}"
  current="${current%$'\n'}"
  wanted="${folder%\\}"
  wanted="${wanted,,}"
  IFS=';' read -r -a entries <<< "$current" || true
  for entry in "${entries[@]}"; do
    entry="${entry%\\}"
    if [ "${entry,,}" = "$wanted" ]; then
      return 0
    fi
  done
  QUORREL_ENV_NAME=Path QUORREL_ENV_VALUE="$folder;$current" powershell.exe -NoProfile -Command '[Environment]::SetEnvironmentVariable($env:QUORREL_ENV_NAME, $env:QUORREL_ENV_VALUE, "User")'
}
_windows_set_user_env() {
  if [ -z "${1:-}" ] || [ -z "${2:-}" ]; then
    return 0
  fi
  QUORREL_ENV_NAME="$1" QUORREL_ENV_VALUE="$2" powershell.exe -NoProfile -Command '[Environment]::SetEnvironmentVariable($env:QUORREL_ENV_NAME, $env:QUORREL_ENV_VALUE, "User")'
}
)bash";

// Looks for nvm.exe in NVM_HOME, then in the fixed candidate folders, then on PATH, and leaves the
// command in NVM_CMD; with none found it prints a hint and returns 1.
const char *const resolveNvmFunction = R"bash(
_windows_resolve_nvm() {
  local candidate
  _windows_refresh_path
  NVM_CMD=""
  if [ -n "${NVM_HOME:-}" ] && [ -f "$NVM_HOME/nvm.exe" ]; then
    NVM_CMD="$NVM_HOME/nvm.exe"
  else
    for candidate in "${APPDATA:+$APPDATA/nvm}" "${LOCALAPPDATA:+$LOCALAPPDATA/nvm}" \
        "/c/Program Files/nvm"; do
      if [ -n "$candidate" ] && [ -f "$candidate/nvm.exe" ]; then
        NVM_HOME="$candidate"
        export NVM_HOME
        PATH="$candidate:$PATH"
        NVM_CMD="$candidate/nvm.exe"
        break
      fi
    done
  fi
  if [ -z "$NVM_CMD" ]; then
    if command -v nvm >/dev/null 2>&1; then
      NVM_CMD="nvm"
    else
      echo "nvm-windows nicht gefunden. Bitte Terminal neu starten oder NVM erneut installieren."
      return 1
    fi
  fi
  if [ -z "${NVM_SYMLINK:-}" ] && [ -d "/c/Program Files/nodejs" ]; then
    NVM_SYMLINK="/c/Program Files/nodejs"
    export NVM_SYMLINK
    PATH="$NVM_SYMLINK:$PATH"
  fi
  export NVM_CMD PATH
  return 0
}
)bash";

// Runs the lookup at load time so NVM_CMD is set before the body; its status is not checked here.
const char *const callResolveNvm = R"bash(
_windows_resolve_nvm
)bash";

// Takes the first "path:" line of nvm's settings.txt, case-insensitively, strips CR and
// surrounding spaces, and converts the value with cygpath -u; returns 1 when the file, the line or
// the value is missing.
const char *const readNvmSymlink = R"bash(
_windows_read_nvm_symlink_from_settings() {
  local line value
  if [ -z "${NVM_HOME:-}" ] || [ ! -f "$NVM_HOME/settings.txt" ]; then
    return 1
  fi
  line="$(grep -i -m 1 '^path:' "$NVM_HOME/settings.txt" || true)"
  if [ -z "$line" ]; then
    return 1
  fi
  value="${line#*:}"
  value="${value//$'\r'/}"
  value="${value#"${value%%[! ]*}"}"
  value="${value%"${value##*[! ]}"}"
  if [ -z "$value" ]; then
    return 1
  fi
  NVM_SYMLINK="$(cygpath -u "$value")"
  export NVM_SYMLINK
  PATH="$NVM_SYMLINK:$PATH"
  export PATH
  return 0
}
)bash";

// Node versions are looked up with and without a leading "v" in their folder name. Tools resolve
// in order: the version's nvm folders, NVM_SYMLINK, the default Node.js folder, extra folders,
// then PATH. Missing node or npm gives exit code 127. MSYS2_ARG_CONV_EXCL='*' keeps Git Bash from
// rewriting the arguments as paths.
const char *const nodeFunctions = R"bash(
_windows_activate_node_version() {
  local version folder
  _windows_resolve_nvm || return 1
  version="${1:-}"
  version="${version#v}"
  if [ -z "$version" ] || [ -z "${NVM_HOME:-}" ]; then
    return 1
  fi
  for folder in "$NVM_HOME/v$version" "$NVM_HOME/$version"; do
    if [ -f "$folder/node.exe" ]; then
      PATH="$folder:$PATH"
      export PATH
      return 0
    fi
  done
  return 1
}
_windows_first_existing_file() {
  local candidate
  for candidate in "$@"; do
    if [ -n "$candidate" ] && [ -f "$candidate" ]; then
      printf '%s\n' "$candidate"
      return 0
    fi
  done
  return 1
}
# The first existing FILE of the version's nvm folders, NVM_SYMLINK, the default Node.js folder
# and the further folders given, else what PATH finds.
_windows_resolve_node_tool() {
  local file="$1" version="${2#v}" folder found
  local -a candidates=()
  shift 2
  _windows_resolve_nvm >/dev/null || return 1
  if [ -n "$version" ] && [ -n "${NVM_HOME:-}" ]; then
    candidates+=("$NVM_HOME/v$version/$file" "$NVM_HOME/$version/$file")
  fi
  if [ -n "${NVM_SYMLINK:-}" ]; then
    candidates+=("$NVM_SYMLINK/$file")
  fi
  candidates+=("/c/Program Files/nodejs/$file")
  for folder in "$@"; do
    candidates+=("$folder/$file")
  done
  _windows_first_existing_file "${candidates[@]}" && return 0
  found="$(command -v "$file" 2>/dev/null || true)"
  [ -n "$found" ] || return 1
  printf '%s\n' "$found"
}
_windows_resolve_node_executable() {
  local -a folders=()
  if [ -n "${ProgramFiles:-}" ]; then
    folders+=("$(_windows_posix_form "$ProgramFiles")/nodejs")
  fi
  _windows_resolve_node_tool node.exe "${1:-}" "${folders[@]}"
}
_windows_resolve_npm_executable() {
  local -a folders=()
  if [ -n "${APPDATA:-}" ]; then
    folders+=("$APPDATA/npm")
  fi
  _windows_resolve_node_tool npm.cmd "${1:-}" "${folders[@]}"
}
_windows_verify_node_tooling() {
  local node npm
  node="$(_windows_resolve_node_executable "${1:-}")" || {
    echo "node nicht gefunden nach nvm use"
    return 127
  }
  npm="$(_windows_resolve_npm_executable "${1:-}")" || {
    echo "npm nicht gefunden nach nvm use"
    return 127
  }
  MSYS2_ARG_CONV_EXCL='*' "$node" --version
  MSYS2_ARG_CONV_EXCL='*' "$npm" --version
}
)bash";

// NVM_SYMLINK comes from the environment, else from settings.txt, else the default Node.js folder.
// The values are written to the user's environment in Windows form, and empty folders or ones
// already in the user's Path are skipped by _windows_prepend_user_path.
const char *const configureNvmPath = R"bash(
_windows_configure_nvm_path() {
  local home_windows symlink_windows npm_windows=""
  _windows_resolve_nvm || return 1
  if [ -z "${NVM_SYMLINK:-}" ]; then
    _windows_read_nvm_symlink_from_settings || true
  fi
  if [ -z "${NVM_SYMLINK:-}" ]; then
    NVM_SYMLINK="/c/Program Files/nodejs"
  fi
  home_windows="$(cygpath -w "${NVM_HOME:-}" 2>/dev/null || true)"
  symlink_windows="$(cygpath -w "$NVM_SYMLINK" 2>/dev/null || true)"
  if [ -n "${APPDATA:-}" ]; then
    npm_windows="$(cygpath -w "$APPDATA/npm" 2>/dev/null || true)"
  fi
  _windows_set_user_env NVM_HOME "$home_windows"
  _windows_set_user_env NVM_SYMLINK "$symlink_windows"
  _windows_prepend_user_path "$home_windows"
  _windows_prepend_user_path "$symlink_windows"
  _windows_prepend_user_path "$npm_windows"
  export NVM_HOME NVM_SYMLINK
  PATH="${NVM_HOME:-}:$NVM_SYMLINK:${APPDATA:-}/npm:$PATH"
  export PATH
}
)bash";

// Returns at once when dart is already on PATH; otherwise the fixed folders are tried for three
// file names. As a last resort the first dart-sdk/bin under the WinGet package tree is taken.
const char *const resolveDartFunction = R"bash(
_windows_resolve_dart() {
  local folder name
  local -a folders=("/c/Program Files/Dart/dart-sdk/bin" "/c/tools/dart-sdk/bin")
  if command -v dart >/dev/null 2>&1; then
    return 0
  fi
  if [ -n "${USERPROFILE:-}" ]; then
    folders+=("$USERPROFILE/fvm/default/bin")
  fi
  if [ -n "${HOME:-}" ]; then
    folders+=("$HOME/fvm/default/bin")
  fi
  if [ -n "${LOCALAPPDATA:-}" ]; then
    folders+=("$LOCALAPPDATA/Microsoft/WinGet/Links")
  fi
  for folder in "${folders[@]}"; do
    for name in dart.exe dart dart.bat; do
      if [ -f "$folder/$name" ]; then
        PATH="$folder:$PATH"
        export PATH
        return 0
      fi
    done
  done
  if [ -n "${LOCALAPPDATA:-}" ] && [ -d "$LOCALAPPDATA/Microsoft/WinGet/Packages" ]; then
    folder="$(find "$LOCALAPPDATA/Microsoft/WinGet/Packages" -type d -path '*/dart-sdk/bin' 2>/dev/null | head -n 1)"
    if [ -n "$folder" ]; then
      PATH="$folder:$PATH"
      export PATH
      return 0
    fi
  fi
  echo "Dart SDK nicht im PATH gefunden. Bitte Terminal neu starten oder Dart manuell installieren."
  return 1
}
)bash";

// Without set -e the script's exit code is that of fvm --version, so a failed activation only
// shows if fvm is missing.
const char *const fvmBody = R"bash(
_windows_resolve_dart
dart pub global activate fvm
fvm --version
)bash";

// NVM_CMD comes from the resolve call at load time; the placeholder is replaced by
// withNodeVersion.
const char *const nodeBody = R"bash(
"$NVM_CMD" install __NODE_VERSION__
"$NVM_CMD" use __NODE_VERSION__
_windows_activate_node_version __NODE_VERSION__
)bash";

// Each missing piece ends the script with 127 before npm runs; the package name sits between
// single quotes, which npmCliInstallScript removes from it.
const char *const npmBody = R"bash(
_windows_read_nvm_symlink_from_settings || true
if ! _windows_activate_node_version __NODE_VERSION__; then
  echo "Node.js __NODE_VERSION__ konnte nicht aktiviert werden"
  exit 127
fi
if ! _windows_verify_node_tooling __NODE_VERSION__; then
  echo "npm nicht im PATH"
  exit 127
fi
if ! NPM_EXECUTABLE="$(_windows_resolve_npm_executable __NODE_VERSION__)"; then
  echo "npm nicht im PATH"
  exit 127
fi
MSYS2_ARG_CONV_EXCL='*' "$NPM_EXECUTABLE" install -g '__NPM_PACKAGE__'
)bash";

// set -e stops at the first failing command; an existing hvm.exe only reports its version and
// skips the download. The temporary folder is removed on exit by the trap, curl accepts https
// only, and hvm.exe is looked for anywhere in the unpacked archive.
const char *const hvmBody = R"bash(
set -e
HVM_VERSION="v0.15.0"
HVM_DIR="$LOCALAPPDATA/hvm"
mkdir -p "$HVM_DIR"
if [ -x "$HVM_DIR/hvm.exe" ]; then
  "$HVM_DIR/hvm.exe" version
  exit 0
fi
HVM_MACHINE="$(uname -m)"
case "$HVM_MACHINE" in
  x86_64|amd64) HVM_ARCH="amd64"; HVM_SHA256="__DIGEST_AMD64__" ;;
  aarch64|arm64) HVM_ARCH="arm64"; HVM_SHA256="__DIGEST_ARM64__" ;;
  *)
    echo "Nicht unterstützte Architektur: $HVM_MACHINE"
    exit 1
    ;;
esac
HVM_TMP="$(mktemp -d)"
trap 'rm -rf "$HVM_TMP"' EXIT
HVM_ARCHIVE="hvm-windows-$HVM_ARCH.zip"
curl -fsSL --proto '=https' --proto-redir '=https' -o "$HVM_TMP/$HVM_ARCHIVE" \
  "https://github.com/jmooring/hvm/releases/download/$HVM_VERSION/$HVM_ARCHIVE"
_windows_verify_sha256 "$HVM_TMP/$HVM_ARCHIVE" "$HVM_SHA256" || exit 1
mkdir -p "$HVM_TMP/unpacked"
unzip -q "$HVM_TMP/$HVM_ARCHIVE" -d "$HVM_TMP/unpacked"
HVM_FOUND="$HVM_TMP/unpacked/hvm.exe"
if [ ! -f "$HVM_FOUND" ]; then
  HVM_FOUND="$(find "$HVM_TMP/unpacked" -type f -name hvm.exe | head -n 1)"
fi
if [ -z "$HVM_FOUND" ]; then
  echo "hvm.exe nicht im Archiv gefunden"
  exit 1
fi
mv "$HVM_FOUND" "$HVM_DIR/hvm.exe"
_windows_prepend_user_path "$(cygpath -w "$HVM_DIR")"
PATH="$HVM_DIR:$PATH"
export PATH
hvm.exe version
)bash";

// The root is the POSIX form of USERPROFILE plus .pvm; when that is empty it reads "/.pvm", so
// HOME is used instead. Only x86_64 or amd64 machines download, and only when pvm.exe is not there
// yet.
const char *const pvmBody = R"bash(
set -e
PVM_VERSION="2.0.0"
PVM_ROOT=""
if [ -n "${USERPROFILE:-}" ]; then
  PVM_ROOT="$(_windows_posix_form "$USERPROFILE")/.pvm"
fi
if [ -z "$PVM_ROOT" ] || [ "$PVM_ROOT" = "/.pvm" ]; then
  PVM_ROOT="$HOME/.pvm"
fi
PVM_BIN="$PVM_ROOT/bin"
mkdir -p "$PVM_BIN"
if [ ! -f "$PVM_BIN/pvm.exe" ]; then
  PVM_MACHINE="$(uname -m)"
  case "$PVM_MACHINE" in
    x86_64|amd64) PVM_SHA256="__DIGEST_AMD64__" ;;
    *)
      echo "PVM unterstützt nur x64 Windows (gefunden: $PVM_MACHINE)"
      exit 1
      ;;
  esac
  PVM_TMP="$(mktemp -d)"
  trap 'rm -rf "$PVM_TMP"' EXIT
  curl -fsSL --proto '=https' --proto-redir '=https' -o "$PVM_TMP/pvm.exe" \
    "https://github.com/hjbdev/pvm/releases/download/$PVM_VERSION/pvm.exe"
  _windows_verify_sha256 "$PVM_TMP/pvm.exe" "$PVM_SHA256" || exit 1
  mv "$PVM_TMP/pvm.exe" "$PVM_BIN/pvm.exe"
fi
_windows_prepend_user_path "$(cygpath -w "$PVM_BIN")"
PATH="$PVM_BIN:$PATH"
export PATH
pvm.exe help >/dev/null
echo "PVM $PVM_VERSION bereit"
)bash";

// _zv_cli_double_quoted escapes backslash, double quote, dollar and backtick for a bash
// double-quoted string. A start-up file that already holds a marker comment or the folder is left
// alone, so running twice appends once. Example: a shell path ending in "\pwsh.exe" becomes "pwsh"
// and the powershell block. For bash both .bash_profile and .bashrc are written.
const char *const zvShellPath = R"bash(
_zv_cli_double_quoted() {
  local value="$1"
  value="${value//\\/\\\\}"
  value="${value//\"/\\\"}"
  value="${value//\$/\\\$}"
  value="${value//\`/\\\`}"
  printf '%s' "$value"
}
_zv_cli_file_has_path() {
  local file="$1" mode="$2"
  if grep -qF "# zv CLI (Olmuth)" "$file" || grep -qF "# added by Olmuth local client" "$file"; then
    return 0
  fi
  if [ "$mode" = windows ]; then
    if grep -qF "/zv-cli" "$file" || grep -qF '\zv-cli' "$file"; then
      return 0
    fi
  elif grep -qF ".local/bin" "$file"; then
    return 0
  fi
  return 1
}
_zv_cli_append_file() {
  local file="$1" block="$2" mode="$3"
  mkdir -p "$(dirname "$file")"
  if [ ! -f "$file" ]; then
    : > "$file"
  fi
  if _zv_cli_file_has_path "$file" "$mode"; then
    echo "zv CLI PATH bereits in $file"
    return 0
  fi
  { printf '\n'; cat "$block"; printf '\n'; } >> "$file"
  echo "zv CLI PATH in $file eingetragen"
}
_zv_cli_ensure_shell_path() {
  local mode=posix shell_path="${SHELL:-}" user name kind folder posix_dir windows_dir block
  case "$(uname -s 2>/dev/null || true)" in
    MINGW*|MSYS*|CYGWIN*) mode=windows ;;
  esac
  if [ -z "$shell_path" ]; then
    user="$(id -un 2>/dev/null || printf '%s' "${USER:-}")"
    if [ -n "$user" ]; then
      shell_path="$(getent passwd "$user" 2>/dev/null | cut -d: -f7 || true)"
      if [ -z "$shell_path" ] && [ -r /etc/passwd ]; then
        shell_path="$(grep -F "$user:" /etc/passwd | grep "^$user:" | head -n 1 | cut -d: -f7 || true)"
      fi
    fi
  fi
  if [ -z "$shell_path" ]; then
    shell_path=bash
  fi
  name="${shell_path//\\//}"
  name="${name##*/}"
  name="${name,,}"
  name="${name%.exe}"
  # The same five kinds as the inventory's check of the start-up files.
  if [ -z "$name" ] || [ "$name" = bash ]; then
    kind=bash
  elif [[ "$name" == *zsh* ]]; then
    kind=zsh
  elif [[ "$name" == *fish* ]]; then
    kind=fish
  elif [[ "$name" == *pwsh* ]] || [[ "$name" == *powershell* ]]; then
    kind=powershell
  else
    kind=profile
  fi
  if [ "$mode" = windows ]; then
    folder="${LOCALAPPDATA:-$HOME/AppData/Local}/zv-cli"
    posix_dir="$folder"
    windows_dir="$folder"
    if command -v cygpath >/dev/null 2>&1; then
      posix_dir="$(cygpath -u "$folder")"
      windows_dir="$(cygpath -w "$folder")"
    fi
  else
    posix_dir="$HOME/.local/bin"
    windows_dir=""
  fi
  block="$(mktemp)"
  case "$kind" in
    fish)
      printf '%s\n' "# zv CLI (Olmuth)" \
        "if not contains \"$(_zv_cli_double_quoted "$posix_dir")\" \$PATH" \
        "    set -gx --prepend PATH \"$(_zv_cli_double_quoted "$posix_dir")\"" \
        "end" > "$block"
      ;;
    powershell)
      if [ "$mode" = windows ]; then
        printf '%s\n' "# zv CLI (Olmuth)" "\$zvCliDir = '${windows_dir//\'/\'\'}'" > "$block"
      else
        printf '%s\n' "# zv CLI (Olmuth)" "\$zvCliDir = Join-Path \$HOME '.local/bin'" > "$block"
      fi
      printf '%s\n' "\$env:PATH = \"\$zvCliDir\" + [System.IO.Path]::PathSeparator + \$env:PATH" >> "$block"
      ;;
    *)
      printf '%s\n' "# zv CLI (Olmuth)" \
        "export PATH=\"$(_zv_cli_double_quoted "$posix_dir"):\$PATH\"" > "$block"
      ;;
  esac
  case "$kind" in
    zsh)
      echo "Standard-Shell: zsh — trage zv CLI in ~/.zshrc ein"
      _zv_cli_append_file "$HOME/.zshrc" "$block" "$mode"
      ;;
    fish)
      echo "Standard-Shell: fish — trage zv CLI in config.fish ein"
      _zv_cli_append_file "$HOME/.config/fish/config.fish" "$block" "$mode"
      ;;
    powershell)
      echo "Standard-Shell: PowerShell — trage zv CLI in profile.ps1 ein"
      _zv_cli_append_file "$HOME/.config/powershell/profile.ps1" "$block" "$mode"
      ;;
    bash)
      echo "Standard-Shell: bash — trage zv CLI in ~/.bash_profile und ~/.bashrc ein"
      _zv_cli_append_file "$HOME/.bash_profile" "$block" "$mode"
      _zv_cli_append_file "$HOME/.bashrc" "$block" "$mode"
      ;;
    *)
      echo "Standard-Shell: ${name:-posix} — trage zv CLI in ~/.profile ein"
      _zv_cli_append_file "$HOME/.profile" "$block" "$mode"
      ;;
  esac
  rm -f "$block"
  return 0
}
)bash";

// PowerShell only reads the manifest: five lines (version_label, version, build, the
// windows_amd64 address, its sha256), each without line breaks. Picking the label and the
// address is done in bash.
const char *const zvInstall = R"bash(
_windows_install_zv_cli() {
  set -e
  local manifest_url fields version_label version build url sha256 label code
  ZV_CLI_DIR="$LOCALAPPDATA/zv-cli"
  mkdir -p "$ZV_CLI_DIR"
  ZV_CLI_TMP="$(mktemp -d)"
  trap 'rm -rf "$ZV_CLI_TMP"' EXIT
  manifest_url=__ZV_CLI_MANIFEST_URL__
  case "$manifest_url" in
    https://*) ;;
    *)
      echo "Die Manifest-Adresse ist keine https-Adresse: $manifest_url"
      exit 1
      ;;
  esac
  curl -fsSL --proto '=https' --proto-redir '=https' -o "$ZV_CLI_TMP/manifest.json" "$manifest_url"
  fields="$(ZV_CLI_MANIFEST="$(cygpath -w "$ZV_CLI_TMP/manifest.json")" powershell.exe -NoProfile -Command '[Console]::OutputEncoding = [Text.Encoding]::UTF8; $m = Get-Content -Raw -Encoding UTF8 -LiteralPath $env:ZV_CLI_MANIFEST | ConvertFrom-Json; $d = $m.downloads.windows_amd64; $u = ""; $s = ""; if ($d -is [string]) { $u = $d } elseif ($null -ne $d) { $u = [string]$d.url; $s = [string]$d.sha256 }; foreach ($v in @([string]$m.version_label, [string]$m.version, [string]$m.build, $u, $s)) { Write-Output ($v -replace "[\r\n]", "") }')"
  fields="${fields//$'\r'/}"
  { IFS= read -r version_label; IFS= read -r version; IFS= read -r build; IFS= read -r url; IFS= read -r sha256; } <<< "$fields" || true
  label="$version_label"
  if [ -z "${label//[[:space:]]/}" ]; then
    label=""
    if [ -n "${version//[[:space:]]/}" ]; then
      label="$version-$build"
    fi
  fi
  if [ -n "$label" ] && [[ "$url" == */latest/* ]]; then
    url="${url//\/latest\//\/$label\/}"
  fi
  echo "$url"
  if [ -z "$url" ]; then
    echo "Download-URL für windows_amd64 nicht gefunden."
    exit 1
  fi
  case "$url" in
    https://*) ;;
    *)
      echo "Die Download-Adresse ist keine https-Adresse: $url"
      exit 1
      ;;
  esac
  echo "Lade Trelvix CLI von $url ..."
  code=0
  curl -fsSL --proto '=https' --proto-redir '=https' -o "$ZV_CLI_TMP/trelvix.exe.new" "$url" || code=$?
  if [ "$code" -ne 0 ]; then
    if [ "$code" -eq 23 ]; then
      echo "Download fehlgeschlagen (curl 23): trelvix.exe ist möglicherweise gesperrt (laufende Instanz, Antivirus oder OneDrive)."
    fi
    exit "$code"
  fi
  if [ -n "$sha256" ]; then
    _windows_verify_sha256 "$ZV_CLI_TMP/trelvix.exe.new" "$sha256" || exit 1
  fi
  taskkill //F //IM trelvix.exe >/dev/null 2>&1 || true
  taskkill //F //IM tq.exe >/dev/null 2>&1 || true
  taskkill //F //IM zv.exe >/dev/null 2>&1 || true
  if [ -f "$ZV_CLI_DIR/trelvix.exe" ]; then
    rm -f "$ZV_CLI_DIR/trelvix.exe.old"
    mv "$ZV_CLI_DIR/trelvix.exe" "$ZV_CLI_DIR/trelvix.exe.old"
  fi
  if ! mv "$ZV_CLI_TMP/trelvix.exe.new" "$ZV_CLI_DIR/trelvix.exe"; then
    if [ -f "$ZV_CLI_DIR/trelvix.exe.old" ]; then
      mv "$ZV_CLI_DIR/trelvix.exe.old" "$ZV_CLI_DIR/trelvix.exe"
    fi
    echo "trelvix.exe konnte nicht ersetzt werden (Datei gesperrt?)."
    exit 1
  fi
  rm -f "$ZV_CLI_DIR/trelvix.exe.old" "$ZV_CLI_DIR/tq.exe" "$ZV_CLI_DIR/tq.exe.old"
  cp -f "$ZV_CLI_DIR/trelvix.exe" "$ZV_CLI_DIR/zv.exe"
  _windows_prepend_user_path "$(cygpath -w "$ZV_CLI_DIR")"
  _zv_cli_ensure_shell_path
  PATH="$ZV_CLI_DIR:$PATH"
  export PATH
  trelvix.exe --version
  trelvix.exe agent install || true
}
)bash";

// Adds the CLI folder to the user's Path and the login shell's start-up file without downloading
// anything.
const char *const zvShellPathBody = R"bash(
ZV_CLI_WINDOWS_DIR=""
if [ -n "${LOCALAPPDATA:-}" ]; then
  ZV_CLI_WINDOWS_DIR="$(cygpath -w "$LOCALAPPDATA/zv-cli" 2>/dev/null || true)"
fi
if [ -n "$ZV_CLI_WINDOWS_DIR" ]; then
  _windows_prepend_user_path "$ZV_CLI_WINDOWS_DIR"
fi
_zv_cli_ensure_shell_path
)bash";

// UTF-8 keeps the German letters in the messages.
QString text(const char *script)
{
    return QString::fromUtf8(script);
}

QString withNodeVersion(QString script)
{
    // Every occurrence is replaced, so body and verify call use the same pinned version.
    return script.replace(u"__NODE_VERSION__"_s, QString::fromLatin1(pinnedNodeVersion));
}

QString trimmedScript(const QStringList &parts)
{
    // Joined with no separator; the trim drops the leading and trailing newlines of the raw
    // strings.
    return parts.join(QString()).trimmed();
}

} // namespace

// Only the function definition; it neither refreshes PATH nor calls itself.
QString windowsResolveNvmFunction()
{
    return text(resolveNvmFunction);
}

QString windowsResolveDartFunction()
{
    return text(resolveDartFunction);
}

// Passed to hvmInstallScript, where digestText screens both values.
ReleaseDigests hvmReleaseDigests()
{
    return {QString::fromLatin1(hvmDigestAmd64), QString::fromLatin1(hvmDigestArm64)};
}

ReleaseDigests pvmReleaseDigests()
{
    return {QString::fromLatin1(pvmDigestAmd64), QString()};
}

QString androidCommandLineToolsDigest()
{
    return QString::fromLatin1(androidCommandLineToolsSha256);
}

// The trailing newline keeps the next fragment on a line of its own.
QString windowsRefreshPathScript()
{
    return text(refreshPath).trimmed() + u"\n"_s;
}

QString windowsVerifySha256Function()
{
    return text(verifySha256).trimmed() + u"\n"_s;
}

QString windowsUserEnvironmentFunctions()
{
    return text(userEnvironment).trimmed() + u"\n"_s;
}

QString fvmInstallScript()
{
    // PATH refresh first, then the Dart lookup it needs, then the body that calls it.
    return trimmedScript({windowsRefreshPathScript(), text(resolveDartFunction), text(fvmBody)});
}

QString nvmPathScript()
{
    // Resolves nvm, then writes NVM_HOME, NVM_SYMLINK and the three Path entries for the user;
    // nothing is installed.
    return trimmedScript({windowsRefreshPathScript(), text(resolveNvmFunction),
                          text(callResolveNvm), text(readNvmSymlink),
                          windowsUserEnvironmentFunctions(), text(configureNvmPath),
                          u"_windows_configure_nvm_path\n"_s});
}

QString nodeInstallScript()
{
    // nvm install and use come before the Path set-up, and the tooling check runs last, so its
    // status is the script's exit code.
    return trimmedScript({windowsRefreshPathScript(), text(resolveNvmFunction),
                          text(callResolveNvm), text(readNvmSymlink), text(nodeFunctions),
                          withNodeVersion(text(nodeBody)), windowsUserEnvironmentFunctions(),
                          text(configureNvmPath), u"_windows_configure_nvm_path\n"_s,
                          withNodeVersion(u"_windows_verify_node_tooling __NODE_VERSION__\n"_s)});
}

// Example: a package "a'b" is written as 'ab', so the package can never close the quotes.
QString npmCliInstallScript(const QString &npmPackage)
{
    // The package name sits in single quotes; it never holds one.
    QString body = withNodeVersion(text(npmBody));
    // Copied because remove changes the string in place.
    QString package = npmPackage;
    body.replace(u"__NPM_PACKAGE__"_s, package.remove(QLatin1Char('\'')));
    return trimmedScript({windowsRefreshPathScript(), text(resolveNvmFunction),
                          text(callResolveNvm), text(readNvmSymlink), text(nodeFunctions), body});
}

QString hvmInstallScript(const ReleaseDigests &digests)
{
    QString body = text(hvmBody);
    // A digest that fails digestText becomes empty, and the SHA-256 check then refuses the
    // download.
    body.replace(u"__DIGEST_AMD64__"_s, digestText(digests.amd64));
    body.replace(u"__DIGEST_ARM64__"_s, digestText(digests.arm64));
    return trimmedScript({windowsRefreshPathScript(), windowsVerifySha256Function(),
                          windowsUserEnvironmentFunctions(), body});
}

// Only the amd64 digest is used; the body refuses every other architecture.
QString pvmInstallScript(const ReleaseDigests &digests)
{
    QString body = text(pvmBody);
    body.replace(u"__DIGEST_AMD64__"_s, digestText(digests.amd64));
    return trimmedScript({windowsRefreshPathScript(), windowsVerifySha256Function(),
                          windowsUserEnvironmentFunctions(), body});
}

QString posixShellQuoted(const QString &text)
{
    // Example: it's becomes 'it'\''s', which bash reads back as it's.
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), u"'\\''"_s);
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString zvCliShellPathFunctions()
{
    return text(zvShellPath).trimmed() + u"\n"_s;
}

QString zvCliInstallScript(const QString &manifestUrl)
{
    QString install = text(zvInstall);
    install.replace(u"__ZV_CLI_MANIFEST_URL__"_s, posixShellQuoted(manifestUrl));
    // Explicit newlines separate fragments here, so the install function is defined before the
    // final line calls it.
    return trimmedScript({windowsRefreshPathScript(), u"\n"_s, windowsUserEnvironmentFunctions(),
                          u"\n"_s, windowsVerifySha256Function(), u"\n"_s,
                          zvCliShellPathFunctions(), u"\n"_s, install,
                          u"\n_windows_install_zv_cli\n"_s});
}

QString zvCliShellPathScript()
{
    // The function definitions come before the body, which calls _windows_prepend_user_path and
    // _zv_cli_ensure_shell_path.
    return trimmedScript({windowsRefreshPathScript(), windowsUserEnvironmentFunctions(),
                          zvCliShellPathFunctions(), text(zvShellPathBody)});
}

} // namespace quorrel::workspace
