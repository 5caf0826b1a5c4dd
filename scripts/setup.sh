#!/usr/bin/env bash
# Installs every Debian 12 package the project builds, tests and runs with. Idempotent: when all
# packages are present it touches nothing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git python3 ca-certificates
  clang libclang-rt-14-dev
  libcurl4-openssl-dev libpsl-dev libssl-dev duktape-dev libgumbo-dev libsqlite3-dev zlib1g-dev
  libpng-dev libjpeg62-turbo-dev libgif-dev libtiff-dev libopenjp2-7-dev libcairo2-dev libfreetype-dev libfontconfig-dev
  fonts-dejavu-core fonts-wqy-microhei libicu-dev libplist-dev libxml2-dev libcpp-httplib-dev
  libmbedtls-dev libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
)

# How long to wait for another package run (unattended upgrades on a fresh machine, another install
# on a shared one) to let go of the package lock before giving up.
lock_wait="${GAMEHOST_APT_LOCK_WAIT:-600}"

# apt_run COMMAND...: runs an apt-get command, waiting while another package run holds one of
# apt's locks: a refusal for a held lock (which comes before apt changes anything) is tried again
# every few seconds until the wait is over. apt's own DPkg::Lock::Timeout is not enough: it waits
# without a word, and apt-get update does not wait at all for the package lists' lock.
apt_run() {
  local err deadline=$((SECONDS + lock_wait)) told=0 status
  err=$(mktemp)
  while :; do
    status=0
    "$@" 2>"$err" || status=$?
    if ((status != 0)) && grep -q "Could not get lock" "$err" && ((SECONDS < deadline)); then
      if ((!told)); then
        echo "setup: another package run holds apt's lock; waiting up to $lock_wait s for it to finish" \
          "($(grep -m1 -o 'held by process.*' "$err" || echo "$(grep -m1 'Could not get lock' "$err")"))"
        told=1
      fi
      sleep 5
      continue
    fi
    cat "$err" >&2
    rm -f "$err"
    if ((status != 0)) && ((told)) && ((SECONDS >= deadline)); then
      echo "setup: gave up after waiting $lock_wait s for another package run to let go of apt's lock;" \
        "run scripts/setup.sh again once it has finished (GAMEHOST_APT_LOCK_WAIT sets the wait)" >&2
    fi
    return "$status"
  done
}

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# GAMEHOST_SETUP_FORCE=1 runs the install even when every package is present (it then changes
# nothing); scripts/check-setup-lock.sh uses it to try the wait for the lock.
if ((${#missing[@]})) || [[ "${GAMEHOST_SETUP_FORCE:-0}" == 1 ]]; then
  ((${#missing[@]})) || missing=("${PACKAGES[@]}")
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "Installing: ${missing[*]}"
  apt_run $SUDO apt-get update -qq
  apt_run $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
