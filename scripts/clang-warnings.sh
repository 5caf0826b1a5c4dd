#!/usr/bin/env bash
# The warnings rule of scripts/clang-checks.sh alone: every source under src/, tools/, fuzz/ and
# tests/ of the build in BUILD_DIR parses with clang under the build's warning options, as errors.
# Usage: scripts/clang-warnings.sh [BUILD_DIR [PATH...]]
set -euo pipefail
cd "$(dirname "$0")/.."
PYTHONPATH="$PWD/scripts" exec python3 -c 'import sys, clangchecks; sys.exit(clangchecks.run({"warnings"}, sys.argv[1:]))' "$@"
