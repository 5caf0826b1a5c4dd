#!/usr/bin/env bash
# The clang rules of the tree in one syntax-only parse of each source of the build in BUILD_DIR
# (compile_commands.json, made with gcc): every source under src/, tools/, fuzz/ and tests/ parses
# with clang and draws no warning under the build's own warning options, as errors; and no constant
# under src/ is destroyed at exit (see scripts/clangchecks.py for both rules and the exceptions).
# Each finding is named with clang's own lines (file:line:column: ...), then a summary line a rule.
# Paths after BUILD_DIR (from the repository's root) check only the sources under them.
# GAMEHOST_JOBS sets how many run at once (default: one per core).
# Usage: scripts/clang-checks.sh [BUILD_DIR [PATH...]]
set -euo pipefail
cd "$(dirname "$0")/.."
PYTHONPATH="$PWD/scripts" exec python3 -c 'import sys, clangchecks; sys.exit(clangchecks.run({"warnings", "exit-destructors"}, sys.argv[1:]))' "$@"
