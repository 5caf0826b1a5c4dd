#!/usr/bin/env bash
# Builds the whole tree with the libFuzzer targets of the readers of outside data into build-fuzz/
# (clang, the GAMEHOST_FUZZ configuration) and runs each for the given seconds (60 by default), starting
# from its committed seeds. Extra arguments name the targets to run (all by default).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(json plist_xml plist_binary keyed_unarchiver url answer_head content_decoder html_dom script_conversion
           usercenter_payload sdk_answers pay_gateway_answer pay_return_url
           cookies coded_frames dvid_records rpc_answers startup_file player_script
           image_source image_incremental image_decoder apng_chunks image_fitting
           js_bridge pasteboard_file track_records image_cache_rows risk_stores resume_data)
fi
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGAMEHOST_FUZZ=ON -DGAMEHOST_TESTS=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz --parallel "${GAMEHOST_JOBS:-$(nproc)}"
export ASAN_OPTIONS="detect_leaks=0"
for t in "${targets[@]}"; do
  seeds=$(find fuzz -type d -path "*/seeds/$t" | head -1)
  corpus="build-fuzz/corpus/$t"
  mkdir -p "$corpus"
  echo "== fuzz_$t ($seconds s, seeds $seeds)"
  exe=$(find build-fuzz/fuzz -type f -name "fuzz_$t" | head -1)
  "$exe" "$corpus" "$seeds" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=65536 -print_final_stats=1
done
