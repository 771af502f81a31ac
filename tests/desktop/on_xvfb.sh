#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command on an X server of its own (Xvfb, screen WIDTHxHEIGHT at 24 bits), and stops
# the server after it. Xvfb takes a free display itself and names it through -displayfd, so
# two servers started at the same moment never reach for the same number, as `xvfb-run -a`
# can.
# Usage: on_xvfb.sh WIDTHxHEIGHT command [arguments...]
set -euo pipefail
size=$1
shift
dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3> "$dir/display" > "$dir/log" 2>&1 &
server=$!
trap 'kill "$server" 2> /dev/null || true; wait "$server" 2> /dev/null || true; rm -rf "$dir"' EXIT
# The number arrives, with its line end, once the server takes connections; a busy machine
# may take seconds.
for _ in $(seq 600); do
    [ "$(wc -l < "$dir/display")" -ge 1 ] && break
    kill -0 "$server" 2> /dev/null || break
    sleep 0.05
done
[ "$(wc -l < "$dir/display")" -ge 1 ] || { echo "Xvfb did not start:"; cat "$dir/log"; exit 1; }
export DISPLAY=:$(head -n 1 "$dir/display")
unset WAYLAND_DISPLAY
status=0
"$@" || status=$?
exit "$status"
