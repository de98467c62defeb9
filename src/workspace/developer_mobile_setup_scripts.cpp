/*
 * Builds the Git Bash script that sets up the Android SDK by filling a fixed bash template. The
 * pinned command-line-tools digest and the SDK package list are substituted into two placeholders,
 * and the Windows helper scripts are put in front of the result. androidSdkBootstrapScript() is
 * the entry point and calls the static androidSdkPackagesScript(), which can also be used on its
 * own. Nothing is cached, so each call rebuilds the text from the template.
 */
#include "developer_mobile_setup_scripts.h"

#include <QRegularExpression>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace quorrel::workspace {

namespace {

// Each entry becomes one quoted argument of the single sdkmanager --install command in the
// template. The order here is the order on that command line.
const char *const packages[] = {
    "platform-tools",      "tools",
    "build-tools;33.0.2",  "build-tools;34.0.0",
    "build-tools;35.0.0",  "build-tools;36.0.0",
    "platforms;android-33", "platforms;android-34",
    "platforms;android-35", "platforms;android-36",
    "ndk;27.0.12077973",   "cmake;3.22.1",
    "emulator",
};

// The script runs top to bottom under set -euo pipefail. It picks ANDROID_ABI from uname, takes
// the SDK home from ANDROID_HOME, then ANDROID_SDK_ROOT, then LOCALAPPDATA, finds a JDK and exits
// 1 without java. It then fetches and checks the command-line tools only when no sdkmanager is
// found, sets the variables and Path, installs the packages, and creates the default AVD only when
// the emulator does not already list it. It calls _windows_verify_sha256, _windows_set_user_env
// and _windows_prepend_user_path but defines none of them.
const char *const bootstrap = R"bash(
set -euo pipefail
dev_android_cli_tool() {
  local sdk="$1" tool="$2" folder name
  for folder in "$sdk/cmdline-tools/latest/bin" "$sdk/tools/bin" "$sdk/cmdline-tools"/*/bin; do
    for name in "$tool.bat" "$tool"; do
      if [ -f "$folder/$name" ]; then
        printf '%s\n' "$folder/$name"
        return 0
      fi
    done
  done
  return 1
}
dev_android_detect_abi() {
  local machine
  machine="$(uname -m)"
  case "$machine" in
    x86_64|amd64) ANDROID_ABI="x86_64" ;;
    arm64|aarch64) ANDROID_ABI="arm64-v8a" ;;
    *)
      echo "Unbekannte Architektur, verwende x86_64"
      ANDROID_ABI="x86_64"
      ;;
  esac
  export ANDROID_ABI
}
dev_android_resolve_sdk_home() {
  if [ -n "${ANDROID_HOME:-}" ] && [ -d "$ANDROID_HOME" ]; then
    printf '%s\n' "$ANDROID_HOME"
  elif [ -n "${ANDROID_SDK_ROOT:-}" ] && [ -d "$ANDROID_SDK_ROOT" ]; then
    printf '%s\n' "$ANDROID_SDK_ROOT"
  else
    printf '%s\n' "${LOCALAPPDATA:-$HOME/AppData/Local}/Android/Sdk"
  fi
}
dev_android_resolve_java_home() {
  local candidate found program_files
  local -a candidates=()
  if [ -n "${JAVA_HOME:-}" ] && [ -d "$JAVA_HOME" ]; then
    printf '%s\n' "$JAVA_HOME"
    return 0
  fi
  if command -v cygpath >/dev/null 2>&1; then
    if [ -n "${LOCALAPPDATA:-}" ]; then
      candidates+=("$(cygpath -u "$LOCALAPPDATA")/Programs/Android/Android Studio/jbr")
    fi
    if [ -n "${PROGRAMFILES:-}" ]; then
      program_files="$(cygpath -u "$PROGRAMFILES")"
      candidates+=("$program_files/Android/Android Studio/jbr" \
        "$program_files/Android/Android Studio/jbr/Contents/Home")
    fi
  fi
  candidates+=("/c/Program Files/Android/Android Studio/jbr" \
    "/c/Program Files/Android/Android Studio/jbr/Contents/Home")
  for candidate in "/c/Program Files/Eclipse Adoptium"/jdk-17* "/c/Program Files/Microsoft"/jdk-17* \
      "/c/Program Files/Java"/jdk-17*; do
    candidates+=("$candidate")
  done
  for candidate in "${candidates[@]}"; do
    if [ -d "$candidate" ]; then
      printf '%s\n' "$candidate"
      return 0
    fi
  done
  found="$(command -v java 2>/dev/null || true)"
  if [ -n "$found" ]; then
    printf '%s\n' "$(dirname "$(dirname "$found")")"
  fi
  return 0
}
dev_android_ensure_cmdline_tools() {
  local sdk="$1" source entry
  if dev_android_cli_tool "$sdk" sdkmanager >/dev/null; then
    return 0
  fi
  echo "Lade Android Command Line Tools..."
  mkdir -p "$sdk/cmdline-tools"
  DEV_ANDROID_TMP="$(mktemp -d)"
  trap 'rm -rf "$DEV_ANDROID_TMP"' EXIT
  curl -fsSL --proto '=https' --proto-redir '=https' -o "$DEV_ANDROID_TMP/cmdline-tools.zip" \
    "https://dl.google.com/android/repository/commandlinetools-win-11076708_latest.zip"
  _windows_verify_sha256 "$DEV_ANDROID_TMP/cmdline-tools.zip" "__DIGEST__" || exit 1
  unzip -q "$DEV_ANDROID_TMP/cmdline-tools.zip" -d "$DEV_ANDROID_TMP"
  rm -f "$DEV_ANDROID_TMP/cmdline-tools.zip"
  rm -rf "$sdk/cmdline-tools/latest"
  mkdir -p "$sdk/cmdline-tools/latest"
  if [ -d "$DEV_ANDROID_TMP/cmdline-tools" ]; then
    source="$DEV_ANDROID_TMP/cmdline-tools"
  else
    source="$DEV_ANDROID_TMP"
  fi
  shopt -s dotglob nullglob
  for entry in "$source"/*; do
    mv "$entry" "$sdk/cmdline-tools/latest/"
  done
  shopt -u dotglob nullglob
  if ! dev_android_cli_tool "$sdk" sdkmanager >/dev/null; then
    echo "sdkmanager wurde nicht installiert"
    ls -la "$sdk/cmdline-tools/latest" >&2 || true
    ls -la "$sdk/cmdline-tools/latest/bin" >&2 || true
    exit 1
  fi
}
dev_android_configure_env() {
  local sdk="$1" sdk_windows
  ANDROID_HOME="$sdk"
  ANDROID_SDK_ROOT="$sdk"
  export ANDROID_HOME ANDROID_SDK_ROOT
  PATH="$sdk/emulator:$sdk/platform-tools:$sdk/cmdline-tools/latest/bin:$PATH"
  export PATH
  if command -v powershell.exe >/dev/null 2>&1; then
    sdk_windows="$(cygpath -w "$sdk")"
    _windows_set_user_env ANDROID_HOME "$sdk_windows"
    _windows_set_user_env ANDROID_SDK_ROOT "$sdk_windows"
    _windows_prepend_user_path "$sdk_windows\\emulator"
    _windows_prepend_user_path "$sdk_windows\\platform-tools"
    _windows_prepend_user_path "$sdk_windows\\cmdline-tools\\latest\\bin"
  fi
}
dev_android_create_default_avd() {
  local sdk="$1" avdmanager emulator avds
  local name="platform_api_35_pixel" image="system-images;android-35;google_apis;$ANDROID_ABI"
  if ! avdmanager="$(dev_android_cli_tool "$sdk" avdmanager)"; then
    echo "avdmanager nicht gefunden, überspringe AVD-Erstellung"
    return 0
  fi
  if [ -f "$sdk/emulator/emulator.exe" ]; then
    emulator="$sdk/emulator/emulator.exe"
  elif [ -f "$sdk/emulator/emulator" ]; then
    emulator="$sdk/emulator/emulator"
  else
    echo "Emulator-Binary nicht gefunden, überspringe AVD-Erstellung"
    return 0
  fi
  avds="$("$emulator" -list-avds 2>/dev/null || true)"
  if printf '%s\n' "${avds//$'\r'/}" | grep -qxF "$name"; then
    echo "AVD $name existiert bereits"
    return 0
  fi
  echo "Erstelle Android-Emulator $name..."
  echo "no" | "$avdmanager" create avd -n "$name" -k "$image" -d pixel || true
}
dev_android_detect_abi
DEV_ANDROID_SDK="$(dev_android_resolve_sdk_home)"
mkdir -p "$DEV_ANDROID_SDK"
DEV_ANDROID_JAVA_HOME="$(dev_android_resolve_java_home)"
if [ -n "$DEV_ANDROID_JAVA_HOME" ]; then
  JAVA_HOME="$DEV_ANDROID_JAVA_HOME"
  export JAVA_HOME
  PATH="$JAVA_HOME/bin:$PATH"
  export PATH
fi
if ! command -v java >/dev/null 2>&1 && ! command -v java.exe >/dev/null 2>&1; then
  echo "Kein Java gefunden. Das Android SDK braucht ein JDK. Android Studio bringt eines mit."
  exit 1
fi
dev_android_ensure_cmdline_tools "$DEV_ANDROID_SDK"
dev_android_configure_env "$DEV_ANDROID_SDK"
DEV_ANDROID_SDKMANAGER="$(dev_android_cli_tool "$DEV_ANDROID_SDK" sdkmanager)"
echo "Installiere Android SDK Pakete..."
"$DEV_ANDROID_SDKMANAGER" --install \
__PACKAGES__
  "system-images;android-35;google_apis;$ANDROID_ABI"
dev_android_create_default_avd "$DEV_ANDROID_SDK"
echo "Android SDK bereit unter $DEV_ANDROID_SDK"
"$DEV_ANDROID_SDK/platform-tools/adb.exe" version
)bash";

} // namespace

DeveloperMobileSetupScripts::DeveloperMobileSetupScripts(QString commandLineToolsDigest)
    : m_commandLineToolsDigest(std::move(commandLineToolsDigest))
{
}

QString DeveloperMobileSetupScripts::androidSdkBootstrapScript() const
{
    // Only 64 hex digits reach the script; anything else matches no archive.
    static const QRegularExpression hex(u"^[0-9a-f]{64}$"_s);
    // Trimming and lower-casing let a digest with stray whitespace or upper-case hex still match,
    // for example " ABC…(64 hex) \n" becomes "abc…".
    const QString digest = m_commandLineToolsDigest.trimmed().toLower();
    QString body = QString::fromUtf8(bootstrap);
    // A digest that fails the pattern is replaced by empty text, so no other text from the stored
    // digest reaches the script.
    body.replace(u"__DIGEST__"_s, hex.match(digest).hasMatch() ? digest : QString());
    // The placeholder sits between `--install \` and the system-image argument. The package lines
    // therefore have to end in a backslash for the command to continue.
    body.replace(u"__PACKAGES__"_s, androidSdkPackagesScript());
    // The helper scripts go ahead of the body so that whatever they define exists before the body
    // calls it. trimmed() drops the line feed that opens the raw string literal, along with any
    // trailing whitespace.
    return (windowsVerifySha256Function() + windowsUserEnvironmentFunctions() + body).trimmed();
}

QString DeveloperMobileSetupScripts::androidSdkPackagesScript()
{
    // "platform-tools" becomes `  "platform-tools" \`. The quotes keep the ';' in names such as
    // "build-tools;34.0.0" from ending the bash command. The join adds no final line feed, because
    // the template supplies one after the placeholder.
    QStringList lines;
    for (const char *package : packages)
        lines << u"  \""_s + QString::fromLatin1(package) + u"\" \\"_s;
    return lines.join(QLatin1Char('\n'));
}

} // namespace quorrel::workspace
