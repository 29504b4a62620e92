#!/usr/bin/env bash
# Runs one fuzz target for a fixed time from its seeds, as `ctest -L fuzz` does:
#   run_target.sh <fuzz executable> <seed folder> <seconds> <findings folder>
# A crash, a sanitizer report, a leak, an input slower than the time-out or one that needs
# more memory than the limit fails the run; libFuzzer keeps the input in the findings folder.
#
# libFuzzer adds the inputs it finds to the first folder it is given: that is a scratch folder,
# so the seeds kept in the repository stay as they are. The targets' own files go to the same
# scratch folder (TMPDIR), which goes when the run ends.
set -euo pipefail

target=$1 seeds=$2 seconds=$3 findings=$4
name=$(basename "$target")

if [ -z "$(ls -A "$seeds" 2>/dev/null)" ]; then
  echo "$name has no seeds in $seeds: every fuzz target keeps a corpus there" >&2
  exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/new" "$scratch/tmp" "$findings"
log=$findings/last_run.log

status=0
# Per input: 10 s, far above what any seed takes even on a loaded machine under ASan, and the
# 2 GB that libFuzzer allows by default; an allocation above it is reported as well.
TMPDIR=$scratch/tmp "$target" "$scratch/new" "$seeds" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2048 -malloc_limit_mb=2048 -artifact_prefix="$findings/" -print_final_stats=1 \
  </dev/null >"$log" 2>&1 || status=$?

runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 || true)
summary="$name: ${runs:-?} runs in $seconds s, ${coverage:-cov: ?}, $(ls -A "$seeds" | wc -l) seeds"
echo "$summary" | tee "$findings/summary.txt"
if [ "$status" -ne 0 ]; then
  echo "$name failed (exit $status); the input that failed is in $findings, the whole log in $log:" >&2
  tail -n 200 "$log" >&2
fi
exit "$status"
