#!/usr/bin/env bash
# The fuzzing campaign: builds the fuzz preset and runs every fuzz target for SECONDS (default 60)
# with WORKERS processes each. Every worker may grow to FUZZ_RSS_MB (default 2048) before libFuzzer
# stops it, so the workers that run at once are limited by the memory available now (MemAvailable)
# as well as by the cores: by default they are shared out among the targets; when the targets
# times WORKERS do not fit, the targets run in turns, as many at once as fit.
# Each target keeps its growing corpus in build/fuzz/campaign/<target>/corpus (seeded from
# fuzz/corpus/<target>, which is only read) and its findings in .../artifacts.
#   scripts/fuzz.sh [SECONDS] [WORKERS]
# FUZZ_TARGETS="name ..." limits the run to those targets.
# Prints the executions per target and exits non-zero when any target found something (a crash
# artifact), or when a worker was killed from outside (by the kernel's out-of-memory killer, say):
# such a kill is reported as what it is, since it leaves no input that reproduces anything.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-60}
rss_mb=${FUZZ_RSS_MB:-2048}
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

# Worker slots: one a core, and no more than the memory now available holds at the limit each.
available_mb=$(awk '/^MemAvailable:/ {print int($2 / 1024)}' /proc/meminfo)
slots=$(nproc)
memory_slots=$(( available_mb / rss_mb ))
[ "$memory_slots" -lt "$slots" ] && slots=$memory_slots
[ "$slots" -ge 1 ] || { echo "fuzz.sh: ${available_mb} MB available, less than one worker's ${rss_mb} MB" >&2; exit 1; }
workers=${2:-$(( slots / ${#targets[@]} ))}
[ "$workers" -ge 1 ] || workers=1
if [ "$workers" -gt "$slots" ]; then
  echo "fuzz.sh: $workers workers of ${rss_mb} MB do not fit in ${available_mb} MB; using $slots"
  workers=$slots
fi
at_once=$(( slots / workers ))
[ "$at_once" -le ${#targets[@]} ] || at_once=${#targets[@]}

campaign=build/fuzz/campaign
echo "fuzz.sh: ${#targets[@]} targets x $workers workers for ${seconds}s," \
     "$at_once targets at a time (${available_mb} MB available, ${rss_mb} MB a worker)"

# The outcome of every worker, by target: "ok", "failed" (it stopped itself on a finding or an
# error: see its log) or "signal N" (ended from outside, leaving no artifact of its own).
declare -A outcomes=()
run_target_batch() {
  local pids=() names=() name work w pid status i
  for name in "$@"; do
    work=$campaign/$name
    mkdir -p "$work/corpus" "$work/artifacts" "$work/logs"
    local options=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb="$rss_mb" -print_final_stats=1
                   -reload=1 -artifact_prefix="$work/artifacts/")
    [ -f "fuzz/$name.dict" ] && options+=(-dict="fuzz/$name.dict")
    for ((w = 0; w < workers; w++)); do
      # Workers share the corpus directory and pick up each other's finds (-reload).
      "build/fuzz/fuzz/$name" "${options[@]}" "$work/corpus" "fuzz/corpus/$name" \
        >"$work/logs/worker-$w.log" 2>&1 &
      pids+=($!)
      names+=("$name")
    done
  done
  for i in "${!pids[@]}"; do
    pid=${pids[$i]}
    status=0
    wait "$pid" || status=$?
    if [ "$status" -eq 0 ]; then
      outcomes[${names[$i]}]+="ok "
    elif [ "$status" -gt 128 ]; then
      outcomes[${names[$i]}]+="signal$(( status - 128 )) "
    else
      outcomes[${names[$i]}]+="failed "
    fi
  done
}

for ((first = 0; first < ${#targets[@]}; first += at_once)); do
  run_target_batch "${targets[@]:first:at_once}"
done

findings_total=0 killed_total=0 failed_bare=0
printf '%-28s %16s %10s %8s %s\n' target executions corpus findings killed
for name in "${targets[@]}"; do
  work=$campaign/$name
  runs=$(cat "$work"/logs/worker-*.log | awk '/stat::number_of_executed_units/ {sum += $2} END {print sum + 0}')
  corpus=$(find "$work/corpus" -type f | wc -l)
  findings=$(find "$work/artifacts" -type f | wc -l)
  killed=0 failed=0 signals=
  for outcome in ${outcomes[$name]}; do
    case $outcome in
      signal*) killed=$(( killed + 1 )); signals+=" ${outcome#signal}" ;;
      failed) failed=$(( failed + 1 )) ;;
    esac
  done
  printf '%-28s %16s %10s %8s %s\n' "$name" "$runs" "$corpus" "$findings" "$killed${signals:+ (signal$signals)}"
  if [ "$findings" -gt 0 ]; then
    find "$work/artifacts" -type f | sed 's/^/    /'
  elif [ "$failed" -gt 0 ]; then
    # A worker that stopped itself yet left nothing to reproduce: its log says why.
    failed_bare=$(( failed_bare + failed ))
  fi
  findings_total=$(( findings_total + findings ))
  killed_total=$(( killed_total + killed ))
done
status=0
if [ "$killed_total" -gt 0 ]; then
  echo "fuzz.sh: $killed_total workers were killed from outside (no artifact; signal 9 is most often" \
       "the kernel's out-of-memory killer: see dmesg). Not a finding; run fewer workers." >&2
  status=1
fi
if [ "$failed_bare" -gt 0 ]; then
  echo "fuzz.sh: $failed_bare workers stopped with an error and no artifact (see build/fuzz/campaign/*/logs)" >&2
  status=1
fi
if [ "$findings_total" -gt 0 ]; then
  echo "fuzz.sh: FINDINGS (see build/fuzz/campaign/*/logs and artifacts)" >&2
  status=1
fi
[ "$status" -eq 0 ] && echo "fuzz.sh: no findings"
exit "$status"
