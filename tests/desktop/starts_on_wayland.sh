#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Starts the program natively on Wayland (run it under under_weston.sh): it must show its
# window, keep running, and say nothing on stderr.
# Usage: starts_on_wayland.sh path/to/glumquill
set -euo pipefail
program=$1
work=$(mktemp -d)
trap 'kill "${pid:-}" 2> /dev/null || true; rm -rf "$work"' EXIT
mkdir -m 700 "$work/home"

# First with the protocol traced, to see the window: a top-level named Form1 with a picture.
HOME="$work/home" WAYLAND_DEBUG=client "$program" 2> "$work/trace" &
pid=$!
shown=""
for _ in $(seq 100); do
    if grep -Eq 'xdg_toplevel@[0-9]+\.set_title\("Form1"\)' "$work/trace" &&
        grep -Eq 'wl_surface@[0-9]+\.attach\(wl_buffer@[0-9]+' "$work/trace"; then
        shown=yes
        break
    fi
    sleep 0.05
done
kill "$pid" 2> /dev/null || true
wait "$pid" 2> /dev/null || true
[ -n "$shown" ] || { echo "no window titled Form1 with a buffer"; tail -20 "$work/trace"; exit 1; }
echo "shows a top-level window titled Form1"

# Then as users start it.
HOME="$work/home" "$program" 2> "$work/stderr" &
pid=$!
sleep 2
kill -0 "$pid" 2> /dev/null || { echo "ended early"; cat "$work/stderr"; exit 1; }
kill "$pid"
wait "$pid" 2> /dev/null || true
if [ -s "$work/stderr" ]; then echo "stderr:"; cat "$work/stderr"; exit 1; fi
echo "still running after 2 s, nothing on stderr"
