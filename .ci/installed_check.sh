#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Run by .ci/run as root in a fresh Debian root: installs the package as `apt install
# --no-install-recommends` does, then starts the program on an X server of its own. Its window
# must carry its icon, and its standard error stay empty.
# Usage: installed_check.sh path/to/glumquill_*.deb, with tests/desktop/on_xvfb.sh beside it
set -euo pipefail

if [ -z "${DISPLAY:-}" ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q > /dev/null
    apt-get install -y -q --no-install-recommends "$1" > /var/log/glumquill-install.log ||
        { cat /var/log/glumquill-install.log; exit 1; }
    echo "installed without Recommends: $(dpkg-query -W -f='${Package} ${Version}' glumquill)," \
        "with $(dpkg-query -W -f='${Package}\n' | grep -E 'svg|qt6' | paste -sd ' ')"
    # The X server and the tools that look at the window come after, and bring no Qt.
    apt-get install -y -q --no-install-recommends xvfb x11-utils > /dev/null
    exec "$(dirname "$0")/on_xvfb.sh" 1024x768 "$0" "$@"
fi

mkdir -m 700 /tmp/runtime
XDG_RUNTIME_DIR=/tmp/runtime glumquill 2> /tmp/stderr &
pid=$!
window="" icon=""
for _ in $(seq 100); do
    window=$(xwininfo -root -tree | awk '/"Form1"/ {print $1; exit}')
    if [ -n "$window" ]; then
        icon=$(xprop -id "$window" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | paste -sd ' ')
        [ -z "$icon" ] || break
    fi
    sleep 0.1
done
sleep 1
running=no
kill "$pid" 2> /dev/null && running=yes
wait "$pid" 2> /dev/null || true
echo "window: ${window:-none}, _NET_WM_ICON: ${icon:-none}, still running: $running," \
    "stderr: $(wc -c < /tmp/stderr) bytes"
cat /tmp/stderr
[ -n "$icon" ] && [ "$running" = yes ] && [ ! -s /tmp/stderr ]
