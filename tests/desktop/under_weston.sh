#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command on a Weston compositor of its own, with Qt's Wayland platform: headless, or
# with --input WIDTHxHEIGHT nested in an X server of its own (on_xvfb.sh), so that xdotool on
# that server (DISPLAY) types and clicks into the compositor, as a user would. That desktop has
# no panel, and a window at least as large as its screen stands at the corner.
# Usage: under_weston.sh [--input WIDTHxHEIGHT] command [arguments...]
set -euo pipefail
if [ "${1:-}" = --input ] && [ -z "${GLUMQUILL_UNDER_XVFB:-}" ]; then
    GLUMQUILL_UNDER_XVFB=1 exec "$(dirname "$0")/on_xvfb.sh" "$2" "$0" "$@"
fi
runtime=$(mktemp -d)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime
if [ "${1:-}" = --input ]; then
    size=$2
    shift 2
    printf '[shell]\npanel-position=none\n' > "$runtime/weston.ini"
    backend=(--config="$runtime/weston.ini" --backend=x11-backend.so --use-pixman
        --width="${size%x*}" --height="${size#*x}")
else
    unset DISPLAY
    backend=(--backend=headless-backend.so --width=1024 --height=768)
fi
weston "${backend[@]}" --socket=glumquill-test --idle-time=0 > "$runtime/weston.log" 2>&1 &
compositor=$!
trap 'kill "$compositor" 2> /dev/null || true; wait "$compositor" 2> /dev/null || true; rm -rf "$runtime"' EXIT
for _ in $(seq 600); do
    [ -S "$runtime/glumquill-test" ] && break
    sleep 0.05
done
[ -S "$runtime/glumquill-test" ] || { echo "weston did not start:"; cat "$runtime/weston.log"; exit 1; }
WAYLAND_DISPLAY=glumquill-test QT_QPA_PLATFORM=wayland "$@"
