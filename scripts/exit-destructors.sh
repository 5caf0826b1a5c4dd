#!/usr/bin/env bash
# Fails when a constant with a destructor is destroyed at exit: clang's -Wexit-time-destructors,
# as an error, over every source under src/. The exit runs static destructors while a worker, the
# loading thread, a decode queue or another service thread may still read such a constant; what
# must stay is held in core::NoDestructor, made constexpr, or kept as a function-local constant
# that is never destroyed (a reference to one made with new). The few constants let through are
# named in `exceptions` below, each with its reason. A syntax-only pass with the flags of the
# build in BUILD_DIR (compile_commands.json); no objects are made. Paths after BUILD_DIR (from the
# repository's root) check only the sources under them, a quick look at the files one works on.
# Usage: scripts/exit-destructors.sh [BUILD_DIR [PATH...]]
set -euo pipefail
cd "$(dirname "$0")/.."
# Constants allowed a destructor at exit, as "src/<path>:<name>  <reason>".
exceptions=(
)
EXIT_DESTRUCTOR_EXCEPTIONS="$(printf '%s\n' "${exceptions[@]}")" PYTHONPATH="$PWD/scripts" python3 - "$@" <<'PY'
import os, re, sys
import clangpass
commands, root, clang, jobs, only = clangpass.setup("exit-destructors", sys.argv[1:])
exceptions = {}
for item in os.environ["EXIT_DESTRUCTOR_EXCEPTIONS"].split("\n"):
    if not item.strip():
        continue
    place = item.split()[0]
    path, _, name = place.partition(":")
    exceptions[(path, name)] = 0
work = clangpass.sources(commands, root, ["src"], only)
diagnostic = re.compile(r"^(.*?):(\d+):\d+: error: declaration requires an exit-time destructor")
def excepted(path, text):
    relative = os.path.relpath(path, root)
    for (place, name) in exceptions:
        if relative == place and re.search(rf"\b{re.escape(name)}\b", text):
            exceptions[(place, name)] += 1
            return True
    return False
def report(directory, stderr):
    # A thread's own objects (thread_local) go with their thread, not with the process.
    lines = []
    for line in stderr.splitlines():
        m = diagnostic.match(line)
        if m:
            path = os.path.normpath(os.path.join(directory, m.group(1)))
            try:
                text = open(path).read().splitlines()[int(m.group(2)) - 1]
            except (OSError, IndexError):
                text = ""
            if "thread_local" not in text and not excepted(path, text):
                lines.append(line)
        elif " error: " in line:
            lines.append(line)
    return lines
failed = 0
options = ["-ferror-limit=0", "-Wno-everything", "-Wexit-time-destructors", "-Werror=exit-time-destructors"]
for directory, source, code, stderr in clangpass.run_all(work, jobs, options, clang):
    lines = report(directory, stderr) if code != 0 else []
    if lines:
        failed += 1
        sys.stderr.write("\n".join(lines) + "\n")
# An exception that no longer matches anything is taken off the list.
stale = [] if only else [f"{place}:{name}" for (place, name), hits in exceptions.items() if hits == 0]
for place in stale:
    sys.stderr.write(f"exit-destructors: the exception {place} matches nothing; take it off the list\n")
print(f"exit-destructors: {len(work)} sources checked, {failed} with a constant destroyed at exit")
sys.exit(1 if failed or stale else 0)
PY
