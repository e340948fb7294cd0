#!/usr/bin/env bash
# Fuzzes one libFuzzer target for a bounded time: the target writes its own seeds into a fresh
# folder (QF_FUZZ_WRITE_SEEDS), then runs over the kept corpus and the seeds for the given seconds.
# A crash, a sanitizer report, a broken contract (the target aborts) or an input that takes longer
# than 10 s fails the run (exit 1); the reproducer is kept in WORK/artifacts and its path printed.
#
# usage: run_fuzz.sh FUZZER WORK_FOLDER SECONDS [MAX_LEN]
set -euo pipefail
fuzzer="$1"
work="$2"
seconds="$3"
max_len="${4:-4096}"
rm -rf "$work/seeds"
mkdir -p "$work/corpus" "$work/seeds" "$work/artifacts"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
QF_FUZZ_WRITE_SEEDS="$work/seeds" "$fuzzer"

status=0
"$fuzzer" "$work/corpus" "$work/seeds" -max_total_time="$seconds" -timeout=10 \
  -max_len="$max_len" -rss_limit_mb=4096 -artifact_prefix="$work/artifacts/" \
  -print_final_stats=1 >"$work/last_run.log" 2>&1 || status=$?
tail -n 20 "$work/last_run.log"
if [ "$status" -ne 0 ]; then
  echo "[fuzz] FAILED (exit $status); reproducer(s):"
  ls -1 "$work/artifacts"/* 2>/dev/null || echo "  (none written)"
  echo "[fuzz] replay one with: $fuzzer <file>"
  exit 1
fi
echo "[fuzz] $(basename "$fuzzer"): ${seconds} s without a finding"
