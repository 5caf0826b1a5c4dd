# The sources of a configured build as a syntax-only clang pass sees them: each source under the
# chosen folders with the options of its compile command that concern its meaning (includes,
# definitions, language standard, sanitizer features, and the warning options when asked), run on
# a pool of processes. Used by scripts/exit-destructors.sh and scripts/clang-warnings.sh.
import json
import re
import os
import shlex
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor


def setup(name, argv):
    """The pass's arguments, [BUILD_DIR [PATH...]] run from the repository's root: (compile
    commands, root, clang, jobs, absolute paths to keep to). Ends the script (status 2) when the
    build is not configured or clang is missing."""
    root = os.getcwd()
    build = argv[0] if argv else "build"
    only = [os.path.realpath(p) for p in argv[1:]]
    commands = os.path.join(build, "compile_commands.json")
    clang = os.environ.get("CLANGXX", "clang++")
    if not os.path.isfile(commands):
        print(f"{name}: no {commands} (configure the build first)", file=sys.stderr)
        sys.exit(2)
    if not shutil.which(clang):
        print(f"{name}: no {clang}", file=sys.stderr)
        sys.exit(2)
    # The cores this process may run on (taskset pins CI-like runs), not all the machine has.
    jobs = int(os.environ.get("GAMEHOST_JOBS") or len(os.sched_getaffinity(0)) or 1)
    return commands, root, clang, jobs, only


# A unity build's batch: a generated source that includes a few of a folder's sources by their path
# below src/ (cmake/Helpers.cmake writes them).
UNITY_BATCH = re.compile(r"/batches/[A-Za-z0-9_]+_[0-9]+\.cpp$")
UNITY_MEMBER = re.compile(r'^#include "(.+)"$')

# Sources the build compiles only inside a batch: no gcc compile reads them alone, so they go
# without a precompiled header here and must include each header they use.
BATCHED = set()


def _members(batch, root):
    """The sources a unity batch includes, in order, as absolute paths."""
    with open(batch) as text:
        return [os.path.join(root, "src", m.group(1))
                for m in map(UNITY_MEMBER.match, text.read().splitlines()) if m]


def sources(commands, root, folders, only=(), warnings=False):
    """(directory, source, options) for every distinct compile of a source under root/<folder>/
    (and under one of `only`, absolute paths, when given). A unity batch stands for each source it
    includes, parsed alone with the batch's options."""
    seen, work = set(), []
    for e in json.load(open(commands)):
        source = os.path.normpath(os.path.join(e["directory"], e["file"]))
        if UNITY_BATCH.search(source):
            members = [os.path.normpath(m) for m in _members(source, root)]
            BATCHED.update(members)
            entries = [dict(e, file=m) for m in members]
        else:
            entries = [dict(e, file=source)]
        for entry in entries:
            _add(entry, root, folders, only, warnings, seen, work)
    return work


def _add(e, root, folders, only, warnings, seen, work):
    """Adds one compile of one source to `work` when it is in scope and not there yet."""
    source = e["file"]
    if not any(source.startswith(f"{root}/{folder}/") for folder in folders):
        return
    if only and not any(source == p or source.startswith(p + "/") for p in only):
        return
    args = e["arguments"] if "arguments" in e else shlex.split(e["command"])
    keep, i = [], 1
    while i < len(args):
        a = args[i]
        if a in ("-I", "-D", "-isystem", "-include") and i + 1 < len(args):
            keep += [a, args[i + 1]]
            i += 2
            continue
        if a.startswith(("-I", "-D", "-std=", "-isystem", "-fsanitize")):
            keep.append(a)
        elif warnings and (a.startswith("-W") and not a.startswith("-Wl,") or a == "-w"):
            keep.append(a)
        i += 1
    # A source built twice with the same meaning (one file in two targets) is looked at once.
    key = (source, tuple(keep))
    if key in seen:
        return
    seen.add(key)
    work.append((e["directory"], source, keep))


# Standard headers nearly every source includes, and for tests the test framework: parsed once a
# group of sources that share their options, as a precompiled header, instead of once a source.
# System headers only, so a source still has to include what it uses (the gcc build, which has no
# precompiled header, fails otherwise), and no diagnostic of the tree's own code can hide in it. None
# that brings in std::quoted (<filesystem> does): found by argument lookup, it takes the place of the
# tree's own quoted().
PRECOMPILED = ["algorithm", "atomic", "chrono", "cmath", "condition_variable", "cstddef", "cstdint", "cstdio",
               "cstdlib", "cstring", "deque", "fstream", "functional", "limits", "map", "memory",
               "mutex", "optional", "set", "string", "string_view", "thread", "unordered_map", "utility",
               "variant", "vector"]
PRECOMPILED_TESTS = ["gmock/gmock.h", "gtest/gtest.h"]
# A group smaller than this parses its headers fewer times than making the header would cost.
PRECOMPILED_GROUP = 4


def precompile(work, root, clang, folder, jobs):
    """The items of `work` with a precompiled header added to their options where a group of at least
    PRECOMPILED_GROUP C++ sources shares the options that must match one (definitions, standard,
    sanitizers). Each header is made in `folder`; a group whose header clang cannot make goes without."""
    groups = {}
    for item in work:
        directory, source, keep = item
        if source.endswith(".c") or source in BATCHED:
            continue
        key = tuple(sorted(a for a in keep if a.startswith(("-D", "-std=", "-fsanitize"))))
        tests = source.startswith(f"{root}/tests/")
        groups.setdefault((key, tests), []).append(item)
    made = {}

    def make(index, key, tests):
        header = os.path.join(folder, f"group{index}.h")
        with open(header, "w") as out:
            for name in PRECOMPILED + (PRECOMPILED_TESTS if tests else []):
                out.write(f"#include <{name}>\n")
        pch = header + ".pch"
        run = subprocess.run([clang, "-x", "c++-header", *key, header, "-o", pch], capture_output=True, text=True)
        return pch if run.returncode == 0 else None

    wanted = [(i, key, tests) for i, ((key, tests), items) in enumerate(groups.items())
              if len(items) >= PRECOMPILED_GROUP]
    with ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        for (i, key, tests), pch in zip(wanted, pool.map(lambda w: make(*w), wanted)):
            made[(key, tests)] = pch
    header_of = {}
    for (key, tests), items in groups.items():
        for item in items:
            header_of[id(item)] = made.get((key, tests))
    return [(d, src, keep + ["-include-pch", header_of[id(item)]]) if header_of.get(id(item)) else item
            for item in work for d, src, keep in [item]]


def compiler(source, clang):
    """clang for C sources, the given C++ clang for the rest."""
    if source.endswith(".c"):
        return clang[:-2] if clang.endswith("++") else clang
    return clang


def run_all(work, jobs, options, clang):
    """Runs clang -fsyntax-only with `options` added on every item, `jobs` at once; yields
    (directory, source, return code, stderr) in the order of `work`."""
    def one(item):
        directory, source, keep = item
        run = subprocess.run([compiler(source, clang), "-fsyntax-only", *options, *keep, source], cwd=directory,
                             capture_output=True, text=True)
        return directory, source, run.returncode, run.stderr
    with ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        yield from pool.map(one, work)
