# Shared by scripts/test and scripts/run.

QUORREL_PACKAGES=(
  build-essential cmake ninja-build ccache lld pkg-config git
  qt6-base-dev qt6-svg-dev libgl-dev qcoro-qt6-dev qtkeychain-qt6-dev nlohmann-json3-dev
  libicu-dev dbus gnome-keyring xvfb xauth libxcb1-dev qt6-translations-l10n unzip zip
  qt6-websockets-dev chromium x11vnc
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64
)

quorrel_install_packages() {
  local missing=()
  for package in "${QUORREL_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
      || missing+=("$package")
  done
  [[ ${#missing[@]} -eq 0 ]] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [[ $(id -u) -ne 0 ]] && sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Compiler cache entries keyed by paths relative to the checkout, so a fresh clone in another
# folder (CI) reuses what an earlier build compiled.
# The build folder is left out of the key too (debug information may then name the folder that
# compiled first).
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

# The browser VNC client the web desktop page carries, installed exactly as the lock file pins it;
# again whenever the lock file is newer than the installed packages. The build bundles it.
QUORREL_DESKTOP_CLIENT_DIR=tools/desktop-client

quorrel_install_desktop_client() {
  local dir=$QUORREL_DESKTOP_CLIENT_DIR
  if ! command -v npm >/dev/null; then
    local sudo=()
    [[ $(id -u) -ne 0 ]] && sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends npm
  fi
  if [[ ! -f "$dir/node_modules/.package-lock.json" \
        || "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" \
        || "$dir/package.json" -nt "$dir/node_modules/.package-lock.json" ]]; then
    echo "Installing the browser VNC client in $dir"
    (cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund)
  fi
}

quorrel_configure() {
  local dir=$1
  local generator=()
  [[ -f "$dir/CMakeCache.txt" ]] || generator=(-G Ninja)
  cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" \
    ${QUORREL_CMAKE_ARGS:-}
}

# The Windows tree (the Qt-free host and plug-ins, cross-built with mingw-w64) in <dir>; the
# product version is the one its tests read back from the version record.
quorrel_configure_win32() {
  local dir=$1
  local generator=()
  [[ -f "$dir/CMakeCache.txt" ]] || generator=(-G Ninja)
  cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" -DQUORREL_PRODUCT_VERSION=0.26.0+208
}
