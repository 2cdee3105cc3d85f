#!/usr/bin/env bash
# Builds into build/<kind> (kind: release, asan, tsan). Usage: scripts/build.sh [kind] [targets...]
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}; shift || true
case "$kind" in
  release) flags=() ;;
  asan) flags=(-DQUELLORA_ASAN=ON -DQUELLORA_BENCH=OFF) ;;
  tsan) flags=(-DQUELLORA_TSAN=ON -DQUELLORA_BENCH=OFF) ;;
  *) echo "unknown build kind '$kind' (release, asan, tsan)" >&2; exit 2 ;;
esac
cmake -S . -B "build/$kind" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" >/dev/null
if [ $# -gt 0 ]; then
  cmake --build "build/$kind" -j "${JOBS:-$(nproc)}" --target "$@"
else
  cmake --build "build/$kind" -j "${JOBS:-$(nproc)}"
fi
