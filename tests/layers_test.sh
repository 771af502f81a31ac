#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails for a source file that includes a header from above its own layer, naming the file, the
# line and the include. Every library sees the whole source tree, so only this stops a climb.
#   layers_test.sh SOURCE_DIR              checks the tree
#   layers_test.sh --self-test SOURCE_DIR  plants includes in copies of the tree: each climb
#                                          must be caught, each arrow let through
set -euo pipefail

# The arrows: each layer and the layers right below it. A layer may include its own headers,
# those below it, and through them theirs; nothing else of the tree. Tests and benchmarks stand
# above everything and are not checked; generated and system headers are no layer's.
declare -A below=(
    [platform/runtime]=""
    [platform/widgets]="platform/runtime"
    [generator]="platform/runtime"
    [commandline]="generator"
    [window]="generator platform/widgets"
    [glumquill.cpp]="commandline window"
)

# The layer that holds `path` (relative to the source folder), or nothing.
layer_of() {
    local layer
    for layer in "${!below[@]}"; do
        if [[ $1 == "$layer" || $1 == "$layer"/* ]]; then
            echo "$layer"
            return
        fi
    done
}

# `layer` and every layer it stands on, directly or through others.
reach() {
    local layer
    echo "$1"
    for layer in ${below[$1]}; do
        reach "$layer"
    done
}

check() {
    local root status=0 layer allowed file number include target to
    root=$(realpath "$1")
    for layer in "${!below[@]}"; do
        allowed=" $(reach "$layer" | sort -u | tr '\n' ' ')"
        while IFS= read -r file; do
            while IFS=: read -r number include; do
                # As the compiler looks: beside the file, then from the source folder.
                if [ -f "$(dirname "$file")/$include" ]; then
                    target=$(realpath --relative-to="$root" "$(dirname "$file")/$include")
                elif [ -f "$root/$include" ]; then
                    target=$(realpath --relative-to="$root" "$root/$include")
                else
                    continue
                fi
                to=$(layer_of "$target")
                if [[ -z $to || $allowed != *" $to "* ]]; then
                    echo "${file#"$root"/}:$number: #include \"$include\" climbs:" \
                         "$layer may include only${allowed% }"
                    status=1
                fi
            done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"][^>"]+[>"]' "$file" |
                     sed -E 's/^([0-9]+):[^<"]*[<"]([^>"]+)[>"].*/\1:\2/')
        done < <(find "$root/$layer" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
    done
    return $status
}

# Each case: a file, the include planted in it, and whether the arrows allow it.
self_test() {
    local root=$1 status=0 copy file include verdict layer output
    local cases=(
        "generator/poemrun.cpp commandline/commandline.h climbs"
        "generator/verseengine.h window/glumquillunit.h climbs"
        "generator/phrasetables.cpp platform/widgets/forms.h climbs"
        "generator/poemrun.h ../tests/generator_support.h climbs"
        "platform/runtime/clock.cpp generator/poemrun.h climbs"
        "platform/runtime/classes.h ../widgets/events.h climbs"
        "platform/widgets/forms.cpp window/glumquillunit.h climbs"
        "platform/widgets/stdctrls.h generator/verseengine.h climbs"
        "platform/widgets/dialogs.cpp commandline/commandline.h climbs"
        "window/saving.cpp commandline/commandline.h climbs"
        "commandline/commandline.cpp window/saving.h climbs"
        "window/saving.cpp platform/runtime/textfile.h allowed"
        "commandline/commandline.cpp platform/runtime/clock.h allowed"
        "glumquill.cpp platform/widgets/forms.h allowed"
    )
    for c in "" "${cases[@]}"; do
        read -r file include verdict <<< "$c"
        copy=$(mktemp -d)
        for layer in "${!below[@]}" tests; do
            mkdir -p "$copy/$(dirname "$layer")"
            cp -r "$root/$layer" "$copy/$layer"
        done
        [ -z "$c" ] || echo "#include \"$include\"" >> "$copy/$file"
        if output=$(check "$copy"); then
            if [ "$verdict" = climbs ]; then
                echo "not caught: $file including $include"
                status=1
            fi
        elif [ "$verdict" != climbs ]; then
            echo "caught wrongly (${c:-the tree as it is}):"
            echo "$output"
            status=1
        elif [[ $output != "$file:"*"#include \"$include\" climbs"* ]]; then
            echo "caught without naming $file and $include:"
            echo "$output"
            status=1
        fi
        rm -rf "$copy"
    done
    [ $status -ne 0 ] || echo "every climb caught, every arrow let through (${#cases[@]} cases)"
    return $status
}

if [ "${1-}" = --self-test ]; then
    self_test "$2"
else
    check "$1"
fi
