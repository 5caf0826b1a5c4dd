#!/usr/bin/env bash
# Fails when a constant with a destructor can be reached from a thread other than the main one:
# clang's -Wexit-time-destructors, as an error, over the sources of the libraries whose code runs
# on the worker pool, the loading thread, the decode queues and the other service threads. Such
# a constant is destroyed by the exit while a thread may still read it; what must stay is held in
# core::NoDestructor. A syntax-only pass with the flags of the build in BUILD_DIR
# (compile_commands.json); no objects are made. Usage: scripts/exit-destructors.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
commands="$build/compile_commands.json"
clang="${CLANGXX:-clang++}"
[[ -f "$commands" ]] || { echo "exit-destructors: no $commands (configure the build first)" >&2; exit 2; }
command -v "$clang" >/dev/null || { echo "exit-destructors: no $clang" >&2; exit 2; }
# The folders and files whose code runs off the main thread (under src/), and the constants that
# code reads: the pay API and amounts, the input checks, the plugin manager.
places=(
  platform/core/ platform/dispatch/ platform/net/ platform/foundation/ platform/security/ platform/system/
  platform/tlslifetime/ platform/web/ platform/graphics/ image/ risk/ rpc/ dvid/ net/ payclient/ usercenter/pay/
  usercenter/account/net/ usercenter/account/session/InputChecks.cpp sdk/SPluginManager.cpp
)
pattern="$(printf '|%s' "${places[@]}")"
pattern="/src/(${pattern:1})"
python3 - "$commands" "$pattern" "$clang" "${GAMEHOST_JOBS:-$(nproc)}" <<'PY'
import json, re, shlex, subprocess, sys
from concurrent.futures import ThreadPoolExecutor
commands, pattern, clang, jobs = sys.argv[1], re.compile(sys.argv[2]), sys.argv[3], int(sys.argv[4])
entries = [e for e in json.load(open(commands)) if pattern.search(e["file"])]
seen, work = set(), []
for e in entries:
    if e["file"] in seen:
        continue
    seen.add(e["file"])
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
    work.append((e["directory"], e["file"], keep))
diagnostic = re.compile(r"^(.*?):(\d+):\d+: error: declaration requires an exit-time destructor")
def check(item):
    directory, source, keep = item
    run = subprocess.run([clang, "-fsyntax-only", "-Wno-everything", "-Wexit-time-destructors", "-Werror=exit-time-destructors",
                          *keep, source], cwd=directory, capture_output=True, text=True)
    if run.returncode == 0:
        return source, 0, ""
    # A thread's own objects (thread_local) go with their thread, not with the process.
    report, other = [], False
    for line in run.stderr.splitlines():
        m = diagnostic.match(line)
        if m:
            try:
                text = open(m.group(1) if m.group(1).startswith("/") else f"{directory}/{m.group(1)}").read().splitlines()[int(m.group(2)) - 1]
            except (OSError, IndexError):
                text = ""
            if "thread_local" not in text:
                report.append(line)
        elif " error: " in line:
            other = True
            report.append(line)
    return source, 1 if report else 0, "\n".join(report) + ("\n" if report else "")
failed = 0
with ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
    for source, code, err in pool.map(check, work):
        if code != 0:
            failed += 1
            sys.stderr.write(err)
        elif err:
            sys.stderr.write(err)
print(f"exit-destructors: {len(work)} sources checked, {failed} with a constant destroyed at exit")
sys.exit(1 if failed else 0)
PY
