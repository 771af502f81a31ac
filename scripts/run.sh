#!/usr/bin/env bash
# Installs what is missing, builds, and starts Glumquill.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
echo "The window is not built yet; the verse generator builds and its tests run with scripts/test.sh."
