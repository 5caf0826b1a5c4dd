#!/usr/bin/env bash
# Configures build/ with the options every README command shares (the test suite, warnings as
# errors; Ninja, ccache when present) and builds it: all of it, only the targets named with --target
# (scripts/run.sh builds the demo this way, so the tests later reuse its objects), or nothing with
# --configure-only. Other arguments go to CMake; GAMEHOST_JOBS sets how many compile jobs run at once
# (default: one per core).
# Usage: scripts/build.sh [--configure-only] [--target TARGET]... [-DOPTION=VALUE]...
set -euo pipefail
cd "$(dirname "$0")/.."
targets=() options=() configure_only=0
while (($#)); do
  case "$1" in
    --configure-only) configure_only=1; shift ;;
    --target) targets+=(--target "$2"); shift 2 ;;
    *) options+=("$1"); shift ;;
  esac
done
# Let ccache share results between checkouts in different folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGAMEHOST_TESTS=ON -DGAMEHOST_WERROR=ON \
  ${options[@]+"${options[@]}"} >/dev/null
if ((configure_only)); then exit 0; fi
cmake --build build --parallel "${GAMEHOST_JOBS:-$(nproc)}" ${targets[@]+"${targets[@]}"}
