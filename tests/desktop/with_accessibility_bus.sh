#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command on a session bus of its own, on which the accessibility bus's launcher
# (at-spi2-core) starts when asked, with Qt's accessibility on. Where there is no session bus to
# start, the command runs as it is, and its tests skip.
# Usage: with_accessibility_bus.sh command [arguments...]
set -euo pipefail
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
if ! command -v dbus-run-session > /dev/null; then
    exec "$@"
fi
exec dbus-run-session -- "$@"
