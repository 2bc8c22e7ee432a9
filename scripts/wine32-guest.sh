#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a 32-bit Windows program of the build under Debian's 32-bit Wine (wine32:i386) in the
# emulated PC (scripts/emulated-pc.sh): this machine's kernel runs no 32-bit code, the guest's
# does. CTest calls it for every test program of the `windows-x86` preset
# (CMAKE_CROSSCOMPILING_EMULATOR); one guest serves the whole run (fixture `wine`).
# Usage: scripts/wine32-guest.sh BUILD PROGRAM [ARGS...]
#        scripts/wine32-guest.sh BUILD --script SCRIPT [ARGS...]
#        scripts/wine32-guest.sh BUILD --start | --stop
#   --script  runs a script of this machine in the guest instead, with the guest's Wine in
#             ZMR_WINE (for scripts/wine-run.sh) and its prefix in WINEPREFIX
#   --start   boots the guest, makes its Wine prefix and starts its display and its Wine
#             sessions (ZMR_WINE_SESSIONS of them, default 1)
#   --stop    ends them and the guest
# With ZMR_WINE_SESSION=N a program runs in Wine session N (default 1).
# The program runs in the current folder with the variables of the Wine and of the tests
# (WINE*, ZMR_WINE_SESSION, ZMR470_*, ZMR_TEST_*, LANG, LC_*, GTEST_*); its output and exit
# status come back.
#
# The guest has its own display (Xvfb with openbox, :99) and its own prefix (/root/wine32,
# WINEARCH=win32). `wineboot -i` takes minutes under emulation, so the prefix it makes is kept
# as one tar file in <build>/emulated-pc/server/cache/, named by the Wine package's version, and
# unpacked by the next runs. Nothing runs in that prefix itself: each Wine session N (a Wine
# server of its own, and so its own named objects) runs in /root/wine32.N, a copy-on-write view
# of it (an overlay mount), so that sessions cost no copy and no wineboot -i. Inside the guest
# this script is called again with --guest-*.
# ZMR_WINE32_TIMEOUT bounds one program (seconds, default 3600; CTest's own time-outs end it
# first).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
shift
epc=("$here/emulated-pc.sh" --build "$build")

base=/root/wine32
session=${ZMR_WINE_SESSION:-1}
[[ "$session" =~ ^[1-9][0-9]*$ ]] || { echo "wine32-guest: ZMR_WINE_SESSION is not a number" >&2; exit 2; }
export WINEPREFIX=$base.$session WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko prompts, and no debugger: a program that crashes ends at once (status 5)
# instead of waiting in the debugger until its time limit.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winedbg.exe=d}"
wine=/usr/lib/wine/wine
display=:99

case "${1:-}" in
  --start)
    [ -x "$wine" ] || { echo "wine32-guest: 32-bit Wine is missing (scripts/setup-deps.sh)" >&2; exit 1; }
    "${epc[@]}" --timeout 600 --memory 3072 --start
    EMULATED_PC_ENV=ZMR_WINE_SESSIONS exec "${epc[@]}" --timeout 1200 --in-server -- \
      "$0" "$build" --guest-start
    ;;
  --stop)
    "${epc[@]}" --timeout 120 --in-server -- "$0" "$build" --guest-stop || true
    exec "${epc[@]}" --stop
    ;;
  --guest-start)
    # In the guest: the display, then the prefix (from the cache, or made and put there), then
    # the sessions, side by side. All of them start before any program runs: once, a session
    # started beside the desktop tool in another, and the tool ended before its window showed.
    "$here/wine-display.sh" /run/wine-display start "$display"
    version=$(dpkg-query -W -f='${Version}' wine32:i386)
    cache=/share/cache/wine32-prefix-${version//[^A-Za-z0-9.+-]/_}.tar
    started=$(date +%s)
    if [ -f "$cache" ] && tar -C / -xf "$cache"; then
      echo "wine32-guest: prefix unpacked from the cache in $(($(date +%s) - started)) s"
    else
      rm -rf "$base"
      DISPLAY=$display WINEPREFIX=$base "$wine" wineboot -i </dev/null >/tmp/wineboot.log 2>&1 ||
        { cat /tmp/wineboot.log; exit 1; }
      WINEPREFIX=$base /usr/lib/wine/wineserver -w
      echo "wine32-guest: prefix made in $(($(date +%s) - started)) s"
      rm -f /share/cache/wine32-prefix-*.tar
      tar -C / -cf /tmp/prefix.tar "${base#/}" && cp /tmp/prefix.tar "$cache.tmp" &&
        mv "$cache.tmp" "$cache" && rm -f /tmp/prefix.tar
    fi
    touch "$base/.zmr-ready" # made: scripts/wine-run.sh serves it as it is
    sessions=${ZMR_WINE_SESSIONS:-1}
    [[ "$sessions" =~ ^[1-9][0-9]?$ ]] || { echo "wine32-guest: ZMR_WINE_SESSIONS is not 1-99" >&2; exit 2; }
    pids=()
    for ((n = 1; n <= sessions; n++)); do
      ZMR_WINE_SESSION=$n "$0" "$build" --guest-start-session &
      pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid"; done
    echo "wine32-guest: $sessions session(s) started"
    exit 0
    ;;
  --guest-start-session)
    # The session's view of the prefix (its changes in memory of its own), then its server and
    # the prefix's services, so that they do not hold a test's output open.
    changes=/run/wine32-session.$session
    mkdir -p "$changes" "$WINEPREFIX"
    mount -t tmpfs tmpfs "$changes"
    mkdir "$changes/upper" "$changes/work"
    mount -t overlay overlay \
      -o "lowerdir=$base,upperdir=$changes/upper,workdir=$changes/work" "$WINEPREFIX"
    export DISPLAY=$display
    /usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1 || true
    "$wine" wineboot </dev/null >/dev/null 2>&1 || true
    exit 0
    ;;
  --guest-stop)
    for prefix in "$base".*; do
      [ -d "$prefix" ] && WINEPREFIX=$prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
    done
    "$here/wine-display.sh" /run/wine-display stop
    exit 0
    ;;
  --guest-run)
    shift
    export DISPLAY=$display
    exec "$wine" "$@"
    ;;
  --guest-script)
    shift
    export DISPLAY=$display ZMR_WINE=$wine
    exec "$@"
    ;;
esac
run=--guest-run
if [ "${1:-}" = --script ]; then
  run=--guest-script
  shift
fi

# The variables a test gives its program; DISPLAY is the guest's own.
names=()
while IFS='=' read -r name _; do
  case "$name" in
    WINEPATH | WINEDEBUG | WINEDLLOVERRIDES | ZMR_WINE_SESSION | ZMR470_* | ZMR_TEST_* | LANG | LANGUAGE | LC_* | GTEST_*) names+=("$name") ;;
  esac
done < <(env)
EMULATED_PC_ENV="${names[*]}" exec "${epc[@]}" --timeout "${ZMR_WINE32_TIMEOUT:-3600}" \
  --in-server -- "$0" "$build" "$run" "$@"
