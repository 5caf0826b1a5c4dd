#!/usr/bin/env bash
# The main job from a fresh machine: install packages, build, run the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh -DGAMEHOST_TESTS=OFF
exec build/tools/demo/gamehost_demo "$@"
