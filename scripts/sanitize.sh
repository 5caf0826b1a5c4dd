#!/usr/bin/env bash
# The whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-sanitize/ and run. Nothing recovers: the first finding ends the test that made it, and
# the run fails. Extra arguments go to ctest (-R <pattern> to run part of the suite).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGAMEHOST_TESTS=ON -DGAMEHOST_ASAN=ON >/dev/null
cmake --build build-sanitize --parallel "${GAMEHOST_JOBS:-$(nproc)}"
# Leaks are not looked for: objects the process keeps on purpose until exit would drown them.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
cd build-sanitize
ctest --output-on-failure --parallel "${GAMEHOST_JOBS:-$(nproc)}" --timeout 600 "$@"
