#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds a release, and makes in build-package/ the Debian package,
# the source release glumquill-<version>.tar.gz (the committed tree) and SHA256SUMS over both.
# The same commit gives the same bytes in any folder, under any umask, time zone or locale.
# Further arguments go to the configure step, e.g. -DGLUMQUILL_MAINTAINER="Name <address>".
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh package "$@"
out=$PWD/build-package
(cd "$out" && cpack --config CPackConfig.cmake)
setting() { sed -n "s/^set($1 \"\\(.*\\)\")\$/\\1/p" "$out/CPackConfig.cmake"; }
version=$(setting CPACK_PACKAGE_VERSION)
epoch=$(setting CPACK_GLUMQUILL_SOURCE_DATE_EPOCH)
deb=glumquill_${version}_$(dpkg --print-architecture).deb
released=("$deb")

if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ]; then
    # git archive stamps the commit's time and takes tar.umask from the user's settings: the
    # tree is packed again with the package's time, root as owner and modes from the umask 022.
    source=glumquill-$version
    git diff --quiet HEAD -- || echo "uncommitted changes are not in $source.tar.gz" >&2
    tree=$(mktemp -d)
    trap 'rm -rf "$tree"' EXIT
    git archive --format=tar --prefix="$source/" HEAD | tar -x -C "$tree"
    tar -C "$tree" --sort=name --format=gnu --mtime="@$epoch" --owner=0 --group=0 \
        --numeric-owner --mode=u=rwX,go=rX -cf - "$source" | gzip -9n > "$out/$source.tar.gz"
    released+=("$source.tar.gz")
else
    echo "not a git checkout: no source release" >&2
fi
cd "$out"
sha256sum "${released[@]}" > SHA256SUMS
for f in "${released[@]}" SHA256SUMS; do echo "$out/$f"; done
