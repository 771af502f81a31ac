#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command on a headless Weston compositor of its own, with Qt's Wayland platform.
# Usage: under_weston.sh command [arguments...]
set -euo pipefail
runtime=$(mktemp -d)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime
weston --backend=headless-backend.so --socket=glumquill-test --width=1024 --height=768 \
    --idle-time=0 > "$runtime/weston.log" 2>&1 &
compositor=$!
trap 'kill "$compositor" 2> /dev/null || true; wait "$compositor" 2> /dev/null || true; rm -rf "$runtime"' EXIT
for _ in $(seq 600); do
    [ -S "$runtime/glumquill-test" ] && break
    sleep 0.05
done
[ -S "$runtime/glumquill-test" ] || { echo "weston did not start:"; cat "$runtime/weston.log"; exit 1; }
unset DISPLAY
WAYLAND_DISPLAY=glumquill-test QT_QPA_PLATFORM=wayland "$@"
