#!/usr/bin/env bash
# Measures CI as a cold run: clones the committed HEAD into a fresh folder and runs .ci/run there as
# CI does (CI=true, no standard input), pinned to two cores and without the compiler cache, then
# prints the wall time of each stage (and the log's path). GAMEHOST_CI_CORES names the cores
# (default "0,1"). Run it on a quiet machine: other work on those cores counts too.
# Usage: scripts/ci-time.sh
set -euo pipefail
cd "$(dirname "$0")/.."
cores="${GAMEHOST_CI_CORES:-0,1}"
work=$(mktemp -d /tmp/gamehost-ci-time.XXXXXX)
git clone -q --no-hardlinks "$PWD" "$work/clone"
# Tests that read the shared folder beside the clone find it as CI does.
[[ -d ../shared ]] && ln -s "$(cd ../shared && pwd)" "$work/shared"
log="$work/ci.log"
echo "ci-time: $(git rev-parse --short HEAD) on cores $cores in $work"
at=$SECONDS
status=0
(cd "$work/clone" && CI=true CCACHE_DISABLE=1 taskset -c "$cores" bash .ci/run </dev/null >"$log" 2>&1) || status=$?
grep -E '^stage |tests passed|tests failed' "$log" || true
echo "ci-time: .ci/run ended with status $status after $(((SECONDS - at) / 60)) min $(((SECONDS - at) % 60)) s; log: $log"
exit "$status"
