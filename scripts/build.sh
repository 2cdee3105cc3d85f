#!/usr/bin/env bash
# Builds into build/<kind> (kind: release, asan, tsan, fuzz). Usage: scripts/build.sh [kind] [targets...]
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}; shift || true
# QUELLORA_WERROR=ON in the environment makes warnings errors in the sanitizer and fuzz builds
# (scripts/test.sh sets it). The release build is the one the main job and the tests share,
# so it is configured the same way whoever builds it: it never stops on a warning, and the
# test command fails on any warning its output shows instead.
werror=${QUELLORA_WERROR:-OFF}
case "$kind" in
  release) flags=(-DCMAKE_BUILD_TYPE=Release); werror=OFF ;;
  asan) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELLORA_ASAN=ON -DQUELLORA_BENCH=OFF) ;;
  tsan) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELLORA_TSAN=ON -DQUELLORA_BENCH=OFF) ;;
  # The libFuzzer targets of tests/fuzz (scripts/fuzz.sh runs them): clang, no tests.
  fuzz) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
               -DQUELLORA_FUZZ=ON -DQUELLORA_TESTS=OFF -DQUELLORA_BENCH=OFF) ;;
  *) echo "unknown build kind '$kind' (release, asan, tsan, fuzz)" >&2; exit 2 ;;
esac
cmake -S . -B "build/$kind" "${flags[@]}" -DQUELLORA_WERROR="$werror" >/dev/null
if [ $# -gt 0 ]; then
  cmake --build "build/$kind" -j "${JOBS:-$(nproc)}" --target "$@"
else
  cmake --build "build/$kind" -j "${JOBS:-$(nproc)}"
fi
