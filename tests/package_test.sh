#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package from the build tree, unpacks it into a throwaway folder, checks
# that everything lands where a desktop looks for it, and starts the unpacked program on an
# X server of its own: it must show its window, keep running, and say nothing on stderr.
set -euo pipefail
build_dir=$(cd "$1" && pwd)

if [ -z "${DISPLAY:-}" ]; then
    exec "$(dirname "$0")/desktop/on_xvfb.sh" 1024x768 "$0" "$@"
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
# The window's library is private to the program and built for one architecture: Debian wants it
# in /usr/lib/<triplet>/glumquill, not executable.
library=usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/glumquill/window.so
for f in usr/bin/glumquill "$library" \
         usr/share/applications/org.glumquill.Glumquill.desktop \
         usr/share/icons/hicolor/scalable/apps/org.glumquill.Glumquill.svg \
         usr/share/metainfo/org.glumquill.Glumquill.metainfo.xml \
         usr/share/man/man1/glumquill.1.gz \
         usr/share/doc/glumquill/copyright \
         usr/share/doc/glumquill/changelog.gz; do
    if [ -f "$work/root/$f" ]; then echo "ok: /$f"; else echo "MISSING: /$f"; status=1; fi
done
[ -x "$work/root/usr/bin/glumquill" ] || { echo "not executable"; status=1; }
[ "$(stat -c %a "$work/root/$library")" = 644 ] ||
    { echo "/$library has mode $(stat -c %a "$work/root/$library"), not 644"; status=1; }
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
"$(dirname "$0")/metainfo_validates.sh" \
    "$work/root/usr/share/metainfo/org.glumquill.Glumquill.metainfo.xml" \
    "$(dpkg-deb -f "$deb" Homepage)" || status=1

# The window's icon is an SVG, drawn by Qt's SVG plugins, which the library scan cannot see:
# whatever package holds them here must be a dependency that this version satisfies, since
# Recommends may be left out (apt --no-install-recommends).
for plugin in iconengines/libqsvgicon.so imageformats/libqsvg.so; do
    owner=$(dpkg -S "*/qt6/plugins/$plugin" 2>/dev/null | sed -n '1s/[:,].*//p')
    installed=$(dpkg-query -W -f='${Version}' "$owner" 2>/dev/null || true)
    satisfied=""
    IFS='|' read -ra alternatives <<< "$(echo "$depends" | tr ',' '\n' | grep -E "(^| )$owner( |$)")"
    for alternative in "${alternatives[@]}"; do
        read -r name relation version <<< "$(echo "$alternative" | tr -d '()')"
        [ "$name" = "$owner" ] || continue
        if [ -z "$relation" ] || dpkg --compare-versions "$installed" "$relation" "$version"; then
            satisfied=yes
        fi
    done
    if [ -n "$owner" ] && [ -n "$satisfied" ]; then echo "depends on $owner for $plugin"
    else echo "no dependency brings $plugin (held by \"$owner\" $installed)"; status=1; fi
done

# What a distribution's review sees: no error, no warning (info and pedantic tags are shown).
lintian --pedantic --display-info "$deb" 2>&1 | grep -v 'running with root privileges' |
    tee "$work/lintian" || true
grep -Eq '^[EW]: ' "$work/lintian" && { echo "lintian reports errors or warnings"; status=1; }
echo "lintian: $(grep -c '^[A-Z]: ' "$work/lintian" || true) tags"

mkdir -m 700 "$work/runtime" "$work/home"
# As a cron job or a minimal service would start it too: no locale set at all.
HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb \
    start_program "$work/stderr" env -u LANG -u LANGUAGE -u LC_ALL -u LC_CTYPE -u LC_MESSAGES \
    "$work/root/usr/bin/glumquill"
# The window, once it carries its class (GNOME and others match it to its desktop entry by that)
# and its icon (taskbars and window switchers show it).
window="" class="" icon=""
for _ in $(seq 60); do
    window=$(xwininfo -root -tree 2>/dev/null | grep '"Form1"' || true)
    if [ -n "$window" ]; then
        id=$(echo "$window" | awk '{print $1}')
        class=$(xprop -id "$id" WM_CLASS 2>/dev/null | sed -n 's/.*, "\(.*\)"$/\1/p' || true)
        icon=$(xprop -id "$id" _NET_WM_ICON 2>/dev/null | grep -o 'Icon ([0-9]* x [0-9]*)' |
            paste -sd ' ' || true)
        if [ -n "$class" ] && [ -n "$icon" ]; then break; fi
    fi
    sleep 0.1
done
if [ -z "$window" ]; then echo "no window"; status=1; else echo "window: $window"; fi
if [ -n "$icon" ]; then echo "_NET_WM_ICON: $icon"; else echo "the window has no icon"; status=1; fi
wanted=$(sed -n 's/^StartupWMClass=//p' "$work/root/usr/share/applications/org.glumquill.Glumquill.desktop")
if [ -n "$class" ] && [ "$class" = "$wanted" ]; then echo "WM_CLASS matches the desktop entry: $class"
else echo "WM_CLASS \"$class\" but StartupWMClass \"$wanted\""; status=1; fi
program_stays_up 1 || status=1
exit $status
