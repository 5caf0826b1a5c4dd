#!/usr/bin/env bash
# The main job from a fresh machine: install packages, build the demo, run it. The build is the
# test build's (scripts/build.sh), so scripts/test.sh afterwards only adds what the tests need.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh --target gamehost_demo
exec build/tools/demo/gamehost_demo "$@"
