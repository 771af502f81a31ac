#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command on an X server of its own (Xvfb, screen WIDTHxHEIGHT) under the openbox
# window manager, with Qt's X11 platform.
# Usage: under_openbox.sh WIDTHxHEIGHT command [arguments...]
set -euo pipefail
if [ -z "${GLUMQUILL_UNDER_XVFB:-}" ]; then
    GLUMQUILL_UNDER_XVFB=1 exec "$(dirname "$0")/on_xvfb.sh" "$1" "$0" "$@"
fi
shift
openbox --sm-disable > /dev/null 2>&1 &
wm=$!
trap 'kill "$wm" 2> /dev/null || true' EXIT
# openbox announces itself on the root window once it manages windows; a busy machine may
# take seconds.
for _ in $(seq 600); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q 'window id' && break
    sleep 0.05
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || { echo "openbox did not start"; exit 1; }
QT_QPA_PLATFORM=xcb "$@"
