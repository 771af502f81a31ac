#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Configures and builds into build/ (or $GLUMQUILL_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${GLUMQUILL_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja "$@"
cmake --build "$build_dir"
