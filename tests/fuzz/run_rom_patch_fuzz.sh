#!/usr/bin/env bash
# Fuzzes the ROM patch applier for a bounded time: seeds a corpus with valid IPS and BPS patches
# and runs the libFuzzer binary over it for the given seconds (default 60). A crash, a sanitizer
# report or a broken contract fails the run (exit 1); the reproducer is kept in
# <binary folder>/rom_patch_fuzz_run/artifacts and its path printed.
#
# usage: run_rom_patch_fuzz.sh FUZZER_BINARY [SECONDS]
set -euo pipefail
fuzzer="$1"
seconds="${2:-60}"
work="$(dirname "$fuzzer")/rom_patch_fuzz_run"
mkdir -p "$work/corpus" "$work/seeds" "$work/artifacts"
QF_FUZZ_WRITE_SEEDS="$work/seeds" "$fuzzer"
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

status=0
"$fuzzer" "$work/corpus" "$work/seeds" -max_total_time="$seconds" -timeout=10 -max_len=70000 \
  -rss_limit_mb=2048 -artifact_prefix="$work/artifacts/" -print_final_stats=1 \
  >"$work/last_run.log" 2>&1 || status=$?
tail -n 12 "$work/last_run.log"
if [ "$status" -ne 0 ]; then
  echo "[fuzz] FAILED (exit $status); reproducer(s):"
  ls -1 "$work/artifacts"/* 2>/dev/null || echo "  (none written)"
  echo "[fuzz] replay one with: $fuzzer <file>"
  exit 1
fi
echo "[fuzz] ${seconds} s without a finding"
