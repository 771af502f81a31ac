#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command on a Weston compositor of its own, with Qt's Wayland platform: headless, or
# with --input WIDTHxHEIGHT nested in an X server of its own (Xvfb), so that xdotool on that
# server (DISPLAY) types and clicks into the compositor. Its desktop has no panel, and a window
# at least as large as its screen stands at the corner.
# Usage: under_weston.sh [--input WIDTHxHEIGHT] command [arguments...]
set -euo pipefail
runtime=$(mktemp -d)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2> /dev/null || true; wait "$p" 2> /dev/null || true; done; rm -rf "$runtime"' EXIT
if [ "${1:-}" = --input ]; then
    size=$2
    shift 2
    # -displayfd: the server takes a free display itself, with no race against another one.
    exec {fd}> "$runtime/display"
    Xvfb -displayfd "$fd" -screen 0 "${size}x24" -nolisten tcp > "$runtime/xvfb.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 600); do
        [ -s "$runtime/display" ] && break
        sleep 0.05
    done
    [ -s "$runtime/display" ] || { echo "Xvfb did not start:"; cat "$runtime/xvfb.log"; exit 1; }
    export DISPLAY=":$(head -n 1 "$runtime/display")"
    printf '[shell]\npanel-position=none\n' > "$runtime/weston.ini"
    backend=(--config="$runtime/weston.ini" --backend=x11-backend.so --use-pixman
        --width="${size%x*}" --height="${size#*x}")
else
    unset DISPLAY
    backend=(--backend=headless-backend.so --width=1024 --height=768)
fi
weston "${backend[@]}" --socket=glumquill-test --idle-time=0 > "$runtime/weston.log" 2>&1 &
pids=("$!" "${pids[@]}")
for _ in $(seq 600); do
    [ -S "$runtime/glumquill-test" ] && break
    sleep 0.05
done
[ -S "$runtime/glumquill-test" ] || { echo "weston did not start:"; cat "$runtime/weston.log"; exit 1; }
WAYLAND_DISPLAY=glumquill-test QT_QPA_PLATFORM=wayland "$@"
