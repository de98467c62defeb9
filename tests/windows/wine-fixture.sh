#!/usr/bin/env bash
# start <dir>: a private X server and a fresh wine prefix in <dir> for the Windows tests of one
# CTest run; stop <dir>: ends them. When wine cannot start, <dir>/skip says why and the tests
# skip with that reason.
set -uo pipefail
command=$1
dir=$2
mkdir -p "$dir"

stop() {
    if [[ -f "$dir/env" ]]; then
        (source "$dir/env" && timeout 20 wineserver -k) >/dev/null 2>&1
    fi
    if [[ -f "$dir/xvfb.pid" ]]; then
        kill "$(cat "$dir/xvfb.pid")" 2>/dev/null
        rm -f "$dir/xvfb.pid"
    fi
}

skip() {
    echo "$1" >"$dir/skip"
    echo "wine tests skipped: $1"
    exit 0
}

case $command in
stop)
    stop
    exit 0
    ;;
start)
    stop
    rm -rf "$dir/prefix" "$dir/skip" "$dir/env" "$dir/display"
    command -v wine >/dev/null || skip "wine is not installed"
    command -v Xvfb >/dev/null || skip "Xvfb is not installed"
    Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 &
    echo $! >"$dir/xvfb.pid"
    for _ in $(seq 1 100); do
        [[ -s "$dir/display" ]] && break
        sleep 0.1
    done
    [[ -s "$dir/display" ]] || skip "Xvfb did not start"
    cat >"$dir/env" <<ENV
export DISPLAY=:$(tr -d '[:space:]' <"$dir/display")
export WINEPREFIX="$dir/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
ENV
    source "$dir/env"
    timeout 300 wineboot -i >"$dir/wineboot.log" 2>&1 || skip "wineboot failed (see $dir/wineboot.log)"
    # One server for the whole run, so each test program starts quickly.
    wineserver -p
    echo "wine prefix ready in $dir/prefix on display $DISPLAY"
    ;;
*)
    echo "usage: $0 start|stop <dir>" >&2
    exit 2
    ;;
esac
