#!/usr/bin/env bash
# Builds the whole tree with the libFuzzer targets of the readers of outside data into build-fuzz/
# (clang, the GAMEHOST_FUZZ configuration) and runs each for the given seconds (60 by default), starting
# from its committed seeds. Extra arguments name the targets to run (by default every target the
# build declares, as listed in build-fuzz/fuzz/targets.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
targets=("$@")
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGAMEHOST_FUZZ=ON -DGAMEHOST_TESTS=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz --parallel "${GAMEHOST_JOBS:-$(nproc)}"
if ((${#targets[@]} == 0)); then
  mapfile -t targets < <(cut -d' ' -f1 build-fuzz/fuzz/targets.txt)
  ((${#targets[@]} > 0)) || { echo "fuzz: the build declares no target" >&2; exit 1; }
  echo "== ${#targets[@]} targets: ${targets[*]}"
fi
export ASAN_OPTIONS="detect_leaks=0"
for t in "${targets[@]}"; do
  seeds=$(find fuzz -type d -path "*/seeds/$t" | head -1)
  corpus="build-fuzz/corpus/$t"
  mkdir -p "$corpus"
  echo "== fuzz_$t ($seconds s, seeds $seeds)"
  exe=$(awk -v t="$t" '$1 == t { print $2 }' build-fuzz/fuzz/targets.txt)
  [[ -x "$exe" ]] || { echo "fuzz: no target $t" >&2; exit 1; }
  "$exe" "$corpus" "$seeds" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=65536 -print_final_stats=1
done
