# The tree's two clang rules, checked in one syntax-only parse of each source (scripts/clangpass.py
# runs clang; no objects are made):
# - warnings: every source under src/, tools/, fuzz/ and tests/ parses with clang and draws no
#   warning under the build's own warning options (-Wall -Wextra ..., as errors). The bundled page
#   engine keeps its own options (-w).
# - exit-destructors: no constant with a destructor under src/ is destroyed at exit (clang's
#   -Wexit-time-destructors). The exit runs static destructors while a worker, the loading thread, a
#   decode queue or another service thread may still read such a constant; what must stay is held in
#   core::NoDestructor, made constexpr, or kept as a function-local constant that is never destroyed
#   (a reference to one made with new). A thread's own objects (thread_local) go with their thread.
#   The few constants let through are named in EXCEPTIONS, each with its reason.
# Used by scripts/clang-checks.sh (both rules), scripts/clang-warnings.sh and
# scripts/exit-destructors.sh (one rule each).
import os
import re
import shutil
import sys
import tempfile

import clangpass

# Constants allowed a destructor at exit, as ("src/<path>", "<name>", "<reason>").
EXCEPTIONS = [
]

WARNING_FOLDERS = ["src", "tools", "fuzz", "tests"]
EXIT_FOLDERS = ["src"]
EXIT_LINE = re.compile(r"^(.*?):(\d+):\d+: (?:warning|error): declaration requires an exit-time destructor")


def _under(source, root, folders):
    return any(source.startswith(f"{root}/{folder}/") for folder in folders)


class ExitRule:
    """Sorts clang's exit-time destructor lines into findings and lines let through."""

    def __init__(self, root):
        self.root = root
        self.hits = {(path, name): 0 for path, name, _ in EXCEPTIONS}

    def _excepted(self, path, text):
        relative = os.path.relpath(path, self.root)
        for (place, name) in self.hits:
            if relative == place and re.search(rf"\b{re.escape(name)}\b", text):
                self.hits[(place, name)] += 1
                return True
        return False

    def findings(self, directory, lines):
        found = []
        for line in lines:
            m = EXIT_LINE.match(line)
            path = os.path.normpath(os.path.join(directory, m.group(1)))
            try:
                text = open(path).read().splitlines()[int(m.group(2)) - 1]
            except (OSError, IndexError):
                text = ""
            if "thread_local" not in text and not self._excepted(path, text):
                found.append(line)
        return found

    def stale(self):
        return [f"{place}:{name}" for (place, name), hits in self.hits.items() if hits == 0]


def run(rules, argv):
    """Checks `rules` (a set of "warnings", "exit-destructors") over the build named in argv
    ([BUILD_DIR [PATH...]]); prints each finding and a summary line a rule; returns the exit status."""
    name = "clang-checks" if len(rules) > 1 else next(iter(rules))
    commands, root, clang, jobs, only = clangpass.setup(name, argv)
    warnings = "warnings" in rules
    exits = "exit-destructors" in rules
    folders = (WARNING_FOLDERS if warnings else []) + (EXIT_FOLDERS if exits and not warnings else [])
    work = clangpass.sources(commands, root, folders, only, warnings=warnings)
    if not work:
        sys.exit(f"{name}: no source to check")
    # Each source carries the options of the rules that apply to it.
    exit_options = ["-Wexit-time-destructors", "-Wno-error=exit-time-destructors"]
    items = []
    for directory, source, keep in work:
        extra = ["-ferror-limit=0"]
        if not warnings:
            extra += ["-Wno-everything"]
        if exits and _under(source, root, EXIT_FOLDERS):
            extra += exit_options
        items.append((directory, source, keep + extra))
    folder = tempfile.mkdtemp(prefix="clang-checks.")
    try:
        items = clangpass.precompile(items, root, clang, folder, jobs)
        return _check(name, root, clang, jobs, only, warnings, exits, work, items)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def _check(name, root, clang, jobs, only, warnings, exits, work, items):
    rule = ExitRule(root)
    failing, exit_sources, exit_checked = [], 0, 0
    for directory, source, code, stderr in clangpass.run_all(items, jobs, [], clang):
        lines = stderr.splitlines()
        exit_lines = [line for line in lines if EXIT_LINE.match(line)]
        if exits and _under(source, root, EXIT_FOLDERS):
            exit_checked += 1
            found = rule.findings(directory, exit_lines)
            if found:
                exit_sources += 1
                sys.stderr.write("\n".join(found) + "\n")
        rest = [line for line in lines if not EXIT_LINE.match(line)]
        # Any other diagnostic fails: the build's options make every warning an error. In the exit
        # rule alone only a source clang cannot parse fails.
        broken = code != 0 or (warnings and any(" warning: " in line for line in rest))
        if broken:
            failing.append(os.path.relpath(source, root))
            text = "\n".join(rest).replace(root + "/", "")  # paths from the repository's root
            sys.stderr.write(text + "\n")
    for source in failing:
        sys.stderr.write(f"{name}: {source} does not parse cleanly with clang\n")
    # An exception that no longer matches anything is taken off the list.
    stale = [] if only or not exits else rule.stale()
    for place in stale:
        sys.stderr.write(f"exit-destructors: the exception {place} matches nothing; take it off the list\n")
    if warnings:
        print(f"clang-warnings: {len(work)} sources checked, {len(failing)} failing")
    if exits:
        print(f"exit-destructors: {exit_checked} sources checked, {exit_sources} with a constant destroyed at exit")
    return 1 if failing or exit_sources or stale else 0
