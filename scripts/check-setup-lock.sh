#!/usr/bin/env bash
# Tries scripts/setup.sh against a package run that holds apt's locks, as unattended upgrades on a
# fresh machine or another install on a shared one do: (1) the locks are let go after 20 s and the
# set-up, having said that it waits, ends well; (2) they are held past the set-up's wait and it
# fails with its message after that wait, not at once. Takes the same locks apt and dpkg take
# (POSIX record locks), so it needs root or sudo, and reaches the package mirrors like the set-up.
# Usage: scripts/check-setup-lock.sh
set -euo pipefail
cd "$(dirname "$0")/.."
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock)
hold() {  # hold SECONDS: takes every lock in the background and returns once they are held
  local ready
  ready=$(mktemp)
  $SUDO python3 - "$1" "$ready" "${locks[@]}" <<'PY' &
import fcntl, os, sys, time
fds = [os.open(p, os.O_RDWR | os.O_CREAT, 0o640) for p in sys.argv[3:]]
for fd in fds:
    fcntl.lockf(fd, fcntl.LOCK_EX)
open(sys.argv[2], "w").write("held")
time.sleep(float(sys.argv[1]))
PY
  holder=$!
  until [[ -s "$ready" ]]; do sleep 0.2; done
  rm -f "$ready"
}
failed=0
check() {  # check NAME CONDITION...: prints OK or BAD for one expectation
  if "${@:2}"; then echo "OK   $1"; else echo "BAD  $1"; failed=1; fi
}

log=$(mktemp)
hold 20
at=$SECONDS status=0
GAMEHOST_SETUP_FORCE=1 scripts/setup.sh >"$log" 2>&1 || status=$?
took=$((SECONDS - at))
wait "$holder" || true
check "the set-up waits for a lock let go after 20 s and ends well (status $status after $took s)" \
  test "$status" -eq 0 -a "$took" -ge 18
check "it says that it waits" grep -q "waiting up to" "$log"

hold 60
at=$SECONDS status=0
GAMEHOST_SETUP_FORCE=1 GAMEHOST_APT_LOCK_WAIT=15 scripts/setup.sh >"$log" 2>&1 || status=$?
took=$((SECONDS - at))
$SUDO kill "$holder" 2>/dev/null || true
wait "$holder" 2>/dev/null || true
check "a lock held past the wait fails the set-up after the wait (status $status after $took s)" \
  test "$status" -ne 0 -a "$took" -ge 14 -a "$took" -lt 45
check "with a message that says why" grep -q "gave up after waiting 15 s" "$log"
((failed)) && { echo "--- set-up's output:"; cat "$log"; }
rm -f "$log"
exit "$failed"
