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
build="${1:-build}"
shift || true
only=()
for path in "$@"; do only+=("$(realpath -m "$path")"); done
commands="$build/compile_commands.json"
clang="${CLANGXX:-clang++}"
[[ -f "$commands" ]] || { echo "exit-destructors: no $commands (configure the build first)" >&2; exit 2; }
command -v "$clang" >/dev/null || { echo "exit-destructors: no $clang" >&2; exit 2; }
# Constants allowed a destructor at exit, as "src/<path>:<name>  <reason>".
exceptions=(
)
python3 - "$commands" "$PWD" "$clang" "${GAMEHOST_JOBS:-$(nproc)}" "$(printf '%s\n' "${only[@]}")" \
  "${exceptions[@]}" <<'PY'
import json, os, re, shlex, subprocess, sys
from concurrent.futures import ThreadPoolExecutor
commands, root, clang, jobs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
only = [p for p in sys.argv[5].split("\n") if p]
exceptions = {}
for item in sys.argv[6:]:
    place = item.split()[0]
    path, _, name = place.partition(":")
    exceptions[(path, name)] = 0
seen, work = set(), []
for e in json.load(open(commands)):
    source = os.path.normpath(os.path.join(e["directory"], e["file"]))
    if not source.startswith(f"{root}/src/") or source in seen:
        continue
    if only and not any(source == p or source.startswith(p + "/") for p in only):
        continue
    seen.add(source)
    args = e["arguments"] if "arguments" in e else shlex.split(e["command"])
    # The compiler's own options that concern the file's meaning: includes, definitions, standard.
    keep, i = [], 1
    while i < len(args):
        a = args[i]
        if a in ("-I", "-D", "-isystem", "-include") and i + 1 < len(args):
            keep += [a, args[i + 1]]; i += 2; continue
        if a.startswith(("-I", "-D", "-std=", "-isystem")):
            keep.append(a)
        i += 1
    work.append((e["directory"], source, keep))
diagnostic = re.compile(r"^(.*?):(\d+):\d+: error: declaration requires an exit-time destructor")
def excepted(path, text):
    relative = os.path.relpath(path, root)
    for (place, name) in exceptions:
        if relative == place and re.search(rf"\b{re.escape(name)}\b", text):
            exceptions[(place, name)] += 1
            return True
    return False
def check(item):
    directory, source, keep = item
    run = subprocess.run([clang, "-fsyntax-only", "-ferror-limit=0", "-Wno-everything", "-Wexit-time-destructors",
                          "-Werror=exit-time-destructors",
                          *keep, source], cwd=directory, capture_output=True, text=True)
    if run.returncode == 0:
        return source, 0, ""
    # A thread's own objects (thread_local) go with their thread, not with the process.
    report = []
    for line in run.stderr.splitlines():
        m = diagnostic.match(line)
        if m:
            path = os.path.normpath(os.path.join(directory, m.group(1)))
            try:
                text = open(path).read().splitlines()[int(m.group(2)) - 1]
            except (OSError, IndexError):
                text = ""
            if "thread_local" not in text and not excepted(path, text):
                report.append(line)
        elif " error: " in line:
            report.append(line)
    return source, 1 if report else 0, "\n".join(report) + ("\n" if report else "")
failed = 0
with ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
    for source, code, err in pool.map(check, work):
        if code != 0:
            failed += 1
            sys.stderr.write(err)
# An exception that no longer matches anything is taken off the list.
stale = [] if only else [f"{place}:{name}" for (place, name), hits in exceptions.items() if hits == 0]
for place in stale:
    sys.stderr.write(f"exit-destructors: the exception {place} matches nothing; take it off the list\n")
print(f"exit-destructors: {len(work)} sources checked, {failed} with a constant destroyed at exit")
sys.exit(1 if failed or stale else 0)
PY
