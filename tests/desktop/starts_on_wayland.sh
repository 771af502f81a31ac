#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Starts the program natively on Wayland (run it under under_weston.sh): it must show its
# window, keep running, and say nothing on stderr.
# Usage: starts_on_wayland.sh path/to/glumquill
set -euo pipefail
program=$1
# shellcheck source-path=SCRIPTDIR source=program_stays_up.sh
. "$(dirname "$0")/program_stays_up.sh"
work=$(mktemp -d)
trap 'stop_program; rm -rf "$work"' EXIT
mkdir -m 700 "$work/home"

# First with the protocol traced, to see the window: a top-level named Form1 with a picture.
# libwayland traces an object as interface@id up to 1.21 (Debian 12), as interface#id in 1.23
# (Debian 13).
HOME="$work/home" WAYLAND_DEBUG=client start_program "$work/trace" "$program"
shown=""
for _ in $(seq 100); do
    if grep -Eq 'xdg_toplevel[@#][0-9]+\.set_title\("Form1"\)' "$work/trace" &&
        grep -Eq 'wl_surface[@#][0-9]+\.attach\(wl_buffer[@#][0-9]+' "$work/trace"; then
        shown=yes
        break
    fi
    sleep 0.05
done
stop_program
[ -n "$shown" ] || { echo "no window titled Form1 with a buffer"; tail -20 "$work/trace"; exit 1; }
echo "shows a top-level window titled Form1"

# Then as users start it.
HOME="$work/home" start_program "$work/stderr" "$program"
program_stays_up 2
