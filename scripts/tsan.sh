#!/usr/bin/env bash
# The whole test suite built with ThreadSanitizer into build-tsan/ and run. The first data race
# or lock-order inversion ends the test that made it, and the run fails. Only races inside the
# third-party libraries named in scripts/tsan/suppressions.txt are let through. Extra arguments
# go to ctest (-R <pattern> to run part of the suite).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGAMEHOST_TESTS=ON -DGAMEHOST_TSAN=ON >/dev/null
cmake --build build-tsan --parallel "${GAMEHOST_JOBS:-$(nproc)}"
# No constant with a destructor where other threads read it (a syntax-only clang pass).
scripts/exit-destructors.sh build-tsan
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:history_size=4:suppressions=$PWD/scripts/tsan/suppressions.txt"
cd build-tsan
ctest --output-on-failure --parallel "${GAMEHOST_JOBS:-$(nproc)}" --timeout 900 "$@"
