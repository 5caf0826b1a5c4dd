#!/usr/bin/env bash
# The whole test suite from a fresh machine: install packages, build, run the clang checks and every
# test, printing each stage's wall time. GAMEHOST_TEST_BUILD chooses the build the suite runs in:
# "plain" (the default), "sanitize" (AddressSanitizer and UndefinedBehaviorSanitizer,
# scripts/sanitize.sh) or "both". On CI's two cores a cold plain build and a cold sanitizer build
# together do not fit well inside the job's 90 minutes, so CI runs one of them.
set -euo pipefail
cd "$(dirname "$0")/.."
mode="${GAMEHOST_TEST_BUILD:-plain}"
started=$SECONDS
stage() {  # stage NAME COMMAND...: runs COMMAND and prints how long it took
  local name="$1" at=$SECONDS
  shift
  "$@"
  echo "stage $name: $((SECONDS - at)) s"
}
if [[ "$mode" == plain || "$mode" == both ]]; then
  stage setup scripts/setup.sh
  # The clang checks (every source parses with clang under the build's warnings as errors, and no
  # constant of the product is destroyed at exit) need only the configured build's compile
  # commands, so they run beside the build at the lowest priority: they take the cores the build
  # leaves idle (its links, its longest sources) and finish on all of them once it is done.
  stage configure scripts/build.sh --configure-only
  checks_log=$(mktemp)
  # In a process group of its own, so that a failed build ends it with everything it started.
  setsid nice -n 19 bash -c 'at=$SECONDS; status=0; scripts/clang-checks.sh build || status=$?
    echo "stage clang checks: $((SECONDS - at)) s (beside the build)"; exit $status' >"$checks_log" 2>&1 &
  checks=$!
  trap 'kill -- -"$checks" 2>/dev/null || true; rm -f "$checks_log"' EXIT
  stage build scripts/build.sh
  at=$SECONDS
  checks_status=0
  wait "$checks" || checks_status=$?
  trap - EXIT
  cat "$checks_log"
  rm -f "$checks_log"
  echo "stage clang checks after the build: $((SECONDS - at)) s"
  ((checks_status == 0)) || exit "$checks_status"
  stage tests bash -c 'cd build && ctest --output-on-failure --parallel "$(nproc)" --timeout 300'
fi
if [[ "$mode" == sanitize || "$mode" == both ]]; then
  stage sanitize scripts/sanitize.sh
fi
echo "stage total: $((SECONDS - started)) s"
