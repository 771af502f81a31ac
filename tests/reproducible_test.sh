#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the release twice with scripts/package.sh, one after the other, in folders of different
# names and depths, under different umasks, time zones and locales: first from these sources,
# then from that first source release, as a distribution rebuilds it. The .deb and the source
# release must be the same bytes; when they are not, names what differs: the ar members, the
# archives' listings and the unpacked files.
set -euo pipefail
source_dir=$(cd "$1" && pwd -P)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
as_tester=(-c user.name=test -c user.email=test@invalid)

# The tracked files as they stand, uncommitted changes included: git stash create makes a commit
# of them without touching the checkout. A source release (no git) is copied as it is.
commit=""
if [ "$(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null)" = "$source_dir" ]; then
    git -C "$source_dir" diff --quiet HEAD -- ||
        commit=$(git -C "$source_dir" "${as_tester[@]}" stash create)
    commit=${commit:-$(git -C "$source_dir" rev-parse HEAD)}
fi
copy_sources() {
    if [ -n "$commit" ]; then
        git clone -q --shared --no-checkout "$source_dir" "$1"
        git -C "$1" checkout -q --detach "$commit"
    else
        mkdir -p "$1"
        tar -C "$source_dir" --exclude='./build*' -cf - . | tar -C "$1" -xf -
    fi
}

# The first source release, in a repository of its own so that it makes its source release too.
unpack_release() {
    mkdir -p "$1"
    tar -xzf "$first"/glumquill-*.tar.gz -C "$1" --strip-components=1 --no-same-permissions \
        --warning=no-timestamp
    git -C "$1" init -q
    git -C "$1" add -A
    git -C "$1" "${as_tester[@]}" commit -qm "the source release"
}

# package LAYOUT DIR UMASK TZ LOCALE: the sources laid out in DIR under that umask, then the
# release in DIR/build-package.
package() {
    (umask "$3" && "$1" "$2")
    echo "packaging in $2 (umask $3, TZ=$4, LC_ALL=$5) after $1"
    (cd "$2" && umask "$3" && TZ=$4 LC_ALL=$5 scripts/package.sh) > "$2.log" 2>&1 ||
        { cat "$2.log"; exit 1; }
}

# Listings and checksums in one locale and time zone, so that only the archives differ.
export LC_ALL=C TZ=UTC

# unpack_tar ARCHIVE DIR: its listing in DIR.list, its files' sha256 in DIR.sums.
unpack_tar() {
    mkdir -p "$2"
    tar -tvf "$1" --full-time --numeric-owner > "$2.list"
    tar -xf "$1" -C "$2" --warning=no-timestamp
    (cd "$2" && find . -type f -print0 | sort -z | xargs -0r sha256sum) |
        sed "s|  \./|  ${1##*/}/|" > "$2.sums"
}

# explain FILE_A FILE_B: what differs between two releases of the same name.
explain() {
    local side file
    for side in a b; do
        file=$1; [ $side = b ] && file=$2
        mkdir -p "$work/x/$side"
        if [[ $file == *.deb ]]; then
            ar tvO "$file" > "$work/x/$side/ar.list"
            (cd "$work/x/$side" && ar x "$file" && sha256sum debian-binary > ar.sums)
            for member in "$work/x/$side"/*.tar*; do unpack_tar "$member" "$member.d"; done
        else
            unpack_tar "$file" "$work/x/$side/source"
        fi
    done
    (cd "$work/x/a" && for f in *.list; do
        diff -u --label "first/$f" --label "second/$f" "$f" "../b/$f" || true
    done)
    diff <(cd "$work/x/a" && cat ./*.sums) <(cd "$work/x/b" && cat ./*.sums) |
        sed -n 's/^[<>] [0-9a-f]*  /  file differs: /p' | sort -u
    rm -rf "$work/x"
}

first=$work/first/glumquill/build-package
second=$work/second/a/deeper/folder/glumquill-copy/build-package
package copy_sources "${first%/*}" 022 UTC C
layout=copy_sources
[ -z "$commit" ] || layout=unpack_release
locale=$(locale -a | grep -Evx 'C|C\.utf8|POSIX' | head -n 1 || true)
# Fourteen hours ahead of UTC, another day for most of it; no time zone data needed.
package $layout "${second%/*}" 077 '<+14>-14' "${locale:-C.UTF-8}"

status=0
grep -q '\.deb$' "$first/SHA256SUMS" || { echo "no .deb in SHA256SUMS"; status=1; }
[ -z "$commit" ] || grep -q '\.tar\.gz$' "$first/SHA256SUMS" ||
    { echo "no source release in SHA256SUMS"; status=1; }
while read -r sum name; do
    if cmp -s "$first/$name" "$second/$name"; then
        echo "same: $name $sum"
    else
        echo "DIFFERS: $name"
        explain "$first/$name" "$second/$name"
        status=1
    fi
done < "$first/SHA256SUMS"
exit $status
