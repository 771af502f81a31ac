#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds a release, and makes the Debian package in build-package/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export GLUMQUILL_BUILD_DIR=${GLUMQUILL_PACKAGE_DIR:-build-package}
scripts/build.sh -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DGLUMQUILL_BENCHMARKS=OFF
cd "$GLUMQUILL_BUILD_DIR"
cpack --config CPackConfig.cmake
ls -1 "$PWD"/glumquill_*.deb
