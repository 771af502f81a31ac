#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds, and runs every test: once as built for use, then again
# with AddressSanitizer and UndefinedBehaviorSanitizer under clang, fuzzing included (the
# shipping checks only in the first).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
for preset in default sanitize; do
    scripts/build.sh "$preset"
    ctest --preset "$preset" -j"$(nproc)"
done
