#!/usr/bin/env bash
# The whole test suite from a fresh machine: install packages, build, run every test.
# GAMEHOST_TEST_BUILD chooses the build the suite runs in: "plain" (the default), "sanitize"
# (AddressSanitizer and UndefinedBehaviorSanitizer, scripts/sanitize.sh) or "both". On CI's two
# cores a cold plain build and a cold sanitizer build together do not fit well inside the job's
# 90 minutes, so CI runs one of them.
set -euo pipefail
cd "$(dirname "$0")/.."
mode="${GAMEHOST_TEST_BUILD:-plain}"
if [[ "$mode" == plain || "$mode" == both ]]; then
  scripts/setup.sh
  scripts/build.sh -DGAMEHOST_TESTS=ON -DGAMEHOST_WERROR=ON
  # No constant of the product destroyed at exit under a thread still reading it (a syntax-only
  # clang pass over every source under src/).
  scripts/exit-destructors.sh build
  # Every source of the tree, tests included, parses with clang under the build's warnings as
  # errors (a syntax-only pass; the failing file and line are named).
  scripts/clang-warnings.sh build
  (cd build && ctest --output-on-failure --parallel "$(nproc)" --timeout 300)
fi
if [[ "$mode" == sanitize || "$mode" == both ]]; then
  scripts/sanitize.sh
fi
