#!/usr/bin/env bash
# Builds into build/<kind> (kind: release, asan, tsan). Usage: scripts/build.sh [kind] [targets...]
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}; shift || true
# QUELLORA_WERROR=ON in the environment makes warnings errors (scripts/test.sh sets it).
case "$kind" in
  release) flags=(-DCMAKE_BUILD_TYPE=Release) ;;
  asan) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELLORA_ASAN=ON -DQUELLORA_BENCH=OFF) ;;
  tsan) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELLORA_TSAN=ON -DQUELLORA_BENCH=OFF) ;;
  *) echo "unknown build kind '$kind' (release, asan, tsan)" >&2; exit 2 ;;
esac
cmake -S . -B "build/$kind" "${flags[@]}" -DQUELLORA_WERROR="${QUELLORA_WERROR:-OFF}" >/dev/null
if [ $# -gt 0 ]; then
  cmake --build "build/$kind" -j "${JOBS:-$(nproc)}" --target "$@"
else
  cmake --build "build/$kind" -j "${JOBS:-$(nproc)}"
fi
