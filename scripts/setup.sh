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

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
