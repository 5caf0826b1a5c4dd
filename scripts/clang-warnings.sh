#!/usr/bin/env bash
# Fails when a source of the tree does not parse with clang, or draws a warning from it under the
# build's own warning options (-Wall -Wextra ..., as errors): a syntax-only clang pass over every
# source under src/, tools/, fuzz/ and tests/ of the build in BUILD_DIR (compile_commands.json,
# made with gcc); no objects are made. The bundled page engine keeps its own options (-w). Each
# failing source is named with clang's own lines (file:line:column: error: ...), then a summary
# lists the failing sources. Paths after BUILD_DIR (from the repository's root) check only the
# sources under them. GAMEHOST_JOBS sets how many run at once (default: one per core).
# Usage: scripts/clang-warnings.sh [BUILD_DIR [PATH...]]
set -euo pipefail
cd "$(dirname "$0")/.."
PYTHONPATH="$PWD/scripts" python3 - "$@" <<'PY'
import os, sys
import clangpass
commands, root, clang, jobs, only = clangpass.setup("clang-warnings", sys.argv[1:])
work = clangpass.sources(commands, root, ["src", "tools", "fuzz", "tests"], only, warnings=True)
if not work:
    sys.exit("clang-warnings: no source to check")
failing = []
for directory, source, code, stderr in clangpass.run_all(work, jobs, ["-ferror-limit=0"], clang):
    # Any diagnostic fails: the build's options make every warning an error.
    if code != 0 or " warning: " in stderr:
        failing.append(os.path.relpath(source, root))
        text = stderr.replace(root + "/", "")  # paths from the repository's root
        sys.stderr.write(text if text.endswith("\n") else text + "\n")
for source in failing:
    sys.stderr.write(f"clang-warnings: {source} does not parse cleanly with clang\n")
print(f"clang-warnings: {len(work)} sources checked, {len(failing)} failing")
sys.exit(1 if failing else 0)
PY
