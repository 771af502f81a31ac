#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds, and runs every test: once as built for use, then again
# with AddressSanitizer and UndefinedBehaviorSanitizer under clang, fuzzing included (the
# shipping checks only in the first). Presets named as arguments run alone:
# `scripts/test.sh default` runs only the first.
set -euo pipefail
cd "$(dirname "$0")/.."
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(default sanitize)
scripts/install-deps.sh
for preset in "${presets[@]}"; do
    scripts/build.sh "$preset"
    ctest --preset "$preset" -j"$(nproc)"
done
