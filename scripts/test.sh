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
stage() {  # stage NAME COMMAND...: runs COMMAND, prints how long it took, and returns its status
  local name="$1" at=$SECONDS status=0
  shift
  "$@" || status=$?
  echo "stage $name: $((SECONDS - at)) s"
  return "$status"
}
if [[ "$mode" == plain || "$mode" == both ]]; then
  stage setup scripts/setup.sh
  # The clang checks (every source parses with clang under the build's warnings as errors, and no
  # constant of the product is destroyed at exit) need only the configured build's compile
  # commands, so they run from then on at the lowest priority: beside the build they take the
  # cores it leaves idle (its links, its longest sources), and beside the tests the time those
  # spend waiting on their loopback servers. The run fails if either fails.
  stage configure scripts/build.sh --configure-only
  checks_log=$(mktemp)
  # In a process group of its own (job control), so that an early end takes it down with
  # everything it started; in this session, not a new one, since the kernel shares the processor
  # out between sessions first (autogroup) and a session of its own would take half the cores
  # whatever its priority.
  set -m
  nice -n 19 bash -c 'at=$SECONDS; status=0; scripts/clang-checks.sh build || status=$?
    echo "stage clang checks: $((SECONDS - at)) s (at low priority beside the build and the tests)"
    exit $status' >"$checks_log" 2>&1 &
  checks=$!
  set +m
  trap 'kill -- -"$checks" 2>/dev/null || true; rm -f "$checks_log"' EXIT
  stage build scripts/build.sh
  tests_status=0
  stage tests bash -c 'cd build && ctest --output-on-failure --parallel "$(nproc)" --timeout 300' || tests_status=$?
  at=$SECONDS
  checks_status=0
  wait "$checks" || checks_status=$?
  trap - EXIT
  cat "$checks_log"
  rm -f "$checks_log"
  echo "stage clang checks after the tests: $((SECONDS - at)) s"
  ((tests_status == 0)) || exit "$tests_status"
  ((checks_status == 0)) || exit "$checks_status"
fi
if [[ "$mode" == sanitize || "$mode" == both ]]; then
  stage sanitize scripts/sanitize.sh
fi
echo "stage total: $((SECONDS - started)) s"
