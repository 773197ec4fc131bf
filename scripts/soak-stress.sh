#!/usr/bin/env bash
# Stress runs of the soak that make a rare hang likely within minutes: short soaks with the short
# producer cycle (the hand-overs three times as often), several captures at once and busy loops
# beside them, one after another until the first run fails or the time budget is spent. Prints
# how many runs passed before the first failure; the failed run's folder (its hang report, the
# wineserver's output) is kept.
#   scripts/soak-stress.sh [--arch win32|win64] [--budget SECONDS] [--run SECONDS] [--captures N] [--load CORES]
#   scripts/soak-stress.sh [--arch win32|win64] --check-report
# Defaults: win64, a budget of 600 s, runs of 60 s, 3 captures, busy loops on 4 cores.
# --check-report hangs a capture on purpose (a test host whose sink blocks in Receive) and checks
# that the soak's report shows the blocked stack, the host's and the camera's frames named.
set -euo pipefail
usage() { sed -n 's/^#   //p' "$0" >&2; exit 2; }
arch=win64 budget=600 run=60 captures=3 load=4 check=
while [ $# -gt 0 ]; do
  case $1 in
    --check-report) check=1; shift; continue ;;
    --arch) arch=$2 ;;
    --budget) budget=$2 ;;
    --run) run=$2 ;;
    --captures) captures=$2 ;;
    --load) load=$2 ;;
    *) usage ;;
  esac
  shift 2 || usage
done
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
out=$root/build/$arch/soak-stress

if [ -n "$check" ]; then
  dir=$root/build/$arch/soak-hang-check
  if VCAM_SOAK_DIR=$dir VCAM_SOAK_STALL_LIMIT=5 scripts/soak.sh --arch "$arch" --blocking-host 60 >"$dir.log" 2>&1; then
    echo "soak-stress: a capture that blocks in Receive was not seen as hung ($dir.log)"
    exit 1
  fi
  # The blocked thread, from the host's sink down to the camera's worker, each frame named.
  missing=()
  for frame in BlockForeverInReceive 'RecordingSinkPin::Receive(IMediaSample*)' 'DShow::OutputPin::DeliverSample' \
      'VCamFilter::MakeFrame'; do
    grep -qF "$frame" "$dir/hang-report.txt" 2>/dev/null || missing+=("$frame")
  done
  # winedbg names the worker's own frame with its class only where the debug information gives it
  # the object (optimised builds may not): its name and source line identify it either way.
  grep -qE 'FrameWorker\+0x[0-9a-f]+.*dshow_camera[\\/]frame_worker\.cpp:' "$dir/hang-report.txt" 2>/dev/null ||
    missing+=("the frame worker (VCamFilter::FrameWorker, dshow_camera/frame_worker.cpp)")
  grep -q '^soak: FAILED: no frame for 5 s' "$dir.log" || missing+=("the hang in the soak's verdict")
  if [ ${#missing[@]} -gt 0 ]; then
    echo "soak-stress: the hang report of a blocked host lacks: ${missing[*]} ($dir/hang-report.txt)"
    exit 1
  fi
  echo "soak-stress: a capture blocked in Receive is reported with its stack ($arch)"
  exit 0
fi
rm -rf "$out"
mkdir -p "$out"

busy=()
stop_load() { for p in "${busy[@]}"; do kill "$p" 2>/dev/null || true; done; busy=(); }
trap stop_load EXIT
for _ in $(seq "$load"); do
  (while :; do :; done) &
  busy+=($!)
done

start=$(date +%s) runs=0 result=passed
while [ $(( $(date +%s) - start + run + 30 )) -le "$budget" ] || [ $runs = 0 ]; do
  runs=$(( runs + 1 ))
  dir=$out/run-$runs
  if VCAM_SOAK_DIR=$dir VCAM_SOAK_STALL_LIMIT=${VCAM_SOAK_STALL_LIMIT:-15} VCAM_SOAK_SAMPLE_INTERVAL=0.5 \
      scripts/soak.sh --arch "$arch" --captures "$captures" --short-cycle "$run" >"$dir.log" 2>&1; then
    echo "soak-stress: run $runs passed ($(grep -m1 'frames delivered' "$dir.log" | tr -s ' '))"
    rm -rf "$dir" "$dir.log"
  else
    result=failed
    echo "soak-stress: run $runs FAILED after $(( $(date +%s) - start )) s; its output: $dir.log, its folder: $dir"
    grep -E '^soak: FAILED|wineserver  ' "$dir.log" || true
    break
  fi
done
elapsed=$(( $(date +%s) - start ))
if [ $result = passed ]; then
  echo "soak-stress: $arch, $runs runs of $run s ($captures captures, short cycle, $load busy cores) in $elapsed s: no failure"
else
  echo "soak-stress: $arch: the first failure came in run $runs after $elapsed s ($(( runs - 1 )) runs passed)"
  exit 1
fi
