#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds, and runs every test: once as built for use, then again
# with AddressSanitizer and UndefinedBehaviorSanitizer under clang, fuzzing included.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

scripts/build.sh
ctest --test-dir "${GLUMQUILL_BUILD_DIR:-build}" --output-on-failure -j"$(nproc)"

sanitize_dir=${GLUMQUILL_SANITIZE_DIR:-build-sanitize}
CC=clang CXX=clang++ GLUMQUILL_BUILD_DIR=$sanitize_dir scripts/build.sh \
    -DCMAKE_BUILD_TYPE=Debug -DGLUMQUILL_SANITIZE=ON -DGLUMQUILL_FUZZ=ON -DGLUMQUILL_BENCHMARKS=OFF
# The shipping checks ran above; the package would not be the one users get.
ctest --test-dir "$sanitize_dir" --output-on-failure -j"$(nproc)" -LE shipping
