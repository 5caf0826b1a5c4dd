#!/usr/bin/env bash
# The exit-destructors rule of scripts/clang-checks.sh alone: no constant with a destructor under src/
# of the build in BUILD_DIR is destroyed at exit (exceptions and reasons in scripts/clangchecks.py).
# Usage: scripts/exit-destructors.sh [BUILD_DIR [PATH...]]
set -euo pipefail
cd "$(dirname "$0")/.."
PYTHONPATH="$PWD/scripts" exec python3 -c 'import sys, clangchecks; sys.exit(clangchecks.run({"exit-destructors"}, sys.argv[1:]))' "$@"
