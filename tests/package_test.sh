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

# shellcheck source-path=SCRIPTDIR source=desktop/program_stays_up.sh
. "$(dirname "$0")/desktop/program_stays_up.sh"
work=$(mktemp -d)
trap 'stop_program; rm -rf "$work"' EXIT

cpack --config "$build_dir/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" ||
    { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/glumquill_*.deb)
dpkg-deb -x "$deb" "$work/root"
echo "package: $(basename "$deb"), depends: $(dpkg-deb -f "$deb" Depends)"

status=0
for f in usr/bin/glumquill \
         usr/share/applications/org.glumquill.Glumquill.desktop \
         usr/share/icons/hicolor/scalable/apps/org.glumquill.Glumquill.svg \
         usr/share/metainfo/org.glumquill.Glumquill.metainfo.xml \
         usr/share/man/man1/glumquill.1.gz \
         usr/share/doc/glumquill/copyright \
         usr/share/doc/glumquill/changelog.gz; do
    if [ -f "$work/root/$f" ]; then echo "ok: /$f"; else echo "MISSING: /$f"; status=1; fi
done
[ -x "$work/root/usr/bin/glumquill" ] || { echo "not executable"; status=1; }
depends=$(dpkg-deb -f "$deb" Depends)
echo "$depends" | grep -q 'libqt6widgets6' || { echo "no Qt dependency found"; status=1; }
echo "$depends" | grep -q 'qt6-qpa-plugins' && { echo "depends on qt6-qpa-plugins"; status=1; }
recommends=$(dpkg-deb -f "$deb" Recommends)
[ "$recommends" = "qt6-wayland, qt6-translations-l10n" ] ||
    { echo "recommends \"$recommends\", not qt6-wayland and qt6-translations-l10n"; status=1; }

# The version set in CMake reaches the program, the metainfo, the changelog and the package.
version=$(dpkg-deb -f "$deb" Version)
[ "$("$work/root/usr/bin/glumquill" --version)" = "glumquill $version" ] ||
    { echo "--version does not say $version"; status=1; }
grep -q "<release version=\"$version\"" "$work/root/usr/share/metainfo/org.glumquill.Glumquill.metainfo.xml" ||
    { echo "metainfo has no release $version"; status=1; }
zcat "$work/root/usr/share/doc/glumquill/changelog.gz" | head -1 | grep -q "($version)" ||
    { echo "changelog does not start with $version"; status=1; }
appstreamcli validate --no-net "$work/root/usr/share/metainfo/org.glumquill.Glumquill.metainfo.xml" ||
    status=1

# What a distribution's review sees: no error, no warning (info and pedantic tags are shown).
lintian --pedantic --display-info "$deb" 2>&1 | grep -v 'running with root privileges' |
    tee "$work/lintian" || true
grep -Eq '^[EW]: ' "$work/lintian" && { echo "lintian reports errors or warnings"; status=1; }
echo "lintian: $(grep -c '^[A-Z]: ' "$work/lintian" || true) tags"

mkdir -m 700 "$work/runtime" "$work/home"
HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb \
    start_program "$work/stderr" "$work/root/usr/bin/glumquill"
# The window, once it carries its class: GNOME and others match it to its desktop entry by that.
window="" class=""
for _ in $(seq 60); do
    window=$(xwininfo -root -tree 2>/dev/null | grep '"Form1"' || true)
    if [ -n "$window" ]; then
        class=$(xprop -id "$(echo "$window" | awk '{print $1}')" WM_CLASS 2>/dev/null |
            sed -n 's/.*, "\(.*\)"$/\1/p' || true)
        if [ -n "$class" ]; then break; fi
    fi
    sleep 0.1
done
if [ -z "$window" ]; then echo "no window"; status=1; else echo "window: $window"; fi
wanted=$(sed -n 's/^StartupWMClass=//p' "$work/root/usr/share/applications/org.glumquill.Glumquill.desktop")
if [ -n "$class" ] && [ "$class" = "$wanted" ]; then echo "WM_CLASS matches the desktop entry: $class"
else echo "WM_CLASS \"$class\" but StartupWMClass \"$wanted\""; status=1; fi
program_stays_up 1 || status=1
exit $status
