#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds a release, and makes the Debian package in build-package/.
# Further arguments go to the configure step, e.g. -DGLUMQUILL_MAINTAINER="Name <address>".
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh package "$@"
cd build-package
cpack --config CPackConfig.cmake
ls -1 "$PWD"/glumquill_*.deb
