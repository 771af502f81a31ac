#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that building, running and testing Glumquill need.
# Does nothing when they are all there already.
set -euo pipefail

# The SVG plugins, which draw the window's icon, have a package of their own from Qt 6.7 on
# (Debian 13); before that (Debian 12) libqt6svg6 holds them.
svg_plugins=qt6-svg-plugins
if grep -qx 'VERSION_CODENAME=bookworm' /etc/os-release; then svg_plugins=libqt6svg6; fi

packages=(
    cmake ninja-build g++ pkg-config git
    libgtest-dev libbenchmark-dev
    # What the command line's benchmark measures --print against, beside its own floor.
    fortune-mod
    # The sanitizer and fuzzing build; the run-time libraries of the release's own clang, and
    # its llvm-symbolizer, without which the sanitizers' reports name no functions and
    # LeakSanitizer cannot match its suppressions (Debian 13's clang comes without it).
    clang libclang-rt-dev llvm
    qt6-base-dev "$svg_plugins" libxcb1-dev
    # The toolkit's switch for accessibility that the text view's headless tests turn on.
    qt6-base-private-dev
    # Metric twins of the fonts the window's layout names.
    fonts-liberation
    # Packaging and its tests.
    dpkg-dev file appstream desktop-file-utils lintian man-db
    # Real desktops for the tests: X11 with a window manager, and Wayland; a keyboard layout
    # set, keys typed and another program reading the clipboard on X11.
    xvfb x11-utils openbox weston qt6-wayland x11-xkb-utils xdotool xclip
    # A session bus of a test's own, and the accessibility bus that a screen reader calls on.
    dbus-daemon at-spi2-core
    # Qt's own dialogs and buttons in the user's language, and a German locale to test that.
    qt6-translations-l10n locales
    # Small file systems that the saving tests fill up, and a second view of a folder (FUSE).
    e2fsprogs btrfs-progs xfsprogs bindfs
)

# The locales the tests run under, generated from /etc/locale.gen.
locales=(de_DE.UTF-8)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# locale -a spells them in lower case without the dash: de_DE.utf8.
missing_locales=()
for l in "${locales[@]}"; do
    locale -a 2>/dev/null | grep -qixF "${l/UTF-8/utf8}" || missing_locales+=("$l")
done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_locales[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

# Another package manager, a desktop's automatic updates say, may hold apt's locks for a
# while: wait for it, up to five minutes, instead of failing.
apt_get() {
    local log
    log=$(mktemp)
    for _ in $(seq 60); do
        local status=0
        "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
            apt-get -o DPkg::Lock::Timeout=300 "$@" 2> "$log" || status=$?
        cat "$log" >&2
        [ "$status" -eq 0 ] && { rm -f "$log"; return 0; }
        grep -q 'Could not get lock' "$log" || { rm -f "$log"; return "$status"; }
        echo "apt is busy with another program; trying again in 5 s"
        sleep 5
    done
    rm -f "$log"
    return 1
}

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    apt_get update -q
    apt_get install -y -q --no-install-recommends "${missing[@]}"
fi
if [ ${#missing_locales[@]} -gt 0 ]; then
    echo "Generating locales: ${missing_locales[*]}"
    for l in "${missing_locales[@]}"; do
        grep -qxF "$l UTF-8" /etc/locale.gen ||
            echo "$l UTF-8" | "${as_root[@]}" tee -a /etc/locale.gen > /dev/null
    done
    "${as_root[@]}" locale-gen
fi
