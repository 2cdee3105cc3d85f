#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz (clang, into build/fuzz) and runs each for the
# seconds given (default 60), one after the other: every target, or those named.
# Each run reads the seeds in tests/fuzz/corpus/<Name> and keeps what it finds new in
# build/fuzz/corpus/<Name>; an input that fails is kept in build/fuzz/findings/<Name>/. Once
# the fault is mended, add that input to tests/fuzz/corpus/<Name>, where every test build
# replays it (CTest test fuzz/<Name>).
# Usage: scripts/fuzz.sh [seconds] [Name...]   e.g. scripts/fuzz.sh 600 ZemValueJson
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=60
if [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in tests/fuzz/*_fuzz.cpp; do
    targets+=("$(basename "$source" _fuzz.cpp)")
  done
fi
for name in "${targets[@]}"; do
  if [ ! -f "tests/fuzz/${name}_fuzz.cpp" ]; then
    echo "fuzz.sh: no target $name (tests/fuzz/${name}_fuzz.cpp)" >&2
    exit 2
  fi
done
bash scripts/build.sh fuzz "${targets[@]/#/zem_fuzz_}"

root=$PWD
status=0
for name in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$name findings=build/fuzz/findings/$name
  mkdir -p "$corpus" "$findings"
  echo "fuzz.sh: $name for ${seconds} s"
  # Inputs are small texts: 64 kB is ample, and keeps each run's inputs quick.
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
       LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0" \
       "build/fuzz/tests/fuzz/zem_fuzz_$name" -max_total_time="$seconds" -max_len=65536 -timeout=60 \
       -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "tests/fuzz/corpus/$name"; then
    echo "fuzz.sh: $name failed; the input is in $findings/" >&2
    status=1
  fi
done
exit $status
