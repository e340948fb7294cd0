#!/usr/bin/env bash
# Fuzzes the save-state loader for a bounded time: builds the libFuzzer target with clang in its
# own build folder (build-fuzz beside build, or $QF_FUZZ_BUILD_DIR), writes real states of the
# busy test program as seeds, and runs the target over them for the given seconds (default 60).
# A crash, a sanitizer report, a refused load that changed the machine, or an input whose load
# and two frames take longer than 10 s fails the run (exit 1); the reproducer is kept in
# <build>/fuzz/artifacts and its path printed. Without clang the run is skipped (exit 0).
#
# usage: run_savestate_fuzz.sh [--no-build] [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${QF_FUZZ_BUILD_DIR:-$root/build-fuzz}"
do_build=1
if [ "${1:-}" = "--no-build" ]; then do_build=0; shift; fi
seconds="${1:-60}"

if ! command -v clang++ >/dev/null 2>&1; then
  echo "[fuzz] clang++ not found: the save-state fuzzing is skipped"
  exit 0
fi
if [ "$do_build" = 1 ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQF_FUZZ=ON -DQF_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" -j4 --target savestate_fuzz
fi
fuzzer="$build/tests/savestate_fuzz"
work="$build/fuzz"
rm -rf "$work/seeds"
mkdir -p "$work/corpus" "$work/artifacts"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
"$fuzzer" --write-seeds "$work/seeds"

status=0
"$fuzzer" "$work/corpus" "$work/seeds" -max_total_time="$seconds" -timeout=10 -max_len=400000 \
  -rss_limit_mb=4096 -artifact_prefix="$work/artifacts/" -print_final_stats=1 \
  >"$work/last_run.log" 2>&1 || status=$?
tail -n 25 "$work/last_run.log"
if [ "$status" -ne 0 ]; then
  echo "[fuzz] FAILED (exit $status); reproducer(s):"
  ls -1 "$work/artifacts"/* 2>/dev/null || echo "  (none written)"
  echo "[fuzz] replay one with: $fuzzer <file>"
  exit 1
fi
echo "[fuzz] ${seconds} s without a finding"
