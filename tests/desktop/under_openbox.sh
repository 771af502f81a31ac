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
state=$(mktemp -d)
ready=$state/ready
# openbox runs its start-up command once it manages windows; one mapped before that is not
# given the focus. A busy machine may take seconds.
openbox --sm-disable --startup "touch $ready" > /dev/null 2>&1 &
wm=$!
trap 'kill "$wm" 2> /dev/null || true; rm -rf "$state"' EXIT
for _ in $(seq 600); do
    [ -e "$ready" ] && break
    kill -0 "$wm" 2> /dev/null || break
    sleep 0.05
done
[ -e "$ready" ] || { echo "openbox did not start"; exit 1; }
QT_QPA_PLATFORM=xcb "$@"
