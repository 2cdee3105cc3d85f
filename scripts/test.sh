#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs the whole suite; then the
# whole suite again under AddressSanitizer+UBSan (with LeakSanitizer), every fuzz target for
# 20 s, and the whole suite under ThreadSanitizer.
# Usage: scripts/test.sh [--quick]   (--quick: the plain build only)
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0
[ "${1:-}" = "--quick" ] && quick=1
bash scripts/setup.sh
jobs=$(nproc)
status=0
# CI holds the tree to no warnings; a user's own build never stops on one.
export QUELLORA_WERROR=ON

# The release build is shared with the main job and configured alike (scripts/build.sh): a
# warning in what it compiles fails the run here.
mkdir -p build
bash scripts/build.sh release 2>&1 | tee build/release-build.log
if grep -q -E '(^|: )warning: ' build/release-build.log; then
  echo "the release build printed warnings (build/release-build.log)" >&2
  status=1
fi
(cd build/release && ctest --output-on-failure -j "$jobs") || status=1
if [ $quick -eq 0 ]; then
  bash scripts/build.sh asan
  # LeakSanitizer is on; tests/lsan.supp names the libraries whose own leaks are left and why.
  # The options go through the environment, so helper processes and compositions get them.
  # The runtime's watch of dynamic TLS (intercept_tls_get_addr) is off: with this glibc it can
  # record a block with a garbage range (seen after the GL driver's scissored clears), and the
  # leak check's tracer then crashes at exit; the blocks are heap chunks it scans all the same.
  (cd build/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     LSAN_OPTIONS="suppressions=$PWD/../../tests/lsan.supp:print_suppressions=0" \
     ctest --output-on-failure -j "$jobs") || status=1
  # Every fuzz target for a bounded time (clang, build/fuzz); a fault found fails the run.
  bash scripts/fuzz.sh 20 || status=1
  bash scripts/build.sh tsan
  # The whole suite; tests/tsan.supp names the uninstrumented libraries and why.
  (cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/../../tests/tsan.supp" \
     ctest --output-on-failure -j "$jobs") || status=1
fi
exit $status
