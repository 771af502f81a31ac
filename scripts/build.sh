#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Configures and builds one of the builds in CMakePresets.json: default (build/), sanitize
# (build-sanitize/) or package (build-package/). Further arguments go to the configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=default
if [ $# -gt 0 ] && [[ $1 != -* ]]; then
    preset=$1
    shift
fi
cmake --preset "$preset" "$@"
cmake --build --preset "$preset"
