#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package from the build tree, unpacks it into a throwaway folder, checks
# that everything lands where a desktop looks for it, and starts the unpacked program on an
# X server of its own: it must show its window, keep running, and say nothing on stderr.
set -euo pipefail
build_dir=$(cd "$1" && pwd)

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

work=$(mktemp -d)
trap 'kill "${pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

cpack --config "$build_dir/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" ||
    { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/glumquill_*.deb)
dpkg-deb -x "$deb" "$work/root"
echo "package: $(basename "$deb"), depends: $(dpkg-deb -f "$deb" Depends)"

status=0
for f in usr/bin/glumquill \
         usr/share/applications/org.glumquill.Glumquill.desktop \
         usr/share/icons/hicolor/scalable/apps/org.glumquill.Glumquill.svg \
         usr/share/metainfo/org.glumquill.Glumquill.metainfo.xml; do
    if [ -f "$work/root/$f" ]; then echo "ok: /$f"; else echo "MISSING: /$f"; status=1; fi
done
[ -x "$work/root/usr/bin/glumquill" ] || { echo "not executable"; status=1; }
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || { echo "no Qt dependency found"; status=1; }

mkdir -m 700 "$work/runtime" "$work/home"
HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb \
    "$work/root/usr/bin/glumquill" 2> "$work/stderr" &
pid=$!
window=""
for _ in $(seq 50); do
    window=$(xwininfo -root -tree 2>/dev/null | grep '"Form1"' || true)
    [ -n "$window" ] && break
    sleep 0.1
done
sleep 1
if [ -z "$window" ]; then echo "no window"; status=1; else echo "window: $window"; fi
if kill -0 "$pid" 2>/dev/null; then echo "still running after a second"; else
    echo "ended early"; status=1; fi
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
if [ -s "$work/stderr" ]; then
    echo "stderr:"; cat "$work/stderr"; status=1
fi
exit $status
