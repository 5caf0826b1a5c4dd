#!/usr/bin/env bash
# The main job from a fresh machine: install packages, build the demo, run it. The build is the
# test build's (scripts/build.sh), so scripts/test.sh afterwards only adds what the tests need.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# Said before the build starts, since a first build is long and prints only its steps.
echo "run: building the demo; the first build on a machine takes about 12 minutes on two cores, less on more (measured cold, without the compiler cache); a later one takes seconds"
scripts/build.sh --target gamehost_demo
exec build/tools/demo/gamehost_demo "$@"
