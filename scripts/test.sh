#!/usr/bin/env bash
# The whole test suite from a fresh machine: install packages, build, run every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh -DGAMEHOST_TESTS=ON
cd build
ctest --output-on-failure --parallel "$(nproc)" --timeout 300
