#!/usr/bin/env bash
# The fuzzing campaign: builds the fuzz preset and runs every fuzz target for SECONDS (default 60)
# with WORKERS processes each (default: the cores shared out among the targets), all at once.
# Each target keeps its growing corpus in build/fuzz/campaign/<target>/corpus (seeded from
# fuzz/corpus/<target>, which is only read) and its findings in .../artifacts.
#   scripts/fuzz.sh [SECONDS] [WORKERS]
# FUZZ_TARGETS="name ..." limits the run to those targets.
# Prints the executions per target and exits non-zero when any target found something.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-60}
scripts/bootstrap --fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

targets=()
for dir in fuzz/corpus/*/; do
  name=$(basename "$dir")
  if [ -n "${FUZZ_TARGETS:-}" ] && [[ " $FUZZ_TARGETS " != *" $name "* ]]; then continue; fi
  [ -x "build/fuzz/fuzz/$name" ] && targets+=("$name")
done
[ ${#targets[@]} -gt 0 ] || { echo "fuzz.sh: no fuzz targets built" >&2; exit 1; }
workers=${2:-$(( $(nproc) / ${#targets[@]} ))}
[ "$workers" -ge 1 ] || workers=1

campaign=build/fuzz/campaign
echo "fuzz.sh: ${#targets[@]} targets x $workers workers for ${seconds}s"
pids=()
for name in "${targets[@]}"; do
  work=$campaign/$name
  mkdir -p "$work/corpus" "$work/artifacts" "$work/logs"
  options=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1
           -reload=1 -artifact_prefix="$work/artifacts/")
  [ -f "fuzz/$name.dict" ] && options+=(-dict="fuzz/$name.dict")
  for ((w = 0; w < workers; w++)); do
    # Workers share the corpus directory and pick up each other's finds (-reload).
    "build/fuzz/fuzz/$name" "${options[@]}" "$work/corpus" "fuzz/corpus/$name" \
      >"$work/logs/worker-$w.log" 2>&1 &
    pids+=($!)
  done
done

failed=0
for pid in "${pids[@]}"; do
  wait "$pid" || failed=1
done

printf '%-28s %16s %10s %s\n' target executions corpus findings
for name in "${targets[@]}"; do
  work=$campaign/$name
  runs=$(cat "$work"/logs/worker-*.log | awk '/stat::number_of_executed_units/ {sum += $2} END {print sum + 0}')
  corpus=$(find "$work/corpus" -type f | wc -l)
  findings=$(find "$work/artifacts" -type f | wc -l)
  printf '%-28s %16s %10s %s\n' "$name" "$runs" "$corpus" "$findings"
  if [ "$findings" -gt 0 ]; then
    failed=1
    find "$work/artifacts" -type f | sed 's/^/    /'
  fi
done
if [ "$failed" -ne 0 ]; then
  echo "fuzz.sh: FINDINGS (see build/fuzz/campaign/*/logs and artifacts)" >&2
  exit 1
fi
echo "fuzz.sh: no findings"
